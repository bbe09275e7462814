#include "charts/ChartGeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace rugolens {

namespace {

// Fixed sizes in screen pixels; multiplied by the layout's scale.
constexpr double kBevel = 2.0;        // outer and inner bevel, one pixel each
constexpr double kTick = 4.0;
constexpr double kMinorTick = 2.0;
constexpr double kLabelGap = 2.0;
constexpr double kTitleGap = 4.0;
constexpr double kLegendPad = 3.0;
constexpr double kLegendSample = 20.0;  // length of the line sample
constexpr double kLegendSampleGap = 4.0;
constexpr double kLegendEntryGap = 12.0;
constexpr double kLegendGap = 4.0;
constexpr double kDotRadius = 3.0;
constexpr double kPixelLimit = 1e7;
constexpr int kMaxTicks = 1000;

double Clamp(double v, double lo, double hi) { return std::max(lo, std::min(hi, v)); }

}  // namespace

double TAxisMapping::ToPixel(double value) const {
    if (Maximum == Minimum) return StartPixel;
    return StartPixel + (value - Minimum) * (EndPixel - StartPixel) / (Maximum - Minimum);
}

double TAxisMapping::ToValue(double pixel) const {
    if (EndPixel == StartPixel) return Minimum;
    return Minimum + (pixel - StartPixel) * (Maximum - Minimum) / (EndPixel - StartPixel);
}

int TAxisMapping::ToPixelRounded(double value) const {
    const double p = ToPixel(value);
    if (std::isnan(p)) return static_cast<int>(StartPixel);
    return static_cast<int>(std::lround(Clamp(p, -kPixelLimit, kPixelLimit)));
}

TTickSet NiceTicks(double lo, double hi, double lengthPixels, double minSpacing) {
    TTickSet set;
    if (lo > hi) std::swap(lo, hi);
    const double range = hi - lo;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(range) || range <= 0.0 ||
        !(lengthPixels > 0.0)) {
        return set;
    }
    const double maxCount = std::max(1.0, std::floor(lengthPixels / std::max(minSpacing, 1.0)));
    const double raw = range / maxCount;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = 10.0 * magnitude;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (m * magnitude >= raw * (1.0 - 1e-9)) {
            step = m * magnitude;
            break;
        }
    }
    set.Step = step;
    set.Decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    const double first = std::ceil(lo / step - 1e-9) * step;
    for (int k = 0; k < kMaxTicks; ++k) {
        double v = first + k * step;
        if (v > hi + step * 1e-9) break;
        if (std::fabs(v) < step * 1e-9) v = 0.0;
        set.Values.push_back(v);
    }
    return set;
}

