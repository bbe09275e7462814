#include "analysis/FilterUnit.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace rugolens {

namespace {

// Refuses a count that reaches past the array handed in or past the record's
// arrays; a count <= 0 is always accepted (it means "no samples").
void CheckCount(const char* operation, int n, size_t extent) {
    const size_t limit = std::min(extent, static_cast<size_t>(kMaxSamples));
    if (n > 0 && static_cast<size_t>(n) > limit) {
        throw std::out_of_range(std::string(operation) + ": " + std::to_string(n) +
                                " samples requested, the array holds " + std::to_string(limit));
    }
}

// sums[j] = sum over k = 0..498 of w[k] * x[j + k], j = 0 .. count-1, each sum
// accumulated from 0.0 in increasing k exactly as a plain double loop would
// (the loops are only interchanged so that the inner one runs over outputs).
// x must hold count + 498 entries.
void ConvolveInOrder(const double* __restrict x, double* __restrict sums, int count) {
    constexpr int kBlock = 512;  // outputs kept hot in the first-level cache
    for (int j0 = 0; j0 < count; j0 += kBlock) {
        const int m = std::min(kBlock, count - j0);
        double* __restrict acc = sums + j0;
        for (int j = 0; j < m; ++j) acc[j] = 0.0;
        for (int k = 0; k < kGaussianTaps; ++k) {
            const double wk = kGaussianWeights[k];
            const double* __restrict src = x + j0 + k;
            for (int j = 0; j < m; ++j) acc[j] += wk * src[j];
        }
    }
}

// The mean line of `input` (n entries) into `output` for i = h .. n-h-1; the
// caller has checked that 2h + 1 <= n and h >= 249.
void MeanLine(const double* input, double* output, int h, int n) {
    const int first = h;
    const int count = n - 2 * h;  // outputs h .. n-h-1
    double sums[kMaxSamples];
    ConvolveInOrder(input + first - h, sums, count);
    for (int j = 0; j < count; ++j) {
        output[first + j] = std::trunc(sums[j] / static_cast<double>(kGaussianWeightSum));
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
    MeanLine(input.data(), output.data(), h, n);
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

    MeanLine(profile, firstMean, h, n);
    for (int i = h; i <= n - h - 1; ++i) {
        if (profile[i] - firstMean[i] < 0) profile[i] = firstMean[i];
    }
    MeanLine(profile, output.data(), h, n);
    for (int i = h; i <= n - h - 1; ++i) {
        output[i - h] = static_cast<double>(input[i]) - output[i];
    }
}

}  // namespace rugolens
