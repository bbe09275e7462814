// The paint engine behind ScrivexPaintDevice: QPainter state and drawing turned
// into driver calls. Shapes become paths in device pixels, pens line attributes,
// clips one path (or rectangle) per change, images bitmaps over the image's own
// rows, and text glyph indexes with their origins. Text items are read through
// Qt's text-item internals, as Qt's own PDF writer reads them: they are the only
// place that holds the shaped glyphs, their positions and the font file they
// come from (a glyph run drawn with QPainter::drawGlyphRun carries no characters
// at all).
#include "printer/qt/ScrivexPaintDevice.h"

#include "printer/ddi/DriverSession.h"
#include "printer/graphics/ScrivexDriver.h"

#include <QFile>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPageLayout>
#include <QPixmap>
#include <QTransform>
#include <private/qfontengine_p.h>
#include <private/qpagedpaintdevice_p.h>
#include <private/qtextengine_p.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

namespace scrivex {

namespace {

ULONG colourRef(const QColor& c) {
    return ULONG(c.red()) | (ULONG(c.green()) << 8) | (ULONG(c.blue()) << 16);
}

// The page layout follows from the settings; the device cannot change it.
class FixedLayout : public QPagedPaintDevicePrivate {
public:
    bool setPageLayout(const QPageLayout& l) override { return l.isEquivalentTo(layout); }
    bool setPageSize(const QPageSize& s) override { return s.isEquivalentTo(layout.pageSize()); }
    bool setPageOrientation(QPageLayout::Orientation o) override { return o == layout.orientation(); }
    bool setPageMargins(const QMarginsF& m, QPageLayout::Unit units) override {
        return (m - layout.margins(units)).isNull();
    }
    QPageLayout pageLayout() const override { return layout; }
    QPageLayout layout;
};

LONG round(double v) { return static_cast<LONG>(std::lround(v)); }

RECTL toRect(const QRectF& r) {
    return RECTL{round(r.left()), round(r.top()), round(r.right()), round(r.bottom())};
}

// A path given as device coordinates to the driver's path.
ddi::Path toDevicePath(const QPainterPath& path) {
    ddi::Path out;
    QPointF start;
    bool open = false;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            if (open && path.elementAt(i - 1) == start) out.closeFigure();
            out.moveTo(e.x, e.y);
            start = e;
            open = true;
            break;
        case QPainterPath::LineToElement: out.lineTo(e.x, e.y); break;
        case QPainterPath::CurveToElement:
            if (i + 2 < n) {
                const auto& c2 = path.elementAt(i + 1);
                const auto& end = path.elementAt(i + 2);
                out.bezierTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    // A subpath that returns to its start is a closed figure (QPainterPath keeps
    // closing as a line back to the start).
    if (open && n > 2 && QPointF(path.elementAt(n - 1)) == start) out.closeFigure();
    return out;
}

// The rectangle a path outlines when it is one axis-aligned rectangle.
std::optional<QRectF> asRectangle(const QPainterPath& path) {
    const int n = path.elementCount();
    if (n < 4 || n > 5) return std::nullopt;
    const QRectF box = path.boundingRect();
    for (int i = 0; i < n; ++i) {
        const auto& e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement || e.type == QPainterPath::CurveToDataElement) return std::nullopt;
        if ((e.x != box.left() && e.x != box.right()) || (e.y != box.top() && e.y != box.bottom())) return std::nullopt;
    }
    // Four corners in turn: consecutive points share x or y.
    for (int i = 1; i < n; ++i) {
        const auto& a = path.elementAt(i - 1);
        const auto& b = path.elementAt(i);
        if (a.x != b.x && a.y != b.y) return std::nullopt;
    }
    return box;
}

// The lowest character each glyph of a font file stands for (0: none), read from
// the font's character map.
std::vector<char16_t> charactersOfGlyphs(const std::vector<std::uint8_t>& file, int index) {
    std::vector<char16_t> out;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return out;
    FT_Face face = nullptr;
    if (!FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), index, &face)) {
        if (!FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
            out.assign(static_cast<std::size_t>(face->num_glyphs), 0);
            FT_UInt glyph = 0;
            for (FT_ULong c = FT_Get_First_Char(face, &glyph); glyph != 0; c = FT_Get_Next_Char(face, c, &glyph))
                if (c > 0 && c < 0x10000 && glyph < out.size() && !out[glyph]) out[glyph] = static_cast<char16_t>(c);
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

struct FontKey {
    QByteArray file;
    int index;
    std::array<double, 4> em;  // the em square's transform in device pixels
    bool operator<(const FontKey& o) const { return std::tie(file, index, em) < std::tie(o.file, o.index, o.em); }
};

} // namespace

// Whether a font file is TrueType with glyph outlines (a single font or a
// collection), by its first four bytes.
static bool hasTrueTypeOutlines(const QByteArray& file) {
    QFile f(QString::fromLocal8Bit(file));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray tag = f.read(4);
    return tag == QByteArray("\x00\x01\x00\x00", 4) || tag == "true" || tag == "ttcf";
}

class ScrivexPaintEngine : public QPaintEngine {
public:
    ScrivexPaintEngine(const PdfDevMode& settings, const QString& outputPath,
                       const ScrivexPaintDevice::DocumentInfo& info)
        : QPaintEngine(PrimitiveTransform | PatternTransform | PixmapTransform | PainterPaths | Antialiasing |
                       AlphaBlend | ConstantOpacity | PatternBrush),
          outputPath_(outputPath), info_(info) {
        session_ = ddi::DriverSession::open(&DrvEnableDriver, &settings, sizeof settings);
        if (!session_) error_ = QStringLiteral("the printer driver did not accept the settings");
    }

    bool valid() const { return session_ != nullptr; }
    const GDIINFO* caps() const { return session_ ? &session_->caps() : nullptr; }
    QString error() const { return error_; }

    bool begin(QPaintDevice*) override {
        if (!session_ || finished_) {
            if (finished_) fail(QStringLiteral("the document is already written"));
            return false;
        }
        matrix_ = QTransform();
        pen_ = QPen();
        brush_ = QBrush();
        clips_.clear();
        clipEnabled_ = false;
        clipDirty_ = true;
        DocInfoRecord record{};
        auto put = [](char16_t* slot, std::size_t size, const QString& text) {
            const std::size_t n = std::min<std::size_t>(size - 1, static_cast<std::size_t>(text.size()));
            std::copy_n(reinterpret_cast<const char16_t*>(text.utf16()), n, slot);
        };
        const std::u16string name = info_.title.isEmpty() ? u"Document" : info_.title.toStdU16String();
        if (events_) {
            if (!events_->beforeStart(QString::fromStdU16String(name)))
                return cancelled(QStringLiteral("the job was cancelled"));
            if (!session_->startDoc(name.c_str(), 1))
                return cancelled(QStringLiteral("the printer driver refused the document"));
            if (!events_->afterStart()) return cancelled(QStringLiteral("the job was cancelled"));
            started_ = true;
            if (!session_->startPage()) return fail(QStringLiteral("the printer driver could not begin a page"));
            return true;
        }
        if (static_cast<std::size_t>(outputPath_.size()) >= std::size(record.outputPath))
            return fail(QStringLiteral("the output path is too long"));
        put(record.title, std::size(record.title), info_.title);
        put(record.subject, std::size(record.subject), info_.subject);
        put(record.author, std::size(record.author), info_.author);
        put(record.keywords, std::size(record.keywords), info_.keywords);
        put(record.creator, std::size(record.creator), info_.creator);
        put(record.outputPath, std::size(record.outputPath), outputPath_);
        if (!session_->startDoc(name.c_str(), 1) || session_->escape(ESC_SET_DOCINFO, sizeof record, &record) != 1)
            return fail(QStringLiteral("the printer driver refused the document"));
        started_ = true;
        if (!session_->startPage()) return fail(QStringLiteral("the printer driver could not begin a page"));
        return true;
    }

    bool end() override {
        if (!started_) return false;
        bool ok = session_->sendPage() == TRUE;
        ok = session_->endDoc() == TRUE && ok;
        started_ = false;
        finished_ = true;
        fonts_.clear();
        memoryFonts_.clear();
        fontBytes_.clear();
        characters_.clear();
        if (!ok)
            fail(QStringLiteral("the PDF file could not be written whole (a full disk, a file-size limit, "
                                "no temporary folder or no memory); nothing was left at the output path"));
        if (events_) events_->afterEnd(!failed_);
        return !failed_;
    }

    bool newPage() {
        if (!started_ || !isActive()) return false;
        if (!session_->sendPage() || !session_->startPage())
            return fail(QStringLiteral("the printer driver could not begin a page"));
        clipDirty_ = true;  // the driver forgets its clip at the page's end
        runClip_.reset();
        return true;
    }

    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override {
        const DirtyFlags flags = state.state();
        if (flags & DirtyTransform) matrix_ = state.transform();
        if (flags & DirtyPen) pen_ = state.pen();
        if (flags & DirtyBrush) brush_ = state.brush();
        if (flags & DirtyClipPath) updateClip(state.clipPath(), state.clipOperation());
        if (flags & DirtyClipRegion) {
            QPainterPath path;
            path.addRegion(state.clipRegion());
            updateClip(path, state.clipOperation());
        }
        if (flags & DirtyClipEnabled) {
            clipEnabled_ = state.isClipEnabled();
            clipDirty_ = true;
        }
    }

    void drawPath(const QPainterPath& path) override {
        const QPainterPath device = matrix_.map(path);
        ddi::Path p = toDevicePath(device);
        if (p.empty()) return;
        paint(p, path.fillRule() == Qt::WindingFill ? FP_WINDINGMODE : FP_ALTERNATEMODE);
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (count < 2) return;
        ddi::Path p;
        QPointF at = matrix_.map(points[0]);
        p.moveTo(at.x(), at.y());
        for (int i = 1; i < count; ++i) {
            at = matrix_.map(points[i]);
            p.lineTo(at.x(), at.y());
        }
        if (mode == PolylineMode) {
            stroke(p);
            return;
        }
        p.closeFigure();
        paint(p, mode == WindingMode ? FP_WINDINGMODE : FP_ALTERNATEMODE);
    }

    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            ddi::Path p;
            if (matrix_.type() <= QTransform::TxScale) {
                const QRectF r = matrix_.mapRect(rects[i]).normalized();
                p.addRectangle(r.left(), r.top(), r.right(), r.bottom());
            } else {
                const QPolygonF corners = matrix_.map(QPolygonF(rects[i]));
                p.moveTo(corners[0].x(), corners[0].y());
                for (int k = 1; k < 4; ++k) p.lineTo(corners[k].x(), corners[k].y());
                p.closeFigure();
            }
            paint(p, FP_WINDINGMODE);
        }
    }

    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QPointF a = matrix_.map(lines[i].p1()), b = matrix_.map(lines[i].p2());
            ddi::Path p;
            p.moveTo(a.x(), a.y());
            p.lineTo(b.x(), b.y());
            stroke(p);
        }
    }

    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override {
        if (pm.depth() == 1) {
            // A bitmap paints its set bits in the pen's colour and leaves the rest.
            QImage mask = pm.toImage().convertToFormat(QImage::Format_Mono);
            QImage coloured(mask.size(), QImage::Format_ARGB32);
            coloured.fill(Qt::transparent);
            QPainter p(&coloured);
            p.setPen(pen_.color());
            p.drawPixmap(0, 0, pm);
            p.end();
            drawImage(r, coloured, sr, Qt::AutoColor);
            return;
        }
        drawImage(r, pm.toImage(), sr, Qt::AutoColor);
    }

    void drawImage(const QRectF& r, const QImage& source, const QRectF& sr, Qt::ImageConversionFlags) override {
        if (source.isNull() || r.isEmpty() || sr.isEmpty()) return;
        QImage image = source;
        ULONG format = BMF_32BPP;
        std::optional<ddi::Translation> translation;
        auto tableOf = [](const QImage& img) {
            std::vector<ULONG> table;
            for (QRgb c : img.colorTable()) table.push_back(colourRef(QColor(c)));
            return ddi::Translation::table(std::move(table));
        };
        switch (image.format()) {
        case QImage::Format_MonoLSB: image = image.convertToFormat(QImage::Format_Mono); [[fallthrough]];
        case QImage::Format_Mono:
            if (image.colorCount() == 2 && qAlpha(image.color(0)) == 255 && qAlpha(image.color(1)) == 255) {
                format = BMF_1BPP;
                translation = tableOf(image);
            }
            break;
        case QImage::Format_Grayscale8: {
            format = BMF_8BPP;
            std::vector<ULONG> ramp(256);
            for (ULONG i = 0; i < 256; ++i) ramp[i] = i | (i << 8) | (i << 16);
            translation = ddi::Translation::table(std::move(ramp));
            break;
        }
        case QImage::Format_Indexed8:
            if (!image.hasAlphaChannel()) {
                format = BMF_8BPP;
                translation = tableOf(image);
            }
            break;
        case QImage::Format_RGB888:
            format = BMF_24BPP;
            translation = ddi::Translation::identity();
            break;
        case QImage::Format_BGR888:
            format = BMF_24BPP;
            translation = ddi::Translation::bgrToRgb();
            break;
        case QImage::Format_RGB32:
            translation = ddi::Translation::bgrToRgb();
            break;
        default: break;
        }
        if (!translation) {
            // The PDF gets no transparency from the driver: translucent pixels are
            // laid over white paper here.
            if (image.hasAlphaChannel()) {
                QImage flat(image.size(), QImage::Format_RGB32);
                flat.fill(Qt::white);
                QPainter p(&flat);
                p.drawImage(0, 0, image);
                p.end();
                image = flat;
            } else {
                image = image.convertToFormat(QImage::Format_RGB32);
            }
            format = BMF_32BPP;
            translation = ddi::Translation::bgrToRgb();
        }
        const QRectF target = matrix_.mapRect(r);
        HBITMAP bitmap = EngCreateBitmap(SIZEL{image.width(), image.height()}, static_cast<LONG>(image.bytesPerLine()),
                                         format, BMF_TOPDOWN, const_cast<uchar*>(image.constBits()));
        if (!bitmap) return;
        SURFOBJ* surface = EngLockSurface(bitmap);
        const RECTL sourceRect = toRect(sr.intersected(QRectF(image.rect())));
        check(session_->stretchBlt(surface, currentClip(), *translation, toRect(target), sourceRect));
        EngUnlockSurface(surface);
        EngDeleteSurface(bitmap);
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        const auto& ti = static_cast<const QTextItemInt&>(item);
        if (ti.glyphs.numGlyphs <= 0 || !ti.fontEngine || pen_.style() == Qt::NoPen) return;
        // Scaled, rotated or sheared text stays text; mirrored or perspective text
        // becomes outlines.
        const bool affine = matrix_.type() <= QTransform::TxShear && matrix_.determinant() > 0;
        if (!affine || !drawGlyphs(p, ti)) QPaintEngine::drawTextItem(p, item);
    }

