// The results reply comes from the serial line: any bytes, any length. The
// decoder must read within them, give finite values and a date that is either
// valid or refused, and the record must take the result without harm.
#include "analysis/MeasurementRecord.h"
#include "instrument/ResultsReply.h"

#include <cmath>
#include <cstdlib>
#include <span>

using namespace rugolens;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> reply(data, size);
    const TResultsReply r = DecodeResultsReply(reply);

    Check(r.Year >= 2000 && r.Year <= 2255);
    Check(r.HasConditions == (r.Command == 0xA2));
    for (const auto& v : r.Values) Check(std::isfinite(v.Amount));
    for (int32_t c : r.MrCurveRaw) Check(c >= 0 && c <= 65535);
    if (const auto date = r.Date()) {
        Check(r.Month >= 1 && r.Month <= 12 && r.Day >= 1 && r.Day <= 31);
        Check(r.Hour < 24 && r.Minute < 60 && r.Second < 60);
        Check(*date > 36525.0 && *date < 130028.0);  // 2000-01-01 .. 2256-01-01
    }
    // Decoding the same bytes twice gives the same answer.
    const TResultsReply again = DecodeResultsReply(reply);
    Check(again.PointsPerTwoCutoffs == r.PointsPerTwoCutoffs && again.MrCurveRaw == r.MrCurveRaw);

    static auto* record = new TMeasurementRecord();
    ApplyResults(r, *record);
    Check(record->PointsPerTwoCutoffs == r.PointsPerTwoCutoffs);
    Check(record->SamplingLengths == r.SamplingLengths);
    Check(record->ISOSet.At(0)->value == r.Values[0].Amount);  // Ra, propagated
    return 0;
}
