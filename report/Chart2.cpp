/*
 * Defines the report items (chart, text and picture), the page that draws its frame and items, and
 * the book that stacks, zooms, prints and saves pages. A page paints its frame and then asks each
 * child item to render itself, so item widgets draw only their selection marks, or their editor
 * while a free text is being edited. The book makes items by kind, installs itself as their event
 * filter to select, move and size them, and reports those actions through its callbacks. Item
 * bounds live in page-widget pixels; zooming, styles and printing rescale them between page sizes.
 * Free texts and pictures are read from and written to side files through the source.
 */
#include "report/Chart2.h"

#include "analysis/MeasurementRecord.h"
#include "platform/Encoding.h"
#include "platform/SafeFile.h"
#include "report/ReportFiles.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace rugolens::report {

namespace {

// Takes the length from the string, so bytes after an embedded NUL are kept.
QString U(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Zone cursors with no resize meaning, such as Arrow, fall through to the plain arrow.
Qt::CursorShape CursorShapeOf(TZoneCursor c) {
    switch (c) {
    case TZoneCursor::SizeNWSE: return Qt::SizeFDiagCursor;
    case TZoneCursor::SizeNESW: return Qt::SizeBDiagCursor;
    case TZoneCursor::SizeHorizontal: return Qt::SizeHorCursor;
    case TZoneCursor::SizeVertical: return Qt::SizeVerCursor;
    case TZoneCursor::Arrow: break;
    }
    return Qt::ArrowCursor;
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width, r.Height); }

// An item's bounds on a page of another size, rounded so that zooming in and
// out again or saving and loading at another zoom gives the bounds back.
TRect ScaledBounds(const TRect& r, TSize from, TSize to) {
    // Equal sizes or a degenerate source size return the bounds untouched, which also avoids
    // dividing by zero. Example: from 600x800 to 300x400, {10,20,101,50} becomes {5,10,51,25},
    // with 50.5 rounded away from zero by lround.
    if (from == to || from.Width <= 0 || from.Height <= 0) return r;
    const double fx = static_cast<double>(to.Width) / from.Width, fy = static_cast<double>(to.Height) / from.Height;
    return {static_cast<int>(std::lround(r.Left * fx)), static_cast<int>(std::lround(r.Top * fy)),
            static_cast<int>(std::lround(r.Width * fx)), static_cast<int>(std::lround(r.Height * fy))};
}

TSize SizeOf(const QWidget* w) { return {w->width(), w->height()}; }

}  // namespace

// With a record the texts come from it; without one, only the title and the row's operator,
// workpiece and date are filled in.
TFrameTexts TReportSource::FrameTexts() const {
    if (Record) return FrameTextsFor(*Record, Row, Title);
    TFrameTexts t;
    t.Title = Title;
    t.Operator = Row.Operator;
    t.Workpiece = Row.Workpiece;
    t.RowDate = Row.Date;
    return t;
}

// The geometry is relative to the parent, so these are page-widget pixels.
TRect TReportItem::Bounds() {
    const QRect g = Widget()->geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

void TReportItem::SetBounds(const TRect& r) { Widget()->setGeometry(ToQRect(r)); }

// Tries the three item classes in turn. It returns null for any other object, which is how page
// children that are not items are skipped.
TReportItem* AsItem(QObject* object) {
    if (auto* c = qobject_cast<TChart2*>(object)) return c;
    if (auto* m = qobject_cast<TMemo2*>(object)) return m;
    if (auto* i = qobject_cast<TEditImage*>(object)) return i;
    return nullptr;
}

// The width-1 and height-1 keep the one-pixel outline inside the widget, because a cosmetic pen
// draws the right and bottom edges at x+width.
void DrawSelectionFrame(QPainter& painter, int w, int h) {
    const TSelectionMarks marks = SelectionMarks(w, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(marks.OpenHandle.Left, marks.OpenHandle.Top, marks.OpenHandle.Width - 1,
                           marks.OpenHandle.Height - 1));
    for (const TRect& r : marks.FilledHandles) painter.fillRect(ToQRect(r), Qt::black);
    painter.setPen(QPen(Qt::red, 0, Qt::DotLine));
    painter.drawRect(QRect(marks.Dotted.Left, marks.Dotted.Top, marks.Dotted.Width - 1, marks.Dotted.Height - 1));
    painter.restore();
}

// --- TChart2 ---

TChart2::TChart2(QWidget* parent) : TRoughnessChart(parent) {
    // The legend shadow is also cleared in CreateChartItem, so a chart made either way has none.
    Model().Legend.ShadowSize = 0;
    setFocusPolicy(Qt::ClickFocus);
    // the page draws the chart; the widget shows what lies under it
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// The chart's content is drawn by the page through RenderItem; the widget itself paints only the
// selection frame while focused.
void TChart2::paintEvent(QPaintEvent*) {
    if (Focused) {
        QPainter painter(this);
        DrawSelectionFrame(painter, width(), height());
    }
}

// Maps the item's bounds from the page widget's size to the w x h target before rendering the
// chart there.
void TChart2::RenderItem(QPainter& painter, QSize page, int w, int h) {
    const TRect r = ProportionalRect(Bounds(), {page.width(), page.height()}, {w, h});
    Render(painter, QRectF(r.Left, r.Top, r.Width, r.Height));
}

// --- TMemo2 ---

TMemo2::TMemo2(QWidget* parent) : QPlainTextEdit(parent) {
    // The last size starts at the construction size, so AutoLayoutIfResized lays out only once the
    // memo is resized.
    ColumnWidth = 25;
    AutoLayout = true;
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
    // The text is drawn by the parent page, so any edit must repaint the page, not just this
    // widget.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (parentWidget()) parentWidget()->update();
    });
}

