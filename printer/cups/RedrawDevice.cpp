/*
 * Redraws PDF page content from Poppler's rendering callbacks, either onto a QPainter or as glyph
 * runs for device_. Paths, images and outline text go to painter_ in device pixels through
 * placement_. Text in an embedded or installed font is gathered into run_ and handed to
 * device_.drawGlyphRun with the current clip list clips_. flushText must run before any other mark
 * or state change, so that a run is drawn in page order and under the clip it was gathered with.
 * hidden_ suppresses drawing inside soft-mask groups. lostText_, together with stopOnLostText_,
 * lets abortCheck stop rendering once text can no longer be kept as text.
 */
#include "printer/cups/RedrawDevice.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <map>

namespace scrivex::cups {

namespace {

// Poppler colour components are fixed-point; colToDbl turns each into 0..1 for QColor.
QColor colourOf(const GfxRGB& rgb) {
    return QColor::fromRgbF(static_cast<float>(colToDbl(rgb.r)),
                            static_cast<float>(colToDbl(rgb.g)),
                            static_cast<float>(colToDbl(rgb.b)));
}

}  // namespace

// A static callback that gets the device back from the void pointer. It asks the renderer to stop
// only when stopping on lost text was requested and some text has already been lost.
bool RedrawDevice::abortCheck(void* self) {
    auto* out = static_cast<RedrawDevice*>(self);
    return out->stopOnLostText_ && out->lostText_;
}

// Clip stacks, transparency groups and the hidden count are reset, so a page left unbalanced
// cannot affect the next one.
void RedrawDevice::startPage(int, GfxState*, XRef*) {
    clips_.clear();
    saved_.clear();
    groups_.clear();
    hidden_ = 0;
    painter_.resetTransform();
    painter_.setClipping(false);
}

void RedrawDevice::saveState(GfxState*) {
    flushText();
    // saved_ holds a copy of clips_ for each painter save, because device_ receives clips as a
    // list and not through the painter.
    saved_.push_back(clips_);
    painter_.save();
}

void RedrawDevice::restoreState(GfxState*) {
    flushText();
    // A restore without a matching save is ignored, which keeps painter save and restore calls
    // paired.
    if (saved_.empty()) return;
    clips_ = std::move(saved_.back());
    saved_.pop_back();
    painter_.restore();
}

void RedrawDevice::stroke(GfxState* state) {
    flushText();
    if (hidden_ || state->getStrokeOpacity() <= 0) return;
    QPainterPath path = devicePath(state, Qt::WindingFill);
    if (path.isEmpty()) return;
    // The path is already in device pixels, so any transform left by an image draw is cleared
    // first.
    painter_.resetTransform();
    painter_.setBrush(Qt::NoBrush);
    painter_.setPen(penOf(state));
    timed([&] { painter_.drawPath(path); });
}

void RedrawDevice::clipToStrokePath(GfxState* state) {
    // The outline of the stroke, taken as a filled area, becomes the clip.
    QPainterPathStroker stroker(penOf(state));
    clipWith(stroker.createStroke(devicePath(state, Qt::WindingFill)));
}

void RedrawDevice::beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool,
                                          bool forSoftMask) {
    flushText();
    // Each group records whether it is a soft mask; hidden_ counts the open soft-mask groups, and
    // nothing inside any of them is drawn.
    groups_.push_back(forSoftMask);
    if (forSoftMask) ++hidden_;
}

void RedrawDevice::endTransparencyGroup(GfxState*) {
    flushText();
    if (groups_.empty()) return;
    if (groups_.back()) --hidden_;
    groups_.pop_back();
}

void RedrawDevice::endTextObject(GfxState*) {
    flushText();
    // Glyphs from clipping text are collected over the whole text object and applied once, here,
    // with winding fill; afterwards the collected path is reset.
    if (!textClipped_) return;
    textClip_.setFillRule(Qt::WindingFill);
    clipWith(textClip_);
    textClip_ = QPainterPath();
    textClipped_ = false;
}

