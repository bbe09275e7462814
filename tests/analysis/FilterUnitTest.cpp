#include "analysis/FilterUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

using namespace rugolens;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUnwritten = -12345.0;  // marks entries an operation must not touch

// Slow references: the written-down formulas, one plain loop each.
double RefMaterialRatio(const std::vector<double>& v, int n, double level) {
    if (n <= 0) return 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i)
        if (v[i] >= level) ++count;
    return static_cast<double>(count) / n;
}

void RefMeanLine(const std::vector<double>& in, std::vector<double>& out, int window, int n) {
    const int h = window / 2;
    if (n <= 0 || n < 2 * h + 1) return;
    for (int i = h; i <= n - h - 1; ++i) {
        double sum = 0.0;
        for (int k = 0; k < kGaussianTaps; ++k) sum += kGaussianWeights[k] * in[i - h + k];
        out[i] = std::trunc(sum / 996215.0);
    }
}

std::vector<double> RefValley(const std::vector<int32_t>& input, int n) {
    std::vector<double> p(kMaxSamples, 0.0), q(kMaxSamples, 0.0), out(kMaxSamples, kUnwritten);
    for (int i = 0; i < n; ++i) {
        p[i] = input[i];
        out[i] = 0.0;
    }
    RefMeanLine(p, q, 500, n);
    for (int i = 250; i <= n - 251; ++i)
        if (p[i] - q[i] < 0) p[i] = q[i];
    RefMeanLine(p, out, 500, n);
    for (int i = 250; i <= n - 251; ++i) out[i - 250] = input[i] - out[i];
    return out;
}

std::vector<int32_t> RandomRaw(std::mt19937& rng, int n, int32_t lo, int32_t hi) {
    std::uniform_int_distribution<int32_t> d(lo, hi);
    std::vector<int32_t> v(kMaxSamples, 0);
    for (int i = 0; i < n; ++i) v[i] = d(rng);
    return v;
}

}  // namespace

TEST(GaussianWeights, SymmetricWithPeakAndSum) {
    int64_t sum = 0;
    for (int k = 0; k < kGaussianTaps; ++k) {
        EXPECT_EQ(kGaussianWeights[k], kGaussianWeights[kGaussianTaps - 1 - k]) << k;
        if (k > 0 && k <= 249) {
            EXPECT_LE(kGaussianWeights[k - 1], kGaussianWeights[k]) << k;
        }
        sum += kGaussianWeights[k];
    }
    EXPECT_EQ(sum, 996215);
    EXPECT_EQ(kGaussianWeights[249], 4269);
    EXPECT_EQ(kGaussianWeights[0], 126);
    EXPECT_EQ(kGaussianWeights[124], 1758);
    EXPECT_EQ(kGaussianWeights[498], 126);
}

