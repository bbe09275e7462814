// TrueType subsetting that keeps every glyph number: the outlines of glyphs that
// are not used are emptied, so glyph indexes in the page content, the widths and
// the ToUnicode map stay valid without renumbering.
#pragma once

#include "pdfengine/FontFile.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace scrivex {

struct GlyphSubset {
    std::vector<std::uint8_t> loca;  // numGlyphs + 1 entries, the font's own format
    std::vector<std::uint8_t> glyf;  // padded with zeros to a multiple of 4 bytes
    std::uint32_t glyfLength = 0;    // before the padding
};

// Glyph 0, every used glyph and, through composite glyphs, every component they
// reach. Indexes at or beyond the font's glyph count are ignored. A loca entry that
// points outside glyf, or backwards, makes that glyph empty. nullopt when head or
// maxp is too short to tell the loca format and the glyph count.
std::optional<GlyphSubset> subsetGlyphs(ByteView head, ByteView maxp, ByteView loca, ByteView glyf,
                                        const std::uint16_t* used, std::size_t usedCount);

} // namespace scrivex
