// The chart control on the offscreen platform, with a measurement made up in
// the record: loading, views, readouts, assist points, axis dialog, zoom and
// rendering.
#include "charts/RoughnessChart.h"

#include "analysis/MaterialRatioCurves.h"
#include "files/MeasurementFile.h"
#include "tests/charts/SyntheticMeasurement.h"

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace rugolens {
namespace {

using rugolens::testing::MakeSyntheticMeasurement;

class MainChart : public ::testing::Test {
protected:
    void SetUp() override {
        record = MakeSyntheticMeasurement();
        chart.resize(900, 560);
        chart.ConfigureAsMainChart();
        chart.SetRecord(record.get());
        chart.SetErrorReporter([this](const QString& text) { errors << text; });
    }

    TChartSeries& S(int i) { return chart.Series(i); }
    std::vector<bool> Visibility() {
        std::vector<bool> v;
        for (int i = 0; i < chart.SeriesCount(); ++i) v.push_back(chart.Series(i).Visible);
        return v;
    }
    // A press at m grabs a point and a move there drags it.
    TPositionReadout Drag(TPixel m, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        chart.PressAt(m, Qt::LeftButton, mods);
        return chart.MouseMoveAt(m, Qt::LeftButton, mods);
    }
    void SendMouse(QEvent::Type type, TPixel p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF pos(p.X, p.Y);
        QMouseEvent event(type, pos, chart.mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&chart, &event);
    }

    std::unique_ptr<TMeasurementRecord> record;
    TRoughnessChart chart;
    QStringList errors;
};

TEST_F(MainChart, LoadingFillsTheSeriesAndShowsTheProfileView) {
    record->DataValid = 0;
    EXPECT_FALSE(chart.LoadMeasurement());
    EXPECT_EQ(S(0).Count(), 0);

    record->DataValid = 1;
    ASSERT_TRUE(chart.LoadMeasurement());
    const double dx = record->SampleSpacing();
    ASSERT_EQ(S(0).Count(), 3906);  // (5 + 1) * 1302 / 2
    EXPECT_EQ(S(0).X(0), 0.0);
    EXPECT_DOUBLE_EQ(S(0).X(10), 10 * dx);
    EXPECT_EQ(S(0).Y(10), record->PrimaryProfile[10]);
    ASSERT_EQ(S(1).Count(), 3255);
    EXPECT_DOUBLE_EQ(S(1).X(0), 0.8);
    EXPECT_EQ(S(1).Y(7), record->RoughnessSamples[7]);
    ASSERT_EQ(S(2).Count(), 100);
    EXPECT_EQ(S(2).X(30), record->MrCurve[30]);
    EXPECT_EQ(S(2).Y(30), 30.0);
    ASSERT_EQ(S(5).Count(), 100);
    EXPECT_EQ(S(5).X(99), record->RkCurve[99]);

    EXPECT_EQ(Visibility(), (std::vector<bool>{true, false, false, false, true, false}));
    ASSERT_EQ(S(4).Count(), 2);  // the zero line under the profile
    EXPECT_EQ((TChartPoint{S(4).X(0), S(4).Y(0)}), (TChartPoint{0.0, 0.0}));
    EXPECT_EQ((TChartPoint{S(4).X(1), S(4).Y(1)}), (TChartPoint{S(0).X(3905), 0.0}));

    const TChartAxis& left = chart.Axis(TAxisId::Left);
    EXPECT_FALSE(left.Automatic);
    EXPECT_FALSE(left.Inverted);
    EXPECT_EQ(left.Minimum, -4.2);
    EXPECT_EQ(left.Maximum, 4.2);
    EXPECT_EQ(left.Title, "\u03bcm");
    const TChartAxis& bottom = chart.Axis(TAxisId::Bottom);
    EXPECT_TRUE(bottom.Automatic);
    EXPECT_EQ(bottom.Minimum, 0.0);
    EXPECT_EQ(bottom.Maximum, S(0).X(3905));
    EXPECT_EQ(bottom.Title, "mm");
    EXPECT_EQ(chart.DepthLabelText(), QString::fromUtf8("C:\u03bcm"));
    EXPECT_FALSE(chart.AllowZoom());
    EXPECT_EQ(chart.ReadoutVisibility(), TReadoutControls{});

    // counts from a damaged file never read past the arrays
    record->EvaluationCount = 100000;
    record->MrCurveCount = 500;
    record->RkCurveCount = -3;
    ASSERT_TRUE(chart.LoadMeasurement());
    EXPECT_EQ(S(1).Count(), 8192);
    EXPECT_EQ(S(2).Count(), 100);
    EXPECT_EQ(S(5).Count(), 0);
}

TEST_F(MainChart, CurveViewWithoutMeasurementOnlySetsUp) {
    record->Conditions.Unit = 1;
    record->UnitSystem = 1;
    chart.RAndUnfCurve();
    EXPECT_EQ(Visibility(), (std::vector<bool>{true, true, false, false, true, false}));
    EXPECT_EQ(S(4).Count(), 0);  // no zero line
    const TChartAxis& left = chart.Axis(TAxisId::Left);
    EXPECT_EQ(left.Title, "\u03bcin");
    EXPECT_FALSE(left.Automatic);  // no default view either: the initial range stays
    EXPECT_EQ(left.Maximum, 526.0);
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Title, "mil");
    EXPECT_TRUE(chart.Axis(TAxisId::Bottom).Automatic);
    EXPECT_EQ(chart.Model().Appearance.Margins.Left, 5.0);
    EXPECT_EQ(chart.Model().Appearance.Margins.Right, 5.0);
    EXPECT_EQ(chart.ReadoutVisibility(), TReadoutControls{});

    chart.RoughnessCurve();
    EXPECT_EQ(Visibility(), (std::vector<bool>{false, true, false, false, true, false}));
}

TEST_F(MainChart, DefaultViewPort) {
    struct Case {
        double rt, max;
    };
    for (const Case c : {Case{0.4, 1.0}, Case{0.0, 1.0}, Case{7.5, 7.5}}) {
        record->ISOSet.Find(ParameterKind::Rt)->value = c.rt;
        chart.LoadMeasurement();
        chart.ZoomScale();
        chart.DefaultViewPort();
        const TChartAxis& left = chart.Axis(TAxisId::Left);
        EXPECT_EQ(left.Minimum, -c.max) << c.rt;
        EXPECT_EQ(left.Maximum, c.max) << c.rt;
        EXPECT_FALSE(left.Automatic);
        EXPECT_TRUE(chart.Axis(TAxisId::Bottom).Automatic);
        EXPECT_FALSE(chart.AllowZoom());
    }
    // with the material-ratio curve shown: percent on both axes, zoom mode untouched
    chart.TPCurve("50");
    chart.ZoomScale();
    chart.Axis(TAxisId::Left).Maximum = 60;
    chart.DefaultViewPort();
    EXPECT_EQ(chart.Axis(TAxisId::Left).Maximum, 100.0);
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Minimum, 0.0);
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Maximum, 100.0);
    EXPECT_TRUE(chart.AllowZoom());
}

