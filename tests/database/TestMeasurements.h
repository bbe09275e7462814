// Measurements for the database tests, made the way a fetched one is: the
// tester simulator's results reply and profile, decoded by the record.
#pragma once

#include "analysis/ClockDate.h"
#include "analysis/MeasurementRecord.h"
#include "files/MeasurementFile.h"
#include "instrument/FrameCodec.h"
#include "instrument/ResultsReply.h"
#include "simulator/TesterSimulator.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>

namespace rugolens::testing {

struct When {
    int year = 2026, month = 3, day = 14, hour = 9, minute = 26, second = 53;
};

inline std::unique_ptr<TMeasurementRecord> MakeMeasurement(uint64_t seed, When w = {}, uint8_t range = 1) {
    sim::Conditions c;
    c.cutoff = static_cast<uint8_t>(seed % 3);
    c.access = static_cast<uint8_t>(seed % 5);
    c.range = range;
    const sim::DateTime date{w.year, w.month, w.day, w.hour, w.minute, w.second};
    const sim::Measurement m = sim::MakeMeasurement(seed, c, date);
    auto r = std::make_unique<TMeasurementRecord>();
    r->Conditions.Cutoff = c.cutoff;
    r->Conditions.Access = c.access;
    r->Conditions.Range = range;
    ApplyResults(DecodeResultsReply(frame::BuildReply(0xA0, 0, m.ResultsData(0xA0))), *r);
    const auto bytes = m.ProfileBytes();
    std::copy(bytes.begin(), bytes.end(), r->RawBytes.begin());
    r->RawByteCount = static_cast<int32_t>(bytes.size());
    r->MeasuredAt = EncodeClockDate(w.year, w.month, w.day, w.hour, w.minute, w.second).value_or(0.0);
    r->DecodeProfile();
    r->RefreshUnitLabels();
    r->PropagateStandards();
    r->DataValid = 1;
    return r;
}

// The .SRT image of the record, as a file save writes it.
inline std::string SrtImage(TMeasurementRecord& r) {
    std::ostringstream out(std::ios::binary);
    WriteMeasurement(r, out);
    return out.str();
}

}  // namespace rugolens::testing