// Read-only memos, the parameter table and the Rk text, never count as being edited.
bool TMemo2::Editing() const { return !isReadOnly() && hasFocus(); }

// pointSize is -1 for a font set in pixels; 0 is returned then, and 0 turns off automatic column
// layout.
int TMemo2::FontSize() const {
    const int points = font().pointSize();
    return points > 0 ? points : 0;
}

void TMemo2::LayoutColumns(int n) {
    // Entries hold GBK bytes and are converted to UTF-8 for the editor. When the layout gives no
    // text, the current text stays.
    const auto text = report::LayoutColumns(Entries, n, ColumnWidth);
    if (!text) return;
    setPlainText(U(GbkToUtf8(*text)));
}

void TMemo2::AutoLayoutIfResized() {
    // Re-lays the columns only when the size really changed, something exists to lay out, and the
    // font has a point size. The column count is derived from the new width.
    if (!AutoLayout || (width() == LastWidth && height() == LastHeight) || Entries.empty() || FontSize() == 0) return;
    LayoutColumns(AutoColumnCount(width(), FontSize(), ColumnWidth));
    LastWidth = width();
    LastHeight = height();
}

void TMemo2::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    AutoLayoutIfResized();
}

// Outside editing nothing of the editor is painted, so the page's rendering shows through; while
// editing, a white fill hides it under the live editor.
void TMemo2::paintEvent(QPaintEvent* event) {
    if (Editing()) {
        QPainter(viewport()).fillRect(viewport()->rect(), Qt::white);
        QPlainTextEdit::paintEvent(event);
    }
    if (Focused) {
        QPainter painter(viewport());
        DrawSelectionFrame(painter, viewport()->width(), viewport()->height());
    }
}

// Relayout first, so a print taken after a resize shows the same columns as the screen.
void TMemo2::RenderItem(QPainter& painter, QSize page, int w, int h) {
    AutoLayoutIfResized();
    const TRect r = ProportionalRect(Bounds(), {page.width(), page.height()}, {w, h});
    // The line positions follow the memo's font size scaled from the page width to w.
    const TPrintedText metrics = PrintedTextMetrics(FontSize(), page.width(), w);
    painter.save();
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    // Binding the font to the device measures its point size at the device's resolution.
    painter.setFont(QFont(font, painter.device()));
    painter.setPen(Qt::black);
    const QStringList lines = toPlainText().split(QLatin1Char('\n'));
    const int ascent = QFontMetrics(painter.font(), painter.device()).ascent();
    for (int g = 0; g < lines.size(); ++g) {
        QString line = lines[g];
        // Lines of text that came from DOS files may still end in a carriage return.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // drawText with a point places the baseline, so the ascent is added to the line top.
        painter.drawText(QPoint(r.Left, metrics.LineTop(r.Top, g) + ascent), line);
    }
    painter.restore();
}

// --- TEditImage ---

TEditImage::TEditImage(QWidget* parent) : QWidget(parent) {
    // A new picture starts at 100x100 until a style or the mouse sizes it.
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
    // An empty picture leaves its area as the frame drew it.
    if (!Picture.isNull()) painter.drawImage(QRect(r.Left, r.Top, r.Width, r.Height), Picture);
}

// --- TpageCanvas ---

