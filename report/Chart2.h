// The report's page model in widgets: the book (a scroll box of pages), its
// pages and the items on them. A page draws itself and its items with one
// function for every target: the screen, a printer, a PDF. The item widgets
// only take the mouse and show the selection; what they hold is drawn by
// their page.
//
// Geometry comes from PageGeometry.h and PageFrame.h; these classes only hold
// widgets and draw.
#pragma once

#include "charts/RoughnessChart.h"
#include "report/PageFrame.h"
#include "report/PageGeometry.h"
#include "report/StyleFile.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace rugolens {
class TMeasurementRecord;
}

namespace rugolens::report {

class TBookCanvas;
class TpageCanvas;

// What the book's items and frames are made from: the current measurement,
// the data manager's row, the report title and the program's data folder.
struct TReportSource {
    const TMeasurementRecord* Record = nullptr;
    TReportRow Row;
    std::string Title = "Report of Surface Roughness Tester";
    std::filesystem::path ProgramDirectory;
    int XFactor = 1;
    int YFactor = 1;
    QString RkText;  // the 0.5-baseline window's Rk parameters, empty until it evaluated
    QImage Logo;     // logo.bmp, placed in the landscape header; null when missing
    // Where file errors go; by default nowhere.
    std::function<void(const QString&)> ReportError;

    TFrameTexts FrameTexts() const;
    std::filesystem::path PaperFile(const std::string& name) const { return ProgramDirectory / "paper" / name; }
};

// What every item adds to its widget.
class TReportItem {
public:
    virtual ~TReportItem() = default;
    bool Focused = false;
    int ClassId = 0;

    virtual QWidget* Widget() = 0;
    // Whether the mouse may move and size the item now.
    virtual bool CanMove() const = 0;
    // Draws the item into `painter` at its place on a w x h target (in the
    // painter's current coordinates), its page being `page` on screen. The
    // target is the paper at the resolution of the painter's device, so fonts
    // and lines keep their size on paper whatever the target.
    virtual void RenderItem(QPainter& painter, QSize page, int w, int h) = 0;

    TRect Bounds();
    void SetBounds(const TRect& r);
};

// Marks an item as selected: drawn on the item's own surface of w x h.
void DrawSelectionFrame(QPainter& painter, int w, int h);

class TChart2 : public TRoughnessChart, public TReportItem {
    Q_OBJECT
public:
    enum ItemSeries { Profile = 0, Roughness, Mr, Rk, BaselineRk, Torrance, HighLimit, InteriorLimit, SeriesCountOfItem };
    explicit TChart2(QWidget* parent = nullptr);
    bool Movable = true;

    QWidget* Widget() override { return this; }
    bool CanMove() const override { return Movable && !AllowZoom(); }
    void RenderItem(QPainter& painter, QSize page, int w, int h) override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class TMemo2 : public QPlainTextEdit, public TReportItem {
    Q_OBJECT
public:
    explicit TMemo2(QWidget* parent = nullptr);
    int LastWidth = 0;
    int LastHeight = 0;
    std::vector<std::string> Entries;  // GBK, as the texts are stored
    bool AutoLayout = true;
    bool Movable = true;
    int ColumnWidth = 25;

    QWidget* Widget() override { return this; }
    bool CanMove() const override { return Movable; }
    void RenderItem(QPainter& painter, QSize page, int w, int h) override;
    void LayoutColumns(int n);
    // The automatic column layout: after a size change, the entries flow into
    // as many columns as the width holds.
    void AutoLayoutIfResized();
    int FontSize() const;
    // A free text with the input focus shows its editor instead of the page's drawing.
    bool Editing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class TTextMemo : public TMemo2 {
    Q_OBJECT
public:
    explicit TTextMemo(QWidget* parent = nullptr) : TMemo2(parent) {}
};

class TEditImage : public QWidget, public TReportItem {
    Q_OBJECT
public:
    explicit TEditImage(QWidget* parent = nullptr);
    QImage Picture;

    QWidget* Widget() override { return this; }
    bool CanMove() const override { return true; }
    void RenderItem(QPainter& painter, QSize page, int w, int h) override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The item a widget is, if any.
TReportItem* AsItem(QObject* object);

class TpageCanvas : public QWidget {
    Q_OBJECT
public:
    TpageCanvas(TBookCanvas& book, QWidget* parent);
    bool Focused = false;
    uint8_t PageKind = kPortraitKind;
    int PageNumber = 0;
    TSize BaseSize;  // the page's size at 100 %
    // Frame texts of their own (a book of several measurements); otherwise
    // the book's source gives them each time the page is drawn.
    std::optional<TFrameTexts> FixedTexts;

    TBookCanvas& Book() { return book_; }
    std::vector<TReportItem*> Items() const;
    void InsertItem(TReportItem* item);

    void DrawPortraitFrame(QPainter& painter, int w, int h);
    void DrawLandscapeFrame(QPainter& painter, int w, int h);
    // The page as it is printed, onto a w x h target: the frame, then every
    // item in child order. The window shows the page through the same call.
    void RenderPage(QPainter& painter, int w, int h);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void DrawFrame(QPainter& painter, const TFrameDrawing& frame, int w, int h);
    TBookCanvas& book_;
};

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
