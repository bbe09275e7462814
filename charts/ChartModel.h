// The plain data a chart draws: series, axes, legend and appearance.
//
// No Qt here: the layout and hit-test functions (ChartGeometry.h) work on
// these structs, and the widget (RoughnessChart.h) only holds and draws them.
// Texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace rugolens {

struct TRgb {
    uint8_t R = 0;
    uint8_t G = 0;
    uint8_t B = 0;
    bool operator==(const TRgb&) const = default;
};

inline constexpr TRgb kRed{255, 0, 0};
inline constexpr TRgb kGreen{0, 128, 0};
inline constexpr TRgb kBlue{0, 0, 255};
inline constexpr TRgb kOlive{128, 128, 0};
inline constexpr TRgb kFuchsia{255, 0, 255};
inline constexpr TRgb kBlack{0, 0, 0};
inline constexpr TRgb kWhite{255, 255, 255};

// A data point in axis units: x on the bottom axis, y on the left axis.
struct TChartPoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const TChartPoint&) const = default;
};

// A pixel position in the chart's own coordinates.
struct TPixel {
    int X = 0;
    int Y = 0;
    bool operator==(const TPixel&) const = default;
};

struct TBounds {
    bool Empty = true;
    double MinX = 0.0, MaxX = 0.0, MinY = 0.0, MaxY = 0.0;
};

enum class TSeriesKind {
    FastLine,  // the long profiles: a plain polyline
    Line,      // short helper lines; drawn the same way, without point marks
};

// One curve. The data are kept behind mutators so that the bounds the
// automatic axes need stay current without rescanning 8192 points.
class TChartSeries {
public:
    std::string Name;   // "Series1" ...
    std::string Title;  // legend text
    TSeriesKind Kind = TSeriesKind::FastLine;
    TRgb Colour = kRed;
    bool ShowInLegend = true;
    bool Visible = true;

    void Clear();
    void Add(double x, double y);
    void Reserve(size_t n);
    int Count() const { return static_cast<int>(x_.size()); }
    double X(int i) const { return x_[static_cast<size_t>(i)]; }
    double Y(int i) const { return y_[static_cast<size_t>(i)]; }
    std::span<const double> XValues() const { return x_; }
    std::span<const double> YValues() const { return y_; }
    const TBounds& Bounds() const { return bounds_; }

private:
    std::vector<double> x_;
    std::vector<double> y_;
    TBounds bounds_;
};

enum class TAxisId { Left = 0, Bottom = 1, Right = 2 };
inline constexpr int kAxisCount = 3;

struct TChartAxis {
    double Minimum = 0.0;
    double Maximum = 100.0;
    // Automatic axes take the range of the visible series' data on every
    // layout; Minimum and Maximum then hold that range.
    bool Automatic = true;
    bool Inverted = false;  // vertical axes: minimum at the top
    bool Visible = true;
    bool Labels = true;
    std::string Title;
    int MinorTickCount = 4;
    bool Grid = true;
    TRgb GridColour{128, 128, 128};
    bool MinorGrid = false;
    TRgb MinorGridColour{176, 176, 176};
};

struct TChartLegend {
    bool Visible = true;
    int ShadowSize = 3;  // pixels; 0 for none
};

// Margins in percent of the chart's width (left, right) and height (top,
// bottom), so that a chart keeps its proportions on a report page or paper.
struct TChartMargins {
    double Left = 3.0;
    double Top = 4.0;
    double Right = 3.0;
    double Bottom = 4.0;
};

struct TChartAppearance {
    TRgb Colour = kWhite;       // panel colour
    bool Gradient = false;      // vertical gradient from Colour at the top ...
    TRgb GradientEnd = kWhite;  // ... to this at the bottom
    bool Bevels = false;        // lowered outer and inner bevels, one pixel each
    bool FramePlot = true;      // a thin frame around the plot rectangle
    std::string Title;          // drawn above the plot when not empty
    TChartMargins Margins;
    // Pixels (scaled like the other fixed sizes) kept free at the right edge,
    // axis and labels included, for controls laid over the chart; the right
    // margin is at least this wide.
    double ReservedRight = 0.0;
};

// Everything a chart shows, apart from the assist-point overlay.
struct TChartModel {
    std::vector<TChartSeries> Series;
    std::array<TChartAxis, kAxisCount> Axes;
    TChartLegend Legend;
    TChartAppearance Appearance;

    TChartAxis& Axis(TAxisId id) { return Axes[static_cast<size_t>(id)]; }
    const TChartAxis& Axis(TAxisId id) const { return Axes[static_cast<size_t>(id)]; }

    // Sets Minimum and Maximum of every automatic axis to the range of the
    // visible series' data: x for the bottom axis, y for the left axis. The
    // right axis carries no series; it keeps its limits. An axis without
    // data keeps its limits too, and a single value v is shown as v - 1 .. v + 1.
    void UpdateAutomaticRanges();
};

}  // namespace rugolens