TEST(MaterialRatio, Table) {
    const std::vector<double> v = {1, 2, 3, 4, kNaN};
    struct Case { int n; double level; double expected; };
    const Case cases[] = {
        {4, 3, 0.5}, {4, 5, 0.0}, {4, 1, 1.0}, {4, 4, 0.25},
        {0, 3, 0.0}, {-3, 3, 0.0},
        {2, 2, 0.5},    // only the first n values count
        {5, 0, 0.8},    // a missing value never reaches a level
        {4, kNaN, 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(TFilter::MaterialRatio(v, c.n, c.level), c.expected) << c.n << " " << c.level;
}

TEST(MaterialRatio, BatchEqualsOneLevelAtATime) {
    std::mt19937 rng(7);
    // Whole-number profiles put samples exactly on levels; a batch from the top
    // down takes the one-pass route, shuffled or odd levels the plain one.
    for (int round = 0; round < 40; ++round) {
        const int n = std::uniform_int_distribution<int>(1, 4000)(rng);
        std::vector<double> v(n);
        std::uniform_int_distribution<int> d(-300, 300);
        for (double& x : v) x = round % 2 ? d(rng) : d(rng) / 7.0;
        if (round == 5) v[3] = kNaN;
        double hi = v[0], lo = v[0];
        for (double x : v)
            if (!std::isnan(x)) hi = std::max(hi, x), lo = std::min(lo, x);
        const int m = round % 3 ? 100 : 17;
        std::vector<double> levels(m);
        for (int i = 0; i < m; ++i) {
            const double t = static_cast<double>(i) / m;
            levels[i] = hi - (hi - lo) * (round % 4 == 2 ? std::sqrt(t) : t);  // uneven steps too
        }
        // Samples lying exactly on levels must count for them.
        for (int j = 0; j < n; j += 7) v[j] = levels[std::uniform_int_distribution<int>(0, m - 1)(rng)];
        if (round % 7 == 3) std::swap(levels[2], levels[9]);
        if (round == 11) levels[4] = kNaN;
        if (round == 13) levels.assign(m, hi);
        std::vector<double> ratios(m, kUnwritten);
        TFilter::MaterialRatios(v, n, levels, ratios);
        for (int i = 0; i < m; ++i) ASSERT_EQ(ratios[i], RefMaterialRatio(v, n, levels[i])) << round << " " << i;
    }
}

TEST(MinMax, ValuesAndUntouchedWhenEmpty) {
    double largest = kUnwritten, smallest = kUnwritten;
    TFilter::MinMax(std::vector<double>{2.5}, 1, largest, smallest);
    EXPECT_EQ(largest, 2.5);
    EXPECT_EQ(smallest, 2.5);

    TFilter::MinMax(std::vector<double>{3, -1, kNaN, 7, 2}, 5, largest, smallest);
    EXPECT_EQ(largest, 7);
    EXPECT_EQ(smallest, -1);

    largest = smallest = kUnwritten;
    TFilter::MinMax(std::vector<double>{1, 2}, 0, largest, smallest);
    EXPECT_EQ(largest, kUnwritten);
    EXPECT_EQ(smallest, kUnwritten);
}

TEST(LeastSquaresLine, HandComputedAndStraightLines) {
    // y = {0, 1, 0}: slope 0, intercept 1/3.
    std::vector<double> out(3);
    TFilter::RemoveLeastSquaresLine(std::vector<double>{0, 1, 0}, out, 3);
    EXPECT_DOUBLE_EQ(out[0], -1.0 / 3);
    EXPECT_DOUBLE_EQ(out[1], 2.0 / 3);
    EXPECT_DOUBLE_EQ(out[2], -1.0 / 3);

    for (int n : {2, 3, 4096}) {
        std::vector<double> line(n), levelled(n, kUnwritten);
        for (int i = 0; i < n; ++i) line[i] = 3 + 2.0 * i;
        TFilter::RemoveLeastSquaresLine(line, levelled, n);
        for (int i = 0; i < n; ++i) ASSERT_NEAR(levelled[i], 0.0, 1e-8) << n << " " << i;
    }
}

TEST(LeastSquaresLine, SingleSampleAndEmpty) {
    // One sample has no slope; the result is 0, not a division of zero by zero.
    std::vector<double> out = {kUnwritten, kUnwritten};
    TFilter::RemoveLeastSquaresLine(std::vector<double>{42.0, 1.0}, out, 1);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], kUnwritten);

    TFilter::RemoveLeastSquaresLine(std::vector<double>{42.0}, out, 0);
    EXPECT_EQ(out[0], 0.0);
}

TEST(LeastSquaresLine, RandomAgainstNormalEquationsInLongDouble) {
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, 5.0);
    for (int n : {5, 777, 4096}) {
        std::vector<double> y(n), out(n);
        for (int i = 0; i < n; ++i) y[i] = -20.0 + 0.01 * i + noise(rng);
        // Centred normal equations in extended precision.
        long double mx = (n - 1) / 2.0L, my = 0;
        for (double v : y) my += v;
        my /= n;
        long double sxy = 0, sxx = 0;
        for (int i = 0; i < n; ++i) sxy += (i - mx) * (y[i] - my), sxx += (i - mx) * (i - mx);
        const long double b = sxy / sxx, a = my - b * mx;
        std::vector<double> inPlace = y;
        TFilter::RemoveLeastSquaresLine(y, out, n);
        TFilter::RemoveLeastSquaresLine(inPlace, inPlace, n);
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(out[i], static_cast<double>(y[i] - a - b * i), 1e-9) << n << " " << i;
            ASSERT_EQ(inPlace[i], out[i]);
        }
    }
}

TEST(GaussianMeanLine, ConstantsTruncateTowardZero) {
    const int n = 1000;
    for (double c : {7.0, -3.0, 1.5, -1.5, 0.0}) {
        std::vector<double> in(n, c), out(n, kUnwritten);
        TFilter::GaussianMeanLine(in, out, 500, n);
        for (int i = 0; i < n; ++i) {
            if (i < 250 || i > n - 251) {
                ASSERT_EQ(out[i], kUnwritten) << c << " " << i;
            } else {
                ASSERT_EQ(out[i], std::trunc(c)) << c << " " << i;
            }
        }
    }
}

