#include "analysis/MaterialRatioCurves.h"

#include "analysis/FilterUnit.h"
#include "analysis/MeasurementRecord.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace rugolens {

namespace {

// Longest curve any caller asks for; the record's curves have 100 points.
constexpr int kMaxCurvePoints = 128;

void CheckCurveCount(const char* operation, int count, size_t extent) {
    if (count < 1 || static_cast<size_t>(count) > std::min(extent, static_cast<size_t>(kMaxCurvePoints))) {
        throw std::out_of_range(std::string(operation) + ": curve of " + std::to_string(count) +
                                " points, the array holds " + std::to_string(extent));
    }
}

using Normalized = std::array<double, kNormalizedPoints>;

// Ratios cut to three decimals: Trunc(r * 1000) / 1000.
void CutToThousandths(Normalized& ratio, int count) {
    for (int k = 0; k < count; ++k) ratio[k] = std::trunc(ratio[k] * 1000.0) / 1000.0;
}

// The index k (1 .. 100) with height[k-1] < t <= height[k]; 1 when none.
int CoreIndex(const Normalized& height, double t) {
    int index = 1;
    for (int k = 1; k < kNormalizedPoints; ++k) {
        if (height[k - 1] < t && t <= height[k]) {
            index = k;
            break;
        }
    }
    return index;
}

double Limit01(double t) {
    if (t < 0.0) return 0.0;
    if (t > 1.0) return 1.0;
    return t;
}

}  // namespace

double BuildMrCurve(std::span<const int32_t> rawCurve, std::span<double> curve, int curveCount,
                    std::span<const double> roughness, int evaluationCount) {
    CheckCurveCount("BuildMrCurve", curveCount, std::min(rawCurve.size(), curve.size()));
    double largest = 0.0;
    double smallest = 0.0;
    TFilter::MinMax(roughness, evaluationCount, largest, smallest);
    for (int i = 0; i < curveCount; ++i) curve[i] = static_cast<double>(rawCurve[i]) / 10.0;
    return (largest - smallest) / static_cast<double>(curveCount);
}

double BuildRkCurve(std::span<const double> profile, int evaluationCount, std::span<double> curve,
                    int curveCount) {
    CheckCurveCount("BuildRkCurve", curveCount, curve.size());
    double largest = 0.0;
    double smallest = 0.0;
    TFilter::MinMax(profile, evaluationCount, largest, smallest);
    const double count = curveCount;
    double levels[kMaxCurvePoints];
    for (int i = 0; i < curveCount; ++i) {
        levels[i] = largest - (largest - smallest) * static_cast<double>(i) / count;
    }
    const std::span<double> ratios = curve.first(curveCount);
    TFilter::MaterialRatios(profile, evaluationCount, std::span<const double>(levels, curveCount), ratios);
    for (double& r : ratios) r = r * 100.0;
    return (largest - smallest) / count;
}

void CurveSpan(double& smallest, double& largest, std::span<const double> samples, int evaluationCount) {
    TFilter::MinMax(samples, evaluationCount, largest, smallest);
}

double MrCurveAt(std::span<const double> curve, int curveCount, double c) {
    if (curveCount > 0) CheckCurveCount("MrCurveAt", curveCount, curve.size());
    for (int i = 0; i < curveCount; ++i) {
        if (static_cast<double>(i) >= c - 1.0) return curve[i];
    }
    return 0.0;
}

double RkCurveAt(std::span<const double> curve, int curveCount, double c) {
    if (curveCount < 2) return 0.0;
    CheckCurveCount("RkCurveAt", curveCount, curve.size());
    const double step = 100.0 / static_cast<double>(curveCount);
    for (int i = 0; i <= curveCount - 2; ++i) {
        if (static_cast<double>(i) > c) {
            const double x0 = i * step;
            const double x1 = (i + 1) * step;
            const double y0 = curve[i];
            const double y1 = curve[i + 1];
            return (c - x0) * y1 / (x1 - x0) + (c - x1) * y0 / (x0 - x1);
        }
    }
    return 0.0;
}

int FirstIndexAtOrAbove(std::span<const double> values, int high, double x) {
    if (high >= 0 && static_cast<size_t>(high) >= values.size()) {
        throw std::out_of_range("FirstIndexAtOrAbove: index " + std::to_string(high) +
                                " past an array of " + std::to_string(values.size()));
    }
    for (int k = 0; k <= high; ++k) {
        if (values[k] >= x) return k;
    }
    return 0;
}

void NormalizedCurve(std::span<const double> profile, int n, int points, std::span<double> ratio,
                     std::span<double> height, double& span) {
    CheckCurveCount("NormalizedCurve", points, std::min(ratio.size(), height.size()));
    double largest = 0.0;
    double smallest = 0.0;
    TFilter::MinMax(profile, n, largest, smallest);
    span = std::fabs(largest - smallest);
    ratio[0] = 0.0;
    height[0] = 0.0;
    const double intervals = points - 1;
    double levels[kMaxCurvePoints];
    for (int k = 1; k < points; ++k) {
        const double kk = k;
        levels[k - 1] = largest - kk * span / intervals;
        height[k] = kk / intervals;
    }
    TFilter::MaterialRatios(profile, n, std::span<const double>(levels, points - 1), ratio.subspan(1, points - 1));
}

