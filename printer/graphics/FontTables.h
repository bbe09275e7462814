// Reading the tables of a TrueType or OpenType font that text output needs:
// character to glyph (cmap), advance widths (hhea, hmtx), the PostScript name
// (name) and the vertical forms (GSUB, mort). Every read is bounds-checked; a
// damaged table reads as absent or as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scrivex::driver {

struct TableView {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    explicit operator bool() const { return data != nullptr; }
    std::uint16_t u16(std::size_t at) const;
    std::uint32_t u32(std::size_t at) const;
    TableView sub(std::size_t at, std::size_t length = SIZE_MAX) const;
};

// The table with that tag of face `faceNumber` of a font file or collection.
TableView findTable(const std::uint8_t* file, std::size_t fileSize, std::uint32_t faceNumber, const char tag[4]);

// The cmap subtable used for Windows text: platform 3 encoding 1, else 0, else 3.
struct CharacterMap {
    TableView subtable;
    std::uint16_t encoding = 0;
    explicit operator bool() const { return bool(subtable); }
};
CharacterMap chooseCharacterMap(TableView cmap);
// Glyph of a UTF-16 code unit; 0 when unmapped.
std::uint16_t glyphFor(const CharacterMap& map, std::uint16_t character);
// The glyphs of the code units first .. first + count - 1 (at most 0xFFFF) into
// `out`, each as glyphFor gives it; a format 4 map is read segment by segment.
void glyphsFor(const CharacterMap& map, std::uint32_t first, std::uint32_t count, std::uint16_t* out);

// Advance widths in thousandths of an em.
struct Advances {
    TableView hmtx;
    std::uint16_t numberOfHMetrics = 0;
    std::uint16_t unitsPerEm = 1000;
    bool fixedPitch = false;   // every glyph takes the first advance
    std::uint16_t width(std::uint16_t glyph) const;
};

// Vertical forms: single substitutions of the vertical-writing features of
// GSUB, or the glyph pairs of a mort table.
class VerticalForms {
public:
    VerticalForms(TableView gsub, TableView mort);
    bool empty() const { return pairs_.empty(); }
    std::uint16_t apply(std::uint16_t glyph) const;

private:
    std::vector<std::pair<std::uint16_t, std::uint16_t>> pairs_;  // sorted by the first
};

// The PostScript name (name id 6) in the ANSI code page, one trailing '-'
// removed; nullopt when the font has none.
std::optional<std::string> postScriptName(TableView name);

} // namespace scrivex::driver
