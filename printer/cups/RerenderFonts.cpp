/*
 * Chooses, for each font a page uses, how its text can reach the driver, and turns glyph indexes
 * into outline paths. choiceFor keeps one FontChoice per font object and name; choose decides, in
 * order, whether the embedded program can be passed on (TrueType tables, OpenType CFF with its
 * tables, or bare CFF wrapped by openTypeOfCff), whether an installed TrueType font fontconfig
 * offers can stand in, or whether only outlines can be drawn. Every face is opened from bytes held
 * beside it in a Face, and glyphMap gives the code-to-glyph table of an embedded program.
 * FreeType's library lives as long as the catalogue, and glyphPath reads outlines from the faces
 * it opened.
 */
#include "printer/cups/RerenderFonts.h"

#include <GfxFont.h>
#include <fofi/FoFiTrueType.h>
#include <fofi/FoFiType1C.h>
#include <fontconfig/fontconfig.h>
#include <goo/gmem.h>

#include <QFile>
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_CID_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <cstring>
#include <optional>

namespace scrivex::cups {

namespace {

// FT_Load_Sfnt_Table with a null buffer only reports the table's length; an error or a zero length
// means the table is absent.
bool hasTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    return !FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) && length > 0;
}

bool hasTables(FT_Face face, std::initializer_list<FT_ULong> tags) {
    return std::all_of(tags.begin(), tags.end(),
                       [face](FT_ULong tag) { return hasTable(face, tag); });
}

// Whether a face has the tables a TrueType program is made of.
bool hasTrueTypeTables(FT_Face face) {
    return FT_IS_SFNT(face) &&
           hasTables(face, {TTAG_head, TTAG_hhea, TTAG_hmtx, TTAG_maxp, TTAG_loca, TTAG_glyf});
}

// Whether a face has CFF outlines of a simple (not CID-keyed) font, whose glyph
// indexes the engine can address.
bool hasSimpleCffOutlines(FT_Face face) {
    // When the CID query itself fails, the check falls through to the font format alone.
    FT_Bool cidKeyed = 0;
    if (!FT_Get_CID_Is_Internally_CID_Keyed(face, &cidKeyed) && cidKeyed) return false;
    const char* format = FT_Get_Font_Format(face);
    return format && std::strcmp(format, "CFF") == 0;
}

