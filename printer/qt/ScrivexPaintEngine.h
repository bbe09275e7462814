// The paint engine behind ScrivexPaintDevice, shared by its three files:
// ScrivexPaintDevice.cpp (the device, the job and the painter's state and
// clip), ScrivexPaintEnginePaths.cpp (shapes, pens, brushes and images) and
// ScrivexPaintEngineText.cpp (text items and glyph runs). Private to the
// printer's Qt front.
#pragma once

#include "printer/qt/ScrivexPaintDevice.h"

#include "printer/ddi/DriverSession.h"
#include "printer/graphics/ScrivexDriver.h"

#include <QBrush>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <private/qfontengine_p.h>
#include <private/qtextengine_p.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace scrivex {

inline ULONG colourRef(const QColor& c) {
    return ULONG(c.red()) | (ULONG(c.green()) << 8) | (ULONG(c.blue()) << 16);
}

inline LONG round(double v) { return static_cast<LONG>(std::lround(v)); }

inline RECTL toRect(const QRectF& r) {
    return RECTL{round(r.left()), round(r.top()), round(r.right()), round(r.bottom())};
}

// A path given as device coordinates to the driver's path.
ddi::Path toDevicePath(const QPainterPath& path);
// The rectangle a path outlines when it is one axis-aligned rectangle.
std::optional<QRectF> asRectangle(const QPainterPath& path);

struct FontKey {
    QByteArray file;
    int index;
    std::array<double, 4> em;  // the em square's transform in device pixels
    bool operator<(const FontKey& o) const { return std::tie(file, index, em) < std::tie(o.file, o.index, o.em); }
};

class ScrivexPaintEngine : public QPaintEngine {
public:
    ScrivexPaintEngine(const PdfDevMode& settings, const QString& outputPath, const ScrivexPaintDevice::DocumentInfo& info);
    bool valid() const { return session_ != nullptr; }
    const GDIINFO* caps() const { return session_ ? &session_->caps() : nullptr; }
    QString error() const { return error_; }

    bool begin(QPaintDevice*) override;
    bool end() override;
    bool newPage();
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override;
    void drawPath(const QPainterPath& path) override;
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override;
    void drawRects(const QRectF* rects, int count) override;
    void drawLines(const QLineF* lines, int count) override;
    void drawPixmap(const QRectF& r, const QPixmap& pm, const QRectF& sr) override;
    void drawImage(const QRectF& r, const QImage& source, const QRectF& sr, Qt::ImageConversionFlags) override;
    void drawTextItem(const QPointF& p, const QTextItem& item) override;

private:
    bool fail(const QString& why);
    void check(BOOL ok);
    void updateClip(const QPainterPath& path, Qt::ClipOperation op);
    ddi::Clip& currentClip();

    // The intersection of device paths as the driver's clip.
    ddi::Clip clipOf(const std::vector<QPainterPath>& clips);

public:
    bool drawRun(const ScrivexPaintDevice::GlyphRun& run, const std::vector<QPainterPath>& clips);

private:
    static void setEm(ddi::Font& font, const std::array<double, 4>& em);

    // The pen's line in device pixels; false when the pen draws nothing.
    bool lineOf(LINEATTRS& line, std::vector<FLOAT_LONG>& dashes) const;
    int resolution() const { return static_cast<int>(session_->caps().ulLogPixelsX); }

    // The fill brush; nullopt when the brush fills nothing.
    std::optional<ddi::Brush> fillBrush();
    void stroke(ddi::Path& p);
    void paint(ddi::Path& p, FLONG fillMode);

    // The font of a text item at its size under the painter's transform.
    ddi::Font* fontFor(QFontEngine* engine);

    // A font file at its em, opened once; null when the driver cannot take it.
    ddi::Font* fileFont(const FontKey& key, double emPixels, int synthesized = 0);
    const std::vector<char16_t>& charactersOf(QFontEngine* engine, const ddi::Font& font);

    // Glyphs with their font file through the driver's text call; false when the
    // item must be drawn as outlines (a font without a file).
    bool drawGlyphs(const QPointF& origin, const QTextItemInt& ti);

    // A job its events refused: nothing is written and the device is done.
    bool cancelled(const QString& why);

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

} // namespace scrivex
