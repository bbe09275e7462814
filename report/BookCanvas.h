// The book: a scroll box of pages stacked with a gap, their zoom, printing
// every page, and the items made for it. Its implementation is spread over
// files by concern: BookCanvas.cpp (pages and zoom), ItemFactory.cpp (making
// items of a kind), ItemDragging.cpp (moving and sizing with the mouse) and
// StyleBinding.cpp (the layout as a style and back).
#pragma once

#include "report/ReportPage.h"

#include <QPoint>
#include <QPointer>
#include <QScrollArea>

#include <functional>
#include <string>
#include <vector>

namespace rugolens::report {

class TBookCanvas : public QScrollArea {
    Q_OBJECT
public:
    explicit TBookCanvas(TReportSource& source, QWidget* parent = nullptr);
    int PageCount = 0;
    int PageGap = kDefaultPageGap;

    TReportSource& Source() { return source_; }
    // The width new pages are sized from (before zooming): the width the
    // styles were laid out in unless another is set; 0 takes the visible
    // width of the scroll box.
    int BookWidth() const;
    void SetLayoutWidth(int width) { layoutWidth_ = width; }
    // The zoom of the pages, 1 at the size the styles measure items on.
    double Zoom() const { return zoom_; }

    TpageCanvas* AddPortraitPage(uint8_t kind = kPortraitKind);
    TpageCanvas* AddLandscapePage(uint8_t kind = kLandscapeKind);
    int NextPageTop() const;
    void ClearPages();
    void DeletePage(TpageCanvas* page);
    TpageCanvas* PageAt(int i) const;
    std::vector<TpageCanvas*> Pages() const;
    void ZoomPages(int percent);
    // Renders every page at w x h; `newPage` starts the next printer page
    // between two book pages.
    void PrintPages(QPainter& painter, int w, int h, const std::function<void()>& newPage);
    // Stacks the pages with the gap and sizes the scrolled area to them.
    void RestackPages();

    // Builds an item of a kind, not yet placed; nothing for another kind or
    // when its side file cannot be read (the error went to the source).
    TReportItem* CreateItem(int classId);

    // Set by the report window: mouse down on a page or an item, and the
    // context menus.
    std::function<void(QWidget*)> OnSelect;
    std::function<void(QWidget*, QPoint globalPos)> OnContextMenu;
    // An item moved or sized with the mouse, when the button is released.
    std::function<void(QWidget*, const TRect& before, const TRect& after)> OnItemMoved;

    // The layout as a style, and a style rebuilt as pages and items; the
    // load stops at the first item that cannot be made, with the reason.
    TStyle CurrentStyle(uint8_t bookPageKind) const;
    std::string LoadStyle(const TStyle& style);
    // Gives an item made elsewhere the book's mouse handling, menus and focus marks.
    void Watch(TReportItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TpageCanvas* AddPage(const TRect& rect, uint8_t kind);
    TChart2* CreateChartItem();
    void Report(const QString& text);

    TReportSource& source_;
    QWidget* content_;
    // an item being moved or sized with the mouse
    struct Drag {
        QPointer<QWidget> item;
        TZone zone = TZone::None;
        TRect start;
        QPoint pressGlobal;
    } drag_;
    int freeTextNumber_ = 1;  // the side file a new free text reads: paper/<n>.bat
    int layoutWidth_ = kStyleBookWidth;
    double zoom_ = 1.0;
};

// The free texts and pictures of a book as the style saves them beside it.
// Free texts go to `paper/1.bat`, `paper/2.bat`, ... in order, pictures to
// `paper/picture.bmp`. Returns the first failure, or empty.
std::string SaveSideFiles(TBookCanvas& book);

}  // namespace rugolens::report
