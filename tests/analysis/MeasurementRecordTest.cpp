/*
 * Exercises TMeasurementRecord without a decoded profile. It covers the values a fresh record
 * starts with, the parameter sets it keeps for each standard and the labels they show, and the
 * fixed-width text that PrintParameters and ParameterText produce. It also checks how
 * PropagateStandards and RefreshUnitLabels fill the other sets from KX160Set, and the lengths,
 * counts and condition texts derived from the measuring conditions. Each test gets its own record
 * from the fixture, so values set in one test never reach another. The Labels and Lines helpers
 * turn sets and printed text into vectors that one expectation can compare.
 */
#include "analysis/MeasurementRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace rugolens {
namespace {

// Collects the labels of the entries a set shows, positions 0 to Count - 1, so a hidden entry such
// as Ryt never appears.
std::vector<std::string> Labels(const Tparameters& set) {
    std::vector<std::string> out;
    for (int i = 0; i < set.Count; ++i) out.push_back(set.At(i)->label);
    return out;
}

// Splits printed text at each CR LF. A line break on its own gives an empty string, so the empty
// row after a full last row counts as a line. Empty text gives no lines and passes the end check.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0, end;
    while ((end = text.find("\r\n", start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // Text left after the last CR LF is reported here and dropped from the result.
    EXPECT_EQ(start, text.size()) << "text must end with CR LF";
    return out;
}

class RecordTest : public ::testing::Test {
protected:
    // record is declared before r, so it is constructed first and r binds to a live object;
    // swapping the two members would make r dereference an empty pointer.
    std::unique_ptr<TMeasurementRecord> record = std::make_unique<TMeasurementRecord>();
    TMeasurementRecord& r = *record;
};

TEST_F(RecordTest, InitialState) {
    EXPECT_EQ(r.Conditions, (TConditions{1, 1, 4, 2, 4, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.UnitSystem, 0);
    EXPECT_EQ(r.LastError, -1);
    EXPECT_EQ(r.MrCurveCount, 100);
    EXPECT_EQ(r.RkCurveCount, 100);
    EXPECT_EQ(r.PointsPerTwoCutoffs, 1302);
    EXPECT_EQ(r.SamplingLengths, 2);
    EXPECT_EQ(r.DataValid, 0);
    EXPECT_EQ(r.SampleCount, 0);
    EXPECT_EQ(r.ProfileSamples[8191], 0.0);
    EXPECT_TRUE(r.StoredId.empty());
    // The casts give the braced list a single element type, so one loop checks both sets for zero
    // values.
    for (const Tparameters* set :
         {static_cast<const Tparameters*>(&r.KX160Set), static_cast<const Tparameters*>(&r.ISOSet)})
        for (int i = 0; i < set->Count; ++i) EXPECT_EQ(set->At(i)->value, 0.0);
}

TEST_F(RecordTest, DisplayListsByStandard) {
    using V = std::vector<std::string>;
    // KX160Set shows 21 entries and ISOSet 19; the smaller ANSI, DIN and JIS sets follow, each in
    // its own order.
    EXPECT_EQ(Labels(r.KX160Set), (V{"Ra", "R3z", "Rv", "Rp", "Rt", "Rz", "RS", "Rsk", "RSm", "Rq", "RzJIS",
                                     "R3y", "Rku", "Rpc", "Rk", "Rpk", "Rvk", "mr1", "mr2", "RyJIS", "Rmax"}));
    EXPECT_EQ(Labels(r.ISOSet), (V{"Ra", "Rq", "Rz", "Rt", "Rp", "Rv", "RS", "Rsm", "Rsk", "R3z", "R3y",
                                   "RzJIS", "Rku", "Rpc", "Rk", "Rpk", "Rvk", "mr1", "mr2"}));
    EXPECT_EQ(Labels(r.ANSISet), (V{"Ra", "Rq", "Rz", "Rmax", "Rt", "RS", "RSm"}));
    EXPECT_EQ(Labels(r.DINSet), (V{"Ra", "Rq", "Rz", "Ry", "Rmax", "RS", "Sm"}));
    EXPECT_EQ(Labels(r.JISSet), (V{"Ra", "Rq", "Rz", "R3z", "Ry", "Rt", "Rp", "RS", "RSm"}));

    // Entries that share a class are still separate objects.
    EXPECT_NE(r.ANSISet.At(3), r.ANSISet.At(4));
    // The ANSI entry labelled Rmax is of kind Ryi, and the DIN entry labelled Rz is of kind Ryd,
    // so a label does not tell an entry's kind.
    EXPECT_EQ(r.ANSISet.At(3)->Kind(), ParameterKind::Ryi);
    EXPECT_NE(r.DINSet.At(3), r.DINSet.At(4));
    EXPECT_EQ(r.DINSet.At(2)->Kind(), ParameterKind::Ryd);

    // The tester's set owns Ryt without showing it.
    Tparameter* ryt = r.KX160Set.Find(ParameterKind::Ryd);
    ASSERT_NE(ryt, nullptr);
    EXPECT_EQ(ryt->name, "Ryt");
    EXPECT_EQ(ryt->label, "");
    // None of the 21 shown positions holds Ryt, and At(21), one past the shown count, returns
    // nullptr rather than the hidden entry.
    for (int i = 0; i < r.KX160Set.Count; ++i) EXPECT_NE(r.KX160Set.At(i), ryt);
    EXPECT_EQ(r.KX160Set.At(21), nullptr);
}

TEST_F(RecordTest, PrintSixToARowStopsBeforeRmax) {
    // Values 1 to 21 make each printed number tell which entry it came from.
    for (int i = 0; i < r.KX160Set.Count; ++i) r.KX160Set.At(i)->value = i + 1;
    std::string text;
    // Six to a row and 20 entries give rows of 6, 6, 6 and 2, hence four lines; the 21st entry,
    // Rmax, is never reached.
    r.KX160Set.PrintParameters(6, 20, text);
    const auto rows = Lines(text);
    ASSERT_EQ(rows.size(), 4u);
    // Each entry takes 6 + 2 + 8 + 12 columns.
    const std::string last = rows[3];
    // Entry 19 opens the last row and fills exactly 28 columns, so entry 20 starts at column 28.
    EXPECT_EQ(last.substr(0, 28), "mr2    =  19.000%           ");
    EXPECT_EQ(last.substr(28, 16), "RyJIS  =  20.000");
    EXPECT_EQ(text.find("Rmax"), std::string::npos);
    EXPECT_EQ(rows[0].substr(0, 16), "Ra     =   1.000");
}

TEST_F(RecordTest, PrintFullRowAddsEmptyRow) {
    // PrintParameters appends, so "head" stays at the front of the first line.
    std::string text = "head";
    // Seven entries at seven to a row fill the row exactly, and a full last row is followed by one
    // more CR LF, giving the empty second line and the doubled ending.
    r.ANSISet.PrintParameters(7, 7, text);
    const auto rows = Lines(text);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[0].substr(0, 4), "head");
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
}

TEST_F(RecordTest, PrintGuardsItsArguments) {
    std::string text;
    // Zero entries per row writes nothing at all, not even a line break.
    r.ANSISet.PrintParameters(0, 7, text);
    EXPECT_EQ(text, "");
    // Asking for more entries than the set shows prints the set only.
    r.ANSISet.PrintParameters(4, 21, text);
    // The seven ANSI entries at four to a row give rows of 4 and 3; a partial last row gets no
    // extra empty line.
    EXPECT_EQ(Lines(text).size(), 2u);
    EXPECT_NE(text.find("RSm"), std::string::npos);
}

TEST_F(RecordTest, ParameterTextIsGbkWithByteWidths) {
    r.KX160Set.At(0)->value = -1.25;
    r.RefreshUnitLabels();  // " μm"
    // ParameterText(1, 1) ends with one more CR LF than PrintParameters gives for the same
    // arguments: three here against two below.
    const std::string text = r.ParameterText(1, 1);
    // "μ" is the two bytes A6 CC; the twelve unit columns count bytes, so
    // " μm" (four bytes) is followed by eight blanks.
    const std::string expected = std::string("Ra     =  -1.250 \xA6\xCCm") + std::string(8, ' ') + "\r\n" +
                                 "\r\n" + "\r\n";
    EXPECT_EQ(text, expected);

    std::string utf8;
    r.KX160Set.PrintParameters(1, 1, utf8);
    // substr(16) skips the 6 + 2 + 8 columns of label and value; in UTF-8 " μm" is also four
    // bytes, so eight blanks follow here too.
    EXPECT_EQ(utf8.substr(16), " μm        \r\n\r\n");
}

TEST_F(RecordTest, PropagateCopiesNameValueUnitButNotLabel) {
    auto& kx = r.KX160Set;
    kx.Find(ParameterKind::Ryi)->value = 7.5;
    kx.Find(ParameterKind::Rt)->value = 9.25;
    kx.Find(ParameterKind::Rmax)->value = 8.5;
    kx.Find(ParameterKind::Rz)->value = 6.0;
    kx.Find(ParameterKind::Sm)->value = 0.125;
    kx.Find(ParameterKind::mr2)->value = 88.0;
    r.RefreshUnitLabels();
    // Propagation copies name, value and unit from the KX160Set entry that each standard's entry
    // maps to, and keeps the standard's own label, so DIN's Rz ends up named RyJIS.
    r.PropagateStandards();

    Tparameter* dinRz = r.DINSet.At(2);
    EXPECT_EQ(dinRz->label, "Rz");
    EXPECT_EQ(dinRz->name, "RyJIS");
    // DIN's Rz takes Ryi's 7.5, not Rz's 6.0.
    EXPECT_EQ(dinRz->value, 7.5);
    EXPECT_EQ(dinRz->unit, " μm");
    // Every entry labelled Ry or Rmax gives the value of that parameter, not Rt's.
    EXPECT_EQ(r.DINSet.At(3)->value, 7.5);   // Ry <- RyJIS
    EXPECT_EQ(r.DINSet.At(4)->value, 8.5);   // Rmax <- Rmax
    EXPECT_EQ(r.DINSet.At(6)->name, "Sm");

    EXPECT_EQ(r.ANSISet.At(2)->value, 7.5);  // Rz <- RyJIS
    EXPECT_EQ(r.ANSISet.At(2)->name, "RyJIS");
    EXPECT_EQ(r.ANSISet.At(3)->value, 8.5);   // "Rmax" <- Rmax
    EXPECT_EQ(r.ANSISet.At(4)->value, 9.25);  // "Rt" <- Rt

    // JIS's Rz does take Rz's 6.0, so one label maps to different kinds from set to set.
    EXPECT_EQ(r.JISSet.At(2)->value, 6.0);   // Rz <- Rz
    EXPECT_EQ(r.JISSet.At(4)->value, 7.5);   // "Ry" <- RyJIS
    EXPECT_EQ(r.JISSet.At(4)->label, "Ry");
    EXPECT_EQ(r.JISSet.At(8)->value, 0.125);

    EXPECT_EQ(r.ISOSet.At(7)->value, 0.125);  // "Rsm" <- Sm
    EXPECT_EQ(r.ISOSet.At(7)->label, "Rsm");
    EXPECT_EQ(r.ISOSet.At(7)->unit, " mm");
    EXPECT_EQ(r.ISOSet.At(18)->value, 88.0);
}

TEST_F(RecordTest, RefreshUnitLabelsFollowsUnitSystem) {
    // Reads units straight from KX160Set by kind, including Ryd, which the set does not show.
    auto unit = [&](ParameterKind k) { return r.KX160Set.Find(k)->unit; };
    r.RefreshUnitLabels();
    EXPECT_EQ(unit(ParameterKind::Ryd), " μm");
    EXPECT_EQ(unit(ParameterKind::S), " mm");
    // Sk's metric unit is one blank while its English unit below is empty; Rku keeps one blank in
    // English.
    EXPECT_EQ(unit(ParameterKind::Sk), " ");
    EXPECT_EQ(unit(ParameterKind::Rpc), "pks/mm");
    r.UnitSystem = 1;
    r.RefreshUnitLabels();
    EXPECT_EQ(unit(ParameterKind::Rmax), " μin");
    EXPECT_EQ(unit(ParameterKind::Sm), " mil");
    EXPECT_EQ(unit(ParameterKind::Sk), "");
    EXPECT_EQ(unit(ParameterKind::Rku), " ");
    EXPECT_EQ(unit(ParameterKind::Rpc), "pks/mil");
    EXPECT_EQ(unit(ParameterKind::mr1), "%");
}

TEST_F(RecordTest, ClearMeasurementKeepsArrays) {
    // 16384 bytes and 4096 samples are the counts a complete two-channel profile has in the
    // decoding tests.
    r.RawByteCount = 16384;
    r.SampleCount = 4096;
    r.DataValid = 1;
    r.LastError = 5;
    r.ProfileSamples[3] = 1.5;
    // ClearMeasurement resets the counters, the valid flag and LastError to -1, but leaves the
    // sample arrays as they were, so index 3 still holds 1.5.
    r.ClearMeasurement();
    EXPECT_EQ(r.RawByteCount, 0);
    EXPECT_EQ(r.SampleCount, 0);
    EXPECT_EQ(r.DataValid, 0);
    EXPECT_EQ(r.LastError, -1);
    EXPECT_EQ(r.ProfileSamples[3], 1.5);
}

struct LengthCase {
    uint8_t cutoff, altCutoff, range, unit;
    double cutoffLength, rangeLength;
};

TEST_F(RecordTest, CutoffAndRangeLengths) {
    // Cutoff codes 0, 1 and 2 give 0.25, 0.8 and 2.5, and code 10 takes its length from AltCutoff;
    // range codes 0, 1 and 2 give 0.02, 0.04 and 0.08. Cutoff code 3 gives 0, range code 7 gives
    // 0.02, unit 1 scales both by kMmToMil and unit 2 zeroes both.
    const LengthCase cases[] = {
        {0, 0, 0, 0, 0.25, 0.02},
        {1, 0, 1, 0, 0.8, 0.04},
        {2, 0, 2, 0, 2.5, 0.08},
        {10, 2, 1, 0, 2.5, 0.04},   // the file's own cutoff code
        {10, 9, 7, 0, 0.0, 0.02},   // unknown codes
        {3, 0, 2, 0, 0.0, 0.08},
        {1, 0, 1, 1, 0.8 * kMmToMil, 0.04 * kMmToMil},
        {1, 0, 1, 2, 0.0, 0.0},     // unknown unit
    };
    for (const auto& c : cases) {
        r.Conditions.Cutoff = c.cutoff;
        r.AltCutoff = c.altCutoff;
        r.Conditions.Range = c.range;
        r.Conditions.Unit = c.unit;
        // The trace names the failing case, since one loop runs them all.
        SCOPED_TRACE(testing::Message() << "cutoff " << int(c.cutoff) << " unit " << int(c.unit));
        EXPECT_DOUBLE_EQ(r.CutoffLength(), c.cutoffLength);
        EXPECT_DOUBLE_EQ(r.RangeLength(), c.rangeLength);
    }
}

TEST_F(RecordTest, PointCountsAndSpacing) {
    EXPECT_EQ(r.TotalPointCount(), 0);  // no samples yet
    EXPECT_EQ(r.SampleSpacing(), 0.0);
    r.SampleCount = 4096;
    r.SamplingLengths = 5;
    // The total is N x (M + 1) / 2: 1302 x 6 / 2 = 3906, while M = 0 gives 0 outright.
    EXPECT_EQ(r.TotalPointCount(), 3906);
    r.SamplingLengths = 0;
    EXPECT_EQ(r.TotalPointCount(), 0);
    r.SamplingLengths = 65535;
    r.PointsPerTwoCutoffs = 65535;
    // 65535 x 65536 = 4294901760 leaves the 32-bit range before the halving; the result 2147450880
    // still fits an int32_t.
    EXPECT_EQ(r.TotalPointCount(), 2147450880);  // wide arithmetic, no overflow
    r.PointsPerTwoCutoffs = 1302;
    // Spacing is two cutoffs over N points: 2 x 0.8 / 1302.
    EXPECT_DOUBLE_EQ(r.SampleSpacing(), 0.8 * 2 / 1302);
    // in the record's length unit, whatever the tester is set to
    r.UnitSystem = 1;
    // With UnitSystem 1 the spacing scales by kMmToMil; below, Conditions.Unit 1 with UnitSystem 0
    // leaves it unscaled.
    EXPECT_DOUBLE_EQ(r.SampleSpacing(), 0.8 * kMmToMil * 2 / 1302);
    r.Conditions.Unit = 1;
    r.UnitSystem = 0;
    EXPECT_DOUBLE_EQ(r.SampleSpacing(), 0.8 * 2 / 1302);
    r.Conditions.Unit = 0;
    r.PointsPerTwoCutoffs = 0;
    // N = 0 gives a spacing of 0 rather than a division by zero.
    EXPECT_EQ(r.SampleSpacing(), 0.0);

    for (int access = 0; access <= 5; ++access) {
        r.Conditions.Access = static_cast<uint8_t>(access);
        // Access codes 0 to 4 give 1 to 5 sampling lengths; code 5 gives 0.
        EXPECT_EQ(r.SamplingLengthCount(), access <= 4 ? access + 1 : 0);
    }
}

TEST_F(RecordTest, ConditionTexts) {
    auto text = [&](void (TMeasurementRecord::*f)(std::string&) const) {
        // Starting from "unchanged" shows whether a text method wrote at all.
        std::string s = "unchanged";
        (r.*f)(s);
        return s;
    };
    using R = TMeasurementRecord;
    EXPECT_EQ(text(&R::CutoffText), "0.8mm");
    EXPECT_EQ(text(&R::RangeText), "±40μm");
    EXPECT_EQ(text(&R::AccessText), "5");
    EXPECT_EQ(text(&R::FilterText), "GAUSS");
    EXPECT_EQ(text(&R::UnitSystemText), "Metric System");
    EXPECT_EQ(text(&R::LengthUnitText), "mm");
    EXPECT_EQ(text(&R::HeightUnitText), "μm");

    r.Conditions = TConditions{2, 0, 0, 1, 4, 0, 0, 1, 0, 0};
    r.UnitSystem = 1;
    EXPECT_EQ(text(&R::CutoffText), "0.01inch");
    EXPECT_EQ(text(&R::RangeText), "±3200uin");
    EXPECT_EQ(text(&R::AccessText), "1");
    EXPECT_EQ(text(&R::FilterText), "PC-RC");
    EXPECT_EQ(text(&R::UnitSystemText), "English System");
    EXPECT_EQ(text(&R::LengthUnitText), "mil");
    EXPECT_EQ(text(&R::HeightUnitText), "μin");

    // Codes outside the lists leave the text alone, except an unknown unit,
    // which falls back to the metric defaults.
    r.Conditions = TConditions{9, 9, 9, 9, 4, 0, 0, 1, 0, 0};
    r.UnitSystem = 5;
    // With unknown codes and UnitSystem 5, each of these leaves its argument untouched.
    for (auto f : {&R::CutoffText, &R::RangeText, &R::AccessText, &R::FilterText, &R::LengthUnitText,
                   &R::HeightUnitText})
        EXPECT_EQ(text(f), "unchanged");
    r.Conditions.Unit = 4;
    // Unit 4 alone brings back the metric cutoff and range texts while the other codes stay
    // unknown.
    EXPECT_EQ(text(&R::CutoffText), "0.8mm");
    EXPECT_EQ(text(&R::RangeText), "±40μm");
    EXPECT_EQ(text(&R::UnitSystemText), "unchanged");
}

}  // namespace
}  // namespace rugolens
