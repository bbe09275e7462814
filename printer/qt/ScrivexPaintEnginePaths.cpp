// Shapes, pens, brushes and images of the paint engine as the driver's paths,
// line attributes, brushes and bitmaps.
#include "printer/qt/ScrivexPaintEngine.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstring>

namespace scrivex {

// A path given as device coordinates to the driver's path.
ddi::Path toDevicePath(const QPainterPath& path) {
    // Walks Qt's flat element list. A cubic curve is one CurveToElement holding its first control
    // point, followed by two CurveToDataElements holding the second control point and the end
    // point. The curve case therefore consumes all three elements at once.
    ddi::Path out;
    QPointF start;
    // open marks that a subpath has begun, so the first MoveTo has nothing before it to close.
    bool open = false;
    const int n = path.elementCount();
    for (int i = 0; i < n; ++i) {
        const QPainterPath::Element& e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
            // Before a new subpath starts, the previous one is closed if its last point is back at
            // its start. For example, 0,0 → 10,0 → 10,10 → 0,10 → 0,0 followed by a MoveTo ends as
            // a closed figure, not an open polyline.
            if (open && path.elementAt(i - 1) == start) out.closeFigure();
            out.moveTo(e.x, e.y);
            start = e;
            open = true;
            break;
        case QPainterPath::LineToElement: out.lineTo(e.x, e.y); break;
        case QPainterPath::CurveToElement:
            // A curve needs both of its following data elements; a curve cut short at the end of
            // the list adds nothing.
            if (i + 2 < n) {
                const auto& c2 = path.elementAt(i + 1);
                const auto& end = path.elementAt(i + 2);
                out.bezierTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
                i += 2;
            }
            break;
        // Data elements are consumed by the curve case above, so one reached on its own adds
        // nothing.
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
    // Accepts four corners, or five when the last point repeats the first. Any other element count
    // cannot be a plain four-sided outline.
    if (n < 4 || n > 5) return std::nullopt;
    // Each point must lie on the bounding box's edges in both x and y, so every point is one of
    // the box's corners.
    const QRectF box = path.boundingRect();
    for (int i = 0; i < n; ++i) {
        const auto& e = path.elementAt(i);
        if (e.type == QPainterPath::CurveToElement || e.type == QPainterPath::CurveToDataElement) return std::nullopt;
        if ((e.x != box.left() && e.x != box.right()) || (e.y != box.top() && e.y != box.bottom())) return std::nullopt;
    }
    // Four corners in turn: consecutive points share x or y.
    for (int i = 1; i < n; ++i) {
        // A diagonal step between consecutive corners, such as (0,0) to (10,10), traces an
        // hourglass rather than the outline, so the path is rejected.
        const auto& a = path.elementAt(i - 1);
        const auto& b = path.elementAt(i);
        if (a.x != b.x && a.y != b.y) return std::nullopt;
    }
    return box;
}

void ScrivexPaintEngine::drawPath(const QPainterPath& path) {
    // The painter's transform is applied before conversion, so the driver gets device coordinates;
    // stroke and paint then pass an identity transform.
    const QPainterPath device = matrix_.map(path);
    ddi::Path p = toDevicePath(device);
    // An empty path sends neither a fill nor a stroke to the driver.
    if (p.empty()) return;
    // Qt's winding fill rule maps to the driver's winding mode, and the odd-even rule maps to
    // alternate mode.
    paint(p, path.fillRule() == Qt::WindingFill ? FP_WINDINGMODE : FP_ALTERNATEMODE);
}

void ScrivexPaintEngine::drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) {
    // Fewer than two points make neither a line nor an area.
    if (count < 2) return;
    ddi::Path p;
    QPointF at = matrix_.map(points[0]);
    p.moveTo(at.x(), at.y());
    for (int i = 1; i < count; ++i) {
        at = matrix_.map(points[i]);
        p.lineTo(at.x(), at.y());
    }
    // A polyline is only stroked and left open. The other modes close the figure, then fill it
    // with the brush and stroke it with the pen.
    if (mode == PolylineMode) {
        stroke(p);
        return;
    }
    p.closeFigure();
    // Every mode other than WindingMode, including ConvexMode, fills with the alternate rule.
    paint(p, mode == WindingMode ? FP_WINDINGMODE : FP_ALTERNATEMODE);
}

void ScrivexPaintEngine::drawRects(const QRectF* rects, int count) {
    for (int i = 0; i < count; ++i) {
        ddi::Path p;
        // Under translation or scaling alone a rectangle stays axis-aligned, so its mapped box is
        // exact. normalized() repairs a box flipped by a negative scale, turning x from 10 to -5
        // into -5 to 10.
        if (matrix_.type() <= QTransform::TxScale) {
            const QRectF r = matrix_.mapRect(rects[i]).normalized();
            p.addRectangle(r.left(), r.top(), r.right(), r.bottom());
        } else {
            // Rotation, shear or perspective turn the rectangle into a general quadrilateral, so
            // its first four mapped corners are joined and closed.
            const QPolygonF corners = matrix_.map(QPolygonF(rects[i]));
            p.moveTo(corners[0].x(), corners[0].y());
            for (int k = 1; k < 4; ++k) p.lineTo(corners[k].x(), corners[k].y());
            p.closeFigure();
        }
        // A lone rectangle covers the same area under either fill rule, so winding is used
        // throughout.
        paint(p, FP_WINDINGMODE);
    }
}

// Each line becomes its own two-point path and is only stroked, so the brush never fills it.
void ScrivexPaintEngine::drawLines(const QLineF* lines, int count) {
    for (int i = 0; i < count; ++i) {
        const QPointF a = matrix_.map(lines[i].p1()), b = matrix_.map(lines[i].p2());
        ddi::Path p;
        p.moveTo(a.x(), a.y());
        p.lineTo(b.x(), b.y());
        stroke(p);
    }
}

void ScrivexPaintEngine::drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) {
    if (pm.depth() == 1) {
        // A bitmap paints its set bits in the pen's colour and leaves the rest.
        QImage mask = pm.toImage().convertToFormat(QImage::Format_Mono);
        QImage coloured(mask.size(), QImage::Format_ARGB32);
        coloured.fill(Qt::transparent);
        QPainter p(&coloured);
        p.setPen(pen_.color());
        p.drawPixmap(0, 0, pm);
        p.end();
        // The coloured image keeps transparent pixels where bits are clear, so drawImage's alpha
        // handling flattens it onto white.
        drawImage(r, coloured, sr, Qt::AutoColor);
        return;
    }
    drawImage(r, pm.toImage(), sr, Qt::AutoColor);
}

