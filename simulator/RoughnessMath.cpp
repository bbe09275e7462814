/*
 * Computes roughness parameters from a profile of heights measured from its mean line.
 * EvaluateRoughness takes the amplitude and shape figures over the whole profile, and peak and
 * valley heights per sampling length through ElementExtremes. It then adds spacing figures, the
 * core parameters from EvaluateCore and the curve from MaterialRatioCurve. An empty profile gives
 * zeros throughout.
 */
#include "simulator/RoughnessMath.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace rugolens::sim {

double ArithmeticMean(std::span<const double> z) {
    if (z.empty()) return 0;
    double s = 0;
    // For example, {1, -3} gives (1 + 3) / 2 = 2.
    for (double v : z) s += std::fabs(v);
    return s / static_cast<double>(z.size());
}

double RootMeanSquare(std::span<const double> z) {
    if (z.empty()) return 0;
    double s = 0;
    for (double v : z) s += v * v;
    // For example, {1, -3} gives sqrt((1 + 9) / 2) = sqrt(5).
    return std::sqrt(s / static_cast<double>(z.size()));
}

std::array<double, 100> MaterialRatioCurve(std::span<const double> z) {
    std::array<double, 100> curve{};
    if (z.empty()) return curve;
    std::vector<double> sorted(z.begin(), z.end());
    std::sort(sorted.begin(), sorted.end());
    const double lo = sorted.front(), hi = sorted.back();
    const double n = static_cast<double>(sorted.size());
    // Entry i is the percentage of samples at or above a level i % of the height range below the
    // top. For z = {0, 1, 2, 3}, i = 0 (level 3) gives 25, and i = 50 (level 1.5) gives 50. The
    // bottom level itself is never reached.
    for (int i = 0; i < 100; ++i) {
        const double level = hi - (hi - lo) * i / 100.0;
        const auto first = std::lower_bound(sorted.begin(), sorted.end(), level);
        curve[i] = 100.0 * static_cast<double>(sorted.end() - first) / n;
    }
    return curve;
}

CoreRoughness EvaluateCore(std::span<const double> z) {
    CoreRoughness c;
    const size_t n = z.size();
    // Fewer than three samples give all-zero core values.
    if (n < 3) return c;
    std::vector<double> h(z.begin(), z.end());
    std::sort(h.begin(), h.end(), std::greater<>());  // the material-ratio curve
    // Places sample k at the middle of its share of the curve; with n = 4, k = 0 sits at 12.5 %.
    const auto mrAt = [n](size_t k) { return 100.0 * (static_cast<double>(k) + 0.5) / static_cast<double>(n); };

    // The 40 % window whose secant is flattest.
    const size_t w = std::max<size_t>(1, static_cast<size_t>(std::lround(0.4 * static_cast<double>(n))));
    size_t best = 0;
    // The smallest height drop across a window marks the flattest stretch of the curve. On equal
    // drops, the earlier window wins.
    double bestDrop = h[0] - h[std::min(w, n - 1)];
    for (size_t s = 1; s + w < n; ++s) {
        const double drop = h[s] - h[s + w];
        if (drop < bestDrop) {
            bestDrop = drop;
            best = s;
        }
    }
    // Least-squares line height = a + b * mr through the window.
    const size_t last = std::min(best + w, n - 1);
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double m = static_cast<double>(last - best + 1);
    for (size_t k = best; k <= last; ++k) {
        const double x = mrAt(k);
        sx += x;
        sy += h[k];
        sxx += x * x;
        sxy += x * h[k];
    }
    // If den is 0, b stays 0 and the line is flat at the window's mean height.
    const double den = m * sxx - sx * sx;
    const double b = den != 0 ? (m * sxy - sx * sy) / den : 0;
    const double a = (sy - b * sx) / m;
    // The fitted line's heights at 0 % and 100 % bound the core, and Rk is the height between
    // them.
    const double top = a, bottom = a + 100.0 * b;
    c.Rk = top - bottom;

    double peakArea = 0, valleyArea = 0;
    size_t above = 0, aboveBottom = 0;
    for (double v : h) {
        if (v > top) {
            ++above;
            peakArea += v - top;
        }
        if (v > bottom) ++aboveBottom;
        if (v < bottom) valleyArea += bottom - v;
    }
    const double step = 100.0 / static_cast<double>(n);  // percent per sample
    c.mr1 = 100.0 * static_cast<double>(above) / static_cast<double>(n);
    c.mr2 = 100.0 * static_cast<double>(aboveBottom) / static_cast<double>(n);
    // Rpk is the height of a triangle with base mr1 and the same area as the peaks (area = height
    // sum × percent per sample), so height = 2 × area / base.
    c.Rpk = c.mr1 > 0 ? 2.0 * peakArea * step / c.mr1 : 0;
    // Rvk is the same triangle rule for the valleys, over a base of 100 − mr2. It stays 0 when no
    // sample lies at or below the bottom line.
    c.Rvk = c.mr2 < 100 ? 2.0 * valleyArea * step / (100.0 - c.mr2) : 0;
    return c;
}