std::string FormatTickLabel(double value, int decimals) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, r.ec == std::errc{} ? r.ptr : buf);
    // "-0.00" reads as a different number from "0.00" on an axis
    if (!s.empty() && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

namespace {

double MaxLabelWidth(const TTickSet& ticks, const TTextMetrics& metrics) {
    double w = 0.0;
    for (double v : ticks.Values) w = std::max(w, metrics.Width(FormatTickLabel(v, ticks.Decimals)));
    return w;
}

TTickSet VerticalTicks(const TChartAxis& axis, double length, const TTextMetrics& metrics) {
    return NiceTicks(axis.Minimum, axis.Maximum, length, metrics.Height() * 2.0);
}

TTickSet HorizontalTicks(const TChartAxis& axis, double length, const TTextMetrics& metrics, double scale) {
    // Labels must not touch: start from the widest end label, then widen the
    // spacing once if the chosen step needs more decimals.
    double spacing = std::max(metrics.Width(FormatTickLabel(axis.Minimum, 0)),
                              metrics.Width(FormatTickLabel(axis.Maximum, 0))) +
                     10.0 * scale;
    TTickSet ticks = NiceTicks(axis.Minimum, axis.Maximum, length, spacing);
    const double needed = MaxLabelWidth(ticks, metrics) + 10.0 * scale;
    if (needed > spacing) ticks = NiceTicks(axis.Minimum, axis.Maximum, length, needed);
    return ticks;
}

void FillTicks(TAxisLayout& out, const TTickSet& ticks, const TChartAxis& axis, const TTextMetrics& metrics,
               double scale) {
    out.Major.clear();
    out.Minor.clear();
    const double h = metrics.Height();
    for (double v : ticks.Values) {
        TTick t;
        t.Value = v;
        t.Pixel = out.Mapping.ToPixel(v);
        if (axis.Labels) t.Label = FormatTickLabel(v, ticks.Decimals);
        const double w = metrics.Width(t.Label);
        const double off = out.TickLength + kLabelGap * scale;
        switch (out.Id) {
        case TAxisId::Left: t.LabelBox = {out.LinePos - off - w, t.Pixel - h / 2, w, h}; break;
        case TAxisId::Right: t.LabelBox = {out.LinePos + off, t.Pixel - h / 2, w, h}; break;
        case TAxisId::Bottom: t.LabelBox = {t.Pixel - w / 2, out.LinePos + off, w, h}; break;
        }
        out.Major.push_back(std::move(t));
    }
    if (ticks.Step <= 0.0 || axis.MinorTickCount <= 0) return;
    const double lo = std::min(axis.Minimum, axis.Maximum);
    const double hi = std::max(axis.Minimum, axis.Maximum);
    const double minorStep = ticks.Step / (axis.MinorTickCount + 1);
    const double start = ticks.Values.empty() ? lo : ticks.Values.front() - ticks.Step;
    const size_t count = ticks.Values.size() + 1;
    for (size_t k = 0; k < count; ++k) {
        for (int m = 1; m <= axis.MinorTickCount; ++m) {
            const double v = start + static_cast<double>(k) * ticks.Step + m * minorStep;
            if (v < lo - minorStep * 1e-6 || v > hi + minorStep * 1e-6) continue;
            out.Minor.push_back(out.Mapping.ToPixel(v));
        }
    }
}

double AxisReserve(const TChartAxis& axis, double labelExtent, const TTextMetrics& metrics, double scale) {
    double r = kTick * scale;
    if (axis.Labels) r += kLabelGap * scale + labelExtent;
    if (!axis.Title.empty()) r += kTitleGap * scale + metrics.Height();
    return r;
}

}  // namespace

TChartLayout ComputeLayout(const TChartModel& model, const TRectD& bounds, const TTextMetrics& metrics,
                           double scale) {
    TChartLayout layout;
    layout.Bounds = bounds;
    layout.Scale = scale;
    const TChartAppearance& look = model.Appearance;
    const double lineH = metrics.Height();

    layout.Bevel = look.Bevels ? kBevel * scale : 0.0;
    const TRectD inner{bounds.Left + layout.Bevel, bounds.Top + layout.Bevel,
                       std::max(0.0, bounds.Width - 2 * layout.Bevel), std::max(0.0, bounds.Height - 2 * layout.Bevel)};
    // A reserve wider than the right margin takes its place, and the left
    // margin is then a share of what is left, so that a narrow chart keeps a
    // plot to see.
    const double reserve = look.ReservedRight * scale;
    const bool reserved = reserve > inner.Width * look.Margins.Right / 100.0;
    const double marginBase = reserved ? std::max(0.0, inner.Width - reserve) : inner.Width;
    double L = inner.Left + marginBase * look.Margins.Left / 100.0;
    double R = reserved ? inner.Right() - reserve : inner.Right() - inner.Width * look.Margins.Right / 100.0;
    double T = inner.Top + inner.Height * look.Margins.Top / 100.0;
    double B = inner.Bottom() - inner.Height * look.Margins.Bottom / 100.0;

    if (!look.Title.empty()) {
        layout.Title = look.Title;
        layout.TitleX = (L + R) / 2 - metrics.Width(look.Title) / 2;
        layout.TitleBaseline = T + metrics.Ascent();
        T += lineH + kTitleGap * scale;
    }

    // Legend: one row after another at the bottom, centred.
    TLegendLayout& legend = layout.Legend;
    if (model.Legend.Visible) {
        const double pad = kLegendPad * scale;
        const double avail = std::max(0.0, R - L - 2 * pad);
        struct Row {
            double width = 0.0;
            std::vector<TLegendEntry> entries;
        };
        std::vector<Row> rows;
        for (size_t i = 0; i < model.Series.size(); ++i) {
            const TChartSeries& s = model.Series[i];
            if (!s.Visible || !s.ShowInLegend) continue;
            TLegendEntry e;
            e.SeriesIndex = static_cast<int>(i);
            e.Text = s.Title;
            e.Colour = s.Colour;
            const double w = (kLegendSample + kLegendSampleGap) * scale + metrics.Width(s.Title);
            if (rows.empty() || (rows.back().width > 0 && rows.back().width + kLegendEntryGap * scale + w > avail)) {
                rows.emplace_back();
            }
            Row& row = rows.back();
            if (!row.entries.empty()) row.width += kLegendEntryGap * scale;
            e.LineX1 = row.width;  // relative to the row start for now
            row.width += w;
            row.entries.push_back(std::move(e));
        }
        if (!rows.empty()) {
            double widest = 0.0;
            for (const Row& r : rows) widest = std::max(widest, r.width);
            const double h = static_cast<double>(rows.size()) * lineH + 2 * pad;
            const double w = widest + 2 * pad;
            legend.Visible = true;
            legend.ShadowSize = model.Legend.ShadowSize * scale;
            legend.Frame = {std::round((L + R) / 2 - w / 2), std::round(B - kLegendGap * scale - h), std::round(w),
                            std::round(h)};
            for (size_t r = 0; r < rows.size(); ++r) {
                const double rowLeft = legend.Frame.Left + pad + (widest - rows[r].width) / 2;
                const double rowTop = legend.Frame.Top + pad + static_cast<double>(r) * lineH;
                for (TLegendEntry& e : rows[r].entries) {
                    const double x = rowLeft + e.LineX1;
                    e.LineX1 = x;
                    e.LineX2 = x + kLegendSample * scale;
                    e.LineY = std::round(rowTop + lineH / 2);
                    e.TextX = e.LineX2 + kLegendSampleGap * scale;
                    e.TextBaseline = rowTop + metrics.Ascent();
                    legend.Entries.push_back(std::move(e));
                }
            }
            B = legend.Frame.Top - kLegendGap * scale;
        }
    }

    const TChartAxis& left = model.Axis(TAxisId::Left);
    const TChartAxis& bottom = model.Axis(TAxisId::Bottom);
    const TChartAxis& right = model.Axis(TAxisId::Right);

    if (bottom.Visible) B -= AxisReserve(bottom, lineH, metrics, scale);
    // The top label of a vertical axis is centred on the plot's top edge.
    if ((left.Visible && left.Labels) || (right.Visible && right.Labels)) T += lineH / 2;

    const double plotHeight = std::max(1.0, B - T);
    TTickSet leftTicks, rightTicks;
    if (left.Visible) {
        leftTicks = VerticalTicks(left, plotHeight, metrics);
        L += AxisReserve(left, MaxLabelWidth(leftTicks, metrics), metrics, scale);
    }
    if (right.Visible) {
        rightTicks = VerticalTicks(right, plotHeight, metrics);
        R -= AxisReserve(right, MaxLabelWidth(rightTicks, metrics), metrics, scale);
    }

    TPlotRect& plot = layout.Plot;
    plot.Left = static_cast<int>(std::lround(L));
    plot.Top = static_cast<int>(std::lround(T));
    plot.Right = std::max(plot.Left + 1, static_cast<int>(std::lround(R)));
    plot.Bottom = std::max(plot.Top + 1, static_cast<int>(std::lround(B)));

    auto setupVertical = [&](TAxisId id, const TChartAxis& axis, const TTickSet& ticks, double linePos) {
        TAxisLayout& a = layout.Axes[static_cast<size_t>(id)];
        a.Id = id;
        a.Visible = axis.Visible;
        a.Vertical = true;
        a.Title = axis.Title;
        a.LinePos = linePos;
        a.TickLength = kTick * scale;
        a.MinorLength = kMinorTick * scale;
        a.Mapping = {axis.Minimum, axis.Maximum, axis.Inverted ? double(plot.Top) : double(plot.Bottom),
                     axis.Inverted ? double(plot.Bottom) : double(plot.Top)};
        if (!axis.Visible) return;
        FillTicks(a, ticks, axis, metrics, scale);
        const double labels = axis.Labels ? kLabelGap * scale + MaxLabelWidth(ticks, metrics) : 0.0;
        const double outer = a.TickLength + labels;
        const double titleW = axis.Title.empty() ? 0.0 : kTitleGap * scale + lineH;
        if (id == TAxisId::Left) {
            a.TitleBox = {linePos - outer - titleW, double(plot.Top), lineH, double(plot.Height())};
            a.HitRect = {linePos - outer - titleW, double(plot.Top), outer + titleW + 1.0, double(plot.Height())};
        } else {
            a.TitleBox = {linePos + outer + kTitleGap * scale, double(plot.Top), lineH, double(plot.Height())};
            a.HitRect = {linePos - 1.0, double(plot.Top), outer + titleW + 1.0, double(plot.Height())};
        }
    };
    // Axis lines sit just outside the plot so that every plot pixel is data area.
    setupVertical(TAxisId::Left, left, leftTicks, plot.Left - 1);
    setupVertical(TAxisId::Right, right, rightTicks, plot.Right);

    TAxisLayout& b = layout.Axes[static_cast<size_t>(TAxisId::Bottom)];
    b.Id = TAxisId::Bottom;
    b.Visible = bottom.Visible;
    b.Vertical = false;
    b.Title = bottom.Title;
    b.LinePos = plot.Bottom;
    b.TickLength = kTick * scale;
    b.MinorLength = kMinorTick * scale;
    b.Mapping = {bottom.Minimum, bottom.Maximum, double(plot.Left), double(plot.Right)};
    if (bottom.Visible) {
        FillTicks(b, HorizontalTicks(bottom, plot.Width(), metrics, scale), bottom, metrics, scale);
        const double labels = bottom.Labels ? kLabelGap * scale + lineH : 0.0;
        const double outer = b.TickLength + labels;
        // centred under the plot, and whole even under a plot narrower than it
        const double titleW = std::max(double(plot.Width()), metrics.Width(bottom.Title) + 4.0 * scale);
        b.TitleBox = {plot.Left + plot.Width() / 2.0 - titleW / 2, b.LinePos + outer + kTitleGap * scale, titleW,
                      lineH};
        const double titleH = bottom.Title.empty() ? 0.0 : kTitleGap * scale + lineH;
        b.HitRect = {double(plot.Left), b.LinePos - 1.0, double(plot.Width()), outer + titleH + 1.0};
    }
    return layout;
}

TPixel ValueToPixel(const TChartLayout& layout, TChartPoint value) {
    return {layout.Axis(TAxisId::Bottom).Mapping.ToPixelRounded(value.x),
            layout.Axis(TAxisId::Left).Mapping.ToPixelRounded(value.y)};
}

TChartPoint PixelToValue(const TChartLayout& layout, TPixel pixel) {
    return {layout.Axis(TAxisId::Bottom).Mapping.ToValue(pixel.X), layout.Axis(TAxisId::Left).Mapping.ToValue(pixel.Y)};
}

double PixelDistance(TPixel a, TPixel b) {
    const long double dx = static_cast<long double>(a.X) - b.X;
    const long double dy = static_cast<long double>(a.Y) - b.Y;
    return static_cast<double>(std::sqrt(dx * dx + dy * dy + 1e-19L));
}

int HitTestAssistPoints(TPixel p1, TPixel p2, TPixel m, int pickRadius) {
    const double d1 = PixelDistance(p1, m);
    const double d2 = PixelDistance(p2, m);
    if (d1 < d2 && d1 < pickRadius) return 1;
    if (d2 < d1 && d2 < pickRadius) return 2;
    return 0;
}

std::optional<TAssistPointGeometry> AssistPointGeometry(const TChartLayout& layout, TPixel p) {
    const TPlotRect& r = layout.Plot;
    if (!r.Contains(p.X, p.Y)) return std::nullopt;
    TAssistPointGeometry g;
    g.X = p.X;
    g.Y = p.Y;
    g.VTop = r.Top;
    g.VBottom = r.Bottom;
    g.HLeft = r.Left;
    g.HRight = r.Right;
    g.DotRadius = kDotRadius * layout.Scale;
    return g;
}

std::optional<TAxisId> HitTestAxis(const TChartLayout& layout, double x, double y) {
    for (const TAxisLayout& a : layout.Axes) {
        if (a.Visible && a.HitRect.Width > 0 && a.HitRect.Contains(x, y)) return a.Id;
    }
    return std::nullopt;
}

namespace {

double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0.0;
    t = Clamp(t, 0.0, 1.0);
    return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

}  // namespace

int HitTestSeries(const TChartLayout& layout, const TChartSeries& series, TPixel cursor, double tolerance) {
    const int n = series.Count();
    if (n == 0) return -1;
    std::vector<TPixel> px(static_cast<size_t>(n));
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        const TPixel p = ValueToPixel(layout, {series.X(i), series.Y(i)});
        px[static_cast<size_t>(i)] = p;
        const double d = std::hypot(double(p.X - cursor.X), double(p.Y - cursor.Y));
        if (d <= tolerance && d < bestD) {
            bestD = d;
            best = i;
        }
    }
    if (best >= 0) return best;
    bestD = std::numeric_limits<double>::infinity();
    for (int i = 0; i + 1 < n; ++i) {
        const TPixel a = px[static_cast<size_t>(i)], b = px[static_cast<size_t>(i) + 1];
        const double d = SegmentDistance(cursor.X, cursor.Y, a.X, a.Y, b.X, b.Y);
        if (d <= tolerance && d < bestD) {
            bestD = d;
            const double da = std::hypot(double(a.X - cursor.X), double(a.Y - cursor.Y));
            const double db = std::hypot(double(b.X - cursor.X), double(b.Y - cursor.Y));
            best = db < da ? i + 1 : i;
        }
    }
    return best;
}