// A bare CFF program of a simple font wrapped as an OpenType file with the
// tables the driver and the engine read (head, hhea, hmtx, maxp), its metrics
// from the program itself; empty when the face cannot give them.
std::vector<std::uint8_t> openTypeOfCff(const std::vector<std::uint8_t>& cff, FT_Face face) {
    std::vector<std::uint8_t> out;
    const long glyphs = face->num_glyphs;
    // The glyph count must fit the 16-bit glyph count of hhea and maxp, and a zero units_per_EM
    // gives no unscaled metrics; the empty result leaves the font without bytes, so choose draws
    // it as outlines.
    if (glyphs < 1 || glyphs > 65535 || face->units_per_EM == 0) return out;
    struct Table {
        const char* tag;
        std::vector<std::uint8_t> bytes;
    };
    // Writes the low 16 bits big-endian, so a negative value such as a descender or bbox.yMin
    // comes out as its 16-bit two's complement.
    auto put16 = [](std::vector<std::uint8_t>& v, long x) {
        v.push_back(static_cast<std::uint8_t>((x >> 8) & 0xFF));
        v.push_back(static_cast<std::uint8_t>(x & 0xFF));
    };
    auto put32 = [&](std::vector<std::uint8_t>& v, unsigned long x) {
        put16(v, static_cast<long>(x >> 16));
        put16(v, static_cast<long>(x & 0xFFFF));
    };
    std::vector<std::uint8_t> hmtx;
    long widest = 0;
    // One long metric per glyph (advance, then a left side bearing of 0), which is why hhea's
    // count of metrics at the end equals the glyph count; a glyph that fails to load keeps advance
    // 0.
    for (long g = 0; g < glyphs; ++g) {
        long advance = 0;
        if (!FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING))
            advance = std::clamp<long>(face->glyph->metrics.horiAdvance, 0, 65535);
        // The widest advance becomes hhea's greatest advance width.
        widest = std::max(widest, advance);
        put16(hmtx, advance);
        put16(hmtx, 0);
    }
    std::vector<std::uint8_t> head;
    put32(head, 0x00010000);  // version
    put32(head, 0x00010000);  // revision
    put32(head, 0);           // checksum adjustment
    put32(head, 0x5F0F3CF5);  // magic
    put16(head, 0);           // flags
    put16(head, face->units_per_EM);
    for (int i = 0; i < 4; ++i) put32(head, 0);  // created, modified
    put16(head, face->bbox.xMin);
    put16(head, face->bbox.yMin);
    put16(head, face->bbox.xMax);
    put16(head, face->bbox.yMax);
    put16(head, 0);  // style
    put16(head, 8);  // smallest readable size
    put16(head, 2);  // direction hint
    put16(head, 0);  // loca format
    put16(head, 0);  // glyph data format
    std::vector<std::uint8_t> hhea;
    put32(hhea, 0x00010000);
    put16(hhea, face->ascender);
    put16(hhea, face->descender);
    put16(hhea, 0);  // line gap
    put16(hhea, widest);
    for (int i = 0; i < 3; ++i) put16(hhea, 0);  // side bearings, extent
    put16(hhea, 1);                              // caret rise
    for (int i = 0; i < 7; ++i) put16(hhea, 0);  // caret run and offset, reserved, metric format
    put16(hhea, glyphs);
    std::vector<std::uint8_t> maxp;
    put32(maxp, 0x00005000);
    put16(maxp, glyphs);
    std::vector<Table> tables = {
        {"CFF ", cff}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}};
    put32(out, 0x4F54544F);  // 'OTTO'
    put16(out, static_cast<long>(tables.size()));
    put16(out, 64);  // search range: 4 tables × 16
    put16(out, 2);
    // With five tables the range shift is 5 × 16 − 64 = 16.
    put16(out, static_cast<long>(tables.size()) * 16 - 64);
    // Table data start after the 12-byte header and one 16-byte record per table: 12 + 5 × 16 =
    // 92.
    std::size_t offset = 12 + 16 * tables.size();
    for (const Table& t : tables) {
        out.insert(out.end(), t.tag, t.tag + 4);
        put32(out, 0);  // checksum: not checked by readers
        put32(out, static_cast<unsigned long>(offset));
        put32(out, static_cast<unsigned long>(t.bytes.size()));
        // Each table starts on a 4-byte boundary: a 9-byte table moves the next offset on by 12,
        // matching the padding written below.
        offset += (t.bytes.size() + 3) & ~std::size_t(3);
    }
    for (const Table& t : tables) {
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        // Pads with zeros to the boundary the directory's offsets assumed.
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
    }
    return out;
}

