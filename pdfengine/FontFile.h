// Reading tables out of TrueType and OpenType files and collections, from bytes
// that may come from anywhere: every read is checked against the size the bytes
// are known to have, and a file that lies about its tables gives "absent", never a
// read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace scrivex {

// A table tag as the four characters stand in the file ("glyf", "cvt ", "OS/2").
constexpr std::uint32_t tagOf(std::string_view four) {
    return (std::uint32_t(std::uint8_t(four[0])) << 24) | (std::uint32_t(std::uint8_t(four[1])) << 16) |
           (std::uint32_t(std::uint8_t(four[2])) << 8) | std::uint32_t(std::uint8_t(four[3]));
}

// Big-endian reads that give 0 outside [0, size).
struct ByteView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    bool has(std::size_t offset, std::size_t count) const {
        return offset <= size && count <= size - offset;
    }
    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? data[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const {
        return has(offset, 2) ? std::uint16_t((data[offset] << 8) | data[offset + 1]) : 0;
    }
    std::int16_t s16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const {
        return has(offset, 4) ? (std::uint32_t(data[offset]) << 24) | (std::uint32_t(data[offset + 1]) << 16) |
                                    (std::uint32_t(data[offset + 2]) << 8) | data[offset + 3]
                              : 0;
    }
    ByteView sub(std::size_t offset, std::size_t count) const {
        if (!has(offset, count)) return {};
        return {data + offset, count};
    }
};

struct TableLocation {
    std::uint32_t offset = 0;  // from the start of the file
    std::uint32_t length = 0;
};

// The collection entry a caller's face number selects: (face - 1) / 2, and the
// number of fonts the collection must hold for it, (face + 1) / 2. Negative faces
// select nothing.
struct CollectionChoice {
    bool valid = false;
    std::uint32_t entry = 0;
    std::uint32_t fontsNeeded = 0;
};
CollectionChoice collectionEntryForFace(std::int32_t faceNumber);

// Finds `tag` in a plain font file, or in entry `entry` (from 0) of a collection
// ("ttcf"); a plain file ignores the entry. The table must lie inside the file.
std::optional<TableLocation> locateTable(ByteView file, std::uint32_t entry, std::uint32_t tag);

// The same with the caller's face-number rule for collections.
std::optional<TableLocation> locateTableForFace(ByteView file, std::int32_t faceNumber, std::uint32_t tag);

// Number of fonts in a collection, 1 for a plain font file, 0 for neither.
std::uint32_t fontCount(ByteView file);

// Offset of the font (its offset table) that `entry` selects; nullopt when the
// file is neither a font nor a collection holding that entry.
std::optional<std::uint32_t> fontOffset(ByteView file, std::uint32_t entry);

} // namespace scrivex