TEST_F(MainChart, MaterialRatioViewAndReadout) {
    ASSERT_TRUE(chart.LoadMeasurement());
    const std::optional<QString> ratio = chart.TPCurve("50");
    const double rmr = MrCurveAt(record->MrCurve, 100, 50.0);
    EXPECT_EQ(rmr, record->MrCurve[49]);
    EXPECT_EQ(ratio, QString::number(rmr, 'f', 2));

    EXPECT_EQ(Visibility(), (std::vector<bool>{false, false, true, true, false, false}));
    ASSERT_EQ(S(3).Count(), 3);
    EXPECT_EQ((TChartPoint{S(3).X(0), S(3).Y(0)}), (TChartPoint{0, 50}));
    EXPECT_EQ((TChartPoint{S(3).X(1), S(3).Y(1)}), (TChartPoint{rmr, 50}));
    EXPECT_EQ((TChartPoint{S(3).X(2), S(3).Y(2)}), (TChartPoint{rmr, 100}));

    const TChartAxis& left = chart.Axis(TAxisId::Left);
    EXPECT_TRUE(left.Inverted);
    EXPECT_EQ(left.Title, "c (%)");
    EXPECT_EQ((std::pair{left.Minimum, left.Maximum}), (std::pair{0.0, 100.0}));
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Title, "Rmr (%)");
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Maximum, 100.0);
    double lo = 0, hi = 0;
    CurveSpan(lo, hi, record->RoughnessSamples, record->EvaluationCount);
    const TChartAxis& right = chart.Axis(TAxisId::Right);
    EXPECT_TRUE(right.Visible);
    EXPECT_EQ(right.Title, "\u03bcm");  // the roughness profile's height span
    EXPECT_EQ(right.Minimum, 0.0);
    EXPECT_EQ(right.Maximum, hi - lo);
    EXPECT_EQ(chart.Model().Appearance.Margins.Left, 20.0);
    EXPECT_EQ(chart.Model().Appearance.Margins.Right, 30.0);
    TReadoutControls shown;
    shown.LevelLabel = shown.RatioLabel = shown.StepLabel = shown.LevelEdit = shown.RatioEdit = shown.StepEdit = true;
    shown.LevelUpDown = shown.StepUpDown = true;
    EXPECT_EQ(chart.ReadoutVisibility(), shown);

    // the readout buttons
    EXPECT_EQ(chart.LevelUpDownClick(true, "98", "5"), "100.00");
    EXPECT_EQ(chart.LevelUpDownClick(false, "3", "5"), "0.00");
    EXPECT_EQ(chart.LevelUpDownClick(true, "50", "2.5"), "52.50");
    EXPECT_EQ(chart.StepUpDownClick(true, "5"), "5.10");
    EXPECT_EQ(chart.StepUpDownClick(false, "0.05"), "0.00");
    EXPECT_TRUE(errors.isEmpty());

    // a level that is not a number is reported and leaves the guide alone
    EXPECT_FALSE(chart.LevelEditChange("abc"));
    EXPECT_FALSE(chart.LevelUpDownClick(true, "50", "five"));
    EXPECT_FALSE(chart.StepUpDownClick(true, ""));
    EXPECT_EQ(errors.size(), 3);
    EXPECT_EQ(S(3).X(1), rmr);

    EXPECT_EQ(chart.LevelEditChange("100"), QString::number(record->MrCurve[99], 'f', 2));
    EXPECT_EQ(chart.LevelEditChange("101"), "0.00");  // beyond the curve

    // back to a curve view: the readout and the right axis go away
    chart.UnfilterCurve();
    EXPECT_FALSE(chart.Axis(TAxisId::Right).Visible);
    EXPECT_FALSE(chart.Axis(TAxisId::Left).Inverted);
    EXPECT_EQ(chart.ReadoutVisibility(), TReadoutControls{});

    // a bad level still switches the view
    errors.clear();
    EXPECT_FALSE(chart.Rkmr("oops"));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(S(2).Visible);
    EXPECT_TRUE(chart.Axis(TAxisId::Left).Inverted);
}

