// Saving a measurement and reading it back through the record.
#include "analysis/MeasurementRecord.h"
#include "files/DateTimeText.h"
#include "files/FileError.h"
#include "files/SrtImage.h"
#include "files/MeasurementFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace rugolens {
namespace {

namespace fs = std::filesystem;

// Where each parameter's double lies in the file, written out by offset.
constexpr struct {
    ParameterKind kind;
    size_t offset;
} kValueOffsets[] = {
    {ParameterKind::Ra, 61},   {ParameterKind::Rq, 69},    {ParameterKind::Rz, 77},   {ParameterKind::R3z, 85},
    {ParameterKind::RzJIS, 93}, {ParameterKind::Ryy, 101}, {ParameterKind::Ryi, 109}, {ParameterKind::Ryd, 117},
    {ParameterKind::Rt, 125},  {ParameterKind::Rp, 133},   {ParameterKind::Rv, 141},  {ParameterKind::S, 149},
    {ParameterKind::Sm, 157},  {ParameterKind::Sk, 165},   {ParameterKind::Rku, 173}, {ParameterKind::Rmax, 181},
    {ParameterKind::Rpc, 189}, {ParameterKind::Rk, 197},   {ParameterKind::Rpk, 205}, {ParameterKind::Rvk, 213},
    {ParameterKind::mr1, 221}, {ParameterKind::mr2, 229},
};

fs::path TestDir(const char* name) {
    const fs::path dir = fs::path(::testing::TempDir()) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A complete metric measurement with every stored field distinct.
std::unique_ptr<TMeasurementRecord> SampleMeasurement() {
    auto r = std::make_unique<TMeasurementRecord>();
    double v = 0.125;
    for (const auto& [k, offset] : kValueOffsets) {
        r->KX160Set.Find(k)->value = v;
        v += 1.0 / 3;
    }
    for (int i = 0; i < 100; ++i)
        r->MrCurveRaw[static_cast<size_t>(i)] = i * 10 - 3;
    r->Conditions.Cutoff = 2;
    r->Conditions.Access = 3;
    r->Conditions.RkSeries = 7;
    r->Conditions.Range = 0;
    r->Conditions.Filter = 1;
    r->UnitSystem = 0;
    r->ExtraCondition = 0x5E;
    r->AltCutoff = 1;
    r->MeasuredAt = *EncodeDateTime(2024, 5, 6, 7, 8, 9);
    for (size_t i = 0; i < r->RawBytes.size(); ++i)
        r->RawBytes[i] = static_cast<uint8_t>(i * 31 + 7);
    r->RawByteCount = 16384;
    r->PointsPerTwoCutoffs = 1302;
    r->SamplingLengths = 5;
    return r;
}

std::string ImageOf(TMeasurementRecord& r) {
    std::ostringstream out;
    WriteMeasurement(r, out);
    return out.str();
}

FileErrorCode ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const FileError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no FileError";
    return FileErrorCode::ReadFailed;
}

TEST(MeasurementFile, MetricMeasurementRoundTrip) {
    const fs::path dir = TestDir("srt_round_trip");
    auto saved = SampleMeasurement();
    SaveMeasurementFile(*saved, (dir / "m.SRT").string());
    EXPECT_EQ(fs::file_size(dir / "m.SRT"), kSrtHeaderSize + 16384);

    auto loaded = std::make_unique<TMeasurementRecord>();
    LoadMeasurementFile(*loaded, (dir / "m.SRT").string());
    for (const auto& [k, offset] : kValueOffsets) {
        SCOPED_TRACE(saved->KX160Set.Find(k)->name);
        EXPECT_EQ(loaded->KX160Set.Find(k)->value, saved->KX160Set.Find(k)->value);
    }
    EXPECT_EQ(loaded->MrCurveRaw, saved->MrCurveRaw);
    EXPECT_EQ(loaded->Conditions, saved->Conditions);
    EXPECT_EQ(loaded->UnitSystem, 0);
    EXPECT_EQ(loaded->ExtraCondition, 0x5E);
    EXPECT_EQ(loaded->AltCutoff, 1);
    EXPECT_EQ(FormatDateTime(loaded->MeasuredAt), "2024-05-06 07:08:09");
    EXPECT_NEAR(loaded->MeasuredAt, saved->MeasuredAt, 0.5 / 86400);
    EXPECT_EQ(loaded->RawByteCount, 16384);
    EXPECT_EQ(loaded->RawBytes, saved->RawBytes);
    EXPECT_EQ(loaded->PointsPerTwoCutoffs, 1302);
    EXPECT_EQ(loaded->SamplingLengths, 5);
    EXPECT_EQ(loaded->DataValid, 1);
    // The derived sets and unit labels follow the values read.
    EXPECT_EQ(loaded->ISOSet.Find(ParameterKind::Ra)->value, 0.125);
    EXPECT_EQ(loaded->KX160Set.Find(ParameterKind::Ra)->unit, " μm");
    // Written again, the image is the same byte for byte.
    EXPECT_EQ(ImageOf(*loaded), ReadAll(dir / "m.SRT"));
}

TEST(MeasurementFile, ValuesSitAtTheirFixedOffsets) {
    auto r = SampleMeasurement();
    std::string image = ImageOf(*r);
    for (const auto& [k, offset] : kValueOffsets) {
        SCOPED_TRACE(offset);
        double stored = 0;
        std::memcpy(&stored, image.data() + offset, sizeof stored); // little-endian, as the file
        EXPECT_EQ(stored, r->KX160Set.Find(k)->value);
        const double marker = 1000.0 + static_cast<double>(offset);
        std::memcpy(image.data() + offset, &marker, sizeof marker);
    }
    auto read = std::make_unique<TMeasurementRecord>();
    std::istringstream in(image);
    ReadMeasurement(*read, in);
    for (const auto& [k, offset] : kValueOffsets)
        EXPECT_EQ(read->KX160Set.Find(k)->value, 1000.0 + static_cast<double>(offset)) << offset;
}

TEST(MeasurementFile, WithoutProfileTheFileIsTheHeader) {
    auto r = SampleMeasurement();
    r->RawByteCount = 0;
    EXPECT_EQ(ImageOf(*r).size(), kSrtHeaderSize);
    r->MeasuredAt = *EncodeDateTime(2024, 5, 6); // midnight: the date alone
    const std::string image = ImageOf(*r);
    EXPECT_EQ(image[2], 10);
    EXPECT_EQ(image.substr(3, 10), "2024-05-06");
}

TEST(MeasurementFile, FailedLoadLeavesTheRecordAsItWas) {
    const fs::path dir = TestDir("srt_failed_load");
    auto other = SampleMeasurement();
    other->KX160Set.Find(ParameterKind::Ra)->value = 99;
    other->Conditions.Range = 2;
    std::string bad = ImageOf(*other);
    // A date written under other date settings.
    const std::string foreign = "06.05.2024 07:08:09";
    bad[2] = static_cast<char>(foreign.size());
    bad.replace(3, foreign.size(), foreign);
    WriteAll(dir / "foreign.SRT", bad);

    auto r = SampleMeasurement();
    r->DataValid = 1;
    const std::string before = ImageOf(*r);

    try {
        LoadMeasurementFile(*r, (dir / "foreign.SRT").string());
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileErrorCode::BadDate);
        EXPECT_NE(std::string(e.what()).find(foreign), std::string::npos);
    }
    EXPECT_EQ(ImageOf(*r), before); // values, conditions, date, profile, carried bytes
    EXPECT_EQ(r->KX160Set.Find(ParameterKind::Ra)->value, 0.125);
    EXPECT_EQ(r->DataValid, 1);