private:
    bool fail(const QString& why) {
        if (!failed_) error_ = why;
        failed_ = true;
        return false;
    }
    void check(BOOL ok) {
        if (!ok) fail(QStringLiteral("the printer driver refused a drawing call"));
    }

    void updateClip(const QPainterPath& path, Qt::ClipOperation op) {
        clipDirty_ = true;
        const QPainterPath device = matrix_.map(path);
        switch (op) {
        case Qt::NoClip:
            clips_.clear();
            clipEnabled_ = false;
            break;
        case Qt::ReplaceClip:
            clips_.clear();
            clips_.push_back(device);
            clipEnabled_ = true;
            break;
        case Qt::IntersectClip:
            clips_.push_back(device);
            clipEnabled_ = true;
            break;
        }
    }

    ddi::Clip& currentClip() {
        if (!clipDirty_ && clip_) return *clip_;
        clipDirty_ = false;
        clip_ = clipOf(clipEnabled_ ? clips_ : std::vector<QPainterPath>{});
        return *clip_;
    }

    // The intersection of device paths as the driver's clip.
    ddi::Clip clipOf(const std::vector<QPainterPath>& clips) {
        if (clips.empty()) return ddi::Clip::none(session_->bounds());
        QPainterPath region = clips.front();
        for (std::size_t i = 1; i < clips.size(); ++i) region = region.intersected(clips[i]);
        if (auto box = asRectangle(region)) return ddi::Clip::rectangle(toRect(*box));
        return ddi::Clip::region(toDevicePath(region), ++clipUniq_);
    }