void ScrivexPaintEngine::drawImage(const QRectF& r, const QImage& source, const QRectF& sr, Qt::ImageConversionFlags) {
    // A null image, an empty target or an empty source rectangle paints nothing.
    if (source.isNull() || r.isEmpty() || sr.isEmpty()) return;
    QImage image = source;
    ULONG format = BMF_32BPP;
    std::optional<ddi::Translation> translation;
    // Converts an indexed image's colour table into driver colour values, entry by entry, so each
    // pixel index selects the same colour on the driver's side.
    auto tableOf = [](const QImage& img) {
        std::vector<ULONG> table;
        for (QRgb c : img.colorTable()) table.push_back(colourRef(QColor(c)));
        return ddi::Translation::table(std::move(table));
    };
    // Formats the driver reads directly keep their bits and get a matching translation. Any case
    // that leaves translation unset is converted to 32 bits below.
    switch (image.format()) {
    // MonoLSB reverses the bit order within each byte, so it is reordered to MSB-first and then
    // handled as Mono.
    case QImage::Format_MonoLSB: image = image.convertToFormat(QImage::Format_Mono); [[fallthrough]];
    case QImage::Format_Mono:
        // A mono image goes as 1 bit per pixel only when both table entries are fully opaque. A
        // translucent entry leaves translation unset, so the image is flattened onto white
        // instead.
        if (image.colorCount() == 2 && qAlpha(image.color(0)) == 255 && qAlpha(image.color(1)) == 255) {
            format = BMF_1BPP;
            translation = tableOf(image);
        }
        break;
    case QImage::Format_Grayscale8: {
        format = BMF_8BPP;
        std::vector<ULONG> ramp(256);
        // Each index gets equal red, green and blue, so index 128 becomes 0x808080.
        for (ULONG i = 0; i < 256; ++i) ramp[i] = i | (i << 8) | (i << 16);
        translation = ddi::Translation::table(std::move(ramp));
        break;
    }
    case QImage::Format_Indexed8:
        // An indexed image whose table has alpha is flattened instead, because the translation
        // table carries no alpha.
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
    // RGB32 already has the 32-bit layout, so format stays BMF_32BPP and only the same bgrToRgb
    // translation as the fallback below is set.
    case QImage::Format_RGB32:
        translation = ddi::Translation::bgrToRgb();
        break;
    default: break;
    }
    // Every other format, plus the rejected mono and indexed cases, ends up as opaque RGB32 here.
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
    // Only the target goes through the painter's transform, as its bounding box; the source
    // rectangle stays in image pixels.
    const QRectF target = matrix_.mapRect(r);
    // The driver bitmap wraps the image's own rows, using Qt's bytes-per-line as the stride. image
    // must therefore stay alive until the blit below has finished.
    HBITMAP bitmap = EngCreateBitmap(SIZEL{image.width(), image.height()}, static_cast<LONG>(image.bytesPerLine()),
                                     format, BMF_TOPDOWN, const_cast<uchar*>(image.constBits()));
    if (!bitmap) return;
    SURFOBJ* surface = EngLockSurface(bitmap);
    // The source rectangle is clipped to the image so the blit never reads outside its pixels.
    const RECTL sourceRect = toRect(sr.intersected(QRectF(image.rect())));
    check(session_->stretchBlt(surface, currentClip(), *translation, toRect(target), sourceRect));
    // The surface is unlocked before the bitmap behind it is deleted.
    EngUnlockSurface(surface);
    EngDeleteSurface(bitmap);
}