    EXPECT_EQ(ErrorOf([&] { LoadMeasurementFile(*r, (dir / "missing.SRT").string()); }),
              FileErrorCode::OpenFailed);
    EXPECT_EQ(ErrorOf([&] { LoadMeasurementFile(*r, dir.string()); }),
              FileErrorCode::OpenFailed);
    EXPECT_EQ(ImageOf(*r), before);

    EXPECT_EQ(ErrorOf([&] { SaveMeasurementFile(*r, (dir / "no" / "m.SRT").string()); }),
              FileErrorCode::CreateFailed);
    // A date that cannot be written stops the save before the file is touched.
    r->MeasuredAt = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ErrorOf([&] { SaveMeasurementFile(*r, (dir / "nan.SRT").string()); }),
              FileErrorCode::BadDate);
    EXPECT_FALSE(fs::exists(dir / "nan.SRT"));
}

// A broken file is refused with a plain account of what is wrong with it,
// never a mixture of its bytes and the previous measurement's; the record keeps
// the previous measurement.
TEST(MeasurementFile, BrokenFilesSayWhatIsWrongAndLeaveTheRecord) {
    const fs::path dir = TestDir("srt_broken");
    const std::string good = ImageOf(*SampleMeasurement()); // a full 16384-byte profile
    auto withDate = [&](const std::string& date) {
        std::string b = good;
        b[2] = static_cast<char>(date.size());
        b.replace(3, date.size(), date);
        return b;
    };
    std::string overlong = good;
    overlong.replace(1037, 4, std::string("\x20\x4E\0\0", 4)); // 20000
    struct Case {
        const char* name;
        std::string bytes;
        FileErrorCode code;
        std::string says;
    };
    const Case cases[] = {
        {"empty", "", FileErrorCode::Truncated, "it is 0 bytes long, a measurement file has at least 1049"},
        {"cut in the header", good.substr(0, 100), FileErrorCode::Truncated,
         "it is 100 bytes long, a measurement file has at least 1049"},
        {"cut in the profile", good.substr(0, 1049 + 10), FileErrorCode::Truncated,
         "it ends inside its profile, after 10 of 16384 bytes"},
        {"overlong profile", overlong, FileErrorCode::OutOfRange,
         "its profile length 20000 is more than the 16384 bytes a measurement holds"},
        {"line break in the date", withDate("2024-05-06\r\n07:08\\"), FileErrorCode::BadDate,
         "its date \"2024-05-06\\x0D\\x0A07:08\\x5C\" is not of the form yyyy-mm-dd hh:mm:ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "broken.SRT";
        WriteAll(path, c.bytes);
        auto r = SampleMeasurement();
        r->MeasuredAt = *EncodeDateTime(2021, 2, 3, 4, 5, 6);
        r->DataValid = 1;
        const std::string before = ImageOf(*r);
        try {
            LoadMeasurementFile(*r, path.string());
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_EQ(std::string(e.what()), "Cannot open the measurement file (" + c.says + "): " + path.string());
            EXPECT_EQ(e.context(), path.string());
        }
        EXPECT_EQ(ImageOf(*r), before);
        EXPECT_EQ(r->DataValid, 1);
    }
}

TEST(MeasurementFile, KindByteIsNotChecked) {
    auto source = SampleMeasurement();
    std::string image = ImageOf(*source);
    image[0] = 0x7F;
    auto r = std::make_unique<TMeasurementRecord>();
    std::istringstream in(image);
    ReadMeasurement(*r, in);
    EXPECT_EQ(r->KX160Set.Find(ParameterKind::Ryi)->value,
              source->KX160Set.Find(ParameterKind::Ryi)->value);
    EXPECT_EQ(r->DataValid, 1);
    EXPECT_EQ(ImageOf(*r)[0], 2); // every file written is of kind 2
}

TEST(MeasurementFile, UninterpretedBytesTravelFromReadToWrite) {
    auto source = SampleMeasurement();
    std::string image = ImageOf(*source);
    const std::pair<size_t, size_t> carried[] = {{1, 1}, {23, 10}, {41, 20}, {637, 400}};
    for (auto [off, len] : carried)
        for (size_t i = off; i < off + len; ++i)
            image[i] = static_cast<char>(0xA5 ^ i);
    image[3 + 19] = 'X'; // after the date text: carried too

    auto r = std::make_unique<TMeasurementRecord>();
    std::istringstream in(image);
    ReadMeasurement(*r, in);
    EXPECT_EQ(ImageOf(*r), image);

    // Changing the measurement keeps them too.
    r->KX160Set.Find(ParameterKind::Ra)->value = 5;
    const std::string changed = ImageOf(*r);
    for (auto [off, len] : carried)
        EXPECT_EQ(changed.substr(off, len), image.substr(off, len)) << off;
}

// A measurement with lost profile blocks stays incomplete through a save and
// a load; saving a complete one after it clears the mark.
TEST(MeasurementFile, IncompleteMeasurementKeepsItsMark) {
    auto source = SampleMeasurement();
    source->LostBlocks = 3;
    const std::string image = ImageOf(*source);
    EXPECT_EQ(image.substr(23, 5), std::string("LOST\x03", 5));

    auto r = std::make_unique<TMeasurementRecord>();
    std::istringstream in(image);
    ReadMeasurement(*r, in);
    EXPECT_EQ(r->LostBlocks, 3);
    EXPECT_TRUE(r->Incomplete());

    r->LostBlocks = 0;
    EXPECT_EQ(ImageOf(*r).substr(23, 10), std::string(10, '\0'));
    std::istringstream again(ImageOf(*r));
    ReadMeasurement(*r, again);
    EXPECT_EQ(r->LostBlocks, 0);
}

TEST(MeasurementFile, ProfileByteCountsFromTheFile) {
    auto source = SampleMeasurement();
    const std::string good = ImageOf(*source);
    struct Case {
        int32_t count;
        int32_t expected; // -1: the file is refused
    };
    for (const Case c : {Case{20000, -1}, Case{16385, -1}, Case{-8, -8}, Case{1024, 1024}}) {
        SCOPED_TRACE(c.count);
        std::string image = good;
        std::memcpy(image.data() + 1037, &c.count, 4);
        image.resize(kSrtHeaderSize + 2048);

        auto r = std::make_unique<TMeasurementRecord>();
        std::istringstream in(image);
        if (c.expected == -1) {
            EXPECT_EQ(ErrorOf([&] { ReadMeasurement(*r, in); }), FileErrorCode::OutOfRange);
            EXPECT_EQ(r->DataValid, 0);
            continue;
        }
        ReadMeasurement(*r, in);
        EXPECT_EQ(r->RawByteCount, c.expected);
        EXPECT_EQ(r->PointsPerTwoCutoffs, 1302);
        if (c.expected > 0) {
            EXPECT_EQ(r->RawBytes[1023], source->RawBytes[1023]);
            EXPECT_EQ(r->RawBytes[1024], 0); // beyond the count: not read
        } else {
            EXPECT_EQ(r->RawBytes[0], 0);
        }
    }
}

// A file that ends inside the header would be completed from the last file
// read: it is refused, and the record keeps the last file's measurement.
TEST(MeasurementFile, ShortFileIsRefusedAndTheRecordKept) {
    auto first = SampleMeasurement();
    auto second = SampleMeasurement();
    second->KX160Set.Find(ParameterKind::mr2)->value = 42;
    for (auto& p : second->MrCurveRaw)
        p = 555;
    // Ends inside the material-ratio curve.
    const std::string truncated = ImageOf(*second).substr(0, 237 + 91 * 4 + 2);

    auto r = std::make_unique<TMeasurementRecord>();
    std::istringstream full(ImageOf(*first));
    ReadMeasurement(*r, full);
    const std::string before = ImageOf(*r);
    std::istringstream part(truncated);
    EXPECT_EQ(ErrorOf([&] { ReadMeasurement(*r, part); }), FileErrorCode::Truncated);
    EXPECT_EQ(ImageOf(*r), before);
    EXPECT_EQ(r->KX160Set.Find(ParameterKind::mr2)->value, first->KX160Set.Find(ParameterKind::mr2)->value);
}

} // namespace
} // namespace rugolens