namespace {

// Holds the kept peak heights and valley depths of one sampling length, both as positive numbers.
struct Extremes {
    std::vector<double> peaks;    // heights above the mean line, highest first
    std::vector<double> valleys;  // depths below the mean line, deepest first
};

// The highest point of every part above the mean line and the lowest of
// every part below it. Parts that stay within `discrimination` of the line
// are noise, not peaks or valleys.
Extremes ElementExtremes(std::span<const double> z, double discrimination) {
    Extremes e;
    size_t i = 0;
    // Walks runs of one sign, with 0 counting as above. For z = {1, 3, -2, -0.1} and a
    // discrimination of 0.5, the result is peaks {3} and valleys {2}; the single trailing run of
    // -0.1 is dropped.
    while (i < z.size()) {
        const bool up = z[i] >= 0;
        double extreme = 0;
        while (i < z.size() && (z[i] >= 0) == up) {
            extreme = up ? std::max(extreme, z[i]) : std::max(extreme, -z[i]);
            ++i;
        }
        if (extreme >= discrimination) (up ? e.peaks : e.valleys).push_back(extreme);
    }
    std::sort(e.peaks.begin(), e.peaks.end(), std::greater<>());
    std::sort(e.valleys.begin(), e.valleys.end(), std::greater<>());
    return e;
}

// With nth 2, this gives the third largest value, or the smallest one when fewer than three exist.
double NthOrLast(const std::vector<double>& v, size_t nth) {
    if (v.empty()) return 0;
    return v[std::min(nth, v.size() - 1)];
}

// With fewer values than count, averages all that exist.
double MeanOfFirst(const std::vector<double>& v, size_t count) {
    const size_t k = std::min(count, v.size());
    if (k == 0) return 0;
    double s = 0;
    for (size_t i = 0; i < k; ++i) s += v[i];
    return s / static_cast<double>(k);
}

}  // namespace

RoughnessParameters EvaluateRoughness(std::span<const double> z, int samplingLengths,
                                      double spacingMm) {
    RoughnessParameters r;
    if (z.empty()) return r;
    const size_t n = z.size();
    r.Ra = ArithmeticMean(z);
    r.Rq = RootMeanSquare(z);
    const auto [mn, mx] = std::minmax_element(z.begin(), z.end());
    r.Rt = *mx - *mn;

    double m3 = 0, m4 = 0;
    for (double v : z) {
        m3 += v * v * v;
        m4 += v * v * v * v;
    }
    if (r.Rq > 0) {
        r.Sk = m3 / static_cast<double>(n) / (r.Rq * r.Rq * r.Rq);
        r.Rku = m4 / static_cast<double>(n) / (r.Rq * r.Rq * r.Rq * r.Rq);
    }

    // Sampling lengths are clamped to 1 to 5. With n = 4096 and 5 lengths, len is 819 and the last
    // sample is left out. With n = 3, len is 1 and parts is 3.
    const size_t count = static_cast<size_t>(std::clamp(samplingLengths, 1, 5));
    const size_t len = std::max<size_t>(1, n / count);
    const size_t parts = std::min(count, n / len);
    for (size_t p = 0; p < parts; ++p) {
        const auto part = z.subspan(p * len, len);
        const auto [lo, hi] = std::minmax_element(part.begin(), part.end());
        r.Rp += *hi;
        r.Rv += -*lo;
        r.Rmax = std::max(r.Rmax, *hi - *lo);
        // Elements within 10 % of this part's peak-to-valley height are ignored as noise.
        const Extremes e = ElementExtremes(part, 0.1 * (*hi - *lo));
        // The third-highest peak plus the third-deepest valley.
        const double r3 = NthOrLast(e.peaks, 2) + NthOrLast(e.valleys, 2);
        r.R3z += r3;
        r.R3y = std::max(r.R3y, r3);
        r.RzJIS += MeanOfFirst(e.peaks, 5) + MeanOfFirst(e.valleys, 5);
    }
    // The sums are averaged over the parts, while Rmax and R3y keep their largest part values.
    const double dp = static_cast<double>(parts);
    r.Rp /= dp;
    r.Rv /= dp;
    r.Rz = r.Rp + r.Rv;
    r.RyJIS = r.Rz;
    r.R3z /= dp;
    r.RzJIS /= dp;

    // Profile elements: the profile must rise above +c after having been below -c.
    const double c = 0.05 * r.Rz;
    std::vector<size_t> rises;
    int side = 0;  // -1 below -c, +1 above +c
    for (size_t i = 0; i < n; ++i) {
        // The sign tests keep a zero sample from counting on either side when c is 0.
        if (z[i] <= -c && z[i] < 0) side = -1;
        else if (z[i] >= c && z[i] > 0) {
            if (side == -1) rises.push_back(i);
            side = 1;
        }
    }
    // Sm is the mean distance between rises. Rises at samples 100, 300 and 500 with a spacing of
    // 0.001 mm give 400 × 0.001 / 2 = 0.2 mm, and so Rpc = 5 per mm.
    if (rises.size() >= 2)
        r.Sm = static_cast<double>(rises.back() - rises.front()) * spacingMm /
               static_cast<double>(rises.size() - 1);
    if (r.Sm > 0) r.Rpc = 1.0 / r.Sm;

    std::vector<size_t> localPeaks;
    // Only strict local maxima count, so a flat top of two equal samples gives no peak.
    for (size_t i = 1; i + 1 < n; ++i)
        if (z[i] > z[i - 1] && z[i] > z[i + 1]) localPeaks.push_back(i);
    if (localPeaks.size() >= 2)
        r.S = static_cast<double>(localPeaks.back() - localPeaks.front()) * spacingMm /
              static_cast<double>(localPeaks.size() - 1);

    // Core figures and the curve use the whole profile, not each sampling length.
    r.core = EvaluateCore(z);
    r.mrCurve = MaterialRatioCurve(z);
    return r;
}

}  // namespace rugolens::sim
