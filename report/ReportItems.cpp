/*
 * Implements the report items. On screen each widget shows only its selection marks (and, for a
 * free text, its editor). Its RenderItem draws the content onto whatever painter the page passes,
 * scaled from the item's on-screen place to the target. TReportSource supplies the frame texts,
 * AsItem recognises the item classes among a page's children, and DrawSelectionFrame serves the
 * paint events of every item.
 */
#include "report/ReportItems.h"

#include "analysis/MeasurementRecord.h"
#include "platform/Encoding.h"
#include "report/QtGeometry.h"

#include <QPainter>

namespace rugolens::report {

TFrameTexts TReportSource::FrameTexts() const {
    // With a measurement the texts come from it. Without one, only the title, operator, workpiece
    // and row date are filled.
    if (Record) return FrameTextsFor(*Record, Row, Title);
    TFrameTexts t;
    t.Title = Title;
    t.Operator = Row.Operator;
    t.Workpiece = Row.Workpiece;
    t.RowDate = Row.Date;
    return t;
}

// The bounds are the widget's geometry in its parent page's coordinates.
TRect TReportItem::Bounds() {
    const QRect g = Widget()->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

void TReportItem::SetBounds(const TRect& r) { Widget()->setGeometry(ToQRect(r)); }

// TTextMemo derives from TMemo2, so free texts are matched by the second cast; any other object
// gives null.
TReportItem* AsItem(QObject* object) {
    if (auto* c = qobject_cast<TChart2*>(object)) return c;
    if (auto* m = qobject_cast<TMemo2*>(object)) return m;
    if (auto* i = qobject_cast<TEditImage*>(object)) return i;
    return nullptr;
}

void DrawSelectionFrame(QPainter& painter, int w, int h) {
    const TSelectionMarks marks = SelectionMarks(w, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    // A cosmetic pen of width 0 draws one pixel at any scale. The rectangle is one pixel smaller
    // than the handle, so its right and bottom lines stay inside the handle.
    painter.drawRect(QRect(marks.OpenHandle.Left, marks.OpenHandle.Top, marks.OpenHandle.Width - 1,
                           marks.OpenHandle.Height - 1));
    for (const TRect& r : marks.FilledHandles) painter.fillRect(ToQRect(r), Qt::black);
    // The dotted red outline is drawn one pixel in by the same rule.
    painter.setPen(QPen(Qt::red, 0, Qt::DotLine));
    painter.drawRect(QRect(marks.Dotted.Left, marks.Dotted.Top, marks.Dotted.Width - 1, marks.Dotted.Height - 1));
    painter.restore();
}

// --- TChart2 ---

TChart2::TChart2(QWidget* parent) : TRoughnessChart(parent) {
    Model().Legend.ShadowSize = 0;
    setFocusPolicy(Qt::ClickFocus);
    // the page draws the chart; the widget shows what lies under it
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TChart2::paintEvent(QPaintEvent*) {
    // An unselected chart paints nothing of its own.
    if (Focused) {
        QPainter painter(this);
        DrawSelectionFrame(painter, width(), height());
    }
}

void TChart2::RenderItem(QPainter& painter, QSize page, int w, int h) {
    // The item's on-screen bounds are mapped from the on-screen page size to the w x h target, and
    // the chart renders into that rectangle.
    const TRect r = ProportionalRect(Bounds(), {page.width(), page.height()}, {w, h});
    Render(painter, QRectF(r.Left, r.Top, r.Width, r.Height));
}

// --- TMemo2 ---

TMemo2::TMemo2(QWidget* parent) : QPlainTextEdit(parent) {
    ColumnWidth = 25;
    AutoLayout = true;
    // Remembering the starting size makes AutoLayoutIfResized act only after a real size change.
    LastWidth = width();
    LastHeight = height();
    // the page draws the text; only a free text being edited shows its editor
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::ClickFocus);
    // Edits repaint the parent page, because the page draws the memo's text.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (parentWidget()) parentWidget()->update();
    });
}

bool TMemo2::Editing() const { return !isReadOnly() && hasFocus(); }

int TMemo2::FontSize() const {
    const int points = font().pointSize();
    // pointSize() is -1 for fonts set in pixels. That becomes 0, which AutoLayoutIfResized treats
    // as no usable size.
    return points > 0 ? points : 0;
}

void TMemo2::LayoutColumns(int n) {
    const auto text = report::LayoutColumns(Entries, n, ColumnWidth);
    // Nothing changes when the layout yields no text; otherwise the GBK text is converted to UTF-8
    // for the editor.
    if (!text) return;
    setPlainText(U(GbkToUtf8(*text)));
}

void TMemo2::AutoLayoutIfResized() {
    // Skipped when automatic layout is off, the size is unchanged, there are no entries or the
    // font size is 0. The new size is recorded only after a layout has run.
    if (!AutoLayout || (width() == LastWidth && height() == LastHeight) || Entries.empty() || FontSize() == 0) return;
    LayoutColumns(AutoColumnCount(width(), FontSize(), ColumnWidth));
    LastWidth = width();
    LastHeight = height();
}

void TMemo2::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    AutoLayoutIfResized();
}

