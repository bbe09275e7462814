// Layout, mapping and hit tests of the chart, checked on the plain structs.
#include "charts/ChartGeometry.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace rugolens {
namespace {

// Seven pixels a character, fourteen a line.
class FixedMetrics final : public TTextMetrics {
public:
    double Width(std::string_view s) const override {
        double n = 0;
        for (unsigned char c : s) n += (c & 0xC0) != 0x80;  // count code points
        return 7.0 * n;
    }
    double Height() const override { return 14.0; }
    double Ascent() const override { return 11.0; }
};

TChartModel ProfileModel() {
    TChartModel m;
    m.Appearance.Margins = {10.0, 5.0, 35.0, 0.0};
    m.Appearance.Bevels = true;
    TChartSeries s;
    s.Title = "Profile curve";
    for (int i = 0; i < 100; ++i) s.Add(i * 0.25, std::sin(i / 5.0) * 3.0);
    m.Series.push_back(s);
    m.Axis(TAxisId::Left).Automatic = false;
    m.Axis(TAxisId::Left).Minimum = -5;
    m.Axis(TAxisId::Left).Maximum = 5;
    m.Axis(TAxisId::Left).Title = "um";
    m.Axis(TAxisId::Bottom).Title = "mm";
    m.Axis(TAxisId::Right).Visible = false;
    m.UpdateAutomaticRanges();
    return m;
}

TEST(NiceTicks, StepsOfOneTwoFive) {
    struct Case {
        double lo, hi, length, spacing;
        double step;
        int decimals;
        std::vector<double> values;
    };
    const Case cases[] = {
        {0, 25, 500, 50, 5, 0, {0, 5, 10, 15, 20, 25}},
        {-1, 1, 200, 21, 0.5, 1, {-1, -0.5, 0, 0.5, 1}},
        {100, 0, 400, 40, 10, 0, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {0.013, 0.061, 300, 60, 0.01, 2, {0.02, 0.03, 0.04, 0.05, 0.06}},
    };
    for (const Case& c : cases) {
        const TTickSet t = NiceTicks(c.lo, c.hi, c.length, c.spacing);
        EXPECT_DOUBLE_EQ(t.Step, c.step) << c.lo << ".." << c.hi;
        EXPECT_EQ(t.Decimals, c.decimals);
        ASSERT_EQ(t.Values.size(), c.values.size()) << c.lo << ".." << c.hi;
        for (size_t i = 0; i < c.values.size(); ++i) EXPECT_NEAR(t.Values[i], c.values[i], 1e-12);
    }
}

TEST(NiceTicks, DegenerateRangesGiveNoTicksAndHugeOnesStayBounded) {
    EXPECT_TRUE(NiceTicks(5, 5, 300, 20).Values.empty());
    EXPECT_TRUE(NiceTicks(0, NAN, 300, 20).Values.empty());
    EXPECT_TRUE(NiceTicks(0, INFINITY, 300, 20).Values.empty());
    EXPECT_TRUE(NiceTicks(0, 1, 0, 20).Values.empty());
    EXPECT_LE(NiceTicks(-1e300, 1e300, 300, 20).Values.size(), 16u);
    EXPECT_LE(NiceTicks(0, 1e-300, 300, 0).Values.size(), 302u);
}

TEST(NiceTicks, LabelsNeverShowMinusZero) {
    EXPECT_EQ(FormatTickLabel(-0.0001, 2), "0.00");
    EXPECT_EQ(FormatTickLabel(-0.5, 1), "-0.5");
    EXPECT_EQ(FormatTickLabel(2.5, 1), "2.5");
    EXPECT_EQ(FormatTickLabel(100, 0), "100");
}

TEST(Layout, MarginsAreShareOfTheSizeAndNothingOverlaps) {
    const TChartModel m = ProfileModel();
    const FixedMetrics fm;
    const TChartLayout l = ComputeLayout(m, {0, 0, 1000, 500}, fm);
    const TPlotRect& p = l.Plot;
    // left margin 10 % plus the axis labels and title; right margin 35 %
    EXPECT_GE(p.Left, 2 + 0.10 * 996);
    EXPECT_LE(p.Right, std::lround(2 + 996 * 0.65));
    EXPECT_GT(p.Right, std::lround(2 + 996 * 0.65) - 2);
    EXPECT_GE(p.Top, 2 + 0.05 * 496);

    // the legend sits under the axis labels, inside the chart
    ASSERT_TRUE(l.Legend.Visible);
    ASSERT_EQ(l.Legend.Entries.size(), 1u);
    EXPECT_EQ(l.Legend.Entries[0].Text, "Profile curve");
    const TAxisLayout& bottom = l.Axis(TAxisId::Bottom);
    EXPECT_GE(l.Legend.Frame.Top, bottom.TitleBox.Bottom());
    EXPECT_LE(l.Legend.Frame.Bottom(), 500 - 2);

    const TAxisLayout& left = l.Axis(TAxisId::Left);
    ASSERT_FALSE(left.Major.empty());
    for (const TTick& t : left.Major) {
        EXPECT_LE(t.LabelBox.Right(), p.Left - 1 - left.TickLength);
        EXPECT_GE(t.LabelBox.Left, left.TitleBox.Right());
    }
    EXPECT_GE(left.TitleBox.Left, 0.10 * 996);
    for (const TTick& t : bottom.Major) EXPECT_GE(t.LabelBox.Top, p.Bottom + bottom.TickLength);

    // the bottom axis labels do not touch each other
    for (size_t i = 1; i < bottom.Major.size(); ++i) {
        EXPECT_LT(bottom.Major[i - 1].LabelBox.Right(), bottom.Major[i].LabelBox.Left);
    }
    // four minor ticks between two major ones
    ASSERT_GE(left.Major.size(), 2u);
    const double a = std::min(left.Major[0].Pixel, left.Major[1].Pixel);
    const double b = std::max(left.Major[0].Pixel, left.Major[1].Pixel);
    EXPECT_EQ(std::count_if(left.Minor.begin(), left.Minor.end(), [&](double px) { return px > a && px < b; }), 4);
}

TEST(Layout, ScalesWithTheTarget) {
    const TChartModel m = ProfileModel();
    const FixedMetrics fm;
    const TChartLayout a = ComputeLayout(m, {0, 0, 800, 500}, fm);
    const TChartLayout b = ComputeLayout(m, {100, 50, 1600, 1000}, fm);
    EXPECT_GT(b.Plot.Width(), 2 * a.Plot.Width() - 60);
    EXPECT_GT(b.Plot.Height(), 2 * a.Plot.Height() - 60);
    EXPECT_GE(b.Plot.Left, 100 + 160);
    EXPECT_GE(b.Plot.Top, 50);
    // the larger plot gets at least as many ticks
    EXPECT_GE(b.Axis(TAxisId::Left).Major.size(), a.Axis(TAxisId::Left).Major.size());

    // even a tiny target gives a usable plot rectangle
    const TChartLayout tiny = ComputeLayout(m, {0, 0, 20, 10}, fm);
    EXPECT_GE(tiny.Plot.Width(), 1);
    EXPECT_GE(tiny.Plot.Height(), 1);
}

TEST(Mapping, ValuesAndPixelsRoundTripAlsoOnAnInvertedAxis) {
    TChartModel m = ProfileModel();
    const FixedMetrics fm;
    for (bool inverted : {false, true}) {
        m.Axis(TAxisId::Left).Inverted = inverted;
        const TChartLayout l = ComputeLayout(m, {0, 0, 900, 600}, fm);
        const TPlotRect& p = l.Plot;
        EXPECT_EQ(ValueToPixel(l, {0, 5}).Y, inverted ? p.Bottom : p.Top);
        EXPECT_EQ(ValueToPixel(l, {0, -5}).Y, inverted ? p.Top : p.Bottom);
        EXPECT_EQ(ValueToPixel(l, {0, 0}).X, p.Left);
        const TPixel px{p.Left + 37, p.Top + 51};
        EXPECT_EQ(ValueToPixel(l, PixelToValue(l, px)), px);
    }
    // values far outside a zoomed range still give integers
    const TChartLayout l = ComputeLayout(m, {0, 0, 900, 600}, fm);
    EXPECT_EQ(ValueToPixel(l, {1e300, 0}).X, 10000000);
    EXPECT_EQ(ValueToPixel(l, {-1e300, 0}).X, -10000000);
}

TEST(AssistPoints, PixelDistanceAndPicking) {
    EXPECT_DOUBLE_EQ(PixelDistance({0, 0}, {3, 4}), 5.0);
    EXPECT_GT(PixelDistance({7, 7}, {7, 7}), 0.0);  // never exactly zero
    struct Case {
        TPixel p1, p2, m;
        int expected;
    };
    const Case cases[] = {
        {{100, 100}, {200, 100}, {110, 100}, 1},
        {{100, 100}, {200, 100}, {190, 100}, 2},
        {{100, 100}, {200, 100}, {150, 130}, 0},  // equally far: nothing
        {{100, 100}, {100, 100}, {100, 100}, 0},  // on top of each other: nothing
        {{100, 100}, {400, 100}, {0, 100}, 0},    // 100 pixels away: too far
        {{100, 100}, {400, 100}, {1, 100}, 1},    // 99 pixels: near enough
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HitTestAssistPoints(c.p1, c.p2, c.m, 100), c.expected)
            << c.m.X << "," << c.m.Y;
    }
}

TEST(AssistPoints, DrawnOnlyInsideThePlot) {
    const TChartModel m = ProfileModel();
    const FixedMetrics fm;
    const TChartLayout l = ComputeLayout(m, {0, 0, 900, 600}, fm);
    const TPlotRect& p = l.Plot;
    const auto g = AssistPointGeometry(l, {p.Left, p.Top});
    ASSERT_TRUE(g);
    EXPECT_EQ(g->VTop, p.Top);
    EXPECT_EQ(g->VBottom, p.Bottom);
    EXPECT_EQ(g->HLeft, p.Left);
    EXPECT_EQ(g->HRight, p.Right);
    EXPECT_EQ(g->DotRadius, 3.0);
    EXPECT_FALSE(AssistPointGeometry(l, {p.Right, p.Top}));
    EXPECT_FALSE(AssistPointGeometry(l, {p.Left, p.Bottom}));
    EXPECT_FALSE(AssistPointGeometry(l, {p.Left - 1, p.Top + 5}));
}

TEST(HitTests, AxesAndSeriesPoints) {
    const TChartModel m = ProfileModel();
    const FixedMetrics fm;
    const TChartLayout l = ComputeLayout(m, {0, 0, 900, 600}, fm);
    const TPlotRect& p = l.Plot;
    const int midY = (p.Top + p.Bottom) / 2, midX = (p.Left + p.Right) / 2;
    EXPECT_EQ(HitTestAxis(l, p.Left - 10, midY), TAxisId::Left);        // on the labels
    EXPECT_EQ(HitTestAxis(l, p.Left - 1, midY), TAxisId::Left);         // on the line
    EXPECT_EQ(HitTestAxis(l, midX, p.Bottom + 8), TAxisId::Bottom);
    EXPECT_FALSE(HitTestAxis(l, midX, midY));                           // inside the plot
    EXPECT_FALSE(HitTestAxis(l, p.Right + 40, midY));                   // the right axis is hidden
    EXPECT_FALSE(HitTestAxis(l, 2, 2));

    const TChartSeries& s = m.Series[0];
    const TPixel at40 = ValueToPixel(l, {s.X(40), s.Y(40)});
    EXPECT_EQ(HitTestSeries(l, s, at40), 40);
    EXPECT_EQ(HitTestSeries(l, s, {at40.X + 2, at40.Y + 1}), 40);
    EXPECT_EQ(HitTestSeries(l, s, {at40.X, p.Top + 1}), -1);
    // on the line between two points, nearer the second
    TChartSeries two;
    two.Add(0, 0);
    two.Add(20, 0);
    const TPixel a = ValueToPixel(l, {0, 0}), b = ValueToPixel(l, {20, 0});
    EXPECT_EQ(HitTestSeries(l, two, {a.X + (b.X - a.X) * 3 / 4, a.Y + 2}), 1);
    EXPECT_EQ(HitTestSeries(l, two, {a.X + (b.X - a.X) / 4, a.Y - 2}), 0);
    EXPECT_EQ(HitTestSeries(l, TChartSeries{}, a), -1);
}

TEST(Zoom, BandGivesTheRangesUnderIt) {
    TChartModel m = ProfileModel();
    m.Axis(TAxisId::Left).Inverted = true;
    m.Axis(TAxisId::Right).Visible = true;
    m.Axis(TAxisId::Right).Automatic = false;
    m.Axis(TAxisId::Right).Maximum = 8;
    const FixedMetrics fm;
    const TChartLayout l = ComputeLayout(m, {0, 0, 900, 600}, fm);
    const TPlotRect& p = l.Plot;
    const TPixel a{p.Left + p.Width() / 4, p.Top + p.Height() / 4};
    const TPixel b{p.Left + p.Width() / 2, p.Top + p.Height() / 2};
    const TZoomRanges z = ZoomRangesFor(l, b, a);  // either corner first
    EXPECT_DOUBLE_EQ(z.BottomMin, PixelToValue(l, a).x);
    EXPECT_DOUBLE_EQ(z.BottomMax, PixelToValue(l, b).x);
    EXPECT_LT(z.LeftMin, z.LeftMax);
    EXPECT_DOUBLE_EQ(z.LeftMin, PixelToValue(l, a).y);  // inverted: the top is the minimum
    EXPECT_NEAR(z.RightMin, 8.0 * (p.Bottom - b.Y) / p.Height(), 1e-9);
    EXPECT_NEAR(z.RightMax, 8.0 * (p.Bottom - a.Y) / p.Height(), 1e-9);
}

// Decimation must not change a single pixel: draw the full polyline and the
// reduced one into two images and compare.
TEST(Decimation, LooksExactlyLikeEveryPointDrawn) {
    TChartModel m;
    m.Appearance.Margins = {5, 5, 5, 5};
    TChartSeries s;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int i = 0; i < 8192; ++i) s.Add(i * 0.001, std::sin(i / 200.0) * 4 + noise(rng));
    m.Series.push_back(s);
    m.UpdateAutomaticRanges();
    const FixedMetrics fm;
    const TChartLayout l = ComputeLayout(m, {0, 0, 700, 400}, fm);

