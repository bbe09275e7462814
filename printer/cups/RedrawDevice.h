// The output device poppler draws the pages of a PDF job on: paths, clips and
// images go through a QPainter onto the printer's paint device, and text goes
// to the driver's text call with its font, glyph indexes, positions and
// characters (printer/cups/RerenderFonts.h), so that it stays text in the new
// document. The driver has no transparency: soft masks show what is more than
// half opaque, and the drawing of a soft mask itself is not drawn.
#pragma once

#include <GfxState.h>
#include <OutputDev.h>
#include <Stream.h>

#include <QImage>
#include <QPainter>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "printer/cups/RerenderFonts.h"
#include "printer/qt/ScrivexPaintDevice.h"

namespace scrivex::cups {

class RedrawDevice : public OutputDev {
  public:
    RedrawDevice(ScrivexPaintDevice& device, QPainter& painter, XRef* xref)
        : device_(device), painter_(painter), fonts_(xref) {}

    // Device pixels of the printable area from poppler's page pixels.
    void setPlacement(const QTransform& placement) { placement_ = placement; }
    bool failed() const { return failed_; }
    // Whether text was drawn as outlines or left out; with stopOnLostText the
    // page stops there.
    bool lostText() const { return lostText_; }
    void stopOnLostText(bool stop) { stopOnLostText_ = stop; }
    static bool abortCheck(void* self);
    // Seconds spent in the driver (and the engine behind it).
    double driverSeconds() const { return driverSeconds_; }
    template <typename F>
    void timed(F&& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        driverSeconds_ +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // An image as a page drew it: its size and, when the driver was given the
    // pixels of JPEG data it could keep as they are (drawn whole and unmasked,
    // 8-bit grey or RGB, no decode array), that data.
    struct DrawnImage {
        int width = 0, height = 0;
        std::shared_ptr<const std::string> jpeg;
        int components = 0;
    };
    // The images drawn since the last call, in the order they were drawn.
    std::vector<DrawnImage> takeImages() { return std::exchange(images_, {}); }

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return true; }

    void startPage(int, GfxState*, XRef*) override;
    void endPage() override { flushText(); }

    void saveState(GfxState*) override;
    void restoreState(GfxState*) override;

    void stroke(GfxState* state) override;
    void fill(GfxState* state) override { fillWith(state, Qt::WindingFill); }
    void eoFill(GfxState* state) override { fillWith(state, Qt::OddEvenFill); }

    void clip(GfxState* state) override { clipWith(devicePath(state, Qt::WindingFill)); }
    void eoClip(GfxState* state) override { clipWith(devicePath(state, Qt::OddEvenFill)); }
    void clipToStrokePath(GfxState* state) override;

    // The drawing of a soft mask makes the mask, not the page: it is not drawn.
    void beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool,
                                bool forSoftMask) override;
    void endTransparencyGroup(GfxState*) override;

    void endString(GfxState*) override { flushText(); }
    void endTextObject(GfxState*) override;

    void drawChar(GfxState* state, double x, double y, double, double, double originX,
                  double originY, CharCode code, int, const Unicode* u, int uLen) override;

    // Images beyond this many pixels are not drawn (a damaged or hostile size).
    static constexpr double kMostPixels = 2.0e8;
    static bool drawable(int width, int height);

    void drawImageMask(GfxState* state, Object*, Stream* str, int width, int height, bool invert,
                       bool, bool inlineImg) override;

    void drawImage(GfxState* state, Object*, Stream* str, int width, int height,
                   GfxImageColorMap* colorMap, bool, const int* maskColors,
                   bool inlineImg) override;

    void drawMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                         GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                         int maskHeight, bool maskInvert, bool) override;

    void drawSoftMaskedImage(GfxState* state, Object*, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool, Stream* maskStr, int maskWidth,
                             int maskHeight, GfxImageColorMap* maskColorMap, bool) override;

  private:
    struct PendingRun {
        FontChoice* font = nullptr;
        ScrivexPaintDevice::GlyphRun glyphs;
    };

    QTransform linearPlacement() const;

    static char16_t characterOf(const Unicode* u, int uLen);

    void flushText();

    QPainterPath devicePath(GfxState* state, Qt::FillRule rule) const;

    QPen penOf(GfxState* state) const;

    static QColor colourOfStroke(GfxState* state);

    void fillWith(GfxState* state, Qt::FillRule rule);

    void clipWith(const QPainterPath& path);

    // Image pixels (row 0 at the top) to device pixels.
    QTransform imageTransform(GfxState* state, int width, int height) const;

    void drawPlain(GfxState* state, const QImage& image, DrawnImage drawn);
    // The JPEG data behind an image stream, when the driver could keep them.
    static std::shared_ptr<const std::string> keepableJpeg(Stream* str, GfxImageColorMap* colorMap);

    // An image (or one colour, a 1×1 image) shown where `shown` is set: through a
    // clip of the mask's rectangles, or, for a mask of many, as an image laid
    // over white.
    void drawThroughMask(GfxState* state, const QImage& image,
                         const std::vector<std::uint8_t>& shown, int maskWidth, int maskHeight);

    static std::vector<std::uint8_t> readMask(Stream* str, int width, int height, bool invert);

    static QImage readImage(Stream* str, int width, int height, GfxImageColorMap* colorMap,
                            const int* maskColors, std::vector<std::uint8_t>* shown);

    static void skipImage(Stream* str, int width, int height, int components, int bits,
                          bool inlineImg);

    // A glyph's outline filled (or stroked) as a path.
    void drawOutline(const QPainterPath& path, const QColor& colour, bool stroke, GfxState* state);

    ScrivexPaintDevice& device_;
    QPainter& painter_;
    FontCatalogue fonts_;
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
    PendingRun run_;
    std::vector<DrawnImage> images_;
};

}  // namespace scrivex::cups
