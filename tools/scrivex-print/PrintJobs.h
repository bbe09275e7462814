// The jobs scrivex-print prints through the Qt front of the virtual printer: a
// built-in test page, an image file and (when the build has its generator) the
// standard measurement-report workload.
#pragma once

#include "printer/interface/PdfDevMode.h"

#include <QString>

class QPainter;

namespace scrivex::print {

// The test page in points from the paper's top-left corner (A4 portrait): filled
// and stroked paths, dashed pens, clips, colour, grey and monochrome images,
// text in DejaVu Sans and WenQuanYi Micro Hei. The same drawing works on any
// paint device whose painter maps points onto it.
void drawTestPage(QPainter& painter);

// Maps points from the paper's corner onto the printer's device, whose origin
// lies one margin in.
void mapPointsToDevice(QPainter& painter, int dpi, double marginPixels);

struct Result {
    bool ok = false;
    QString error;
};

Result printTestPage(const PdfDevMode& settings, const QString& out);
// The image fitted into the printable area, centred, on one page.
Result printImage(const PdfDevMode& settings, const QString& imagePath, const QString& out);

struct ReportOptions {
    QString font;            // DejaVuSans.ttf
    unsigned pages = 200;
    bool jpeg = false;       // photos as JPEG quality 80 instead of Flate
    bool noImages = false;
    bool encrypt = false;    // RC4 128, user password "user", owner password "owner"
};
// False in `error` when this build has no report generator.
bool reportAvailable();
Result printReport(const PdfDevMode& settings, const ReportOptions& options, const QString& out);

} // namespace scrivex::print