void TMemo2::paintEvent(QPaintEvent* event) {
    // A memo that is not being edited leaves its viewport unpainted, so the page's drawing of the
    // text shows through. While editing, a white fill hides that drawing under the editor.
    if (Editing()) {
        QPainter(viewport()).fillRect(viewport()->rect(), Qt::white);
        QPlainTextEdit::paintEvent(event);
    }
    if (Focused) {
        QPainter painter(viewport());
        DrawSelectionFrame(painter, viewport()->width(), viewport()->height());
    }
}

void TMemo2::RenderItem(QPainter& painter, QSize page, int w, int h) {
    // Laying out first keeps the printed columns matching the current width even when no resize
    // event has arrived since the size changed.
    AutoLayoutIfResized();
    const TRect r = ProportionalRect(Bounds(), {page.width(), page.height()}, {w, h});
    const TPrintedText metrics = PrintedTextMetrics(FontSize(), page.width(), w);
    painter.save();
    // A fixed 10 pt Arial bound to the painter's device keeps the same physical size on paper and
    // on screen. The widget's own font only feeds PrintedTextMetrics.
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    painter.setFont(QFont(font, painter.device()));
    painter.setPen(Qt::black);
    const QStringList lines = toPlainText().split(QLatin1Char('\n'));
    // drawText at a point places the baseline, so the ascent is added to each line's top.
    const int ascent = QFontMetrics(painter.font(), painter.device()).ascent();
    for (int g = 0; g < lines.size(); ++g) {
        QString line = lines[g];
        // Splitting on \n leaves the \r of CRLF text at each line's end; it is dropped before
        // drawing.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        painter.drawText(QPoint(r.Left, metrics.LineTop(r.Top, g) + ascent), line);
    }
    painter.restore();
}

// --- TEditImage ---

TEditImage::TEditImage(QWidget* parent) : QWidget(parent) {
    resize(100, 100);
    setFocusPolicy(Qt::ClickFocus);
}

void TEditImage::paintEvent(QPaintEvent*) {
    if (!Focused) return;
    QPainter painter(this);
    DrawSelectionFrame(painter, width(), height());
}

void TEditImage::RenderItem(QPainter& painter, QSize page, int w, int h) {
    const TRect r = ProportionalRect(Bounds(), {page.width(), page.height()}, {w, h});
    // The picture is stretched to the rectangle without keeping its aspect ratio; a null picture
    // draws nothing.
    if (!Picture.isNull()) painter.drawImage(QRect(r.Left, r.Top, r.Width, r.Height), Picture);
}

}  // namespace rugolens::report
