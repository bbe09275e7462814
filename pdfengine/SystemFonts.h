// The system's fonts: a face name resolved through fontconfig to a font file, the
// font's metrics and advance widths read through FreeType, and conversion between
// Unicode and the code pages of the Windows character sets.
#pragma once

#include "pdfengine/FontFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scrivex {

// What the caller's LOGFONTW asks for.
struct FontRequest {
    std::string family;          // UTF-8, without a leading '@'
    std::string postScriptName;  // as the caller named it
    std::int32_t weight = 400;   // 0 counts as 400
    bool italic = false;
    std::uint8_t charSet = 0;
};

// A whole font file in memory and the font of it (from 0) that was chosen.
struct FontFileData {
    std::vector<std::uint8_t> bytes;
    std::uint32_t entry = 0;
    ByteView view() const { return {bytes.data(), bytes.size()}; }
};

// The installed font whose PostScript name is the requested one, else the best
// match for family, weight, slant and the character set's language, provided its
// family or PostScript name is the one asked for: a font standing in under another
// name would have other glyph numbers. nullopt when there is no such font.
std::optional<FontFileData> findSystemFont(const FontRequest& request);

// Text metrics of a font scaled to an em of 1000 units, as a font engine reports
// them for a font 1000 units high.
struct TextMetrics {
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int maxCharWidth = 0;
    int avgCharWidth = 0;
    int italicAngleTenths = 0;  // tenths of a degree
    int digitizedAspectX = 96;  // the screen's resolution
    int digitizedAspectY = 96;
};

// One font opened through FreeType over bytes the caller keeps alive.
class FreeTypeFont {
public:
    // null when FreeType cannot read the font.
    static std::unique_ptr<FreeTypeFont> open(ByteView file, std::uint32_t entry);
    ~FreeTypeFont();
    FreeTypeFont(const FreeTypeFont&) = delete;
    FreeTypeFont& operator=(const FreeTypeFont&) = delete;

    TextMetrics metrics() const;
    std::uint32_t glyphCount() const;
    // Advance of the character's glyph in thousandths of an em; -1 when the font
    // has no glyph for it.
    int advanceOfChar(std::uint32_t unicode) const;

private:
    FreeTypeFont() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Code page of a LOGFONTW character set; 0 for a set without one. The default set
// (1) takes the system's ANSI code page, Windows-1252.
std::uint32_t codePageOfCharSet(std::uint8_t charSet);

// Converts between Unicode and one code page. Codes are written lead byte first:
// a double-byte code is (lead << 8) | trail.
class CodePageConverter {
public:
    explicit CodePageConverter(std::uint32_t codePage);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    // Bytes of the character (1 or 2); 0 when the code page has no such character.
    int toCode(char16_t unicode, std::uint8_t bytes[2]);
    // The character a single- or double-byte code stands for; 0 when none.
    char16_t toUnicode(std::uint16_t code);

private:
    void* toCodePage_ = nullptr;  // iconv descriptors, or null
    void* fromCodePage_ = nullptr;
};

} // namespace scrivex
