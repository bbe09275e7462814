// Printing the report window's book: the printer choice, "Scrivex PDF"
// inside this program, the system's queues, and the export to PDF.
#include "report/ReportWindow.h"
#include "database/QuietFileDialog.h"

#include "report/PrinterChoiceDialog.h"
#include "report/ReportBook.h"
#ifdef RUGOLENS_SCRIVEX_PRINT
#include "printer/settings-ui/JobDialogs.h"
#include "report/ScrivexPrint.h"
#endif

#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStatusBar>

namespace rugolens::report {

namespace {

// Converts through toStdString, so the path gets the string's UTF-8 bytes.
std::filesystem::path F(const QString& s) { return std::filesystem::path(s.toStdString()); }

// The comparison ignores case, so "Book.PDF" counts as having the extension and gets no second
// one.
bool HasExtension(const QString& file, const QString& ext) { return file.endsWith(ext, Qt::CaseInsensitive); }

}  // namespace

// The built-in printer comes first only in builds with Scrivex printing; without it the list holds
// just the system's printer names, possibly none.
QStringList TForm4::OfferedPrinters() {
    QStringList printers;
#ifdef RUGOLENS_SCRIVEX_PRINT
    printers += QString::fromLatin1(kScrivexPrinterTitle);
#endif
    printers += QPrinterInfo::availablePrinterNames();
    return printers;
}

// In builds without Scrivex printing this does nothing.
void TForm4::PrintToScrivex() {
#ifdef RUGOLENS_SCRIVEX_PRINT
    // Asks the merge library for its merge function; whether it has one is passed on to the
    // document dialogs.
    const bool mergeAvailable = scrivex::MergeLibrary(ScrivexMergeLibrary()).mergePdf() != nullptr;
    // the printer's dialogs speak the program's language
    scrivex::settings::installTranslation(QLocale().name());
    const scrivex::PdfDevMode settings = StoredScrivexSettings();
    scrivex::settings::QtDocumentDialogs dialogs(mergeAvailable, this);
    dialogs.setStartFolder(SaveAsStartFolder(settings, source_.ProgramDirectory));
    dialogs.setIconProvider(rugolens::NameOnlyIcons());  // file/ holds the database this program has open
    ScrivexBookPrinter printer(dialogs);
    const QString problem = printer.Print(*BookView, BookPageKind, settings);
    // A problem is reported as an error; a cancelled job or one with no known target leaves the
    // status bar as it was.
    if (!problem.isEmpty()) {
        Error(problem);
    } else if (!printer.Cancelled() && !printer.Target().isEmpty()) {
        StatusBar->showMessage(QStringLiteral("The PDF was written to %1").arg(printer.Target()));
    }
#endif
}

void TForm4::printExecute() {
    const QStringList printers = OfferedPrinters();
    QString chosen;
    // The hook, when set, replaces the choice dialog; an empty answer, like a rejected dialog,
    // ends the command with nothing printed.
    if (PrinterChoiceHook) {
        chosen = PrinterChoiceHook(printers);
    } else {
        PrinterChoiceDialog choice(printers, this);
        if (choice.exec() == QDialog::Accepted) chosen = choice.Printer();
    }
    if (chosen.isEmpty()) return;
    // The built-in printer bypasses QPrinter and the print dialog entirely.
    if (chosen == QStringLiteral("Scrivex PDF")) {
        PrintToScrivex();
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(chosen);
    // Only a landscape book turns the page; every other kind prints portrait.
    printer.setPageOrientation(BookPageKind == kLandscapeKind ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(QString::fromLatin1(kPrintJobTitle));
    bool accepted = false;
    if (PrintDialogHook) {
        accepted = PrintDialogHook(printer);
    } else {
        QPrintDialog dialog(&printer, this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    // A cancelled print dialog prints nothing and leaves the status bar unchanged.
    if (!accepted) return;
    PrintBook(*BookView, printer);
    StatusBar->showMessage(QStringLiteral("The book was sent to %1").arg(printer.printerName()));
}

void TForm4::exportpdfExecute() {
    QString file = ChooseFile(QStringLiteral("Export to PDF"), QString(), QStringLiteral("PDF file (*.pdf)"), true);
    if (file.isEmpty()) return;
    // For example "report" becomes "report.pdf", while "report.Pdf" is kept as typed.
    if (!HasExtension(file, QStringLiteral(".pdf"))) file += QStringLiteral(".pdf");
    const QString problem = ExportBookToPdf(*BookView, BookPageKind, F(file));
    if (!problem.isEmpty()) {
        Error(problem);
        return;
    }
    StatusBar->showMessage(QStringLiteral("The PDF was written to %1").arg(file));
}

}  // namespace rugolens::report
