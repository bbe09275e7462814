// TRoughnessChart: the program's chart control. It draws series over a left,
// a bottom and a right axis with a legend, and adds two assist points: each
// a coloured cross-hair over the plot with a dot at the point, which the user
// places with a double click and drags with the left button, snapping to a
// curve point under the cursor.
//
// The main window's chart is configured with ConfigureAsMainChart (six series:
// profile, roughness, material-ratio curve, its readout guide, the zero line
// and the Rk curve; what the record gives them and what each view shows is
// charts/MainChartViews, without Qt) and is driven through the view, readout
// and action functions below; the report's chart items derive from this class
// and set up their own series.
//
// All geometry comes from ComputeLayout (ChartGeometry.h); Render draws the
// same picture into any painter and rectangle: the widget, a report page, a
// printer or an image.
#pragma once

#include "charts/ChartGeometry.h"
#include "charts/ChartModel.h"
#include "charts/ChartReadouts.h"
#include "charts/MainChartViews.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QInputDialog;
class QPainter;

namespace rugolens {

class TMeasurementRecord;

// The texts of the labels under the chart after a mouse move. The assist-point
// and distance labels change only when AssistUpdated is true.
struct TPositionReadout {
    QString MouseX, MouseY;        // LBMousePositionX, LBMousePositionY
    bool AssistUpdated = false;
    QString Point1X, Point1Y;      // LBPosition1X, LBPosition1Y
    QString Point2X, Point2Y;      // LBPosition2X, LBPosition2Y
    QString SpaceDx, SpaceDy;      // LBSpaceDx, LBSpaceDy
    QString Status;                // status bar panel 0: "Ready"
};

class TRoughnessChart : public QWidget {
    Q_OBJECT

public:
    // Series positions of the main chart.
    enum MainSeries {
        ProfileSeries = kProfileSeries,
        RoughnessSeries = kRoughnessSeries,
        MrCurveSeries = kMrCurveSeries,
        MrGuideSeries = kMrGuideSeries,
        ZeroLineSeries = kZeroLineSeries,
        RkCurveSeries = kRkCurveSeries,
        MainSeriesCount = kMainSeriesCount
    };

    explicit TRoughnessChart(QWidget* parent = nullptr);
    ~TRoughnessChart() override;

    // --- Assist points (data units of the bottom and left axes) ---
    int SelectedPoint = 0;  // 0 none, 1 first, 2 second
    TChartPoint Point1;
    TChartPoint Point2;
    bool ShowPoint1 = false;
    bool ShowPoint2 = false;
    int PickRadius = 100;   // pixels
    static QColor Point1Colour() { return QColor(255, 0, 0); }
    static QColor Point2Colour() { return QColor(0, 128, 0); }

    // --- The chart itself ---
    TChartModel& Model() { return model_; }
    int SeriesCount() const { return static_cast<int>(model_.Series.size()); }
    TChartSeries& Series(int index) { return model_.Series.at(static_cast<size_t>(index)); }
    int AddSeries(TChartSeries series);
    // The axis with its automatic range brought up to date.
    TChartAxis& Axis(TAxisId id);
    bool AllowZoom() const { return allowZoom_; }
    void SetAllowZoom(bool on);

    // The layout of the widget's own rectangle, and of any target.
    TChartLayout Layout() const;
    TChartLayout LayoutFor(QPainter& painter, const QRectF& target) const;
    TPlotRect PlotRect() const { return Layout().Plot; }

    TPixel ValueToPixel(TChartPoint value) const;
    TChartPoint PixelToValue(TPixel pixel) const;
    static double PixelDistance(TPixel a, TPixel b) { return rugolens::PixelDistance(a, b); }

    // Draws the whole chart into `target` of any painter; with `overlay` the
    // visible assist points too.
    void Render(QPainter& painter, const QRectF& target, bool overlay = true) const;
    void DrawAssistPoint(QPainter& painter, const TChartLayout& layout, TChartPoint point, const QColor& colour) const;

    int HitTestPoints(TPixel m);
    // Picks the point nearest to m (HitTestPoints), then moves it there.
    void DragSelectedPoint(TPixel m);
    // Moves the point already selected to m, snapping to a curve point; the
    // selection stays as it is.
    void MoveSelectedPoint(TPixel m);
    // The data point of series `index` drawn under `cursor`, if any;
    // otherwise (false, value).
    std::pair<bool, TChartPoint> SnapToSeries(int index, TChartPoint value, TPixel cursor) const;

    // --- The main window's chart ---
    void ConfigureAsMainChart();
    // The measurement the chart shows and reads units, Rt and the
    // material-ratio curve from; it must outlive the chart (or be reset).
    void SetRecord(const TMeasurementRecord* record) { record_ = record; }
    // Loads the record's curves into the series and applies the profile
    // view; false (and nothing changes) unless the record holds a valid
    // measurement.
    bool LoadMeasurement();
    QString DepthLabelText() const { return depthLabel_; }  // "C:" and the height unit, after a load