public:
    bool drawRun(const ScrivexPaintDevice::GlyphRun& run, const std::vector<QPainterPath>& clips) {
        if (!started_ || !isActive()) return false;
        const std::size_t count = run.origins.size();
        if (count == 0) return true;
        if (run.fontBytes && run.glyphs.size() != count) return false;
        FontKey key{run.fontBytes ? QByteArray() : run.fontPath.toLocal8Bit(), run.faceIndex,
                    {run.em.m11(), run.em.m12(), run.em.m21(), run.em.m22()}};
        const double emPixels = std::sqrt(std::abs(run.em.determinant()));
        ddi::Font* font = nullptr;
        if (run.fontBytes) {
            auto found = memoryFonts_.find({run.fontBytes.get(), key.em});
            if (found == memoryFonts_.end()) {
                auto made = ddi::Font::fromBytes(run.fontBytes, run.faceIndex, run.name, emPixels);
                if (made) setEm(*made, key.em);
                found = memoryFonts_.emplace(std::make_pair(run.fontBytes.get(), key.em), std::move(made)).first;
                // The bytes stay while their address is a key.
                fontBytes_.push_back(run.fontBytes);
            }
            font = found->second.get();
        } else {
            font = fileFont(key, emPixels);
        }
        if (!font) return false;
        std::vector<POINTL> origins(count);
        for (std::size_t i = 0; i < count; ++i) origins[i] = POINTL{round(run.origins[i].x()), round(run.origins[i].y())};
        std::u16string characters = run.characters;
        characters.resize(count, u' ');
        ddi::Text text = run.fontBytes
                             ? ddi::Text::glyphs(std::vector<HGLYPH>(run.glyphs.begin(), run.glyphs.end()),
                                                 std::move(origins), std::move(characters))
                             : ddi::Text(std::move(characters), std::move(origins));
        // Runs in a row mostly share their clip: it is made once.
        if (!runClip_ || clips != runClips_) {
            runClip_ = clipOf(clips);
            runClips_ = clips;
        }
        ddi::Brush colour = ddi::Brush::solid(colourRef(run.colour));
        const BOOL ok = session_->textOut(text, *font, *runClip_, colour);
        check(ok);
        return ok == TRUE;
    }

