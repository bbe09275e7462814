/*
 * Checks how TMeasurementRecord turns raw bytes into profiles and changes units, and the day
 * numbers that EncodeClockDate gives. DecodeProfile reads the byte buffer as signed little-endian
 * 16-bit hundredths of a micrometre into RawSamples and ProfileSamples. It then derives the
 * primary, roughness and Rk profiles and the material ratio curves, and settles the evaluation and
 * point counts from N and M. The Decoding fixture fills a full two-channel profile so a test can
 * vary one count at a time; the Units fixture adds decoded samples and parameter values before
 * SwitchUnits and ToEnglish convert them. Corrupted counts throw before the decoded state changes.
 */
#include "analysis/ClockDate.h"
#include "analysis/FilterUnit.h"
#include "analysis/MaterialRatioCurves.h"
#include "analysis/MeasurementRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace rugolens {
namespace {

using K = ParameterKind;

class Decoding : public ::testing::Test {
protected:
    std::unique_ptr<TMeasurementRecord> record = std::make_unique<TMeasurementRecord>();
    TMeasurementRecord& r = *record;

    // Writes sample i as two bytes, low first, at byte 2i; the cast through uint16_t splits a
    // negative value into its two's complement bytes, so -1000 becomes 0x18, 0xFC.
    void PutSample(int i, int16_t v) {
        r.RawBytes[2 * i] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
        r.RawBytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    }

