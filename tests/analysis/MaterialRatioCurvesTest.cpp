#include "analysis/MaterialRatioCurves.h"

#include "analysis/FilterUnit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

using namespace rugolens;

namespace {

constexpr double kUnwritten = -12345.0;

// Slow references: the written-down steps with one plain loop per level.
double RefRatio(const std::vector<double>& v, int n, double level) {
    if (n <= 0) return 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (v[i] >= level) ++count;
    return static_cast<double>(count) / n;
}

void RefSpan(const std::vector<double>& v, int n, double& largest, double& smallest) {
    if (n <= 0) return;
    largest = -9999999.0;
    smallest = 99999999.0;
    for (int i = 0; i < n; ++i) {
        if (v[i] > largest) largest = v[i];
        if (v[i] < smallest) smallest = v[i];
    }
}

int RefFirst(const std::array<double, 101>& v, double x) {
    for (int k = 0; k <= 100; ++k)
        if (v[k] >= x) return k;
    return 0;
}

RkEvaluation RefEvaluateRk(const std::vector<double>& profile, int n, HeightUnit unit) {
    std::array<double, 101> ratio{}, height{};
    double l = 0, s = 0;
    RefSpan(profile, n, l, s);
    const double span = std::fabs(l - s);
    for (int k = 1; k <= 100; ++k) {
        ratio[k] = RefRatio(profile, n, l - k * span / 100);
        height[k] = k / 100.0;
    }
    for (double& r : ratio) r = std::trunc(r * 1000) / 1000;
    double best = 9999999.0;
    int f = 0, h = 0;
    for (int i = 1; i <= 99; ++i) {
        const int fi = RefFirst(ratio, ratio[i]);
        const int hi = RefFirst(ratio, ratio[i] + 0.4);
        if (hi <= fi) break;
        const double slope = std::fabs((height[hi] - height[fi]) / (ratio[hi] - ratio[fi]));
        if (slope < best) best = slope, f = fi, h = hi;
    }
    RkEvaluation r;
    if (h <= f) return r;
    double t0 = (height[h] - height[f]) / (ratio[h] - ratio[f]) * (0 - ratio[f]) + height[f];
    double t1 = (height[h] - height[f]) / (ratio[h] - ratio[f]) * (1 - ratio[f]) + height[f];
    // Cut to two decimals of the exact value (rounding dust aside).
    t0 = std::trunc(std::clamp(t0, 0.0, 1.0) * 100 + 1e-9) / 100;
    t1 = std::trunc(std::clamp(t1, 0.0, 1.0) * 100 + 1e-9) / 100;
    int k1 = 1, k2 = 1;
    for (int k = 1; k <= 100; ++k) {
        if (height[k - 1] < t0 && t0 <= height[k]) k1 = k;
        if (height[k - 1] < t1 && t1 <= height[k]) k2 = k;
    }
    r.Mr1 = ratio[k1];
    r.Mr2 = ratio[k2];
    if (r.Mr1 == 0 || r.Mr1 == 1 || r.Mr2 == 0 || r.Mr2 == 1) {
        r.Outcome = RkOutcome::CoreAtLimit;
        return r;
    }
    r.Outcome = RkOutcome::Complete;
    double sum1 = 0;
    for (int k = 2; k <= k1 - 1; ++k) sum1 += ratio[k];
    const double area1 = (ratio[1] + 2 * sum1 + ratio[k1]) / 2 / 100;
    double sum2 = 0;
    for (int k = k2 + 1; k <= 99; ++k) sum2 += 1 - ratio[k];
    const double area2 = ((1 - ratio[k2]) + 2 * sum2 + (1 - ratio[100])) / 2 / 100;
    // hundredths of a micrometre; a micrometre is 39.37... microinches
    const double scale = span / 100 * (unit == HeightUnit::Microinch ? 39.370078740157480317 : 1.0);
    r.Rk = (height[k2] - height[k1]) * scale;
    r.Rpk = 2 * area1 / r.Mr1 * scale;
    r.Rvk = 2 * area2 / (1 - r.Mr2) * scale;
    r.CoreTop = height[k1] * scale;
    r.CoreBottom = height[k2] * scale;
    r.Depth = scale;
    r.A2 = (100 - r.Mr2 * 100) * r.Rvk / 2;
    r.A1 = r.Mr1 * 100 * r.Rpk / 2;
    return r;
}

void ExpectSame(const RkEvaluation& a, const RkEvaluation& b) {
    EXPECT_EQ(a.Outcome, b.Outcome);
    EXPECT_EQ(a.Rk, b.Rk);
    EXPECT_EQ(a.Rpk, b.Rpk);
    EXPECT_EQ(a.Rvk, b.Rvk);
    EXPECT_EQ(a.Mr1, b.Mr1);
    EXPECT_EQ(a.Mr2, b.Mr2);
    EXPECT_EQ(a.CoreTop, b.CoreTop);
    EXPECT_EQ(a.CoreBottom, b.CoreBottom);
    EXPECT_EQ(a.Depth, b.Depth);
    EXPECT_EQ(a.A1, b.A1);
    EXPECT_EQ(a.A2, b.A2);
}

// Samples spread evenly over heights [top, bottom): `count` of them, appended.
void Spread(std::vector<double>& p, int count, double top, double bottom) {
    for (int i = 0; i < count; ++i) p.push_back(top - (top - bottom) * (i + 0.5) / count);
}

// A plateau-honed surface: 10 % of the samples in the top fifth of the
// height, 80 % in a core from 20 % to 80 % of the height, 10 % below.
std::vector<double> Plateau() {
    std::vector<double> p;
    Spread(p, 100, 1000, 800);
    Spread(p, 800, 800, 200);
    Spread(p, 100, 200, 0);
    p.front() = 1000;
    p.back() = 0;
    return p;
}

}  // namespace