TEST_F(MainChart, DragSnapsToTheCurvePointUnderTheCursor) {
    ASSERT_TRUE(chart.LoadMeasurement());
    chart.TPCurve("50");
    const TPixel on40 = chart.ValueToPixel({record->MrCurve[40], 40.0});
    chart.Point1 = chart.PixelToValue({on40.X + 20, on40.Y + 20});
    chart.Point2 = {80, 80};
    const TChartPoint before2 = chart.Point2;

    const TPositionReadout r = Drag(on40);
    EXPECT_EQ(chart.SelectedPoint, 1);
    EXPECT_EQ(chart.Point1, (TChartPoint{record->MrCurve[40], 40.0}));
    EXPECT_EQ(chart.Point2, before2);
    EXPECT_TRUE(r.AssistUpdated);
    // both axes of the material-ratio view are percent
    EXPECT_EQ(r.Point1X, QString::fromStdString("X=" + FormatFixed(record->MrCurve[40], 6, 2) + "%"));
    EXPECT_EQ(r.Point1Y, QString::fromUtf8("Y=   40.00%"));
    EXPECT_EQ(r.SpaceDy, QString::fromUtf8("Y=   40.00%"));
    EXPECT_EQ(r.Status, "Ready");

    // over empty plot area the point takes the cursor's position
    const TPixel empty = chart.ValueToPixel({95, 5});
    chart.Point1 = chart.PixelToValue({empty.X + 5, empty.Y + 5});
    Drag(empty);
    EXPECT_EQ(chart.Point1, chart.PixelToValue(empty));

    // a point outside the plot is not drawn but can still be picked up
    const TPlotRect p = chart.PlotRect();
    chart.Point1 = chart.PixelToValue({p.Left - 40, p.Top + 60});
    Drag({p.Left + 20, p.Top + 60});
    EXPECT_EQ(chart.SelectedPoint, 1);
    EXPECT_EQ(chart.ValueToPixel(chart.Point1).X, p.Left + 20);
}

TEST_F(MainChart, DragSnapsToTheProfileItself) {
    ASSERT_TRUE(chart.LoadMeasurement());
    const int k = 1234;
    const TPixel m = chart.ValueToPixel({S(0).X(k), S(0).Y(k)});
    chart.Point1 = chart.PixelToValue({m.X - 30, m.Y});
    chart.Point2 = chart.PixelToValue({m.X + 90, m.Y});
    Drag(m);
    const auto& xs = S(0).XValues();
    const auto it = std::find(xs.begin(), xs.end(), chart.Point1.x);
    ASSERT_NE(it, xs.end()) << "not a profile point";
    const int j = static_cast<int>(it - xs.begin());
    EXPECT_EQ(chart.Point1.y, S(0).Y(j));
    EXPECT_LE(PixelDistance(chart.ValueToPixel(chart.Point1), m), 3.0);
}

