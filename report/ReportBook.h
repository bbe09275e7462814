// The whole book on paper: rendering every page into a PDF document, and the
// report of measurement files without a window (rugolens-cli report).
#pragma once

#include "report/BookCanvas.h"

#include <QString>

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace rugolens::report {

// The job title of printed books.
inline constexpr const char* kPrintJobTitle = "Surface Roughness Tester";

// Renders every page of the book onto a paged device (a printer, a PDF writer
// or "Scrivex PDF"), each book page on the whole sheet of paper, a new page
// between two book pages. The screen shows a page through the same drawing.
void PrintBook(TBookCanvas& book, QPagedPaintDevice& device);
// The same with a painter already begun on the device.
void PaintBookOnPaper(TBookCanvas& book, QPainter& painter, QPagedPaintDevice& device);

// The book as a PDF of A4 pages in the book's orientation: text stays text,
// charts are vector paths. Written beside the target and moved over it; the
// error text is empty on success.
QString ExportBookToPdf(TBookCanvas& book, uint8_t bookPageKind, const std::filesystem::path& target);

struct TReportJob {
    std::filesystem::path Style;               // a style file
    std::vector<std::filesystem::path> Files;  // .SRT measurements, one style's pages each
    std::filesystem::path Out;                 // the PDF
    std::filesystem::path ProgramDirectory;    // paper/, logo.bmp, SysCfg.ini
    TReportRow Row;                            // the data manager's row, when there is one
    // A tolerance as a drawing writes it: the files are then one part's
    // measurements in the order measured, and the verdict and statistics
    // items show that part's on every page. None: the items show a dash.
    std::optional<std::string> Tolerance{};
};

// Exit codes as rugolens-cli has them: 0, 2 bad argument (a tolerance that
// cannot be read included), 6 a file could not be read or written. The
// verdict does not change the exit code: the report is written either way. Needs a QApplication (the offscreen platform will do).
int RunReportJob(const TReportJob& job, std::ostream& err);

// RunReportJob with an application of its own on the offscreen platform
// (unless another platform is asked for), for programs without windows. The
// style is a path, or a name in the program's paper/ folder.
int RunReportCommand(TReportJob job, std::ostream& err);

// The report title of SysCfg.ini, [REPORT] TITLE, with its default.
std::string ReportTitle(const std::filesystem::path& programDirectory);

}  // namespace rugolens::report
