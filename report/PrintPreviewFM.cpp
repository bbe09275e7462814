/*
 * Runs the report preview dialog: a toolbar and two popup menus drive a book canvas of report
 * pages. Between commands the dialog keeps the current page, the selected item and the page kind
 * of the book. Clicks and context menus on the canvas come back through its callbacks into
 * SelectControl and ShowMenu. Commands that change the selection or the pages end in
 * ActionsUpdate, which enables the actions from that state. Style files, printing and PDF export
 * are handed to report functions with the canvas as input. File choice, error messages, the delete
 * question, the printer choice and the print dialog can each be replaced by a hook when one is
 * set.
 */
#include "report/PrintPreviewFM.h"
#include "database/QuietFileDialog.h"

#include "platform/IniFile.h"
#include "platform/SafeFile.h"
#include "report/ReportBook.h"
#include "report/ReportFiles.h"
#ifdef RUGOLENS_SCRIVEX_PRINT
#include "printer/settings-ui/JobDialogs.h"
#include "report/ScrivexPrint.h"
#endif

#include <QAction>
#include <QKeySequence>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFileDialog>
#include <QImageReader>
#include <QMenu>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace rugolens::report {

namespace {

// Both conversions go through a std::string. The Qt side reads and writes UTF-8, and the path side
// is whatever std::filesystem makes of a narrow string.
QString P(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }
std::filesystem::path F(const QString& s) { return std::filesystem::path(s.toStdString()); }

// The suffix test ignores case, so "A.INI" matches ".ini".
bool HasExtension(const QString& file, const QString& ext) { return file.endsWith(ext, Qt::CaseInsensitive); }

}  // namespace

