// Font files reach the engine from callers and from disk. Whatever their bytes,
// finding tables, rebuilding and subsetting a TrueType program and writing a
// document's font with them must stay inside the bytes, and a rebuilt program
// must be a well-formed table directory over its own data.
//
// Input: one option byte, then the font file. Option bits: 0 subset, 1 composite
// (Unicode) font, 2 CFF outlines, 3 object streams, 4-5 face number, 6 vertical.
#include "pdfengine/FontFile.h"
#include "pdfengine/FontProgram.h"
#include "pdfengine/FontResource.h"
#include "pdfengine/SystemFonts.h"
#include "pdfengine/TrueTypeSubset.h"

#include <cstdlib>
#include <cstring>

using namespace scrivex;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckProgram(const std::vector<std::uint8_t>& program) {
    if (program.empty()) return;
    const ByteView p{program.data(), program.size()};
    const std::uint16_t n = p.u16(4);
    Check(p.has(0, 12 + std::size_t{n} * 16));
    for (std::uint16_t k = 0; k < n; ++k) {
        const std::size_t at = 12 + std::size_t{k} * 16;
        Check(p.has(p.u32(at + 8), p.u32(at + 12)));
    }
}

void Tables(ByteView file, std::uint8_t options) {
    for (std::uint32_t entry = 0; entry < 3; ++entry)
        for (std::uint32_t tag : kEmbeddedTables)
            if (auto t = locateTable(file, entry, tag)) Check(file.has(t->offset, t->length));
    const std::int32_t face = (options >> 4) & 3;
    if (auto t = locateTableForFace(file, face, tagOf("CFF "))) Check(file.has(t->offset, t->length));

    auto head = locateTable(file, 0, tagOf("head"));
    auto maxp = locateTable(file, 0, tagOf("maxp"));
    auto loca = locateTable(file, 0, tagOf("loca"));
    auto glyf = locateTable(file, 0, tagOf("glyf"));
    if (head && maxp && loca && glyf) {
        const std::uint16_t used[] = {1, 3, 4, 5, 65535};
        auto s = subsetGlyphs(file.sub(head->offset, head->length), file.sub(maxp->offset, maxp->length),
                              file.sub(loca->offset, loca->length), file.sub(glyf->offset, glyf->length), used, 5);
        if (s) Check(s->glyfLength <= s->glyf.size() && s->glyf.size() % 4 == 0);
    }

    TrueTypeProgramRequest request;
    request.composite = options & 2;
    request.subset = options & 1;
    const std::uint16_t used[] = {0, 2, 7};
    request.used = used;
    request.usedCount = 3;
    CheckProgram(buildTrueTypeProgram(file, 0, request));
}

void Document(const std::uint8_t* data, std::size_t size, std::uint8_t options) {
    OutputStream out(-1, 0);
    PdfDocument doc(out, options & 8);
    PageBuilder pages(doc, ColorContext{});
    FontList fonts(doc, pages);
    pages.beginPage(200, 100);

    // No names: nothing installed can stand in, so only the given bytes are read.
    FontSelection font{};
    font.logFont.height = -1000;
    font.logFont.charSet = 0;
    if (options & 64) font.logFont.faceName[0] = u'@';
    font.unitsPerEm = 1000;
    font.ascender = 800;
    font.unicode = (options & 2) ? 1 : 0;
    font.cff = (options & 4) ? 1 : 0;
    fonts.select(font, 1, options & 1, 100);
    fonts.attachFile(data, size, (options >> 4) & 3);

    GlyphRecord glyphs[4]{};
    for (int k = 0; k < 4; ++k) {
        glyphs[k].unicode = static_cast<std::uint16_t>('A' + k);
        glyphs[k].code = static_cast<std::uint8_t>('A' + k);
        glyphs[k].glyphIndex = static_cast<std::uint16_t>(size > std::size_t(k) ? data[k] % 8 : k);
        glyphs[k].advance = 500;
        glyphs[k].x = 10 + 6 * k;
        glyphs[k].y = 50;
    }
    const TextTransform xf{12, 0, 0, 12, 0, 0};
    Check(fonts.drawText(xf, glyphs, 4, false, false, false));
    pages.endPage();
    fonts.writeAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t options = data[0];
    const ByteView file{data + 1, size - 1};
    Tables(file, options);
    if (auto ft = FreeTypeFont::open(file, 0)) {
        (void)ft->metrics();
        (void)ft->advanceOfChar('A');
    }
    if (size > 1) Document(data + 1, size - 1, options);
    return 0;
}
