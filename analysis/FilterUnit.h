// PC-side profile filters and the two statistics the material-ratio
// evaluation is built on.
//
// Conventions shared by every operation:
// - A sample array is handed in as a span (its real extent) plus a count n of
//   the entries to use, as the measurement record keeps fixed arrays of 8192
//   entries and a separate count. A count n <= 0 means "no samples".
// - A count that reaches past the span or past kMaxSamples is refused with
//   std::out_of_range before anything is written: the operation in progress
//   is aborted, as any range error aborts it, and the caller shows the text.
// - Results follow IEEE double arithmetic in the order written down for each
//   operation; the material-ratio curves and the Rk values derived from them
//   are compared digit for digit with earlier results, so neither the order of
//   the sums nor the truncations may change.
// Pure functions: no state, no allocation beyond fixed working arrays.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace rugolens {

// Largest sample array the record keeps (two channels of 4096 samples).
inline constexpr int kMaxSamples = 8192;

// The Gaussian weighting function for a cutoff of about 500 sample spacings,
// scaled to integers. The tester always delivers the same number of samples
// per cutoff length, so one fixed window serves every cutoff.
inline constexpr int kGaussianTaps = 499;
inline constexpr int kGaussianWindow = 500;      // the window the program uses
inline constexpr int64_t kGaussianWeightSum = 996215;

namespace detail {
inline constexpr int kGaussianHalf[250] = {
    126, 130, 134, 137, 141, 145, 149, 154, 158, 162,  // 0
    167, 171, 176, 181, 186, 191, 196, 201, 206, 212,  // 10
    217, 223, 229, 235, 241, 247, 254, 260, 267, 273,  // 20
    280, 287, 295, 302, 309, 317, 325, 333, 341, 349,  // 30
    357, 366, 375, 384, 393, 402, 411, 421, 431, 441,  // 40
    451, 461, 471, 482, 493, 504, 515, 526, 538, 550,  // 50
    562, 574, 586, 599, 611, 624, 638, 651, 664, 678,  // 60
    692, 706, 721, 735, 750, 765, 780, 796, 811, 827,  // 70
    843, 860, 876, 893, 910, 927, 944, 962, 980, 998,  // 80
    1016, 1035, 1053, 1072, 1091, 1110, 1130, 1150, 1170, 1190,  // 90
    1210, 1231, 1252, 1273, 1294, 1315, 1337, 1359, 1381, 1403,  // 100
    1425, 1448, 1471, 1494, 1517, 1540, 1564, 1587, 1611, 1635,  // 110
    1659, 1684, 1708, 1733, 1758, 1783, 1808, 1833, 1859, 1885,  // 120
    1910, 1936, 1962, 1988, 2015, 2041, 2067, 2094, 2121, 2147,  // 130
    2174, 2201, 2228, 2255, 2283, 2310, 2337, 2365, 2392, 2419,  // 140
    2447, 2474, 2502, 2530, 2557, 2585, 2612, 2640, 2667, 2695,  // 150
    2723, 2750, 2777, 2805, 2832, 2860, 2887, 2914, 2941, 2968,  // 160
    2995, 3022, 3048, 3075, 3102, 3128, 3154, 3180, 3206, 3232,  // 170
    3258, 3283, 3308, 3333, 3358, 3383, 3407, 3432, 3456, 3479,  // 180
    3503, 3526, 3550, 3572, 3595, 3617, 3639, 3661, 3683, 3704,  // 190
    3725, 3745, 3765, 3785, 3805, 3824, 3843, 3862, 3880, 3898,  // 200
    3915, 3933, 3949, 3966, 3982, 3997, 4013, 4027, 4042, 4056,  // 210
    4070, 4083, 4095, 4108, 4120, 4131, 4142, 4153, 4163, 4173,  // 220
    4182, 4191, 4199, 4207, 4214, 4221, 4228, 4234, 4239, 4244,  // 230
    4249, 4253, 4257, 4260, 4262, 4265, 4266, 4268, 4268, 4269,  // 240
};

constexpr std::array<int32_t, kGaussianTaps> MirrorGaussian() {
    std::array<int32_t, kGaussianTaps> w{};
    for (int k = 0; k < 250; ++k) {
        w[k] = kGaussianHalf[k];
        w[kGaussianTaps - 1 - k] = kGaussianHalf[k];
    }
    return w;
}

constexpr int64_t SumOf(const std::array<int32_t, kGaussianTaps>& w) {
    int64_t s = 0;
    for (int32_t v : w) s += v;
    return s;
}
}  // namespace detail

