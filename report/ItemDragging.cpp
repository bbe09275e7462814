// Moving and sizing items with the mouse: the book watches every item's
// mouse events, picks the zone under the press and drags the bounds.
#include "report/BookCanvas.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

namespace rugolens::report {

namespace {

// Maps the zone cursor from the geometry code to a Qt cursor. Arrow falls through to the arrow
// cursor.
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

}  // namespace

// Mouse tracking makes MouseMove arrive with no button held, so the cursor can follow the zone
// under the pointer. A TMemo2's mouse events reach its viewport, so the viewport is watched too.
void TBookCanvas::Watch(TReportItem* item) {
    QWidget* w = item->Widget();
    w->setMouseTracking(true);
    w->installEventFilter(this);
    if (auto* memo = qobject_cast<TMemo2*>(w)) {
        memo->viewport()->setMouseTracking(true);
        memo->viewport()->installEventFilter(this);
    }
}

// Returns true to swallow an event the book has handled, such as a drag step or a shown menu, and
// false to let the widget have it.
bool TBookCanvas::eventFilter(QObject* watched, QEvent* event) {
    QWidget* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    // a memo's mouse events arrive at its viewport
    TReportItem* item = AsItem(widget);
    if (!item && widget->parentWidget()) item = AsItem(widget->parentWidget());
    if (!item) return false;
    QWidget* itemWidget = item->Widget();
    switch (event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        // Only the item widget's own focus change sets Focused; focus events from a memo's
        // viewport are ignored. The viewport is repainted because that is where a memo shows its
        // selection frame.
        if (watched == itemWidget) {
            item->Focused = event->type() == QEvent::FocusIn;
            itemWidget->update();
            if (auto* memo = qobject_cast<TMemo2*>(itemWidget)) memo->viewport()->update();
        }
        return false;
    case QEvent::ContextMenu:
        if (OnContextMenu) {
            OnContextMenu(itemWidget, static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        return false;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Selection happens on every press, with any button, before the book decides whether to
        // drag.
        if (OnSelect) OnSelect(itemWidget);
        // A drag starts only on a plain left press, with no other button or modifier held, and
        // only while the item may move.
        if (e->button() == Qt::LeftButton && e->buttons() == Qt::LeftButton && e->modifiers() == Qt::NoModifier &&
            item->CanMove()) {
            const QPoint p = itemWidget->mapFromGlobal(e->globalPosition().toPoint());
            const TZone zone = ZoneAt(p.x(), p.y(), itemWidget->width(), itemWidget->height());
            // Where ZoneAt gives None, the press goes on to the widget, for example to a memo's
            // text.
            if (zone != TZone::None) {
                // A picture is marked focused here so that it shows its selection frame at once.
                if (qobject_cast<TEditImage*>(itemWidget)) {
                    item->Focused = true;
                    itemWidget->update();
                }
                // Every later move is computed from these start bounds and this global press
                // point, not from the last step, so the steps do not add up rounding.
                drag_ = {itemWidget, zone, item->Bounds(), e->globalPosition().toPoint()};
                return true;
            }
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (drag_.item == itemWidget) {
            // Example: pressed at (400,300), pointer now at (430,290). Then d is (30,-10), which
            // DragRect applies to the start bounds according to the zone.
            const QPoint d = e->globalPosition().toPoint() - drag_.pressGlobal;
            item->SetBounds(DragRect(drag_.zone, drag_.start, d.x(), d.y()));
            return true;
        }
        // Without a drag, only the cursor changes. It is set on the widget that received the
        // event, which for a memo is its viewport.
        if (item->CanMove()) {
            const QPoint p = itemWidget->mapFromGlobal(e->globalPosition().toPoint());
            widget->setCursor(CursorShapeOf(ZoneCursor(ZoneAt(p.x(), p.y(), itemWidget->width(), itemWidget->height()))));
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (drag_.item == itemWidget) {
            const TRect before = drag_.start;
            // The drag is cleared before the callback runs, so the callback sees no drag in
            // progress.
            drag_ = {};
            const TRect after = item->Bounds();
            // A press and release with no change reports nothing, so no empty undo step is made.
            if (!(after == before) && OnItemMoved) OnItemMoved(itemWidget, before, after);
            return true;
        }
        return false;
    default: return false;
    }
}

}  // namespace rugolens::report
