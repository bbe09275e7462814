#include "analysis/FilterUnit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define RUGOLENS_X86_DISPATCH 1
#endif

namespace rugolens {

namespace {

// Refuses a count that reaches past the array handed in or past the record's
// arrays; a count <= 0 is always accepted (it means "no samples").
void CheckCount(const char* operation, int n, size_t extent) {
    const size_t limit = std::min(extent, static_cast<size_t>(kMaxSamples));
    if (n > 0 && static_cast<size_t>(n) > limit) {
        throw std::out_of_range(std::string(operation) + ": " + std::to_string(n) +
                                " samples requested, at most " + std::to_string(limit));
    }
}

// Two doubles: the width every x86-64 processor offers.
using V2 = double __attribute__((vector_size(16)));

inline V2 Load2(const double* p) {
    V2 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store2(double* p, V2 v) { std::memcpy(p, &v, sizeof v); }

constexpr int kCentre = (kGaussianTaps - 1) / 2;  // 249, the peak weight

constexpr std::array<double, kGaussianTaps> WeightsAsDouble() {
    std::array<double, kGaussianTaps> w{};
    for (int k = 0; k < kGaussianTaps; ++k) w[k] = kGaussianWeights[k];
    return w;
}
constexpr std::array<double, kGaussianTaps> kWeights = WeightsAsDouble();

// sums[j] = sum over k = 0..498 of w[k] * x[j + k], j = 0 .. count-1, each sum
// accumulated from 0.0 in increasing k exactly as a plain double loop would:
// only the loops over outputs are blocked and run side by side.
// x must hold count + 498 entries.
void ConvolveInOrder(const double* x, double* sums, int count) {
    constexpr int kVectors = 4;
    constexpr int kBlock = 2 * kVectors;
    int j0 = 0;
    for (; j0 + kBlock <= count; j0 += kBlock) {
        V2 acc[kVectors] = {};
        for (int k = 0; k < kGaussianTaps; ++k) {
            const double wk = kWeights[k];
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) acc[v] = acc[v] + wk * Load2(x + j0 + 2 * v + k);
        }
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) Store2(sums + j0 + 2 * v, acc[v]);
    }
    for (; j0 < count; ++j0) {
        double s = 0.0;
        for (int k = 0; k < kGaussianTaps; ++k) s += kWeights[k] * x[j0 + k];
        sums[j0] = s;
    }
}

// The same sums for whole-number samples of at most 2^31 in magnitude. Every
// product and partial sum is then an integer below 2^52 and so exact in a
// double, whatever the order and whether fused or not: the symmetric weights
// are folded (one product per pair of samples) and the result is bit for bit
// that of ConvolveInOrder.
void ConvolveWholeBaseline(const double* x, double* sums, int count) {
    constexpr int kVectors = 4;
    constexpr int kBlock = 2 * kVectors;
    int j0 = 0;
    for (; j0 + kBlock <= count; j0 += kBlock) {
        const double* base = x + j0;
        V2 acc[kVectors] = {};
        for (int k = 0; k < kCentre; ++k) {
            const double wk = kWeights[k];
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                acc[v] = acc[v] + wk * (Load2(base + 2 * v + k) + Load2(base + 2 * v + kGaussianTaps - 1 - k));
            }
        }
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            Store2(sums + j0 + 2 * v, acc[v] + kWeights[kCentre] * Load2(base + 2 * v + kCentre));
        }
    }
    ConvolveInOrder(x + j0, sums + j0, count - j0);
}

#ifdef RUGOLENS_X86_DISPATCH
[[gnu::target("avx2,fma")]] void ConvolveWholeAvx2(const double* x, double* sums, int count) {
    constexpr int kVectors = 8;  // enough independent sums to keep both FMA units busy
    constexpr int kBlock = 4 * kVectors;
    int j0 = 0;
    for (; j0 + kBlock <= count; j0 += kBlock) {
        const double* base = x + j0;
        __m256d acc[kVectors];
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) acc[v] = _mm256_setzero_pd();
        for (int k = 0; k < kCentre; ++k) {
            const __m256d wk = _mm256_set1_pd(kWeights[k]);
#pragma GCC unroll 8
            for (int v = 0; v < kVectors; ++v) {
                const __m256d pair = _mm256_add_pd(_mm256_loadu_pd(base + 4 * v + k),
                                                   _mm256_loadu_pd(base + 4 * v + kGaussianTaps - 1 - k));
                acc[v] = _mm256_fmadd_pd(wk, pair, acc[v]);
            }
        }
        const __m256d wc = _mm256_set1_pd(kWeights[kCentre]);
#pragma GCC unroll 8
        for (int v = 0; v < kVectors; ++v) {
            _mm256_storeu_pd(sums + j0 + 4 * v,
                             _mm256_fmadd_pd(wc, _mm256_loadu_pd(base + 4 * v + kCentre), acc[v]));
        }
    }
    ConvolveWholeBaseline(x + j0, sums + j0, count - j0);
}

#endif

void ConvolveWhole(const double* x, double* sums, int count) {
#ifdef RUGOLENS_X86_DISPATCH
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2) {
        ConvolveWholeAvx2(x, sums, count);
        return;
    }
#endif
    ConvolveWholeBaseline(x, sums, count);
}