TpageCanvas::TpageCanvas(TBookCanvas& book, QWidget* parent) : QWidget(parent), book_(book) {
    setFocusPolicy(Qt::ClickFocus);
    // RenderPage fills the whole page with the sheet, so Qt need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Items are found among the page's children in their child order, which is also the order they are
// rendered, saved and numbered in.
std::vector<TReportItem*> TpageCanvas::Items() const {
    std::vector<TReportItem*> items;
    for (QObject* child : children()) {
        if (TReportItem* item = AsItem(child)) items.push_back(item);
    }
    return items;
}

void TpageCanvas::InsertItem(TReportItem* item) {
    // Reparenting hides a widget, so it is shown again explicitly.
    item->Widget()->setParent(this);
    item->Widget()->show();
}

void TpageCanvas::DrawFrame(QPainter& painter, const TFrameDrawing& frame, int w, int h) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The frame is described in sheet units; this scale maps the whole sheet onto w x h.
    painter.scale(static_cast<double>(w) / frame.Sheet.Width, static_cast<double>(h) / frame.Sheet.Height);
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, frame.Sheet.Width, frame.Sheet.Height);
    // Width 0 is a cosmetic pen: one device pixel whatever the scale.
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(Qt::NoBrush);
    const TRect& b = frame.Border;
    painter.drawRect(b.Left, b.Top, b.Width, b.Height);
    for (const TFrameLine& l : frame.Lines) {
        if (l.Dashed) {
            // dashes measured on the sheet, so that paper and screen show the same
            QPen dashed(Qt::black, 3, Qt::DashLine, Qt::FlatCap);
            dashed.setCosmetic(false);
            painter.setPen(dashed);
        } else {
            painter.setPen(QPen(Qt::black, 0));
        }
        painter.drawLine(l.X1, l.Y1, l.X2, l.Y2);
    }
    if (frame.LogoBox.Width > 0 && !book_.Source().Logo.isNull()) {
        const QImage& logo = book_.Source().Logo;
        // The logo keeps its aspect ratio and is centred in its box. It is drawn only when the box
        // has a width and the source has a logo.
        QSizeF size = QSizeF(logo.size()).scaled(frame.LogoBox.Width, frame.LogoBox.Height, Qt::KeepAspectRatio);
        const QPointF at(frame.LogoBox.Left + (frame.LogoBox.Width - size.width()) / 2,
                         frame.LogoBox.Top + (frame.LogoBox.Height - size.height()) / 2);
        painter.drawImage(QRectF(at, size), logo);
    }
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("Arial"));
    for (const TFrameText& t : frame.Texts) {
        // Text heights are sheet units used as pixel sizes under the scale; at least 1 keeps a
        // valid font size.
        font.setPixelSize(std::max(t.Height, 1));
        painter.setFont(font);
        const QString text = U(t.Text);
        if (t.Rotated) {
            painter.save();
            painter.translate(t.X, t.Y);
            // After moving the origin to the text's point, the rotation makes the text run upwards
            // from there.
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
    // Texts fixed on the page win over the source's current texts.
    DrawFrame(painter, PortraitFrame(FixedTexts ? *FixedTexts : book_.Source().FrameTexts()), w, h);
}

void TpageCanvas::DrawLandscapeFrame(QPainter& painter, int w, int h) {
    DrawFrame(painter, LandscapeFrame(FixedTexts ? *FixedTexts : book_.Source().FrameTexts()), w, h);
}

void TpageCanvas::RenderPage(QPainter& painter, int w, int h) {
    // Any kind other than landscape draws the portrait frame.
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
    // Falls back to 96 dpi when there is no device or it reports none.
    const double dpi = device && device->logicalDpiX() > 0 ? device->logicalDpiX() : 96.0;
    // The paper size follows the device's dpi, so the same page gets a larger paper on a printer
    // than on the screen. At least 1 keeps the scale below finite.
    const int paperWidth = std::max(1, Truncate((landscape ? kA4Long : kA4Short) / 254.0 * dpi));
    const int paperHeight = std::max(1, Truncate((landscape ? kA4Short : kA4Long) / 254.0 * dpi));
    painter.save();
    painter.scale(static_cast<double>(w) / paperWidth, static_cast<double>(h) / paperHeight);
    const QSize page = size();
    // Each item maps its bounds from the page widget's size to the paper, and the scale set above
    // then maps the paper onto w x h.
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
    if (book_.OnSelect) book_.OnSelect(this);
    QWidget::mousePressEvent(event);
}

void TpageCanvas::contextMenuEvent(QContextMenuEvent* event) {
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

// --- TBookCanvas ---

TBookCanvas::TBookCanvas(TReportSource& source, QWidget* parent) : QScrollArea(parent), source_(source) {
    // Re-set after the member initialisers, so a new book starts with no pages and the default
    // gap.
    PageGap = kDefaultPageGap;
    PageCount = 0;
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("BookPages"));
    content_->resize(600, 400);
    setWidget(content_);
    // The content widget keeps the size RestackPages gives it instead of following the viewport.
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Dark);
    content_->setAutoFillBackground(false);
}

