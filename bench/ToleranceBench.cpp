// A tolerance judged and summarised over 10,000 values of one parameter, the
// size of a year's series in a busy workshop: reading the tolerance, the
// verdict of a two-item tolerance, and n, mean, s, min, max, Cp/Cpk with the
// individuals chart's limits. The work itself must take well under the
// 200 ms a selection of stored rows may take in all.
#include "analysis/ProcessStatistics.h"
#include "analysis/Tolerance.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace rugolens;

constexpr int kValues = 10000;

std::vector<double> Series(unsigned seed, double mean, double spread) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(mean, spread);
    std::vector<double> v(kValues);
    for (double& x : v) x = d(rng);
    return v;
}

void BM_ParseTolerance(benchmark::State& state) {
    const std::vector<std::string> labels = IsoParameterLabels();
    for (auto _ : state) {
        ToleranceParse p = ParseTolerance("U Rz max 6.3; L Ra 0.2; Ra 0.8", labels);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_ParseTolerance);

void BM_VerdictOverTenThousandValues(benchmark::State& state) {
    const std::vector<std::string> labels = IsoParameterLabels();
    const ToleranceLimits tolerance = ParseTolerance("Rz max 6.3; Ra 0.8", labels).Limits;
    // Values that never decide early: the max rule looks at every one.
    const std::vector<std::vector<double>> values{Series(1, 4.0, 0.3), Series(2, 0.6, 0.05)};
    for (auto _ : state) {
        PartVerdict v = JudgePart(tolerance, values);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kValues);
}
BENCHMARK(BM_VerdictOverTenThousandValues)->Unit(benchmark::kMicrosecond);

void BM_StatisticsOverTenThousandValues(benchmark::State& state) {
    const std::vector<double> values = Series(3, 0.6, 0.05);
    for (auto _ : state) {
        const SeriesStatistics s = Summarise(values);
        Capability c = CapabilityOf(s, 0.8, 0.2);
        ControlLimits l = IndividualsLimits(values);
        benchmark::DoNotOptimize(c);
        benchmark::DoNotOptimize(l);
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_StatisticsOverTenThousandValues)->Unit(benchmark::kMicrosecond);

}  // namespace