// The family name without a subset tag ("ABCDEF+") or style suffix.
std::string plainFamily(const std::string& name) {
    // "ABCDEF+Times-Bold" loses its six-capital tag to "Times-Bold", then is cut at the hyphen to
    // "Times"; "Arial,Bold" becomes "Arial".
    std::string out = name;
    if (out.size() > 7 && out[6] == '+' &&
        std::all_of(out.begin(), out.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        out.erase(0, 7);
    const std::size_t cut = out.find_first_of(",-");
    // A name whose first character is a comma or hyphen is kept whole rather than cut to nothing.
    if (cut != std::string::npos && cut > 0) out.erase(cut);
    return out;
}

// The installed font fontconfig offers for a font the document names but does
// not carry; TrueType outlines first. Empty when none is installed.
std::pair<std::string, int> installedFont(const GfxFont& font, bool trueTypeOnly) {
    std::pair<std::string, int> found{{}, 0};
    FcPattern* pattern = FcPatternCreate();
    const std::string name = font.getName() ? *font.getName() : std::string();
    // The font's own family comes first, then the name stripped of tag and style, then a generic
    // family from the font's flags.
    std::string family = font.getFamily() ? font.getFamily()->toStr() : plainFamily(name);
    if (family.empty())
        family = font.isFixedWidth() ? "monospace" : font.isSerif() ? "serif" : "sans-serif";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Bold and italic are also read from the name, since a named font may carry no such flags.
    const bool bold = font.isBold() || name.find("Bold") != std::string::npos;
    const bool italic = font.isItalic() || name.find("Italic") != std::string::npos ||
                        name.find("Oblique") != std::string::npos;
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // FcFontSort returns installed fonts from closest match outward, so the first that passes the
    // checks below is the best fit fontconfig knows.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    if (!set) return found;
    for (int i = 0; i < set->nfont; ++i) {
        FcChar8* file = nullptr;
        FcChar8* format = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
        if (trueTypeOnly) {
            if (FcPatternGetString(set->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch ||
                std::strcmp(reinterpret_cast<const char*>(format), "TrueType") != 0)
                continue;
        }
        int index = 0;
        // A font without FC_INDEX keeps index 0, the first face of its file.
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        // The file name is copied into a std::string here, before FcFontSetDestroy frees the
        // pattern that owns it.
        found = {reinterpret_cast<const char*>(file), index};
        break;
    }
    FcFontSetDestroy(set);
    return found;
}

}  // namespace

FontCatalogue::FontCatalogue(XRef* xref) : xref_(xref) { FT_Init_FreeType(&library_); }

FontCatalogue::~FontCatalogue() {
    // The choices, and the faces opened with library_, are released before the FreeType library
    // itself.
    fonts_.clear();
    if (library_) FT_Done_FreeType(library_);
}

QPainterPath FontCatalogue::glyphPath(const FontChoice& font, unsigned glyph, const QTransform& em,
                                      QPointF origin) {
    // Glyph 0 is the missing-glyph slot and gives an empty path, as does a choice without an
    // opened face.
    if (!font.outlines || !font.outlines->face || glyph == 0) return {};
    FT_Face face = font.outlines->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP))
        return {};
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return {};
    // Unscaled coordinates are in font units; a face that reports no units per em is taken as
    // 1000.
    const double units = face->units_per_EM > 0 ? face->units_per_EM : 1000;
    struct Builder {
        QPainterPath path;
        QTransform toDevice;
        QPointF map(const FT_Vector* v) const { return toDevice.map(QPointF(v->x, v->y)); }
    } builder;
    // Font units to em, then the caller's em transform, then the glyph origin: with 2048 units per
    // em, a point at x = 1024 is 0.5 em before `em` applies.
    builder.toDevice = QTransform::fromScale(1 / units, 1 / units) * em *
                       QTransform::fromTranslate(origin.x(), origin.y());
    FT_Outline_Funcs funcs{};
    funcs.move_to = [](const FT_Vector* to, void* user) {
        auto* b = static_cast<Builder*>(user);
        // Each contour is closed before the next begins; the final one is closed after
        // decomposing.
        b->path.closeSubpath();
        b->path.moveTo(b->map(to));
        return 0;
    };
    funcs.line_to = [](const FT_Vector* to, void* user) {
        auto* b = static_cast<Builder*>(user);
        b->path.lineTo(b->map(to));
        return 0;
    };
    // FreeType's conic segments are quadratic Béziers, which quadTo draws directly.
    funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
        auto* b = static_cast<Builder*>(user);
        b->path.quadTo(b->map(control), b->map(to));
        return 0;
    };
    funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
        auto* b = static_cast<Builder*>(user);
        b->path.cubicTo(b->map(c1), b->map(c2), b->map(to));
        return 0;
    };
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &builder)) return {};
    builder.path.closeSubpath();
    // The outline's own fill rule is kept, so overlapping contours fill as the font intends.
    builder.path.setFillRule((face->glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL)
                                 ? Qt::OddEvenFill
                                 : Qt::WindingFill);
    return builder.path;
}

