/*
 * Shows a report's pages as child widgets stacked in a column on a content widget inside a scroll
 * area, and prints them in order. A new page is placed at the next free top, and every change to
 * the set of pages or their size ends in RestackPages, which moves each page to sit one PageGap
 * below the one before and resizes the content to fit. Page order is the order of the content
 * widget's children, while PageCount is kept alongside by hand. Zoom is one factor applied to each
 * page's unzoomed BaseSize, so repeated zooms do not pile up rounding.
 */
#include "report/BookCanvas.h"

#include "report/QtGeometry.h"

#include <QPainter>

#include <cmath>
#include <optional>

namespace rugolens::report {

TBookCanvas::TBookCanvas(TReportSource& source, QWidget* parent) : QScrollArea(parent), source_(source) {
    PageGap = kDefaultPageGap;
    PageCount = 0;
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("BookPages"));
    // This size holds only until the first RestackPages sets it from the pages.
    content_->resize(600, 400);
    setWidget(content_);
    // The content keeps the size RestackPages gives it rather than the viewport's, so scroll bars
    // appear once the pages outgrow the view.
    setWidgetResizable(false);
    setBackgroundRole(QPalette::Dark);
    content_->setAutoFillBackground(false);
}

// An explicit layout width wins when positive; otherwise pages are laid out to the visible width.
int TBookCanvas::BookWidth() const { return layoutWidth_ > 0 ? layoutWidth_ : viewport()->width(); }

namespace {

// A page rectangle at a zoom: its size changes, not its place.
TRect Zoomed(TRect r, double zoom) {
    if (zoom == 1.0) return r;
    r.Width = Truncate(r.Width * zoom);
    r.Height = Truncate(r.Height * zoom);
    return r;
}

}  // namespace

std::vector<TpageCanvas*> TBookCanvas::Pages() const {
    std::vector<TpageCanvas*> pages;
    // Only page widgets count, in the content widget's child order, which is also the print order.
    for (QObject* child : content_->children()) {
        if (auto* page = qobject_cast<TpageCanvas*>(child)) pages.push_back(page);
    }
    return pages;
}

TpageCanvas* TBookCanvas::PageAt(int i) const {
    const auto pages = Pages();
    return i >= 0 && i < static_cast<int>(pages.size()) ? pages[static_cast<size_t>(i)] : nullptr;
}

int TBookCanvas::NextPageTop() const {
    std::optional<TRect> last;
    const QObjectList& children = content_->children();
    // Looks only at the last widget child: if that one is not a page, last stays empty and the
    // next top is worked out as if no page were there.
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
    // BaseSize keeps the unzoomed size, while the geometry uses the current zoom, so a page added
    // after zooming matches the others.
    page->BaseSize = {rect.Width, rect.Height};
    page->setGeometry(ToQRect(Zoomed(rect, zoom_)));
    page->PageKind = kind;
    ++PageCount;
    // Numbers are 1-based and fixed when added; deleting a page does not renumber the rest.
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
    for (QObject* child : content_->children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) {
            w->hide();
            // Unparenting at once takes the widget out of children(), so Pages() and RestackPages
            // stop seeing it before deleteLater runs; every widget child goes, not only pages.
            w->setParent(nullptr);
            w->deleteLater();
        }
    }
    drag_ = {};
    PageCount = 0;
    RestackPages();
}

void TBookCanvas::DeletePage(TpageCanvas* page) {
    // A null pointer, or a page from another canvas, is ignored and PageCount stays as it was.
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
        const TRect sized = Zoomed({0, 0, page->BaseSize.Width, page->BaseSize.Height}, zoom_);
        page->resize(sized.Width, sized.Height);
        // Item bounds are rescaled from the page's size before the resize to its size after, so
        // items keep their place relative to the page.
        for (TReportItem* item : page->Items()) item->SetBounds(RescaledRect(item->Bounds(), before, SizeOf(page)));
        page->update();
    }
    RestackPages();
}

void TBookCanvas::RestackPages() {
    const auto pages = Pages();
    int right = 0, bottom = 0;
    if (PageCount > 0) {
        for (size_t i = 1; i < pages.size(); ++i) {
            QWidget* before = pages[i - 1];
            // The first page keeps its position and each page keeps its x; only tops are moved.
            pages[i]->move(pages[i]->x(), before->y() + before->height() + PageGap);
        }
    }
    for (TpageCanvas* p : pages) {
        // QRect's right() and bottom() are inclusive, hence the + 1.
        right = std::max(right, p->geometry().right() + 1);
        bottom = std::max(bottom, p->geometry().bottom() + 1);
    }
    content_->resize(right + PageGap, bottom + PageGap);
}

void TBookCanvas::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    RestackPages();
}

void TBookCanvas::PrintPages(QPainter& painter, int w, int h, const std::function<void()>& newPage) {
    // Pages are fetched by index up to PageCount and missing ones skipped; newPage runs before
    // every page but the first.
    for (int i = 0; i < PageCount; ++i) {
        TpageCanvas* page = PageAt(i);
        if (!page) continue;
        if (i > 0 && newPage) newPage();
        page->RenderPage(painter, w, h);
    }
}

void TBookCanvas::Report(const QString& text) {
    // Errors are dropped when the source has no ReportError handler.
    if (source_.ReportError) source_.ReportError(text);
}

}  // namespace rugolens::report
