// The chart area of the main window: a warning over the chart when the
// measurement shown is incomplete, the chart itself, its material-ratio
// readout strip (level c, ratio, step) at the chart's right, and under the
// chart the mouse-position and assist-point readouts.
#pragma once

#include "charts/RoughnessChart.h"

#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace rugolens::app {

class TUpDown;

class TChartPanel final : public QWidget {
    Q_OBJECT
public:
    using ErrorReporter = std::function<void(const QString&)>;
    // `record` is what the chart draws; `error` shows an error box.
    TChartPanel(const TMeasurementRecord* record, ErrorReporter error, QWidget* parent = nullptr);

    TRoughnessChart& Chart() const { return *chart_; }

    // Draws the record's measurement; the readouts start over in its units.
    // `incomplete` is the warning to show over the chart, empty for none.
    void LoadMeasurement(int unitSystem, const QString& incomplete);

    // The material-ratio views read the last level committed, not what is
    // being typed.
    void ShowMrCurve();
    void ShowRkmr();

signals:
    // A hint for the status bar's first pane: the mouse position, an
    // incomplete measurement.
    void Hint(const QString& text);
    // The chart's view, zoom or points changed.
    void ChartChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateStrip();
    void CreatePositionReadouts();
    // Arranges the mouse-position and assist-point groups for their panel's
    // width: one row when they fit, two groups a row otherwise.
    void ArrangeReadouts();
    // Shows the strip's controls the chart's view asks for.
    void PlaceStrip();
    void ShowAssistPoints();
    void ShowAssistReadout(const TPositionReadout& readout);
    void ShowPosition(const TPositionReadout& readout);
    // LevelEdit's text taken as the level c (Enter, focus out, the arrows); a
    // text that is not a level from 0 to 100 is reported once and replaced
    // by the last good one. False when it was refused.
    bool CommitLevel();
    void StepLevel(bool up);
    void StepStep(bool up);
    void Guarded(const std::function<void()>& handler);

    ErrorReporter error_;
    QLabel* IncompleteWarning;
    TRoughnessChart* chart_;
    // The strip on the chart.
    QLabel* LevelLabel;      // "c: %Rt"
    QLineEdit* LevelEdit;    // level c in percent
    QLabel* DepthLabel;      // "C:" and the height unit
    QLineEdit* DepthEdit;
    QLabel* RatioLabel;      // "Rmr: %"
    QLineEdit* RatioEdit;    // material ratio at c
    QLabel* StepLabel;       // "Step:"
    QLineEdit* StepEdit;     // step of LevelUpDown
    TUpDown* LevelUpDown = nullptr;
    TUpDown* StepUpDown = nullptr;
    // Under the chart.
    QWidget* Panel4;
    QLabel* LBMousePositionX;
    QLabel* LBMousePositionY;
    QLabel* LBPosition1X;
    QLabel* LBPosition1Y;
    QLabel* LBPosition2X;
    QLabel* LBPosition2Y;
    QLabel* LBSpaceDx;
    QLabel* LBSpaceDy;
    std::array<std::array<QLabel*, 3>, 4> readoutGroups_{};  // caption, X, Y
    int readoutColumns_ = 0;
    QString levelText_;  // LevelEdit's last committed level
    bool committingLevel_ = false;
};

}  // namespace rugolens::app
