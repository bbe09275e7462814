#include "analysis/MeasurementRecord.h"
#include "files/DateTimeText.h"
#include "files/FileError.h"
#include "files/TextExport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

namespace rugolens {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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

TEST(TextExport, GeneralNumberFormat) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {100.0, "100"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {2.0 / 3, "0.666666666666667"},      // rounded to 15 digits
        {0.8 * 2 / 1302, "0.00122887864823349"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},                       // sixteen digits before the point
        {1234567890123456.0, "1.23456789012346E15"},
        {0.00001, "0.00001"},
        {0.0000099, "9.9E-6"},
        {-1.5e-7, "-1.5E-7"},
        {1e300, "1E300"},
        {kNaN, "NAN"},
        {kInf, "INF"},
        {-kInf, "-INF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatGeneral(c.value), c.text);
    }
}

TEST(TextExport, ProfileValuesRoundTiesToEven) {
    struct Case {
        double height;
        int32_t hundredths;
    };
    const Case cases[] = {
        {-0.125, -12}, {0.125, 12},  {0.375, 38},  {-0.375, -38}, {0.625, 62},
        {0.126, 13},   {-0.126, -13}, {-10.0, -1000}, {21474836.47, 2147483647},
        {-21474836.48, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(ProfileHundredths(c.height), c.hundredths);
    }
    for (double bad : {21474836.48, -21474836.5, 1e12, kNaN, kInf, -kInf}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(ErrorOf([&] { ProfileHundredths(bad); }), FileErrorCode::OutOfRange);
    }
}

TEST(TextExport, TxtNameRule) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"a", "a.txt"},
        {"a.txt", "a.txt"},
        {"a.TXT", "a.TXT.txt"},
        {"a.Txt", "a.Txt.txt"},
        {"a.txt.bak", "a.txt.bak.txt"},
        {"dir.txt/a", "dir.txt/a.txt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TxtFileName(c.in), c.out) << c.in;
}

TEST(TextExport, TxtFileLines) {
    const std::vector<double> samples = {-0.125, 0.5, 12.345678, 7.0};
    TTxtExport d;
    d.MeasuredAt = *EncodeDateTime(2024, 5, 6, 7, 8, 9);
    d.Cutoff = "0.8mm";
    d.Access = "5";
    d.Filter = "GAUSS";
    d.Range = "±40μm";
    d.SampleSpacing = 0.8 * 2 / 1302;
    d.EvaluationCount = 3; // the fourth sample is not exported
    for (size_t i = 0; i < kTxtValueCount; ++i)
        d.Values[i] = static_cast<double>(i) + 0.25;
    d.Values[6] = -0.5;
    d.RoughnessSamples = samples;

    const std::string expected =
        "[TXTPDA]\r\n"
        "DATE=2024-05-06 07:08:09\r\n"
        "CUTOFF=0.8mm\r\n"
        "ACCESS=5\r\n"
        "FILTER=GAUSS\r\n"
        "RANGE=\xA1\xC0" "40\xA6\xCCm\r\n" // GBK "±40μm"
        "RES=0.00122887864823349\r\n"
        "CNT=3\r\n"
        "[VALUES]\r\n"
        "Ra=0.25\r\nRz=1.25\r\nRt=2.25\r\nRq=3.25\r\nRp=4.25\r\nRku=5.25\r\nRsk=-0.5\r\n"
        "Rpc=7.25\r\nRv=8.25\r\nR3z=9.25\r\nR3y=10.25\r\nRz(jis)=11.25\r\nRs=12.25\r\n"
        "Rsm=13.25\r\nRk=14.25\r\nRpk=15.25\r\nRvk=16.25\r\nMr1=17.25\r\nMr2=18.25\r\n"
        "[PROFILE]\r\n"
        "-12\r\n50\r\n1235\r\n";
    EXPECT_EQ(BuildTxtExport(d), expected);

    d.EvaluationCount = 0;
    const std::string none = BuildTxtExport(d);
    EXPECT_TRUE(none.ends_with("Mr2=18.25\r\n[PROFILE]\r\n"));
    EXPECT_NE(none.find("CNT=0\r\n"), std::string::npos);
}

TEST(TextExport, TxtExportRefusesWhatItCannotWrite) {
    std::vector<double> samples(10, 1.0);
    TTxtExport d;
    d.RoughnessSamples = samples;
    d.EvaluationCount = 11;
    EXPECT_EQ(ErrorOf([&] { BuildTxtExport(d); }), FileErrorCode::OutOfRange);
    d.EvaluationCount = 10;
    samples[9] = 3e8;
    EXPECT_EQ(ErrorOf([&] { BuildTxtExport(d); }), FileErrorCode::OutOfRange);
    samples[9] = 1.0;
    d.MeasuredAt = kNaN;
    EXPECT_EQ(ErrorOf([&] { BuildTxtExport(d); }), FileErrorCode::BadDate);
}

TEST(TextExport, WaveDataIsTheFirstChannel) {
    std::vector<int32_t> raw(8192, 0);
    raw[0] = -1000;
    raw[4095] = 32767;
    raw[4096] = 99; // second channel: not written
    const std::string wave = BuildWaveData(raw);
    EXPECT_TRUE(wave.starts_with("-1000\r\n0\r\n"));
    EXPECT_TRUE(wave.ends_with("\r\n0\r\n32767\r\n"));
    size_t lines = 0;
    for (size_t p = 0; (p = wave.find("\r\n", p)) != std::string::npos; p += 2)
        ++lines;
    EXPECT_EQ(lines, 4096u);
    EXPECT_EQ(ErrorOf([&] { BuildWaveData(std::span<const int32_t>(raw.data(), 4095)); }),
              FileErrorCode::OutOfRange);
}

TEST(TextExport, ExportsOfAFreshRecord) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "text_export_fresh";
    std::filesystem::create_directories(dir);
    auto record = std::make_unique<TMeasurementRecord>();
    record->ISOSet.Find(ParameterKind::Sk)->value = -0.75;
    record->ISOSet.Find(ParameterKind::Ryy)->value = 4.5;

