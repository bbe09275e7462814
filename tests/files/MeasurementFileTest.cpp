// Saving a measurement and reading it back through the record.
#include "analysis/MeasurementRecord.h"
#include "files/DateTimeText.h"
#include "files/FileError.h"
#include "files/KX150FileUnit.h"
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

constexpr ParameterKind kAllKinds[] = {
    ParameterKind::Ra,  ParameterKind::Rq,    ParameterKind::Rz,  ParameterKind::R3z,
    ParameterKind::RzJIS, ParameterKind::Ryy, ParameterKind::Ryi, ParameterKind::Ryd,
    ParameterKind::Rt,  ParameterKind::Rp,    ParameterKind::Rv,  ParameterKind::S,
    ParameterKind::Sm,  ParameterKind::Sk,    ParameterKind::Rku, ParameterKind::Rmax,
    ParameterKind::Rpc, ParameterKind::Rk,    ParameterKind::Rpk, ParameterKind::Rvk,
    ParameterKind::mr1, ParameterKind::mr2,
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
    for (ParameterKind k : kAllKinds) {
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
    for (ParameterKind k : kAllKinds) {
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
        int32_t expected;
    };
    for (const Case c : {Case{20000, 0}, Case{16385, 0}, Case{-8, -8}, Case{1024, 1024}}) {
        SCOPED_TRACE(c.count);
        std::string image = good;
        std::memcpy(image.data() + 1037, &c.count, 4);
        image.resize(kSrtHeaderSize + 2048);

        auto r = std::make_unique<TMeasurementRecord>();
        std::istringstream in(image);
        ReadMeasurement(*r, in);
        EXPECT_EQ(r->RawByteCount, c.expected);
        EXPECT_EQ(r->PointsPerTwoCutoffs, c.expected == 0 ? 0 : 1302);
        if (c.expected > 0) {
            EXPECT_EQ(r->RawBytes[1023], source->RawBytes[1023]);
            EXPECT_EQ(r->RawBytes[1024], 0); // beyond the count: not read
        } else {
            EXPECT_EQ(r->RawBytes[0], 0);
        }
    }
}

TEST(MeasurementFile, ShortFileKeepsWhatTheLastFileLeft) {
    auto first = SampleMeasurement();
    auto second = SampleMeasurement();
    second->KX160Set.Find(ParameterKind::mr2)->value = 42;
    for (auto& p : second->MrCurveRaw)
        p = 555;
    second->RawByteCount = 2048;
    second->PointsPerTwoCutoffs = 434;
    // Ends inside the material-ratio curve: point 90 is the last one it holds.
    const std::string truncated = ImageOf(*second).substr(0, 237 + 91 * 4 + 2);

    auto r = std::make_unique<TMeasurementRecord>();
    std::istringstream full(ImageOf(*first));
    ReadMeasurement(*r, full);
    std::istringstream part(truncated);
    ReadMeasurement(*r, part);

    EXPECT_EQ(r->KX160Set.Find(ParameterKind::mr2)->value, 42);
    EXPECT_EQ(r->MrCurveRaw[90], 555);
    EXPECT_EQ(r->MrCurveRaw[92], first->MrCurveRaw[92]);
    EXPECT_EQ(r->RawByteCount, 16384);         // from the first file
    EXPECT_EQ(r->PointsPerTwoCutoffs, 1302);
    EXPECT_EQ(r->RawBytes, first->RawBytes);
}

} // namespace
} // namespace rugolens