// A layout width of zero or below falls back to the visible width.
int TBookCanvas::BookWidth() const { return layoutWidth_ > 0 ? layoutWidth_ : viewport()->width(); }

namespace {

// Only the size is zoomed; the position is left for RestackPages to set.
TRect Zoomed(TRect r, double zoom) {
    if (zoom == 1.0) return r;
    r.Width = Truncate(r.Width * zoom);
    r.Height = Truncate(r.Height * zoom);
    return r;
}

}  // namespace

// Children keep the order they were added in, so index 0 is the first page added.
std::vector<TpageCanvas*> TBookCanvas::Pages() const {
    std::vector<TpageCanvas*> pages;
    for (QObject* child : content_->children()) {
        if (auto* page = qobject_cast<TpageCanvas*>(child)) pages.push_back(page);
    }
    return pages;
}

// The index is 0-based and out-of-range indices give null; PageNumber, in contrast, starts at 1.
TpageCanvas* TBookCanvas::PageAt(int i) const {
    const auto pages = Pages();
    return i >= 0 && i < static_cast<int>(pages.size()) ? pages[static_cast<size_t>(i)] : nullptr;
}

int TBookCanvas::NextPageTop() const {
    std::optional<TRect> last;
    const QObjectList& children = content_->children();
    // Only the last widget child counts. If it is not a page, no last rectangle is passed on.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (auto* w = qobject_cast<QWidget*>(*it)) {
            if (qobject_cast<TpageCanvas*>(w)) last = TRect{w->x(), w->y(), w->width(), w->height()};
            break;
        }
    }
    return report::NextPageTop(PageCount, last, PageGap);
}

TpageCanvas* TBookCanvas::AddPage(const TRect& rect, uint8_t kind) {
    auto* page = new TpageCanvas(*this, content_);
    // BaseSize keeps the unzoomed size, so later zooms start from it and rounding does not pile
    // up.
    page->BaseSize = {rect.Width, rect.Height};
    page->setGeometry(ToQRect(Zoomed(rect, zoom_)));
    page->PageKind = kind;
    // The count is raised before numbering, so the first page gets number 1.
    ++PageCount;
    page->PageNumber = PageCount;
    page->show();
    RestackPages();
    return page;
}

TpageCanvas* TBookCanvas::AddPortraitPage(uint8_t kind) {
    return AddPage(PortraitPageRect(BookWidth(), NextPageTop()), kind);
}

TpageCanvas* TBookCanvas::AddLandscapePage(uint8_t kind) {
    return AddPage(LandscapePageRect(BookWidth(), NextPageTop()), kind);
}

void TBookCanvas::ClearPages() {
    // Each widget is unparented at once so Pages and NextPageTop stop seeing it. Deletion waits
    // for the event loop.
    for (QObject* child : content_->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
    // Forgets any drag, which may point at a widget being removed.
    drag_ = {};
    PageCount = 0;
    RestackPages();
}

void TBookCanvas::DeletePage(TpageCanvas* page) {
    // Null pages and pages that are not children of this book's content are ignored.
    if (!page || page->parent() != content_) return;
    page->hide();
    page->setParent(nullptr);
    page->deleteLater();
    --PageCount;
    RestackPages();
}

void TBookCanvas::ZoomPages(int percent) {
    // kept to a millionth, so that a quarter in and a fifth out is 100 % again
    zoom_ = std::round(zoom_ * ZoomFactor(percent) * 1e6) / 1e6;
    for (TpageCanvas* page : Pages()) {
        const TSize before = SizeOf(page);
        // Each page is sized from its base size and the new total zoom, not from its current size.
        const TRect sized = Zoomed({0, 0, page->BaseSize.Width, page->BaseSize.Height}, zoom_);
        page->resize(sized.Width, sized.Height);
        // Item bounds are scaled by the page's size change, so items keep their place relative to
        // the page.
        for (TReportItem* item : page->Items()) item->SetBounds(ScaledBounds(item->Bounds(), before, SizeOf(page)));
        page->update();
    }
    RestackPages();
}

void TBookCanvas::RestackPages() {
    const auto pages = Pages();
    int right = 0, bottom = 0;
    if (PageCount > 0) {
        // The first page keeps its position; each later page keeps its x and sits one gap below
        // the one before. Example: gap 20, first page at y=10 with height 100, so the second goes
        // to y=130.
        for (size_t i = 1; i < pages.size(); ++i) {
            QWidget* before = pages[i - 1];
            pages[i]->move(pages[i]->x(), before->y() + before->height() + PageGap);
        }
    }
    for (TpageCanvas* p : pages) {
        right = std::max(right, p->geometry().right() + 1);
        bottom = std::max(bottom, p->geometry().bottom() + 1);
    }
    // The content reaches the farthest page edge plus one gap. Two 100-high pages from the example
    // above give a height of 250.
    content_->resize(right + PageGap, bottom + PageGap);
}

void TBookCanvas::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // A viewport resize re-stacks the pages and refits the content.
    RestackPages();
}