    const std::vector<TPixel> reduced = DecimatedPolyline(l, s);
    EXPECT_LE(reduced.size(), static_cast<size_t>(4 * (l.Plot.Width() + 1)));
    EXPECT_EQ(reduced.front(), ValueToPixel(l, {s.X(0), s.Y(0)}));
    EXPECT_EQ(reduced.back(), ValueToPixel(l, {s.X(8191), s.Y(8191)}));

    auto draw = [&](const std::vector<TPixel>& pts) {
        QImage img(700, 400, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        painter.setPen(QPen(Qt::red, 0));
        std::vector<QPoint> q;
        for (const TPixel& p : pts) q.emplace_back(p.X, p.Y);
        painter.drawPolyline(q.data(), static_cast<int>(q.size()));
        return img;
    };
    std::vector<TPixel> full;
    for (int i = 0; i < s.Count(); ++i) full.push_back(ValueToPixel(l, {s.X(i), s.Y(i)}));
    EXPECT_TRUE(draw(full) == draw(reduced));
}

TEST(Decimation, SkipsPointsThatAreNotNumbers) {
    TChartModel m = ProfileModel();
    TChartSeries s;
    s.Add(0, 0);
    s.Add(1, NAN);
    s.Add(2, 1);
    const FixedMetrics fm;
    const TChartLayout l = ComputeLayout(m, {0, 0, 900, 600}, fm);
    EXPECT_EQ(DecimatedPolyline(l, s).size(), 2u);
    EXPECT_FALSE(s.Bounds().Empty);
    EXPECT_EQ(s.Bounds().MaxX, 2);  // the NaN point does not stretch the range
}

TEST(AutomaticRanges, FollowVisibleSeriesOnly) {
    TChartModel m;
    TChartSeries a, b;
    a.Add(0, -2);
    a.Add(10, 3);
    b.Add(-50, 100);
    b.Visible = false;
    m.Series = {a, b};
    m.Axis(TAxisId::Left).Automatic = true;
    m.Axis(TAxisId::Right).Minimum = 1;
    m.Axis(TAxisId::Right).Maximum = 2;
    m.UpdateAutomaticRanges();
    EXPECT_EQ(m.Axis(TAxisId::Bottom).Minimum, 0);
    EXPECT_EQ(m.Axis(TAxisId::Bottom).Maximum, 10);
    EXPECT_EQ(m.Axis(TAxisId::Left).Minimum, -2);
    EXPECT_EQ(m.Axis(TAxisId::Left).Maximum, 3);
    EXPECT_EQ(m.Axis(TAxisId::Right).Maximum, 2);  // carries no series

    m.Axis(TAxisId::Left).Automatic = false;
    m.Series[1].Visible = true;
    m.UpdateAutomaticRanges();
    EXPECT_EQ(m.Axis(TAxisId::Bottom).Minimum, -50);
    EXPECT_EQ(m.Axis(TAxisId::Left).Maximum, 3);  // not automatic: unchanged
}

}  // namespace
}  // namespace rugolens
