// A page of the report: its frame and its items, drawn by one call for every
// target (the window, a printer, a PDF), and the page's mouse handling.
#pragma once

#include "report/ReportItems.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace rugolens::report {

class TBookCanvas;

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

}  // namespace rugolens::report
