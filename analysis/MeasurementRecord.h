// The one measurement the program holds: the profile as the tester sent it,
// the profiles and curves derived from it, the measuring conditions, the date
// and the parameter values of every standard. The instrument object
// (TComToKX150) is this record plus the link to the tester.
//
// The record is large (about half a megabyte of fixed arrays); create it on
// the heap.
#pragma once

#include "analysis/Parameters.h"

#include <any>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace rugolens {

inline constexpr double kMmToMil = 39.370078740157480317;
inline constexpr double kMilToMm = 0.0254;

// The measuring conditions, in the order the tester and the configuration
// dialog use them.
struct TConditions {
    uint8_t Range = 1;        // 0 ±20 μm, 1 ±40 μm, 2 ±80 μm
    uint8_t Cutoff = 1;       // 0 0.25 mm, 1 0.8 mm, 2 2.5 mm; 10 = use AltCutoff
    uint8_t Access = 4;       // sampling lengths minus 1 (0..4)
    uint8_t Filter = 2;       // 0 R-C, 1 PC-RC, 2 Gauss, 3 D-P
    uint8_t RkSeries = 4;     // carried through files and the dialog only
    uint8_t Reserved = 0;
    uint8_t MainDisplay = 0;  // 0 Ra, 1 Rz, 2 Rt, 3 Rq
    uint8_t Unit = 0;         // the tester's unit: 0 metric, 1 English
    uint8_t Language = 0;     // 0 English, 1 Chinese
    uint32_t PrintOptions = 0;  // low 16 bits: bit i = item i of the tester's print list

    bool operator==(const TConditions&) const = default;
};

class TMeasurementRecord {
public:
    static constexpr int kProfileCapacity = 8192;  // two channels of 4096 samples
    static constexpr int kChannelLength = 4096;
    static constexpr int kRawByteCapacity = 16384;
    static constexpr int kCurveLength = 100;

    TMeasurementRecord();
    virtual ~TMeasurementRecord();
    TMeasurementRecord(const TMeasurementRecord&) = delete;
    TMeasurementRecord& operator=(const TMeasurementRecord&) = delete;

private:
    // The parameter sets live as long as the record; the public references
    // below are the names the rest of the program uses.
    std::unique_ptr<TKX160parameters> kx160Owned_;
    std::unique_ptr<TDINparameters> dinOwned_;
    std::unique_ptr<TJISparameters> jisOwned_;
    std::unique_ptr<TANSIparameters> ansiOwned_;
    std::unique_ptr<TISOparameters> isoOwned_;

public:
    // Decoded profile in the unit of UnitSystem (μm or μin): 0-4095 the traced
    // profile, 4096-8191 the roughness profile the tester computed.
    std::array<double, kProfileCapacity> ProfileSamples{};
    int32_t SampleCount = 0;  // samples per channel = RawByteCount div 4
    std::array<uint8_t, kRawByteCapacity> RawBytes{};  // two bytes a sample, LSB first
    int32_t RawByteCount = 0;
    uint8_t UnitSystem = 0;  // unit of every length in the record: 0 metric, 1 English
    TKX160parameters& KX160Set;
    TDINparameters& DINSet;
    TJISparameters& JISSet;
    TANSIparameters& ANSISet;
    // The .SRT image the file layer (files/MeasurementFile.h) stages every
    // read and write in, kept here so that the bytes of the last file read
    // the record does not interpret travel into the next file written. The
    // record itself never looks inside; empty until the first read or write.
    std::any FileImage;
    TConditions Conditions;
    uint8_t DataReady = 0;  // a fetched measurement the main window has not shown yet
    std::array<int32_t, kProfileCapacity> RawSamples{};  // hundredths of a micrometre
    uint8_t ExtraCondition = 0;
    uint8_t AltCutoff = 0;   // cutoff code used when Conditions.Cutoff is 10
    int32_t LastError = -1;  // last error code the tester reported, -1 when none
    double MeasuredAt = 0.0; // days since 1899-12-30
    std::string StoredId;    // database ID the measurement was loaded from
    uint8_t DataValid = 0;   // 1 when the record holds a complete measurement
    TISOparameters& ISOSet;  // the active parameter set
    double ProfileOriginX = 0.0;
    std::array<double, kProfileCapacity> RoughnessSamples{};
    std::array<double, kProfileCapacity> RkProfile{};  // entry k belongs to sample k + 250
    std::array<double, kProfileCapacity> BaselineProfile{};
    double RoughnessOriginX = 0.0;
    int32_t EvaluationCount = 0;
    std::array<double, kProfileCapacity> PrimaryProfile{};
    int32_t MrCurveCount = kCurveLength;
    std::array<double, kCurveLength> MrCurve{};      // percent
    double MrLevelStep = 0.0;
    std::array<int32_t, kCurveLength> MrCurveRaw{};  // tenths of a percent
    uint16_t ClockYear = 0;
    uint8_t ClockMonth = 0;
    uint8_t ClockDay = 0;
    uint8_t ClockHour = 0;
    uint8_t ClockMinute = 0;
    uint8_t ClockSecond = 0;
    int32_t PointsPerTwoCutoffs = 1302;  // N
    int32_t SamplingLengths = 2;         // M
    int32_t RkCurveCount = kCurveLength;
    std::array<double, kCurveLength> RkCurve{};
    std::array<double, kCurveLength> BaselineCurve{};
    double RkLevelStep = 0.0;
    int32_t RecordIndex = 0;  // stored tester record to download
    // Profile blocks of the last transfer that did not arrive (0 = complete).
    // Their bytes are zero; a measurement with lost blocks is incomplete.
    int32_t LostBlocks = 0;
    bool Incomplete() const { return LostBlocks > 0; }