private:
    static void setEm(ddi::Font& font, const std::array<double, 4>& em) {
        const double units = font.metrics()->fwdUnitsPerEm > 0 ? font.metrics()->fwdUnitsPerEm : 1000;
        font.transform()->matrix = {FLOATL(em[0] / units), FLOATL(em[1] / units), FLOATL(em[2] / units),
                                    FLOATL(em[3] / units), 0, 0};
    }

    // The pen's line in device pixels; false when the pen draws nothing.
    bool lineOf(LINEATTRS& line, std::vector<FLOAT_LONG>& dashes) const {
        if (pen_.style() == Qt::NoPen || pen_.brush().style() == Qt::NoBrush || pen_.color().alpha() == 0)
            return false;
        const double scale = std::sqrt(std::abs(matrix_.determinant()));
        double width = pen_.isCosmetic() ? pen_.widthF() : pen_.widthF() * scale;
        if (width <= 0) width = 1;  // a cosmetic hairline: one device pixel
        line = LINEATTRS{};
        line.fl = LA_GEOMETRIC;
        switch (pen_.joinStyle()) {
        case Qt::RoundJoin: line.iJoin = JOIN_ROUND; break;
        case Qt::BevelJoin: line.iJoin = JOIN_BEVEL; break;
        default: line.iJoin = JOIN_MITER; break;
        }
        switch (pen_.capStyle()) {
        case Qt::RoundCap: line.iEndCap = ENDCAP_ROUND; break;
        case Qt::SquareCap: line.iEndCap = ENDCAP_SQUARE; break;
        default: line.iEndCap = ENDCAP_BUTT; break;
        }
        line.elWidth.e = static_cast<FLOATL>(width);
        line.eMiterLimit = static_cast<FLOATL>(pen_.miterLimit());
        if (pen_.style() != Qt::SolidLine) {
            // Qt gives dash lengths in pen widths; the driver takes pixels × 3/4.
            const QList<qreal> pattern = pen_.dashPattern();
            for (qreal d : pattern) {
                FLOAT_LONG v;
                v.e = static_cast<FLOATL>(d * width * 0.75);
                dashes.push_back(v);
            }
            if (dashes.size() % 2) dashes.pop_back();
            line.cstyle = static_cast<ULONG>(dashes.size());
            line.pstyle = dashes.empty() ? nullptr : dashes.data();
            if (!dashes.empty()) line.fl |= LA_STYLED;
            // The phase in points.
            line.elStyleState.e = static_cast<FLOATL>(pen_.dashOffset() * width * 72.0 / resolution());
        }
        return true;
    }

    int resolution() const { return static_cast<int>(session_->caps().ulLogPixelsX); }

    // The fill brush; nullopt when the brush fills nothing.
    std::optional<ddi::Brush> fillBrush() {
        const Qt::BrushStyle style = brush_.style();
        if (style == Qt::NoBrush || (brush_.color().alpha() == 0 && style < Qt::LinearGradientPattern)) return std::nullopt;
        if (style == Qt::SolidPattern) return ddi::Brush::solid(colourRef(brush_.color()));
        if (style == Qt::LinearGradientPattern || style == Qt::RadialGradientPattern ||
            style == Qt::ConicalGradientPattern) {
            // Gradients are painted by QPainter itself as images; one reaching here
            // fills with its first colour.
            const QGradientStops stops = brush_.gradient()->stops();
            return ddi::Brush::solid(colourRef(stops.isEmpty() ? Qt::black : stops.front().second));
        }
        // Hatches, dense and texture patterns: the pattern's pixels at the painter's
        // scale, as a screen shows them, tiled by the driver. (The driver's own
        // hatch brushes print nothing.)
        QImage tile;
        if (style == Qt::TexturePattern) {
            tile = brush_.textureImage().convertToFormat(QImage::Format_RGB32);
        } else {
            tile = QImage(8, 8, QImage::Format_RGB32);
            tile.fill(Qt::white);
            QPainter p(&tile);
            p.fillRect(tile.rect(), brush_);
        }
        const double scale = std::sqrt(std::abs(matrix_.determinant()));
        if (!tile.isNull() && scale > 1.5 && scale * tile.width() <= 4096 && scale * tile.height() <= 4096)
            tile = tile.scaled(qRound(tile.width() * scale), qRound(tile.height() * scale), Qt::IgnoreAspectRatio,
                               Qt::FastTransformation);
        if (tile.isNull()) return ddi::Brush::solid(colourRef(brush_.color()));
        auto pattern = ddi::makeBitmap(tile.width(), tile.height(), BMF_32BPP);
        for (int y = 0; y < tile.height(); ++y)
            std::memcpy(static_cast<std::uint8_t*>(pattern->pvScan0) + y * pattern->lDelta, tile.constScanLine(y),
                        static_cast<std::size_t>(tile.width()) * 4);
        return ddi::Brush::pattern(session_->surface(), pattern.get(), ddi::Translation::bgrToRgb());
    }

    void stroke(ddi::Path& p) {
        LINEATTRS line;
        std::vector<FLOAT_LONG> dashes;
        if (!lineOf(line, dashes)) return;
        ddi::Transform identity;
        ddi::Brush pen = ddi::Brush::solid(colourRef(pen_.color()));
        check(session_->strokePath(p, currentClip(), identity, pen, line));
    }

    void paint(ddi::Path& p, FLONG fillMode) {
        std::optional<ddi::Brush> fill = fillBrush();
        LINEATTRS line;
        std::vector<FLOAT_LONG> dashes;
        const bool stroked = lineOf(line, dashes);
        ddi::Transform identity;
        if (fill && stroked) {
            ddi::Brush pen = ddi::Brush::solid(colourRef(pen_.color()));
            check(session_->strokeAndFillPath(p, currentClip(), identity, pen, line, *fill, fillMode));
        } else if (fill) {
            check(session_->fillPath(p, currentClip(), *fill, fillMode));
        } else if (stroked) {
            ddi::Brush pen = ddi::Brush::solid(colourRef(pen_.color()));
            check(session_->strokePath(p, currentClip(), identity, pen, line));
        }
    }

    // The font of a text item at its size under the painter's transform.
    ddi::Font* fontFor(QFontEngine* engine) {
        const QFontEngine::FaceId face = engine->faceId();
        if (face.filename.isEmpty()) return nullptr;
        const double size = engine->fontDef.pixelSize;
        FontKey key{face.filename, face.index,
                    {size * matrix_.m11(), size * matrix_.m12(), size * matrix_.m21(), size * matrix_.m22()}};
        return fileFont(key, size * std::sqrt(std::abs(matrix_.determinant())), engine->synthesized());
    }

    // A font file at its em, opened once; null when the driver cannot take it.
    ddi::Font* fileFont(const FontKey& key, double emPixels, int synthesized = 0) {
        auto found = fonts_.find(key);
        if (found == fonts_.end()) {
            // The engine embeds TrueType outlines only: the text of a Type 1
            // or CFF font is drawn as outlines rather than refused.
            auto font = hasTrueTypeOutlines(key.file) ? ddi::Font::fromFile(key.file.toStdString(), key.index, emPixels)
                                                      : nullptr;
            if (font) {
                font->simulate(synthesized & QFontEngine::SynthesizedBold, synthesized & QFontEngine::SynthesizedItalic);
                setEm(*font, key.em);
            }
            found = fonts_.emplace(key, std::move(font)).first;
        }
        return found->second.get();
    }

    const std::vector<char16_t>& charactersOf(QFontEngine* engine, const ddi::Font& font) {
        const QFontEngine::FaceId face = engine->faceId();
        auto key = std::make_pair(face.filename, face.index);
        auto found = characters_.find(key);
        if (found == characters_.end())
            found = characters_.emplace(key, charactersOfGlyphs(font.file(), face.index)).first;
        return found->second;
    }

    // Glyphs with their font file through the driver's text call; false when the
    // item must be drawn as outlines (a font without a file).
    bool drawGlyphs(const QPointF& origin, const QTextItemInt& ti) {
        QVarLengthArray<glyph_t> glyphs;
        QVarLengthArray<QFixedPoint> positions;
        ti.fontEngine->getGlyphPositions(ti.glyphs, QTransform::fromTranslate(origin.x(), origin.y()), ti.flags,
                                         glyphs, positions);
        if (glyphs.isEmpty()) return true;

        // The first character of each glyph's cluster, for searchable text.
        std::u16string characters(static_cast<std::size_t>(glyphs.size()), u' ');
        if (ti.chars && ti.logClusters) {
            std::vector<int> printed(static_cast<std::size_t>(ti.glyphs.numGlyphs), -1);
            int k = 0;
            for (int i = 0; i < ti.glyphs.numGlyphs; ++i)
                if (!ti.glyphs.attributes[i].dontPrint) printed[static_cast<std::size_t>(i)] = k++;
            if (k == glyphs.size()) {
                std::vector<bool> set(characters.size(), false);
                for (int c = 0; c < ti.num_chars; ++c) {
                    const int g = ti.logClusters[c];
                    if (g < 0 || g >= ti.glyphs.numGlyphs) continue;
                    const int at = printed[static_cast<std::size_t>(g)];
                    if (at < 0 || set[static_cast<std::size_t>(at)]) continue;
                    set[static_cast<std::size_t>(at)] = true;
                    characters[static_cast<std::size_t>(at)] = static_cast<char16_t>(ti.chars[c].unicode());
                }
            }
        }

        // Runs of one font: a fallback engine's glyphs carry its number in the high byte.
        const bool multi = ti.fontEngine->type() == QFontEngine::Multi;
        struct Run {
            QFontEngine* engine;
            int first, count;
        };
        std::vector<Run> runs;
        for (int i = 0; i < glyphs.size();) {
            const int which = multi ? int(glyphs[i] >> 24) : 0;
            int end = i + 1;
            while (end < glyphs.size() && (multi ? int(glyphs[end] >> 24) : 0) == which) ++end;
            QFontEngine* engine = ti.fontEngine;
            if (multi) {
                auto* m = static_cast<QFontEngineMulti*>(ti.fontEngine);
                m->ensureEngineAt(which);
                engine = m->engine(which);
            }
            if (!engine) return false;
            runs.push_back({engine, i, end - i});
            i = end;
        }
        std::vector<ddi::Font*> fonts;
        for (const Run& run : runs) {
            ddi::Font* font = fontFor(run.engine);
            if (!font) return false;
            fonts.push_back(font);
        }

        ddi::Brush colour = ddi::Brush::solid(colourRef(pen_.color()));
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const Run& run = runs[r];
            std::vector<HGLYPH> ids(static_cast<std::size_t>(run.count));
            std::vector<POINTL> origins(static_cast<std::size_t>(run.count));
            for (int i = 0; i < run.count; ++i) {
                ids[static_cast<std::size_t>(i)] = glyphs[run.first + i] & 0xFFFFFF;
                const QPointF at = matrix_.map(QPointF(positions[run.first + i].x.toReal(),
                                                       positions[run.first + i].y.toReal()));
                origins[static_cast<std::size_t>(i)] = POINTL{round(at.x()), round(at.y())};
            }
            std::u16string runCharacters =
                characters.substr(static_cast<std::size_t>(run.first), static_cast<std::size_t>(run.count));
            if (!ti.chars) {
                // A glyph run carries no characters: the font's map gives them back,
                // so the driver can tell text needing Unicode and it stays searchable.
                const std::vector<char16_t>& codes = charactersOf(run.engine, *fonts[r]);
                for (std::size_t i = 0; i < ids.size(); ++i)
                    if (ids[i] < codes.size() && codes[ids[i]]) runCharacters[i] = codes[ids[i]];
            }
            ddi::Text text = ddi::Text::glyphs(std::move(ids), std::move(origins), std::move(runCharacters));
            check(session_->textOut(text, *fonts[r], currentClip(), colour));
        }
        return true;
    }

    // A job its events refused: nothing is written and the device is done.
    bool cancelled(const QString& why) {
        finished_ = true;
        return fail(why);
    }

    ScrivexPaintDevice::JobEvents* events_ = nullptr;
    std::unique_ptr<ddi::DriverSession> session_;
    QString outputPath_;
    ScrivexPaintDevice::DocumentInfo info_;
    QString error_;
    bool started_ = false, finished_ = false, failed_ = false;

    QTransform matrix_;
    QPen pen_;
    QBrush brush_;
    std::vector<QPainterPath> clips_;  // device coordinates, intersected
    bool clipEnabled_ = false;
    bool clipDirty_ = true;
    std::optional<ddi::Clip> clip_;
    ULONG clipUniq_ = 0;
    std::map<FontKey, std::unique_ptr<ddi::Font>> fonts_;
    std::map<std::pair<QByteArray, int>, std::vector<char16_t>> characters_;
    std::map<std::pair<const void*, std::array<double, 4>>, std::unique_ptr<ddi::Font>> memoryFonts_;
    std::vector<std::shared_ptr<const std::vector<std::uint8_t>>> fontBytes_;
    std::vector<QPainterPath> runClips_;  // the clip of the last glyph run, as given
    std::optional<ddi::Clip> runClip_;

    friend class ScrivexPaintDevice;
};

