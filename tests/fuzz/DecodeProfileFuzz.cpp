// The record's counts come from the tester or from a file and may be anything.
// The input sets RawByteCount, N, M and the unit system (bytes 0-12) and the
// profile bytes (from byte 13 on). Decoding must either refuse the counts with
// std::out_of_range, changing nothing, or stay within the record's arrays and
// give finite profiles and curves; a round trip through English units must
// bring the traced profile back.
#include "analysis/MaterialRatioCurves.h"
#include "analysis/MeasurementRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

using namespace rugolens;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

int32_t Int32At(const uint8_t* data, size_t size, size_t offset) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(offset + i < size ? data[offset + i] : 0) << (8 * i);
    return static_cast<int32_t>(v);
}

bool AllFinite(const double* values, int n) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One record for every input, as the program keeps one for its whole run.
    static auto* r = new TMeasurementRecord();
    r->RawByteCount = Int32At(data, size, 0);
    r->PointsPerTwoCutoffs = Int32At(data, size, 4);
    r->SamplingLengths = Int32At(data, size, 8);
    r->UnitSystem = size > 12 ? data[12] % 2 : 0;
    if (size > 13) std::memcpy(r->RawBytes.data(), data + 13, std::min<size_t>(size - 13, r->RawBytes.size()));

    const int32_t sampleCountBefore = r->SampleCount;
    const int32_t evaluationBefore = r->EvaluationCount;
    const int32_t rawBefore = r->RawSamples[0];
    const int32_t m = r->SamplingLengths < 1 || r->SamplingLengths > 5 ? 5 : r->SamplingLengths;
    const int64_t evaluation = static_cast<int64_t>(r->PointsPerTwoCutoffs) * m / 2;
    const bool acceptable =
        r->RawByteCount <= 16384 && evaluation >= 0 && evaluation <= 8192;
    try {
        r->DecodeProfile();
    } catch (const std::out_of_range&) {
        Check(!acceptable);
        Check(r->SampleCount == sampleCountBefore && r->EvaluationCount == evaluationBefore);
        Check(r->RawSamples[0] == rawBefore);
        return 0;
    }
    Check(acceptable);
    const int n = r->SampleCount;
    Check(n == (r->RawByteCount > 0 ? r->RawByteCount / 4 : 0));
    Check(r->SamplingLengths >= 1 && r->SamplingLengths <= 5);
    // Never more than the channel received.
    Check(r->EvaluationCount == std::min<int64_t>(evaluation, n));
    Check(AllFinite(r->PrimaryProfile.data(), n) && AllFinite(r->RkProfile.data(), n));
    Check(AllFinite(r->MrCurve.data(), 100) && AllFinite(r->RkCurve.data(), 100));
    for (double v : r->RkCurve) Check(v >= 0.0 && v <= 100.0);
    Check(r->MrLevelStep >= 0.0 && r->RkLevelStep >= 0.0);
    const RkEvaluation rk = EvaluateRk(r->RkProfile, r->EvaluationCount, HeightUnitOf(r->UnitSystem));
    Check(std::isfinite(rk.Rk) && std::isfinite(rk.Rpk) && std::isfinite(rk.Rvk));

    // To the other unit system and back.
    const double traced = n > 0 ? r->ProfileSamples[n - 1] : 0.0;
    const uint8_t unit = r->UnitSystem;
    r->SwitchUnits(1 - unit);
    r->SwitchUnits(unit);
    if (n > 0) Check(std::abs(r->ProfileSamples[n - 1] - traced) <= 1e-9 * std::max(1.0, std::abs(traced)));
    return 0;
}
