// The PC-side maths of one measurement: 4096 traced samples levelled, the
// valley-suppressed Rk profile (two Gaussian mean lines), the tester's and the
// Rk material-ratio curves and the Rk evaluation. Decoding adds little to it;
// the whole post-processing must stay well under a millisecond.
#include "analysis/FilterUnit.h"
#include "analysis/MaterialRatioCurves.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace rugolens;

constexpr int kSamples = 4096;
constexpr int kEvaluationCount = 3255;  // 1302 points per two cutoffs, 5 sampling lengths

struct Measurement {
    std::vector<int32_t> raw = std::vector<int32_t>(kMaxSamples);
    std::vector<double> profile = std::vector<double>(kMaxSamples);
    std::vector<double> roughness = std::vector<double>(kMaxSamples);
    std::array<int32_t, kCurvePoints> mrRaw{};

    Measurement() {
        // A plateau-honed surface on a slight tilt: a waviness, fine roughness
        // and deep scattered valleys, in hundredths of a micrometre.
        std::mt19937 rng(1234);
        std::normal_distribution<double> fine(0.0, 40.0);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < kSamples; ++i) {
            double v = 0.3 * i + 300.0 * std::sin(i / 400.0) + fine(rng);
            if (u(rng) < 0.02) v -= 600.0 * u(rng);
            raw[i] = static_cast<int32_t>(std::lround(v));
            profile[i] = raw[i] / 100.0;
            roughness[i] = fine(rng) / 100.0;
        }
        for (int i = 0; i < kCurvePoints; ++i) mrRaw[i] = i * 10;
    }
};

void BM_PostProcessing(benchmark::State& state) {
    Measurement m;
    std::vector<double> primary(kMaxSamples), rkProfile(kMaxSamples);
    std::array<double, kCurvePoints> mrCurve{}, rkCurve{};
    for (auto _ : state) {
        TFilter::ValleySuppressedRoughness(m.raw, rkProfile, kSamples);
        TFilter::RemoveLeastSquaresLine(m.profile, primary, kSamples);
        double mrStep = BuildMrCurve(m.mrRaw, mrCurve, kCurvePoints, m.roughness, kEvaluationCount);
        double rkStep = BuildRkCurve(rkProfile, kEvaluationCount, rkCurve, kCurvePoints);
        RkEvaluation rk = EvaluateRk(rkProfile, kEvaluationCount, HeightUnit::Micrometre);
        benchmark::DoNotOptimize(mrStep);
        benchmark::DoNotOptimize(rkStep);
        benchmark::DoNotOptimize(rk);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PostProcessing)->Unit(benchmark::kMicrosecond);

void BM_ValleySuppressedRoughness(benchmark::State& state) {
    Measurement m;
    std::vector<double> out(kMaxSamples);
    for (auto _ : state) {
        TFilter::ValleySuppressedRoughness(m.raw, out, kSamples);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ValleySuppressedRoughness)->Unit(benchmark::kMicrosecond);

void BM_Curves(benchmark::State& state) {
    Measurement m;
    std::vector<double> rkProfile(kMaxSamples);
    TFilter::ValleySuppressedRoughness(m.raw, rkProfile, kSamples);
    std::array<double, kCurvePoints> rkCurve{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(BuildRkCurve(rkProfile, kEvaluationCount, rkCurve, kCurvePoints));
        benchmark::DoNotOptimize(EvaluateRk(rkProfile, kEvaluationCount, HeightUnit::Micrometre));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Curves)->Unit(benchmark::kMicrosecond);

}  // namespace
