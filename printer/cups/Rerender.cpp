// A PDF job drawn again through the graphics driver. Poppler interprets each
// page and hands its drawing to RedrawDevice, one of its output devices: paths,
// clips and images go through a QPainter onto the printer's paint device, and
// text goes to the driver's text call with its font, glyph indexes, positions
// and characters, so that it stays text in the new document.
//
// The glyph indexes of a font the document carries come from poppler's map of
// the font's codes (simple fonts) or CIDs (composite fonts) to glyphs, and the
// characters from the document's ToUnicode maps or encodings. The font file
// goes to the driver as it is (a bare CFF program wrapped as an OpenType file),
// under a name of its own in the job: the driver embeds it as a composite font
// addressed by glyph index with a ToUnicode map, so a subset that lacks a
// character map or names is no obstacle.
#include "printer/cups/Rerender.h"

#include "printer/qt/ScrivexPaintDevice.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <GlobalParams.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <fofi/FoFiTrueType.h>
#include <fofi/FoFiType1C.h>
#include <goo/gmem.h>
#include <poppler-config.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTemporaryDir>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_CID_H
#include FT_FONT_FORMATS_H

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace scrivex::cups {

namespace {

// Poppler's settings are global to the process; its complaints about damaged
// files are left out of the job's log.
void startPoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!globalParams) globalParams = std::make_unique<GlobalParams>();
        globalParams->setErrQuiet(true);
    });
}

// Paper lengths are kept in tenths of a millimetre.
std::int16_t tenthsOfMillimetre(double points) {
    return static_cast<std::int16_t>(std::clamp(std::lround(points * 254.0 / 72.0), 10L, 32767L));
}

bool sameSize(QSizeF a, QSizeF b) {
    return std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
}

// A page as it is shown: its crop box, turned by its rotation.
QSizeF shownSize(PDFDoc& doc, int page) {
    QSizeF points(doc.getPageCropWidth(page), doc.getPageCropHeight(page));
    if (doc.getPageRotate(page) % 180 != 0) points.transpose();
    return points.width() >= 1 && points.height() >= 1 ? points : QSizeF(595, 842);
}

QColor colourOf(const GfxRGB& rgb) {
    return QColor::fromRgbF(static_cast<float>(colToDbl(rgb.r)), static_cast<float>(colToDbl(rgb.g)),
                            static_cast<float>(colToDbl(rgb.b)));
}

// A FreeType face over bytes that stay as long as it does.
struct Face {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    FT_Face face = nullptr;
    ~Face() {
        if (face) FT_Done_Face(face);
    }
};

bool hasTable(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    return !FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) && length > 0;
}

bool hasTables(FT_Face face, std::initializer_list<FT_ULong> tags) {
    return std::all_of(tags.begin(), tags.end(), [face](FT_ULong tag) { return hasTable(face, tag); });
}

// Whether a face has the tables a TrueType program is made of.
bool hasTrueTypeTables(FT_Face face) {
    return FT_IS_SFNT(face) && hasTables(face, {TTAG_head, TTAG_hhea, TTAG_hmtx, TTAG_maxp, TTAG_loca, TTAG_glyf});
}

// Whether a face has CFF outlines of a simple (not CID-keyed) font, whose glyph
// indexes the engine can address.
bool hasSimpleCffOutlines(FT_Face face) {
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
    if (glyphs < 1 || glyphs > 65535 || face->units_per_EM == 0) return out;
    struct Table {
        const char* tag;
        std::vector<std::uint8_t> bytes;
    };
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
    for (long g = 0; g < glyphs; ++g) {
        long advance = 0;
        if (!FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING))
            advance = std::clamp<long>(face->glyph->metrics.horiAdvance, 0, 65535);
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
    std::vector<Table> tables = {{"CFF ", cff}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}};
    put32(out, 0x4F54544F);  // 'OTTO'
    put16(out, static_cast<long>(tables.size()));
    put16(out, 64);  // search range: 4 tables × 16
    put16(out, 2);
    put16(out, static_cast<long>(tables.size()) * 16 - 64);
    std::size_t offset = 12 + 16 * tables.size();
    for (const Table& t : tables) {
        out.insert(out.end(), t.tag, t.tag + 4);
        put32(out, 0);  // checksum: not checked by readers
        put32(out, static_cast<unsigned long>(offset));
        put32(out, static_cast<unsigned long>(t.bytes.size()));
        offset += (t.bytes.size() + 3) & ~std::size_t(3);
    }
    for (const Table& t : tables) {
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        out.resize((out.size() + 3) & ~std::size_t(3), 0);
    }
    return out;
}