TEST(GaussianMeanLine, ImpulseGivesTheWeightsCentredOneSampleLate) {
    // An impulse of height 996215 at j comes out as w[j - i + 250] at output i,
    // so the peak weight lands at i = j + 1.
    const int n = 1200, j = 600;
    std::vector<double> in(n, 0.0), out(n, kUnwritten);
    in[j] = 996215.0;
    TFilter::GaussianMeanLine(in, out, 500, n);
    for (int i = 250; i <= n - 251; ++i) {
        const int k = j - i + 250;
        ASSERT_EQ(out[i], k >= 0 && k < kGaussianTaps ? kGaussianWeights[k] : 0) << i;
    }
    EXPECT_EQ(out[j + 1], 4269);
}

TEST(GaussianMeanLine, ShortInputsAndOtherWindows) {
    std::vector<double> in(600, 5.0), out(600, kUnwritten);
    TFilter::GaussianMeanLine(in, out, 500, 500);  // needs 501 samples
    for (double v : out) ASSERT_EQ(v, kUnwritten);

    TFilter::GaussianMeanLine(in, out, 500, 501);
    EXPECT_EQ(out[249], kUnwritten);
    EXPECT_EQ(out[250], 5.0);
    EXPECT_EQ(out[251], kUnwritten);

    std::fill(out.begin(), out.end(), kUnwritten);
    TFilter::GaussianMeanLine(in, out, 501, 600);  // h = 250 as well
    EXPECT_EQ(out[250], 5.0);
    EXPECT_EQ(out[349], 5.0);
    EXPECT_EQ(out[350], kUnwritten);

    // A window narrower than the weights would read past the last sample.
    EXPECT_THROW(TFilter::GaussianMeanLine(in, out, 400, 600), std::out_of_range);
}

TEST(GaussianMeanLine, RandomDoublesMatchThePlainSum) {
    std::mt19937 rng(3);
    std::normal_distribution<double> d(0.0, 1234.5);
    for (int window : {500, 520, 640}) {
        for (int n : {501, 517, 4096, 8192}) {
            std::vector<double> in(kMaxSamples), fast(kMaxSamples, kUnwritten), ref(kMaxSamples, kUnwritten);
            for (int i = 0; i < n; ++i) in[i] = d(rng);
            TFilter::GaussianMeanLine(in, fast, window, n);
            RefMeanLine(in, ref, window, n);
            ASSERT_EQ(fast, ref) << window << " " << n;
            std::vector<double> same = in;  // the mean line may overwrite its input
            TFilter::GaussianMeanLine(same, same, window, n);
            for (int i = window / 2; i <= n - window / 2 - 1; ++i) ASSERT_EQ(same[i], ref[i]);
        }
    }
}

TEST(ValleySuppressedRoughness, LayoutOfAFullProfile) {
    const int n = 4096;
    std::vector<int32_t> raw(kMaxSamples, 0);
    for (int i = 0; i < n; ++i) raw[i] = 7 + 3 * i;  // a rising ramp: no valleys to suppress
    std::vector<double> out(kMaxSamples, kUnwritten);
    TFilter::ValleySuppressedRoughness(raw, out, n);
    // The mean line of a ramp is the ramp one sample earlier.
    for (int k = 0; k <= 3595; ++k) ASSERT_EQ(out[k], 3.0) << k;
    for (int k = 3596; k <= 3845; ++k) ASSERT_EQ(out[k], 7 + 3 * (k - 1)) << k;  // second mean line left over
    for (int k = 3846; k < n; ++k) ASSERT_EQ(out[k], 0.0) << k;
    for (int k = n; k < kMaxSamples; ++k) ASSERT_EQ(out[k], kUnwritten) << k;
}

TEST(ValleySuppressedRoughness, ConstantAndShortProfiles) {
    std::vector<int32_t> raw(kMaxSamples, -250);
    std::vector<double> out(kMaxSamples, kUnwritten);
    TFilter::ValleySuppressedRoughness(raw, out, 4096);
    for (int k = 0; k <= 3595; ++k) ASSERT_EQ(out[k], 0.0) << k;

    for (int n : {0, 1, 500}) {
        std::fill(out.begin(), out.end(), kUnwritten);
        TFilter::ValleySuppressedRoughness(raw, out, n);
        for (int k = 0; k < n; ++k) ASSERT_EQ(out[k], 0.0);
        EXPECT_EQ(out[n], kUnwritten);
    }
    std::fill(out.begin(), out.end(), kUnwritten);
    raw[250] = 1000;
    TFilter::ValleySuppressedRoughness(raw, out, 501);
    // Both mean lines at sample 250: Trunc(-250 + 1250 * w[250] / 996215) = Trunc(-244.64) = -244.
    EXPECT_EQ(out[0], 1000 + 244);
}