TEST(FirstIndexAtOrAbove, Table) {
    const std::vector<double> v = {0, 0.2, 0.5, 1};
    struct Case { int high; double x; int expected; };
    const Case cases[] = {{3, 0.5, 2}, {3, 1.5, 0}, {3, -1, 0}, {3, 1, 3}, {3, 0.3, 2}, {1, 0.5, 0}, {-1, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(FirstIndexAtOrAbove(v, c.high, c.x), c.expected) << c.high << " " << c.x;
    EXPECT_THROW(FirstIndexAtOrAbove(v, 4, 0.5), std::out_of_range);
}

TEST(CurveLookups, MrCurveReadsThePointAtOrAboveOneBelow) {
    std::vector<double> curve(100);
    for (int i = 0; i < 100; ++i) curve[i] = i + 0.25;
    struct Case { double c; double expected; };
    const Case cases[] = {{0, 0.25}, {1, 0.25}, {-7, 0.25}, {1.5, 1.25}, {50, 49.25},
                          {50.5, 50.25}, {100, 99.25}, {100.5, 0.0}};
    for (const auto& c : cases) EXPECT_EQ(MrCurveAt(curve, 100, c.c), c.expected) << c.c;
    EXPECT_EQ(MrCurveAt(curve, 0, 50), 0.0);
    EXPECT_THROW(MrCurveAt(curve, 101, 50), std::out_of_range);
}

TEST(CurveLookups, RkCurveUsesTheLineThroughTheNextTwoPoints) {
    std::vector<double> curve(100);
    for (int i = 0; i < 100; ++i) curve[i] = i * i;
    struct Case { double c; double expected; };
    const Case cases[] = {
        {50, 2498},      // line through (51, 2601) and (52, 2704) at 50
        {0, -2},         // through points 1 and 2
        {50.5, 2549.5},  // through 51 and 52
        {97.5, 9505.5},  // through 98 and 99
        {98, 0}, {120, 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(RkCurveAt(curve, 100, c.c), c.expected) << c.c;
    EXPECT_EQ(RkCurveAt(curve, 1, 0.5), 0.0);

    // With 50 points each step is 2 %: points 26 and 27 sit at 52 % and 54 %.
    std::vector<double> coarse(50);
    for (int i = 0; i < 50; ++i) coarse[i] = i;
    EXPECT_DOUBLE_EQ(RkCurveAt(coarse, 50, 25.0), 12.5);
}

TEST(BuildCurves, MrCurveFromTenthsAndLevelStep) {
    std::vector<int32_t> raw(100);
    for (int i = 0; i < 100; ++i) raw[i] = 10 * i + 5;
    std::vector<double> curve(100, kUnwritten);
    const std::vector<double> roughness = {0.5, -1.25, 2.0, 99.0};
    EXPECT_DOUBLE_EQ(BuildMrCurve(raw, curve, 100, roughness, 3), 3.25 / 100);
    EXPECT_EQ(curve[0], 0.5);
    EXPECT_EQ(curve[99], 99.5);
    EXPECT_EQ(BuildMrCurve(raw, curve, 100, roughness, 0), 0.0);
    EXPECT_THROW(BuildMrCurve(raw, curve, 0, roughness, 3), std::out_of_range);
    EXPECT_THROW(BuildMrCurve(raw, curve, 101, roughness, 3), std::out_of_range);
}

TEST(BuildCurves, RkCurveHandComputed) {
    // Levels 4, 3.25, 2.5, 1.75 over {4, 3, 2, 1}.
    const std::vector<double> profile = {4, 3, 2, 1};
    std::vector<double> curve(4, kUnwritten);
    EXPECT_EQ(BuildRkCurve(profile, 4, curve, 4), 0.75);
    EXPECT_EQ(curve, (std::vector<double>{25, 25, 50, 75}));

    std::vector<double> empty(100, kUnwritten);
    EXPECT_EQ(BuildRkCurve(profile, 0, empty, 100), 0.0);
    for (double v : empty) ASSERT_EQ(v, 0.0);
}

TEST(BuildCurves, RandomProfilesMatchOneLevelAtATime) {
    std::mt19937 rng(99);
    for (int round = 0; round < 20; ++round) {
        const int n = std::uniform_int_distribution<int>(1, 3600)(rng);
        std::vector<double> profile(kMaxSamples, 1e9);  // beyond n: must not count
        std::uniform_int_distribution<int> d(-700, 400);
        for (int i = 0; i < n; ++i) profile[i] = round % 2 ? d(rng) : d(rng) * 0.01;
        std::vector<double> curve(100);
        const double step = BuildRkCurve(profile, n, curve, 100);
        double l = 0, s = 0;
        RefSpan(profile, n, l, s);
        EXPECT_EQ(step, (l - s) / 100);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(curve[i], RefRatio(profile, n, l - (l - s) * i / 100) * 100) << i;
    }
}

TEST(NormalizedCurve, TwoSamples) {
    std::array<double, 101> ratio, height;
    ratio.fill(kUnwritten);
    height.fill(kUnwritten);
    double span = kUnwritten;
    NormalizedCurve(std::vector<double>{100, 0}, 2, 101, ratio, height, span);
    EXPECT_EQ(span, 100);
    EXPECT_EQ(ratio[0], 0);
    EXPECT_EQ(height[0], 0);
    for (int k = 1; k <= 99; ++k) EXPECT_EQ(ratio[k], 0.5) << k;
    EXPECT_EQ(ratio[100], 1.0);
    EXPECT_EQ(height[37], 0.37);
    EXPECT_EQ(height[100], 1.0);
    EXPECT_THROW(NormalizedCurve(std::vector<double>{1}, 1, 102, ratio, height, span), std::out_of_range);
}

TEST(EvaluateRk, PlateauSurface) {
    // Core from 20 % to 80 % of the depth over 10 % .. 90 % material ratio:
    // the secant meets 0 % at 12.5 % and 100 % at 87.5 % depth, so the core
    // spans points 12 .. 87; the depth is 1000 hundredths of a micrometre.
    const std::vector<double> p = Plateau();
    const RkEvaluation r = EvaluateRk(p, static_cast<int>(p.size()), HeightUnit::Micrometre);
    ASSERT_EQ(r.Outcome, RkOutcome::Complete);
    EXPECT_NEAR(r.Depth, 10.0, 1e-12);
    EXPECT_NEAR(r.CoreTop, 1.2, 0.1);
    EXPECT_NEAR(r.CoreBottom, 8.7, 0.1);
    EXPECT_NEAR(r.Rk, 7.5, 0.2);
    EXPECT_NEAR(r.Mr1, 0.06, 0.006);
    EXPECT_NEAR(r.Mr2, 0.935, 0.006);
    // Peaks above the core: a triangle-like region, reduced to its equivalent height.
    EXPECT_GT(r.Rpk, 0.5);
    EXPECT_LT(r.Rpk, 1.5);
    EXPECT_GT(r.Rvk, 0.5);
    EXPECT_LT(r.Rvk, 1.5);
    EXPECT_DOUBLE_EQ(r.A1, r.Mr1 * 100 * r.Rpk / 2);
    EXPECT_DOUBLE_EQ(r.A2, (100 - r.Mr2 * 100) * r.Rvk / 2);
    ExpectSame(r, RefEvaluateRk(p, static_cast<int>(p.size()), HeightUnit::Micrometre));
}

// A profile whose material-ratio curve is known by construction: sample j of
// n sits at the depth the piecewise-linear curve gives for the material ratio
// (j + 0.5) / n. Depth (fraction of the span) against ratio: peaks from 0 to
// 0.2 over 0 .. 10 %, a straight core to 0.8 over 10 .. 90 %, valleys to 1
// over 90 .. 100 %. The core line meets 0 % at 0.125 and 100 % at 0.875 of
// the depth, so the core limits fall on points 12 and 87: Rk = 0.75,
// CoreTop 0.12, CoreBottom 0.87, Mr1 = 0.06, Mr2 = 0.935, and with linear
// peak and valley zones Rpk = 0.12 and Rvk = 0.13 of the span.
std::vector<double> KnownCurveProfile(double span, int n = 4000) {
    std::vector<double> p(n);
    for (int j = 0; j < n; ++j) {
        const double m = (j + 0.5) / n;
        const double d = m < 0.1 ? 2 * m : m < 0.9 ? 0.2 + 0.75 * (m - 0.1) : 0.8 + 2 * (m - 0.9);
        p[j] = span / 2 - d * span;
    }
    p.front() = span / 2;  // the highest and lowest points fix the span exactly
    p.back() = -span / 2;
    return p;
}

TEST(EvaluateRk, KnownCurveOnEveryRangeInBothUnits) {
    // The profile is in hundredths of a micrometre whatever the range: a span
    // of 1.5 times the half range (30 um on +-20 um) must come out as that
    // many micrometres, or 39.37 times as many microinches.
    for (const double halfRange : {20.0, 40.0, 80.0}) {
        for (const HeightUnit unit : {HeightUnit::Micrometre, HeightUnit::Microinch}) {
            SCOPED_TRACE(testing::Message() << "+-" << halfRange << " um, "
                                            << (unit == HeightUnit::Microinch ? "uin" : "um"));
            const double span = 1.5 * halfRange * 100;
            const std::vector<double> p = KnownCurveProfile(span);
            const RkEvaluation r = EvaluateRk(p, static_cast<int>(p.size()), unit);
            ASSERT_EQ(r.Outcome, RkOutcome::Complete);
            const double depth = 1.5 * halfRange * (unit == HeightUnit::Microinch ? 39.370078740157480317 : 1.0);
            EXPECT_DOUBLE_EQ(r.Depth, depth);
            EXPECT_NEAR(r.Rk, 0.75 * depth, 1e-9 * depth);
            EXPECT_NEAR(r.CoreTop, 0.12 * depth, 1e-9 * depth);
            EXPECT_NEAR(r.CoreBottom, 0.87 * depth, 1e-9 * depth);
            EXPECT_NEAR(r.Mr1, 0.06, 0.002);
            EXPECT_NEAR(r.Mr2, 0.935, 0.002);
            // The sum of trapezoids leaves out the first hundredth of the peaks.
            EXPECT_NEAR(r.Rpk, 0.12 * depth, 0.02 * 0.12 * depth);
            EXPECT_NEAR(r.Rvk, 0.13 * depth, 0.02 * 0.13 * depth);
            EXPECT_NEAR(r.A1, 6.0 * 0.12 * depth / 2, 0.03 * 6.0 * 0.12 * depth / 2);
            EXPECT_NEAR(r.A2, 6.5 * 0.13 * depth / 2, 0.03 * 6.5 * 0.13 * depth / 2);
            EXPECT_DOUBLE_EQ(r.A1, r.Mr1 * 100 * r.Rpk / 2);
            EXPECT_DOUBLE_EQ(r.A2, (100 - r.Mr2 * 100) * r.Rvk / 2);
        }
    }
}

// Worked on paper: eight samples {100, 70, 60, 50, 40, 30, 10, 0}, span 100.
// The material ratio at depth k % (level 100 - k) is the share of samples at
// or above it: 1/8 for k = 1..29, 2/8 for 30..39, 3/8 for 40..49, 4/8 for
// 50..59, 5/8 for 60..69, 6/8 for 70..89, 7/8 for 90..99, 1 at 100.
// Secants spanning 40 %: 1 -> 60 (slope 0.59/0.5 = 1.18), 30 -> 70 (0.40/0.5 =
// 0.8), 40 -> 90 (1.0), 50 -> 100 (1.0); the flattest, 30 -> 70, is
// height = 0.30 + 0.8 (ratio - 0.25): 0.10 at 0 % and 0.90 at 100 %. So the
// core runs from point 10 (Mr1 = 1/8) to point 90 (Mr2 = 7/8), Rk = 0.80 of
// the depth. Peak area: (1/8 + 2 * 8 * 1/8 + 1/8) / 2 / 100 = 0.01125, Rpk =
// 2 * 0.01125 / (1/8) = 0.18 of the depth; valley area: (1/8 + 2 * 9 * 1/8 +
// 0) / 2 / 100 = 0.011875, Rvk = 2 * 0.011875 / (1/8) = 0.19. The
// samples are hundredths of a micrometre, so the depth is 1 um.
TEST(EvaluateRk, HandComputedEightSamples) {
    const std::vector<double> p = {100, 70, 60, 50, 40, 30, 10, 0};
    const RkEvaluation r = EvaluateRk(p, 8, HeightUnit::Micrometre);
    ASSERT_EQ(r.Outcome, RkOutcome::Complete);
    EXPECT_EQ(r.Mr1, 0.125);
    EXPECT_EQ(r.Mr2, 0.875);
    EXPECT_NEAR(r.Depth, 1.0, 1e-12);
    EXPECT_NEAR(r.CoreTop, 0.10, 1e-12);
    EXPECT_NEAR(r.CoreBottom, 0.90, 1e-12);
    EXPECT_NEAR(r.Rk, 0.80, 1e-12);
    EXPECT_NEAR(r.Rpk, 0.18, 1e-12);
    EXPECT_NEAR(r.Rvk, 0.19, 1e-12);
    EXPECT_NEAR(r.A1, 12.5 * 0.18 / 2, 1e-12);
    EXPECT_NEAR(r.A2, 12.5 * 0.19 / 2, 1e-12);
    ExpectSame(r, RefEvaluateRk(p, 8, HeightUnit::Micrometre));
}

TEST(EvaluateRk, NoSecantIsAnEmptyEvaluation) {
    // 70 % of the samples at the top: the ratio one step down is 0.7, so no
    // secant can span 40 % more.
    std::vector<double> p(70, 100.0);
    p.resize(100, 0.0);
    const RkEvaluation r = EvaluateRk(p, 100, HeightUnit::Micrometre);
    EXPECT_EQ(r.Outcome, RkOutcome::NoSecant);
    ExpectSame(r, RkEvaluation{});

    // An empty profile has no curve at all.
    EXPECT_EQ(EvaluateRk(p, 0, HeightUnit::Micrometre).Outcome, RkOutcome::NoSecant);
}

TEST(EvaluateRk, CoreReachingTheBottomStopsAtTheLimit) {
    // Evenly spread samples: every secant runs from 0 % to the full depth, so
    // the core's lower limit is point 100 with a material ratio of 1.
    std::vector<double> p;
    Spread(p, 1000, 1000, 0);
    const RkEvaluation r = EvaluateRk(p, 1000, HeightUnit::Micrometre);
    EXPECT_EQ(r.Outcome, RkOutcome::CoreAtLimit);
    EXPECT_EQ(r.Mr2, 1.0);
    EXPECT_EQ(r.Rk, 0.0);
    EXPECT_EQ(r.Rpk, 0.0);
    EXPECT_EQ(r.Rvk, 0.0);
    EXPECT_EQ(r.Depth, 0.0);
    EXPECT_EQ(r.CoreBottom, 0.0);
    ExpectSame(r, RefEvaluateRk(p, 1000, HeightUnit::Micrometre));
}

TEST(EvaluateRk, RandomValleySuppressedProfilesMatchTheReference) {
    std::mt19937 rng(5150);
    std::normal_distribution<double> fine(0.0, 40.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    int complete = 0;
    for (int round = 0; round < 12; ++round) {
        std::vector<int32_t> raw(kMaxSamples, 0);
        for (int i = 0; i < 4096; ++i) {
            double v = 0.2 * i + 200 * std::sin(i / (100.0 + 30 * round)) + fine(rng);
            if (u(rng) < 0.01 * (round % 4)) v -= 500 * u(rng);
            if (round == 7 && u(rng) < 0.5) v = 900;  // a flat-topped profile
            raw[i] = static_cast<int32_t>(std::lround(v));
        }
        std::vector<double> rk(kMaxSamples);
        TFilter::ValleySuppressedRoughness(raw, rk, 4096);
        const int n = 3255;
        const RkEvaluation r = EvaluateRk(rk, n, round % 2 ? HeightUnit::Micrometre : HeightUnit::Microinch);
        SCOPED_TRACE(round);
        ExpectSame(r, RefEvaluateRk(rk, n, round % 2 ? HeightUnit::Micrometre : HeightUnit::Microinch));
        EXPECT_FALSE(std::isnan(r.Rk));
        complete += r.Outcome == RkOutcome::Complete;
    }
    EXPECT_GT(complete, 0);
}

TEST(HeightAtRatio5, CrossingExactAndMissing) {
    // 100 samples over a span of 100: level k is 100 - k.
    auto profile = [](int atTop, int at96) {
        std::vector<double> p(atTop, 100.0);
        p.resize(atTop + at96, 96.0);
        p.resize(100, 0.0);
        return p;
    };
    // ratio[3] = 0.04, ratio[4] = 0.06: halfway between heights 0.03 and 0.04.
    auto h = HeightAtRatio5(profile(4, 2), 100);
    ASSERT_TRUE(h.has_value());
    EXPECT_NEAR(*h, 0.035, 1e-12);
    // ratio[1] = 0.05 exactly.
    h = HeightAtRatio5(profile(5, 0), 100);
    ASSERT_TRUE(h.has_value());
    EXPECT_EQ(*h, 0.01);
    // Fewer than 5 % above every level down to 99 %: no level.
    EXPECT_FALSE(HeightAtRatio5(profile(3, 0), 100).has_value());
    EXPECT_FALSE(HeightAtRatio5(profile(3, 0), 0).has_value());
}

TEST(RangeChecks, CurveCountsAndProfilesPastTheirArrays) {
    std::vector<double> profile(50, 1.0), curve(100, kUnwritten);
    std::array<double, 101> ratio{}, height{};
    double span = 0, a = 0, b = 0;
    EXPECT_THROW(BuildRkCurve(profile, 51, curve, 100), std::out_of_range);
    EXPECT_THROW(BuildRkCurve(profile, 50, curve, 101), std::out_of_range);
    EXPECT_THROW(NormalizedCurve(profile, 51, 101, ratio, height, span), std::out_of_range);
    EXPECT_THROW(EvaluateRk(profile, 51, HeightUnit::Micrometre), std::out_of_range);
    EXPECT_THROW(HeightAtRatio5(profile, 51), std::out_of_range);
    EXPECT_THROW(CurveSpan(a, b, profile, 51), std::out_of_range);
    for (double v : curve) ASSERT_EQ(v, kUnwritten);
}