// How the characters of one font of the document are drawn.
struct FontChoice {
    enum class Kind {
        Embedded,   // the document's TrueType or CFF program, glyphs by index
        Installed,  // an installed TrueType font, glyphs by character
        Outlines,   // glyph outlines filled as paths
        Nothing,    // no outlines to be had: the characters are dropped
    };
    Kind kind = Kind::Nothing;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    QString path;
    int faceIndex = 0;
    std::u16string name;
    std::unique_ptr<Face> outlines;  // Embedded and Outlines
    std::vector<int> gidOfCode;      // empty: the code (or CID) is the glyph index
    bool byUnicode = false;          // Outlines of an installed font: glyphs by character

    unsigned glyphOf(CharCode code, const Unicode* u, int uLen) const {
        if (byUnicode) return uLen > 0 && outlines ? FT_Get_Char_Index(outlines->face, u[0]) : 0;
        if (gidOfCode.empty()) return code;
        return code < gidOfCode.size() && gidOfCode[code] > 0 ? static_cast<unsigned>(gidOfCode[code]) : 0;
    }
};

// The family name without a subset tag ("ABCDEF+") or style suffix.
std::string plainFamily(const std::string& name) {
    std::string out = name;
    if (out.size() > 7 && out[6] == '+' &&
        std::all_of(out.begin(), out.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        out.erase(0, 7);
    const std::size_t cut = out.find_first_of(",-");
    if (cut != std::string::npos && cut > 0) out.erase(cut);
    return out;
}

// The installed font fontconfig offers for a font the document names but does
// not carry; TrueType outlines first. Empty when none is installed.
std::pair<std::string, int> installedFont(const GfxFont& font, bool trueTypeOnly) {
    std::pair<std::string, int> found{{}, 0};
    FcPattern* pattern = FcPatternCreate();
    const std::string name = font.getName() ? *font.getName() : std::string();
    std::string family = font.getFamily() ? font.getFamily()->toStr() : plainFamily(name);
    if (family.empty()) family = font.isFixedWidth() ? "monospace" : font.isSerif() ? "serif" : "sans-serif";
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    const bool bold = font.isBold() || name.find("Bold") != std::string::npos;
    const bool italic = font.isItalic() || name.find("Italic") != std::string::npos ||
                        name.find("Oblique") != std::string::npos;
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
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
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &index);
        found = {reinterpret_cast<const char*>(file), index};
        break;
    }
    FcFontSetDestroy(set);
    return found;
}

// The output device poppler draws a page on.
class RedrawDevice : public OutputDev {
public:
    RedrawDevice(ScrivexPaintDevice& device, QPainter& painter, XRef* xref)
        : device_(device), painter_(painter), xref_(xref) {
        FT_Init_FreeType(&library_);
    }
    ~RedrawDevice() override {
        fonts_.clear();
        if (library_) FT_Done_FreeType(library_);
    }

    // Device pixels of the printable area from poppler's page pixels.
    void setPlacement(const QTransform& placement) { placement_ = placement; }
    bool failed() const { return failed_; }
    // Whether text was drawn as outlines or left out; with stopOnLostText the
    // page stops there.
    bool lostText() const { return lostText_; }
    void stopOnLostText(bool stop) { stopOnLostText_ = stop; }
    static bool abortCheck(void* self) {
        auto* out = static_cast<RedrawDevice*>(self);
        return out->stopOnLostText_ && out->lostText_;
    }
    // Seconds spent in the driver (and the engine behind it).
    double driverSeconds() const { return driverSeconds_; }
    template <typename F> void timed(F&& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        driverSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return true; }

    void startPage(int, GfxState*, XRef*) override {
        clips_.clear();
        saved_.clear();
        groups_.clear();
        hidden_ = 0;
        painter_.resetTransform();
        painter_.setClipping(false);
    }
    void endPage() override { flushText(); }

    void saveState(GfxState*) override {
        flushText();
        saved_.push_back(clips_);
        painter_.save();
    }
    void restoreState(GfxState*) override {
        flushText();
        if (saved_.empty()) return;
        clips_ = std::move(saved_.back());
        saved_.pop_back();
        painter_.restore();
    }

    void stroke(GfxState* state) override {
        flushText();
        if (hidden_ || state->getStrokeOpacity() <= 0) return;
        QPainterPath path = devicePath(state, Qt::WindingFill);
        if (path.isEmpty()) return;
        painter_.resetTransform();
        painter_.setBrush(Qt::NoBrush);
        painter_.setPen(penOf(state));
        timed([&] { painter_.drawPath(path); });
    }
    void fill(GfxState* state) override { fillWith(state, Qt::WindingFill); }
    void eoFill(GfxState* state) override { fillWith(state, Qt::OddEvenFill); }

    void clip(GfxState* state) override { clipWith(devicePath(state, Qt::WindingFill)); }
    void eoClip(GfxState* state) override { clipWith(devicePath(state, Qt::OddEvenFill)); }
    void clipToStrokePath(GfxState* state) override {
        QPainterPathStroker stroker(penOf(state));
        clipWith(stroker.createStroke(devicePath(state, Qt::WindingFill)));
    }

