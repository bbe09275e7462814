#include "instrument/ResultsReply.h"

#include "analysis/ClockDate.h"
#include "analysis/MeasurementRecord.h"
#include "instrument/FrameCodec.h"

namespace rugolens {

namespace {

using K = ParameterKind;

struct ValueField {
    size_t offset;
    K kind;
    double divisor;
};

// Heights arrive in nanometres, S and Sm in micrometres, Sk and Rku in
// thousandths, Rpc, mr1 and mr2 in tenths. They are metric whatever unit the
// tester shows.
constexpr ValueField kValueFields[21] = {
    {22, K::Ra, 1000},     {26, K::Rz, 1000},   {30, K::Rq, 1000},   {34, K::Rt, 1000},
    {38, K::Rp, 1000},     {42, K::Rv, 1000},   {46, K::R3z, 1000},  {50, K::Ryy, 1000},
    {54, K::RzJIS, 1000},  {58, K::Sk, 1000},   {62, K::Rku, 1000},  {66, K::Sm, 1000},
    {70, K::S, 1000},      {298, K::Rpc, 10},   {302, K::Rk, 1000},  {306, K::Rpk, 1000},
    {310, K::Rvk, 1000},   {314, K::mr1, 10},   {318, K::mr2, 10},   {322, K::Ryi, 1000},
    {326, K::Rmax, 1000},
};

uint8_t ByteAt(std::span<const uint8_t> reply, size_t offset) {
    return offset < reply.size() ? reply[offset] : 0;
}

}  // namespace

TResultsReply DecodeResultsReply(std::span<const uint8_t> reply) {
    TResultsReply r;
    r.Command = ByteAt(reply, 6);
    r.Status = ByteAt(reply, 7);
    r.Year = static_cast<uint16_t>(2000 + ByteAt(reply, 14));
    r.Month = ByteAt(reply, 15);
    r.Day = ByteAt(reply, 16);
    r.Hour = ByteAt(reply, 17);
    r.Minute = ByteAt(reply, 18);
    r.Second = ByteAt(reply, 19);
    for (size_t i = 0; i < r.Values.size(); ++i) {
        const ValueField& f = kValueFields[i];
        r.Values[i] = {f.kind, frame::ReadInt32(reply, f.offset) / f.divisor};
    }
    for (size_t i = 0; i < r.MrCurveRaw.size(); ++i) r.MrCurveRaw[i] = frame::ReadUInt16(reply, 74 + 2 * i);
    r.SamplingLengths = frame::ReadUInt16(reply, 280);
    r.PointsPerTwoCutoffs = frame::ReadUInt16(reply, 282);
    if (r.Command == 0xA2) {
        r.HasConditions = true;
        r.Range = ByteAt(reply, 276);
        r.Access = ByteAt(reply, 277);
        r.Cutoff = ByteAt(reply, 278);
        r.Filter = ByteAt(reply, 279);
    }
    return r;
}

std::optional<double> TResultsReply::Date() const {
    return EncodeClockDate(Year, Month, Day, Hour, Minute, Second);
}

void ApplyResults(const TResultsReply& r, TMeasurementRecord& record) {
    record.ClockYear = r.Year;
    record.ClockMonth = r.Month;
    record.ClockDay = r.Day;
    record.ClockHour = r.Hour;
    record.ClockMinute = r.Minute;
    record.ClockSecond = r.Second;
    for (const auto& v : r.Values)
        if (Tparameter* p = record.KX160Set.Find(v.Kind)) p->value = v.Amount;
    record.MrCurveRaw = r.MrCurveRaw;
    record.SamplingLengths = r.SamplingLengths;
    record.PointsPerTwoCutoffs = r.PointsPerTwoCutoffs;
    if (r.HasConditions) {
        record.Conditions.Range = r.Range;
        record.Conditions.Access = r.Access;
        record.Conditions.Cutoff = r.Cutoff;
        record.Conditions.Filter = r.Filter;
    }
    record.PropagateStandards();
}

}  // namespace rugolens
