// Text output: the font selected in the engine from its own file, glyph ids and
// advances read from the font's tables, one glyph record per character.
#include "printer/graphics/Device.h"
#include "printer/graphics/FontTables.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace scrivex::driver {

namespace {

// Character sets that change how text is encoded: ANSI faces may go out as single bytes, and
// symbol faces never do, getting a second character-map lookup shifted by 0xF000 instead.
constexpr std::uint8_t kAnsiCharSet = 0;
constexpr std::uint8_t kSymbolCharSet = 2;

// The characters Windows-1252 places at 0x80-0x9F (0: none).
constexpr char16_t kHighCodes[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
                                     0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// The single-byte (Windows-1252) code of a character, or -1.
int singleByteCode(char16_t c) {
    // Every code up to 0xFF maps to itself, so U+0080-U+009F come back as bytes even though
    // Windows-1252 gives those bytes other characters. Only characters above 0xFF search the
    // table. For example, U+20AC is at index 0 and yields 0x80, and U+2122 is at index 25 and
    // yields 0x99.
    if (c <= 0xFF) return c;
    for (int i = 0; i < 32; ++i)
        if (kHighCodes[i] == c) return 0x80 + i;
    // Greek small mu borrows the micro sign's byte. The check before font selection catches fonts
    // where the two glyphs differ.
    if (c == 0x03BC) return 0xB5;
    return -1;
}

// The character a reader takes a single-byte code of a simple font for, 0 for
// the codes that stand for none.
char16_t characterOfByte(int code) {
    // A negative code (singleByteCode's -1) and the five table holes (0x81, 0x8D, 0x8F, 0x90,
    // 0x9D) give 0, which the caller treats as unshowable. U+0085 goes out as byte 0x85, but this
    // reads it back as U+2026, so the round trip differs.
    if (code < 0 || code > 0xFF) return 0;
    if (code >= 0x80 && code < 0xA0) return kHighCodes[code - 0x80];
    return static_cast<char16_t>(code);
}

// Scans NUL-separated names until an empty entry or the string's end, comparing exactly and
// case-sensitively. For u"Arial\0Times\0\0" and "Times", the first segment is "Arial" (0-5), then
// at becomes 6 and "Times" matches. An empty list returns false, and names after a double NUL are
// never reached.
bool inMultiString(const std::u16string& list, std::u16string_view name) {
    std::size_t at = 0;
    while (at < list.size() && list[at]) {
        std::size_t end = list.find(u'\0', at);
        if (end == std::u16string::npos) end = list.size();
        if (std::u16string_view(list).substr(at, end - at) == name) return true;
        at = end + 1;
    }
    return false;
}

// A null ifi or a null family name gives an empty string. Otherwise the name is copied up to its
// NUL or 256 units.
std::u16string familyOf(const IFIMETRICS* ifi) {
    std::u16string s;
    if (ifi && ifi->familyName)
        for (const WCHAR* p = ifi->familyName; *p && s.size() < 256; ++p) s.push_back(*p);
    return s;
}

// The source length is passed in bytes, and at most 255 converted bytes are kept. If conversion
// yields nothing, only printable ASCII without spaces survives, so "My Face" becomes "MyFace".
std::string toAnsi(const std::u16string& s) {
    char buffer[512];
    int n = EngWideCharToMultiByte(1252, reinterpret_cast<const WCHAR*>(s.data()), static_cast<int>(s.size() * 2),
                                   buffer, sizeof buffer);
    if (n > 0) return std::string(buffer, std::min(n, 255));
    std::string out;
    for (char16_t c : s)
        if (c > 0x20 && c < 0x7F) out.push_back(static_cast<char>(c));
    return out;
}

// Views of one face's tables, plus the character map and advance reader built from them. A missing
// table is an empty view that tests false.
struct FontTables {
    TableView cmap, hhea, hmtx, gsub, mort;
    CharacterMap map;
    Advances advances;
};

FontTables readTables(const std::uint8_t* file, std::size_t size, ULONG face, const IFIMETRICS* ifi) {
    FontTables t;
    t.cmap = findTable(file, size, face, "cmap");
    t.hhea = findTable(file, size, face, "hhea");
    t.hmtx = findTable(file, size, face, "hmtx");
    t.gsub = findTable(file, size, face, "GSUB");
    t.mort = findTable(file, size, face, "mort");
    t.map = chooseCharacterMap(t.cmap);
    t.advances.hmtx = t.hmtx;
    // numberOfHMetrics is the 16-bit field at offset 34 of hhea, and 0 without hhea. It is then
    // clamped to 4-byte records: a 40-byte hmtx caps it at 10 even if hhea claims 500.
    t.advances.numberOfHMetrics = t.hhea ? t.hhea.u16(34) : 0;
    // Never more metrics than the table holds.
    t.advances.numberOfHMetrics = static_cast<std::uint16_t>(
        std::min<std::size_t>(t.advances.numberOfHMetrics, t.hmtx.size / 4));
    // Dereferences ifi, so callers must check it first. A non-positive fwdUnitsPerEm falls back to
    // 1000.
    t.advances.unitsPerEm = ifi->fwdUnitsPerEm > 0 ? static_cast<std::uint16_t>(ifi->fwdUnitsPerEm) : 1000;
    t.advances.fixedPitch =
        (ifi->flInfo & FM_INFO_OPTICALLY_FIXED_PITCH) && !(ifi->flInfo & FM_INFO_DBCS_FIXED_PITCH);
    return t;
}

// Walks the device's font list by PostScript name, comparing at most the name field's size; a hit
// is returned whatever t holds. On a miss, an entry is built only with a character map, an hmtx
// and at least one metric; otherwise nullptr, which fails the text call. The new entry is linked
// at the tail through link.
FontCacheEntry* findOrCreateEntry(PrinterPdev& dev, const char* name, const FontTables& t) {
    FontCacheEntry** link = &dev.fontCache;
    for (FontCacheEntry* e = dev.fontCache; e; e = e->next) {
        if (std::strncmp(e->name, name, sizeof e->name) == 0) return e;
        link = &e->next;
    }
    if (!t.map || !t.hmtx || t.advances.numberOfHMetrics == 0) return nullptr;
    auto* e = new (std::nothrow) FontCacheEntry;
    if (!e) return nullptr;
    // The name is zeroed, then at most size-1 bytes are copied, so it always ends in NUL within
    // the bound the lookup compares.
    std::memset(e->name, 0, sizeof e->name);
    std::memcpy(e->name, name, strnlen(name, sizeof e->name - 1));
    // A new entry covers only codes 0-255: ids, vertical-substituted ids, and the advances of
    // both. extend adds the rest when glyph-index text needs it.
    e->glyphIds.resize(256);
    glyphsFor(t.map, 0, 256, e->glyphIds.data());
    e->glyphIdsVertical = e->glyphIds;
    VerticalForms vertical(t.gsub, t.mort);
    if (!vertical.empty())
        for (auto& g : e->glyphIdsVertical) g = vertical.apply(g);
    e->widths.resize(256);
    e->widthsVertical.resize(256);
    for (int c = 0; c < 256; ++c) {
        e->widths[c] = t.advances.width(e->glyphIds[c]);
        e->widthsVertical[c] = t.advances.width(e->glyphIdsVertical[c]);
    }
    *link = e;
    return e;
}

// Runs once per entry (extended flag), growing the id tables to all 65536 codes and rebuilding the
// vertical copy from the horizontal ids.
void extend(FontCacheEntry& e, const FontTables& t) {
    if (e.extended) return;
    e.glyphIds.resize(65536);
    glyphsFor(t.map, 256, 65536 - 256, e.glyphIds.data() + 256);
    e.glyphIdsVertical = e.glyphIds;
    VerticalForms vertical(t.gsub, t.mort);
    if (!vertical.empty())
        for (std::uint32_t c = 0; c < 65280; ++c) e.glyphIdsVertical[c] = vertical.apply(e.glyphIdsVertical[c]);
    // Reverse maps, lowest code first, so glyph-index text finds its characters at once.
    e.codeOfGlyph.assign(65536, 0);
    e.codeOfGlyphVertical.assign(65536, 0);
    std::vector<bool> seen(65536, false), seenVertical(65536, false);
    for (std::uint32_t c = 0; c < 65536; ++c) {
        if (!seen[e.glyphIds[c]]) {
            seen[e.glyphIds[c]] = true;
            e.codeOfGlyph[e.glyphIds[c]] = static_cast<std::uint16_t>(c);
        }
        if (!seenVertical[e.glyphIdsVertical[c]]) {
            seenVertical[e.glyphIdsVertical[c]] = true;
            e.codeOfGlyphVertical[e.glyphIdsVertical[c]] = static_cast<std::uint16_t>(c);
        }
    }
    e.extended = true;
}

} // namespace

// Saves next before each delete, then clears the head so no freed entry stays reachable from the
// device.
void freeFontCache(PrinterPdev& dev) {
    for (FontCacheEntry* e = dev.fontCache; e;) {
        FontCacheEntry* next = e->next;
        delete e;
        e = next;
    }
    dev.fontCache = nullptr;
}

} // namespace scrivex::driver