    // The drawing of a soft mask makes the mask, not the page: it is not drawn.
    void beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool, bool forSoftMask) override {
        flushText();
        groups_.push_back(forSoftMask);
        if (forSoftMask) ++hidden_;
    }
    void endTransparencyGroup(GfxState*) override {
        flushText();
        if (groups_.empty()) return;
        if (groups_.back()) --hidden_;
        groups_.pop_back();
    }

    void endString(GfxState*) override { flushText(); }
    void endTextObject(GfxState*) override {
        flushText();
        if (!textClipped_) return;
        textClip_.setFillRule(Qt::WindingFill);
        clipWith(textClip_);
        textClip_ = QPainterPath();
        textClipped_ = false;
    }

    void drawChar(GfxState* state, double x, double y, double, double, double originX, double originY, CharCode code,
                  int, const Unicode* u, int uLen) override {
        const int render = state->getRender() & 3;
        const bool clips = state->getRender() & 4;
        if (hidden_ || (stopOnLostText_ && lostText_)) return;
        const std::shared_ptr<GfxFont>& gfxFont = state->getFont();
        if (!gfxFont) return;
        FontChoice& font = choiceFor(*gfxFont);
        double m11, m12, m21, m22;
        state->getFontTransMat(&m11, &m12, &m21, &m22);
        m11 *= state->getHorizScaling();
        m12 *= state->getHorizScaling();
        // One em, y upwards, to device pixels.
        const QTransform em = QTransform(m11, m12, m21, m22, 0, 0) * linearPlacement();
        double dx, dy;
        state->transform(x - originX, y - originY, &dx, &dy);
        const QPointF origin = placement_.map(QPointF(dx, dy));
        if (clips) {
            // Text that clips adds its glyphs to the clip set at the end of the text object.
            textClip_.addPath(glyphPath(font, font.glyphOf(code, u, uLen), em, origin));
            textClipped_ = true;
        }
        if (render == 3) {
            // Invisible text (as over a scanned page) has no ink the driver could draw.
            if (uLen > 0) lostText_ = true;
            return;
        }
        if (font.kind == FontChoice::Kind::Nothing) {
            if (uLen > 0) lostText_ = true;
            return;
        }

        GfxRGB rgb;
        if (render == 1) state->getStrokeRGB(&rgb);
        else state->getFillRGB(&rgb);
        const QColor colour = colourOf(rgb);

        const bool asText = render != 1 && em.determinant() < 0 &&
                            (font.kind == FontChoice::Kind::Embedded || font.kind == FontChoice::Kind::Installed);
        if (asText) {
            // The driver takes the em with y downwards, as a font's glyphs are drawn.
            const QTransform down(em.m11(), em.m12(), -em.m21(), -em.m22(), 0, 0);
            if (!run_.glyphs.origins.empty() && (run_.font != &font || run_.glyphs.em != down || run_.glyphs.colour != colour))
                flushText();
            run_.font = &font;
            run_.glyphs.em = down;
            run_.glyphs.colour = colour;
            run_.glyphs.origins.push_back(origin);
            run_.glyphs.characters.push_back(characterOf(u, uLen));
            if (font.kind == FontChoice::Kind::Embedded) run_.glyphs.glyphs.push_back(font.glyphOf(code, u, uLen));
            return;
        }
        flushText();
        if (uLen > 0) lostText_ = true;
        if (stopOnLostText_) return;
        drawOutline(glyphPath(font, font.glyphOf(code, u, uLen), em, origin), colour, render == 1, state);
    }

    // Images beyond this many pixels are not drawn (a damaged or hostile size).
    static constexpr double kMostPixels = 2.0e8;
    static bool drawable(int width, int height) {
        return width >= 1 && height >= 1 && double(width) * double(height) <= kMostPixels;
    }

    void drawImageMask(GfxState* state, Object*, Stream* str, int width, int height, bool invert, bool,
                       bool inlineImg) override {
        flushText();
        if (hidden_ || !drawable(width, height)) {
            skipImage(str, width, height, 1, 1, inlineImg);
            return;
        }
        std::vector<std::uint8_t> shown = readMask(str, width, height, invert);
        GfxRGB rgb;
        state->getFillRGB(&rgb);
        QImage colour(1, 1, QImage::Format_RGB32);
        colour.fill(colourOf(rgb));
        drawThroughMask(state, colour, shown, width, height);
    }

    void drawImage(GfxState* state, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap, bool,
                   const int* maskColors, bool inlineImg) override {
        flushText();
        if (hidden_ || !drawable(width, height)) {
            skipImage(str, width, height, colorMap->getNumPixelComps(), colorMap->getBits(), inlineImg);
            return;
        }
        std::vector<std::uint8_t> shown;
        QImage image = readImage(str, width, height, colorMap, maskColors, maskColors ? &shown : nullptr);
        if (image.isNull()) return;
        if (maskColors) drawThroughMask(state, image, shown, width, height);
        else drawPlain(state, image);
    }

    void drawMaskedImage(GfxState* state, Object*, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                         bool, Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert, bool) override {
        flushText();
        if (hidden_ || !drawable(width, height) || !drawable(maskWidth, maskHeight)) return;
        std::vector<std::uint8_t> shown = readMask(maskStr, maskWidth, maskHeight, maskInvert);
        QImage image = readImage(str, width, height, colorMap, nullptr, nullptr);
        if (image.isNull()) return;
        drawThroughMask(state, image, shown, maskWidth, maskHeight);
    }

    void drawSoftMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth, int maskHeight,
                             GfxImageColorMap* maskColorMap, bool) override {
        flushText();
        if (hidden_ || !drawable(width, height) || !drawable(maskWidth, maskHeight)) return;
        // No transparency on paper of the driver: what is more than half opaque shows.
        std::vector<std::uint8_t> shown(static_cast<std::size_t>(maskWidth) * static_cast<std::size_t>(maskHeight));
        ImageStream mask(maskStr, maskWidth, maskColorMap->getNumPixelComps(), maskColorMap->getBits());
        mask.reset();
        for (int row = 0; row < maskHeight; ++row) {
            unsigned char* line = mask.getLine();
            if (!line) break;
            for (int x = 0; x < maskWidth; ++x) {
                GfxGray gray;
                maskColorMap->getGray(line + x * maskColorMap->getNumPixelComps(), &gray);
                shown[static_cast<std::size_t>(row) * maskWidth + x] = colToDbl(gray) >= 0.5;
            }
        }
        mask.close();
        QImage image = readImage(str, width, height, colorMap, nullptr, nullptr);
        if (image.isNull()) return;
        drawThroughMask(state, image, shown, maskWidth, maskHeight);
    }

