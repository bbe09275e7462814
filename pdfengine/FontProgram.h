// Font programs embedded in the document: the bare CFF table of a font with CFF
// outlines, or a TrueType file rebuilt from a fixed set of the font's tables,
// optionally subset.
#pragma once

#include "pdfengine/FontFile.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace scrivex {

class PdfDocument;

// The tables an embedded TrueType program keeps, in the order they are written.
// Every other table of the source font is left out.
inline constexpr std::array<std::uint32_t, 14> kEmbeddedTables = {
    tagOf("DSIG"), tagOf("OS/2"), tagOf("cmap"), tagOf("cvt "), tagOf("fpgm"), tagOf("glyf"), tagOf("head"),
    tagOf("hhea"), tagOf("hmtx"), tagOf("loca"), tagOf("maxp"), tagOf("name"), tagOf("post"), tagOf("prep"),
};

struct TrueTypeProgramRequest {
    bool composite = false;               // a composite font's program has no cmap
    bool subset = false;
    const std::uint16_t* used = nullptr;  // glyph indexes kept when subsetting
    std::size_t usedCount = 0;
};

// Builds the program from font `entry` of `file` (a plain file or a collection).
// Empty when the font lacks a table no TrueType program can do without (head,
// hhea, hmtx, maxp, loca, glyf).
//
// The tables are gathered in one table list shared by the whole process, so that
// its buffers are reused from font to font; a lock keeps two jobs that end their
// documents at the same moment from writing into it together.
std::vector<std::uint8_t> buildTrueTypeProgram(ByteView file, std::uint32_t entry,
                                               const TrueTypeProgramRequest& request);

enum class FontProgramKind {
    TrueType,       // /FontFile2 with /Length1
    Type1C,         // /FontFile3 /Subtype/Type1C: the CFF of a simple font
    CidFontType0C,  // /FontFile3 /Subtype/CIDFontType0C: the CFF of a composite font
};

// Object p: the program as a Flate stream, then its length objects.
void writeFontProgram(PdfDocument& doc, std::uint32_t p, FontProgramKind kind, ByteView program);

} // namespace scrivex