// w[0] .. w[498], symmetric about w[249].
inline constexpr std::array<int32_t, kGaussianTaps> kGaussianWeights = detail::MirrorGaussian();
static_assert(kGaussianWeights[249] == 4269);
static_assert(detail::SumOf(kGaussianWeights) == kGaussianWeightSum);

// Samples lost at each end of the Rk profile: half the Gaussian window.
inline constexpr int kRkMargin = kGaussianWindow / 2;

class TFilter {
public:
    // Fraction (0 .. 1) of values[0 .. n-1] that are >= level; 0 when n <= 0.
    // level is in the unit of the values (any height unit).
    static double MaterialRatio(std::span<const double> values, int n, double level);

    // ratios[i] = MaterialRatio(values, n, levels[i]) for every level, equal to
    // it bit for bit. Levels running from the top down (as every curve asks
    // for them) cost one pass over the samples instead of one per level.
    // ratios needs as many entries as levels.
    static void MaterialRatios(std::span<const double> values, int n, std::span<const double> levels,
                               std::span<double> ratios);

    // largest starts at -9999999.0 and takes every value greater than it;
    // smallest starts at 99999999.0 and takes every value smaller than it
    // (NaN never replaces either). When n <= 0 neither output is written, so
    // callers start them at a value of their choice (usually 0).
    static void MinMax(std::span<const double> values, int n, double& largest, double& smallest);

    // output[i] = input[i] - (a + b*i), i = 0 .. n-1, where a + b*x is the
    // least-squares line through (i, input[i]): the traced profile levelled.
    // Heights in any unit, x in sample indices. A single sample has no slope:
    // its line is its own value and the output is 0. Nothing is done for
    // n <= 0. input and output may be the same array.
    static void RemoveLeastSquaresLine(std::span<const double> input, std::span<double> output, int n);

    // Gaussian mean line with the fixed 499 weights, for a window of L samples
    // (the program passes 500) and h = L / 2: for i = h .. n-h-1
    //   output[i] = Trunc(sum over k = 0..498 of w[k] * input[i - h + k] / 996215),
    // truncated toward zero to a whole number of the input's unit (the centre
    // weight w[249] lands on input[i - 1] for L = 500). Entries outside
    // h .. n-h-1 are not written; nothing is done for n < 2h + 1. Windows
    // below 498 would reach past the last sample and are refused
    // (std::out_of_range). input and output may be the same array: the mean
    // line is computed from the input as it was on entry.
    static void GaussianMeanLine(std::span<const double> input, std::span<double> output, int window, int n);

    // Two-stage roughness with valleys suppressed, for the Rk evaluation.
    // input: n raw samples (hundredths of a micrometre, the record's
    // RawSamples); output: n entries. Steps: mean line Q of the input; the
    // profile below Q raised to it (samples 250 .. n-251); mean line M of that
    // profile; output[i - 250] = input[i] - M[i] for i = 250 .. n-251.
    // So output[k], k = 0 .. n-501, is the roughness value of input sample
    // k + 250 (a whole number of hundredths of a micrometre). The entries
    // output[n-500] .. output[n-251] keep second-mean-line values and
    // output[n-250] .. output[n-1] are 0; callers read only the evaluated
    // count. For n < 501 the output is n zeros.
    static void ValleySuppressedRoughness(std::span<const int32_t> input, std::span<double> output, int n);
};

}  // namespace rugolens