// The pen's line in device pixels; false when the pen draws nothing.
bool ScrivexPaintEngine::lineOf(LINEATTRS& line, std::vector<FLOAT_LONG>& dashes) const {
    // A pen with no style, no brush or a fully transparent colour draws nothing, so callers skip
    // the stroke.
    if (pen_.style() == Qt::NoPen || pen_.brush().style() == Qt::NoBrush || pen_.color().alpha() == 0)
        return false;
    // The square root of |determinant| is the length factor of a uniform scale. A 2× scale gives
    // determinant 4, so scale is 2.
    const double scale = std::sqrt(std::abs(matrix_.determinant()));
    // A cosmetic pen keeps its width in device pixels; other pens scale with the transform, so
    // width 0.5 at scale 4 becomes 2 pixels.
    double width = pen_.isCosmetic() ? pen_.widthF() : pen_.widthF() * scale;
    if (width <= 0) width = 1;  // a cosmetic hairline: one device pixel
    line = LINEATTRS{};
    // The line is always geometric, with its width given as a float in elWidth.
    line.fl = LA_GEOMETRIC;
    switch (pen_.joinStyle()) {
    case Qt::RoundJoin: line.iJoin = JOIN_ROUND; break;
    case Qt::BevelJoin: line.iJoin = JOIN_BEVEL; break;
    // Miter joins, and any other join style, become a mitre join.
    default: line.iJoin = JOIN_MITER; break;
    }
    switch (pen_.capStyle()) {
    case Qt::RoundCap: line.iEndCap = ENDCAP_ROUND; break;
    case Qt::SquareCap: line.iEndCap = ENDCAP_SQUARE; break;
    // Flat caps, and any other cap style, become butt ends.
    default: line.iEndCap = ENDCAP_BUTT; break;
    }
    line.elWidth.e = static_cast<FLOATL>(width);
    line.eMiterLimit = static_cast<FLOATL>(pen_.miterLimit());
    if (pen_.style() != Qt::SolidLine) {
        // Qt gives dash lengths in pen widths; the driver takes pixels × 3/4.
        const QList<qreal> pattern = pen_.dashPattern();
        for (qreal d : pattern) {
            FLOAT_LONG v;
            // A 4-unit dash on a 2-pixel pen becomes 4 × 2 × 0.75 = 6.
            v.e = static_cast<FLOATL>(d * width * 0.75);
            dashes.push_back(v);
        }
        // Dash entries alternate between on and off lengths, so an odd final entry is dropped to
        // keep them in pairs; three entries become two.
        if (dashes.size() % 2) dashes.pop_back();
        line.cstyle = static_cast<ULONG>(dashes.size());
        // pstyle points into the caller's dashes vector, which must outlive line.
        line.pstyle = dashes.empty() ? nullptr : dashes.data();
        // If no pairs remain, the line is drawn solid.
        if (!dashes.empty()) line.fl |= LA_STYLED;
        // The phase in points.
        line.elStyleState.e = static_cast<FLOATL>(pen_.dashOffset() * width * 72.0 / resolution());
    }
    return true;
}

