// Decoding of the profile bytes, the post-processing that derives the
// primary, roughness and Rk profiles and both material-ratio curves from
// them, and the conversion of a measurement between metric and English units.
#include "analysis/FilterUnit.h"
#include "analysis/MaterialRatioCurves.h"
#include "analysis/MeasurementRecord.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace rugolens {

namespace {

// The sampling lengths the post-processing works with: the tester's M when
// it is 1 .. 5, else 5.
int32_t UsableSamplingLengths(int32_t m) { return m < 1 || m > 5 ? 5 : m; }

// The evaluated sample count N * M / 2 for N and M (M brought into 1 .. 5).
// N and M come from a reply or a file; a count outside 0 .. 8192 means they
// are corrupted: the text says why, empty when the count is usable.
std::string EvaluationCountProblem(int32_t n, int32_t samplingLengths, int32_t& count) {
    const int32_t m = UsableSamplingLengths(samplingLengths);
    const int64_t c = static_cast<int64_t>(n) * m / 2;
    if (c < 0 || c > TMeasurementRecord::kProfileCapacity) {
        return "impossible sampling geometry: " + std::to_string(n) + " points per two cutoffs and " +
               std::to_string(m) + " sampling lengths give " + std::to_string(c) +
               " evaluated samples, a profile holds 0 to " + std::to_string(TMeasurementRecord::kProfileCapacity);
    }
    count = static_cast<int32_t>(c);
    return {};
}

// A count beyond the record's bytes would decode past its arrays. A negative
// count decodes nothing and is taken as no profile at all.
std::string ByteCountProblem(int32_t rawByteCount) {
    if (rawByteCount <= TMeasurementRecord::kRawByteCapacity) return {};
    return "impossible profile byte count " + std::to_string(rawByteCount) + ": a profile holds at most " +
           std::to_string(TMeasurementRecord::kRawByteCapacity) + " bytes";
}

int32_t CheckedEvaluationCount(const TMeasurementRecord& r) {
    int32_t count = 0;
    if (std::string why = EvaluationCountProblem(r.PointsPerTwoCutoffs, r.SamplingLengths, count); !why.empty())
        throw std::out_of_range(why);
    return count;
}

void CheckSampleCount(int32_t sampleCount) {
    if (sampleCount < 0 || sampleCount > TMeasurementRecord::kChannelLength) {
        throw std::out_of_range("impossible sample count " + std::to_string(sampleCount) +
                                ": a channel holds 0 to " +
                                std::to_string(TMeasurementRecord::kChannelLength) + " samples");
    }
}

// The two groups the conversions scale: heights taken through millimetres
// (μm ÷ 1000 to mm, to mil, × 1000 to μin), and S and Sm (mm to mil) with the
// heights that are scaled by the factor alone. Both come out the same but for
// the last bit; the groups are kept as the values have always been converted.
using K = ParameterKind;
constexpr K kHeightsNm[] = {K::Ra, K::Rq, K::R3z, K::Rz, K::Ryi, K::Ryd, K::Rt, K::Rp, K::Rv};
constexpr K kScaledDirectly[] = {K::S, K::Sm, K::RzJIS, K::Ryy, K::Rmax, K::Rk, K::Rpk, K::Rvk};

void SetUnit(Tparameters& set, K kind, const char* text) {
    if (Tparameter* p = set.Find(kind)) p->unit = text;
}

// The unit texts of a conversion: heights, S and Sm, and Rpc; Sk carries
// none, nor does Rku after a conversion (the plain unit switch keeps its text).
void SetUnits(Tparameters& set, const char* height, const char* length, const char* rpc, bool clearRku) {
    for (K k : kHeightsNm) SetUnit(set, k, height);
    for (K k : kScaledDirectly) SetUnit(set, k, k == K::S || k == K::Sm ? length : height);
    SetUnit(set, K::Sk, "");
    if (clearRku) SetUnit(set, K::Rku, "");
    SetUnit(set, K::Rpc, rpc);
}

template <class F>
void Convert(Tparameters& set, std::span<const K> kinds, F f) {
    for (K k : kinds)
        if (Tparameter* p = set.Find(k)) p->value = f(p->value);
}

// Both channels of the profile: the traced one and the roughness profile the
// tester computed (the roughness samples and the material-ratio view's height
// span come from the second), so that neither stays in the old unit.
template <class F>
void ConvertProfile(TMeasurementRecord& r, F f) {
    for (int i = 0; i < r.SampleCount; ++i) {
        r.ProfileSamples[i] = f(r.ProfileSamples[i]);
        r.ProfileSamples[TMeasurementRecord::kChannelLength + i] =
            f(r.ProfileSamples[TMeasurementRecord::kChannelLength + i]);
    }
}

// Everything the post-processing will index, checked before a conversion
// changes anything.
void CheckCounts(const TMeasurementRecord& r) {
    CheckSampleCount(r.SampleCount);
    CheckedEvaluationCount(r);
}

}  // namespace

