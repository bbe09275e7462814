// The items of a report page: charts, the parameter and Rk tables, free texts
// and pictures. Each is a widget that takes the mouse and shows the selection
// on the page; what it holds is drawn by RenderItem, which its page calls for
// the screen and for paper alike.
#pragma once

#include "analysis/PartCheck.h"
#include "charts/RoughnessChart.h"
#include "report/PageFrame.h"
#include "report/PageGeometry.h"
#include "report/StyleFile.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rugolens {
class TMeasurementRecord;
}

namespace rugolens::report {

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
    // The part the measurement belongs to, judged against its tolerance; the
    // verdict and statistics items show a dash without one.
    std::optional<PartJudgement> Part;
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

}  // namespace rugolens::report
