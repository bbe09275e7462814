// The standard measurement-report workload drawn with QPainter and printed
// through the Qt front: every page's rectangles, pens, profile, curve, photo,
// logo and text runs as the shared generator builds them, in points from the
// paper's corner.
#include "tools/scrivex-print/PrintJobs.h"

#include "printer/qt/ScrivexPaintDevice.h"

#ifdef SCRIVEX_HAVE_WORKLOAD
#include <QFontDatabase>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <cstring>
#include <memory>
#include <vector>

#include "workload.h"
#endif

namespace scrivex::print {

#ifndef SCRIVEX_HAVE_WORKLOAD

bool reportAvailable() { return false; }

Result printReport(const PdfDevMode&, const ReportOptions&, const QString&) {
    return {false, QStringLiteral("this build has no report generator")};
}

#else

namespace {

QColor colourOf(std::uint32_t c) { return QColor(WL_R(c), WL_G(c), WL_B(c)); }

QPen penOf(const wl_pen& p) {
    static const Qt::PenJoinStyle joins[3] = {Qt::MiterJoin, Qt::RoundJoin, Qt::BevelJoin};
    static const Qt::PenCapStyle caps[3] = {Qt::FlatCap, Qt::RoundCap, Qt::SquareCap};
    QPen pen(colourOf(p.colour), p.width, Qt::SolidLine, caps[p.cap], joins[p.join]);
    pen.setMiterLimit(p.miter);
    if (p.ndash == 2) {  // Qt counts dashes in pen widths
        pen.setDashPattern({p.dash[0] / p.width, p.dash[1] / p.width});
        pen.setDashOffset(p.phase / p.width);
    }
    return pen;
}

} // namespace

bool reportAvailable() { return true; }

Result printReport(const PdfDevMode& base, const ReportOptions& o, const QString& out) {
    wl_font font;
    if (wl_font_load(&font, o.font.toLocal8Bit().constData())) return {false, QStringLiteral("cannot read the font")};
    std::unique_ptr<wl_font, void (*)(wl_font*)> fontGuard(&font, wl_font_free);
    const int id = QFontDatabase::addApplicationFont(o.font);
    if (id < 0) return {false, QStringLiteral("Qt cannot use the font")};
    QRawFont raw14 = QRawFont::fromFont(QFont(QFontDatabase::applicationFontFamilies(id).value(0)));
    if (!raw14.isValid()) return {false, QStringLiteral("Qt cannot use the font")};
    QRawFont raw8 = raw14, raw65 = raw14;
    raw14.setPixelSize(14.0);
    raw8.setPixelSize(8.0);
    raw65.setPixelSize(WL_NOTE_SIZE);

    // The workload's document: A4 portrait, device colours, photos as the variant asks.
    PdfDevMode settings = base;
    settings.dm.dmOrientation = DMORIENT_PORTRAIT;
    settings.dm.dmPaperSize = 9;
    settings.settings.colourMode = 0;
    settings.settings.colourImages.compression = o.jpeg ? 2 : 1;
    settings.settings.colourImages.quality = 80;
    if (o.encrypt) {
        SecuritySettings& s = settings.settings.security;
        s = SecuritySettings{};
        s.userPasswordFlag = 1;
        std::strcpy(s.userPassword, "user");
        s.ownerPasswordFlag = 1;
        std::strcpy(s.ownerPassword, "owner");
        s.printing = 2;
        s.changes = 4;
        s.copyAllowed = 1;
        s.accessibilityAllowed = 1;
    }
    ScrivexPaintDevice device(settings, out,
                              {QStringLiteral("Measurement report"), QStringLiteral("Surface roughness"),
                               QStringLiteral("QA"), QStringLiteral("roughness, profile, benchmark"),
                               QStringLiteral("mreport bench")});
    if (!device.isValid()) return {false, device.errorString()};

    static wl_page page;
    std::vector<std::uint8_t> photo(static_cast<std::size_t>(WL_IMG_W) * WL_IMG_H * 3);
    std::vector<std::uint8_t> logo(static_cast<std::size_t>(WL_LOGO_W) * WL_LOGO_H * 3);
    wl_logo(logo.data());
    const QImage logoImage(logo.data(), WL_LOGO_W, WL_LOGO_H, WL_LOGO_W * 3, QImage::Format_RGB888);

    QPainter p;
    if (!p.begin(&device)) return {false, device.errorString()};
    mapPointsToDevice(p, device.resolution(), device.marginPixels().x());
    QList<quint32> ids;
    QList<QPointF> positions;
    for (unsigned index = 0; index < o.pages; ++index) {
        if (index > 0 && !device.newPage()) break;
        wl_build_page(&page, &font, index, o.pages);
        for (int i = 0; i < page.nrects; ++i) {
            const wl_rect& r = page.rects[i];
            p.fillRect(QRectF(r.x, r.y, r.w, r.h), colourOf(r.colour));
        }
        p.setBrush(Qt::NoBrush);
        for (int i = 0; i < page.nlines; ++i) {
            const wl_line& l = page.lines[i];
            p.setPen(penOf(page.pens[l.pen]));
            p.drawLine(QLineF(l.x1, l.y1, l.x2, l.y2));
        }
        {
            std::vector<QPointF> points(WL_PROFILE_N);
            for (int i = 0; i < WL_PROFILE_N; ++i) points[i] = QPointF(page.profile[i][0], page.profile[i][1]);
            p.setPen(penOf(page.pens[page.profile_pen]));
            p.drawPolyline(points.data(), WL_PROFILE_N);
        }
        {
            QPainterPath curve(QPointF(page.curve[0][0], page.curve[0][1]));
            for (int i = 1; i + 2 < WL_CURVE_N; i += 3)
                curve.cubicTo(page.curve[i][0], page.curve[i][1], page.curve[i + 1][0], page.curve[i + 1][1],
                              page.curve[i + 2][0], page.curve[i + 2][1]);
            p.strokePath(curve, penOf(page.pens[page.curve_pen]));
        }
        if (!o.noImages) {
            wl_photo(index, photo.data());
            const QImage image(photo.data(), WL_IMG_W, WL_IMG_H, WL_IMG_W * 3, QImage::Format_RGB888);
            p.drawImage(QRectF(page.photo.x, page.photo.y, page.photo.w, page.photo.h), image);
            p.drawImage(QRectF(page.logo.x, page.logo.y, page.logo.w, page.logo.h), logoImage);
        }
        for (int i = 0; i < page.nruns; ++i) {
            const wl_run& run = page.runs[i];
            ids.resize(run.count);
            positions.resize(run.count);
            for (int k = 0; k < run.count; ++k) {
                const wl_glyph& g = page.glyphs[run.first + k];
                ids[k] = g.gid;
                positions[k] = QPointF(g.x, g.y);
            }
            QGlyphRun glyphs;
            glyphs.setRawFont(run.size == 14.0 ? raw14 : run.size == 8.0 ? raw8 : raw65);
            glyphs.setGlyphIndexes(ids);
            glyphs.setPositions(positions);
            p.setPen(colourOf(run.colour));
            p.drawGlyphRun(QPointF(0, 0), glyphs);
        }
    }
    Result r;
    r.ok = p.end();
    if (!r.ok) r.error = device.errorString();
    return r;
}

#endif

} // namespace scrivex::print