double ProfileUnitsToHeight(double units, HeightUnit unit) {
    const double micrometres = units / 100.0;
    return unit == HeightUnit::Microinch ? micrometres * kMmToMil : micrometres;
}

RkEvaluation EvaluateRk(std::span<const double> profile, int n, HeightUnit unit) {
    Normalized ratio{};
    Normalized height{};
    double span = 0.0;
    NormalizedCurve(profile, n, kNormalizedPoints, ratio, height, span);
    CutToThousandths(ratio, kNormalizedPoints);

    constexpr int last = kNormalizedPoints - 1;  // 100
    RkEvaluation result;

    // The flattest secant spanning 40 % of material ratio; the first of equally
    // flat secants wins.
    double best = 9999999.0;
    int kf = 0;
    int kh = 0;
    bool found = false;
    for (int i = 1; i <= 99; ++i) {
        const int f = FirstIndexAtOrAbove(ratio, last, ratio[i]);
        const int h = FirstIndexAtOrAbove(ratio, last, ratio[i] + 0.4);
        if (h <= f) break;
        const double slope = std::fabs((height[h] - height[f]) / (ratio[h] - ratio[f]));
        if (slope < best) {
            best = slope;
            kf = f;
            kh = h;
            found = true;
        }
    }
    if (!found) return result;  // NoSecant: a plateau-free curve has no core

    // Heights of the secant at 0 % and 100 % material ratio.
    const double gradient = (height[kh] - height[kf]) / (ratio[kh] - ratio[kf]);
    double t0 = Limit01(gradient * (0.0 - ratio[kf]) + height[kf]);
    double t1 = Limit01(gradient * (1.0 - ratio[kf]) + height[kf]);
    // Cut to two decimals. The heights are whole hundredths and the ratios
    // whole thousandths, so a secant often meets 0 % or 100 % at a whole
    // hundredth exactly; the rounding of the division must not cut such a
    // limit one hundredth short (0.1 computed as 0.0999...98 stays 0.10).
    constexpr double kRoundingAllowance = 1e-9;
    t0 = std::trunc(t0 * 100.0 + kRoundingAllowance) / 100.0;
    t1 = std::trunc(t1 * 100.0 + kRoundingAllowance) / 100.0;
    const int k1 = CoreIndex(height, t0);
    const int k2 = CoreIndex(height, t1);

    result.Mr1 = ratio[k1];
    result.Mr2 = ratio[k2];
    if (result.Mr1 == 0.0 || result.Mr1 == 1.0 || result.Mr2 == 0.0 || result.Mr2 == 1.0) {
        result.Outcome = RkOutcome::CoreAtLimit;
        return result;
    }
    result.Outcome = RkOutcome::Complete;
    result.CoreTop = height[k1];
    result.CoreBottom = height[k2];
    result.Rk = height[k2] - height[k1];

    // Peak area: trapezoids of width 1/100 from point 1 to k1.
    double peakSum = 0.0;
    for (int k = 2; k <= k1 - 1; ++k) peakSum += ratio[k];
    const double area1 = (ratio[1] + 2.0 * peakSum + ratio[k1]) / 2.0 / 100.0;
    result.Rpk = 2.0 * area1 / result.Mr1;

    // Valley area: trapezoids of 1 - ratio from k2 to point 100.
    double valleySum = 0.0;
    for (int k = k2 + 1; k <= 99; ++k) valleySum += 1.0 - ratio[k];
    const double area2 = ((1.0 - ratio[k2]) + 2.0 * valleySum + (1.0 - ratio[last])) / 2.0 / 100.0;
    result.Rvk = 2.0 * area2 / (1.0 - result.Mr2);

    // The profile is in hundredths of a micrometre on every range.
    const double scale = ProfileUnitsToHeight(span, unit);
    result.Rk *= scale;
    result.Rpk *= scale;
    result.Rvk *= scale;
    result.CoreTop *= scale;
    result.CoreBottom *= scale;
    result.Depth = scale;

    result.A2 = (100.0 - result.Mr2 * 100.0) * result.Rvk / 2.0;
    result.A1 = result.Mr1 * 100.0 * result.Rpk / 2.0;
    return result;
}

std::optional<double> HeightAtRatio5(std::span<const double> profile, int n) {
    Normalized ratio{};
    Normalized height{};
    double span = 0.0;
    NormalizedCurve(profile, n, kNormalizedPoints, ratio, height, span);
    CutToThousandths(ratio, kCurvePoints);
    for (int k = 0; k <= kCurvePoints - 2; ++k) {
        if (ratio[k] == 0.05) return height[k];
        if (ratio[k] < 0.05 && 0.05 < ratio[k + 1]) {
            return height[k] + (0.05 - ratio[k]) * (height[k + 1] - height[k]) / (ratio[k + 1] - ratio[k]);
        }
    }
    return std::nullopt;
}

}  // namespace rugolens
