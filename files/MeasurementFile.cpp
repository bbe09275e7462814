#include "files/MeasurementFile.h"

#include "analysis/MeasurementRecord.h"
#include "files/DateTimeText.h"
#include "files/FileBytes.h"
#include "files/FileError.h"
#include "files/SrtImage.h"

#include <algorithm>
#include <any>
#include <istream>
#include <ostream>
#include <sstream>

namespace rugolens {
namespace {

// The class of the tester's parameter behind each value slot of the file.
constexpr ParameterKind kValueKinds[kSrtValueCount] = {
    ParameterKind::Ra,  ParameterKind::Rq,    ParameterKind::Rz,  ParameterKind::R3z,
    ParameterKind::RzJIS, ParameterKind::Ryy, ParameterKind::Ryi, ParameterKind::Ryd,
    ParameterKind::Rt,  ParameterKind::Rp,    ParameterKind::Rv,  ParameterKind::S,
    ParameterKind::Sm,  ParameterKind::Sk,    ParameterKind::Rku, ParameterKind::Rmax,
    ParameterKind::Rpc, ParameterKind::Rk,    ParameterKind::Rpk, ParameterKind::Rvk,
    ParameterKind::mr1, ParameterKind::mr2,
};

// The first words of every refusal; the context says what is wrong.
constexpr const char* kNotUsable = "Not a usable measurement";
// Where the header keeps the profile's byte count.
constexpr size_t kSrtByteCountOffset = 1037;

// A text from a file as a message can show it: printable ASCII as it is,
// every other byte (a line break, a stray code) as \xHH.
std::string Printable(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out;
}

static_assert(TMeasurementRecord::kRawByteCapacity == static_cast<int>(kSrtMaxProfileBytes));
static_assert(TMeasurementRecord::kCurveLength == static_cast<int>(kSrtMrCurvePoints));

// A file's profile is decoded and post-processed exactly like a fetched one,
// by the record's DecodeProfile when the record has that step. This is the one
// place a file read calls it.
template <class Record>
void DecodeReadProfile(Record& record) {
    if constexpr (requires { record.DecodeProfile(); })
        record.DecodeProfile();
}

// Offsets 23-32 of the file are bytes the tester software never interprets.
// A measurement with lost profile blocks is marked in the first five: "LOST"
// and the number of blocks lost, so that it stays incomplete through a save
// and a load. A complete measurement clears a mark the last file read left.
constexpr uint8_t kIncompleteMark[4] = {'L', 'O', 'S', 'T'};

bool HasIncompleteMark(const TKX150FileIO& f) {
    return std::equal(std::begin(kIncompleteMark), std::end(kIncompleteMark), f.Reserved23);
}

void MarkIncomplete(TKX150FileIO& f, int32_t lostBlocks) {
    if (lostBlocks > 0) {
        std::copy(std::begin(kIncompleteMark), std::end(kIncompleteMark), f.Reserved23);
        f.Reserved23[4] = static_cast<uint8_t>(std::min(lostBlocks, 255));
    } else if (HasIncompleteMark(f)) {
        std::fill_n(f.Reserved23, 5, uint8_t{0});
    }
}

// A copy of the record's staging image; a record that has read or written no
// file yet starts from an empty image of the program's own kind.
TKX150FileIO StagedImage(const TMeasurementRecord& record) {
    if (const auto* image = std::any_cast<TKX150FileIO>(&record.FileImage)) return *image;
    return TKX150FileIO();
}

} // namespace

void WriteMeasurement(TMeasurementRecord& record, std::ostream& out) {
    TKX150FileIO staged = StagedImage(record);
    for (size_t i = 0; i < kSrtValueCount; ++i) {
        const Tparameter* p = record.KX160Set.Find(kValueKinds[i]);
        staged.Values[i] = p ? p->value : 0.0;
    }
    std::copy(record.MrCurveRaw.begin(), record.MrCurveRaw.end(), staged.Integers);
    staged.Conditions.Cutoff = record.Conditions.Cutoff;
    staged.Conditions.Access = record.Conditions.Access;
    staged.Conditions.RkSeries = record.Conditions.RkSeries;
    staged.Conditions.Range = record.Conditions.Range;
    staged.Conditions.Filter = record.Conditions.Filter;
    staged.Conditions.UnitSystem = record.UnitSystem;
    staged.Conditions.Extra = record.ExtraCondition;
    staged.Conditions.AltCutoff = record.AltCutoff;
    staged.SetDateText(FormatDateTime(record.MeasuredAt));
    staged.ByteCount = record.RawByteCount;
    staged.N = record.PointsPerTwoCutoffs;
    staged.M = record.SamplingLengths;
    std::copy(record.RawBytes.begin(), record.RawBytes.end(), staged.Profile);
    MarkIncomplete(staged, record.LostBlocks);
    staged.SaveToStream(out);
    record.FileImage = std::move(staged);
}

void ReadMeasurement(TMeasurementRecord& record, std::istream& in) {
    // Never more than the largest image is consumed, whatever follows it.
    std::vector<uint8_t> bytes(kSrtMaxFileSize);
    in.clear();
    in.seekg(0);
    in.clear(); // a stream that cannot seek is read from where it stands
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        throw FileError(FileErrorCode::ReadFailed, "it could not be read", kNotUsable);
    bytes.resize(static_cast<size_t>(in.gcount()));
    in.clear();

    // A short image would be completed from the previous file's bytes: refuse
    // it rather than show a mixture of two measurements.
    if (bytes.size() < kSrtHeaderSize)
        throw FileError(FileErrorCode::Truncated,
                        "it is " + std::to_string(bytes.size()) + " bytes long, a measurement file has at least " +
                            std::to_string(kSrtHeaderSize),
                        kNotUsable);
    const uint8_t* countBytes = bytes.data() + kSrtByteCountOffset;
    const auto byteCount = static_cast<int32_t>(uint32_t{countBytes[0]} | uint32_t{countBytes[1]} << 8 |
                                                uint32_t{countBytes[2]} << 16 | uint32_t{countBytes[3]} << 24);
    if (byteCount > static_cast<int32_t>(kSrtMaxProfileBytes))
        throw FileError(FileErrorCode::OutOfRange,
                        "its profile length " + std::to_string(byteCount) + " is more than the " +
                            std::to_string(kSrtMaxProfileBytes) + " bytes a measurement holds",
                        kNotUsable);
    if (byteCount > 0 && bytes.size() < kSrtHeaderSize + static_cast<size_t>(byteCount))
        throw FileError(FileErrorCode::Truncated,
                        "it ends inside its profile, after " + std::to_string(bytes.size() - kSrtHeaderSize) +
                            " of " + std::to_string(byteCount) + " bytes",
                        kNotUsable);

    TKX150FileIO staged = StagedImage(record);
    staged.LoadFromBytes(bytes); // the kind byte is not checked
    const std::string dateText = staged.DateText();
    const std::optional<double> measuredAt = ParseDateTime(dateText);
    if (!measuredAt)
        throw FileError(FileErrorCode::BadDate,
                        "its date \"" + Printable(dateText) + "\" is not of the form yyyy-mm-dd hh:mm:ss",
                        kNotUsable);

    // Counts the profile decoding would refuse: refuse the file before the
    // record changes.
    if (const std::string why = TMeasurementRecord::ProfileCountsProblem(staged.ByteCount, staged.N, staged.M);
        !why.empty())
        throw FileError(FileErrorCode::OutOfRange, "its profile cannot be decoded: " + why, kNotUsable);

    // Everything in the image is usable: take it over.
    record.FileImage = staged;
    const TKX150FileIO& f = staged;
    for (size_t i = 0; i < kSrtValueCount; ++i)
        if (Tparameter* p = record.KX160Set.Find(kValueKinds[i]))
            p->value = f.Values[i];
    std::copy_n(f.Integers, kSrtMrCurvePoints, record.MrCurveRaw.begin());
    record.Conditions.Range = f.Conditions.Range;
    record.Conditions.Cutoff = f.Conditions.Cutoff;
    record.Conditions.Access = f.Conditions.Access;
    record.Conditions.Filter = f.Conditions.Filter;
    record.Conditions.RkSeries = f.Conditions.RkSeries;
    record.ExtraCondition = f.Conditions.Extra;
    record.AltCutoff = f.Conditions.AltCutoff;
    record.UnitSystem = f.Conditions.UnitSystem;
    record.LostBlocks = HasIncompleteMark(f) ? std::max<int32_t>(f.Reserved23[4], 1) : 0;
    record.MeasuredAt = *measuredAt;
    record.RawByteCount = f.ByteCount;
    record.PointsPerTwoCutoffs = f.N;
    record.SamplingLengths = f.M;
    std::copy_n(f.Profile, kSrtMaxProfileBytes, record.RawBytes.begin());

    DecodeReadProfile(record);
    record.RefreshUnitLabels();
    record.PropagateStandards();
    record.DataValid = 1;
}

void SaveMeasurementFile(TMeasurementRecord& record, const std::string& path) {
    std::ostringstream image;
    WriteMeasurement(record, image);
    WriteFileBytes(path, image.str());
}

void LoadMeasurementFile(TMeasurementRecord& record, const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path, kSrtMaxFileSize);
    std::istringstream image(std::string(bytes.begin(), bytes.end()));
    try {
        ReadMeasurement(record, image);
    } catch (const FileError& e) {
        // "Cannot open the measurement file (its date "..." is not ...): /path"
        throw FileError(e.code(), path, "Cannot open the measurement file (" + e.context() + ")");
    }
    record.DataValid = 1;
}

} // namespace rugolens