using namespace scrivex;
using namespace scrivex::driver;

extern "C" {

// Returns FO_HGLYPHS for every font, so each GLYPHPOS carries a glyph handle in hg; glyph-index
// text reads that as the glyph id.
ULONG DrvGetGlyphMode(DHPDEV, FONTOBJ*) { return FO_HGLYPHS; }

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL*, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                BRUSHOBJ* pboOpaque, POINTL*, MIX) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev || !pstro || !pfo) return FALSE;
    // Matched by Restore before each TRUE return.
    Save(*dev, TextOut);
    ApplyClip(*dev, pco, nullptr);
    if (prclOpaque && pboOpaque) {
        // The background box is the clip's bounds, as the caller asked it opaque.
        const RECTL& r = pco ? pco->rclBounds : *prclOpaque;
        // The rectangle's top-left corner is converted as a point, and its width and height as
        // lengths.
        Point p = DeviceToPoints(*dev, r.left, r.top);
        StartRepaint(dev->engine, p.x, p.y, LengthToPoints(*dev, r.right - r.left), LengthToPoints(*dev, r.bottom - r.top));
        if (!SetFill(*dev, pboOpaque, FP_WINDINGMODE, true)) return FALSE;
    }

    const PdfSettings& settings = dev->settings->settings;
    const std::size_t count = pstro->cGlyphs;
    const char16_t* text = reinterpret_cast<const char16_t*>(pstro->pwszOrg);
    // When set, the glyph handles in the positions are the glyph ids, and the string only supplies
    // fallback characters.
    const bool glyphIndexText = pstro->flAccel & SO_GLYPHINDEX_TEXTOUT;

    ULONG fileSize = 0;
    const auto* file = static_cast<const std::uint8_t*>(FONTOBJ_pvTrueTypeFontFile(pfo, &fileSize));
    IFIMETRICS* ifi = FONTOBJ_pifi(pfo);
    FontSelection selection{};
    FontTables tables;
    FontCacheEntry* entry = nullptr;
    bool needsUnicode = false;
    const std::u16string family = familyOf(ifi);
    // A family starting with '@' is the vertical variant, and selects vertical glyph forms for the
    // ids and widths below.
    const bool verticalFace = !family.empty() && family[0] == u'@';
    // A font no installed file holds goes to the engine as bytes, embedded, its
    // glyphs addressed by index with the caller's characters: the engine could
    // not find it by name, and its character map (if it has one) need not be
    // Unicode.
    const bool privateFont = pfo->flFontType & FO_PRIVATE_FILE;

    // A font is selected only when there is text. Without it, the call only paints the opaque box
    // and sets the colour.
    if (text) {
        if (!file || !ifi) return FALSE;
        TableView name = findTable(file, fileSize, pfo->iFace, "name");
        // Private fonts may lack a name table; they then take their PostScript name from the
        // family.
        if (!name && !privateFont) return FALSE;
        LogFontW& lf = selection.logFont;
        lf.height = -1000;
        lf.weight = ifi->usWinWeight;
        // Bit 0 of fsSelection marks an italic face; simulated italic also sets the flag.
        lf.italic = (ifi->fsSelection & 1) || (pfo->flFontType & FO_SIM_ITALIC) ? 1 : 0;
        lf.charSet = ifi->jWinCharSet;
        lf.outPrecision = 7;
        lf.clipPrecision = 0x80;
        lf.quality = 2;
        lf.pitchAndFamily = ifi->jWinPitchAndFamily;
        std::u16string face = family;
        // Only the first character decides: Latin text starting a run in a vertical face selects
        // the face name without its '@'.
        if (verticalFace && count > 0 && text[0] < 0x100) face.erase(0, 1);
        std::copy_n(face.begin(), std::min<std::size_t>(face.size(), 31), lf.faceName);

        // The PostScript name is the literal "EUDC", or the name table's PostScript name, or the
        // family in code page 1252. In the last case a trailing '-' is dropped, and for private
        // fonts a trailing number after a space: "MyFace 12" becomes "MyFace", while "Face 12a"
        // and "12" stay.
        std::string ansiName;
        if (family == u"EUDC") {
            ansiName = "EUDC";
        } else if (auto ps = name ? postScriptName(name) : std::nullopt) {
            ansiName = *ps;
        } else {
            ansiName = toAnsi(family);
            if (!ansiName.empty() && ansiName.back() == '-') ansiName.pop_back();
            // A private font's family ends in the number that keeps it apart in the job.
            const std::size_t space = ansiName.rfind(' ');
            if (privateFont && space != std::string::npos && space > 0 && space + 1 < ansiName.size() &&
                ansiName.find_first_not_of("0123456789", space + 1) == std::string::npos)
                ansiName.erase(space);
        }
        // Copies at most size-1 bytes and writes no terminator itself.
        ansiName.copy(selection.postScriptName, sizeof selection.postScriptName - 1);
        selection.unitsPerEm = static_cast<std::uint16_t>(ifi->fwdUnitsPerEm);
        selection.ascender = ifi->fwdWinAscender;
        selection.boldSimulation = (pfo->flFontType & FO_SIM_BOLD) ? 1 : 0;
        selection.italicSimulation = (pfo->flFontType & FO_SIM_ITALIC) ? 1 : 0;
        // A face counts as CFF only when it has a "CFF " table and no "glyf" table.
        selection.cff = !findTable(file, fileSize, pfo->iFace, "glyf") && findTable(file, fileSize, pfo->iFace, "CFF ");

        // In an ANSI face, a single character without a Windows-1252 byte moves the whole run to
        // Unicode.
        if (lf.charSet == kAnsiCharSet)
            for (std::size_t i = 0; i < count; ++i)
                if (singleByteCode(text[i]) < 0) needsUnicode = true;
        if (privateFont) needsUnicode = true;

        tables = readTables(file, fileSize, pfo->iFace, ifi);
        // hhea is required even for private fonts. Private fonts are never cached, so entry stays
        // null for them; every later use of entry is on a path that excludes private fonts.
        if (!tables.hhea) return FALSE;
        if (!privateFont) {
            entry = findOrCreateEntry(*dev, selection.postScriptName, tables);
            if (!entry) return FALSE;
        }
    }

    // The glyphs come before the font is chosen: whether single bytes can carry
    // them depends on which glyphs they are.
    const std::size_t glyphCount = text ? count : 0;
    // The single-byte path needs a non-symbol, non-private face, character text, and every
    // character below 0xFF. U+00FF itself therefore takes the per-glyph path.
    bool singleByte = selection.logFont.charSet != kSymbolCharSet && !glyphIndexText && !privateFont;
    for (std::size_t i = 0; singleByte && i < glyphCount; ++i)
        if (text[i] >= 0xFF) singleByte = false;

    std::vector<std::uint16_t> glyphs(glyphCount), widths(glyphCount);
    std::vector<GlyphRecord> records(glyphCount);
    const bool vertical = verticalFace;
    // Built from empty views for horizontal faces, and applied only when vertical is set.
    VerticalForms verticalForms(vertical ? tables.gsub : TableView{}, vertical ? tables.mort : TableView{});

    // Positions first: glyph-index text takes its ids from them.
    std::vector<GLYPHPOS> positions;
    // Positions are copied from pgp when present, or enumerated in batches until count is reached
    // or enumeration ends. A null batch stops early, and too few positions fail the call.
    if (!text) {
    } else if (pstro->pgp) {
        positions.assign(pstro->pgp, pstro->pgp + count);
    } else {
        STROBJ_vEnumStart(pstro);
        bool more = true;
        while (more && positions.size() < count) {
            ULONG n = 0;
            GLYPHPOS* batch = nullptr;
            more = STROBJ_bEnum(pstro, &n, &batch);
            if (!batch) break;
            positions.insert(positions.end(), batch, batch + n);
        }
    }
    if (positions.size() < glyphCount) return FALSE;

    if (glyphCount == 0) {
    } else if (glyphIndexText && privateFont) {
        for (std::size_t i = 0; i < count; ++i) {
            records[i].unicode = text[i];
            glyphs[i] = static_cast<std::uint16_t>(positions[i].hg);
        }
    } else if (glyphIndexText) {
        // Each id is mapped back to its lowest code. If that code really produces the id in the
        // current orientation, the code becomes the character: glyph 36, reached from 'A', records
        // U+0041 whatever the string held.
        extend(*entry, tables);
        const auto& map = vertical ? entry->glyphIdsVertical : entry->glyphIds;
        const auto& codes = vertical ? entry->codeOfGlyphVertical : entry->codeOfGlyph;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t id = static_cast<std::uint16_t>(positions[i].hg);
            // A glyph no code produces keeps the character the caller gave.
            const std::uint16_t code = codes[id];
            records[i].unicode = map[code] == id ? code : text[i];
            glyphs[i] = id;
        }
    } else {
        // Character text records the caller's characters unchanged.
        for (std::size_t i = 0; i < count; ++i) records[i].unicode = text[i];
    }

    if (glyphCount == 0) {
    } else if (!singleByte || glyphIndexText) {
        // Needs a character map (except for private glyph-index text) and an hmtx. Each advance is
        // read per glyph from hmtx rather than the cache.
        if ((!tables.cmap && !(privateFont && glyphIndexText)) || !tables.hmtx) return FALSE;
        if (!glyphIndexText) {
            for (std::size_t i = 0; i < count; ++i) glyphs[i] = glyphFor(tables.map, text[i]);
            // If a symbol face maps every character to glyph 0, each is retried at character +
            // 0xF000, so U+0041 is looked up as U+F041.
            if (selection.logFont.charSet == kSymbolCharSet &&
                std::all_of(glyphs.begin(), glyphs.end(), [](std::uint16_t g) { return g == 0; }))
                for (std::size_t i = 0; i < count; ++i)
                    glyphs[i] = glyphFor(tables.map, static_cast<std::uint16_t>(text[i] + 0xF000));
            if (vertical)
                for (auto& g : glyphs) g = verticalForms.apply(g);
        }
        for (std::size_t i = 0; i < count; ++i) widths[i] = tables.advances.width(glyphs[i]);
    } else {
        // All characters are below 0xFF here, so the low byte indexes the cache's 256-entry id and
        // width tables directly.
        const auto& ids = vertical ? entry->glyphIdsVertical : entry->glyphIds;
        const auto& w = vertical ? entry->widthsVertical : entry->widths;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t c = records[i].unicode & 0xFF;
            glyphs[i] = ids[c];
            widths[i] = w[c];
        }
    }

    if (text) {
        // A simple font's byte reaches its glyph through the reader's encoding
        // and the font's character map. Where that is not the glyph the text
        // needs (a ligature, a glyph only substitution reaches, the micro sign
        // and mu being two glyphs), the glyphs go by index with their
        // characters beside them, or the reader would draw a blank or another
        // glyph.
        if (selection.logFont.charSet == kAnsiCharSet && !needsUnicode && tables.map) {
            // Each character's byte is read back as a reader would show it, then looked up in the
            // font's map (with vertical substitution). U+03BC goes to 0xB5, then U+00B5; if the
            // font draws micro differently from mu, or a byte shows nothing, the run switches to
            // Unicode.
            for (std::size_t i = 0; i < count && !needsUnicode; ++i) {
                const char16_t shown = characterOfByte(singleByteCode(records[i].unicode));
                std::uint16_t reached = shown ? glyphFor(tables.map, shown) : 0;
                if (vertical) reached = verticalForms.apply(reached);
                if (!shown || reached != glyphs[i]) needsUnicode = true;
            }
        }
        selection.unicode = needsUnicode ? 1 : 0;

        std::u16string plainFace = family;
        if (!plainFace.empty() && plainFace[0] == u'@') plainFace.erase(0, 1);
        // The checks run in order: Unicode or private text embeds, then "Arial Unicode MS", then
        // the always list, then the never list, then the global setting. A name in both lists is
        // therefore embedded.
        int embed;
        if (needsUnicode || privateFont) embed = 1;
        else if (plainFace == u"Arial Unicode MS") embed = 1;
        else if (inMultiString(PoolMultiString(settings, PoolEntry::AlwaysEmbedFonts), plainFace)) embed = 1;
        else if (inMultiString(PoolMultiString(settings, PoolEntry::NeverEmbedFonts), plainFace)) embed = 0;
        else embed = settings.embedAllFonts ? 1 : 0;

        // Only the low byte of subsetPercent is passed. EUDC and private fonts also hand the whole
        // font file to the engine.
        if (!GInterpret(dev->engine, &selection, embed, settings.subsetFonts, settings.subsetPercent & 0xFF))
            return FALSE;
        if (family == u"EUDC" || privateFont)
            EmbedAllTypeFont(dev->engine, file, static_cast<std::int32_t>(fileSize), static_cast<std::int32_t>(pfo->iFace));
    }

    // A missing brush, or iSolidColor 0xFFFFFFFF (not a solid colour), falls back to colour 0.
    const ColorRef colour = pboFore && pboFore->iSolidColor != 0xFFFFFFFF ? pboFore->iSolidColor : 0;
    EndPaintDraw(dev->engine, colour);
    if (pfo->flFontType & FO_SIM_BOLD) GetInMemBuffer(dev->engine, colour);
    // Without text, only the background and colour were issued.
    if (!text) {
        Restore(*dev, TextOut);
        return TRUE;
    }

    for (std::size_t i = 0; i < count; ++i) {
        records[i].glyphIndex = glyphs[i];
        records[i].advance = widths[i];
        // Byte codes are stored only for ANSI runs that stay single-byte. A character with no byte
        // there gets 0.
        if (selection.logFont.charSet == kAnsiCharSet && !needsUnicode) {
            int code = singleByteCode(records[i].unicode);
            records[i].code = static_cast<std::uint8_t>(code < 0 ? 0 : code);
        }
        Point p = DeviceToPoints(*dev, positions[i].ptl.x, positions[i].ptl.y);
        records[i].x = p.x;
        records[i].y = p.y;
    }

    XFORML m;
    XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);
    if (!pxo || XFORMOBJ_iGetXform(pxo, &m) == DDI_ERROR) return FALSE;
    // k scales the font transform by unitsPerEm over the device resolution, in points. For
    // unitsPerEm 2048 at resolution 600, k = 2048 / 600 × 72 = 245.76.
    const double k = double(selection.unitsPerEm) / resolution(*dev) * 72.0;
    TextTransform xf{float(m.eM11 * k), float(m.eM12 * k), float(m.eM21 * k), float(m.eM22 * k), float(m.eDx * k),
                     float(m.eDy * k)};
    // All records go to the engine in one call together with the scaled transform.
    if (!TransferDC(dev->engine, &xf, records.data(), static_cast<std::int32_t>(count), 0)) return FALSE;
    Restore(*dev, TextOut);
    return TRUE;
}

} // extern "C"
