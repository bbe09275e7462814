/*
 * Turns a report book into paper output and runs the report without a window. PaintBookOnPaper
 * draws every page on a paged device, and PrintBook wraps it with a painter of its own.
 * ExportBookToPdf renders through a QPdfWriter into memory and then writes the bytes to the
 * target. RunReportCommand resolves the style path and makes sure a QApplication exists.
 * RunReportJob then reads the style, loads each measurement file, builds the book's pages and
 * items from them and exports a PDF, returning 0, 2 or 6 with its messages written to err.
 */
#include "report/ReportBook.h"

#include "analysis/MeasurementRecord.h"
#include "files/FileError.h"
#include "files/MeasurementFile.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "platform/SafeFile.h"
#include "report/ReportFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <ostream>

namespace rugolens::report {

void PaintBookOnPaper(TBookCanvas& book, QPainter& painter, QPagedPaintDevice& device) {
    // The page fills the paper; a device that cannot print its edges leaves
    // them out instead of shrinking the page into what it can print.
    const int dpi = device.logicalDpiX() > 0 ? device.logicalDpiX() : 72;
    // Both rectangles are in device pixels at the device's own resolution. A device that reports
    // no resolution is taken as 72 dpi.
    const QPageLayout layout = device.pageLayout();
    const QRect paper = layout.fullRectPixels(dpi);
    const QRect printable = layout.paintRectPixels(dpi);
    painter.save();
    // The painter's origin is at the printable area's corner, so shifting it by paper minus
    // printable puts the page's origin on the paper's corner. With a 100-pixel unprintable left
    // strip the shift is -100 in x, and that strip of the page falls off the paper.
    painter.translate(paper.topLeft() - printable.topLeft());
    // PrintPages gets the whole paper size and a callback that starts the next device page.
    book.PrintPages(painter, paper.width(), paper.height(), [&device] { device.newPage(); });
    painter.restore();
}

void PrintBook(TBookCanvas& book, QPagedPaintDevice& device) {
    // The painter begins on the device here and ends when it leaves this scope, which finishes the
    // output.
    QPainter painter(&device);
    PaintBookOnPaper(book, painter, device);
}

namespace {

void SetUpPdf(QPdfWriter& writer, uint8_t bookPageKind) {
    // RenderPage sizes the paper from the device's resolution, so 600 dpi keeps the items' fonts
    // and lines fine. The zero-margin A4 layout makes the printable area equal to the paper, so
    // PaintBookOnPaper shifts by nothing.
    writer.setResolution(600);
    writer.setTitle(QString::fromLatin1(kPrintJobTitle));
    writer.setCreator(QStringLiteral("rugolens"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4),
                                     bookPageKind == kLandscapeKind ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
}

}  // namespace

QString ExportBookToPdf(TBookCanvas& book, uint8_t bookPageKind, const std::filesystem::path& target) {
    // A book without pages gives an error text and writes no file.
    if (book.PageCount <= 0) return QStringLiteral("The book has no pages.");
    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        SetUpPdf(writer, bookPageKind);
        PrintBook(book, writer);
    }
    std::string what;
    // A non-zero error code means the write failed; the message joins what with the code's text.
    if (const std::error_code e =
            WriteFileSafely(target, std::string_view(pdf.constData(), static_cast<size_t>(pdf.size())), &what)) {
        return QStringLiteral("Error %1: %2").arg(QString::fromStdString(what), QString::fromStdString(e.message()));
    }
    return {};
}

std::string ReportTitle(const std::filesystem::path& programDirectory) {
    const IniFile cfg(programDirectory / "SysCfg.ini");
    // The stored title is converted from GBK to UTF-8; the third argument is the default.
    return GbkToUtf8(cfg.ReadString("REPORT", "TITLE", "Report of Surface Roughness Tester"));
}

int RunReportJob(const TReportJob& job, std::ostream& err) {
    std::string bytes;
    // The style file is capped at 1 MiB (1u << 20 bytes). A larger, missing or unreadable file
    // ends the job with exit code 6.
    if (!ReadWholeFile(job.Style, bytes, 1u << 20)) {
        err << "rugolens-cli: cannot read the style file " << job.Style << '\n';
        return 6;
    }
    const TStyleRead read = ReadStyle(IniFile::FromText(bytes));
    // A problem in reading the style is fatal here, and so is a style without pages.
    if (!read.Problem.empty()) {
        err << "rugolens-cli: " << job.Style.string() << ": " << read.Problem << '\n';
        return 6;
    }
    if (read.Style.PageCount == 0) {
        err << "rugolens-cli: the style " << job.Style.string() << " has no pages\n";
        return 6;
    }
    // The style's orientation decides every page of the book.
    const uint8_t pageKind = read.Style.PageKind == kStyleLandscape ? kLandscapeKind : kPortraitKind;

    // A measurement file into the record; false (and said) when it cannot be read.
    auto load = [&err](TMeasurementRecord& record, const std::filesystem::path& file) {
        // Each exception from loading becomes one line on err and a false result, which the
        // callers turn into exit code 6.
        try {
            LoadMeasurementFile(record, file.string());
            return true;
        } catch (const std::exception& e) {
            err << "rugolens-cli: " << file.string() << ": " << e.what() << '\n';
            return false;
        }
    };

    TReportSource source;
    if (job.Tolerance) {
        // An unreadable tolerance is a bad argument (exit code 2), reported before any measurement
        // file is opened.
        const ToleranceParse parse = ParseTolerance(*job.Tolerance, IsoParameterLabels());
        if (!parse.Ok()) {
            err << "rugolens-cli: the tolerance cannot be read: " << parse.Message << '\n';
            return 2;
        }
        // One part: every file's values in the unit system of the first.
        std::vector<MeasurementValues> part;
        // The files are loaded once here to judge the part and loaded again below for the pages.
        // This one record is refilled for every file.
        auto record = std::make_unique<TMeasurementRecord>();
        for (const std::filesystem::path& file : job.Files) {
            if (!load(*record, file)) return 6;
            // The first file is read with -1; each later one is asked for the first file's
            // UnitSystem, so all of the part's values share one unit system.
            part.push_back(ValuesOfMeasurement(*record, part.empty() ? -1 : part.front().UnitSystem));
        }
        source.Part = JudgeMeasurements(parse.Limits, part);
    }
    source.ProgramDirectory = job.ProgramDirectory;
    source.Title = ReportTitle(job.ProgramDirectory);
    source.Logo = QImage(QString::fromStdString((job.ProgramDirectory / "logo.bmp").string()));
    std::string sideFileError;
    // Errors from the book's side files land in sideFileError, which is printed when an item
    // cannot be created.
    source.ReportError = [&sideFileError](const QString& text) { sideFileError = text.toStdString(); };

    // The pages are laid out as on the report window at its first size, which
    // the shipped styles are drawn for.
    TBookCanvas book(source);
    book.SetLayoutWidth(kStyleBookWidth);
    auto record = std::make_unique<TMeasurementRecord>();
    // The source points at one record that each file refills. Each page gets its own copy of the
    // frame texts in FixedTexts, so earlier pages keep their own measurement's texts.
    source.Record = record.get();
    std::vector<TpageCanvas*> pages;
    for (const std::filesystem::path& file : job.Files) {
        if (!load(*record, file)) return 6;
        // each measurement gets the style's pages with its own frame texts
        TReportRow row = job.Row;
        // Without a row date, the date is the first ten characters of the measurement's date-time
        // text (all of it when shorter). The frame texts are then built again with that date.
        if (row.Date.empty()) {
            const std::string dateTime = FrameTextsFor(*record, row, source.Title).DateTime;
            row.Date = dateTime.substr(0, 10);
        }
        const TFrameTexts texts = FrameTextsFor(*record, row, source.Title);
        // first is the index of this file's first page; a style item's PageNumber is added to it
        // to pick the page within the current file.
        const int first = book.PageCount;
        for (int i = 0; i < read.Style.PageCount; ++i) {
            TpageCanvas* page =
                pageKind == kLandscapeKind ? book.AddLandscapePage(kLandscapeKind) : book.AddPortraitPage(kPortraitKind);
            page->FixedTexts = texts;
        }
        for (const TStyleItem& s : read.Style.Items) {
            TReportItem* item = book.CreateItem(s.ClassId);
            // CreateItem gives null when an item cannot be made; the reason is whatever the book
            // reported through ReportError.
            if (!item) {
                err << "rugolens-cli: " << job.Style.string() << ": " << sideFileError << '\n';
                return 6;
            }
            TpageCanvas* page = book.PageAt(first + s.PageNumber);
            page->InsertItem(item);
            item->SetBounds({s.Left, s.Top, s.Width, s.Height});
        }
    }
    const QString problem = ExportBookToPdf(book, pageKind, job.Out);
    // Any text here means the PDF was not written, which ends the job with exit code 6.
    if (!problem.isEmpty()) {
        err << "rugolens-cli: " << problem.toStdString() << '\n';
        return 6;
    }
    return 0;
}

int RunReportCommand(TReportJob job, std::ostream& err) {
    std::error_code ec;
    // A relative style that does not exist as given is looked up in the program's paper folder:
    // "StyleDefault" tries paper/StyleDefault, then paper/StyleDefault.ini. If neither exists, the
    // path stays as it was and the job reports it.
    if (!std::filesystem::exists(job.Style, ec) && job.Style.is_relative()) {
        for (std::filesystem::path candidate : {job.ProgramDirectory / "paper" / job.Style,
                                                job.ProgramDirectory / "paper" / (job.Style.string() + ".ini")}) {
            if (std::filesystem::exists(candidate, ec)) {
                job.Style = candidate;
                break;
            }
        }
    }
    // Inside a running application the job uses that application.
    if (QApplication::instance()) return RunReportJob(job, err);
    // The offscreen platform lets the job run without a display; a QT_QPA_PLATFORM that is already
    // set is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv stay alive until app is destroyed at the end of this function, as QApplication
    // requires of its arguments.
    int argc = 1;
    char name[] = "rugolens-cli";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    return RunReportJob(job, err);
}

}  // namespace rugolens::report
