#include "pdfengine/TrueTypeSubset.h"

namespace scrivex {

namespace {

// Composite glyph component flags.
constexpr std::uint16_t kArgsAreWords = 0x0001;
constexpr std::uint16_t kHaveScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kHaveXYScale = 0x0040;
constexpr std::uint16_t kHaveTwoByTwo = 0x0080;

struct Outlines {
    ByteView loca;
    ByteView glyf;
    bool longOffsets;

    // [start, end) of glyph g inside glyf; empty when the loca lies.
    std::pair<std::uint32_t, std::uint32_t> range(std::uint32_t g) const {
        std::uint32_t start, end;
        if (longOffsets) {
            if (!loca.has(std::size_t{g} * 4, 8)) return {0, 0};
            start = loca.u32(std::size_t{g} * 4);
            end = loca.u32(std::size_t{g} * 4 + 4);
        } else {
            if (!loca.has(std::size_t{g} * 2, 4)) return {0, 0};
            start = std::uint32_t{loca.u16(std::size_t{g} * 2)} * 2;
            end = std::uint32_t{loca.u16(std::size_t{g} * 2 + 2)} * 2;
        }
        if (start > end || end > glyf.size) return {0, 0};
        return {start, end};
    }
};

void putOffset(std::vector<std::uint8_t>& loca, std::size_t index, std::uint32_t offset, bool longOffsets) {
    if (longOffsets) {
        std::uint8_t* p = loca.data() + index * 4;
        p[0] = std::uint8_t(offset >> 24);
        p[1] = std::uint8_t(offset >> 16);
        p[2] = std::uint8_t(offset >> 8);
        p[3] = std::uint8_t(offset);
    } else {
        std::uint32_t half = offset / 2;
        std::uint8_t* p = loca.data() + index * 2;
        p[0] = std::uint8_t(half >> 8);
        p[1] = std::uint8_t(half);
    }
}

} // namespace

std::optional<GlyphSubset> subsetGlyphs(ByteView head, ByteView maxp, ByteView loca, ByteView glyf,
                                        const std::uint16_t* used, std::size_t usedCount) {
    if (!head.has(50, 2) || !maxp.has(4, 2)) return std::nullopt;
    const std::int16_t format = head.s16(50);
    if (format != 0 && format != 1) return std::nullopt;
    const std::uint32_t count = maxp.u16(4);
    const Outlines outlines{loca, glyf, format == 1};

    // Mark with an explicit stack: a font may nest components deeply or in a loop.
    std::vector<bool> marked(count, false);
    std::vector<std::uint16_t> pending;
    pending.reserve(usedCount + 1);
    pending.push_back(0);
    for (std::size_t k = 0; k < usedCount; ++k) pending.push_back(used[k]);
    while (!pending.empty()) {
        std::uint32_t g = pending.back();
        pending.pop_back();
        if (g >= count || marked[g]) continue;
        marked[g] = true;
        auto [start, end] = outlines.range(g);
        ByteView outline = glyf.sub(start, end - start);
        if (outline.size < 10 || outline.s16(0) >= 0) continue;
        std::size_t at = 10;
        std::uint16_t flags;
        do {
            if (!outline.has(at, 4)) break;
            flags = outline.u16(at);
            std::uint16_t component = outline.u16(at + 2);
            at += 4;
            at += (flags & kArgsAreWords) ? 4 : 2;
            if (flags & kHaveScale) at += 2;
            if (flags & kHaveXYScale) at += 4;
            if (flags & kHaveTwoByTwo) at += 8;
            if (component < count && !marked[component]) pending.push_back(component);
        } while (flags & kMoreComponents);
    }

    GlyphSubset out;
    const std::size_t entrySize = outlines.longOffsets ? 4 : 2;
    out.loca.assign((std::size_t{count} + 1) * entrySize, 0);
    std::uint32_t total = 0;
    for (std::uint32_t g = 0; g < count; ++g) {
        auto [start, end] = outlines.range(g);
        if (marked[g]) total += end - start;
    }
    out.glyf.reserve((total + 3) & ~3u);
    std::uint32_t offset = 0;
    for (std::uint32_t g = 0; g < count; ++g) {
        putOffset(out.loca, g, offset, outlines.longOffsets);
        if (!marked[g]) continue;
        auto [start, end] = outlines.range(g);
        if (end > start) out.glyf.insert(out.glyf.end(), glyf.data + start, glyf.data + end);
        offset += end - start;
    }
    putOffset(out.loca, count, offset, outlines.longOffsets);
    out.glyfLength = offset;
    out.glyf.resize((std::size_t{offset} + 3) & ~std::size_t{3}, 0);
    return out;
}

} // namespace scrivex
