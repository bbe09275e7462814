// The designer's edits as undoable commands: moving and sizing an item,
// adding and removing items, and the settings of a chart item. The report
// window pushes them on its undo stack as the user makes the edits, which
// are already done by then: a command's first redo() changes nothing.
#pragma once

#include "charts/ChartModel.h"
#include "report/PageGeometry.h"

#include <QPointer>
#include <QUndoCommand>
#include <QWidget>

#include <vector>

namespace rugolens::report {

class TChart2;
class TpageCanvas;

class MoveItemCommand : public QUndoCommand {
public:
    MoveItemCommand(QWidget* item, const TRect& before, const TRect& after);
    void undo() override;
    void redo() override;

private:
    QPointer<QWidget> item_;
    TRect before_, after_;
};

// Items taken off a page (`removing`, done when the command is pushed) or
// put on it (done before). Items off their page are kept by the command,
// hidden, and freed with it.
class ItemsOnPageCommand : public QUndoCommand {
public:
    ItemsOnPageCommand(TpageCanvas* page, const std::vector<QWidget*>& items, bool removing, const QString& text);
    ~ItemsOnPageCommand() override;
    void undo() override;
    void redo() override;

private:
    struct Place {
        QPointer<QWidget> item;
        QRect geometry;
        QPointer<QWidget> above;  // the sibling drawn over it, to restore the stacking
    };
    void Take();
    void Put();
    QPointer<TpageCanvas> page_;
    std::vector<Place> places_;
    bool removing_;
    bool first_;
};

class ChartSettingsCommand : public QUndoCommand {
public:
    ChartSettingsCommand(TChart2* chart, TChartModel before, TChartModel after);
    void undo() override;
    void redo() override;

private:
    void Apply(const TChartModel& model);
    QPointer<TChart2> chart_;
    TChartModel before_, after_;
    bool first_ = true;
};

}  // namespace rugolens::report