ScrivexPaintDevice::ScrivexPaintDevice(const PdfDevMode& settings, const QString& outputPath,
                                       const DocumentInfo& info)
    : QPagedPaintDevice(new FixedLayout),
      engine_(std::make_unique<ScrivexPaintEngine>(settings, outputPath, info)) {
    if (const GDIINFO* caps = engine_->caps()) {
        const double dpi = caps->ulLogPixelsX ? caps->ulLogPixelsX : 600;
        const double toPoints = 72.0 / dpi;
        const QSizeF paper(caps->szlPhysSize.cx * toPoints, caps->szlPhysSize.cy * toPoints);
        const double margin = caps->ptlPhysOffset.x * toPoints;
        const auto orientation = paper.width() > paper.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
        QPageSize size(orientation == QPageLayout::Landscape ? paper.transposed() : paper, QPageSize::Point, QString(),
                       QPageSize::FuzzyMatch);
        static_cast<FixedLayout*>(d)->layout =
            QPageLayout(size, orientation, QMarginsF(margin, margin, margin, margin), QPageLayout::Point);
    }
}

ScrivexPaintDevice::~ScrivexPaintDevice() {
    // A painter left open ends its job before the engine goes.
    if (engine_ && engine_->isActive()) engine_->end();
}

bool ScrivexPaintDevice::isValid() const { return engine_->valid(); }
QString ScrivexPaintDevice::errorString() const { return engine_->error(); }
bool ScrivexPaintDevice::newPage() { return engine_->newPage(); }
bool ScrivexPaintDevice::drawGlyphRun(const GlyphRun& run, const std::vector<QPainterPath>& clips) {
    return engine_->drawRun(run, clips);
}
void ScrivexPaintDevice::setJobEvents(JobEvents* events) { engine_->events_ = events; }