TEST(ValleySuppressedRoughness, SineLosesItsValleysToTheMeanLine) {
    // A sine of amplitude A, short against the cutoff: the first mean line is
    // about 0, the valley-suppressed profile a rectified sine with mean A/pi,
    // so the roughness values centre on -A/pi and span 2A. Only samples whose
    // whole window lies in the suppressed part (500 .. n-499) show it.
    const int n = 4096;
    const double a = 1000.0;
    std::vector<int32_t> raw(kMaxSamples, 0);
    for (int i = 0; i < n; ++i) raw[i] = static_cast<int32_t>(std::lround(a * std::sin(2 * std::numbers::pi * i / 40.0)));
    std::vector<double> out(kMaxSamples);
    TFilter::ValleySuppressedRoughness(raw, out, n);
    double mean = 0, hi = -1e9, lo = 1e9;
    for (int k = 500 - 250; k <= n - 499 - 250; ++k) {
        mean += out[k];
        hi = std::max(hi, out[k]);
        lo = std::min(lo, out[k]);
    }
    mean /= n - 499 - 500 + 1;
    // Within 0.5 % of A: the sampled sine, the cut-off weights and the
    // truncated mean lines move the mean line by a few units.
    EXPECT_NEAR(mean, -a / std::numbers::pi, 0.005 * a);
    EXPECT_NEAR(hi, a - a / std::numbers::pi, 0.005 * a);
    EXPECT_NEAR(lo, -a - a / std::numbers::pi, 0.005 * a);
}

TEST(ValleySuppressedRoughness, RandomProfilesMatchTheTwoPlainStages) {
    std::mt19937 rng(2024);
    struct Range { int32_t lo, hi; };
    // Tester samples are 16-bit; the widest 32-bit values still sum exactly.
    const Range ranges[] = {{-8000, 8000}, {-32768, 32767}, {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}};
    for (const auto& r : ranges) {
        for (int n : {501, 531, 533, 1000, 4096, 8192}) {
            std::vector<int32_t> raw = RandomRaw(rng, n, r.lo, r.hi);
            // Add a waviness so that the valley suppression has work to do.
            if (r.hi <= 32767)
                for (int i = 0; i < n; ++i) raw[i] = raw[i] / 4 + static_cast<int32_t>(3000 * std::sin(i / 300.0));
            std::vector<double> out(kMaxSamples, kUnwritten);
            TFilter::ValleySuppressedRoughness(raw, out, n);
            ASSERT_EQ(out, RefValley(raw, n)) << r.hi << " " << n;
        }
    }
}

TEST(RangeChecks, CountsPastTheArraysAreRefusedBeforeWriting) {
    std::vector<double> big(kMaxSamples + 10, 1.0), small(100, 1.0), out(kMaxSamples + 10, kUnwritten);
    std::vector<int32_t> raw(kMaxSamples + 10, 1);
    double a = 0, b = 0;
    EXPECT_THROW(TFilter::MaterialRatio(big, kMaxSamples + 1, 0.0), std::out_of_range);
    EXPECT_THROW(TFilter::MaterialRatio(small, 101, 0.0), std::out_of_range);
    EXPECT_THROW(TFilter::MinMax(small, 101, a, b), std::out_of_range);
    EXPECT_THROW(TFilter::RemoveLeastSquaresLine(big, small, 101), std::out_of_range);
    EXPECT_THROW(TFilter::GaussianMeanLine(big, out, 500, kMaxSamples + 1), std::out_of_range);
    EXPECT_THROW(TFilter::ValleySuppressedRoughness(raw, out, kMaxSamples + 1), std::out_of_range);
    std::vector<double> levels(5), ratios(4);
    EXPECT_THROW(TFilter::MaterialRatios(small, 10, levels, ratios), std::out_of_range);
    for (double v : out) ASSERT_EQ(v, kUnwritten);
    EXPECT_EQ(small[0], 1.0);
}