private:
    struct PendingRun {
        FontChoice* font = nullptr;
        ScrivexPaintDevice::GlyphRun glyphs;
    };

    QTransform linearPlacement() const {
        return QTransform(placement_.m11(), placement_.m12(), placement_.m21(), placement_.m22(), 0, 0);
    }

    static char16_t characterOf(const Unicode* u, int uLen) {
        if (uLen <= 0 || !u || u[0] == 0) return u'\uFFFD';
        if (uLen == 2 && u[0] == 'f') {
            if (u[1] == 'i') return u'\uFB01';
            if (u[1] == 'l') return u'\uFB02';
            if (u[1] == 'f') return u'\uFB00';
        }
        if (uLen == 3 && u[0] == 'f' && u[1] == 'f') {
            if (u[2] == 'i') return u'\uFB03';
            if (u[2] == 'l') return u'\uFB04';
        }
        return u[0] < 0x10000 && (u[0] < 0xD800 || u[0] > 0xDFFF) ? static_cast<char16_t>(u[0]) : u'\uFFFD';
    }

    void flushText() {
        if (run_.glyphs.origins.empty()) return;
        FontChoice& font = *run_.font;
        run_.glyphs.fontBytes = font.kind == FontChoice::Kind::Embedded ? font.bytes : nullptr;
        run_.glyphs.fontPath = font.path;
        run_.glyphs.faceIndex = font.faceIndex;
        run_.glyphs.name = font.name;
        timed([&] {
            if (!device_.drawGlyphRun(run_.glyphs, clips_)) failed_ = true;
        });
        run_.glyphs.origins.clear();
        run_.glyphs.glyphs.clear();
        run_.glyphs.characters.clear();
        run_.font = nullptr;
    }

    QPainterPath devicePath(GfxState* state, Qt::FillRule rule) const {
        QPainterPath out;
        out.setFillRule(rule);
        const GfxPath* path = state->getPath();
        auto at = [&](const GfxSubpath* sub, int i) {
            double x, y;
            state->transform(sub->getX(i), sub->getY(i), &x, &y);
            return placement_.map(QPointF(x, y));
        };
        for (int s = 0; s < path->getNumSubpaths(); ++s) {
            const GfxSubpath* sub = path->getSubpath(s);
            const int n = sub->getNumPoints();
            if (n < 1) continue;
            out.moveTo(at(sub, 0));
            for (int i = 1; i < n;) {
                if (sub->getCurve(i) && i + 2 < n) {
                    out.cubicTo(at(sub, i), at(sub, i + 1), at(sub, i + 2));
                    i += 3;
                } else {
                    out.lineTo(at(sub, i));
                    ++i;
                }
            }
            if (sub->isClosed()) out.closeSubpath();
        }
        return out;
    }

    QPen penOf(GfxState* state) const {
        const double scale = std::sqrt(std::abs(linearPlacement().determinant()));
        double width = state->getTransformedLineWidth() * scale;
        QPen pen(colourOfStroke(state));
        pen.setWidthF(width > 0 ? width : 0);
        pen.setCosmetic(width <= 0);
        pen.setCapStyle(state->getLineCap() == 1 ? Qt::RoundCap : state->getLineCap() == 2 ? Qt::SquareCap : Qt::FlatCap);
        pen.setJoinStyle(state->getLineJoin() == 1 ? Qt::RoundJoin : state->getLineJoin() == 2 ? Qt::BevelJoin
                                                                                            : Qt::MiterJoin);
        pen.setMiterLimit(state->getMiterLimit());
        double start = 0;
        const std::vector<double>& dash = state->getLineDash(&start);
        if (!dash.empty() && width > 0) {
            // Qt measures dashes in pen widths.
            const double unit = state->transformWidth(1.0) * scale / width;
            QList<qreal> pattern;
            bool drawn = false;
            for (double d : dash) {
                pattern.push_back(std::max(d * unit, 0.0));
                drawn = drawn || d > 0;
            }
            if (pattern.size() % 2) pattern += pattern;
            if (drawn) {
                pen.setDashPattern(pattern);
                pen.setDashOffset(start * unit);
            }
        }
        return pen;
    }

    static QColor colourOfStroke(GfxState* state) {
        GfxRGB rgb;
        state->getStrokeRGB(&rgb);
        return colourOf(rgb);
    }

    void fillWith(GfxState* state, Qt::FillRule rule) {
        flushText();
        if (hidden_ || state->getFillOpacity() <= 0) return;
        QPainterPath path = devicePath(state, rule);
        if (path.isEmpty()) return;
        GfxRGB rgb;
        state->getFillRGB(&rgb);
        painter_.resetTransform();
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(colourOf(rgb));
        timed([&] { painter_.drawPath(path); });
    }

    void clipWith(const QPainterPath& path) {
        flushText();
        clips_.push_back(path);
        painter_.resetTransform();
        painter_.setClipPath(path, Qt::IntersectClip);
    }

    // Image pixels (row 0 at the top) to device pixels.
    QTransform imageTransform(GfxState* state, int width, int height) const {
        const double* m = state->getCTM();
        const QTransform unit(m[0], m[1], m[2], m[3], m[4], m[5]);
        return QTransform(1.0 / width, 0, 0, -1.0 / height, 0, 1) * unit * placement_;
    }

    void drawPlain(GfxState* state, const QImage& image) {
        painter_.save();
        painter_.setTransform(imageTransform(state, image.width(), image.height()));
        timed([&] { painter_.drawImage(QRectF(0, 0, image.width(), image.height()), image); });
        painter_.restore();
    }

    // An image (or one colour, a 1×1 image) shown where `shown` is set: through a
    // clip of the mask's rectangles, or, for a mask of many, as an image laid
    // over white.
    void drawThroughMask(GfxState* state, const QImage& image, const std::vector<std::uint8_t>& shown, int maskWidth,
                         int maskHeight) {
        QPainterPath mask;
        std::size_t rectangles = 0;
        constexpr std::size_t kMostRectangles = 2000;
        // Runs of shown pixels, merged down while the next rows repeat them.
        std::map<std::pair<int, int>, int> open;  // (start, end) -> first row
        auto closeRuns = [&](int row, const std::map<std::pair<int, int>, int>& keep) {
            for (const auto& [run, top] : open)
                if (!keep.count(run)) {
                    mask.addRect(run.first, top, run.second - run.first, row - top);
                    ++rectangles;
                }
        };
        for (int row = 0; row <= maskHeight && rectangles <= kMostRectangles; ++row) {
            std::map<std::pair<int, int>, int> now;
            if (row < maskHeight) {
                const std::uint8_t* line = shown.data() + static_cast<std::size_t>(row) * maskWidth;
                for (int x = 0; x < maskWidth;) {
                    if (!line[x]) {
                        ++x;
                        continue;
                    }
                    int end = x;
                    while (end < maskWidth && line[end]) ++end;
                    auto found = open.find({x, end});
                    now[{x, end}] = found != open.end() ? found->second : row;
                    x = end;
                }
            }
            closeRuns(row, now);
            open = std::move(now);
        }
        const QTransform maskToImage = QTransform::fromScale(double(image.width()) / maskWidth,
                                                             double(image.height()) / maskHeight);
        const QTransform toDevice = imageTransform(state, image.width(), image.height());
        painter_.save();
        if (rectangles <= kMostRectangles) {
            if (mask.isEmpty()) {
                painter_.restore();
                return;
            }
            painter_.setTransform(maskToImage * toDevice);
            painter_.setClipPath(mask, Qt::IntersectClip);
            painter_.setTransform(toDevice);
            timed([&] { painter_.drawImage(QRectF(0, 0, image.width(), image.height()), image); });
        } else {
            // The mask at its own resolution carries the alpha.
            QImage masked = image.scaled(maskWidth, maskHeight).convertToFormat(QImage::Format_ARGB32);
            for (int row = 0; row < maskHeight; ++row) {
                auto* line = reinterpret_cast<QRgb*>(masked.scanLine(row));
                for (int x = 0; x < maskWidth; ++x)
                    if (!shown[static_cast<std::size_t>(row) * maskWidth + x]) line[x] = qRgba(255, 255, 255, 0);
            }
            painter_.setTransform(maskToImage * toDevice);
            timed([&] { painter_.drawImage(QRectF(0, 0, maskWidth, maskHeight), masked); });
        }
        painter_.restore();
    }

    static std::vector<std::uint8_t> readMask(Stream* str, int width, int height, bool invert) {
        std::vector<std::uint8_t> shown(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        ImageStream image(str, width, 1, 1);
        image.reset();
        // A sample of 0 paints, or of 1 with the decode inverted.
        const std::uint8_t paints = invert ? 1 : 0;
        for (int row = 0; row < height; ++row) {
            unsigned char* line = image.getLine();
            if (!line) break;
            for (int x = 0; x < width; ++x)
                shown[static_cast<std::size_t>(row) * width + x] = (line[x] & 1) == paints;
        }
        image.close();
        return shown;
    }

    static QImage readImage(Stream* str, int width, int height, GfxImageColorMap* colorMap, const int* maskColors,
                            std::vector<std::uint8_t>* shown) {
        QImage image(width, height, QImage::Format_RGB32);
        if (image.isNull()) return image;
        const int components = colorMap->getNumPixelComps();
        ImageStream stream(str, width, components, colorMap->getBits());
        stream.reset();
        if (shown) shown->assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 1);
        for (int row = 0; row < height; ++row) {
            unsigned char* line = stream.getLine();
            auto* out = reinterpret_cast<unsigned int*>(image.scanLine(row));
            if (!line) {
                std::fill(out, out + width, 0xFFFFFFFFu);
                continue;
            }
            colorMap->getRGBLine(line, out, width);
            for (int x = 0; x < width; ++x) out[x] |= 0xFF000000u;
            if (shown && maskColors) {
                // A colour key: pixels whose every component lies in its range are not shown.
                for (int x = 0; x < width; ++x) {
                    bool keyed = true;
                    for (int c = 0; c < components && keyed; ++c) {
                        const int v = line[x * components + c];
                        keyed = v >= maskColors[2 * c] && v <= maskColors[2 * c + 1];
                    }
                    if (keyed) (*shown)[static_cast<std::size_t>(row) * width + x] = 0;
                }
            }
        }
        stream.close();
        return image;
    }

    static void skipImage(Stream* str, int width, int height, int components, int bits, bool inlineImg) {
        if (!inlineImg || width < 1 || height < 1) return;
        // An inline image's data is part of the content: it is read past.
        str->reset();
        const long long bytes = (static_cast<long long>(width) * components * bits + 7) / 8 * height;
        for (long long i = 0; i < bytes; ++i)
            if (str->getChar() == EOF) break;
        str->close();
    }

    // A glyph's outline in device pixels; empty when the font has none for it.
    static QPainterPath glyphPath(const FontChoice& font, unsigned glyph, const QTransform& em, QPointF origin) {
        if (!font.outlines || !font.outlines->face || glyph == 0) return {};
        FT_Face face = font.outlines->face;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return {};
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return {};
        const double units = face->units_per_EM > 0 ? face->units_per_EM : 1000;
        struct Builder {
            QPainterPath path;
            QTransform toDevice;
            QPointF map(const FT_Vector* v) const { return toDevice.map(QPointF(v->x, v->y)); }
        } builder;
        builder.toDevice =
            QTransform::fromScale(1 / units, 1 / units) * em * QTransform::fromTranslate(origin.x(), origin.y());
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* b = static_cast<Builder*>(user);
            b->path.closeSubpath();
            b->path.moveTo(b->map(to));
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            auto* b = static_cast<Builder*>(user);
            b->path.lineTo(b->map(to));
            return 0;
        };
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
        builder.path.setFillRule((face->glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL) ? Qt::OddEvenFill
                                                                                          : Qt::WindingFill);
        return builder.path;
    }

    // A glyph's outline filled (or stroked) as a path.
    void drawOutline(const QPainterPath& path, const QColor& colour, bool stroke, GfxState* state) {
        if (path.isEmpty()) return;
        painter_.resetTransform();
        if (stroke) {
            painter_.setBrush(Qt::NoBrush);
            painter_.setPen(penOf(state));
        } else {
            painter_.setPen(Qt::NoPen);
            painter_.setBrush(colour);
        }
        timed([&] { painter_.drawPath(path); });
    }

    std::unique_ptr<Face> openFace(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index) {
        auto face = std::make_unique<Face>();
        face->bytes = std::move(bytes);
        if (!library_ || !face->bytes || face->bytes->empty() ||
            FT_New_Memory_Face(library_, face->bytes->data(), static_cast<FT_Long>(face->bytes->size()), index,
                               &face->face))
            return nullptr;
        return face;
    }

    static std::shared_ptr<const std::vector<std::uint8_t>> readFile(const std::string& path) {
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        const QByteArray all = file.readAll();
        return std::make_shared<const std::vector<std::uint8_t>>(all.begin(), all.end());
    }

    FontChoice& choiceFor(GfxFont& font) {
        const Ref id = *font.getID();
        auto key = std::make_pair(std::make_pair(id.num, id.gen), font.getName() ? *font.getName() : std::string());
        auto found = fonts_.find(key);
        if (found != fonts_.end()) return *found->second;
        auto choice = std::make_unique<FontChoice>();
        choose(font, *choice);
        return *fonts_.emplace(key, std::move(choice)).first->second;
    }

    void choose(GfxFont& font, FontChoice& choice) {
        const GfxFontType type = font.getType();
        if (type == fontType3) return;  // drawn by its own content
        const std::string fontName = font.getName() ? *font.getName() : std::string("Font");
        Ref embedded;
        if (font.getEmbeddedFontID(&embedded)) {
            std::optional<std::vector<unsigned char>> file = font.readEmbFontFile(xref_);
            if (!file || file->empty()) return;
            auto bytes = std::make_shared<const std::vector<std::uint8_t>>(file->begin(), file->end());
            choice.outlines = openFace(bytes, 0);
            if (!choice.outlines) return;
            const bool trueType = type == fontTrueType || type == fontTrueTypeOT || type == fontCIDType2 ||
                                  type == fontCIDType2OT;
            choice.gidOfCode = glyphMap(font, *bytes, choice.outlines->face);
            FT_Face face = choice.outlines->face;
            // The CFF program of a simple font, bare or in an OpenType file, goes
            // to the engine as an OpenType file.
            if ((type == fontType1C || type == fontType1COT) && hasSimpleCffOutlines(face)) {
                if (type == fontType1COT && hasTables(face, {TTAG_CFF, TTAG_head, TTAG_hhea, TTAG_hmtx, TTAG_maxp})) {
                    choice.bytes = bytes;
                } else if (type == fontType1C) {
                    auto wrapped = std::make_shared<const std::vector<std::uint8_t>>(openTypeOfCff(*bytes, face));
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
            choice.byUnicode = true;
            return;
        }
        auto [anyPath, anyIndex] = installedFont(font, false);
        if (anyPath.empty()) return;
        choice.outlines = openFace(readFile(anyPath), anyIndex);
        if (!choice.outlines) return;
        choice.kind = FontChoice::Kind::Outlines;
        choice.byUnicode = true;
        FT_Select_Charmap(choice.outlines->face, FT_ENCODING_UNICODE);
    }

    // Glyph index of each code (simple fonts) or CID (composite fonts); empty when
    // codes are glyph indexes.
    static std::vector<int> glyphMap(GfxFont& font, const std::vector<std::uint8_t>& bytes, FT_Face face) {
        std::vector<int> out;
        const GfxFontType type = font.getType();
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
            if (ff) take(static_cast<Gfx8BitFont&>(font).getCodeToGIDMap(ff.get()), 256);
            break;
        }
        case fontCIDType2:
        case fontCIDType2OT: {
            auto& cid = static_cast<GfxCIDFont&>(font);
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
                if (names && names[c]) out[c] = static_cast<int>(FT_Get_Name_Index(face, names[c]));
                if (out[c] == 0) out[c] = static_cast<int>(FT_Get_Char_Index(face, static_cast<FT_ULong>(c)));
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
            if (ff && ff->isOpenTypeCFF()) take(ff->getCIDToGIDMap(&n), n);
            break;
        }
        default: break;
        }
        return out;
    }

    ScrivexPaintDevice& device_;
    QPainter& painter_;
    XRef* xref_;
    FT_Library library_ = nullptr;
    QTransform placement_;
    std::vector<QPainterPath> clips_;
    std::vector<std::vector<QPainterPath>> saved_;
    std::vector<bool> groups_;
    int hidden_ = 0;
    bool failed_ = false;
    bool lostText_ = false, stopOnLostText_ = false;
    QPainterPath textClip_;
    bool textClipped_ = false;
    double driverSeconds_ = 0;
    int embeddedFonts_ = 0;
    std::map<std::pair<std::pair<int, int>, std::string>, std::unique_ptr<FontChoice>> fonts_;
    PendingRun run_;
};