// The source's program directory, title, logo and error callback are set before the canvas is made
// from it. The logo is read from logo.bmp in the program directory and stays a null image when
// that file cannot be loaded.
TForm4::TForm4(const std::filesystem::path& programDirectory, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Preview"));
    resize(1000, 750);
    source_.ProgramDirectory = programDirectory;
    source_.Title = ReportTitle(programDirectory);
    source_.Logo = QImage(P(programDirectory / "logo.bmp"));
    source_.ReportError = [this](const QString& text) { Error(text); };

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    BooKs = new TBookCanvas(source_, this);
    BooKs->setObjectName(QStringLiteral("BooKs"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(BooKs, 1);

    QStyle* st = style();
    // Builds one action with a standard icon from the style, the same hint as its tooltip and
    // status tip, and the handler connected to triggered.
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
    zoomout = action("zoomout", QStringLiteral("zoom in"), QStringLiteral("zoom in"), QStyle::SP_ArrowDown,
                     &TForm4::zoomoutExecute);
    zoonin = action("zoonin", QStringLiteral("zoom out"), QStringLiteral("zoom out"), QStyle::SP_ArrowUp,
                    &TForm4::zooninExecute);
    loadstyle = action("loadstyle", QStringLiteral("open"), QStringLiteral("open style"), QStyle::SP_DialogOpenButton,
                       &TForm4::loadstyleExecute);
    savecustom = action("savecustom", QStringLiteral("save"), QStringLiteral("save style"),
                        QStyle::SP_DialogSaveButton, &TForm4::savecustomExecute);
    print = action("print", QStringLiteral("print"), QStringLiteral("print"), QStyle::SP_ComputerIcon,
                   &TForm4::printExecute);
    exportpdf = action("exportpdf", QStringLiteral("PDF"), QStringLiteral("export to PDF"),
                       QStyle::SP_DriveFDIcon, &TForm4::exportpdfExecute);
    magnify = action("magnify", QStringLiteral("magnify"), QStringLiteral("magnify"), QStyle::SP_FileDialogContentsView,
                     &TForm4::magnifyExecute);
    backmain = action("backmain", QStringLiteral("exit"), QStringLiteral("exit"), QStyle::SP_DialogCloseButton,
                      &QDialog::reject);
    // The toolbar shows the actions in this order.
    for (QAction* a : {addnewpage, widthpaper, deletepaper, defaultstyle, zoomout, zoonin, loadstyle, savecustom,
                       print, exportpdf, magnify, backmain}) {
        ToolBar1->addAction(a);
    }
    print->setShortcut(QKeySequence::Print);
    // Both new-page actions stay hidden; the constructor adds the first page itself.
    addnewpage->setVisible(false);
    widthpaper->setVisible(false);

    // The page menu adds items at the point where it was opened, and the item menu acts on
    // SelectedItem.
    PagePopup = new QMenu(this);
    PagePopup->setObjectName(QStringLiteral("PagePopup"));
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

    Form8 = new TForm8(this);
    magnifyfrm = new Tmagnifyfrm(this);

    BooKs->OnSelect = [this](QWidget* w) { SelectControl(w); };
    BooKs->OnContextMenu = [this](QWidget* w, QPoint at) { ShowMenu(w, at); };

    source_.XFactor = 1;
    source_.YFactor = 1;
    // the first page is made before the window has a size of its own
    BooKs->SetLayoutWidth(kStyleBookWidth);
    addnewpageExecute();
}

QString TForm4::ChooseFile(const QString& title, const QString& folder, const QString& filter, bool save) {
    if (FileNameHook) return FileNameHook(title, folder, filter, save);
    return AskFileNameQuietly(this, title, folder, filter, save);
}

void TForm4::Error(const QString& text) {
    if (ErrorHook) return ErrorHook(text);
    QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
}

// Once the dialog is shown, the fixed style width is replaced by 0. By then the first page has
// already been made at style size.
void TForm4::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    BooKs->SetLayoutWidth(0);
}

// Page commands need a current page. Move and edit need a selected chart that is movable. Delete
// needs any selected item.
void TForm4::ActionsUpdate() {
    deletepaper->setEnabled(CurrentPage != nullptr);
    AddText->setEnabled(CurrentPage != nullptr);
    AddPicture->setEnabled(CurrentPage != nullptr);
    TChart2* chart = SelectedChart();
    moveimage->setEnabled(chart && chart->Movable);
    editimage->setEnabled(chart && chart->Movable);
    deleteimage->setEnabled(SelectedItem != nullptr);
}

// The result is null when nothing is selected or when the selection is not a chart.
TChart2* TForm4::SelectedChart() const { return qobject_cast<TChart2*>(SelectedItem.data()); }

// Selecting first makes the enabled actions match the widget under the mouse. For a page, the
// point is kept in page coordinates, where AddTextExecute and AddPictureExecute later centre the
// new item.
void TForm4::ShowMenu(QWidget* target, QPoint globalPos) {
    SelectControl(target);
    ActionsUpdate();
    if (AsItem(target)) {
        ItemPopup->exec(globalPos);
    } else {
        menuPoint_ = target->mapFromGlobal(globalPos);
        PagePopup->exec(globalPos);
    }
}

// The selection is always cleared first, so a click on a page leaves no item selected. An item is
// raised above its siblings, but clicking it leaves CurrentPage unchanged.
void TForm4::SelectControl(QWidget* control) {
    SelectedItem = nullptr;
    if (AsItem(control)) {
        SelectedItem = control;
        control->setFocus(Qt::MouseFocusReason);
        control->raise();
    } else if (auto* page = qobject_cast<TpageCanvas*>(control)) {
        CurrentPage = page;
        page->setFocus(Qt::MouseFocusReason);
    }
    ActionsUpdate();
}

// BookPageKind chooses the default style, the kind saved with a style and the print orientation.
void TForm4::addnewpageExecute() {
    CurrentPage = BooKs->AddPortraitPage(kPortraitKind);
    BookPageKind = kPortraitKind;
    ActionsUpdate();
}

void TForm4::widthpaperExecute() {
    CurrentPage = BooKs->AddLandscapePage(kLandscapeKind);
    BookPageKind = kLandscapeKind;
    ActionsUpdate();
}

// Without a yes, nothing changes. A selected item on this page is dropped before the page goes, so
// SelectedItem keeps no widget of the deleted page.
void TForm4::deletepaperExecute() {
    if (!CurrentPage) return;
    const QString question = QStringLiteral("Are you sure to delete the %1 page?").arg(CurrentPage->PageNumber);
    const bool yes = AskHook ? AskHook(question)
                             : QMessageBox::warning(this, QApplication::applicationDisplayName(), question,
                                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    if (!yes) return;
    if (SelectedItem && SelectedItem->parentWidget() == CurrentPage) SelectedItem = nullptr;
    BooKs->DeletePage(CurrentPage);
    CurrentPage = nullptr;
    ActionsUpdate();
}

// A landscape book loads StyleDefault.ini and a portrait one loads StyleDefaultv.ini, both from
// the source's paper files.
void TForm4::defaultstyleExecute() {
    LoadStyleFile(source_.PaperFile(BookPageKind == kLandscapeKind ? "StyleDefault.ini" : "StyleDefaultv.ini"));
}

void TForm4::zoomoutExecute() {
    BooKs->update();
    BooKs->ZoomPages(-20);
}

void TForm4::zooninExecute() {
    BooKs->update();
    BooKs->ZoomPages(20);
}

// A file that cannot be read is reported and nothing changes. A read problem stops the load only
// when the read produced neither pages nor items. Otherwise the partial style replaces the book
// and the problem is still shown. A problem reported by the canvas is not shown but makes the
// result false.
bool TForm4::LoadStyleFile(const std::filesystem::path& path) {
    std::string bytes;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // a missing style loads as an empty book
        bytes.clear();
    } else if (!ReadWholeFile(path, bytes, 1u << 20)) {
        Error(QStringLiteral("Cannot read the style file \"%1\".").arg(P(path)));
        return false;
    }
    const TStyleRead read = ReadStyle(IniFile::FromText(bytes));
    if (!read.Problem.empty() && read.Style.PageCount == 0 && read.Style.Items.empty()) {
        Error(QStringLiteral("%1: %2").arg(P(path), QString::fromStdString(read.Problem)));
        return false;
    }
    // Selection and current page are cleared before the canvas loads the style. They are set again
    // only from the new pages, and the page kind changes only when the style has pages.
    SelectedItem = nullptr;
    CurrentPage = nullptr;
    const std::string problem = BooKs->LoadStyle(read.Style);
    if (read.Style.PageCount > 0) {
        BookPageKind = read.Style.PageKind == kStyleLandscape ? kLandscapeKind : kPortraitKind;
        CurrentPage = BooKs->PageAt(0);
    }
    ActionsUpdate();
    const std::string said = !read.Problem.empty() ? read.Problem : problem;
    if (!read.Problem.empty()) Error(QStringLiteral("%1: %2").arg(P(path), QString::fromStdString(said)));
    return said.empty();
}

// Names without .ini are refused with a message. A name that does not exist returns silently, so
// only an existing file reaches LoadStyleFile, which would load an empty book for a missing one.
void TForm4::loadstyleExecute() {
    const QString file = ChooseFile(QStringLiteral("open style"), P(source_.ProgramDirectory / "paper"),
                                    QStringLiteral("file(*.ini) (*.INI *.ini)"), false);
    if (file.isEmpty()) return;
    std::error_code ec;
    if (!HasExtension(file, QStringLiteral(".ini"))) {
        Error(QStringLiteral("\"%1\" is not a style file (*.ini).").arg(file));
        return;
    }
    if (!std::filesystem::exists(F(file), ec)) return;
    LoadStyleFile(F(file));
}

// A book without items saves nothing and returns false without a message. The style is written
// first and the canvas's side files after it, so a side-file error leaves the style file already
// written.
bool TForm4::SaveStyleFile(const std::filesystem::path& path) {
    const TStyle style = BooKs->CurrentStyle(BookPageKind);
    if (style.Items.empty()) return false;
    std::string what;
    if (const std::error_code e = WriteFileSafely(path, StyleText(style), &what)) {
        Error(QStringLiteral("Error %1: %2").arg(QString::fromStdString(what), QString::fromStdString(e.message())));
        return false;
    }
    const std::string side = SaveSideFiles(*BooKs);
    if (!side.empty()) {
        Error(QString::fromStdString(side));
        return false;
    }
    return true;
}

// The result is dropped here. Write errors are shown inside SaveStyleFile, and an empty book
// silently saves nothing.
void TForm4::savecustomExecute() {
    const QString file = ChooseFile(QStringLiteral("save style"), P(source_.ProgramDirectory / "paper"),
                                    QStringLiteral("save file(*.ini) (*.ini)"), true);
    if (file.isEmpty()) return;
    SaveStyleFile(F(QString::fromStdString(StyleFileName(file.toStdString()))));
}

// A combo box of the offered names with OK and Cancel buttons; the first name is preselected.
PrinterChoiceDialog::PrinterChoiceDialog(const QStringList& printers, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrinterChoice"));
    setWindowTitle(QStringLiteral("Print"));
    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("printers"));
    printers_->addItems(printers);
    printers_->setMinimumContentsLength(24);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Printer:"), printers_);
    form->addRow(buttons);
}