TEST_F(MainChart, DragsThatMoveNothing) {
    ASSERT_TRUE(chart.LoadMeasurement());
    const TPlotRect p = chart.PlotRect();
    const TPixel m{(p.Left + p.Right) / 2, (p.Top + p.Bottom) / 2};
    struct Case {
        const char* what;
        TPixel p1, p2, cursor;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers mods;
        bool zoom;
    };
    const Case cases[] = {
        {"equally far", {m.X - 20, m.Y}, {m.X + 20, m.Y}, m, Qt::LeftButton, Qt::NoModifier, false},
        {"both 100 pixels away", {m.X - 100, m.Y}, {m.X, m.Y + 150}, m, Qt::LeftButton, Qt::NoModifier, false},
        {"outside the plot", {p.Left + 2, m.Y}, {p.Right - 5, m.Y}, {p.Left - 3, m.Y}, Qt::LeftButton, Qt::NoModifier,
         false},
        {"with Shift", {m.X - 5, m.Y}, {m.X + 50, m.Y}, m, Qt::LeftButton, Qt::ShiftModifier, false},
        {"two buttons", {m.X - 5, m.Y}, {m.X + 50, m.Y}, m, Qt::LeftButton | Qt::RightButton, Qt::NoModifier, false},
        {"in zoom mode", {m.X - 5, m.Y}, {m.X + 50, m.Y}, m, Qt::LeftButton, Qt::NoModifier, true},
    };
    for (const Case& c : cases) {
        chart.CancelAutoScale();
        if (c.zoom) chart.ZoomScale();
        chart.Point1 = chart.PixelToValue(c.p1);
        chart.Point2 = chart.PixelToValue(c.p2);
        const TChartPoint b1 = chart.Point1, b2 = chart.Point2;
        chart.PressAt(c.cursor, c.buttons, c.mods);
        const TPositionReadout r = chart.MouseMoveAt(c.cursor, c.buttons, c.mods);
        EXPECT_EQ(chart.Point1, b1) << c.what;
        EXPECT_EQ(chart.Point2, b2) << c.what;
        // the cursor readout follows the mouse in any case
        EXPECT_EQ(r.MouseX, QString::fromStdString(
                                "X=" + FormatFixed(chart.PixelToValue(c.cursor).x, 8, 2) + "mm"))
            << c.what;
    }
}

// Which series a drag may snap to: the first n - 2 of n (six count as five),
// and only those the user can see.
TEST(GenericChart, SnapsToVisibleLeadingSeriesOnly) {
    TRoughnessChart chart;
    chart.resize(600, 400);
    for (int i = 0; i < 4; ++i) {
        TChartSeries s;
        s.Add(0, 90);
        s.Add(100, 90);
        chart.AddSeries(s);
    }
    chart.Axis(TAxisId::Left).Automatic = false;
    chart.Axis(TAxisId::Left).Minimum = 0;
    chart.Axis(TAxisId::Left).Maximum = 100;
    chart.Series(0).Add(40, 40);  // x not in order: the hit test does not rely on it
    chart.Series(0).Add(40, 90);
    chart.Series(2).Add(60, 60);
    chart.Series(2).Add(60, 90);
    chart.Series(0).Visible = false;

    auto dragTo = [&](TChartPoint target) {
        const TPixel m = chart.ValueToPixel(target);
        chart.Point1 = chart.PixelToValue({m.X + 4, m.Y + 4});
        chart.Point2 = {100, 0};
        chart.DragSelectedPoint(m);
        return m;
    };
    // series 2 is past n - 2 = 2: no snap, the cursor's own position
    TPixel m = dragTo({60, 60});
    EXPECT_EQ(chart.Point1, chart.PixelToValue(m));
    // series 0 hidden: no snap
    m = dragTo({40, 40});
    EXPECT_EQ(chart.Point1, chart.PixelToValue(m));
    chart.Series(0).Visible = true;
    dragTo({40, 40});
    EXPECT_EQ(chart.Point1, (TChartPoint{40, 40}));
}