void TBookCanvas::PrintPages(QPainter& painter, int w, int h, const std::function<void()>& newPage) {
    // Iterates over PageCount, not the page list, and skips any index with no page.
    for (int i = 0; i < PageCount; ++i) {
        TpageCanvas* page = PageAt(i);
        if (!page) continue;
        // newPage comes only between pages, never before the first.
        if (i > 0 && newPage) newPage();
        page->RenderPage(painter, w, h);
    }
}

void TBookCanvas::Report(const QString& text) {
    if (source_.ReportError) source_.ReportError(text);
}

// Every chart gets all eight series hidden; CreateItem makes the wanted ones visible. Data is
// filled only when the source has a valid record.
TChart2* TBookCanvas::CreateChartItem() {
    auto* chart = new TChart2;
    struct SeriesSpec {
        const char* title;
        TRgb colour;
    };
    // the first two and the Rk curve take the chart's default colours
    const SeriesSpec specs[] = {
        {"Profile curve", kRed},     {"Roughness curve", kGreen}, {"MR curve", kRed}, {"Rk curve", kBlue},
        {"Rk curve of 0.5 baseline", kRed}, {"Torrance zone", kRed}, {"high limit", kBlue},
        {"interior limit", kGreen},
    };
    for (const SeriesSpec& s : specs) {
        TChartSeries series;
        series.Title = s.title;
        series.Kind = TSeriesKind::FastLine;
        series.Colour = s.colour;
        series.Visible = false;
        chart->AddSeries(std::move(series));
    }
    const TMeasurementRecord* r = source_.Record;
    if (r && r->DataValid) {
        const double fx = source_.XFactor, fy = source_.YFactor;
        // Counts are clamped to the arrays' capacities, so negative or oversized counts cannot
        // index past the record's buffers.
        const int total = std::clamp(r->TotalPointCount(), 0, TMeasurementRecord::kProfileCapacity);
        const int evaluated = std::clamp(r->EvaluationCount, 0, TMeasurementRecord::kProfileCapacity);
        const int mrCount = std::clamp(r->MrCurveCount, 0, TMeasurementRecord::kCurveLength);
        const int rkCount = std::clamp(r->RkCurveCount, 0, TMeasurementRecord::kCurveLength);
        const double spacing = r->SampleSpacing();
        TChartSeries& profile = chart->Series(TChart2::Profile);
        profile.Reserve(static_cast<size_t>(total));
        for (int i = 0; i < total; ++i)
            profile.Add((r->ProfileOriginX + i * spacing) * fx, fy * r->PrimaryProfile[static_cast<size_t>(i)]);
        TChartSeries& roughness = chart->Series(TChart2::Roughness);
        roughness.Reserve(static_cast<size_t>(evaluated));
        for (int i = 0; i < evaluated; ++i)
            roughness.Add((r->RoughnessOriginX + i * spacing) * fx, fy * r->RoughnessSamples[static_cast<size_t>(i)]);
        for (int i = 0; i < mrCount; ++i)
            chart->Series(TChart2::Mr).Add(r->MrCurve[static_cast<size_t>(i)], 100.0 * i / r->MrCurveCount);
        // The Rk and baseline curves share the Rk count and the percent axis.
        for (int i = 0; i < rkCount; ++i) {
            chart->Series(TChart2::Rk).Add(r->RkCurve[static_cast<size_t>(i)], 100.0 * i / r->RkCurveCount);
            chart->Series(TChart2::BaselineRk).Add(r->BaselineCurve[static_cast<size_t>(i)], 100.0 * i / r->RkCurveCount);
        }
        double lo = 0.0, hi = 0.0;
        // With no evaluated samples the range stays 0, so every Torrance y is 0.
        if (evaluated > 0) {
            const auto first = r->RoughnessSamples.begin();
            const auto [mn, mx] = std::minmax_element(first, first + evaluated);
            lo = *mn;
            hi = *mx;
        }
        // Pairs the MR curve's x with a y rising by a hundredth of the roughness range per point,
        // over the shorter of the two curves.
        for (int i = 0; i < std::min(rkCount, mrCount); ++i)
            chart->Series(TChart2::Torrance).Add(r->MrCurve[static_cast<size_t>(i)], i * (hi - lo) / 100.0);
    }
    // Both limit lines are fixed points, present whether or not there is data.
    for (auto [x, y] : {std::pair{5.0, 0.0}, {90.0, 2.0}, {100.0, 4.0}}) chart->Series(TChart2::HighLimit).Add(x, y);
    for (auto [x, y] : {std::pair{5.0, 0.0}, {10.0, 1.0}, {70.0, 4.0}, {100.0, 8.0}})
        chart->Series(TChart2::InteriorLimit).Add(x, y);

    TChartModel& m = chart->Model();
    m.Appearance.Title.clear();
    m.Appearance.Colour = kWhite;
    m.Appearance.Gradient = false;
    m.Appearance.Bevels = false;
    m.Legend.Visible = true;
    m.Legend.ShadowSize = 0;
    // no series hangs on the right axis of an item
    m.Axis(TAxisId::Right).Visible = false;
    // Chart zoom is off, so mouse gestures on the chart go to moving and sizing instead.
    chart->SetAllowZoom(false);
    chart->Movable = true;
    return chart;
}

