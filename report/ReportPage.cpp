/*
 * Implements one report page. RenderPage draws the frame scaled from its sheet coordinates, then
 * each item child scaled from A4 paper at the device's resolution onto the target; paintEvent
 * calls it for the screen. The frame texts come from FixedTexts when set, otherwise freshly from
 * the book's source on every draw. Presses outside items and context menus go to the book's
 * OnSelect and OnContextMenu callbacks, and the focus events keep Focused current.
 */
#include "report/ReportPage.h"

#include "report/BookCanvas.h"
#include "report/QtGeometry.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace rugolens::report {

TpageCanvas::TpageCanvas(TBookCanvas& book, QWidget* parent) : QWidget(parent), book_(book) {
    setFocusPolicy(Qt::ClickFocus);
    // The page is opaque because DrawFrame fills the whole sheet white before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

std::vector<TReportItem*> TpageCanvas::Items() const {
    std::vector<TReportItem*> items;
    // Child order is drawing order, so an item raised by selection is drawn last; children that
    // are not items are skipped.
    for (QObject* child : children()) {
        if (TReportItem* item = AsItem(child)) items.push_back(item);
    }
    return items;
}

void TpageCanvas::InsertItem(TReportItem* item) {
    // Reparenting hides a widget in Qt, so it is shown again.
    item->Widget()->setParent(this);
    item->Widget()->show();
}

void TpageCanvas::DrawFrame(QPainter& painter, const TFrameDrawing& frame, int w, int h) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Frame coordinates are in sheet units, and the scale maps frame.Sheet onto w x h. A 2100-wide
    // sheet on an 840-pixel target, for example, scales by 0.4.
    painter.scale(static_cast<double>(w) / frame.Sheet.Width, static_cast<double>(h) / frame.Sheet.Height);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, frame.Sheet.Width, frame.Sheet.Height);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    const TRect& b = frame.Border;
    painter.drawRect(b.Left, b.Top, b.Width, b.Height);
    for (const TFrameLine& l : frame.Lines) {
        if (l.Dashed) {
            // dashes measured on the sheet, so that paper and screen show the same
            QPen dashed(Qt::black, 3, Qt::DashLine, Qt::FlatCap);
            // With a non-cosmetic pen the width of 3 sheet units also scales with the target
            // instead of staying in device pixels.
            dashed.setCosmetic(false);
            painter.setPen(dashed);
        } else {
            painter.setPen(QPen(Qt::black, 0));
        }
        painter.drawLine(l.X1, l.Y1, l.X2, l.Y2);
    }
    // The logo is drawn only when the frame has a logo box and logo.bmp has loaded. It is fitted
    // inside the box with its aspect ratio kept and centred there.
    if (frame.LogoBox.Width > 0 && !book_.Source().Logo.isNull()) {
        const QImage& logo = book_.Source().Logo;
        QSizeF size = QSizeF(logo.size()).scaled(frame.LogoBox.Width, frame.LogoBox.Height, Qt::KeepAspectRatio);
        const QPointF at(frame.LogoBox.Left + (frame.LogoBox.Width - size.width()) / 2,
                         frame.LogoBox.Top + (frame.LogoBox.Height - size.height()) / 2);
        painter.drawImage(QRectF(at, size), logo);
    }
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("Arial"));
    for (const TFrameText& t : frame.Texts) {
        // The text height is a pixel size in sheet units, at least 1.
        font.setPixelSize(std::max(t.Height, 1));
        painter.setFont(font);
        const QString text = U(t.Text);
        if (t.Rotated) {
            painter.save();
            painter.translate(t.X, t.Y);
            // Rotated texts turn -90 degrees about (X, Y), so they run upward.
            painter.rotate(-90.0);
            painter.drawText(QRect(0, 0, 4000, t.Height * 2), Qt::AlignLeft | Qt::AlignTop, text);
            painter.restore();
        } else {
            painter.drawText(QRect(t.X, t.Y, 4000, t.Height * 2), Qt::AlignLeft | Qt::AlignTop, text);
        }
    }
    painter.restore();
}

void TpageCanvas::DrawPortraitFrame(QPainter& painter, int w, int h) {
    DrawFrame(painter, PortraitFrame(FixedTexts ? *FixedTexts : book_.Source().FrameTexts()), w, h);
}

void TpageCanvas::DrawLandscapeFrame(QPainter& painter, int w, int h) {
    DrawFrame(painter, LandscapeFrame(FixedTexts ? *FixedTexts : book_.Source().FrameTexts()), w, h);
}

void TpageCanvas::RenderPage(QPainter& painter, int w, int h) {
    const bool landscape = PageKind == kLandscapeKind;
    if (landscape) {
        DrawLandscapeFrame(painter, w, h);
    } else {
        DrawPortraitFrame(painter, w, h);
    }
    // The items are drawn on the paper at the resolution of the device and
    // scaled onto the target, so that their fonts and lines keep one size
    // relative to the page on the screen, on a printer and in a PDF.
    const QPaintDevice* device = painter.device();
    // A device without a logical DPI is treated as 96 dpi.
    const double dpi = device && device->logicalDpiX() > 0 ? device->logicalDpiX() : 96.0;
    // kA4Long and kA4Short divided by 254 and multiplied by dpi give the paper's pixels at the
    // device's resolution. Landscape swaps the two, and each side is at least 1.
    const int paperWidth = std::max(1, Truncate((landscape ? kA4Long : kA4Short) / 254.0 * dpi));
    const int paperHeight = std::max(1, Truncate((landscape ? kA4Short : kA4Long) / 254.0 * dpi));
    painter.save();
    // The items then draw in paper pixels, and this scale fits the paper onto the w x h target.
    painter.scale(static_cast<double>(w) / paperWidth, static_cast<double>(h) / paperHeight);
    // Items receive the page widget's on-screen size even when printing, since their bounds are in
    // those coordinates.
    const QSize page = size();
    for (TReportItem* item : Items()) item->RenderItem(painter, page, paperWidth, paperHeight);
    painter.restore();
}

void TpageCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RenderPage(painter, width(), height());
}

void TpageCanvas::mousePressEvent(QMouseEvent* event) {
    // a press an item did not take arrives here too; it selected the item already
    for (QWidget* w = childAt(event->position().toPoint()); w && w != this; w = w->parentWidget()) {
        if (AsItem(w)) return;
    }
    // Only a press on bare page selects the page, through the book's callback.
    if (book_.OnSelect) book_.OnSelect(this);
    QWidget::mousePressEvent(event);
}

void TpageCanvas::contextMenuEvent(QContextMenuEvent* event) {
    // Without an OnContextMenu callback no menu appears.
    if (book_.OnContextMenu) book_.OnContextMenu(this, event->globalPos());
}

void TpageCanvas::focusInEvent(QFocusEvent* event) {
    Focused = true;
    QWidget::focusInEvent(event);
}

void TpageCanvas::focusOutEvent(QFocusEvent* event) {
    Focused = false;
    QWidget::focusOutEvent(event);
}

}  // namespace rugolens::report