TEST_F(MainChart, DoubleClickPutsTheSecondPointTenPixelsRightAndDown) {
    ASSERT_TRUE(chart.LoadMeasurement());
    auto check = [&](const char* what) {
        const TPlotRect p = chart.PlotRect();
        const TPixel c{p.Left + 77, p.Top + 33};
        chart.DoubleClickAt(c);
        EXPECT_EQ(chart.ValueToPixel(chart.Point1), c) << what;
        EXPECT_EQ(chart.ValueToPixel(chart.Point2), (TPixel{c.X + 10, c.Y + 10})) << what;
    };
    check("profile");
    chart.TPCurve("50");
    check("inverted material-ratio axis");
    chart.Axis(TAxisId::Left).Maximum = 0.001;
    chart.Axis(TAxisId::Bottom).Minimum = 99.9999;
    check("odd scales");
    EXPECT_FALSE(chart.ShowPoint1);  // placing does not show them
    EXPECT_FALSE(chart.ShowPoint2);

    // through the widget's own event, and not in zoom mode
    const TPlotRect p = chart.PlotRect();
    SendMouse(QEvent::MouseButtonDblClick, {p.Left + 5, p.Top + 6}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(chart.ValueToPixel(chart.Point1), (TPixel{p.Left + 5, p.Top + 6}));
    chart.ZoomScale();
    const TChartPoint before = chart.Point1;
    chart.DoubleClickAt({p.Left + 50, p.Top + 50});
    EXPECT_EQ(chart.Point1, before);
}

TEST_F(MainChart, ShowAndHideAssistLines) {
    ASSERT_TRUE(chart.LoadMeasurement());
    const double maximum = chart.Axis(TAxisId::Bottom).Maximum;
    chart.Point1 = {0.0, 1.5};
    chart.Point2 = {0.7, -0.5};
    chart.ZoomScale();
    EXPECT_TRUE(chart.ShowAssistLineEnabled());
    chart.ShowAssistLine();
    EXPECT_EQ(chart.Point1, (TChartPoint{maximum / 4, 1.5}));
    EXPECT_EQ(chart.Point2, (TChartPoint{maximum / 4 * 3, -0.5}));
    EXPECT_TRUE(chart.ShowPoint1);
    EXPECT_TRUE(chart.ShowPoint2);
    EXPECT_FALSE(chart.AllowZoom());
    EXPECT_FALSE(chart.ShowAssistLineEnabled());

    chart.HideAssistLine();
    EXPECT_FALSE(chart.ShowPoint1);
    EXPECT_FALSE(chart.ShowPoint2);
    EXPECT_EQ(chart.cursor().shape(), Qt::ArrowCursor);
    chart.Point1 = {0.3, 2};
    chart.Point2 = {0.4, 3};
    chart.ShowAssistLine();
    EXPECT_EQ(chart.Point1, (TChartPoint{0.3, 2}));
    EXPECT_EQ(chart.Point2, (TChartPoint{0.4, 3}));
}

TEST_F(MainChart, AxisClickSetsTheRangeTyped) {
    ASSERT_TRUE(chart.LoadMeasurement());
    std::optional<QString> answer;
    std::vector<TAxisId> asked;
    chart.SetAxisValuePrompt([&](TAxisId id) {
        asked.push_back(id);
        return answer;
    });

    answer = "10";
    EXPECT_TRUE(chart.ClickAxis(TAxisId::Left));
    EXPECT_EQ(chart.Axis(TAxisId::Left).Minimum, -10.0);
    EXPECT_EQ(chart.Axis(TAxisId::Left).Maximum, 10.0);
    EXPECT_TRUE(chart.ClickAxis(TAxisId::Bottom));
    EXPECT_FALSE(chart.Axis(TAxisId::Bottom).Automatic);
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Minimum, 0.0);
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Maximum, 10.0);

    chart.ScreenAll();
    chart.Axis(TAxisId::Right).Automatic = true;
    chart.Axis(TAxisId::Right).Maximum = 3;
    EXPECT_TRUE(chart.ClickAxis(TAxisId::Right));
    EXPECT_FALSE(chart.Axis(TAxisId::Right).Automatic);
    EXPECT_EQ(chart.Axis(TAxisId::Right).Maximum, 3.0);

    // cancelled: nothing changes
    answer.reset();
    EXPECT_FALSE(chart.ClickAxis(TAxisId::Bottom));
    EXPECT_TRUE(chart.Axis(TAxisId::Bottom).Automatic);

    // not a number: reported, the axis keeps its range but is no longer automatic
    const double lo = chart.Axis(TAxisId::Bottom).Minimum, hi = chart.Axis(TAxisId::Bottom).Maximum;
    answer = "ten";
    EXPECT_FALSE(chart.ClickAxis(TAxisId::Bottom));
    EXPECT_EQ(errors.size(), 1);
    EXPECT_FALSE(chart.Axis(TAxisId::Bottom).Automatic);
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Minimum, lo);
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Maximum, hi);
    // a value that leaves no range is refused
    const double leftMax = chart.Axis(TAxisId::Left).Maximum;
    answer = "-5";
    EXPECT_FALSE(chart.ClickAxis(TAxisId::Left));
    EXPECT_EQ(errors.size(), 2);
    EXPECT_EQ(chart.Axis(TAxisId::Left).Maximum, leftMax);

    // a press on the left axis' labels asks for that axis
    asked.clear();
    answer.reset();
    const TChartLayout l = chart.Layout();
    const TRectD& hit = l.Axis(TAxisId::Left).HitRect;
    SendMouse(QEvent::MouseButtonPress, {int(hit.Left + hit.Width / 2), int(hit.Top + hit.Height / 2)},
              Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<TAxisId>{TAxisId::Left});
}

TEST_F(MainChart, AxisDialogAsksWithItsOwnTexts) {
    ASSERT_TRUE(chart.LoadMeasurement());
    QString title, label;
    int titleRoom = 0;
    int tries = 0;
    std::function<void()> answer = [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            if (++tries < 200) QTimer::singleShot(10, answer);
            return;
        }
        title = dialog->windowTitle();
        label = dialog->labelText();
        // wide enough for its whole title in bold, beside an icon and the
        // frame's buttons
        QFont bold = dialog->font();
        bold.setBold(true);
        titleRoom = dialog->width() - QFontMetrics(bold).horizontalAdvance(title);
        dialog->setTextValue("10");
        dialog->accept();
    };
    QTimer::singleShot(0, answer);
    EXPECT_TRUE(chart.ClickAxis(TAxisId::Left));
    EXPECT_EQ(title, "Axis value");
    EXPECT_EQ(label, "Axis value:");
    EXPECT_GE(titleRoom, 120);
    EXPECT_EQ(chart.Axis(TAxisId::Left).Minimum, -10.0);
    EXPECT_EQ(chart.Axis(TAxisId::Left).Maximum, 10.0);
}