std::vector<TPixel> DecimatedPolyline(const TChartLayout& layout, const TChartSeries& series) {
    std::vector<TPixel> out;
    const int n = series.Count();
    const TAxisMapping& mx = layout.Axis(TAxisId::Bottom).Mapping;
    const TAxisMapping& my = layout.Axis(TAxisId::Left).Mapping;
    std::vector<TPixel> px;
    px.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // a point that is not a number has no place on the chart; the line
        // joins its neighbours
        if (!std::isfinite(series.X(i)) || !std::isfinite(series.Y(i))) continue;
        px.push_back({mx.ToPixelRounded(series.X(i)), my.ToPixelRounded(series.Y(i))});
    }
    out.reserve(std::min(px.size(), static_cast<size_t>(layout.Plot.Width()) * 4 + 8));
    size_t i = 0;
    while (i < px.size()) {
        const int column = px[i].X;
        size_t lo = i, hi = i, j = i + 1;
        for (; j < px.size() && px[j].X == column; ++j) {
            if (px[j].Y < px[lo].Y) lo = j;
            if (px[j].Y > px[hi].Y) hi = j;
        }
        const size_t last = j - 1;
        size_t keep[4] = {i, std::min(lo, hi), std::max(lo, hi), last};
        for (size_t k = 0; k < 4; ++k) {
            if (k > 0 && keep[k] == keep[k - 1]) continue;
            out.push_back(px[keep[k]]);
        }
        i = j;
    }
    return out;
}

TZoomRanges ZoomRangesFor(const TChartLayout& layout, TPixel a, TPixel b) {
    const double x1 = std::min(a.X, b.X), x2 = std::max(a.X, b.X);
    const double y1 = std::min(a.Y, b.Y), y2 = std::max(a.Y, b.Y);
    auto vertical = [&](TAxisId id, double& lo, double& hi) {
        const TAxisMapping& m = layout.Axis(id).Mapping;
        const double v1 = m.ToValue(y1), v2 = m.ToValue(y2);
        lo = std::min(v1, v2);
        hi = std::max(v1, v2);
    };
    TZoomRanges z{};
    const TAxisMapping& mx = layout.Axis(TAxisId::Bottom).Mapping;
    z.BottomMin = std::min(mx.ToValue(x1), mx.ToValue(x2));
    z.BottomMax = std::max(mx.ToValue(x1), mx.ToValue(x2));
    vertical(TAxisId::Left, z.LeftMin, z.LeftMax);
    vertical(TAxisId::Right, z.RightMin, z.RightMax);
    return z;
}

}  // namespace rugolens