quint32 ScrivexPaintDevice::escape(quint32 code, quint32 inBytes, const void* in, quint32 outBytes, void* out) {
    if (!engine_->session_) return 0;
    return engine_->session_->escape(code, inBytes, in, outBytes, out);
}
QPaintEngine* ScrivexPaintDevice::paintEngine() const { return engine_.get(); }

int ScrivexPaintDevice::resolution() const {
    const GDIINFO* caps = engine_->caps();
    return caps ? static_cast<int>(caps->ulLogPixelsX) : 600;
}

QPointF ScrivexPaintDevice::marginPixels() const {
    const GDIINFO* caps = engine_->caps();
    return caps ? QPointF(caps->ptlPhysOffset.x, caps->ptlPhysOffset.y) : QPointF();
}

int ScrivexPaintDevice::metric(PaintDeviceMetric metric) const {
    const GDIINFO* caps = engine_->caps();
    if (!caps) return metric == PdmDevicePixelRatio ? 1 : 0;
    // Sizes are millimetres, or micrometres when negative.
    auto millimetres = [](LONG v) { return v < 0 ? static_cast<int>(-v / 1000) : static_cast<int>(v); };
    switch (metric) {
    case PdmWidth: return static_cast<int>(caps->ulHorzRes);
    case PdmHeight: return static_cast<int>(caps->ulVertRes);
    case PdmWidthMM: return millimetres(caps->ulHorzSize);
    case PdmHeightMM: return millimetres(caps->ulVertSize);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmPhysicalDpiX: return static_cast<int>(caps->ulLogPixelsX);
    case PdmDpiY:
    case PdmPhysicalDpiY: return static_cast<int>(caps->ulLogPixelsY);
    case PdmDevicePixelRatio: return 1;
    case PdmDevicePixelRatioScaled: return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
    default: return QPagedPaintDevice::metric(metric);
    }
}

} // namespace scrivex