void RedrawDevice::drawChar(GfxState* state, double x, double y, double, double, double originX,
                            double originY, CharCode code, int, const Unicode* u, int uLen) {
    // The low two bits of the render mode are 0 fill, 1 stroke, 2 fill and stroke, 3 invisible;
    // bit 4 adds the glyph to the clip.
    const int render = state->getRender() & 3;
    const bool clips = state->getRender() & 4;
    if (hidden_ || (stopOnLostText_ && lostText_)) return;
    const std::shared_ptr<GfxFont>& gfxFont = state->getFont();
    if (!gfxFont) return;
    FontChoice& font = fonts_.choiceFor(*gfxFont);
    double m11, m12, m21, m22;
    state->getFontTransMat(&m11, &m12, &m21, &m22);
    // Horizontal scaling stretches the glyph along the text direction, so it scales the first row
    // of the font matrix.
    m11 *= state->getHorizScaling();
    m12 *= state->getHorizScaling();
    // One em, y upwards, to device pixels.
    const QTransform em = QTransform(m11, m12, m21, m22, 0, 0) * linearPlacement();
    double dx, dy;
    // The glyph origin offset is subtracted before the position is mapped to device space.
    state->transform(x - originX, y - originY, &dx, &dy);
    const QPointF origin = placement_.map(QPointF(dx, dy));
    if (clips) {
        // Text that clips adds its glyphs to the clip set at the end of the text object.
        textClip_.addPath(FontCatalogue::glyphPath(font, font.glyphOf(code, u, uLen), em, origin));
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
    if (render == 1)
        state->getStrokeRGB(&rgb);
    else
        state->getFillRGB(&rgb);
    const QColor colour = colourOf(rgb);

    // Text is kept as text when it is not stroke-only, the font is embedded or installed, and em
    // has a negative determinant. A negative determinant means the usual y flip from page to
    // device and no mirroring; for example, scale 12 with a flip gives -144.
    const bool asText =
        render != 1 && em.determinant() < 0 &&
        (font.kind == FontChoice::Kind::Embedded || font.kind == FontChoice::Kind::Installed);
    if (asText) {
        // The driver takes the em with y downwards, as a font's glyphs are drawn.
        const QTransform down(em.m11(), em.m12(), -em.m21(), -em.m22(), 0, 0);
        // A change of font, em or colour ends the current run, so every run has one font, size and
        // colour.
        if (!run_.glyphs.origins.empty() &&
            (run_.font != &font || run_.glyphs.em != down || run_.glyphs.colour != colour))
            flushText();
        run_.font = &font;
        run_.glyphs.em = down;
        run_.glyphs.colour = colour;
        run_.glyphs.origins.push_back(origin);
        run_.glyphs.characters.push_back(characterOf(u, uLen));
        // Glyph indices are sent only for embedded fonts; for installed fonts the driver works
        // from the characters.
        if (font.kind == FontChoice::Kind::Embedded)
            run_.glyphs.glyphs.push_back(font.glyphOf(code, u, uLen));
        return;
    }
    // Any other text is drawn as glyph outlines, after the pending run, unless stopping on lost
    // text.
    flushText();
    if (uLen > 0) lostText_ = true;
    if (stopOnLostText_) return;
    drawOutline(FontCatalogue::glyphPath(font, font.glyphOf(code, u, uLen), em, origin), colour,
                render == 1, state);
}

bool RedrawDevice::drawable(int width, int height) {
    // The product is computed in double so huge dimensions cannot overflow int. For example,
    // 100000 × 100000 gives 1e10, which is tested against kMostPixels.
    return width >= 1 && height >= 1 && double(width) * double(height) <= kMostPixels;
}

void RedrawDevice::drawImageMask(GfxState* state, Object*, Stream* str, int width, int height,
                                 bool invert, bool, bool inlineImg) {
    flushText();
    if (hidden_ || !drawable(width, height)) {
        // An image that is not drawn is still read past when it is inline, so the content stream
        // stays in step.
        skipImage(str, width, height, 1, 1, inlineImg);
        return;
    }
    std::vector<std::uint8_t> shown = readMask(str, width, height, invert);
    GfxRGB rgb;
    state->getFillRGB(&rgb);
    // The fill colour as a 1×1 image is drawn through the mask; drawThroughMask scales it to the
    // mask's size.
    QImage colour(1, 1, QImage::Format_RGB32);
    colour.fill(colourOf(rgb));
    drawThroughMask(state, colour, shown, width, height);
}

void RedrawDevice::drawImage(GfxState* state, Object*, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool, const int* maskColors,
                             bool inlineImg) {
    flushText();
    if (hidden_ || !drawable(width, height)) {
        skipImage(str, width, height, colorMap->getNumPixelComps(), colorMap->getBits(), inlineImg);
        return;
    }
    DrawnImage drawn;
    // The original JPEG bytes are kept only for images with no colour key that are not inline.
    if (!maskColors && !inlineImg) {
        drawn.jpeg = keepableJpeg(str, colorMap);
        drawn.components = colorMap->getNumPixelComps();
    }
    std::vector<std::uint8_t> shown;
    QImage image =
        readImage(str, width, height, colorMap, maskColors, maskColors ? &shown : nullptr);
    if (image.isNull()) return;
    if (maskColors)
        drawThroughMask(state, image, shown, width, height);
    else
        drawPlain(state, image, std::move(drawn));
}

std::shared_ptr<const std::string> RedrawDevice::keepableJpeg(Stream* str,
                                                              GfxImageColorMap* colorMap) {
    // Returns the raw JPEG stream only for 8-bit DeviceGray with one component or DeviceRGB with
    // three. A Decode array would change the colours, so one rules the bytes out; more than 256
    // MiB of data does too.
    constexpr std::size_t kMostBytes = 256u << 20;
    if (str->getKind() != strDCT || colorMap->getBits() != 8) return nullptr;
    const int components = colorMap->getNumPixelComps();
    const GfxColorSpaceMode mode = colorMap->getColorSpace()->getMode();
    if (!(components == 1 && mode == csDeviceGray) && !(components == 3 && mode == csDeviceRGB))
        return nullptr;
    if (Dict* dict = str->getDict()) {
        if (!dict->lookup("Decode").isNull() || !dict->lookup("D").isNull()) return nullptr;
    }
    // The next stream under the DCT filter holds the still-encoded bytes.
    Stream* coded = str->getNextStream();
    if (!coded) return nullptr;
    auto bytes = std::make_shared<std::string>();
    unsigned char buffer[65536];
    coded->reset();
    for (int n; (n = coded->doGetChars(sizeof buffer, buffer)) > 0;) {
        bytes->append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
        // Reading stops once the limit is passed, and the size check below then rejects the data.
        if (bytes->size() > kMostBytes) break;
    }
    coded->close();
    // JPEG data begin with a start-of-image marker.
    if (bytes->size() > kMostBytes || bytes->size() < 4 || bytes->compare(0, 2, "\xFF\xD8") != 0)
        return nullptr;
    return bytes;
}

void RedrawDevice::drawMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                                   GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                                   int maskHeight, bool maskInvert, bool) {
    flushText();
    if (hidden_ || !drawable(width, height) || !drawable(maskWidth, maskHeight)) return;
    std::vector<std::uint8_t> shown = readMask(maskStr, maskWidth, maskHeight, maskInvert);
    QImage image = readImage(str, width, height, colorMap, nullptr, nullptr);
    if (image.isNull()) return;
    drawThroughMask(state, image, shown, maskWidth, maskHeight);
}

