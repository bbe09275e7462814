#include "instrument/ResultsReply.h"

#include "analysis/MeasurementRecord.h"
#include "instrument/FrameCodec.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace rugolens {
namespace {

using Bytes = std::vector<uint8_t>;
using K = ParameterKind;

void Put32(Bytes& b, size_t offset, int32_t v) {
    for (int i = 0; i < 4; ++i) b[offset + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

std::map<K, double> ByKind(const TResultsReply& r) {
    std::map<K, double> m;
    for (const auto& v : r.Values) m[v.Kind] = v.Amount;
    return m;
}

// A reply as the tester lays it out, every field set to a recognisable value.
Bytes SampleReply(uint8_t command) {
    Bytes b(600, 0);
    b[6] = command;
    b[14] = 24, b[15] = 2, b[16] = 29, b[17] = 13, b[18] = 45, b[19] = 7;
    const int32_t values[13] = {-1000, 12345, 2000, 30000, 15000, 15000, 9000, 11000, 12000, -350, 3125, 88, 21};
    for (int i = 0; i < 13; ++i) Put32(b, 22 + 4 * i, values[i]);
    for (int i = 0; i < 100; ++i) {
        b[74 + 2 * i] = static_cast<uint8_t>((i * 10) & 0xFF);
        b[75 + 2 * i] = static_cast<uint8_t>((i * 10) >> 8);
    }
    b[276] = 2, b[277] = 3, b[278] = 0, b[279] = 1;
    b[280] = 5, b[281] = 0;
    b[282] = 0x16, b[283] = 0x05;  // 1302
    const int32_t tail[8] = {123, 4000, 1500, 2500, 105, 875, 29000, 31000};
    for (int i = 0; i < 8; ++i) Put32(b, 298 + 4 * i, tail[i]);
    return b;
}

TEST(ResultsReply, FieldsAndScales) {
    const TResultsReply r = DecodeResultsReply(SampleReply(0xA0));
    EXPECT_EQ(r.Command, 0xA0);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Year, 2024);
    EXPECT_EQ(r.Month, 2);
    EXPECT_EQ(r.Second, 7);
    EXPECT_DOUBLE_EQ(*r.Date(), 45351 + (13 * 3600 + 45 * 60 + 7) / 86400.0);
    const std::map<K, double> expected = {
        {K::Ra, -1.0},    {K::Rz, 12.345}, {K::Rq, 2.0},    {K::Rt, 30.0},    {K::Rp, 15.0},  {K::Rv, 15.0},
        {K::R3z, 9.0},    {K::Ryy, 11.0},  {K::RzJIS, 12.0}, {K::Sk, -0.35},  {K::Rku, 3.125}, {K::Sm, 0.088},
        {K::S, 0.021},    {K::Rpc, 12.3},  {K::Rk, 4.0},    {K::Rpk, 1.5},    {K::Rvk, 2.5},  {K::mr1, 10.5},
        {K::mr2, 87.5},   {K::Ryi, 29.0},  {K::Rmax, 31.0},
    };
    EXPECT_EQ(ByKind(r), expected);
    EXPECT_EQ(r.MrCurveRaw[0], 0);
    EXPECT_EQ(r.MrCurveRaw[99], 990);
    EXPECT_EQ(r.SamplingLengths, 5);
    EXPECT_EQ(r.PointsPerTwoCutoffs, 1302);
    EXPECT_FALSE(r.HasConditions);  // only a stored record carries them

    const TResultsReply stored = DecodeResultsReply(SampleReply(0xA2));
    EXPECT_TRUE(stored.HasConditions);
    EXPECT_EQ(stored.Range, 2);
    EXPECT_EQ(stored.Access, 3);
    EXPECT_EQ(stored.Cutoff, 0);
    EXPECT_EQ(stored.Filter, 1);
}

TEST(ResultsReply, ShortAndEmptyRepliesReadZeros) {
    const Bytes full = SampleReply(0xA2);
    for (size_t size : {0u, 7u, 20u, 100u, 279u}) {
        const TResultsReply r = DecodeResultsReply(std::span(full.data(), size));
        EXPECT_EQ(r.PointsPerTwoCutoffs, 0) << size;
        EXPECT_EQ(ByKind(r)[K::Rmax], 0.0) << size;
        if (size < 20) {
            EXPECT_FALSE(r.Date()) << size;  // month and day 0
        }
    }
    const TResultsReply r = DecodeResultsReply(std::span(full.data(), 100));
    EXPECT_EQ(ByKind(r)[K::Ra], -1.0);
    EXPECT_EQ(r.MrCurveRaw[12], 120);
    EXPECT_EQ(r.MrCurveRaw[13], 0);  // bytes 100-101 are past the end
}

TEST(ResultsReply, ImpossibleDates) {
    const int dates[][6] = {{23, 2, 29, 0, 0, 0}, {24, 13, 1, 0, 0, 0}, {24, 4, 31, 0, 0, 0},
                            {24, 1, 1, 24, 0, 0}, {24, 1, 1, 0, 60, 0}, {24, 1, 1, 0, 0, 255}};
    for (const auto& d : dates) {
        Bytes b = SampleReply(0xA2);
        for (int i = 0; i < 6; ++i) b[14 + i] = static_cast<uint8_t>(d[i]);
        EXPECT_FALSE(DecodeResultsReply(b).Date()) << d[0] << "-" << d[1] << "-" << d[2];
    }
    Bytes b = SampleReply(0xA2);
    b[14] = 255;  // the last year a byte can say
    b[15] = 12, b[16] = 31;
    EXPECT_EQ(DecodeResultsReply(b).Year, 2255);
    EXPECT_TRUE(DecodeResultsReply(b).Date());
}

TEST(ResultsReply, AppliedToTheRecord) {
    auto record = std::make_unique<TMeasurementRecord>();
    record->Conditions.Range = 1;
    ApplyResults(DecodeResultsReply(SampleReply(0xA0)), *record);
    EXPECT_EQ(record->KX160Set.Find(K::Rz)->value, 12.345);
    EXPECT_EQ(record->JISSet.At(2)->value, 12.345);  // propagated
    EXPECT_EQ(record->ANSISet.At(2)->value, 29.0);   // ANSI "Rz" is RyJIS
    EXPECT_EQ(record->MrCurveRaw[50], 500);
    EXPECT_EQ(record->PointsPerTwoCutoffs, 1302);
    EXPECT_EQ(record->SamplingLengths, 5);
    EXPECT_EQ(record->ClockYear, 2024);
    EXPECT_EQ(record->ClockMinute, 45);
    EXPECT_EQ(record->Conditions.Range, 1);  // untouched by a 0xA0 reply

    ApplyResults(DecodeResultsReply(SampleReply(0xA2)), *record);
    EXPECT_EQ(record->Conditions.Range, 2);
    EXPECT_EQ(record->Conditions.Access, 3);
    EXPECT_EQ(record->Conditions.Cutoff, 0);
    EXPECT_EQ(record->Conditions.Filter, 1);
}

}  // namespace
}  // namespace rugolens
