// Chart geometry: where the plot, the axes, their ticks and labels and the
// legend go for a given target rectangle, and the mapping between axis values
// and pixels. Pure functions returning plain structs; the widget and the
// printing code only draw what these return, and hit tests use the same
// layout the user sees.
//
// Coordinates are the target's logical pixels (the widget's, an image's or a
// page's), y growing downwards.
#pragma once

#include "charts/ChartModel.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rugolens {

struct TRectD {
    double Left = 0.0;
    double Top = 0.0;
    double Width = 0.0;
    double Height = 0.0;
    double Right() const { return Left + Width; }
    double Bottom() const { return Top + Height; }
    bool Contains(double x, double y) const { return x >= Left && x <= Right() && y >= Top && y <= Bottom(); }
};

// The plot rectangle in whole pixels. Left and top edges belong to it, right
// and bottom edges do not (the axes sit on the left and bottom edges).
struct TPlotRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(int x, int y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
    bool operator==(const TPlotRect&) const = default;
};

// Linear mapping of one axis: the value Minimum sits at pixel StartPixel and
// Maximum at EndPixel (for a vertical axis that is not inverted, the bottom
// and the top edge of the plot).
struct TAxisMapping {
    double Minimum = 0.0;
    double Maximum = 1.0;
    double StartPixel = 0.0;
    double EndPixel = 1.0;

    double ToPixel(double value) const;
    double ToValue(double pixel) const;
    // ToPixel rounded to the nearest whole pixel and kept within +-1e7, so
    // that values far outside a zoomed range still give an integer the
    // rasteriser can clip.
    int ToPixelRounded(double value) const;
};

// Text measurements in the target's pixels; the widget passes its font's
// metrics, tests a fixed-pitch stand-in.
class TTextMetrics {
public:
    virtual ~TTextMetrics() = default;
    virtual double Width(std::string_view utf8) const = 0;
    virtual double Height() const = 0;  // line height
    virtual double Ascent() const = 0;
};

struct TTick {
    double Value = 0.0;
    double Pixel = 0.0;
    std::string Label;
    TRectD LabelBox;  // the label is drawn centred in this box
};

struct TTickSet {
    double Step = 0.0;  // between two major ticks; 0 when there are none
    int Decimals = 0;   // decimals the labels need for that step
    std::vector<double> Values;
};

// Major tick values of the range [lo, hi] (either order) at a "nice" step
// (1, 2 or 5 times a power of ten) so that neighbours lie at least
// minSpacing pixels apart on an axis lengthPixels long. Empty for an empty,
// degenerate or non-finite range.
TTickSet NiceTicks(double lo, double hi, double lengthPixels, double minSpacing);

// A tick label: the value with the given decimals, "." as separator, never "-0".
std::string FormatTickLabel(double value, int decimals);

struct TAxisLayout {
    TAxisId Id = TAxisId::Left;
    bool Visible = false;
    TAxisMapping Mapping;
    bool Vertical = true;
    double LinePos = 0.0;      // x of a vertical axis line, y of a horizontal one
    double TickLength = 0.0;   // major ticks point away from the plot
    double MinorLength = 0.0;
    std::vector<TTick> Major;
    std::vector<double> Minor;  // pixels
    std::string Title;
    TRectD TitleBox;           // the title's box; a vertical title is drawn rotated inside it
    // Where a click counts as a click on this axis: from the axis line
    // outwards over ticks, labels and title, along the plot's extent.
    TRectD HitRect;
};

struct TLegendEntry {
    int SeriesIndex = 0;
    std::string Text;
    TRgb Colour;
    double LineX1 = 0.0, LineX2 = 0.0, LineY = 0.0;  // the sample stroke
    double TextX = 0.0, TextBaseline = 0.0;
};

struct TLegendLayout {
    bool Visible = false;
    TRectD Frame;
    double ShadowSize = 0.0;
    std::vector<TLegendEntry> Entries;
};

struct TChartLayout {
    TRectD Bounds;
    double Scale = 1.0;  // target pixels per screen pixel (dpi / 96)
    double Bevel = 0.0;  // width of the bevels drawn inside Bounds
    TPlotRect Plot;
    std::array<TAxisLayout, kAxisCount> Axes;
    TLegendLayout Legend;
    std::string Title;
    double TitleX = 0.0, TitleBaseline = 0.0;

    const TAxisLayout& Axis(TAxisId id) const { return Axes[static_cast<size_t>(id)]; }
};

// The layout of `model` drawn into `bounds`. The automatic ranges must be
// current (TChartModel::UpdateAutomaticRanges). `scale` enlarges the fixed
// pixel sizes (ticks, gaps, bevels) for high-resolution targets.
TChartLayout ComputeLayout(const TChartModel& model, const TRectD& bounds, const TTextMetrics& metrics,
                           double scale = 1.0);

// Value <-> pixel through the left and bottom axes of a layout.
TPixel ValueToPixel(const TChartLayout& layout, TChartPoint value);
TChartPoint PixelToValue(const TChartLayout& layout, TPixel pixel);

// sqrt(dx^2 + dy^2 + 1e-19) of the integer differences, in extended precision.
double PixelDistance(TPixel a, TPixel b);

// Which assist point a cursor at m picks: 1 when the first is strictly nearer
// than the second and closer than pickRadius, 2 likewise for the second,
// otherwise 0 (equal distances pick nothing). Hidden points take part.
int HitTestAssistPoints(TPixel p1, TPixel p2, TPixel m, int pickRadius);

// The cross-hair of an assist point at pixel p: lines over the whole plot
// and a dot of radius 3 (scaled). Empty when p is outside the plot rectangle.
struct TAssistPointGeometry {
    double X = 0.0, Y = 0.0;
    double VTop = 0.0, VBottom = 0.0;   // vertical line at X
    double HLeft = 0.0, HRight = 0.0;   // horizontal line at Y
    double DotRadius = 3.0;
};
std::optional<TAssistPointGeometry> AssistPointGeometry(const TChartLayout& layout, TPixel p);

// The axis whose HitRect holds the point, if any.
std::optional<TAxisId> HitTestAxis(const TChartLayout& layout, double x, double y);

// The index of the series point drawn under the cursor: the nearest point
// within `tolerance` pixels, or else, when the cursor lies within tolerance
// of a drawn segment, the segment's end nearer to the cursor. -1 for none.
int HitTestSeries(const TChartLayout& layout, const TChartSeries& series, TPixel cursor, double tolerance = 3.0);

// The polyline to draw for a series, reduced to what can show: consecutive
// points falling into the same pixel column are replaced by the column's
// first, lowest, highest and last point (in data order). Coordinates are
// whole pixels, so the result covers exactly the pixels the full polyline
// would.
std::vector<TPixel> DecimatedPolyline(const TChartLayout& layout, const TChartSeries& series);

// The axis ranges of a rubber band from a to b (pixels): the rectangle's
// values on the left, bottom and right axes, each as (minimum, maximum).
struct TZoomRanges {
    double LeftMin, LeftMax, BottomMin, BottomMax, RightMin, RightMax;
};
TZoomRanges ZoomRangesFor(const TChartLayout& layout, TPixel a, TPixel b);

}  // namespace rugolens
