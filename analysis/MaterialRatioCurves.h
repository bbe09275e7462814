// Material-ratio (Abbott-Firestone) curves and the Rk family of plateau
// parameters (core depth Rk, reduced peak height Rpk, reduced valley depth
// Rvk, material ratios Mr1 and Mr2).
//
// Conventions:
// - A curve point i belongs to the level i % of the profile's height span
//   below its highest point; curve values are material ratios in percent.
//   The record keeps 100 points per curve; curves of 1 .. 128 points are
//   accepted.
// - Profiles are spans plus a count of the entries to evaluate (the record's
//   EvaluationCount); counts and indices past the span, past 8192 samples or
//   past the curve arrays are refused with std::out_of_range before anything
//   is written (see FilterUnit.h).
// - Arithmetic is IEEE double in the order written down for each function, so
//   that the truncations to three and two decimals land where they always did.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace rugolens {

// Points of the record's curves (MrCurveCount, RkCurveCount).
inline constexpr int kCurvePoints = 100;
// Points of the normalised curve the Rk evaluation works on (0 % .. 100 %).
inline constexpr int kNormalizedPoints = 101;

// The tester's material-ratio curve: curve[i] = rawCurve[i] / 10 (tenths of a
// percent to percent) for i < curveCount (1 .. 100, both arrays at least that
// long). Returns the level step: (largest - smallest) / curveCount over
// roughness[0 .. evaluationCount-1] (height unit of the samples); 0 when
// evaluationCount <= 0.
double BuildMrCurve(std::span<const int32_t> rawCurve, std::span<double> curve, int curveCount,
                    std::span<const double> roughness, int evaluationCount);

// The material-ratio curve of a profile (the record's RkProfile for the Rk
// curve; any profile for the 0.5-baseline and Torrance-zone curves). With L
// and S the largest and smallest of profile[0 .. evaluationCount-1]:
// curve[i] = MaterialRatio(profile, evaluationCount, L - (L - S) * i / curveCount) * 100
// for i = 0 .. curveCount-1 (1 .. 100 points). Returns the level step
// (L - S) / curveCount in the profile's unit. An empty profile gives a curve
// of zeros and a step of 0.
double BuildRkCurve(std::span<const double> profile, int evaluationCount, std::span<double> curve,
                    int curveCount);

// Smallest and largest of samples[0 .. evaluationCount-1] (MinMax); neither
// output is written when evaluationCount <= 0.
void CurveSpan(double& smallest, double& largest, std::span<const double> samples, int evaluationCount);

// The material ratio (percent) of the tester's curve at level c (percent of
// the height span): the first point i (0 .. curveCount-1) with i >= c - 1,
// without interpolation, so c = 50 reads point 49, c = 50.5 point 50 and any
// c <= 1 point 0. 0 when c - 1 lies beyond the last point.
double MrCurveAt(std::span<const double> curve, int curveCount, double c);

// The material ratio (percent) of a computed curve at level c (percent): with
// s = 100 / curveCount and i the first index (0 .. curveCount-2) with i > c,
// the straight line through (i*s, curve[i]) and ((i+1)*s, curve[i+1])
// evaluated at c. So c = 50 is read off the line through points 51 and 52.
// 0 with fewer than two points or when no index qualifies (c >= 98 for 100
// points).
double RkCurveAt(std::span<const double> curve, int curveCount, double c);

// The first k in 0 .. high (an index into values, inclusive) with
// values[k] >= x; 0 when there is none, as when x is above every value.
int FirstIndexAtOrAbove(std::span<const double> values, int high, double x);

// The normalised material-ratio curve of profile[0 .. n-1] with `points`
// entries (101 for the Rk evaluation): span = |L - S| (profile unit);
// for k = 1 .. points-1, ratio[k] = MaterialRatio(profile, n, L - k * span / (points - 1))
// (fraction 0 .. 1) and height[k] = k / (points - 1) (0 at the highest point,
// 1 at the lowest); ratio[0] = height[0] = 0. ratio and height need `points`
// entries. An empty profile gives span 0 and ratios 0.
void NormalizedCurve(std::span<const double> profile, int n, int points, std::span<double> ratio,
                     std::span<double> height, double& span);

enum class RkOutcome {
    Complete,     // every value below is set
    CoreAtLimit,  // Mr1 or Mr2 is exactly 0 or 1: only Mr1 and Mr2 are set
    NoSecant,     // no secant spans 40 % of material ratio: nothing is set
};

// The unit Rk lengths are given in: the height unit of the measurement
// (UnitSystem 0 metric, 1 English).
enum class HeightUnit { Micrometre, Microinch };
inline HeightUnit HeightUnitOf(int unitSystem) {
    return unitSystem == 1 ? HeightUnit::Microinch : HeightUnit::Micrometre;
}

// A height in profile units (hundredths of a micrometre, as the Rk and
// baseline profiles are kept) in micrometres or microinches.
double ProfileUnitsToHeight(double units, HeightUnit unit);

// The Rk family. Lengths (Rk, Rpk, Rvk, CoreTop, CoreBottom, Depth) are in
// micrometres or microinches, as asked; Mr1 and Mr2 are fractions 0 .. 1; A1
// and A2 are the peak and valley areas (percent times length).
struct RkEvaluation {
    RkOutcome Outcome = RkOutcome::NoSecant;
    double Rk = 0.0;
    double Rpk = 0.0;
    double Rvk = 0.0;
    double Mr1 = 0.0;
    double Mr2 = 0.0;
    double CoreTop = 0.0;     // depth of the core's upper limit below the highest point
    double CoreBottom = 0.0;  // depth of the core's lower limit below the highest point
    double Depth = 0.0;       // the profile's full height span
    double A1 = 0.0;
    double A2 = 0.0;
};

// Evaluates profile[0 .. n-1] (hundredths of a micrometre, as the Rk and
// baseline profiles are kept) on its 101-point normalised curve, ratios cut
// to three decimals: the flattest secant spanning 40 % of material ratio
// gives the core limits (cut to two decimals of the height span), the
// trapezoid areas above and below the core give Rpk and Rvk. The height
// fractions become lengths in `unit` through the profile's span: a span of
// 100 units is 1 μm (39.37... μin), whatever the tester's range. When no
// secant exists (the ratio one step below the top is already above 0.6) the
// result is empty with Outcome NoSecant.
RkEvaluation EvaluateRk(std::span<const double> profile, int n, HeightUnit unit);

// The height fraction (0 at the highest point, 1 at the lowest) at which the
// material ratio of profile[0 .. n-1] reaches 5 %, interpolated linearly on
// the normalised curve (ratios cut to three decimals, points 0 .. 99).
// Empty when the curve does not cross 5 % there.
std::optional<double> HeightAtRatio5(std::span<const double> profile, int n);

}  // namespace rugolens
