// Small font files made in memory for the font tests: an sfnt with whatever tables
// a test wants, glyf/loca pairs with simple and composite outlines, collections.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fontbytes {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v >> 8));
    b.push_back(std::uint8_t(v));
}
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
inline std::uint32_t get32(const Bytes& b, std::size_t at) {
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) | b[at + 3];
}
inline std::uint16_t get16(const Bytes& b, std::size_t at) { return std::uint16_t((b[at] << 8) | b[at + 1]); }

inline std::uint32_t tag(const char* t) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint8_t(t[3]);
}

// An sfnt with the given tables (the directory in tag order, data padded to 4).
inline Bytes sfnt(const std::map<std::string, Bytes>& tables, std::uint32_t version = 0x00010000) {
    Bytes out;
    const std::uint32_t n = static_cast<std::uint32_t>(tables.size());
    put32(out, version);
    put16(out, n);
    put16(out, 0);
    put16(out, 0);
    put16(out, 0);
    std::uint32_t offset = 12 + 16 * n;
    for (const auto& [name, data] : tables) {
        put32(out, tag(name.c_str()));
        put32(out, 0);
        put32(out, offset);
        put32(out, static_cast<std::uint32_t>(data.size()));
        offset += (static_cast<std::uint32_t>(data.size()) + 3) & ~3u;
    }
    for (const auto& [name, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// A collection holding the given fonts.
inline Bytes collection(const std::vector<Bytes>& fonts) {
    Bytes out;
    put32(out, tag("ttcf"));
    put32(out, 0x00010000);
    put32(out, static_cast<std::uint32_t>(fonts.size()));
    std::uint32_t offset = 12 + 4 * static_cast<std::uint32_t>(fonts.size());
    std::vector<std::uint32_t> offsets;
    for (const auto& f : fonts) {
        offsets.push_back(offset);
        offset += static_cast<std::uint32_t>(f.size());
    }
    for (std::uint32_t o : offsets) put32(out, o);
    for (const auto& f : fonts) {
        // Table offsets inside a collection count from the start of the file.
        Bytes copy = f;
        std::uint32_t base = offsets[&f - fonts.data()];
        std::uint16_t n = get16(copy, 4);
        for (std::uint16_t k = 0; k < n; ++k) {
            std::size_t at = 12 + 16 * k + 8;
            std::uint32_t v = get32(copy, at) + base;
            copy[at] = std::uint8_t(v >> 24);
            copy[at + 1] = std::uint8_t(v >> 16);
            copy[at + 2] = std::uint8_t(v >> 8);
            copy[at + 3] = std::uint8_t(v);
        }
        out.insert(out.end(), copy.begin(), copy.end());
    }
    return out;
}

inline Bytes head(int locaFormat) {
    Bytes h(54, 0);
    h[0] = 0, h[1] = 1;                                 // version 1.0
    h[12] = 0x5F, h[13] = 0x0F, h[14] = 0x3C, h[15] = 0xF5;  // magic
    h[18] = 0x04, h[19] = 0x00;                         // 1024 units per em
    h[51] = static_cast<std::uint8_t>(locaFormat);
    return h;
}

inline Bytes maxp(std::uint16_t glyphs) {
    Bytes m;
    put32(m, 0x00005000);
    put16(m, glyphs);
    return m;
}

// A simple outline of `size` bytes (even), marked with the glyph's number.
inline Bytes simpleGlyph(std::uint16_t number, std::size_t size = 12) {
    Bytes g;
    put16(g, 1);  // one contour
    put16(g, number);
    while (g.size() < size) g.push_back(std::uint8_t(number));
    return g;
}

// A composite outline made of the given components (16-bit arguments, and a
// 2x2 scale on the second one to exercise the skipping).
inline Bytes compositeGlyph(const std::vector<std::uint16_t>& components) {
    Bytes g;
    put16(g, 0xFFFF);  // -1 contours
    for (int k = 0; k < 4; ++k) put16(g, 0);
    for (std::size_t k = 0; k < components.size(); ++k) {
        std::uint16_t flags = 0x0001;
        if (k + 1 < components.size()) flags |= 0x0020;
        if (k == 1) flags |= 0x0080;
        put16(g, flags);
        put16(g, components[k]);
        put16(g, 0);
        put16(g, 0);
        if (k == 1)
            for (int s = 0; s < 4; ++s) put16(g, 0x4000);
    }
    if (g.size() % 2) g.push_back(0);
    return g;
}

struct GlyphTables {
    Bytes loca;
    Bytes glyf;
};

// glyf and loca from a list of outlines (an empty one is an empty glyph).
inline GlyphTables glyphTables(const std::vector<Bytes>& outlines, bool longOffsets) {
    GlyphTables t;
    std::uint32_t offset = 0;
    for (const auto& o : outlines) {
        if (longOffsets) put32(t.loca, offset);
        else put16(t.loca, offset / 2);
        t.glyf.insert(t.glyf.end(), o.begin(), o.end());
        offset += static_cast<std::uint32_t>(o.size());
    }
    if (longOffsets) put32(t.loca, offset);
    else put16(t.loca, offset / 2);
    return t;
}

} // namespace fontbytes