    const std::string txt = SaveTxtExport(*record, (dir / "m.TXT").string());
    EXPECT_EQ(txt, (dir / "m.TXT.txt").string());
    const std::string bytes = ReadAll(txt);
    EXPECT_TRUE(bytes.starts_with("[TXTPDA]\r\nDATE=1899-12-30\r\nCUTOFF=0.8mm\r\nACCESS=5\r\n"
                                  "FILTER=GAUSS\r\nRANGE=\xA1\xC0" "40\xA6\xCCm\r\nRES=0\r\nCNT=0\r\n"));
    EXPECT_NE(bytes.find("\r\nRsk=-0.75\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\nR3y=4.5\r\n"), std::string::npos);
    EXPECT_TRUE(bytes.ends_with("Mr2=0\r\n[PROFILE]\r\n"));

    const std::string wave = SaveWaveData(*record, (dir / "w").string());
    EXPECT_EQ(wave, (dir / "w.txt").string());
    std::string zeros;
    for (int i = 0; i < 4096; ++i)
        zeros += "0\r\n";
    EXPECT_EQ(ReadAll(wave), zeros);
}

TEST(TextExport, FailedExportCreatesNoFile) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "text_export_failed";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    auto record = std::make_unique<TMeasurementRecord>();
    record->EvaluationCount = 2;
    record->RoughnessSamples[1] = -1e9;
    EXPECT_EQ(ErrorOf([&] { SaveTxtExport(*record, (dir / "bad.txt").string()); }),
              FileErrorCode::OutOfRange);
    EXPECT_FALSE(std::filesystem::exists(dir / "bad.txt"));
    // An EvaluationCount beyond the record's samples (possible after reading a
    // file with a large N) is refused rather than read past the array.
    record->EvaluationCount = TMeasurementRecord::kProfileCapacity + 1;
    record->RoughnessSamples[1] = 0;
    EXPECT_EQ(ErrorOf([&] { SaveTxtExport(*record, (dir / "bad.txt").string()); }),
              FileErrorCode::OutOfRange);
    EXPECT_EQ(ErrorOf([&] { SaveWaveData(*record, (dir / "no" / "dir").string()); }),
              FileErrorCode::CreateFailed);
}

} // namespace
} // namespace rugolens
