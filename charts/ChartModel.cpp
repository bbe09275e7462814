#include "charts/ChartModel.h"

#include <algorithm>
#include <cmath>

namespace rugolens {

void TChartSeries::Clear() {
    x_.clear();
    y_.clear();
    bounds_ = TBounds{};
}

void TChartSeries::Reserve(size_t n) {
    x_.reserve(n);
    y_.reserve(n);
}

void TChartSeries::Add(double x, double y) {
    x_.push_back(x);
    y_.push_back(y);
    // A stray NaN or infinity must not stretch the automatic axes to nothing.
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    if (bounds_.Empty) {
        bounds_ = TBounds{false, x, x, y, y};
        return;
    }
    bounds_.MinX = std::min(bounds_.MinX, x);
    bounds_.MaxX = std::max(bounds_.MaxX, x);
    bounds_.MinY = std::min(bounds_.MinY, y);
    bounds_.MaxY = std::max(bounds_.MaxY, y);
}

void TChartModel::UpdateAutomaticRanges() {
    TBounds all;
    for (const TChartSeries& s : Series) {
        const TBounds& b = s.Bounds();
        if (!s.Visible || b.Empty) continue;
        if (all.Empty) {
            all = b;
            continue;
        }
        all.MinX = std::min(all.MinX, b.MinX);
        all.MaxX = std::max(all.MaxX, b.MaxX);
        all.MinY = std::min(all.MinY, b.MinY);
        all.MaxY = std::max(all.MaxY, b.MaxY);
    }
    if (all.Empty) return;
    auto apply = [](TChartAxis& axis, double lo, double hi) {
        if (!axis.Automatic) return;
        if (lo == hi) {
            lo -= 1.0;
            hi += 1.0;
        }
        axis.Minimum = lo;
        axis.Maximum = hi;
    };
    apply(Axis(TAxisId::Bottom), all.MinX, all.MaxX);
    apply(Axis(TAxisId::Left), all.MinY, all.MaxY);
}

}  // namespace rugolens