TEST_F(MainChart, RubberBandZoomsAndDraggingBackUndoes) {
    ASSERT_TRUE(chart.LoadMeasurement());
    EXPECT_TRUE(chart.ZoomScaleEnabled());
    chart.ZoomScale();
    EXPECT_TRUE(chart.AllowZoom());
    EXPECT_TRUE(chart.CancelAutoScaleEnabled());
    EXPECT_EQ(chart.cursor().shape(), Qt::SizeAllCursor);
    int zooms = 0;
    QObject::connect(&chart, &TRoughnessChart::Zoomed, [&] { ++zooms; });

    const TPlotRect p = chart.PlotRect();
    const TPixel a{p.Left + 100, p.Top + 50}, b{p.Left + 300, p.Top + 200};
    const TZoomRanges expected = ZoomRangesFor(chart.Layout(), a, b);
    SendMouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    SendMouse(QEvent::MouseMove, {a.X + 50, a.Y + 50}, Qt::NoButton, Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(zooms, 1);
    const TChartAxis& bottom = chart.Axis(TAxisId::Bottom);
    EXPECT_FALSE(bottom.Automatic);
    EXPECT_DOUBLE_EQ(bottom.Minimum, expected.BottomMin);
    EXPECT_DOUBLE_EQ(bottom.Maximum, expected.BottomMax);
    EXPECT_DOUBLE_EQ(chart.Axis(TAxisId::Left).Minimum, expected.LeftMin);
    EXPECT_DOUBLE_EQ(chart.Axis(TAxisId::Left).Maximum, expected.LeftMax);

    // up and to the left: back to the view before zooming
    SendMouse(QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, a, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(zooms, 2);
    EXPECT_TRUE(chart.Axis(TAxisId::Bottom).Automatic);
    EXPECT_EQ(chart.Axis(TAxisId::Left).Maximum, 4.2);

    // cancelling zoom mode keeps the ranges; Screen goes automatic
    SendMouse(QEvent::MouseButtonPress, a, Qt::LeftButton, Qt::LeftButton);
    SendMouse(QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    const double zoomedMax = chart.Axis(TAxisId::Left).Maximum;
    chart.CancelAutoScale();
    EXPECT_FALSE(chart.AllowZoom());
    EXPECT_EQ(chart.Axis(TAxisId::Left).Maximum, zoomedMax);
    chart.ScreenAll();
    EXPECT_TRUE(chart.Axis(TAxisId::Left).Automatic);
    EXPECT_TRUE(chart.Axis(TAxisId::Bottom).Automatic);
    EXPECT_FALSE(chart.AllowZoom());
}

bool Near(QRgb c, QColor expected, int tolerance = 0) {
    return std::abs(qRed(c) - expected.red()) <= tolerance && std::abs(qGreen(c) - expected.green()) <= tolerance &&
           std::abs(qBlue(c) - expected.blue()) <= tolerance;
}

TEST_F(MainChart, RendersIntoImagesOfAnySize) {
    ASSERT_TRUE(chart.LoadMeasurement());
    chart.Point1 = {0.6, 0.0};
    chart.Point2 = {2.2, 1.0};
    chart.ShowAssistLine();
    TPlotRect plots[2];
    int i = 0;
    for (const QSize size : {QSize(900, 560), QSize(1800, 1120)}) {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::black);
        QPainter painter(&img);
        chart.Render(painter, QRectF(QPointF(0, 0), size));
        const TChartLayout l = chart.LayoutFor(painter, QRectF(QPointF(0, 0), size));
        painter.end();
        const TPlotRect& p = l.Plot;
        plots[i++] = p;
        const TPixel p1 = ValueToPixel(l, chart.Point1), p2 = ValueToPixel(l, chart.Point2);
        // cross-hairs over the whole plot
        EXPECT_TRUE(Near(img.pixel(p1.X, p.Top + 1), QColor(255, 0, 0)));
        EXPECT_TRUE(Near(img.pixel(p1.X, p.Bottom - 2), QColor(255, 0, 0)));
        EXPECT_TRUE(Near(img.pixel(p.Left + 1, p2.Y), QColor(0, 128, 0)));
        EXPECT_TRUE(Near(img.pixel(p2.X + 2, p2.Y + 1), QColor(0, 128, 0)));  // the dot
        // background from white at the top to lavender at the bottom
        EXPECT_TRUE(Near(img.pixel(size.width() / 2, 4), QColor(255, 255, 255), 3));
        EXPECT_TRUE(Near(img.pixel(size.width() / 2, size.height() - 4), QColor(215, 215, 255), 3));
        // the profile is drawn in red across the plot
        int redColumns = 0;
        for (int x = p.Left; x < p.Right; ++x) {
            if (x == p1.X) continue;
            for (int y = p.Top; y < p.Bottom; ++y) {
                if (y != p1.Y && img.pixel(x, y) == qRgb(255, 0, 0)) {
                    ++redColumns;
                    break;
                }
            }
        }
        EXPECT_GT(redColumns, p.Width() * 9 / 10);
    }
    // the plot grows with the target; texts keep their size
    EXPECT_GE(plots[1].Width(), 2 * plots[0].Width());
    EXPECT_LE(plots[1].Width(), 2 * plots[0].Width() + 150);
    EXPECT_GE(plots[1].Height(), 2 * plots[0].Height());
    EXPECT_LE(plots[1].Height(), 2 * plots[0].Height() + 150);
}

// Pictures of every view for a look by eye; each must show its curve.
TEST_F(MainChart, ScreenshotsOfEveryView) {
    ASSERT_TRUE(chart.LoadMeasurement());
    chart.Point1 = {0.9, 0.0};
    chart.Point2 = {2.4, 0.0};
    chart.ShowAssistLine();
    QDir().mkpath(CHART_SCREENSHOT_DIR);
    struct View {
        const char* file;
        std::function<void()> apply;
    };
    const View views[] = {
        {"profile.png", [&] { chart.UnfilterCurve(); }},
        {"roughness.png", [&] { chart.RoughnessCurve(); }},
        {"profile_and_roughness.png", [&] { chart.RAndUnfCurve(); }},
        {"material_ratio.png", [&] { chart.TPCurve("30"); }},
    };
    // A saturated pixel is a curve's (the background, the grid and the texts
    // are white, lavender, grey or black). The number of plot columns holding
    // one, apart from the assist lines.
    auto curveColumns = [&](const QImage& img, const TChartLayout& l) {
        auto saturated = [](QRgb c) {
            return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)}) > 100;
        };
        const TPixel p1 = ValueToPixel(l, chart.Point1), p2 = ValueToPixel(l, chart.Point2);
        int columns = 0;
        for (int x = l.Plot.Left; x < l.Plot.Right; ++x) {
            if (std::abs(x - p1.X) <= 3 || std::abs(x - p2.X) <= 3) continue;
            for (int y = l.Plot.Top; y < l.Plot.Bottom; ++y)
                if (std::abs(y - p1.Y) > 3 && std::abs(y - p2.Y) > 3 && saturated(img.pixel(x, y))) {
                    ++columns;
                    break;
                }
        }
        return columns;
    };
    std::vector<QImage> shots;
    for (const View& v : views) {
        SCOPED_TRACE(v.file);
        v.apply();
        QImage img(chart.size(), QImage::Format_RGB32);
        chart.render(&img);
        EXPECT_TRUE(img.save(QString(CHART_SCREENSHOT_DIR) + "/" + v.file));
        // Each view draws its curve across the plot, and no two look alike.
        QPainter probe(&img);
        const TChartLayout l = chart.LayoutFor(probe, QRectF(QPointF(0, 0), QSizeF(img.size())));
        probe.end();
        EXPECT_GT(curveColumns(img, l), l.Plot.Width() / 2);
        for (const QImage& earlier : shots) EXPECT_NE(img, earlier) << "two views look the same";
        shots.push_back(img);
    }
    // as on paper: twice the resolution, everything twice the size
    chart.RAndUnfCurve();
    QImage paper(1800, 1120, QImage::Format_RGB32);
    paper.setDotsPerMeterX(7559);  // 192 dpi
    paper.setDotsPerMeterY(7559);
    QPainter painter(&paper);
    chart.Render(painter, QRectF(0, 0, 1800, 1120));
    const TChartLayout onPaper = chart.LayoutFor(painter, QRectF(0, 0, 1800, 1120));
    painter.end();
    EXPECT_TRUE(paper.save(QString(CHART_SCREENSHOT_DIR) + "/profile_and_roughness_192dpi.png"));
    EXPECT_GT(curveColumns(paper, onPaper), onPaper.Plot.Width() / 2);
}