// The fill brush; nullopt when the brush fills nothing.
std::optional<ddi::Brush> ScrivexPaintEngine::fillBrush() {
    const Qt::BrushStyle style = brush_.style();
    // A transparent colour empties only the solid, dense and hatch styles, which sort below the
    // gradients. Gradient and texture brushes do not depend on that colour, so they are kept.
    if (style == Qt::NoBrush || (brush_.color().alpha() == 0 && style < Qt::LinearGradientPattern)) return std::nullopt;
    if (style == Qt::SolidPattern) return ddi::Brush::solid(colourRef(brush_.color()));
    if (style == Qt::LinearGradientPattern || style == Qt::RadialGradientPattern ||
        style == Qt::ConicalGradientPattern) {
        // Gradients are painted by QPainter itself as images; one reaching here
        // fills with its first colour.
        const QGradientStops stops = brush_.gradient()->stops();
        // A gradient with no stops falls back to black.
        return ddi::Brush::solid(colourRef(stops.isEmpty() ? Qt::black : stops.front().second));
    }
    // Hatches, dense and texture patterns: the pattern's pixels at the painter's
    // scale, as a screen shows them, tiled by the driver. (The driver's own
    // hatch brushes print nothing.)
    QImage tile;
    // A texture keeps its own pixels; converting to RGB32 drops their alpha.
    if (style == Qt::TexturePattern) {
        tile = brush_.textureImage().convertToFormat(QImage::Format_RGB32);
    } else {
        // Dense and hatch patterns are painted by QPainter onto a white 8 by 8 tile, so their
        // unset pixels print white.
        tile = QImage(8, 8, QImage::Format_RGB32);
        tile.fill(Qt::white);
        QPainter p(&tile);
        p.fillRect(tile.rect(), brush_);
    }
    // Above a scale of 1.5 the tile is enlarged by the same factor, so the pattern keeps its
    // screen size on the page; scale 4.17 turns 8×8 into 33×33. A tile that would exceed 4096
    // pixels on a side stays unscaled.
    const double scale = std::sqrt(std::abs(matrix_.determinant()));
    if (!tile.isNull() && scale > 1.5 && scale * tile.width() <= 4096 && scale * tile.height() <= 4096)
        tile = tile.scaled(qRound(tile.width() * scale), qRound(tile.height() * scale), Qt::IgnoreAspectRatio,
                           Qt::FastTransformation);
    // A null texture image falls back to the brush's solid colour.
    if (tile.isNull()) return ddi::Brush::solid(colourRef(brush_.color()));
    auto pattern = ddi::makeBitmap(tile.width(), tile.height(), BMF_32BPP);
    // Rows are copied one at a time because the driver bitmap's lDelta stride need not match the
    // image's. Each row is width × 4 bytes of 32-bit pixels.
    for (int y = 0; y < tile.height(); ++y)
        std::memcpy(static_cast<std::uint8_t*>(pattern->pvScan0) + y * pattern->lDelta, tile.constScanLine(y),
                    static_cast<std::size_t>(tile.width()) * 4);
    return ddi::Brush::pattern(session_->surface(), pattern.get(), ddi::Translation::bgrToRgb());
}

// Strokes without filling. The path is already in device coordinates, hence the identity
// transform.
void ScrivexPaintEngine::stroke(ddi::Path& p) {
    LINEATTRS line;
    std::vector<FLOAT_LONG> dashes;
    if (!lineOf(line, dashes)) return;
    ddi::Transform identity;
    ddi::Brush pen = ddi::Brush::solid(colourRef(pen_.color()));
    check(session_->strokePath(p, currentClip(), identity, pen, line));
}

// Sends the fill, the stroke, or both in one driver call, depending on what fillBrush and lineOf
// yield. When neither yields anything, nothing is sent.
void ScrivexPaintEngine::paint(ddi::Path& p, FLONG fillMode) {
    std::optional<ddi::Brush> fill = fillBrush();
    LINEATTRS line;
    std::vector<FLOAT_LONG> dashes;
    // line points into dashes, so both stay in scope until the driver call below.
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

} // namespace scrivex