// Pages [first, last) of `source`, all of paper `points`, drawn into a new PDF at `path`.
std::string drawRun(PDFDoc& source, int first, int last, QSizeF points, const PdfDevMode& record,
                    const std::string& title, const QString& path, RerenderResult& result, LostText lostText) {
    // Security and document information are given afterwards, to the whole file.
    PdfDevMode drawing = record;
    drawing.settings.security.userPasswordFlag = 0;
    drawing.settings.security.ownerPasswordFlag = 0;
    drawing.dm.dmFields |= DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH | DM_ORIENTATION;
    drawing.dm.dmPaperSize = DMPAPER_USER;
    drawing.dm.dmPaperWidth = tenthsOfMillimetre(points.width());
    drawing.dm.dmPaperLength = tenthsOfMillimetre(points.height());
    drawing.dm.dmOrientation = DMORIENT_PORTRAIT;
    ScrivexPaintDevice::DocumentInfo info;
    info.title = QString::fromStdString(title);
    ScrivexPaintDevice device(drawing, path, info);
    if (!device.isValid()) return "the graphics driver refused the settings: " + device.errorString().toStdString();
    const double dpi = device.resolution();
    const QSizeF area(device.width(), device.height());
    QPainter painter(&device);
    RedrawDevice out(device, painter, source.getXRef());
    out.stopOnLostText(lostText == LostText::Stop);
    for (int i = first; i < last; ++i) {
        if (i > first) out.timed([&] { device.newPage(); });
        // The page on paper of its own size; the printable area inside the
        // settings' margin takes it scaled down and centred.
        const QSizeF pixels = shownSize(source, i + 1) * (dpi / 72.0);
        const double scale = std::min({1.0, area.width() / pixels.width(), area.height() / pixels.height()});
        out.setPlacement(QTransform::fromScale(scale, scale) *
                         QTransform::fromTranslate((area.width() - pixels.width() * scale) / 2,
                                                   (area.height() - pixels.height() * scale) / 2));
        source.displayPage(&out, i + 1, dpi, dpi, 0, false, true, true, &RedrawDevice::abortCheck, &out);
        if (lostText == LostText::Stop && out.lostText()) {
            result.textWouldBeLost = true;
            return "text of page " + std::to_string(i + 1) + " could only be drawn as outlines";
        }
    }
    bool ended = false;
    out.timed([&] { ended = painter.end(); });
    result.driverSeconds += out.driverSeconds();
    if (!ended || out.failed()) return "the graphics driver failed: " + device.errorString().toStdString();
    return {};
}

}  // namespace