// A press grabs the nearer point; a fast move far past the other point
// drags the one grabbed, not the one nearer to where the mouse lands.
TEST_F(MainChart, FastDragPastTheOtherPointKeepsTheOneGrabbed) {
    ASSERT_TRUE(chart.LoadMeasurement());
    chart.ShowAssistLine();
    const TPlotRect p = chart.PlotRect();
    const int y = p.Top + 15;  // above the profile: no curve point to snap to
    struct Case {
        const char* what;
        int from, to;  // x of the press and of the one move
        int grabbed;
    };
    const Case cases[] = {
        {"first past the second", p.Left + 60, p.Left + 200, 1},
        {"second back past the first", p.Left + 100, p.Left + 10, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chart.Point1 = chart.PixelToValue({p.Left + 60, y});
        chart.Point2 = chart.PixelToValue({p.Left + 100, y});
        const TChartPoint other = c.grabbed == 1 ? chart.Point2 : chart.Point1;
        SendMouse(QEvent::MouseButtonPress, {c.from, y}, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(chart.SelectedPoint, c.grabbed);
        SendMouse(QEvent::MouseMove, {c.to, y}, Qt::NoButton, Qt::LeftButton);
        SendMouse(QEvent::MouseButtonRelease, {c.to, y}, Qt::LeftButton, Qt::NoButton);
        const TChartPoint moved = c.grabbed == 1 ? chart.Point1 : chart.Point2;
        EXPECT_EQ(chart.ValueToPixel(moved), (TPixel{c.to, y}));
        EXPECT_EQ(c.grabbed == 1 ? chart.Point2 : chart.Point1, other);
        EXPECT_FALSE(chart.Grabbing());
    }
    // a move with the button held but no press on the chart drags nothing
    const TChartPoint p1 = chart.Point1, p2 = chart.Point2;
    SendMouse(QEvent::MouseMove, {p.Left + 30, y}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(chart.Point1, p1);
    EXPECT_EQ(chart.Point2, p2);
}

// A measurement in English units: the profile, its axis, the readouts and
// the material-ratio view's height axis all in microinches and mils, and
// the profile fills its default range exactly as the metric one does.
TEST(EnglishUnits, TheProfileIsDrawnInTheUnitOfItsValues) {
    auto record = std::make_unique<TMeasurementRecord>();
    LoadMeasurementFile(*record, RK_FIXTURE);
    ASSERT_EQ(record->UnitSystem, 0);
    TRoughnessChart chart;
    chart.resize(900, 560);
    chart.ConfigureAsMainChart();
    chart.SetRecord(record.get());

    struct Seen {
        double peakOverRange;  // the highest roughness sample over the left axis' maximum
        double lastX;          // the end of the profile on the bottom axis
        double span;           // the material-ratio view's right axis
    };
    auto look = [&] {
        EXPECT_TRUE(chart.LoadMeasurement());
        chart.RAndUnfCurve();
        const TChartSeries& roughness = chart.Series(TRoughnessChart::RoughnessSeries);
        double peak = 0.0;
        for (double v : roughness.YValues()) peak = std::max(peak, std::fabs(v));
        Seen seen{peak / chart.Axis(TAxisId::Left).Maximum,
                  chart.Series(TRoughnessChart::ProfileSeries).XValues().back(), 0.0};
        chart.TPCurve("50");
        seen.span = chart.Axis(TAxisId::Right).Maximum;
        chart.RAndUnfCurve();
        return seen;
    };
    const Seen metric = look();
    EXPECT_EQ(chart.Axis(TAxisId::Left).Title, "\u03bcm");

    record->SwitchUnits(1);
    const Seen english = look();
    EXPECT_NEAR(english.peakOverRange, metric.peakOverRange, 1e-9);
    EXPECT_NEAR(english.lastX, metric.lastX * kMmToMil, 1e-9);
    EXPECT_NEAR(english.span, metric.span * kMmToMil, 1e-6);
    EXPECT_EQ(chart.Axis(TAxisId::Left).Title, "\u03bcin");
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Title, "mil");
    EXPECT_EQ(chart.DepthLabelText(), QString::fromUtf8("C:\u03bcin"));
    const TPlotRect p = chart.PlotRect();
    TPositionReadout r = chart.MouseMoveAt({p.Left + 5, p.Top + 5}, Qt::NoButton, Qt::NoModifier);
    EXPECT_TRUE(r.MouseX.endsWith("mil")) << r.MouseX.toStdString();
    EXPECT_TRUE(r.MouseY.endsWith(QString::fromUtf8("\u03bcin"))) << r.MouseY.toStdString();
    chart.ShowAssistLine();
    r = chart.AssistReadout();
    EXPECT_TRUE(r.Point1X.endsWith("mil")) << r.Point1X.toStdString();
    EXPECT_TRUE(r.SpaceDy.endsWith(QString::fromUtf8("\u03bcin"))) << r.SpaceDy.toStdString();
    chart.TPCurve("50");
    EXPECT_EQ(chart.Axis(TAxisId::Right).Title, "\u03bcin");
}

// With the readout strip showing, nothing the chart draws at its right
// reaches under the strip, however narrow the chart.
TEST_F(MainChart, MaterialRatioViewKeepsItsRightAxisClearOfTheReadoutStrip) {
    ASSERT_TRUE(chart.LoadMeasurement());
    chart.TPCurve("50");
    for (const QSize size : {QSize(900, 560), QSize(420, 300)}) {
        SCOPED_TRACE(size.width());
        chart.resize(size);
        const TChartLayout l = chart.Layout();
        const double strip = size.width() - kReadoutEditOffset;
        const TAxisLayout& right = l.Axis(TAxisId::Right);
        ASSERT_TRUE(right.Visible);
        ASSERT_FALSE(right.Major.empty());
        for (const TTick& t : right.Major) EXPECT_LE(t.LabelBox.Right(), strip) << t.Label;
        EXPECT_LE(right.TitleBox.Right(), strip);
        EXPECT_GT(l.Plot.Width(), size.width() / 6);
        // the titles are whole, also under a narrow plot
        const QFontMetricsF fm(chart.font());
        EXPECT_GE(l.Axis(TAxisId::Bottom).TitleBox.Width, fm.horizontalAdvance("Rmr (%)"));
        EXPECT_GE(l.Axis(TAxisId::Left).TitleBox.Height, fm.horizontalAdvance("c (%)"));
    }
    chart.UnfilterCurve();  // the profile views use the whole width again
    chart.resize(900, 560);
    EXPECT_GT(chart.PlotRect().Right, 900 - kReadoutEditOffset);
}

}  // namespace
}  // namespace rugolens