// The text is empty when the list has no printers, and printExecute treats that as a cancel.
QString PrinterChoiceDialog::Printer() const { return printers_->currentText(); }

// The Scrivex entry comes first when the build includes it, followed by the system printers Qt
// reports.
QStringList TForm4::OfferedPrinters() {
    QStringList printers;
#ifdef RUGOLENS_SCRIVEX_PRINT
    printers += QString::fromLatin1(kScrivexPrinterTitle);
#endif
    printers += QPrinterInfo::availablePrinterNames();
    return printers;
}

// Merging is offered only when the merge library resolves its mergePdf entry. Printing uses the
// stored Scrivex settings, and a non-empty problem text is shown as an error. Without the build
// option the call does nothing.
void TForm4::PrintToScrivex() {
#ifdef RUGOLENS_SCRIVEX_PRINT
    const bool mergeAvailable = scrivex::MergeLibrary(ScrivexMergeLibrary()).mergePdf() != nullptr;
    scrivex::settings::QtDocumentDialogs dialogs(mergeAvailable, this);
    ScrivexBookPrinter printer(dialogs);
    const QString problem = printer.Print(*BooKs, BookPageKind, StoredScrivexSettings());
    if (!problem.isEmpty()) Error(problem);
#endif
}

// An empty choice, from Cancel or from an empty list, ends the command. A high-resolution printer
// gets the chosen name, the book's orientation and the job title. The book prints only when the
// print dialog or its hook accepts.
void TForm4::printExecute() {
    const QStringList printers = OfferedPrinters();
    QString chosen;
    if (PrinterChoiceHook) {
        chosen = PrinterChoiceHook(printers);
    } else {
        PrinterChoiceDialog choice(printers, this);
        if (choice.exec() == QDialog::Accepted) chosen = choice.Printer();
    }
    if (chosen.isEmpty()) return;
    if (chosen == QStringLiteral("Scrivex PDF")) {
        PrintToScrivex();
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(chosen);
    printer.setPageOrientation(BookPageKind == kLandscapeKind ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(QString::fromLatin1(kPrintJobTitle));
    bool accepted = false;
    if (PrintDialogHook) {
        accepted = PrintDialogHook(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted) return;
    PrintBook(*BooKs, printer);
}

// The suffix test ignores case, so "report.PDF" is kept as it is and "report" becomes
// "report.pdf".
void TForm4::exportpdfExecute() {
    QString file = ChooseFile(QStringLiteral("export to PDF"), QString(), QStringLiteral("PDF file(*.pdf) (*.pdf)"), true);
    if (file.isEmpty()) return;
    if (!HasExtension(file, QStringLiteral(".pdf"))) file += QStringLiteral(".pdf");
    const QString problem = ExportBookToPdf(*BooKs, BookPageKind, F(file));
    if (!problem.isEmpty()) Error(problem);
}

// The factors are read back after the dialog closes, whichever button closed it.
void TForm4::magnifyExecute() {
    magnifyfrm->exec();
    source_.XFactor = magnifyfrm->XFactor();
    source_.YFactor = magnifyfrm->YFactor();
}

// Without a current page the result is null. The memo is watched and inserted before it is moved,
// then centred on the point using integer halves: at (200, 100) its 185 x 89 box goes to (108,
// 56).
TReportItem* TForm4::AddTextAt(QPoint pagePoint) {
    if (!CurrentPage) return nullptr;
    auto* memo = new TTextMemo;
    memo->setFrameShape(QFrame::NoFrame);
    memo->Movable = true;
    memo->ClassId = kFreeText;
    memo->setPlainText(QStringLiteral("please input text:"));
    memo->resize(185, 89);
    BooKs->Watch(memo);
    CurrentPage->InsertItem(memo);
    memo->move(pagePoint.x() - memo->width() / 2, pagePoint.y() - memo->height() / 2);
    return memo;
}

void TForm4::AddTextExecute() { AddTextAt(menuPoint_); }

// Only names ending in .bmp are checked for existence, and a missing one returns null without a
// message. The reader is held to the bmp format rather than guessing from the content, so content
// that is not a bitmap gives a null image, which is reported. The picture is sized 100 x 100 and
// centred on the point.
TReportItem* TForm4::AddPictureAt(QPoint pagePoint, const QString& file) {
    if (!CurrentPage || file.isEmpty()) return nullptr;
    std::error_code ec;
    if (HasExtension(file, QStringLiteral(".bmp")) && !std::filesystem::exists(F(file), ec)) return nullptr;
    QImageReader reader(file, "bmp");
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
    BooKs->Watch(image);
    CurrentPage->InsertItem(image);
    image->move(pagePoint.x() - 50, pagePoint.y() - 50);
    return image;
}

// A cancelled file dialog gives an empty name, and AddPictureAt then does nothing.
void TForm4::AddPictureExecute() {
    const QString file = ChooseFile(QStringLiteral("Add picture"), QString(), QStringLiteral("Bitmaps (*.bmp *.BMP)"), false);
    AddPictureAt(menuPoint_, file);
}

// Each item is hidden, detached and left for the event loop to delete. A selection among them is
// cleared, so SelectedItem keeps no pointer to a widget about to be deleted.
void TForm4::AllDeleteExecute() {
    if (!CurrentPage) return;
    for (TReportItem* item : CurrentPage->Items()) {
        QWidget* w = item->Widget();
        if (SelectedItem == w) SelectedItem = nullptr;
        w->hide();
        w->setParent(nullptr);
        w->deleteLater();
    }
    CurrentPage->update();
    ActionsUpdate();
}

// Zooming on the chart is turned off and the chart is marked movable.
void TForm4::moveimageExecute() {
    TChart2* chart = SelectedChart();
    if (!chart) return;
    chart->SetAllowZoom(false);
    chart->Movable = true;
}

void TForm4::editimageExecute() {
    TChart2* chart = SelectedChart();
    if (!chart) return;
    Form8->EditChart(chart);
}

// Only a widget lying directly on a page is deleted; a selection with any other parent is left as
// it is. The widget is hidden and detached first, and its deletion waits for the event loop.
void TForm4::deleteimageExecute() {
    QWidget* item = SelectedItem;
    if (!item || !qobject_cast<TpageCanvas*>(item->parentWidget())) return;
    item->hide();
    item->setParent(nullptr);
    item->deleteLater();
    SelectedItem = nullptr;
    ActionsUpdate();
}

}  // namespace rugolens::report
