#include "files/SrtImage.h"

#include "files/FileBytes.h"
#include "files/FileError.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>

namespace rugolens {
namespace {

constexpr size_t kOffDateLength = 2;
constexpr size_t kOffConditions = 33;
constexpr size_t kOffValues = 61;
constexpr size_t kOffIntegers = 237;
constexpr size_t kOffByteCount = 1037;
static_assert(sizeof(TSrtConditions) == 28);
static_assert(kOffIntegers == kOffValues + kSrtValueCount * 8);
static_assert(kOffByteCount == kOffIntegers + kSrtIntegerCount * 4);
static_assert(kSrtHeaderSize == kOffByteCount + 12);

// Little-endian scalars at arbitrary (unaligned) offsets.
void PutI32(uint8_t* p, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t GetI32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}
void PutF64(uint8_t* p, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
double GetF64(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i)
        u |= static_cast<uint64_t>(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

void EncodeHeader(const TKXFileIO& f, uint8_t* h) {
    h[0] = f.Kind;
    h[1] = f.Reserved1;
    h[kOffDateLength] = f.DateLength;
    std::memcpy(h + 3, f.DateChars, kSrtDateTextSize);
    std::memcpy(h + 23, f.Reserved23, sizeof f.Reserved23);
    const TSrtConditions& c = f.Conditions;
    uint8_t* q = h + kOffConditions;
    q[0] = c.Cutoff;
    q[1] = c.Access;
    q[2] = c.RkSeries;
    q[3] = c.Range;
    q[4] = c.Filter;
    q[5] = c.UnitSystem;
    q[6] = c.Extra;
    q[7] = c.AltCutoff;
    std::memcpy(q + 8, c.Reserved, sizeof c.Reserved);
    for (size_t i = 0; i < kSrtValueCount; ++i)
        PutF64(h + kOffValues + 8 * i, f.Values[i]);
    for (size_t i = 0; i < kSrtIntegerCount; ++i)
        PutI32(h + kOffIntegers + 4 * i, f.Integers[i]);
    PutI32(h + kOffByteCount, f.ByteCount);
    PutI32(h + kOffByteCount + 4, f.N);
    PutI32(h + kOffByteCount + 8, f.M);
}

void DecodeHeader(const uint8_t* h, TKXFileIO& f) {
    f.Kind = h[0];
    f.Reserved1 = h[1];
    f.DateLength = h[kOffDateLength];
    std::memcpy(f.DateChars, h + 3, kSrtDateTextSize);
    std::memcpy(f.Reserved23, h + 23, sizeof f.Reserved23);
    TSrtConditions& c = f.Conditions;
    const uint8_t* q = h + kOffConditions;
    c.Cutoff = q[0];
    c.Access = q[1];
    c.RkSeries = q[2];
    c.Range = q[3];
    c.Filter = q[4];
    c.UnitSystem = q[5];
    c.Extra = q[6];
    c.AltCutoff = q[7];
    std::memcpy(c.Reserved, q + 8, sizeof c.Reserved);
    for (size_t i = 0; i < kSrtValueCount; ++i)
        f.Values[i] = GetF64(h + kOffValues + 8 * i);
    for (size_t i = 0; i < kSrtIntegerCount; ++i)
        f.Integers[i] = GetI32(h + kOffIntegers + 4 * i);
    f.ByteCount = GetI32(h + kOffByteCount);
    f.N = GetI32(h + kOffByteCount + 4);
    f.M = GetI32(h + kOffByteCount + 8);
}

std::string ToString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

std::string TKXFileIO::DateText() const {
    return std::string(DateChars, std::min<size_t>(DateLength, kSrtDateTextSize));
}

void TKXFileIO::SetDateText(std::string_view text) {
    const size_t n = std::min(text.size(), kSrtDateTextSize);
    std::memcpy(DateChars, text.data(), n);
    DateLength = static_cast<uint8_t>(n);
}

void TKXFileIO::LoadFromBytes(std::span<const uint8_t> bytes) {
    // The header is read block after block; input that ends inside the header
    // overwrites exactly the bytes it reaches, so the current fields are encoded
    // first and the input laid over them.
    uint8_t header[kSrtHeaderSize];
    EncodeHeader(*this, header);
    const size_t got = std::min(bytes.size(), kSrtHeaderSize);
    std::memcpy(header, bytes.data(), got);
    DecodeHeader(header, *this);

    if (ByteCount > static_cast<int32_t>(kSrtMaxProfileBytes)) {
        ByteCount = 0;
        N = 0;
        M = 0;
        return;
    }
    if (ByteCount <= 0 || bytes.size() <= kSrtHeaderSize)
        return;
    const size_t n = std::min(static_cast<size_t>(ByteCount), bytes.size() - kSrtHeaderSize);
    std::memcpy(Profile, bytes.data() + kSrtHeaderSize, n);
}

std::vector<uint8_t> TKXFileIO::SaveToBytes() const {
    if (ByteCount > static_cast<int32_t>(kSrtMaxProfileBytes))
        throw FileError(FileErrorCode::OutOfRange, "byte count " + std::to_string(ByteCount),
                        "The profile is longer than a measurement file can hold");
    const size_t profile = ByteCount > 0 ? static_cast<size_t>(ByteCount) : 0;
    std::vector<uint8_t> out(kSrtHeaderSize + profile);
    EncodeHeader(*this, out.data());
    std::memcpy(out.data() + kSrtHeaderSize, Profile, profile);
    return out;
}

bool TKXFileIO::LoadFromStream(std::istream& in) {
    // Never more than the largest image is consumed, whatever follows it.
    std::vector<uint8_t> buf(kSrtMaxFileSize);
    in.clear();
    in.seekg(0);
    in.clear(); // a stream that cannot seek is read from where it stands
    in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (in.bad())
        throw FileError(FileErrorCode::ReadFailed, {}, "The measurement could not be read");
    in.clear(); // a short read is a short file, not a failure
    LoadFromBytes(std::span<const uint8_t>(buf.data(), got));
    return true;
}

void TKXFileIO::SaveToStream(std::ostream& out) {
    const std::vector<uint8_t> bytes = SaveToBytes();
    out.seekp(0);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out)
        throw FileError(FileErrorCode::WriteFailed, {}, "The measurement could not be written");
    out.seekp(0);
}

bool TKXFileIO::LoadFromFile(const std::string& path) {
    std::istringstream in(ToString(ReadFileBytes(path, kSrtMaxFileSize)));
    return LoadFromStream(in);
}

void TKXFileIO::SaveToFile(const std::string& path) {
    // The whole image is built before the file is touched.
    std::ostringstream out;
    SaveToStream(out);
    WriteFileBytes(path, out.str());
}

bool TKX150FileIO::LoadFromStream(std::istream& in) {
    TKXFileIO::LoadFromStream(in);
    return Kind == kSrtKind;
}

void TKX150FileIO::SaveToStream(std::ostream& out) {
    Kind = kSrtKind;
    TKXFileIO::SaveToStream(out);
}

} // namespace rugolens