std::string TMeasurementRecord::ProfileCountsProblem(int32_t rawByteCount, int32_t pointsPerTwoCutoffs,
                                                     int32_t samplingLengths) {
    if (std::string why = ByteCountProblem(rawByteCount); !why.empty()) return why;
    int32_t count = 0;
    return EvaluationCountProblem(pointsPerTwoCutoffs, samplingLengths, count);
}

void TMeasurementRecord::DecodeProfile() {
    if (std::string why = ByteCountProblem(RawByteCount); !why.empty()) throw std::out_of_range(why);
    const int32_t samples = RawByteCount > 0 ? RawByteCount / 4 : 0;
    CheckedEvaluationCount(*this);  // refuse before anything changes

    SampleCount = samples;
    // The tester sends hundredths of a micrometre; the profile is kept in the
    // unit of the record's values, so that an English measurement draws its
    // profile in microinches beside its values in microinches.
    const bool english = UnitSystem == 1;
    for (int i = 0; i < 2 * samples; ++i) {
        int32_t s = RawBytes[2 * i] + 256 * RawBytes[2 * i + 1];
        if (s > 32767) s -= 65536;
        const double micrometres = s / 100.0;
        ProfileSamples[i] = english ? MmToMil(micrometres / 1000.0) * 1000.0 : micrometres;
        RawSamples[i] = s;
    }
    PostProcessProfile();
}

void TMeasurementRecord::PostProcessProfile() {
    CheckSampleCount(SampleCount);
    const int32_t evaluationCount = CheckedEvaluationCount(*this);
    const int n = SampleCount;

    for (int i = 0; i < n; ++i) {
        RkProfile[i] = 0.0;
        PrimaryProfile[i] = 0.0;
        RoughnessSamples[i] = ProfileSamples[kChannelLength + i];
    }
    TFilter::ValleySuppressedRoughness(RawSamples, RkProfile, n);
    TFilter::RemoveLeastSquaresLine(ProfileSamples, PrimaryProfile, n);

    ProfileOriginX = 0.0;
    // One cutoff length: the roughness profile starts where the mean line
    // has a full cutoff of profile on either side.
    RoughnessOriginX = SampleSpacing() * PointsPerTwoCutoffs / 2.0;
    SamplingLengths = UsableSamplingLengths(SamplingLengths);
    // N x M / 2 may ask for more samples than the channel received (up to
    // 8192 against 4096): the curves evaluate only what is there, never
    // what an earlier measurement left in the arrays.
    EvaluationCount = std::min(evaluationCount, n);

    MrLevelStep = BuildMrCurve(MrCurveRaw, MrCurve, kCurveLength, RoughnessSamples, EvaluationCount);
    RkLevelStep = BuildRkCurve(RkProfile, EvaluationCount, RkCurve, kCurveLength);
}

void TMeasurementRecord::SwitchUnits(int u) {
    if (u != 0 && u != 1) throw std::invalid_argument("unknown unit system " + std::to_string(u));
    if (u != UnitSystem) CheckCounts(*this);
    if (UnitSystem == 0)
        SetUnits(KX160Set, "μm", "mm", "Pks/mm", false);
    else
        SetUnits(KX160Set, "μin", "mil", "Pks/mil", false);
    PropagateStandards();
    if (u == UnitSystem) return;
    UnitSystem = static_cast<uint8_t>(u);
    if (u == 0) ToMetric();
    else ToEnglish();
}

void TMeasurementRecord::ToEnglish() {
    CheckCounts(*this);
    Convert(KX160Set, kHeightsNm, [](double v) { return MmToMil(v / 1000.0) * 1000.0; });
    Convert(KX160Set, kScaledDirectly, [](double v) { return MmToMil(v); });
    const K rpc[] = {K::Rpc};
    Convert(KX160Set, rpc, [](double v) { return MilToMm(v); });  // peaks per mm -> per mil
    SetUnits(KX160Set, "μin", "mil", "pks/mil", true);
    PropagateStandards();

    ConvertProfile(*this, [](double v) { return MmToMil(v / 1000.0) * 1000.0; });
    PostProcessProfile();
}

void TMeasurementRecord::ToMetric() {
    CheckCounts(*this);
    Convert(KX160Set, kHeightsNm, [](double v) { return MilToMm(v / 1000.0) * 1000.0; });
    Convert(KX160Set, kScaledDirectly, [](double v) { return MilToMm(v); });
    const K rpc[] = {K::Rpc};
    Convert(KX160Set, rpc, [](double v) { return MmToMil(v); });  // peaks per mil -> per mm
    SetUnits(KX160Set, "μm", "mm", "Pks/mm", true);
    PropagateStandards();

    ConvertProfile(*this, [](double v) { return MilToMm(v / 1000.0) * 1000.0; });
    PostProcessProfile();
}

}  // namespace rugolens
