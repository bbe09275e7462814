// The .SRT measurement image: a fixed 1049-byte header followed by the raw
// profile bytes exactly as the tester sent them. The same image is a
// measurement's blob in the database.
//
// Layout (little-endian, no padding, so the doubles are unaligned):
//   0 kind (2)          1 not interpreted      2 date length (0..20)
//   3 date text [20]   23 not interpreted [10] 33 conditions [8] + [20] not interpreted
//  61 22 doubles      237 200 int32 (100 material-ratio points, 400 bytes not interpreted)
// 1037 byte count    1041 N                  1045 M
// 1049 byte-count profile bytes (0..16384)
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rugolens {

inline constexpr size_t kSrtHeaderSize = 1049;
inline constexpr size_t kSrtMaxProfileBytes = 16384;
inline constexpr size_t kSrtMaxFileSize = kSrtHeaderSize + kSrtMaxProfileBytes;
inline constexpr size_t kSrtValueCount = 22;
inline constexpr size_t kSrtIntegerCount = 200;
inline constexpr size_t kSrtMrCurvePoints = 100;
inline constexpr size_t kSrtDateTextSize = 20;
inline constexpr uint8_t kSrtKind = 2;

// The parameter values in file order. kSrtValueNames gives the name of the
// tester's parameter each slot belongs to.
enum SrtValue : size_t {
    kSrtRa, kSrtRq, kSrtRz, kSrtR3z, kSrtRzJIS, kSrtR3y, kSrtRyJIS, kSrtRyt, kSrtRt, kSrtRp,
    kSrtRv, kSrtS, kSrtSm, kSrtSk, kSrtRku, kSrtRmax, kSrtRpc, kSrtRk, kSrtRpk, kSrtRvk,
    kSrtMr1, kSrtMr2,
};
inline constexpr std::string_view kSrtValueNames[kSrtValueCount] = {
    "Ra", "Rq", "Rz", "R3z", "RzJIS", "R3y", "RyJIS", "Ryt", "Rt", "Rp", "Rv",
    "S",  "Sm", "Sk", "Rku", "Rmax",  "Rpc", "Rk",    "Rpk", "Rvk", "mr1", "mr2",
};

// The 28-byte conditions block at offset 33.
struct TSrtConditions {
    uint8_t Cutoff = 0;
    uint8_t Access = 0;
    uint8_t RkSeries = 0;
    uint8_t Range = 0;
    uint8_t Filter = 0;
    uint8_t UnitSystem = 0; // 0 metric, 1 English: the unit of every value in the file
    uint8_t Extra = 0;
    uint8_t AltCutoff = 0;
    uint8_t Reserved[20] = {}; // not interpreted, carried through
};

// The image as fields in file order. Reading fills the fields from bytes and
// leaves every field the input does not reach as it was; writing emits the
// fields. Fields the program does not interpret therefore travel from the last
// image read into the next one written.
class TKXFileIO {
public:
    TKXFileIO() = default;
    virtual ~TKXFileIO() = default;
    TKXFileIO(const TKXFileIO&) = default;
    TKXFileIO& operator=(const TKXFileIO&) = default;

    uint8_t Kind = 0;
    uint8_t Reserved1 = 0;
    uint8_t DateLength = 0;              // short text: length, then up to 20 characters
    char DateChars[kSrtDateTextSize] = {}; // bytes after the length are carried, not read
    uint8_t Reserved23[10] = {};
    TSrtConditions Conditions;
    double Values[kSrtValueCount] = {};
    int32_t Integers[kSrtIntegerCount] = {}; // [0,100) material-ratio curve, rest not interpreted
    int32_t ByteCount = 0; // profile bytes that follow the header; 0..16384 when written
    int32_t N = 0;         // samples in two cutoff lengths
    int32_t M = 0;         // sampling lengths
    uint8_t Profile[kSrtMaxProfileBytes] = {};

    // The date text: the first DateLength characters (at most 20).
    std::string DateText() const;
    // Stores the text cut to 20 characters; the bytes after it keep their values.
    void SetDateText(std::string_view text);

    // Named-file forms of the stream operations; they call the virtual stream
    // operations. Throw FileError (OpenFailed, CreateFailed, ReadFailed, WriteFailed).
    virtual bool LoadFromFile(const std::string& path);
    // Reads the image from the stream's position 0. Returns true.
    virtual bool LoadFromStream(std::istream& in);
    virtual void SaveToFile(const std::string& path);
    // Writes the image from position 0 and leaves the stream at position 0.
    // Throws FileError(WriteFailed) when the stream refuses the bytes.
    virtual void SaveToStream(std::ostream& out);

    // The byte forms the stream operations are built on.
    // Reads a block at a time; a block the input ends inside is filled as far as
    // the input goes. A byte count above 16384 makes count, N and M 0 and no
    // profile is read; a count of 0 or below reads no profile.
    void LoadFromBytes(std::span<const uint8_t> bytes);
    // The image: the header and the first ByteCount profile bytes (none when the
    // count is 0 or below). Throws FileError(OutOfRange) for a count above 16384.
    std::vector<uint8_t> SaveToBytes() const;
};

// The program's own file kind: every image it writes carries kind byte 2.
class TKX150FileIO : public TKXFileIO {
public:
    TKX150FileIO() { Kind = kSrtKind; }

    // Reads the image like the base and returns whether its kind byte is 2.
    // (The named-file forms of the base reach these through the virtual calls.)
    bool LoadFromStream(std::istream& in) override;
    // Sets the kind byte to 2 and writes like the base.
    void SaveToStream(std::ostream& out) override;
};

} // namespace rugolens