    // Takes over everything `other` holds of a measurement: values, texts,
    // labels and units of every parameter set, profiles, curves, counts,
    // conditions, date and flags. Not the .SRT staging area (FileImage keeps
    // what the last file read left in it).
    void CopyMeasurementFrom(const TMeasurementRecord& other);

    // Before every transfer: no bytes, no samples, not valid, no error.
    // The arrays keep their old contents.
    void ClearMeasurement();

    // Copies name, value and unit (not the label) of the tester's entries
    // into the ISO, DIN, JIS and ANSI sets.
    void PropagateStandards();

    // KX160Set printed p to a row, c entries, plus a closing "\r\n", as GBK bytes.
    std::string ParameterText(int p, int c) const;

    // Condition texts. Each assigns `text` only for codes it knows, unless a
    // fallback is noted.
    void AccessText(std::string& text) const;
    void CutoffText(std::string& text) const;     // unknown unit: "0.8mm"
    void RangeText(std::string& text) const;      // unknown unit: "±40μm"
    void UnitSystemText(std::string& text) const;
    void FilterText(std::string& text) const;
    void LengthUnitText(std::string& text) const;
    void HeightUnitText(std::string& text) const;

    // Derived quantities.
    double CutoffLength() const;      // mm, or mil when the tester is set to English
    double RangeLength() const;       // half the range in mm (or mil)
    // The same for any conditions (the tester's, which need not be the
    // measurement's).
    static double RangeLengthOf(const TConditions& conditions);
    int SamplingLengthCount() const;  // 1..5, 0 for an unknown code
    int TotalPointCount() const;      // primary-profile samples drawn
    double SampleSpacing() const;     // mm or mil (by UnitSystem) between two samples

    // The unit texts of KX160Set for UnitSystem, as shown after a fetch or
    // a file load.
    void RefreshUnitLabels();

    // --- Profile decoding and unit conversion (ProfileDecoding.cpp) ---

    // Decodes RawBytes[0 .. RawByteCount-1] into SampleCount samples per
    // channel (RawSamples in hundredths of a micrometre, ProfileSamples in
    // the unit of UnitSystem: micrometres or microinches) and post-processes
    // them (PostProcessProfile).
    //
    // Counts from a reply or a file are checked before anything is written:
    // a RawByteCount above 16384, or N and M (after M is brought into 1 .. 5)
    // giving an evaluated sample count outside 0 .. 8192, is refused with
    // std::out_of_range and the record is left as it was: a measurement whose
    // geometry cannot be right is not evaluated at all. A negative
    // RawByteCount decodes nothing and gives SampleCount 0 (it stays as it is).
    void DecodeProfile();
    // Why DecodeProfile would refuse these counts (its error text), or empty
    // when it would take them: for readers that check before they change the
    // record.
    static std::string ProfileCountsProblem(int32_t rawByteCount, int32_t pointsPerTwoCutoffs,
                                            int32_t samplingLengths);

    // The derived profiles and curves of the decoded samples: roughness
    // samples copied from the second channel, the valley-suppressed Rk profile
    // of RawSamples, the primary profile levelled, the origins, M within
    // 1 .. 5, EvaluationCount = N * M / 2, the tester's material-ratio curve
    // with its level step and the Rk curve. Refuses bad counts as
    // DecodeProfile does, before writing anything.
    void PostProcessProfile();

    // Converts the record to unit system u (0 metric, 1 English). The unit
    // texts and the derived sets are refreshed in any case; the values and
    // the profile are converted only when u differs from UnitSystem.
    // Any other u is refused with std::invalid_argument.
    void SwitchUnits(int u);
    // The conversions themselves: the tester's values and both profile
    // channels into English or metric units, then post-processing.
    // They convert unconditionally; SwitchUnits decides whether to call them.
    void ToEnglish();
    void ToMetric();

    static double MmToMil(double x) { return x * kMmToMil; }
    static double MilToMm(double x) { return x * kMilToMm; }
};

}  // namespace rugolens