RerenderResult rerender(const std::string& input, const PdfDevMode& record, const std::string& title,
                        const std::string& tempFolder, LostText lostText) {
    RerenderResult result;
    startPoppler();
    // The document reads from the job's bytes, which outlive it.
    auto* stream = new MemStream(input.data(), 0, static_cast<Goffset>(input.size()), Object(objNull));
    PDFDoc source(stream);
    if (!source.isOk()) {
        result.error = source.getErrorCode() == errEncrypted ? "the PDF is locked by a password" : "poppler cannot read it";
        return result;
    }
    if (source.getNumPages() < 1) {
        result.error = "the PDF has no pages";
        return result;
    }

    // The driver writes files: a private folder of the job's user holds them.
    QTemporaryDir folder(QString::fromStdString(tempFolder) + QStringLiteral("/scrivex-XXXXXX"));
    if (!folder.isValid()) {
        result.error = "no temporary folder in " + tempFolder;
        return result;
    }

    // A document of the driver has one paper: each run of pages of the same
    // size is drawn on its own, and the runs are joined in order.
    std::vector<QString> parts;
    const int pages = source.getNumPages();
    for (int first = 0; first < pages;) {
        const QSizeF points = shownSize(source, first + 1);
        int last = first + 1;
        while (last < pages && sameSize(shownSize(source, last + 1), points)) ++last;
        parts.push_back(folder.filePath(QStringLiteral("part-%1.pdf").arg(parts.size())));
        try {
            result.error = drawRun(source, first, last, points, record, title, parts.back(), result, lostText);
        } catch (const std::exception& e) {
            result.error = std::string("the pages could not be drawn: ") + e.what();
        }
        if (!result.error.empty()) return result;
        first = last;
    }

    const auto joining = std::chrono::steady_clock::now();
    try {
        QPDF joined;
        joined.processFile(parts.front().toLocal8Bit().constData());
        std::vector<std::unique_ptr<QPDF>> others;
        QPDFPageDocumentHelper pages(joined);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            others.push_back(std::make_unique<QPDF>());
            others.back()->processFile(parts[i].toLocal8Bit().constData());
            for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(*others.back()).getAllPages())
                pages.addPage(page, false);
        }
        QPDFWriter writer(joined);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        result.pdf.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        result.error = std::string("the drawn pages could not be joined: ") + e.what();
    }
    result.joinSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - joining).count();
    return result;
}

}  // namespace scrivex::cups
