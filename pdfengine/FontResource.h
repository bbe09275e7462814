// Text: the fonts of a document, the text objects drawn with them, and the font
// resources written at the end of the document.
//
// Text arrives laid out: positioned glyphs with their glyph indexes and advances.
// A run becomes one text object whose glyph positions reproduce the caller's
// exactly. Each distinct font becomes one resource "/TT<n>": a simple TrueType (or
// Type 1 with CFF outlines) font for Western character sets, a composite Type 0
// font for the East Asian character sets or when the caller asks for Unicode, with
// widths, a font descriptor, optionally the embedded (and subset) font program and
// a ToUnicode map.
#pragma once

#include "pdfengine/PageBuilder.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/Scrivex1.h"
#include "pdfengine/SystemFonts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scrivex {

struct FontResource {
    FontSelection selection{};
    int resourceNumber = 0;       // "/TT<n>"
    std::uint32_t objectNumber = 0;
    bool embed = false;
    bool subset = false;
    std::int32_t subsetThreshold = 0;  // percent of the font's glyphs
    std::uint32_t codePage = 0;
    bool composite = false;
    bool vertical = false;        // face name starting with '@'
    bool identity = false;        // Identity-H/V: the content addresses glyph indexes
    std::string encoding;
    std::string baseFont;         // with the "ABCDEF+" tag when embedding
    std::uint32_t lowestCode = 65535;
    std::uint32_t highestCode = 0;

    // One record per distinct key (see keyOf), in first-use order, and where each
    // key sits in it.
    std::vector<GlyphRecord> used;
    std::unique_ptr<std::int32_t[]> usedIndex;  // 65536 entries, -1 for unused

    // Bytes handed over by EmbedAllTypeFont.
    std::vector<std::uint8_t> fileCopy;
    std::int32_t faceNumber = 0;
    bool hasFileCopy = false;

    std::unique_ptr<CodePageConverter> converter;  // non-embedded composite fonts

    // The used-glyph key of a record: the glyph index for fonts addressed by glyph
    // index, else the character for a non-ANSI character set or a Unicode font,
    // else the single-byte code.
    std::uint16_t keyOf(const GlyphRecord& g) const;
    void recordUse(const GlyphRecord& g);
};

class FontList {
public:
    FontList(PdfDocument& doc, PageBuilder& pages);
    ~FontList();

    // Makes the font the record describes current; an equal font already in the
    // document (same PostScript name, character set, face name, Unicode and CFF
    // flags) is reused with its resource name.
    void select(const FontSelection& font, std::int32_t embed, std::int32_t subset, std::int32_t threshold);
    // The current font keeps a private copy of its font file.
    void attachFile(const std::uint8_t* bytes, std::size_t length, std::int32_t faceNumber);
    // One text object with the current font. Every y is replaced by (page height - y)
    // in the caller's records. False without a current font or an open page.
    bool drawText(const TextTransform& xf, GlyphRecord* glyphs, std::int32_t count, bool outline, bool bold,
                  bool italic);

    // At the end of a full document: every font in list order.
    void writeAll();

    std::size_t size() const { return fonts_.size(); }

private:
    std::string tagPrefix();
    void writeFont(FontResource& font);

    PdfDocument& doc_;
    PageBuilder& pages_;
    std::vector<std::unique_ptr<FontResource>> fonts_;
    FontResource* current_ = nullptr;
    std::uint32_t random_ = 0;
    bool randomSeeded_ = false;
};

} // namespace scrivex
