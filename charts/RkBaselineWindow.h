// RkBaselineWindow: the Rk 0.5-baseline and Torrance-zone window. It evaluates the
// current measurement in one of two ways (RkBaseline.h) and shows the curve
// on its chart, the Rk values in its memo and a level readout at the right.
// The main window prepares it with PrepareRk05curve or PrepareLimit, has it
// evaluate the measurement and shows it modally; the one tool button shown
// evaluates again.
#pragma once

#include "charts/RkBaseline.h"
#include "charts/RoughnessChart.h"

#include <QDialog>

#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace rugolens {

class TMeasurementRecord;

// The window's chart: the chart control with the Rk construction drawn over
// the baseline curve every time the chart paints.
class TRkBaselineChart final : public TRoughnessChart {
    Q_OBJECT
public:
    using TRoughnessChart::TRoughnessChart;
    // The evaluation drawn over the first series while it holds points (with
    // the tester's Rt, which decides whether it is drawn); none to draw nothing.
    void SetEvaluation(std::optional<RkEvaluation> rk, double rt);
    // The construction in the chart's present layout, if it is drawn.
    std::optional<TRkConstruction> Construction();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<RkEvaluation> rk_;
    double rt_ = 0.0;
};

class RkBaselineWindow final : public QDialog {
    Q_OBJECT
public:
    // The series of Chart1.
    enum Series { BaselineSeries = 0, TorranceSeries, GuideSeries, UpperLimitSeries, LowerLimitSeries };

    explicit RkBaselineWindow(QWidget* parent = nullptr);

    // The measurement evaluated; it must outlive the window.
    void SetRecord(TMeasurementRecord* record);

    // What the main window's actions do before showing the window.
    void PrepareRk05curve();  // "Rk curve of 0.5 baseline"
    void PrepareLimit();      // "Torrance zone"
    // Evaluates the measurement the way the window was prepared for and fills
    // the chart and the readout, so that the window opens showing it.
    // Nothing when the record holds no valid measurement.
    void ShowMeasurement();

    // The handlers.
    void ToolButton1Click();  // Rk-0.5 curve
    void ToolButton2Click();  // Torrance zone
    void LevelEditChange();
    void LevelUpDownClick(bool up);
    void StepUpDownClick(bool up);

    TRkWindowMode Mode() const { return mode_; }

    // Where a level that is not a number is reported; by default an error box.
    using ErrorReporter = std::function<void(const QString&)>;
    void SetErrorReporter(ErrorReporter reporter) { reportError_ = std::move(reporter); }

    QToolButton* ToolButton1;
    QToolButton* ToolButton2;
    QPlainTextEdit* Memo1;
    TRkBaselineChart* Chart1;
    QLineEdit* LevelEdit;  // level c, percent of the depth
    QLabel* DepthLabel;
    QLineEdit* DepthEdit;  // depth at c
    QLineEdit* RatioEdit;  // material ratio at c, percent
    QLineEdit* StepEdit;  // step of c
    QToolButton* LevelUpDownUp;
    QToolButton* LevelUpDownDown;
    QToolButton* StepUpDownUp;
    QToolButton* StepUpDownDown;

private:
    void ClearSeries();
    void Report(const QString& text);

    QAction* button1Action_ = nullptr;  // a tool bar shows and hides its widgets through these
    QAction* button2Action_ = nullptr;
    TMeasurementRecord* record_ = nullptr;
    TRkWindowMode mode_ = TRkWindowMode::RkBaseline;
    bool limitPrepared_ = false;  // PrepareLimit was the last preparation
    ErrorReporter reportError_;
};

}  // namespace rugolens
