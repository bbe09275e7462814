/*
 * Implements the report preview window: a book of pages built over TReportSource, a toolbar of
 * page, style, zoom, print and PDF actions, and popup menus for pages and items. Clicks and
 * context menus on pages return through the book's callbacks into SelectControl and ShowMenu,
 * which track CurrentPage and SelectedItem and enable the actions. Item additions, deletions,
 * moves and chart edits go on the undo stack, while page additions and deletions set
 * pagesChanged_. Both decide LayoutChanged, which reject uses to offer saving a style.
 */
#include "report/ReportWindow.h"
#include "database/QuietFileDialog.h"

#include "platform/IniFile.h"
#include "platform/SafeFile.h"
#include "report/LayoutUndo.h"
#include "report/ReportBook.h"
#include "report/ReportFiles.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QImageReader>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

namespace rugolens::report {

namespace {

// Paths and Qt strings pass through std::string in both directions.
QString P(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
std::filesystem::path F(const QString& s) { return std::filesystem::path(s.toStdString()); }

// The test ignores case, so ".BMP" and ".INI" match as well.
bool HasExtension(const QString& file, const QString& ext) { return file.endsWith(ext, Qt::CaseInsensitive); }

}  // namespace

TForm4::TForm4(const std::filesystem::path& programDirectory, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Preview"));
    resize(1000, 750);
    // The source is filled before the book is made from it, and its errors go through Error so
    // that ErrorHook sees them too.
    source_.ProgramDirectory = programDirectory;
    source_.Title = ReportTitle(programDirectory);
    source_.Logo = QImage(P(programDirectory / "logo.bmp"));
    source_.ReportError = [this](const QString& text) { Error(text); };

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    BookView = new TBookCanvas(source_, this);
    BookView->setObjectName(QStringLiteral("BooKs"));
    UndoStack = new QUndoStack(this);
    auto* menus = new QMenuBar(this);
    EditMenu = menus->addMenu(QStringLiteral("&Edit"));
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    // The undo and redo actions follow the stack's state and texts. Redo also answers Ctrl+Shift+Z
    // as well as the platform's redo key.
    undo = UndoStack->createUndoAction(this, QStringLiteral("Undo"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setShortcut(QKeySequence::Undo);
    redo = UndoStack->createRedoAction(this, QStringLiteral("Redo"));
    redo->setObjectName(QStringLiteral("redo"));
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
    EditMenu->addAction(undo);
    EditMenu->addAction(redo);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menus);
    layout->addWidget(ToolBar1);
    layout->addWidget(BookView, 1);
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    layout->addWidget(StatusBar);

    QStyle* st = style();
    // Makes each toolbar action with a standard style icon and the hint as both tooltip and status
    // tip, with its handler connected to triggered.
    auto action = [this](const char* name, const QString& caption, const QString& hint, QStyle::StandardPixmap icon,
                         void (TForm4::*handler)()) {
        auto* a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    (void)st;
    addnewpage = action("addnewpage", QStringLiteral("new paper"), QStringLiteral("new paper"), QStyle::SP_FileIcon,
                        &TForm4::addnewpageExecute);
    widthpaper = action("widthpaper", QStringLiteral("new paper"), QStringLiteral("new paper"), QStyle::SP_FileIcon,
                        &TForm4::widthpaperExecute);
    deletepaper = action("deletepaper", QStringLiteral("delete"), QStringLiteral("delete the paper"),
                         QStyle::SP_TrashIcon, &TForm4::deletepaperExecute);
    defaultstyle = action("defaultstyle", QStringLiteral("default"), QStringLiteral("default style"),
                          QStyle::SP_FileDialogDetailedView, &TForm4::defaultstyleExecute);
    zoomIn = action("zoomout", QStringLiteral("zoom in"), QStringLiteral("zoom in"), QStyle::SP_ArrowUp,
                     &TForm4::zoomInExecute);
    zoomOut = action("zoonin", QStringLiteral("zoom out"), QStringLiteral("zoom out"), QStyle::SP_ArrowDown,
                    &TForm4::zoomOutExecute);
    loadstyle = action("loadstyle", QStringLiteral("open"), QStringLiteral("open style"), QStyle::SP_DialogOpenButton,
                       &TForm4::loadstyleExecute);
    savecustom = action("savecustom", QStringLiteral("save"), QStringLiteral("save style"),
                        QStyle::SP_DialogSaveButton, &TForm4::savecustomExecute);
    print = action("print", QStringLiteral("print"), QStringLiteral("print"), QStyle::SP_ComputerIcon,
                   &TForm4::printExecute);
    exportpdf = action("exportpdf", QStringLiteral("PDF"), QStringLiteral("Export to PDF..."),
                       QStyle::SP_DriveFDIcon, &TForm4::exportpdfExecute);
    magnify = action("magnify", QStringLiteral("magnify"), QStringLiteral("magnify"), QStyle::SP_FileDialogContentsView,
                     &TForm4::magnifyExecute);
    // Exit goes through reject, so a changed layout is offered for saving first.
    backmain = action("backmain", QStringLiteral("exit"), QStringLiteral("exit"), QStyle::SP_DialogCloseButton,
                      &QDialog::reject);
    for (QAction* a : {addnewpage, widthpaper, deletepaper, defaultstyle, zoomIn, zoomOut, loadstyle, savecustom,
                       print, exportpdf, magnify, backmain}) {
        ToolBar1->addAction(a);
    }
    print->setShortcut(QKeySequence::Print);
    zoomIn->setShortcut(QKeySequence::ZoomIn);
    zoomOut->setShortcut(QKeySequence::ZoomOut);
    // Both new-page actions stay hidden, though the constructor still calls addnewpageExecute
    // directly.
    addnewpage->setVisible(false);
    widthpaper->setVisible(false);

    PagePopup = new QMenu(this);
    PagePopup->setObjectName(QStringLiteral("PagePopup"));
    // Add text and Add picture place their item at menuPoint_, which is recorded when the page
    // menu opens.
    AddText = PagePopup->addAction(QStringLiteral("Add text"), this, &TForm4::AddTextExecute);
    AddPicture = PagePopup->addAction(QStringLiteral("Add picture"), this, &TForm4::AddPictureExecute);
    PagePopup->addSeparator();
    AllDelete = PagePopup->addAction(QStringLiteral("All delete"), this, &TForm4::AllDeleteExecute);
    ExitItem = PagePopup->addAction(QStringLiteral("Exit"), this, &QDialog::reject);
    ItemPopup = new QMenu(this);
    ItemPopup->setObjectName(QStringLiteral("ItemPopup"));
    moveimage = ItemPopup->addAction(QStringLiteral("move"), this, &TForm4::moveimageExecute);
    moveimage->setObjectName(QStringLiteral("moveimage"));
    editimage = ItemPopup->addAction(QStringLiteral("edit"), this, &TForm4::editimageExecute);
    editimage->setObjectName(QStringLiteral("editimage"));
    deleteimage = ItemPopup->addAction(QStringLiteral("delete"), this, &TForm4::deleteimageExecute);
    deleteimage->setObjectName(QStringLiteral("deleteimage"));

    Form8 = new EditChartDialog(this);
    magnifyfrm = new MagnifyDialog(this);

    // Selection, context menus and item moves on any page reach the window only through these
    // callbacks; each move becomes one undoable step.
    BookView->OnSelect = [this](QWidget* w) { SelectControl(w); };
    BookView->OnContextMenu = [this](QWidget* w, QPoint at) { ShowMenu(w, at); };
    BookView->OnItemMoved = [this](QWidget* item, const TRect& before, const TRect& after) {
        UndoStack->push(new MoveItemCommand(item, before, after));
    };

    source_.XFactor = 1;
    source_.YFactor = 1;
    // The book starts with one portrait page. PageCount is 0 at this point, so the first page does
    // not count as a change.
    addnewpageExecute();
}

QString TForm4::ChooseFile(const QString& title, const QString& folder, const QString& filter, bool save) {
    // A set FileNameHook replaces the file dialog entirely. Every caller takes an empty name as a
    // cancel.
    if (FileNameHook) return FileNameHook(title, folder, filter, save);
    return AskFileNameQuietly(this, title, folder, filter, save);
}

void TForm4::Error(const QString& text) {
    // A set ErrorHook receives the message instead of a message box.
    if (ErrorHook) return ErrorHook(text);
    QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
}

void TForm4::ActionsUpdate() {
    // Page actions need a current page; move and edit need a movable chart selected; delete needs
    // any selected item.
    deletepaper->setEnabled(CurrentPage != nullptr);
    AddText->setEnabled(CurrentPage != nullptr);
    AddPicture->setEnabled(CurrentPage != nullptr);
    TChart2* chart = SelectedChart();
    moveimage->setEnabled(chart && chart->Movable);
    editimage->setEnabled(chart && chart->Movable);
    deleteimage->setEnabled(SelectedItem != nullptr);
}

TChart2* TForm4::SelectedChart() const { return qobject_cast<TChart2*>(SelectedItem.data()); }

void TForm4::ShowMenu(QWidget* target, QPoint globalPos) {
    SelectControl(target);
    ActionsUpdate();
    // Items get the item menu and anything else gets the page menu. For the page menu, the click
    // position is kept in the target's coordinates for adding text or pictures.
    if (AsItem(target)) {
        ItemPopup->exec(globalPos);
    } else {
        menuPoint_ = target->mapFromGlobal(globalPos);
        PagePopup->exec(globalPos);
    }
}

void TForm4::SelectControl(QWidget* control) {
    // The selection is cleared first, so choosing a page deselects the item. The current page
    // changes only when a page is chosen.
    SelectedItem = nullptr;
    if (AsItem(control)) {
        SelectedItem = control;
        control->setFocus(Qt::MouseFocusReason);
        // Raising moves the item to the end of the page's children, so RenderPage draws it over
        // the others.
        control->raise();
    } else if (auto* page = qobject_cast<TpageCanvas*>(control)) {
        CurrentPage = page;
        page->setFocus(Qt::MouseFocusReason);
    }
    ActionsUpdate();
}

// Page additions and deletions are not undo commands, so a flag records them. Item changes count
// while the undo stack is away from its clean state.
bool TForm4::LayoutChanged() const { return pagesChanged_ || !UndoStack->isClean(); }

void TForm4::LayoutSaved() {
    pagesChanged_ = false;
    UndoStack->setClean();
}

void TForm4::reject() {
    // Without changes the dialog simply closes.
    if (LayoutChanged()) {
        const QString question = QStringLiteral("The layout has changed. Save it as a style?");
        const QMessageBox::StandardButton answer =
            CloseQuestionHook ? CloseQuestionHook(question)
                              : QMessageBox::question(this, windowTitle(), question,
                                                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                                      QMessageBox::Yes);
        if (answer == QMessageBox::Cancel) return;
        // Saving can end with nothing saved: a cancelled file dialog, a layout without items or a
        // failed write.
        if (answer == QMessageBox::Yes) {
            savecustomExecute();
            if (LayoutChanged()) return;  // not saved: the window stays
        } else {
            // the book keeps the layout; it is not asked about again
            LayoutSaved();
        }
    }
    QDialog::reject();
}

void TForm4::addnewpageExecute() {
    // Only pages beyond the first count as a change, which keeps the constructor's initial page
    // from marking the layout changed.
    if (BookView->PageCount > 0) pagesChanged_ = true;
    CurrentPage = BookView->AddPortraitPage(kPortraitKind);
    BookPageKind = kPortraitKind;
    ActionsUpdate();
}

void TForm4::widthpaperExecute() {
    pagesChanged_ = true;
    // A landscape page also switches BookPageKind, which chooses the default style and the page
    // kind stored when a style is saved.
    CurrentPage = BookView->AddLandscapePage(kLandscapeKind);
    BookPageKind = kLandscapeKind;
    ActionsUpdate();
}

void TForm4::deletepaperExecute() {
    // Nothing happens without a current page or when the answer is not Yes.
    if (!CurrentPage) return;
    const QString question = QStringLiteral("Are you sure to delete the %1 page?").arg(CurrentPage->PageNumber);
    const bool yes = AskHook ? AskHook(question)
                             : QMessageBox::warning(this, QApplication::applicationDisplayName(), question,
                                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (!yes) return;
    // A selected item on the deleted page is forgotten before the page goes.
    if (SelectedItem && SelectedItem->parentWidget() == CurrentPage) SelectedItem = nullptr;
    // the items of the page go with it: their edits cannot be undone any more
    UndoStack->clear();
    pagesChanged_ = true;
    BookView->DeletePage(CurrentPage);
    CurrentPage = nullptr;
    ActionsUpdate();
}

void TForm4::defaultstyleExecute() {
    // Portrait books load paper/StyleDefaultv.ini and landscape books paper/StyleDefault.ini.
    LoadStyleFile(source_.PaperFile(BookPageKind == kLandscapeKind ? "StyleDefault.ini" : "StyleDefaultv.ini"));
}

// "zoom in" enlarges the pages by a quarter and "zoom out" takes that back.
void TForm4::zoomInExecute() {
    BookView->update();
    // ZoomPages(25) followed by ZoomPages(-20) returns to the start: 100 % becomes 125 %, and 125
    // % less a fifth is 100 % again.
    BookView->ZoomPages(25);
}

void TForm4::zoomOutExecute() {
    BookView->update();
    BookView->ZoomPages(-20);
}

bool TForm4::LoadStyleFile(const std::filesystem::path& path) {
    std::string bytes;
    std::error_code ec;
    // Only an existing file is read, capped at 1 MiB. A read failure stops before the book is
    // touched.
    if (!std::filesystem::exists(path, ec)) {
        // a missing style loads as an empty book
        bytes.clear();
    } else if (!ReadWholeFile(path, bytes, 1u << 20)) {
        Error(QStringLiteral("Cannot read the style file \"%1\".").arg(P(path)));
        return false;
    }
    const TStyleRead read = ReadStyle(IniFile::FromText(bytes));
    // A reading problem stops the load only when nothing at all was read. A partly read style is
    // loaded and the problem is shown afterwards.
    if (!read.Problem.empty() && read.Style.PageCount == 0 && read.Style.Items.empty()) {
        Error(QStringLiteral("%1: %2").arg(P(path), QString::fromStdString(read.Problem)));
        return false;
    }
    // The selection, the current page and the undo history refer to the old book's pages and
    // items, so they are dropped before loading.
    SelectedItem = nullptr;
    CurrentPage = nullptr;
    UndoStack->clear();
    const std::string problem = BookView->LoadStyle(read.Style);
    // A freshly loaded style counts as unchanged.
    pagesChanged_ = false;
    if (read.Style.PageCount > 0) {
        BookPageKind = read.Style.PageKind == kStyleLandscape ? kLandscapeKind : kPortraitKind;
        // The first page becomes current when the style has any pages.
        CurrentPage = BookView->PageAt(0);
    }
    ActionsUpdate();
    // Only the reading problem is shown here; the book's own problem text only makes the result
    // false.
    const std::string said = !read.Problem.empty() ? read.Problem : problem;
    if (!read.Problem.empty()) Error(QStringLiteral("%1: %2").arg(P(path), QString::fromStdString(said)));
    return said.empty();
}

void TForm4::loadstyleExecute() {
    const QString file = ChooseFile(QStringLiteral("open style"), P(source_.ProgramDirectory / "paper"),
                                    QStringLiteral("file(*.ini) (*.INI *.ini)"), false);
    if (file.isEmpty()) return;
    std::error_code ec;
    // The extension is checked before the file's existence. A chosen name that does not exist is
    // ignored without a message.
    if (!HasExtension(file, QStringLiteral(".ini"))) {
        Error(QStringLiteral("\"%1\" is not a style file (*.ini).").arg(file));
        return;
    }
    if (!std::filesystem::exists(F(file), ec)) return;
    LoadStyleFile(F(file));
}

bool TForm4::SaveStyleFile(const std::filesystem::path& path) {
    const TStyle style = BookView->CurrentStyle(BookPageKind);
    // A layout with no items is not saved and gives no message, so a close that asked to save
    // stays open.
    if (style.Items.empty()) return false;
    std::string what;
    // The style text is written first and the side files after it. The layout is marked saved only
    // when both succeed.
    if (const std::error_code e = WriteFileSafely(path, StyleText(style), &what)) {
        Error(QStringLiteral("Error %1: %2").arg(QString::fromStdString(what), QString::fromStdString(e.message())));
        return false;
    }
    const std::string side = SaveSideFiles(*BookView);
    if (!side.empty()) {
        Error(QString::fromStdString(side));
        return false;
    }
    LayoutSaved();
    return true;
}

void TForm4::savecustomExecute() {
    const QString file = ChooseFile(QStringLiteral("save style"), P(source_.ProgramDirectory / "paper"),
                                    QStringLiteral("save file(*.ini) (*.ini)"), true);
    if (file.isEmpty()) return;
    // The chosen name passes through StyleFileName before saving.
    SaveStyleFile(F(QString::fromStdString(StyleFileName(file.toStdString()))));
}

void TForm4::magnifyExecute() {
    // The factors are read back whatever the dialog's result.
    magnifyfrm->exec();
    source_.XFactor = magnifyfrm->XFactor();
    source_.YFactor = magnifyfrm->YFactor();
}

TReportItem* TForm4::AddTextAt(QPoint pagePoint) {
    if (!CurrentPage) return nullptr;
    // A new free text is 185 x 89 with placeholder text, centred on the click point.
    auto* memo = new TTextMemo;
    memo->setFrameShape(QFrame::NoFrame);
    memo->Movable = true;
    memo->ClassId = kFreeText;
    memo->setPlainText(QStringLiteral("please input text:"));
    memo->resize(185, 89);
    // The book watches the memo before it goes on the page, and the addition is then pushed as one
    // undoable step.
    BookView->Watch(memo);
    CurrentPage->InsertItem(memo);
    memo->move(pagePoint.x() - memo->width() / 2, pagePoint.y() - memo->height() / 2);
    UndoStack->push(new ItemsOnPageCommand(CurrentPage, {memo}, false, QStringLiteral("add text")));
    return memo;
}

void TForm4::AddTextExecute() { AddTextAt(menuPoint_); }

TReportItem* TForm4::AddPictureAt(QPoint pagePoint, const QString& file) {
    // Returns the new item, or null when there is no current page, no file name, or a picture that
    // cannot be loaded.
    if (!CurrentPage || file.isEmpty()) return nullptr;
    std::error_code ec;
    // A .bmp name that does not exist returns null with no message; other names go on to the
    // reader.
    if (HasExtension(file, QStringLiteral(".bmp")) && !std::filesystem::exists(F(file), ec)) return nullptr;
    QImageReader reader(file, "bmp");
    // The reader is held to the BMP format whatever the file contains, so other image data fails
    // and its error is shown.
    reader.setDecideFormatFromContent(false);
    const QImage picture = reader.read();
    if (picture.isNull()) {
        Error(QStringLiteral("Cannot load the picture \"%1\": %2").arg(file, reader.errorString()));
        return nullptr;
    }
    auto* image = new TEditImage;
    image->Picture = picture;
    image->ClassId = kPicture;
    image->resize(100, 100);
    BookView->Watch(image);
    CurrentPage->InsertItem(image);
    // The 100 x 100 picture is centred on the click point.
    image->move(pagePoint.x() - 50, pagePoint.y() - 50);
    UndoStack->push(new ItemsOnPageCommand(CurrentPage, {image}, false, QStringLiteral("add picture")));
    return image;
}

void TForm4::AddPictureExecute() {
    const QString file = ChooseFile(QStringLiteral("Add picture"), QString(), QStringLiteral("Bitmaps (*.bmp *.BMP)"), false);
    AddPictureAt(menuPoint_, file);
}

void TForm4::AllDeleteExecute() {
    if (!CurrentPage) return;
    std::vector<QWidget*> items;
    for (TReportItem* item : CurrentPage->Items()) items.push_back(item->Widget());
    // A page without items pushes nothing, so no empty undo step appears.
    if (items.empty()) return;
    if (SelectedItem && SelectedItem->parentWidget() == CurrentPage) SelectedItem = nullptr;
    // All items go into one command, so a single undo brings them all back.
    UndoStack->push(new ItemsOnPageCommand(CurrentPage, items, true, QStringLiteral("delete all")));
    ActionsUpdate();
}

void TForm4::moveimageExecute() {
    TChart2* chart = SelectedChart();
    if (!chart) return;
    // Turning zoom off lets CanMove report true, so the mouse can move the chart again.
    chart->SetAllowZoom(false);
    chart->Movable = true;
}

void TForm4::editimageExecute() {
    TChart2* chart = SelectedChart();
    if (!chart) return;
    // The model is copied before the dialog so that the command can restore it; a cancelled edit
    // pushes nothing.
    TChartModel before = chart->Model();
    if (Form8->EditChart(chart) != QDialog::Accepted) return;
    UndoStack->push(new ChartSettingsCommand(chart, std::move(before), chart->Model()));
    // The page is repainted because the page draws the chart.
    if (chart->parentWidget()) chart->parentWidget()->update();
}

void TForm4::deleteimageExecute() {
    QWidget* item = SelectedItem;
    // Only an item whose parent is a page can be deleted; otherwise nothing happens.
    auto* page = item ? qobject_cast<TpageCanvas*>(item->parentWidget()) : nullptr;
    if (!page) return;
    SelectedItem = nullptr;
    UndoStack->push(new ItemsOnPageCommand(page, {item}, true, QStringLiteral("delete")));
    ActionsUpdate();
}

}  // namespace rugolens::report
