#include "charts/ChartReadouts.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace rugolens {

std::string FormatFixed(double value, int width, int decimals) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string s(buf, r.ec == std::errc{} ? r.ptr : buf);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
    return s;
}

std::optional<double> ParseNumber(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading '+'
    bool negate = false;
    if (text.front() == '+' || text.front() == '-') {
        negate = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
    }
    double v = 0.0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return negate ? -v : v;
}

TPositionTexts FormatPositionTexts(TChartPoint mouse, bool dragging, TChartPoint p1, TChartPoint p2,
                                   std::string_view xUnit, std::string_view yUnit) {
    auto x6 = [&](double v) { return "X=" + FormatFixed(v, 6, 2) + std::string(xUnit); };
    auto y8 = [&](double v) { return "Y=" + FormatFixed(v, 8, 2) + std::string(yUnit); };
    TPositionTexts t;
    if (dragging) {
        t.AssistUpdated = true;
        t.Point1X = x6(p1.x);
        t.Point1Y = y8(p1.y);
        t.Point2X = x6(p2.x);
        t.Point2Y = y8(p2.y);
        t.SpaceDx = x6(std::fabs(p2.x - p1.x));
        t.SpaceDy = y8(std::fabs(p2.y - p1.y));
    }
    t.MouseX = "X=" + FormatFixed(mouse.x, 8, 2) + std::string(xUnit);
    t.MouseY = y8(mouse.y);
    t.Status = std::string(kReadyText);
    return t;
}

double StepLevel(double c, double step, bool up) {
    return up ? std::min(c + step, 100.0) : std::max(c - step, 0.0);
}

double StepStep(double step, bool up) {
    return std::clamp(up ? step + 0.1 : step - 0.1, 0.0, 100.0);
}

std::array<TChartPoint, 3> MaterialRatioGuide(double c, double rmr) {
    return {TChartPoint{0.0, c}, TChartPoint{rmr, c}, TChartPoint{rmr, 100.0}};
}

TRange DefaultProfileRange(double rt) {
    const double m = std::isfinite(rt) && rt >= 1.0 ? rt : 1.0;
    return {-m, m};
}

std::optional<TRange> AxisRangeFromValue(TAxisId axis, double v) {
    switch (axis) {
    case TAxisId::Left: return TRange{-v, v};
    case TAxisId::Bottom: return TRange{0.0, v};
    default: return std::nullopt;
    }
}

}  // namespace rugolens
