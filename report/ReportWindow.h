// The report window: one book of pages on which the user lays out the
// current measurement's charts, tables, texts and pictures, saves and opens
// the layout as a style file, prints the book or exports it as a PDF. Its
// implementation: ReportWindow.cpp (the window, styles and the designer's
// edits) and ReportWindowPrinting.cpp (printing and exporting).
#pragma once

#include "charts/EditChartDialog.h"
#include "charts/MagnifyDialog.h"
#include "report/BookCanvas.h"

#include <QDialog>
#include <QMessageBox>
#include <QPointer>

#include <filesystem>
#include <functional>

class QAction;
class QMenu;
class QPrinter;
class QStatusBar;
class QToolBar;
class QUndoStack;

namespace rugolens::report {

class TForm4 : public QDialog {
    Q_OBJECT
public:
    // `programDirectory` holds paper/ (styles and side files) and logo.bmp.
    explicit TForm4(const std::filesystem::path& programDirectory, QWidget* parent = nullptr);

    TReportSource& Source() { return source_; }
    TBookCanvas* BookView;
    QToolBar* ToolBar1;
    QStatusBar* StatusBar;  // where printing and exporting say where the pages went
    QMenu* PagePopup;   // "Add text", "Add picture", "All delete", "Exit"
    QMenu* ItemPopup;   // "move", "edit", "delete"
    QMenu* EditMenu;    // "Undo", "Redo"
    // The designer's edits: moving, sizing, adding and deleting items, chart settings.
    QUndoStack* UndoStack;
    EditChartDialog* Form8;
    MagnifyDialog* magnifyfrm;

    // Window state.
    QPointer<TpageCanvas> CurrentPage;
    QPointer<QWidget> SelectedItem;
    uint8_t BookPageKind = kPortraitKind;

    // Actions, in toolbar order.
    QAction* addnewpage;
    QAction* widthpaper;
    QAction* deletepaper;
    QAction* defaultstyle;
    QAction* zoomIn;
    QAction* zoomOut;
    QAction* loadstyle;
    QAction* savecustom;
    QAction* print;
    QAction* exportpdf;
    QAction* magnify;
    QAction* backmain;
    QAction* AddText;
    QAction* AddPicture;
    QAction* AllDelete;
    QAction* ExitItem;
    QAction* moveimage;
    QAction* editimage;
    QAction* deleteimage;
    QAction* undo;
    QAction* redo;

    void addnewpageExecute();
    void widthpaperExecute();
    void deletepaperExecute();
    void defaultstyleExecute();
    void zoomInExecute();
    void zoomOutExecute();
    void loadstyleExecute();
    void savecustomExecute();
    void printExecute();
    void exportpdfExecute();
    void magnifyExecute();
    void AddTextExecute();
    void AddPictureExecute();
    void AllDeleteExecute();
    void moveimageExecute();
    void editimageExecute();
    void deleteimageExecute();
    void ActionsUpdate();

    // The selection handler: a mouse down on a page or an item.
    void SelectControl(QWidget* control);

    // Loads a style file into the book; false (after saying why) when it
    // could not be loaded completely.
    bool LoadStyleFile(const std::filesystem::path& path);
    // Saves the layout (and the side files); nothing for a book without items.
    bool SaveStyleFile(const std::filesystem::path& path);
    // Places a new free text or picture centred on `pagePoint` of the current page.
    TReportItem* AddTextAt(QPoint pagePoint);
    TReportItem* AddPictureAt(QPoint pagePoint, const QString& file);

    // Replaceable for tests: file names (empty = cancelled), the Yes/No
    // question, error boxes and the print dialog.
    std::function<QString(const QString& title, const QString& folder, const QString& filter, bool save)> FileNameHook;
    std::function<bool(const QString& question)> AskHook;
    std::function<void(const QString& text)> ErrorHook;
    std::function<bool(QPrinter& printer)> PrintDialogHook;
    // The question on closing a changed layout: Yes saves it as a style, No
    // drops the changes, Cancel keeps the window open.
    std::function<QMessageBox::StandardButton(const QString& question)> CloseQuestionHook;
    // The printer choice: the printers offered in, the chosen one out (empty = cancelled).
    std::function<QString(const QStringList& printers)> PrinterChoiceHook;

    // The printers the print step offers: "Scrivex PDF" first, then the system's queues.
    static QStringList OfferedPrinters();
    // Prints the book on "Scrivex PDF" with the user's stored settings.
    void PrintToScrivex();

    // Whether the layout changed since it was loaded or saved.
    bool LayoutChanged() const;
    // Closing: a changed layout asks first (see CloseQuestionHook).
    void reject() override;

private:
    QString ChooseFile(const QString& title, const QString& folder, const QString& filter, bool save);
    void Error(const QString& text);
    void ShowMenu(QWidget* target, QPoint globalPos);
    TChart2* SelectedChart() const;

    void LayoutSaved();

    TReportSource source_;
    bool pagesChanged_ = false;  // pages added or deleted: not on the undo stack
    QPoint menuPoint_;  // where the page menu was opened, in page coordinates
};

}  // namespace rugolens::report