std::unique_ptr<Face> FontCatalogue::openFace(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index) {
    auto face = std::make_unique<Face>();
    // FT_New_Memory_Face reads from this buffer without copying it, so the Face holds the shared
    // bytes for as long as the face lives.
    face->bytes = std::move(bytes);
    // Returns null when there is no library, no or empty data, or FreeType rejects the bytes or
    // index.
    if (!library_ || !face->bytes || face->bytes->empty() ||
        FT_New_Memory_Face(library_, face->bytes->data(), static_cast<FT_Long>(face->bytes->size()),
                           index, &face->face))
        return nullptr;
    return face;
}

std::shared_ptr<const std::vector<std::uint8_t>> FontCatalogue::readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    // An unreadable file gives null; an empty one gives empty bytes, which openFace rejects.
    if (!file.open(QIODevice::ReadOnly)) return nullptr;
    const QByteArray all = file.readAll();
    return std::make_shared<const std::vector<std::uint8_t>>(all.begin(), all.end());
}

FontChoice& FontCatalogue::choiceFor(GfxFont& font) {
    const Ref id = *font.getID();
    // Keyed by object number, generation and name, so the choice is made once per font and a font
    // reached again later reuses it.
    auto key = std::make_pair(std::make_pair(id.num, id.gen),
                              font.getName() ? *font.getName() : std::string());
    auto found = fonts_.find(key);
    if (found != fonts_.end()) return *found->second;
    auto choice = std::make_unique<FontChoice>();
    choose(font, *choice);
    // The choice sits behind a pointer, so the returned reference stays valid as more fonts are
    // added.
    return *fonts_.emplace(key, std::move(choice)).first->second;
}

void FontCatalogue::choose(GfxFont& font, FontChoice& choice) {
    const GfxFontType type = font.getType();
    // Type 3 fonts keep the default choice.
    if (type == fontType3) return;  // drawn by its own content
    const std::string fontName = font.getName() ? *font.getName() : std::string("Font");
    Ref embedded;
    if (font.getEmbeddedFontID(&embedded)) {
        std::optional<std::vector<unsigned char>> file = font.readEmbFontFile(xref_);
        // An embedded program that cannot be read leaves the default choice, with no outlines to
        // draw.
        if (!file || file->empty()) return;
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(file->begin(), file->end());
        choice.outlines = openFace(bytes, 0);
        if (!choice.outlines) return;
        const bool trueType = type == fontTrueType || type == fontTrueTypeOT ||
                              type == fontCIDType2 || type == fontCIDType2OT;
        // The code-to-glyph table is taken from the embedded program whichever way its text is
        // then drawn.
        choice.gidOfCode = glyphMap(font, *bytes, choice.outlines->face);
        FT_Face face = choice.outlines->face;
        // The CFF program of a simple font, bare or in an OpenType file, goes
        // to the engine as an OpenType file.
        if ((type == fontType1C || type == fontType1COT) && hasSimpleCffOutlines(face)) {
            // An OpenType CFF file goes as it is only when it already has the tables the engine
            // reads; one that lacks them gets no bytes and falls to outlines.
            if (type == fontType1COT &&
                hasTables(face, {TTAG_CFF, TTAG_head, TTAG_hhea, TTAG_hmtx, TTAG_maxp})) {
                choice.bytes = bytes;
            } else if (type == fontType1C) {
                auto wrapped =
                    std::make_shared<const std::vector<std::uint8_t>>(openTypeOfCff(*bytes, face));
                // An empty wrapping (see openTypeOfCff) leaves bytes unset, so the font is drawn
                // as outlines.
                if (!wrapped->empty()) choice.bytes = wrapped;
            }
        } else if (trueType && hasTrueTypeTables(face)) {
            choice.bytes = bytes;
        }
        if (choice.bytes) {
            choice.kind = FontChoice::Kind::Embedded;
            // A name of its own in the job: "<name> <n>" with the subset tag left out.
            const std::string name = plainFamily(fontName) + " " + std::to_string(++embeddedFonts_);
            choice.name.assign(name.begin(), name.end());
        } else {
            // Type 1 programs and CID-keyed CFF: the engine cannot embed them.
            choice.kind = FontChoice::Kind::Outlines;
        }
        return;
    }
    // Not carried: an installed TrueType font of that name keeps the text.
    auto [path, index] = installedFont(font, true);
    if (!path.empty()) {
        choice.kind = FontChoice::Kind::Installed;
        choice.path = QString::fromStdString(path);
        choice.faceIndex = index;
        // Its outlines serve text that clips.
        choice.outlines = openFace(readFile(path), index);
        if (choice.outlines) FT_Select_Charmap(choice.outlines->face, FT_ENCODING_UNICODE);
        // Installed fonts are addressed by Unicode character, not by the document's codes, so the
        // Unicode charmap is selected when the face opened.
        choice.byUnicode = true;
        return;
    }
    // With no installed TrueType match, any installed format serves, but only for outlines.
    auto [anyPath, anyIndex] = installedFont(font, false);
    if (anyPath.empty()) return;
    choice.outlines = openFace(readFile(anyPath), anyIndex);
    if (!choice.outlines) return;
    choice.kind = FontChoice::Kind::Outlines;
    choice.byUnicode = true;
    FT_Select_Charmap(choice.outlines->face, FT_ENCODING_UNICODE);
}

