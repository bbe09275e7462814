// The .SRT byte image, tested from bytes.
#include "files/FileError.h"
#include "files/SrtImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>

namespace rugolens {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

void PutI32(std::vector<uint8_t>& b, size_t off, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

double GetF64(const std::vector<uint8_t>& b, size_t off) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= static_cast<uint64_t>(b[off + i]) << (8 * i);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

int32_t GetI32(const std::vector<uint8_t>& b, size_t off) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(b[off + i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// A header whose every byte differs from its neighbours, with a sane byte count.
std::vector<uint8_t> PatternImage(int32_t byteCount, size_t profileBytes) {
    std::vector<uint8_t> b(kSrtHeaderSize + profileBytes);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    b[2] = 19;
    PutI32(b, 1037, byteCount);
    return b;
}

TEST(SrtImage, FieldsLandAtTheirOffsets) {
    TKX150FileIO f;
    f.Reserved1 = 0xA1;
    f.SetDateText("2024-05-06 07:08:09");
    f.Reserved23[0] = 0xB0;
    f.Reserved23[9] = 0xB9;
    f.Conditions = {1, 4, 4, 2, 3, 1, 0x77, 2, {}};
    f.Conditions.Reserved[19] = 0xC3;
    for (size_t i = 0; i < kSrtValueCount; ++i)
        f.Values[i] = 0.5 + static_cast<double>(i);
    f.Integers[0] = -1;
    f.Integers[99] = 1000;
    f.Integers[199] = 0x12345678;
    f.ByteCount = 6;
    f.N = 1302;
    f.M = 5;
    for (int i = 0; i < 8; ++i)
        f.Profile[i] = static_cast<uint8_t>(0xE0 + i);
    f.Kind = 9; // writing always sets kind 2

    std::stringstream s;
    f.SaveToStream(s);
    EXPECT_EQ(s.tellp(), 0);
    const std::vector<uint8_t> b = Bytes(s.str());

    ASSERT_EQ(b.size(), kSrtHeaderSize + 6);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 0xA1);
    EXPECT_EQ(b[2], 19);
    EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 22), "2024-05-06 07:08:09");
    EXPECT_EQ(b[23], 0xB0);
    EXPECT_EQ(b[32], 0xB9);
    const uint8_t conditions[8] = {1, 4, 4, 2, 3, 1, 0x77, 2};
    EXPECT_EQ(0, std::memcmp(&b[33], conditions, 8));
    EXPECT_EQ(b[60], 0xC3);
    EXPECT_EQ(GetF64(b, 61), 0.5);         // Ra
    EXPECT_EQ(GetF64(b, 109), 6.5);        // RyJIS
    EXPECT_EQ(GetF64(b, 117), 7.5);        // Ryt
    EXPECT_EQ(GetF64(b, 229), 21.5);       // mr2
    EXPECT_EQ(GetI32(b, 237), -1);
    EXPECT_EQ(GetI32(b, 237 + 99 * 4), 1000);
    EXPECT_EQ(GetI32(b, 1033), 0x12345678);
    EXPECT_EQ(GetI32(b, 1037), 6);
    EXPECT_EQ(GetI32(b, 1041), 1302);
    EXPECT_EQ(GetI32(b, 1045), 5);
    EXPECT_EQ(b[1049], 0xE0);
    EXPECT_EQ(b[1054], 0xE5); // only the counted profile bytes are written
}

TEST(SrtImage, BytesReadAreWrittenBackUnchanged) {
    for (int32_t count : {0, 1, 1024, 16384}) {
        SCOPED_TRACE(count);
        const std::vector<uint8_t> in = PatternImage(count, static_cast<size_t>(count));
        TKXFileIO f;
        f.LoadFromBytes(in);
        EXPECT_EQ(f.SaveToBytes(), in);
    }
}

TEST(SrtImage, ProfileByteCountOutOfRange) {
    struct Case {
        int32_t count;
        int32_t countAfter;
        bool profileRead;
    };
    const Case cases[] = {
        {16384, 16384, true},
        {16385, 0, false},
        {std::numeric_limits<int32_t>::max(), 0, false},
        {-1, -1, false},
        {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<uint8_t> in = PatternImage(c.count, kSrtMaxProfileBytes + 100);
        PutI32(in, 1041, 1302);
        PutI32(in, 1045, 5);
        TKXFileIO f;
        std::memset(f.Profile, 0x5A, sizeof f.Profile);
        f.LoadFromBytes(in);
        EXPECT_EQ(f.ByteCount, c.countAfter);
        EXPECT_EQ(f.N, c.countAfter == 0 ? 0 : 1302);
        EXPECT_EQ(f.M, c.countAfter == 0 ? 0 : 5);
        EXPECT_EQ(f.Profile[0], c.profileRead ? in[kSrtHeaderSize] : 0x5A);
        EXPECT_EQ(f.Profile[16383], c.profileRead ? in[kSrtHeaderSize + 16383] : 0x5A);
        // A negative count writes the header alone.
        if (c.count < 0) {
            EXPECT_EQ(f.SaveToBytes().size(), kSrtHeaderSize);
        }
    }
}

TEST(SrtImage, WritingAnImpossibleByteCountIsRefused) {
    TKXFileIO f;
    f.ByteCount = 16385;
    try {
        f.SaveToBytes();
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileErrorCode::OutOfRange);
    }
}

TEST(SrtImage, ShortInputLeavesUnreachedFieldsAsTheyWere) {
    TKXFileIO before;
    before.Values[kSrtRa] = 1.25;
    before.Values[kSrtRq] = 2.5;
    before.Integers[5] = 77;
    before.ByteCount = 8;
    before.N = 11;
    before.M = 3;
    std::memset(before.Profile, 0x33, sizeof before.Profile);

    const std::vector<uint8_t> full = PatternImage(4000, 4000);
    struct Case {
        size_t length;
        const char* what;
    };
    for (const Case c : {Case{0, "empty"}, Case{30, "inside the reserved bytes"},
                         Case{65, "inside Ra"}, Case{kSrtHeaderSize - 2, "inside M"},
                         Case{kSrtHeaderSize + 10, "inside the profile"}}) {
        SCOPED_TRACE(c.what);
        TKXFileIO f = before;
        f.LoadFromBytes(std::span<const uint8_t>(full.data(), c.length));
        // Every byte the input reached is taken; every other keeps the old field.
        std::vector<uint8_t> expect = before.SaveToBytes();
        expect.resize(kSrtHeaderSize);
        std::copy(full.begin(), full.begin() + static_cast<long>(std::min(c.length, kSrtHeaderSize)),
                  expect.begin());
        std::vector<uint8_t> got = f.SaveToBytes();
        got.resize(kSrtHeaderSize);
        EXPECT_EQ(got, expect);
        if (c.length > kSrtHeaderSize) {
            EXPECT_EQ(f.Profile[9], full[kSrtHeaderSize + 9]);
            EXPECT_EQ(f.Profile[10], 0x33);
        } else {
            EXPECT_EQ(f.Profile[0], 0x33);
        }
    }
    // Ending inside a double overwrites only the bytes it reaches.
    TKXFileIO f = before;
    f.LoadFromBytes(std::span<const uint8_t>(full.data(), 65));
    EXPECT_NE(f.Values[kSrtRa], before.Values[kSrtRa]);
    EXPECT_EQ(f.Values[kSrtRq], before.Values[kSrtRq]);
}

TEST(SrtImage, KindByteIsReportedButDoesNotStopReading) {
    for (uint8_t kind : {uint8_t{2}, uint8_t{0}, uint8_t{7}}) {
        SCOPED_TRACE(int{kind});
        std::vector<uint8_t> in = PatternImage(2, 2);
        in[0] = kind;
        std::stringstream s(std::string(in.begin(), in.end()));
        s.seekg(100); // reading starts at position 0 whatever the stream's position
        TKX150FileIO f;
        EXPECT_EQ(f.LoadFromStream(s), kind == 2);
        EXPECT_EQ(f.Kind, kind);
        EXPECT_EQ(f.DateLength, 19);
        EXPECT_EQ(f.Profile[1], in[kSrtHeaderSize + 1]);
    }
}

TEST(SrtImage, DateTextIsCutToTwentyCharacters) {
    TKXFileIO f;
    f.SetDateText("2024-05-06 07:08:09 and more");
    EXPECT_EQ(f.DateLength, 20);
    EXPECT_EQ(f.DateText(), "2024-05-06 07:08:09 ");
    // A corrupt length never reads beyond the 20 characters.
    f.DateLength = 200;
    EXPECT_EQ(f.DateText().size(), 20u);
}

TEST(SrtImage, NamedFiles) {
    const auto dir = std::filesystem::path(::testing::TempDir()) / "srt_named_files";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a.SRT").string();

    TKX150FileIO out;
    out.Values[kSrtRa] = 0.123;
    out.ByteCount = 4;
    out.SaveToFile(path);
    EXPECT_EQ(std::filesystem::file_size(path), kSrtHeaderSize + 4);

    TKX150FileIO in;
    EXPECT_TRUE(in.LoadFromFile(path));
    EXPECT_EQ(in.Values[kSrtRa], 0.123);

    try {
        in.LoadFromFile((dir / "missing.SRT").string());
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileErrorCode::OpenFailed);
        EXPECT_NE(std::string(e.what()).find("missing.SRT"), std::string::npos);
    }
    try {
        out.SaveToFile((dir / "no" / "such" / "dir.SRT").string());
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileErrorCode::CreateFailed);
    }
}

} // namespace
} // namespace rugolens
