// A Qt paint device that prints through the printer's graphics driver: whatever
// a QPainter draws on it becomes calls of the driver's entry points on a surface
// at the resolution of the printer settings, and the driver hands them to the PDF
// engine. Text stays text: each text item reaches the driver as glyph indexes of
// its font file with their positions and characters.
//
//   scrivex::PdfDevMode settings;
//   scrivex::DefaultDevMode(settings);
//   scrivex::ScrivexPaintDevice device(settings, "/tmp/out.pdf");
//   QPainter painter(&device);        // the job and its first page begin
//   painter.drawText(...);
//   device.newPage();
//   ...
//   bool ok = painter.end();           // the document is written
//
// Units: one painter unit is one device pixel (resolution() per inch); (0, 0) is
// the corner of the printable area, marginPixels() in from the paper's corner.
//
// The driver has no transparency: a translucent colour paints opaque (a fully
// transparent one paints nothing) and translucent image pixels are laid over
// white. Text stays text under scaling, rotation and shear; mirrored text and
// text of a font that has no file are drawn as outlines.
#pragma once

#include "printer/interface/PdfDevMode.h"

#include <QColor>
#include <QPagedPaintDevice>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scrivex {

class ScrivexPaintEngine;

class ScrivexPaintDevice : public QPagedPaintDevice {
public:
    struct DocumentInfo {
        QString title, subject, author, keywords, creator;
    };

    // A print front that runs the interface driver's document events around
    // the job: when set, the device leaves the output file and the document
    // information to them instead of using its own.
    class JobEvents {
    public:
        virtual ~JobEvents() = default;
        // Before the driver starts the document named `name`; false cancels the job.
        virtual bool beforeStart(const QString& name) = 0;
        // After the driver started it, before the first page; the escapes that
        // choose the file go through escape(). False cancels the job.
        virtual bool afterStart() = 0;
        // After the driver wrote the document (`written` says whether it did).
        virtual void afterEnd(bool written) = 0;
    };

    // Opens a device of the driver with the settings. The driver validates and
    // repairs them as it would any job's record; isValid() says whether it took them.
    ScrivexPaintDevice(const PdfDevMode& settings, const QString& outputPath, const DocumentInfo& info = {});
    ~ScrivexPaintDevice() override;

    bool isValid() const;
    // Why the device or the last job failed; empty when nothing did.
    QString errorString() const;

    // Ends the current page and begins the next; false before painting began.
    bool newPage() override;
    QPaintEngine* paintEngine() const override;

    // The events of the next job; null for none. Set before painting begins.
    void setJobEvents(JobEvents* events);
    // An escape into the driver's device: the driver's answer, 0 when it has none.
    quint32 escape(quint32 code, quint32 inBytes, const void* in, quint32 outBytes = 0, void* out = nullptr);

    // Glyphs placed by the caller, through the driver's text call, for a front
    // that lays text out itself (a document drawn again). The font is either an
    // installed file, whose glyphs the characters choose through its character
    // map, or bytes held in memory (a font a document carries), whose glyphs are
    // given by index and which the driver embeds under `name`, a name unique in the
    // job. Positions and the em square are in device pixels, the transform of the
    // painter does not apply; the clip is the intersection of `clips` (device
    // pixels, none: no clip). Draw it between the painter's begin and end.
    struct GlyphRun {
        std::shared_ptr<const std::vector<std::uint8_t>> fontBytes;  // null: fontPath
        QString fontPath;
        int faceIndex = 0;
        std::u16string name;
        QTransform em;                     // one em, y downwards, to device pixels
        std::vector<std::uint32_t> glyphs; // with fontBytes: one per origin
        std::vector<QPointF> origins;
        std::u16string characters;         // one per origin
        QColor colour;
    };
    // False when the driver cannot take the font (then nothing is drawn) or
    // refused the call.
    bool drawGlyphRun(const GlyphRun& run, const std::vector<QPainterPath>& clips);

    // Dots per inch of the surface.
    int resolution() const;
    // Offset of the surface from the paper's corner, in device pixels.
    QPointF marginPixels() const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    std::unique_ptr<ScrivexPaintEngine> engine_;
};

} // namespace scrivex
