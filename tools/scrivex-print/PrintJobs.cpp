/*
 * Renders print jobs through a ScrivexPaintDevice: either a fixed test page that exercises fonts,
 * paths, dashed pens, clips, three image formats and rotated text, or a single image file fitted
 * to the page. Each entry point follows the same order. It builds the device from settings, an
 * output path and document metadata, checks that the device is valid, begins a QPainter, draws,
 * then calls finish. The test page is laid out in points, so it needs mapPointsToDevice first,
 * while printImage draws directly in device units.
 */
#include "tools/scrivex-print/PrintJobs.h"

#include "printer/qt/ScrivexPaintDevice.h"

#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

namespace scrivex::print {

namespace {

// The painter is scaled so one unit is one point, so a pixel size of 16 gives 16-point text.
// Hinting is turned off so glyphs keep their outline shapes instead of being fitted to a pixel
// grid.
QFont fontOf(const char* family, double points) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(qRound(points));  // painter units are points
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Red ramps from 0 to 255 across the 160 columns (x=159 gives 255) and green ramps down the 120
// rows. Blue alternates between 64 and 192 in 20-pixel squares.
QImage colourImage() {
    QImage image(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / 159, y * 255 / 119, 64 + ((x / 20 + y / 20) % 2) * 128));
    return image;
}

// The diagonal ramp peaks at 127+127=254, so the modulo never wraps inside this 128x128 size.
QImage greyImage() {
    QImage image(128, 128, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.scanLine(y)[x] = static_cast<uchar>((x + y) % 256);
    return image;
}

// Index 0 is white and index 1 is black, giving a checkerboard of 8-pixel squares.
QImage monoImage() {
    QImage image(128, 64, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, ((x / 8 + y / 8) % 2) ? 1 : 0);
    return image;
}

// Ending the painter is the last point where output can fail, so a false result is reported with
// the device's error text.
Result finish(QPainter& painter, ScrivexPaintDevice& device) {
    Result r;
    r.ok = painter.end();
    if (!r.ok) r.error = device.errorString();
    return r;
}

} // namespace

// Translating before scaling keeps the margin in unscaled device pixels, so a point p lands at
// p*dpi/72 - margin. At 300 dpi, point 40 lands at about 166.7 pixels minus the margin, which puts
// the origin at the paper edge.
void mapPointsToDevice(QPainter& painter, int dpi, double marginPixels) {
    painter.translate(-marginPixels, -marginPixels);
    painter.scale(dpi / 72.0, dpi / 72.0);
}

// Coordinates are in points, and the content spans x 40 to 555.
void drawTestPage(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    // Header band and title.
    p.fillRect(QRectF(40, 40, 515, 50), QColor(217, 230, 242));
    p.setPen(Qt::black);
    p.setFont(fontOf("DejaVu Sans", 16));
    p.drawText(QPointF(50, 72), QStringLiteral("Scrivex test page: paths, pens, clips, images"));
    p.setFont(fontOf("WenQuanYi Micro Hei", 16));
    p.drawText(QPointF(50, 122), QStringLiteral(u"中文打印测试：表面粗糙度"));

    // Filled and stroked paths.
    QPainterPath star;
    star.moveTo(130, 150);
    star.lineTo(175, 280);
    star.lineTo(60, 200);
    star.lineTo(200, 200);
    star.lineTo(85, 280);
    star.closeSubpath();
    // The star's outline crosses itself, and winding fill also fills the central pentagon.
    star.setFillRule(Qt::WindingFill);
    p.setPen(QPen(QColor(0, 51, 153), 2));
    p.setBrush(QColor(255, 210, 0));
    p.drawPath(star);
    p.setBrush(QColor(0, 160, 0));
    p.drawEllipse(QRectF(230, 150, 140, 100));
    QPainterPath curve(QPointF(390, 260));
    curve.cubicTo(420, 140, 500, 300, 540, 160);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(200, 0, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(curve);

    // Dashed pens.
    p.setPen(QPen(Qt::black, 2, Qt::DashLine));
    p.drawLine(QLineF(50, 310, 545, 310));
    p.setPen(QPen(QColor(0, 0, 200), 3, Qt::DashDotLine, Qt::RoundCap));
    p.drawLine(QLineF(50, 330, 545, 330));
    QPen custom(QColor(128, 128, 128), 1.5);
    // Dash lengths are in pen widths, so at width 1.5 this gives 6-point dashes and 3-point gaps.
    custom.setDashPattern({4, 2});
    p.setPen(custom);
    p.drawLine(QLineF(50, 350, 545, 350));

    // Clips: a rectangle cutting a disc, an ellipse cutting stripes.
    p.save();
    p.setClipRect(QRectF(50, 370, 150, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 40));
    p.drawEllipse(QPointF(125, 415), 80, 80);
    p.restore();
    // The first clip was dropped by restore, so the oval clip does not intersect with it.
    p.save();
    QPainterPath oval;
    oval.addEllipse(QRectF(230, 370, 160, 90));
    p.setClipPath(oval);
    p.setPen(QPen(QColor(0, 120, 180), 4));
    // Draws 17 stripes; only their parts inside the oval show.
    for (int x = 230; x <= 390; x += 10) p.drawLine(QLineF(x, 370, x, 460));
    p.restore();
    p.fillRect(QRectF(410, 370, 135, 90), QBrush(QColor(120, 60, 0), Qt::CrossPattern));

    // Images of the three classes.
    p.drawImage(QRectF(50, 480, 200, 150), colourImage());
    p.drawImage(QRectF(270, 480, 150, 150), greyImage());
    p.drawImage(QRectF(435, 480, 110, 55), monoImage());

    // Text under a rotation stays text.
    p.save();
    p.translate(445, 625);
    p.rotate(-30);
    p.setPen(QColor(0, 90, 0));
    p.setFont(fontOf("DejaVu Sans", 14));
    p.drawText(QPointF(0, 0), QStringLiteral("Rotated"));
    p.restore();

    // Searchable text with characters outside the single-byte set.
    p.setPen(Qt::black);
    p.setFont(fontOf("DejaVu Sans", 12));
    p.drawText(QPointF(50, 670), QStringLiteral(u"Ra 0.8 µm ± 5 % — λc 0.8 mm, Rz ≤ 6.3 µm"));
    p.setPen(QColor(200, 0, 0));
    p.drawText(QPointF(50, 700), QStringLiteral("Verdict: NG"));
}

Result printTestPage(const PdfDevMode& settings, const QString& out) {
    ScrivexPaintDevice device(settings, out, {QStringLiteral("Scrivex test page"), {}, {}, {},
                                              QStringLiteral("scrivex-print")});
    if (!device.isValid()) return {false, device.errorString()};
    QPainter painter;
    if (!painter.begin(&device)) return {false, device.errorString()};
    // The horizontal margin is used for both axes.
    mapPointsToDevice(painter, device.resolution(), device.marginPixels().x());
    drawTestPage(painter);
    return finish(painter, device);
}

Result printImage(const PdfDevMode& settings, const QString& imagePath, const QString& out) {
    QImageReader reader(imagePath);
    // Any orientation stored in the file is applied, so the fit uses the displayed size.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return {false, QStringLiteral("cannot read the image: ") + reader.errorString()};
    ScrivexPaintDevice device(settings, out, {QFileInfo(imagePath).fileName(), {}, {}, {}, QStringLiteral("scrivex-print")});
    if (!device.isValid()) return {false, device.errorString()};
    QPainter painter;
    if (!painter.begin(&device)) return {false, device.errorString()};
    const QSizeF area(device.width(), device.height());
    // For example, a 4000x3000 image on a 2480x3508 area fits to 2480x1860 and is offset (0, 824)
    // to centre it.
    const QSizeF fitted = QSizeF(image.size()).scaled(area, Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2), fitted),
                      image);
    return finish(painter, device);
}

} // namespace scrivex::print
