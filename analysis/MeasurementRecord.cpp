/*
 * Implements the measurement record's own logic: copying one measurement into another, clearing it
 * before a transfer, spreading the tester's parameter values into the ISO, DIN, JIS and ANSI sets,
 * turning condition codes into display texts, and deriving lengths and counts from the conditions
 * and sampling fields. The five parameter sets are owned through unique_ptrs and reached through
 * reference members bound in the constructor. Within one record, the derived sets take new values,
 * names and units from KX160Set only in PropagateStandards, so it has to run after
 * RefreshUnitLabels or any change to the tester's values. Most text methods leave their argument
 * untouched for an unknown code, so callers preset a default.
 */
#include "analysis/MeasurementRecord.h"

#include "analysis/UnitTexts.h"
#include "platform/Encoding.h"

#include <cstdint>
#include <utility>
#include <limits>

namespace rugolens {

// Members are initialised in declaration order, and the owning pointers are declared before the
// references, so each reference binds to an already created set; reordering the members would bind
// them to null.
TMeasurementRecord::TMeasurementRecord()
    : kx160Owned_(std::make_unique<TKX160parameters>()),
      dinOwned_(std::make_unique<TDINparameters>()),
      jisOwned_(std::make_unique<TJISparameters>()),
      ansiOwned_(std::make_unique<TANSIparameters>()),
      isoOwned_(std::make_unique<TISOparameters>()),
      KX160Set(*kx160Owned_),
      DINSet(*dinOwned_),
      JISSet(*jisOwned_),
      ANSISet(*ansiOwned_),
      ISOSet(*isoOwned_) {}

TMeasurementRecord::~TMeasurementRecord() = default;

// Only counts and flags are reset; DataReady, the conditions and every array keep their values
// until the next decode overwrites them.
void TMeasurementRecord::ClearMeasurement() {
    RawByteCount = 0;
    SampleCount = 0;
    DataValid = 0;
    LastError = -1;
    LostBlocks = 0;
}

void TMeasurementRecord::CopyMeasurementFrom(const TMeasurementRecord& o) {
    // Self-copy is a no-op.
    if (&o == this) return;
    const std::pair<Tparameters*, const Tparameters*> sets[] = {
        {&KX160Set, &o.KX160Set}, {&DINSet, &o.DINSet}, {&JISSet, &o.JISSet},
        {&ANSISet, &o.ANSISet},   {&ISOSet, &o.ISOSet},
    };
    for (const auto& [to, from] : sets) {
        // Rk is the last enumerator, so this visits all 22 classes; Find gives the first owned
        // object of a class, and a class either set lacks is skipped. Unlike PropagateStandards,
        // the label is copied too.
        for (int k = 0; k <= static_cast<int>(ParameterKind::Rk); ++k) {
            Tparameter* t = to->Find(static_cast<ParameterKind>(k));
            const Tparameter* f = from->Find(static_cast<ParameterKind>(k));
            if (!t || !f) continue;
            t->name = f->name;
            t->label = f->label;
            t->value = f->value;
            t->unit = f->unit;
        }
    }
    ProfileSamples = o.ProfileSamples;
    SampleCount = o.SampleCount;
    RawBytes = o.RawBytes;
    RawByteCount = o.RawByteCount;
    UnitSystem = o.UnitSystem;
    Conditions = o.Conditions;
    DataReady = o.DataReady;
    RawSamples = o.RawSamples;
    ExtraCondition = o.ExtraCondition;
    AltCutoff = o.AltCutoff;
    LastError = o.LastError;
    MeasuredAt = o.MeasuredAt;
    StoredId = o.StoredId;
    DataValid = o.DataValid;
    ProfileOriginX = o.ProfileOriginX;
    RoughnessSamples = o.RoughnessSamples;
    RkProfile = o.RkProfile;
    BaselineProfile = o.BaselineProfile;
    RoughnessOriginX = o.RoughnessOriginX;
    EvaluationCount = o.EvaluationCount;
    PrimaryProfile = o.PrimaryProfile;
    MrCurveCount = o.MrCurveCount;
    MrCurve = o.MrCurve;
    MrLevelStep = o.MrLevelStep;
    MrCurveRaw = o.MrCurveRaw;
    ClockYear = o.ClockYear;
    ClockMonth = o.ClockMonth;
    ClockDay = o.ClockDay;
    ClockHour = o.ClockHour;
    ClockMinute = o.ClockMinute;
    ClockSecond = o.ClockSecond;
    PointsPerTwoCutoffs = o.PointsPerTwoCutoffs;
    SamplingLengths = o.SamplingLengths;
    RkCurveCount = o.RkCurveCount;
    RkCurve = o.RkCurve;
    BaselineCurve = o.BaselineCurve;
    RkLevelStep = o.RkLevelStep;
    RecordIndex = o.RecordIndex;
    LostBlocks = o.LostBlocks;
}

namespace {

// A null target (position past the set's Count) or a class the source lacks leaves the entry as it
// is; the label is never touched, so a set keeps its own caption.
void CopyEntry(Tparameter* to, const Tparameter* from) {
    if (!to || !from) return;
    to->name = from->name;
    to->value = from->value;
    to->unit = from->unit;
}

// Each derived set's entries, in list order, take the tester's entry of
// these classes.
template <size_t N>
void CopyByList(Tparameters& set, const Tparameters& source, const ParameterKind (&from)[N]) {
    // Pairing is by position in the target list against the class named at the same index of
    // `from`.
    for (size_t i = 0; i < N; ++i) CopyEntry(set.At(static_cast<int>(i)), source.Find(from[i]));
}

}  // namespace

void TMeasurementRecord::PropagateStandards() {
    using K = ParameterKind;
    // The ISO set holds only classes the tester's set also owns, so each entry is matched by its
    // own class.
    for (int i = 0; i < ISOSet.Count; ++i) {
        Tparameter* e = ISOSet.At(i);
        CopyEntry(e, KX160Set.Find(e->Kind()));
    }
    // An entry labelled Rmax carries the tester's Rmax and one labelled Ry
    // its RyJIS, in every set: one parameter has one value wherever it is
    // shown (window, report, file, database, spreadsheet).
    static constexpr K din[] = {K::Ra, K::Rq, K::Ryi, K::Ryi, K::Rmax, K::S, K::Sm};
    // Positional: JIS entry 4, labelled "Ry", gets the name, value and unit of the tester's Ryi
    // entry.
    static constexpr K jis[] = {K::Ra, K::Rq, K::Rz, K::R3z, K::Ryi, K::Rt, K::Rp, K::S, K::Sm};
    static constexpr K ansi[] = {K::Ra, K::Rq, K::Ryi, K::Rmax, K::Rt, K::S, K::Sm};
    CopyByList(DINSet, KX160Set, din);
    CopyByList(JISSet, KX160Set, jis);
    CopyByList(ANSISet, KX160Set, ansi);
}

std::string TMeasurementRecord::ParameterText(int p, int c) const {
    std::string text;
    // p <= 0 prints nothing, so the result is then just "\r\n" in GBK.
    KX160Set.PrintParameters(p, c, text);
    text += "\r\n";
    return Utf8ToGbk(text);
}

void TMeasurementRecord::AccessText(std::string& text) const {
    // Access 4 gives "5"; codes above 4 leave text unchanged.
    if (Conditions.Access <= 4) text = std::to_string(Conditions.Access + 1);
}

void TMeasurementRecord::CutoffText(std::string& text) const {
    // Cutoff 10 and codes above 2 leave text unchanged, since AltCutoff is not consulted here.
    if (Conditions.Unit > 1) text = "0.8mm";
    else if (Conditions.Cutoff <= 2) text = CutoffDisplayText(Conditions.Cutoff, Conditions.Unit);
}

void TMeasurementRecord::RangeText(std::string& text) const {
    static const char* const metric[] = {"±20μm", "±40μm", "±80μm"};
    static const char* const english[] = {"±800uin", "±1600uin", "±3200uin"};
    // Unsigned, so the <= 2 tests below are enough to keep the table index in range.
    const uint8_t code = Conditions.Range;
    if (Conditions.Unit == 0) {
        if (code <= 2) text = metric[code];
    } else if (Conditions.Unit == 1) {
        if (code <= 2) text = english[code];
    } else {
        text = "±40μm";
    }
}

void TMeasurementRecord::UnitSystemText(std::string& text) const {
    if (Conditions.Unit == 0) text = "Metric System";
    else if (Conditions.Unit == 1) text = "English System";
}

void TMeasurementRecord::FilterText(std::string& text) const {
    static const char* const names[] = {"R-C", "PC-RC", "GAUSS", "D-P"};
    if (Conditions.Filter <= 3) text = names[Conditions.Filter];
}

void TMeasurementRecord::LengthUnitText(std::string& text) const {
    if (UnitSystem == 0) text = "mm";
    else if (UnitSystem == 1) text = "mil";
}

void TMeasurementRecord::HeightUnitText(std::string& text) const {
    if (UnitSystem == 0) text = "μm";
    else if (UnitSystem == 1) text = "μin";
}

namespace {

// A length in mm expressed in the tester's unit: as is, in mil, or 0 for a
// unit code the tester does not have.
double InTesterUnit(double mm, uint8_t unit) {
    if (unit == 0) return mm;
    if (unit == 1) return mm * kMmToMil;
    return 0.0;
}

}  // namespace

double TMeasurementRecord::CutoffLength() const {
    // Cutoff 1 with Unit 1: 0.8 mm times kMmToMil gives about 31.496 mil; an unknown code gives 0.
    const uint8_t code = Conditions.Cutoff == 10 ? AltCutoff : Conditions.Cutoff;
    static constexpr double lengths[] = {0.25, 0.8, 2.5};
    const double mm = code <= 2 ? lengths[code] : 0.0;
    return InTesterUnit(mm, Conditions.Unit);
}

double TMeasurementRecord::RangeLength() const {
    return RangeLengthOf(Conditions);
}

double TMeasurementRecord::RangeLengthOf(const TConditions& c) {
    // Every code other than 1 and 2 counts as 20 μm; Range 1 in English units gives 0.04 mm, about
    // 1.575 mil.
    const double um = c.Range == 1 ? 40.0 : c.Range == 2 ? 80.0 : 20.0;
    return InTesterUnit(um / 1000.0, c.Unit);
}

int TMeasurementRecord::SamplingLengthCount() const {
    return Conditions.Access <= 4 ? Conditions.Access + 1 : 0;
}

int TMeasurementRecord::TotalPointCount() const {
    if (SampleCount == 0 || PointsPerTwoCutoffs == 0 || SamplingLengths == 0) return 0;
    // The counts come from 16-bit fields of the tester's reply; widen so a
    // corrupted reply cannot overflow.
    const int64_t n = (static_cast<int64_t>(SamplingLengths) + 1) * PointsPerTwoCutoffs / 2;
    if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(n);
}

double TMeasurementRecord::SampleSpacing() const {
    if (SampleCount == 0 || PointsPerTwoCutoffs == 0) return 0.0;
    // In the unit of the record's lengths, which a file or a conversion may
    // have made differ from the tester's setting: the profile's x values are
    // drawn and exported under the record's length unit.
    const uint8_t code = Conditions.Cutoff == 10 ? AltCutoff : Conditions.Cutoff;
    static constexpr double lengths[] = {0.25, 0.8, 2.5};
    const double mm = code <= 2 ? lengths[code] : 0.0;
    // Two cutoffs spread over N points: 0.8 mm and N 1302 give 1.6 / 1302, about 0.00123 mm. Any
    // UnitSystem other than 1 is treated as metric.
    return InTesterUnit(mm, UnitSystem == 1 ? 1 : 0) * 2.0 / PointsPerTwoCutoffs;
}

void TMeasurementRecord::RefreshUnitLabels() {
    using K = ParameterKind;
    // Any nonzero code counts as English here, unlike LengthUnitText, which leaves its text alone
    // for codes above 1.
    const bool english = UnitSystem != 0;
    auto set = [this](K kind, const char* text) {
        // Only KX160Set is relabelled; a missing class is skipped.
        if (Tparameter* p = KX160Set.Find(kind)) p->unit = text;
    };
    for (K k : {K::Ra, K::R3z, K::Rv, K::Rp, K::Rt, K::Ryi, K::Ryd, K::Rz, K::Rq, K::RzJIS,
                K::Ryy, K::Rmax, K::Rk, K::Rpk, K::Rvk})
        set(k, english ? " μin" : " μm");
    set(K::S, english ? " mil" : " mm");
    set(K::Sm, english ? " mil" : " mm");
    set(K::Sk, english ? "" : " ");
    set(K::Rku, " ");
    set(K::Rpc, english ? "pks/mil" : "pks/mm");
    set(K::mr1, "%");
    set(K::mr2, "%");
}

}  // namespace rugolens