std::vector<int> FontCatalogue::glyphMap(GfxFont& font, const std::vector<std::uint8_t>& bytes,
                                         FT_Face face) {
    std::vector<int> out;
    const GfxFontType type = font.getType();
    // Copies a map allocated by poppler's fofi code and frees it with gfree, whether or not it was
    // copied.
    auto take = [&](int* map, int length) {
        if (map && length > 0) out.assign(map, map + length);
        gfree(map);
    };
    const auto* data = bytes.data();
    const int size = static_cast<int>(bytes.size());
    switch (type) {
        case fontTrueType:
        case fontTrueTypeOT: {
            auto ff = FoFiTrueType::make(data, size);
            // A simple TrueType font has 256 codes, so its map has 256 entries.
            if (ff) take(static_cast<Gfx8BitFont&>(font).getCodeToGIDMap(ff.get()), 256);
            break;
        }
        case fontCIDType2:
        case fontCIDType2OT: {
            auto& cid = static_cast<GfxCIDFont&>(font);
            // The CID-to-GID table belongs to the font object, so it is copied and not freed.
            if (cid.getCIDToGID() && cid.getCIDToGIDLen() > 0)
                out.assign(cid.getCIDToGID(), cid.getCIDToGID() + cid.getCIDToGIDLen());
            break;
        }
        case fontType1:
        case fontType1C:
        case fontType1COT: {
            char** names = static_cast<Gfx8BitFont&>(font).getEncoding();
            out.assign(256, 0);
            for (int c = 0; c < 256; ++c) {
                // Each code is looked up by its glyph name from the encoding; a code with no name,
                // or whose name the face lacks, falls back to the face's own character map.
                if (names && names[c]) out[c] = static_cast<int>(FT_Get_Name_Index(face, names[c]));
                if (out[c] == 0)
                    out[c] = static_cast<int>(FT_Get_Char_Index(face, static_cast<FT_ULong>(c)));
            }
            break;
        }
        case fontCIDType0C: {
            auto ff = FoFiType1C::make(data, size);
            int n = 0;
            if (ff) take(ff->getCIDToGIDMap(&n), n);
            break;
        }
        case fontCIDType0COT: {
            auto ff = FoFiTrueType::make(data, size);
            int n = 0;
            // Only an OpenType file that really holds CFF outlines gives a CID map; otherwise the
            // map stays empty.
            if (ff && ff->isOpenTypeCFF()) take(ff->getCIDToGIDMap(&n), n);
            break;
        }
        default:
            break;
    }
    return out;
}

}  // namespace scrivex::cups
