/*
 * Implements the designer's undo commands. A move/size command sets one of two stored rectangles.
 * A page command detaches items from their page and puts them back, keeping each item's geometry
 * and the item stacked over it. A chart command copies a whole chart model onto the chart. Each
 * command holds its widgets through QPointer, so once a widget has been deleted the command does
 * nothing to it.
 */
#include "report/LayoutUndo.h"

#include "report/BookCanvas.h"

namespace rugolens::report {

namespace {

// The parent page is repainted as well, because the page draws its items' contents: both the old
// and the new place must be redrawn.
void SetGeometry(QWidget* w, const TRect& r) {
    w->setGeometry(QRect(r.Left, r.Top, r.Width, r.Height));
    if (w->parentWidget()) w->parentWidget()->update();
}

}  // namespace

MoveItemCommand::MoveItemCommand(QWidget* item, const TRect& before, const TRect& after)
    : item_(item), before_(before), after_(after) {
    // A step with the same width and height in both rectangles is labelled "move"; any change of
    // size labels it "size".
    setText(before.Width == after.Width && before.Height == after.Height ? QStringLiteral("move")
                                                                         : QStringLiteral("size"));
}

void MoveItemCommand::undo() {
    if (item_) SetGeometry(item_, before_);
}

void MoveItemCommand::redo() {
    if (item_) SetGeometry(item_, after_);
}

ItemsOnPageCommand::ItemsOnPageCommand(TpageCanvas* page, const std::vector<QWidget*>& items, bool removing,
                                       const QString& text)
    : page_(page), removing_(removing), first_(!removing) {
    setText(text);
    // The geometry is captured here and captured again on each Take; the neighbour above is filled
    // in only by Take.
    for (QWidget* w : items) places_.push_back({w, w->geometry(), nullptr});
}

// An item that is back on its page has the page as parent, so it survives the command.
ItemsOnPageCommand::~ItemsOnPageCommand() {
    // Items this command holds off their page are its own.
    for (Place& p : places_)
        if (p.item && !p.item->parent()) delete p.item.data();
}

void ItemsOnPageCommand::Take() {
    if (!page_) return;
    for (Place& p : places_) {
        // Items already deleted, or not on this page, are skipped, so a second Take in a row
        // changes nothing.
        if (!p.item || p.item->parentWidget() != page_) continue;
        p.geometry = p.item->geometry();
        p.above = nullptr;
        // the next item in the page's stacking order lies over this one
        const QObjectList& children = page_->children();
        const qsizetype at = children.indexOf(p.item.data());
        // The search starts just after the item. If indexOf returns -1, i starts at 0 and the i >=
        // 1 test ends the loop without a neighbour.
        for (qsizetype i = at + 1; i >= 1 && i < children.size(); ++i) {
            if (auto* w = qobject_cast<QWidget*>(children[i]); w && AsItem(w)) {
                p.above = w;
                break;
            }
        }
        // Focus is cleared before the item is hidden and detached, so no parentless hidden widget
        // keeps the focus.
        p.item->clearFocus();
        p.item->hide();
        p.item->setParent(nullptr);
    }
    page_->update();
}

void ItemsOnPageCommand::Put() {
    if (!page_) return;
    // in reverse, so that each item's upper neighbour is back before it
    for (auto it = places_.rbegin(); it != places_.rend(); ++it) {
        Place& p = *it;
        if (!p.item || p.item->parent()) continue;
        p.item->setParent(page_);
        p.item->setGeometry(p.geometry);
        // The item is restacked only when its neighbour is on the page again; otherwise it stays
        // on top, where setParent placed it.
        if (p.above && p.above->parentWidget() == page_) p.item->stackUnder(p.above);
        p.item->show();
    }
    page_->update();
}

void ItemsOnPageCommand::undo() {
    if (removing_) Put();
    else Take();
}

void ItemsOnPageCommand::redo() {
    const bool first = first_;
    first_ = false;
    if (first) return;  // the item was put on its page before the command was pushed
    if (removing_) Take();
    else Put();
}

ChartSettingsCommand::ChartSettingsCommand(TChart2* chart, TChartModel before, TChartModel after)
    : chart_(chart), before_(std::move(before)), after_(std::move(after)) {
    setText(QStringLiteral("edit chart"));
}

void ChartSettingsCommand::Apply(const TChartModel& model) {
    if (!chart_) return;
    // The whole model is replaced, series settings and axes included, and then both the chart and
    // its page are repainted.
    chart_->Model() = model;
    chart_->update();
    if (chart_->parentWidget()) chart_->parentWidget()->update();
}

void ChartSettingsCommand::undo() { Apply(before_); }

// As with the page command, the first redo only clears first_, because the settings were applied
// before the push.
void ChartSettingsCommand::redo() {
    const bool first = first_;
    first_ = false;
    if (!first) Apply(after_);
}

}  // namespace rugolens::report
