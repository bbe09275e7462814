// One measurement as it arrives from the tester, made usable: the results
// reply decoded into the record, the 16384 profile bytes decoded into 4096 +
// 4096 samples, the primary profile levelled, the valley-suppressed Rk
// profile with its two Gaussian mean lines, both material-ratio curves and
// the Rk evaluation. The target is well under a millisecond on one core.
#include "analysis/MaterialRatioCurves.h"
#include "analysis/MeasurementRecord.h"
#include "instrument/FrameCodec.h"
#include "instrument/ResultsReply.h"
#include "simulator/TesterSimulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

using namespace rugolens;

struct Arrived {
    std::vector<uint8_t> results;  // the whole results reply
    std::vector<uint8_t> profile;  // the 16 blocks' bytes
};

Arrived FromTheTester(uint64_t seed) {
    const sim::Measurement m = sim::MakeMeasurement(seed, sim::Conditions{}, sim::DateTime{});
    return {frame::BuildReply(0xA0, 0, m.ResultsData(0xA0)), m.ProfileBytes()};
}

void BM_DecodeMeasurement(benchmark::State& state) {
    const Arrived a = FromTheTester(7);
    auto record = std::make_unique<TMeasurementRecord>();
    TMeasurementRecord& r = *record;
    for (auto _ : state) {
        ApplyResults(DecodeResultsReply(a.results), r);
        std::copy(a.profile.begin(), a.profile.end(), r.RawBytes.begin());
        r.RawByteCount = static_cast<int32_t>(a.profile.size());
        r.DecodeProfile();
        RkEvaluation rk = EvaluateRk(r.RkProfile, r.EvaluationCount, HeightUnitOf(r.UnitSystem));
        benchmark::DoNotOptimize(rk);
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = r.SampleCount;
    state.counters["evaluated"] = r.EvaluationCount;
}
BENCHMARK(BM_DecodeMeasurement)->Unit(benchmark::kMicrosecond);

void BM_ResultsReply(benchmark::State& state) {
    const Arrived a = FromTheTester(7);
    for (auto _ : state) {
        TResultsReply r = DecodeResultsReply(a.results);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ResultsReply);

}  // namespace