TReportItem* TBookCanvas::CreateItem(int classId) {
    // Fixes both axes to 0..100, with the left axis inverted, for the percent curves.
    auto percentAxes = [](TChart2* c) {
        TChartAxis& left = c->Model().Axis(TAxisId::Left);
        left.Automatic = false;
        left.Maximum = 100;
        left.Minimum = 0;
        left.Inverted = true;
        TChartAxis& bottom = c->Model().Axis(TAxisId::Bottom);
        bottom.Automatic = false;
        bottom.Minimum = 0;
        bottom.Maximum = 100;
    };
    auto chartShowing = [&](std::initializer_list<int> series) {
        TChart2* c = CreateChartItem();
        for (int s : series) c->Series(s).Visible = true;
        return c;
    };
    auto textItem = [&](TMemo2* memo) {
        memo->setFrameShape(QFrame::NoFrame);
        memo->Movable = true;
    };
    TReportItem* item = nullptr;
    switch (classId) {
    case kProfileChart: item = chartShowing({TChart2::Profile}); break;
    case kRoughnessChart: item = chartShowing({TChart2::Roughness}); break;
    case kProfileAndRoughnessChart: item = chartShowing({TChart2::Profile, TChart2::Roughness}); break;
    case kMrChart: {
        TChart2* c = chartShowing({TChart2::Mr});
        percentAxes(c);
        item = c;
        break;
    }
    case kRkChart:
    case kBaselineRkChart: {
        TChart2* c = chartShowing({classId == kRkChart ? TChart2::Rk : TChart2::BaselineRk});
        percentAxes(c);
        item = c;
        break;
    }
    case kTorranceChart: {
        TChart2* c = chartShowing({TChart2::Torrance, TChart2::HighLimit, TChart2::InteriorLimit});
        c->Model().Axis(TAxisId::Left).Inverted = true;
        item = c;
        break;
    }
    case kParameterTable:
    case kRkText: {
        // Parameter tables and Rk texts are fixed, read-only text in a 12-point serif font.
        auto* memo = new TMemo2;
        textItem(memo);
        QFont font(QStringLiteral("MS Serif"));
        font.setPointSize(12);
        memo->setFont(font);
        QPalette p = memo->palette();
        p.setColor(QPalette::Text, Qt::black);
        memo->setPalette(p);
        memo->setReadOnly(true);
        if (classId == kParameterTable) {
            memo->Entries.push_back(source_.Record ? source_.Record->ParameterText(2, 21) : std::string());
        } else {
            // Entries are kept in GBK, as LayoutColumns converts them back to UTF-8.
            memo->Entries.push_back(Utf8ToGbk(source_.RkText.toStdString()));
        }
        memo->LayoutColumns(1);
        item = memo;
        break;
    }
    case kFreeText: {
        // Which side file is read is chosen by freeTextNumber_, which LoadStyle sets per free
        // text.
        const auto path = source_.PaperFile(std::to_string(freeTextNumber_) + ".bat");
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) {
            Report(QStringLiteral("Cannot open file \"%1\".").arg(QString::fromStdString(path.string())));
            return nullptr;
        }
        auto* memo = new TTextMemo;
        textItem(memo);
        std::string line;
        // Splits the bytes at newline characters and drops a carriage return before each break. A
        // trailing newline adds no empty entry. Example: "a\r\n\r\nb\r\n" gives the entries "a",
        // "", "b".
        for (size_t i = 0; i <= bytes.size(); ++i) {
            if (i == bytes.size() || bytes[i] == '\n') {
                if (!line.empty() && line.back() == '\r') line.pop_back();
                if (i < bytes.size() || !line.empty()) memo->Entries.push_back(line);
                line.clear();
            } else {
                line += bytes[i];
            }
        }
        // The editor shows the whole file, converted from GBK.
        memo->setPlainText(U(GbkToUtf8(bytes)));
        item = memo;
        break;
    }
    case kPicture: {
        const auto path = source_.PaperFile("picture.bmp");
        // The picture is read as a BMP whatever the file holds; a read failure is reported with
        // the reader's reason.
        QImageReader reader(QString::fromStdString(path.string()), "bmp");
        QImage picture = reader.read();
        if (picture.isNull()) {
            Report(QStringLiteral("Cannot load the picture \"%1\": %2")
                       .arg(QString::fromStdString(path.string()), reader.errorString()));
            return nullptr;
        }
        auto* image = new TEditImage;
        image->Picture = picture;
        item = image;
        break;
    }
    // An unknown kind makes nothing and reports nothing.
    default: return nullptr;
    }
    // The kind is stored so CurrentStyle can save it.
    item->ClassId = classId;
    Watch(item);
    return item;
}