    // A complete profile: a tilted traced channel with a ripple, a roughness
    // channel of its own, in hundredths of a micrometre.
    void FillComplete() {
        // The traced channel rises one hundredth every two samples and carries a ripple of -50 to
        // +50 from (i x 37) mod 101. The second channel, from byte 8192 on, spans -200 to +200,
        // with a dip of 900 hundredths at every 97th sample.
        for (int i = 0; i < 4096; ++i) {
            PutSample(i, static_cast<int16_t>(-1500 + i / 2 + ((i * 37) % 101) - 50));
            PutSample(4096 + i, static_cast<int16_t>(((i * 53) % 401) - 200 - (i % 97 == 0 ? 900 : 0)));
        }
        // 16384 bytes are 2 channels x 4096 samples x 2 bytes.
        r.RawByteCount = 16384;
        r.PointsPerTwoCutoffs = 1302;
        r.SamplingLengths = 5;
        // Raw curve values 10i + 3 come out as i + 0.3 in MrCurve, a division by ten.
        for (int i = 0; i < 100; ++i) r.MrCurveRaw[i] = 10 * i + 3;
    }
};

TEST_F(Decoding, SamplesAreSignedLittleEndianHundredths) {
    const struct {
        uint8_t lo, hi;
        int32_t raw;
    } cases[] = {{0x18, 0xFC, -1000}, {0xFF, 0x7F, 32767}, {0x00, 0x80, -32768}, {0xFF, 0xFF, -1}, {0x01, 0x00, 1}};
    int i = 0;
    for (const auto& c : cases) {
        r.RawBytes[2 * i] = c.lo;
        r.RawBytes[2 * i + 1] = c.hi;
        ++i;
    }
    // SampleCount is a quarter of the byte count, the samples per channel: 20 bytes give 5.
    r.RawByteCount = 4 * i;  // i samples per channel, 2i decoded
    r.DecodeProfile();
    EXPECT_EQ(r.SampleCount, i);
    for (int k = 0; k < i; ++k) {
        EXPECT_EQ(r.RawSamples[k], cases[k].raw) << k;
        // 0x7FFF gives 32767 hundredths, 327.67, and 0x8000 gives -32768.
        EXPECT_DOUBLE_EQ(r.ProfileSamples[k], cases[k].raw / 100.0) << k;
    }
    EXPECT_DOUBLE_EQ(r.ProfileSamples[0], -10.0);

    // A record in English units decodes into microinches; the raw samples
    // stay hundredths of a micrometre.
    r.UnitSystem = 1;
    r.DecodeProfile();
    for (int k = 0; k < i; ++k) {
        EXPECT_EQ(r.RawSamples[k], cases[k].raw) << k;
        EXPECT_NEAR(r.ProfileSamples[k], cases[k].raw / 100.0 * 39.370078740157480317, 1e-9) << k;
    }
}

TEST_F(Decoding, CompleteProfileAndItsDerivedProfilesAndCurves) {
    FillComplete();
    r.DecodeProfile();
    ASSERT_EQ(r.SampleCount, 4096);
    // The evaluation count is N x M / 2 = 1302 x 5 / 2 = 3255, and the total point count is N x (M
    // + 1) / 2 = 3906.
    EXPECT_EQ(r.EvaluationCount, 3255);
    EXPECT_EQ(r.TotalPointCount(), 3906);
    // The roughness samples are a copy of the second channel, ProfileSamples from index 4096 on.
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(r.RoughnessSamples[i], r.ProfileSamples[4096 + i]) << i;

    // The primary profile is the traced channel without its tilt: no slope
    // and no offset remain.
    double sum = 0, moment = 0;
    for (int i = 0; i < 4096; ++i) {
        sum += r.PrimaryProfile[i];
        // 2047.5 is the mean index of 0 to 4095, so a zero sum and a zero first moment mean that
        // neither offset nor slope is left.
        moment += r.PrimaryProfile[i] * (i - 2047.5);
    }
    EXPECT_NEAR(sum, 0.0, 1e-6);
    EXPECT_NEAR(moment, 0.0, 1e-3);
    // The tilt of i / 2 hundredths rises 50 hundredths, 0.5 μm, over 100 samples, so removing it
    // lowers that difference by 0.5.
    EXPECT_NEAR(r.PrimaryProfile[100] - r.PrimaryProfile[0], r.ProfileSamples[100] - r.ProfileSamples[0] - 0.5, 1e-4);

    // The Rk profile comes from the raw hundredths of the traced channel.
    std::vector<double> rk(8192);
    TFilter::ValleySuppressedRoughness(r.RawSamples, rk, 4096);
    // The Rk profile is compared only over the 3255 evaluated samples.
    for (int i = 0; i < 3255; ++i) ASSERT_EQ(r.RkProfile[i], rk[i]) << i;

    EXPECT_EQ(r.ProfileOriginX, 0.0);
    EXPECT_DOUBLE_EQ(r.RoughnessOriginX, 0.8);  // one 0.8 mm cutoff
    EXPECT_DOUBLE_EQ(r.MrCurve[0], 0.3);
    EXPECT_DOUBLE_EQ(r.MrCurve[99], 99.3);
    double hi = -1e9, lo = 1e9;
    for (int i = 0; i < 3255; ++i) hi = std::max(hi, r.RoughnessSamples[i]), lo = std::min(lo, r.RoughnessSamples[i]);
    // Each level step is the range of the evaluated samples over 100, the curve count of a fresh
    // record. RkCurve[50] is the material ratio, in percent, 50 steps below the highest point.
    EXPECT_DOUBLE_EQ(r.MrLevelStep, (hi - lo) / 100);
    hi = -1e9, lo = 1e9;
    for (int i = 0; i < 3255; ++i) hi = std::max(hi, r.RkProfile[i]), lo = std::min(lo, r.RkProfile[i]);
    EXPECT_DOUBLE_EQ(r.RkLevelStep, (hi - lo) / 100);
    EXPECT_GT(r.RkCurve[0], 0.0);
    EXPECT_DOUBLE_EQ(r.RkCurve[50], TFilter::MaterialRatio(r.RkProfile, 3255, hi - (hi - lo) * 50 / 100) * 100);
}

TEST_F(Decoding, SamplingGeometry) {
    // M outside 1 to 5 (0, 6, -2) becomes 5 while M = 1 is kept, and 1301 x 3 / 2 = 3903 / 2
    // truncates to 1951. N = 0 gives no points, and 3277 x 5 / 2 = 8192 is capped at the 4096
    // samples of one channel.
    const struct {
        int32_t n, m;
        int32_t mAfter, evaluation, total;
    } cases[] = {
        {1302, 5, 5, 3255, 3906}, {1302, 0, 5, 3255, 3906}, {1302, 6, 5, 3255, 3906},
        {1302, -2, 5, 3255, 3906}, {1302, 1, 1, 651, 1302},  {1301, 3, 3, 1951, 2602},
        // N x M / 2 beyond the 4096 samples a channel holds evaluates only
        // those, never what an earlier measurement left behind them.
        {0, 4, 4, 0, 0},          {3277, 5, 5, 4096, 9831},
    };
    for (const auto& c : cases) {
        // Refilling for each case restores what the previous case changed.
        FillComplete();
        r.PointsPerTwoCutoffs = c.n;
        r.SamplingLengths = c.m;
        r.DecodeProfile();
        EXPECT_EQ(r.SamplingLengths, c.mAfter) << c.n << "/" << c.m;
        EXPECT_EQ(r.EvaluationCount, c.evaluation) << c.n << "/" << c.m;
        EXPECT_EQ(r.TotalPointCount(), c.total) << c.n << "/" << c.m;
    }
}

TEST_F(Decoding, LostBlocksShortenTheChannelsAndLeaveTheRestAlone) {
    FillComplete();
    // 777 marks every entry that decoding did not write.
    r.ProfileSamples.fill(777.0);
    // 15360 bytes give 3840 samples per channel, still more than the 3255 to evaluate; 4096 bytes
    // below give 1024, which then bounds the evaluation count.
    r.RawByteCount = 15 * 1024;
    r.DecodeProfile();
    EXPECT_EQ(r.SampleCount, 3840);
    EXPECT_EQ(r.EvaluationCount, 3255);
    r.RawByteCount = 4 * 1024;  // fewer samples than N x M / 2 asks for
    r.DecodeProfile();
    EXPECT_EQ(r.EvaluationCount, 1024);
    r.RawByteCount = 15 * 1024;
    r.DecodeProfile();
    EXPECT_EQ(r.ProfileSamples[7679], r.RawSamples[7679] / 100.0);
    // 15360 bytes hold 7680 samples, indices 0 to 7679, so index 7680 keeps the marker.
    EXPECT_EQ(r.ProfileSamples[7680], 777.0);  // beyond the decoded bytes
    EXPECT_EQ(r.RoughnessSamples[3839], r.ProfileSamples[4096 + 3839]);

    r.RawByteCount = 6;  // a count that is no whole number of sample pairs
    r.DecodeProfile();
    // 6 / 4 truncates to one sample per channel, and the two leftover bytes are ignored.
    EXPECT_EQ(r.SampleCount, 1);

    r.RawByteCount = -8;  // decodes nothing: no profile
    r.DecodeProfile();
    // A negative count decodes nothing, and DecodeProfile leaves the count itself as given.
    EXPECT_EQ(r.SampleCount, 0);
    EXPECT_EQ(r.TotalPointCount(), 0);
    EXPECT_EQ(r.RawByteCount, -8);
}

TEST_F(Decoding, CorruptedCountsAreRefusedBeforeAnythingChanges) {
    FillComplete();
    r.DecodeProfile();
    const int32_t firstRaw = r.RawSamples[0];
    const struct {
        int32_t bytes, n, m;
    } cases[] = {
        {16388, 1302, 5}, {16384, 65535, 5}, {16384, 3278, 5},
        {16384, -1302, 5}, {16384, 2147483647, 5}, {16384, -2147483647 - 1, 3},
    };
    for (const auto& c : cases) {
        r.RawByteCount = c.bytes;
        r.PointsPerTwoCutoffs = c.n;
        r.SamplingLengths = c.m;
        // Flipping a byte before each call shows that a refused call decoded nothing; the byte is
        // flipped back after the checks.
        r.RawBytes[0] ^= 0x55;
        EXPECT_THROW(r.DecodeProfile(), std::out_of_range) << c.bytes << " " << c.n;
        // The counts from the good decode survive, and M stays as set.
        EXPECT_EQ(r.SampleCount, 4096);
        EXPECT_EQ(r.EvaluationCount, 3255);
        EXPECT_EQ(r.SamplingLengths, c.m);
        EXPECT_EQ(r.RawSamples[0], firstRaw);  // the changed byte was not decoded
        r.RawBytes[0] ^= 0x55;
    }
    // The conversions check the same counts before they convert.
    r.PointsPerTwoCutoffs = 65535;
    // The chained assignment sets Ra to 1.5 and keeps that value for comparison.
    const double ra = r.KX160Set.Find(K::Ra)->value = 1.5;
    // SwitchUnits and ToEnglish refuse N = 65535 as DecodeProfile does, leaving UnitSystem and Ra
    // as they were; an unknown unit system 2 is a different error, invalid_argument.
    EXPECT_THROW(r.SwitchUnits(1), std::out_of_range);
    EXPECT_EQ(r.UnitSystem, 0);
    EXPECT_EQ(r.KX160Set.Find(K::Ra)->value, ra);
    EXPECT_THROW(r.ToEnglish(), std::out_of_range);
    EXPECT_EQ(r.KX160Set.Find(K::Ra)->value, ra);
    EXPECT_THROW(r.SwitchUnits(2), std::invalid_argument);
}

class Units : public Decoding {
protected:
    void SetUp() override {
        FillComplete();
        r.DecodeProfile();
        double v = 1.25;
        // Twenty-two kinds, Ryd among them though KX160Set does not show it, get 1.25, 1.981,
        // 2.712 and so on, each value distinct so that a swapped conversion shows.
        for (K k : {K::Ra, K::Rz, K::Rq, K::Rt, K::Rp, K::Rv, K::R3z, K::Ryy, K::RzJIS, K::Ryi, K::Ryd, K::Rmax,
                    K::Rk, K::Rpk, K::Rvk, K::S, K::Sm, K::Sk, K::Rku, K::Rpc, K::mr1, K::mr2}) {
            r.KX160Set.Find(k)->value = v;
            v += 0.731;
        }
        r.RefreshUnitLabels();
        r.PropagateStandards();
    }
    // Value and Unit look entries up by kind, so they reach hidden entries too.
    double Value(K k) const { return r.KX160Set.Find(k)->value; }
    const std::string& Unit(K k) const { return r.KX160Set.Find(k)->unit; }
};

TEST_F(Units, MetricToEnglishAndBack) {
    std::map<K, double> metric;
    // The map takes the shown entries by kind; Ryd is hidden and is added by hand.
    for (int i = 0; i < r.KX160Set.Count; ++i) metric[r.KX160Set.At(i)->Kind()] = r.KX160Set.At(i)->value;
    metric[K::Ryd] = Value(K::Ryd);
    const std::vector<double> traced(r.ProfileSamples.begin(), r.ProfileSamples.begin() + 4096);
    const std::vector<double> second(r.ProfileSamples.begin() + 4096, r.ProfileSamples.end());

    r.SwitchUnits(1);
    EXPECT_EQ(r.UnitSystem, 1);
    for (K k : {K::Ra, K::Rz, K::Rq, K::Rt, K::Rp, K::Rv, K::R3z, K::Ryy, K::RzJIS, K::Ryi, K::Ryd, K::Rmax, K::Rk,
                K::Rpk, K::Rvk, K::S, K::Sm}) {
        // Heights and lengths scale by 39.370078740157480317 (μm to μin, mm to mil), checked with
        // a relative tolerance.
        EXPECT_NEAR(Value(k), metric[k] * 39.370078740157480317, 1e-12 * metric[k]) << r.KX160Set.Find(k)->name;
    }
    // Rpc counts peaks per length, so it scales the other way, by 0.0254.
    EXPECT_DOUBLE_EQ(Value(K::Rpc), metric[K::Rpc] * 0.0254);
    // Sk, Rku, mr1 and mr2 carry no length and stay bit for bit.
    for (K k : {K::Sk, K::Rku, K::mr1, K::mr2}) EXPECT_EQ(Value(k), metric[k]);
    // SwitchUnits writes units without the leading blank that RefreshUnitLabels puts in, and Rku's
    // unit becomes empty.
    EXPECT_EQ(Unit(K::Ra), "μin");
    EXPECT_EQ(Unit(K::Rmax), "μin");
    EXPECT_EQ(Unit(K::S), "mil");
    EXPECT_EQ(Unit(K::Rpc), "pks/mil");
    EXPECT_EQ(Unit(K::Sk), "");
    EXPECT_EQ(Unit(K::Rku), "");
    EXPECT_EQ(Unit(K::mr1), "%");
    // The derived sets follow.
    EXPECT_EQ(r.ISOSet.At(0)->value, Value(K::Ra));
    EXPECT_EQ(r.DINSet.At(2)->value, Value(K::Ryi));
    // Both channels follow the values: the profile and the roughness samples
    // are in microinches too.
    EXPECT_NEAR(r.ProfileSamples[10], traced[10] * 39.370078740157480317, 1e-9);
    EXPECT_NEAR(r.ProfileSamples[4096 + 10], second[10] * 39.370078740157480317, 1e-9);
    EXPECT_EQ(r.RoughnessSamples[10], r.ProfileSamples[4096 + 10]);

    r.SwitchUnits(0);
    EXPECT_EQ(r.UnitSystem, 0);
    // Converting back restores every value to a relative 1e-12 and every sample of both channels
    // to 1e-12.
    for (const auto& [k, v] : metric) EXPECT_NEAR(Value(k), v, 1e-12 * std::abs(v)) << r.KX160Set.Find(k)->name;
    for (K k : {K::Sk, K::Rku, K::mr1, K::mr2}) EXPECT_EQ(Value(k), metric[k]);
    for (int i = 0; i < 4096; ++i) ASSERT_NEAR(r.ProfileSamples[i], traced[i], 1e-12) << i;
    for (int i = 0; i < 4096; ++i) ASSERT_NEAR(r.ProfileSamples[4096 + i], second[i], 1e-12) << i;
    EXPECT_EQ(Unit(K::Ra), "μm");
    EXPECT_EQ(Unit(K::S), "mm");
    // Back in metric, Rpc reads "Pks/mm" with a capital P, unlike RefreshUnitLabels' "pks/mm".
    EXPECT_EQ(Unit(K::Rpc), "Pks/mm");
}

TEST_F(Units, SwitchingToTheUnitInForceOnlyRefreshesTexts) {
    r.KX160Set.Find(K::Ra)->value = 2.5;  // not propagated yet
    const std::vector<double> before(r.ProfileSamples.begin(), r.ProfileSamples.end());
    const double rkStep = r.RkLevelStep;
    // Switching to the system already in force converts nothing but still propagates, so ISOSet
    // picks up the new Ra, and it rewrites the unit texts. Rku keeps its blank, and the samples
    // and RkLevelStep stay as they were.
    r.SwitchUnits(0);
    EXPECT_EQ(Value(K::Ra), 2.5);
    EXPECT_EQ(r.ISOSet.At(0)->value, 2.5);
    EXPECT_EQ(Unit(K::Ra), "μm");  // " μm" before: no leading blank now
    EXPECT_EQ(Unit(K::Ryd), "μm");
    EXPECT_EQ(Unit(K::Sm), "mm");
    EXPECT_EQ(Unit(K::Rpc), "Pks/mm");
    EXPECT_EQ(Unit(K::Sk), "");
    EXPECT_EQ(Unit(K::Rku), " ");  // kept
    EXPECT_EQ(std::vector<double>(r.ProfileSamples.begin(), r.ProfileSamples.end()), before);
    EXPECT_EQ(r.RkLevelStep, rkStep);

    // Setting UnitSystem by hand first makes the next switch convert nothing as well: Ra keeps 2.5
    // and only the texts turn English.
    r.UnitSystem = 1;
    r.SwitchUnits(1);
    EXPECT_EQ(Value(K::Ra), 2.5);
    EXPECT_EQ(Unit(K::Ra), "μin");
    EXPECT_EQ(Unit(K::S), "mil");
    EXPECT_EQ(Unit(K::Rpc), "Pks/mil");
}

TEST(ClockDate, DaysSince1899) {
    // Day 0 is 1899-12-30, so 1900-01-01 is day 2, and a time of day adds its fraction: 12:00 adds
    // 0.5 and 23:59:59 adds 86399 / 86400. Before day 0 the fraction adds to the magnitude, so
    // 1899-12-29 06:00 is -1 - 0.25 = -1.25.
    const struct {
        int y, mo, d, h, mi, s;
        double days;
    } valid[] = {
        {1899, 12, 30, 0, 0, 0, 0.0},        {1900, 1, 1, 0, 0, 0, 2.0},
        {2024, 1, 1, 0, 0, 0, 45292.0},      {2024, 2, 29, 12, 0, 0, 45351.5},
        {2000, 3, 1, 18, 0, 0, 36586.75},    {2255, 12, 31, 23, 59, 59, 130027 + 86399.0 / 86400},
        {1899, 12, 29, 6, 0, 0, -1.25},
    };
    for (const auto& c : valid) {
        const auto days = EncodeClockDate(c.y, c.mo, c.d, c.h, c.mi, c.s);
        ASSERT_TRUE(days) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_DOUBLE_EQ(*days, c.days) << c.y << "-" << c.mo << "-" << c.d;
    }
    // Rejected: 29 February in 2023 and in 2100, neither a leap year; months 13 and 0; 31 April;
    // day 0; hour 24; minute or second 60; and years 0 and 10000.
    const int invalid[][6] = {
        {2023, 2, 29, 0, 0, 0}, {2100, 2, 29, 0, 0, 0}, {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},
        {2024, 4, 31, 0, 0, 0}, {2024, 1, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, 0, 60, 0},
        {2024, 1, 1, 0, 0, 60}, {0, 1, 1, 0, 0, 0},     {10000, 1, 1, 0, 0, 0},
    };
    for (const auto& c : invalid)
        EXPECT_FALSE(EncodeClockDate(c[0], c[1], c[2], c[3], c[4], c[5])) << c[0] << "-" << c[1] << "-" << c[2];
}

}  // namespace
}  // namespace rugolens
