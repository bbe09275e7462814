#include "pdfengine/FontFile.h"

namespace scrivex {

namespace {

constexpr std::uint32_t kCollectionTag = tagOf("ttcf");

bool isFontVersion(std::uint32_t v) {
    return v == 0x00010000 || v == tagOf("OTTO") || v == tagOf("true") || v == tagOf("typ1");
}

} // namespace

CollectionChoice collectionEntryForFace(std::int32_t faceNumber) {
    CollectionChoice c;
    if (faceNumber < 0) return c;
    // Face 0 counts as the first font, like face 1.
    c.valid = true;
    c.entry = faceNumber == 0 ? 0 : static_cast<std::uint32_t>(faceNumber - 1) / 2;
    c.fontsNeeded = static_cast<std::uint32_t>((static_cast<std::int64_t>(faceNumber) + 1) / 2);
    return c;
}

std::uint32_t fontCount(ByteView file) {
    std::uint32_t version = file.u32(0);
    if (version == kCollectionTag) return file.has(0, 12) ? file.u32(8) : 0;
    return isFontVersion(version) ? 1 : 0;
}

std::optional<std::uint32_t> fontOffset(ByteView file, std::uint32_t entry) {
    std::uint32_t version = file.u32(0);
    if (version != kCollectionTag) {
        if (!isFontVersion(version)) return std::nullopt;
        return 0u;
    }
    if (!file.has(0, 12)) return std::nullopt;
    std::uint32_t count = file.u32(8);
    if (entry >= count) return std::nullopt;
    std::size_t at = 12 + std::size_t{entry} * 4;
    if (!file.has(at, 4)) return std::nullopt;
    std::uint32_t offset = file.u32(at);
    if (!isFontVersion(file.u32(offset)) || !file.has(offset, 12)) return std::nullopt;
    return offset;
}

std::optional<TableLocation> locateTable(ByteView file, std::uint32_t entry, std::uint32_t tag) {
    auto start = fontOffset(file, entry);
    if (!start) return std::nullopt;
    std::uint16_t numTables = file.u16(*start + 4);
    for (std::uint32_t k = 0; k < numTables; ++k) {
        std::size_t record = std::size_t{*start} + 12 + std::size_t{k} * 16;
        if (!file.has(record, 16)) return std::nullopt;
        if (file.u32(record) != tag) continue;
        TableLocation t{file.u32(record + 8), file.u32(record + 12)};
        if (!file.has(t.offset, t.length)) return std::nullopt;
        return t;
    }
    return std::nullopt;
}

std::optional<TableLocation> locateTableForFace(ByteView file, std::int32_t faceNumber, std::uint32_t tag) {
    if (file.u32(0) != kCollectionTag) return locateTable(file, 0, tag);
    CollectionChoice c = collectionEntryForFace(faceNumber);
    if (!c.valid || fontCount(file) < c.fontsNeeded) return std::nullopt;
    return locateTable(file, c.entry, tag);
}

} // namespace scrivex