// The mean line of `input` (n entries) into `output` for i = h .. n-h-1; the
// caller has checked that 2h + 1 <= n and h >= 249. `wholeSamples` selects
// the folded sums, valid only for whole numbers of at most 2^31.
void MeanLine(const double* input, double* output, int h, int n, bool wholeSamples) {
    const int count = n - 2 * h;  // outputs h .. n-h-1
    double sums[kMaxSamples];
    if (wholeSamples) {
        ConvolveWhole(input, sums, count);
    } else {
        ConvolveInOrder(input, sums, count);
    }
    for (int j = 0; j < count; ++j) {
        output[h + j] = std::trunc(sums[j] / static_cast<double>(kGaussianWeightSum));
    }
}

}  // namespace

double TFilter::MaterialRatio(std::span<const double> values, int n, double level) {
    CheckCount("MaterialRatio", n, values.size());
    if (n <= 0) return 0.0;
    int count = 0;
    for (int i = 0; i < n; ++i) count += values[i] >= level ? 1 : 0;
    return static_cast<double>(count) / static_cast<double>(n);
}

void TFilter::MaterialRatios(std::span<const double> values, int n, std::span<const double> levels,
                             std::span<double> ratios) {
    CheckCount("MaterialRatios", n, values.size());
    if (ratios.size() < levels.size()) {
        throw std::out_of_range("MaterialRatios: " + std::to_string(levels.size()) + " levels, " +
                                std::to_string(ratios.size()) + " results");
    }
    constexpr size_t kMaxLevels = 128;
    const size_t m = levels.size();
    bool fromTop = m <= kMaxLevels;
    for (size_t i = 0; fromTop && i < m; ++i) {
        if (std::isnan(levels[i]) || (i > 0 && levels[i] > levels[i - 1])) fromTop = false;
    }
    if (!fromTop || n <= 0) {
        for (size_t i = 0; i < m; ++i) ratios[i] = MaterialRatio(values, n, levels[i]);
        return;
    }
    if (m == 0) return;

    // A sample v lies at or above levels[p .. m-1], where p is the first level
    // <= v; counting the samples per p and summing gives the count per level.
    // The level spacing only guesses p; the comparisons settle it.
    int firstAtOrBelow[kMaxLevels + 1] = {};
    const double top = levels[0];
    const double bottom = levels[m - 1];
    const double perUnit = top > bottom ? static_cast<double>(m - 1) / (top - bottom) : 0.0;
    const int last = static_cast<int>(m) - 1;
    for (int j = 0; j < n; ++j) {
        const double v = values[j];
        if (!(v >= bottom)) continue;  // below every level (or not a number)
        int p = 0;
        if (!(v >= top)) {
            const double guess = (top - v) * perUnit;
            p = guess > 0.0 ? (guess < last ? static_cast<int>(guess) : last) : 0;
            while (p < last && levels[p] > v) ++p;
            while (p > 0 && levels[p - 1] <= v) --p;
        }
        ++firstAtOrBelow[p];
    }
    int count = 0;
    for (size_t i = 0; i < m; ++i) {
        count += firstAtOrBelow[i];
        ratios[i] = static_cast<double>(count) / static_cast<double>(n);
    }
}

void TFilter::MinMax(std::span<const double> values, int n, double& largest, double& smallest) {
    CheckCount("MinMax", n, values.size());
    if (n <= 0) return;
    double hi = -9999999.0;
    double lo = 99999999.0;
    for (int i = 0; i < n; ++i) {
        if (values[i] > hi) hi = values[i];
        if (values[i] < lo) lo = values[i];
    }
    largest = hi;
    smallest = lo;
}

void TFilter::RemoveLeastSquaresLine(std::span<const double> input, std::span<double> output, int n) {
    CheckCount("RemoveLeastSquaresLine", n, std::min(input.size(), output.size()));
    if (n <= 0) return;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = i;
        const double y = input[i];
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double dn = n;
    const double denominator = sxx - sx * sx / dn;
    // One sample (the only case with a zero denominator) has no slope.
    const double b = denominator != 0.0 ? (sxy - sx * sy / dn) / denominator : 0.0;
    const double a = (sy - b * sx) / dn;
    for (int i = 0; i < n; ++i) output[i] = input[i] - a - b * static_cast<double>(i);
}

void TFilter::GaussianMeanLine(std::span<const double> input, std::span<double> output, int window, int n) {
    CheckCount("GaussianMeanLine", n, std::min(input.size(), output.size()));
    const int h = window / 2;
    if (h < (kGaussianTaps - 1) / 2) {
        throw std::out_of_range("GaussianMeanLine: window " + std::to_string(window) +
                                " is narrower than the 499 weights");
    }
    if (n <= 0 || n < 2 * h + 1) return;
    MeanLine(input.data(), output.data(), h, n, false);
}

void TFilter::ValleySuppressedRoughness(std::span<const int32_t> input, std::span<double> output, int n) {
    CheckCount("ValleySuppressedRoughness", n, std::min(input.size(), output.size()));
    if (n <= 0) return;
    constexpr int h = kGaussianWindow / 2;
    double profile[kMaxSamples];
    double firstMean[kMaxSamples];
    for (int i = 0; i < n; ++i) {
        profile[i] = input[i];
        firstMean[i] = 0.0;
        output[i] = 0.0;
    }
    if (n < 2 * h + 1) return;

    MeanLine(profile, firstMean, h, n, true);
    for (int i = h; i <= n - h - 1; ++i) {
        if (profile[i] - firstMean[i] < 0) profile[i] = firstMean[i];
    }
    MeanLine(profile, output.data(), h, n, true);
    for (int i = h; i <= n - h - 1; ++i) {
        output[i - h] = static_cast<double>(input[i]) - output[i];
    }
}

}  // namespace rugolens