    // Curve views.
    void UnfilterCurve();  // profile only
    void RoughnessCurve();   // roughness only
    void RAndUnfCurve();   // both
    // The material-ratio view; `levelText` is the level the readout shows. Returns
    // the ratio text for RatioEdit, or nothing when `levelText` is not a number (the
    // view is applied all the same).
    std::optional<QString> TPCurve(const QString& levelText);
    std::optional<QString> Rkmr(const QString& levelText) { return TPCurve(levelText); }
    TReadoutControls ReadoutVisibility() const { return readout_; }

    // Material-ratio readout: each takes the texts of the main window's
    // edits and returns the new text of the edit it changes (RatioEdit, LevelEdit,
    // StepEdit), or nothing after reporting a text that is not a number.
    std::optional<QString> LevelEditChange(const QString& levelText);
    std::optional<QString> LevelUpDownClick(bool up, const QString& levelText, const QString& stepText);
    std::optional<QString> StepUpDownClick(bool up, const QString& stepText);

    // Actions.
    void ShowAssistLine();
    void HideAssistLine();
    void ZoomScale();
    void CancelAutoScale();
    void ScreenAll();
    void DefaultViewPort();
    bool ShowAssistLineEnabled() const { return !ShowPoint1; }
    bool ZoomScaleEnabled() const { return !allowZoom_; }
    bool CancelAutoScaleEnabled() const { return allowZoom_; }

    // Mouse handling of the main chart, called by the widget's own events
    // (and directly by tests). A left-button press (no modifier, zoom off)
    // grabs the assist point nearest to it; moves with the button held drag
    // that point, however close they pass to the other one, until the
    // release.
    void PressAt(TPixel m, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void ReleaseAt();
    bool Grabbing() const { return grabbing_; }
    TPositionReadout MouseMoveAt(TPixel m, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void DoubleClickAt(TPixel c);
    // Asks for a value and applies it to the axis; false when cancelled or
    // the value was refused.
    bool ClickAxis(TAxisId axis);
    bool ApplyAxisValue(TAxisId axis, const QString& text);

    // The dialog the axis-value question opens, wide enough for its whole title.
    static std::unique_ptr<QInputDialog> MakeAxisValueDialog(QWidget* parent);
    // The axis-value question; by default an input dialog.
    using AxisValuePrompt = std::function<std::optional<QString>(TAxisId)>;
    void SetAxisValuePrompt(AxisValuePrompt prompt) { prompt_ = std::move(prompt); }
    // Where errors of user input go; by default an error box.
    using ErrorReporter = std::function<void(const QString&)>;
    void SetErrorReporter(ErrorReporter reporter) { reportError_ = std::move(reporter); }

    // The units of the readouts: the record's length and height units ("mm"
    // or "mil", "μm" or "μin") in the curve views, "%" for both axes in the
    // material-ratio view.
    QString XUnit() const;
    QString YUnit() const;
    bool MaterialRatioView() const;
    // The assist-point and distance labels for the points as they are now.
    TPositionReadout AssistReadout() const;

    QSize sizeHint() const override { return {640, 400}; }

signals:
    void PositionReadoutChanged(const rugolens::TPositionReadout& readout);
    void AssistPointsChanged();
    void Zoomed();
    // Zoom mode, assist-point visibility or the view changed: actions and
    // readout controls may need updating.
    void StateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool IsMainChart() const { return mainChart_ && SeriesCount() >= MainSeriesCount; }
    void ApplyCurveView(bool profile, bool roughness);
    int HitTestIn(const TChartLayout& layout, TPixel m);
    void MoveSelectedIn(const TChartLayout& layout, TPixel m);
    // The unit texts of the record's unit system (metric without a record).
    int UnitSystem() const;
    std::pair<bool, TChartPoint> SnapIn(const TChartLayout& layout, int index, TChartPoint value, TPixel cursor) const;
    std::optional<double> ReadNumber(const QString& text);
    void Report(const QString& text);
    TChartLayout LayoutIn(const QRectF& target, const QFont& font, const QPaintDevice* device) const;

    mutable TChartModel model_;  // automatic ranges are refreshed on every layout
    const TMeasurementRecord* record_ = nullptr;
    bool mainChart_ = false;
    bool allowZoom_ = false;
    bool grabbing_ = false;  // a left-button press grabbed SelectedPoint
    TReadoutControls readout_;
    QString depthLabel_;

    // rubber band
    bool banding_ = false;
    TPixel bandStart_, bandEnd_;
    std::array<TChartAxis, kAxisCount> beforeZoom_{};

    AxisValuePrompt prompt_;
    ErrorReporter reportError_;
};

}  // namespace rugolens

Q_DECLARE_METATYPE(rugolens::TPositionReadout)