// A memo's mouse events arrive at its viewport, so the viewport gets the same tracking and filter
// as the widget.
void TBookCanvas::Watch(TReportItem* item) {
    QWidget* w = item->Widget();
    w->setMouseTracking(true);
    w->installEventFilter(this);
    if (auto* memo = qobject_cast<TMemo2*>(w)) {
        memo->viewport()->setMouseTracking(true);
        memo->viewport()->installEventFilter(this);
    }
}

bool TBookCanvas::eventFilter(QObject* watched, QEvent* event) {
    QWidget* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // a memo's mouse events arrive at its viewport
    TReportItem* item = AsItem(widget);
    // For a memo's viewport, the item is its parent.
    if (!item && widget->parentWidget()) item = AsItem(widget->parentWidget());
    if (!item) return false;
    QWidget* itemWidget = item->Widget();
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // Only the item widget's own focus counts; the viewport's focus events are ignored. A memo
        // draws its frame on the viewport, so the viewport is repainted too.
        if (watched == itemWidget) {
            item->Focused = event->type() == QEvent::FocusIn;
            itemWidget->update();
            if (auto* memo = qobject_cast<TMemo2*>(itemWidget)) memo->viewport()->update();
        }
        // Focus events are not consumed, so the widgets still handle them.
        return false;
    case QEvent::ContextMenu:
        if (OnContextMenu) {
            OnContextMenu(itemWidget, static_cast<QContextMenuEvent*>(event)->globalPos());
            // The menu is consumed only when the window has set a handler.
            return true;
        }
        return false;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Every press selects the item, whether or not a drag starts.
        if (OnSelect) OnSelect(itemWidget);
        // A drag starts only on a plain left press with no other button or modifier, on a movable
        // item, inside a move or size zone.
        if (e->button() == Qt::LeftButton && e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier &&
            item->CanMove()) {
            const QPoint p = itemWidget->mapFromGlobal(e->globalPosition().toPoint());
            const TZone zone = ZoneAt(p.x(), p.y(), itemWidget->width(), itemWidget->height());
            if (zone != TZone::None) {
                // Only the picture gets its focus mark set here; the chart and memos set theirs
                // from their own focus events.
                if (qobject_cast<TEditImage*>(itemWidget)) {
                    item->Focused = true;
                    itemWidget->update();
                }
                drag_ = {itemWidget, zone, item->Bounds(), e->globalPosition().toPoint()};
                // Consuming the press keeps a memo from placing its cursor or a chart from
                // handling it.
                return true;
            }
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (drag_.item == itemWidget) {
            // The offset is measured in global coordinates from the press, and the new bounds come
            // from the bounds at the press, so moving the widget under the cursor does not change
            // the offset.
            const QPoint d = e->globalPosition().toPoint() - drag_.pressGlobal;
            item->SetBounds(DragRect(drag_.zone, drag_.start, d.x(), d.y()));
            return true;
        }
        if (item->CanMove()) {
            const QPoint p = itemWidget->mapFromGlobal(e->globalPosition().toPoint());
            // Outside a drag, the cursor shows the zone under it. It is set on the watched widget,
            // which is the viewport for memos.
            widget->setCursor(CursorShapeOf(ZoneCursor(ZoneAt(p.x(), p.y(), itemWidget->width(), itemWidget->height()))));
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (drag_.item == itemWidget) {
            const TRect before = drag_.start;
            // The drag is cleared before the callback, so a handler that starts work on the item
            // does not see a drag still running.
            drag_ = {};
            const TRect after = item->Bounds();
            // A press and release without any change reports nothing.
            if (!(after == before) && OnItemMoved) OnItemMoved(itemWidget, before, after);
            return true;
        }
        return false;
    default: return false;
    }
}

TStyle TBookCanvas::CurrentStyle(uint8_t bookPageKind) const {
    TStyle style;
    // Any kind but landscape is saved as portrait; the pages' own kinds are not consulted.
    style.PageKind = bookPageKind == kLandscapeKind ? kStyleLandscape : kStylePortrait;
    const auto pages = Pages();
    style.PageCount = static_cast<int>(pages.size());
    for (size_t k = 0; k < pages.size(); ++k) {
        for (TReportItem* item : pages[k]->Items()) {
            // Bounds are scaled from the page's current, zoomed size to the style's page size, so
            // the saved layout does not depend on the zoom.
            const TRect b = ScaledBounds(item->Bounds(), SizeOf(pages[k]), StylePageSize(pages[k]->PageKind));
            // The page is saved by its 0-based index, which LoadStyle passes to PageAt.
            style.Items.push_back({item->ClassId, static_cast<int>(k), b.Left, b.Top, b.Width, b.Height});
        }
    }
    return style;
}

std::string TBookCanvas::LoadStyle(const TStyle& style) {
    ClearPages();
    for (int i = 0; i < style.PageCount; ++i) {
        // A page kind that is neither portrait nor landscape makes no pages, so every item after
        // it fails.
        if (style.PageKind == kStylePortrait) {
            AddPortraitPage(kPortraitKind);
        } else if (style.PageKind == kStyleLandscape) {
            AddLandscapePage(kLandscapeKind);
        }
    }
    std::string problem;
    int n = 0, texts = 0;
    for (const TStyleItem& s : style.Items) {
        ++n;
        // the k-th free text of a style reads paper/k.bat, where saving put it
        if (s.ClassId == kFreeText) freeTextNumber_ = ++texts;
        TpageCanvas* page = PageAt(s.PageNumber);
        TReportItem* item = page ? CreateItem(s.ClassId) : nullptr;
        // Reset straight after the item is made, so CreateItem called from elsewhere reads 1.bat.
        freeTextNumber_ = 1;
        // An item whose page index has no page fails in the same way as one that cannot be made.
        // Items already placed stay on their pages.
        if (!item) {
            problem = "Comp" + std::to_string(n) + ": the item could not be made; the rest of the style is not loaded.";
            break;
        }
        page->InsertItem(item);
        // the style measures items on a page at 100 %
        item->SetBounds(ScaledBounds({s.Left, s.Top, s.Width, s.Height}, StylePageSize(page->PageKind), SizeOf(page)));
        page->update();
    }
    return problem;
}

// Pages and items are walked in the same order CurrentStyle saves them, so the file numbers match
// the order LoadStyle reads them in.
std::string SaveSideFiles(TBookCanvas& book) {
    int texts = 0;
    for (TpageCanvas* page : book.Pages()) {
        for (TReportItem* item : page->Items()) {
            std::string what;
            std::error_code e;
            // Only free texts are text memos; parameter tables and Rk texts write nothing.
            if (auto* text = qobject_cast<TTextMemo*>(item->Widget())) {
                const auto path = book.Source().PaperFile(std::to_string(++texts) + ".bat");
                const QByteArray utf8 = text->toPlainText().toUtf8();
                std::string bytes = Utf8ToGbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
                // the file keeps DOS line ends, as it is read
                std::string crlf;
                // Every newline becomes CR LF. Example: "a\nb" is written as "a\r\nb".
                for (char c : bytes) {
                    if (c == '\n') crlf += '\r';
                    crlf += c;
                }
                e = WriteFileSafely(path, crlf, &what);
            } else if (auto* image = qobject_cast<TEditImage*>(item->Widget())) {
                QByteArray bmp;
                QBuffer buffer(&bmp);
                buffer.open(QIODevice::WriteOnly);
                image->Picture.save(&buffer, "BMP");
                // Every picture is written to the same path, so with several pictures the last one
                // written remains.
                const auto path = book.Source().PaperFile("picture.bmp");
                e = WriteFileSafely(path, std::string_view(bmp.constData(), static_cast<size_t>(bmp.size())), &what);
            }
            // The first failed write stops the save, and its description is returned.
            if (e) return "Error " + what + ": " + e.message();
        }
    }
    return {};
}

}  // namespace rugolens::report