void RedrawDevice::drawSoftMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                                       GfxImageColorMap* colorMap, bool, Stream* maskStr,
                                       int maskWidth, int maskHeight,
                                       GfxImageColorMap* maskColorMap, bool) {
    flushText();
    if (hidden_ || !drawable(width, height) || !drawable(maskWidth, maskHeight)) return;
    // No transparency on paper of the driver: what is more than half opaque shows.
    std::vector<std::uint8_t> shown(static_cast<std::size_t>(maskWidth) *
                                    static_cast<std::size_t>(maskHeight));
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

// Drops the translation, for vectors such as em sizes and line widths.
QTransform RedrawDevice::linearPlacement() const {
    return QTransform(placement_.m11(), placement_.m12(), placement_.m21(), placement_.m22(), 0, 0);
}

// Gives one UTF-16 unit per glyph. The sequences fi, fl, ff, ffi and ffl become their ligature
// characters, so {'f','f','i'} gives U+FB03. Empty input, code points above U+FFFF and surrogate
// values give U+FFFD.
char16_t RedrawDevice::characterOf(const Unicode* u, int uLen) {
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
    return u[0] < 0x10000 && (u[0] < 0xD800 || u[0] > 0xDFFF) ? static_cast<char16_t>(u[0])
                                                              : u'\uFFFD';
}

void RedrawDevice::flushText() {
    if (run_.glyphs.origins.empty()) return;
    FontChoice& font = *run_.font;
    // Font data is attached to the run only at flush time, from the run's font. A failed
    // drawGlyphRun marks the page failed through failed_, and the run is always emptied.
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

QPainterPath RedrawDevice::devicePath(GfxState* state, Qt::FillRule rule) const {
    QPainterPath out;
    out.setFillRule(rule);
    const GfxPath* path = state->getPath();
    // Each point goes through the CTM, then through placement_, into device pixels.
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
            // Curve points come in threes; a curve flag without two points after it falls back to
            // a line.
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

QPen RedrawDevice::penOf(GfxState* state) const {
    // The square root of the determinant is the mean scale of placement: a scale of 2 on both axes
    // gives a determinant of 4 and a scale of 2. A width of 0 becomes a one-pixel cosmetic pen.
    const double scale = std::sqrt(std::abs(linearPlacement().determinant()));
    double width = state->getTransformedLineWidth() * scale;
    QPen pen(colourOfStroke(state));
    pen.setWidthF(width > 0 ? width : 0);
    pen.setCosmetic(width <= 0);
    pen.setCapStyle(state->getLineCap() == 1   ? Qt::RoundCap
                    : state->getLineCap() == 2 ? Qt::SquareCap
                                               : Qt::FlatCap);
    pen.setJoinStyle(state->getLineJoin() == 1   ? Qt::RoundJoin
                     : state->getLineJoin() == 2 ? Qt::BevelJoin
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
        // Qt needs dash and gap pairs, so an odd pattern is repeated once: [3] becomes [3, 3].
        if (pattern.size() % 2) pattern += pattern;
        // A pattern of only zero lengths is ignored and the line stays solid.
        if (drawn) {
            pen.setDashPattern(pattern);
            pen.setDashOffset(start * unit);
        }
    }
    return pen;
}

QColor RedrawDevice::colourOfStroke(GfxState* state) {
    GfxRGB rgb;
    state->getStrokeRGB(&rgb);
    return colourOf(rgb);
}

void RedrawDevice::fillWith(GfxState* state, Qt::FillRule rule) {
    flushText();
    // Zero fill opacity draws nothing.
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

void RedrawDevice::clipWith(const QPainterPath& path) {
    flushText();
    // The clip is intersected on the painter and also recorded in clips_, so glyph runs drawn by
    // device_ get the same clip.
    clips_.push_back(path);
    painter_.resetTransform();
    painter_.setClipPath(path, Qt::IntersectClip);
}

QTransform RedrawDevice::imageTransform(GfxState* state, int width, int height) const {
    const double* m = state->getCTM();
    const QTransform unit(m[0], m[1], m[2], m[3], m[4], m[5]);
    // Image space, with pixel (0,0) at the top left, is mapped onto the unit square with y
    // flipped, then through the CTM and placement. For a 100×50 image, pixel (0,50) maps to the
    // unit square's (0,0) and pixel (0,0) to (0,1).
    return QTransform(1.0 / width, 0, 0, -1.0 / height, 0, 1) * unit * placement_;
}

void RedrawDevice::drawPlain(GfxState* state, const QImage& image, DrawnImage drawn) {
    // Each drawn image is recorded in images_ with its size and any kept JPEG before it is
    // painted.
    drawn.width = image.width();
    drawn.height = image.height();
    images_.push_back(std::move(drawn));
    painter_.save();
    painter_.setTransform(imageTransform(state, image.width(), image.height()));
    timed([&] { painter_.drawImage(QRectF(0, 0, image.width(), image.height()), image); });
    painter_.restore();
}

void RedrawDevice::drawThroughMask(GfxState* state, const QImage& image,
                                   const std::vector<std::uint8_t>& shown, int maskWidth,
                                   int maskHeight) {
    // The mask becomes a clip made of rectangles. A run of shown pixels that repeats on the next
    // rows is merged: x 2..5 on rows 0 and 1 gives one rectangle (2, 0, 3, 2).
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
    // The extra pass at row == maskHeight has no runs, so it closes every run still open. Passing
    // 2000 rectangles ends the loop and switches to the alpha image below.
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
    // The mask and the image may differ in size, so mask coordinates are scaled into image pixels.
    const QTransform maskToImage = QTransform::fromScale(double(image.width()) / maskWidth,
                                                         double(image.height()) / maskHeight);
    const QTransform toDevice = imageTransform(state, image.width(), image.height());
    painter_.save();
    if (rectangles <= kMostRectangles) {
        // A mask that shows nothing draws nothing.
        if (mask.isEmpty()) {
            painter_.restore();
            return;
        }
        // The clip is set under the mask's transform, then the transform is switched for the
        // image; the clip stays fixed in device space.
        painter_.setTransform(maskToImage * toDevice);
        painter_.setClipPath(mask, Qt::IntersectClip);
        painter_.setTransform(toDevice);
        images_.push_back({image.width(), image.height(), nullptr, 0});
        timed([&] { painter_.drawImage(QRectF(0, 0, image.width(), image.height()), image); });
    } else {
        // The mask at its own resolution carries the alpha.
        QImage masked = image.scaled(maskWidth, maskHeight).convertToFormat(QImage::Format_ARGB32);
        for (int row = 0; row < maskHeight; ++row) {
            auto* line = reinterpret_cast<QRgb*>(masked.scanLine(row));
            for (int x = 0; x < maskWidth; ++x)
                if (!shown[static_cast<std::size_t>(row) * maskWidth + x])
                    line[x] = qRgba(255, 255, 255, 0);
        }
        painter_.setTransform(maskToImage * toDevice);
        images_.push_back({maskWidth, maskHeight, nullptr, 0});
        timed([&] { painter_.drawImage(QRectF(0, 0, maskWidth, maskHeight), masked); });
    }
    painter_.restore();
}

std::vector<std::uint8_t> RedrawDevice::readMask(Stream* str, int width, int height, bool invert) {
    // Pixels default to not shown, so rows missing from the stream draw nothing. ImageStream
    // widens each one-bit sample to a byte.
    std::vector<std::uint8_t> shown(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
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

QImage RedrawDevice::readImage(Stream* str, int width, int height, GfxImageColorMap* colorMap,
                               const int* maskColors, std::vector<std::uint8_t>* shown) {
    // The image starts at the image's size; a null image, which Qt returns when it cannot
    // allocate, is passed back for the caller to skip.
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) return image;
    const int components = colorMap->getNumPixelComps();
    ImageStream stream(str, width, components, colorMap->getBits());
    stream.reset();
    // Every pixel starts shown; the colour key below only removes pixels.
    if (shown) shown->assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 1);
    for (int row = 0; row < height; ++row) {
        unsigned char* line = stream.getLine();
        auto* out = reinterpret_cast<unsigned int*>(image.scanLine(row));
        if (!line) {
            // A row missing from the stream is drawn white.
            std::fill(out, out + width, 0xFFFFFFFFu);
            continue;
        }
        colorMap->getRGBLine(line, out, width);
        // The alpha byte is forced opaque, because Format_RGB32 expects 0xFF there.
        for (int x = 0; x < width; ++x) out[x] |= 0xFF000000u;
        if (shown && maskColors) {
            // A colour key: pixels whose every component lies in its range are not shown.
            for (int x = 0; x < width; ++x) {
                bool keyed = true;
                for (int c = 0; c < components && keyed; ++c) {
                    const int v = line[x * components + c];
                    // maskColors holds a minimum and a maximum for each component, tested on the
                    // raw samples. With three components and [0,10, 0,10, 0,10], near-black pixels
                    // are hidden.
                    keyed = v >= maskColors[2 * c] && v <= maskColors[2 * c + 1];
                }
                if (keyed) (*shown)[static_cast<std::size_t>(row) * width + x] = 0;
            }
        }
    }
    stream.close();
    return image;
}

void RedrawDevice::skipImage(Stream* str, int width, int height, int components, int bits,
                             bool inlineImg) {
    if (!inlineImg || width < 1 || height < 1) return;
    // An inline image's data is part of the content: it is read past.
    str->reset();
    // Rows are padded to whole bytes: a width of 10 with one 1-bit component takes (10 + 7) / 8 =
    // 2 bytes per row.
    const long long bytes = (static_cast<long long>(width) * components * bits + 7) / 8 * height;
    for (long long i = 0; i < bytes; ++i)
        if (str->getChar() == EOF) break;
    str->close();
}

void RedrawDevice::drawOutline(const QPainterPath& path, const QColor& colour, bool stroke,
                               GfxState* state) {
    if (path.isEmpty()) return;
    painter_.resetTransform();
    // Stroked glyph outlines take the state's pen; filled ones take the chosen colour with no pen.
    if (stroke) {
        painter_.setBrush(Qt::NoBrush);
        painter_.setPen(penOf(state));
    } else {
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(colour);
    }
    timed([&] { painter_.drawPath(path); });
}

}  // namespace scrivex::cups
