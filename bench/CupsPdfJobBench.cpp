// Everyday jobs through a private CUPS server to the finished file: for each
// kind of job (a 50-page text PDF written by cairo, 20 pages of JPEG photos,
// 2,000 lines of plain text, a 19-page PostScript document, 10 pages of
// Chinese, Greek and Cyrillic text), the time from lp to the finished file on
// the Scrivex-PDF queue and, when printer-driver-cups-pdf is installed
// (bench/run_cups_pdf_job_bench.sh installs it), on a queue of that printer
// on the same server. The printers take turns run by run, so that each sees
// the same moments of a shared machine. A PostScript job is also timed drawn
// again (ScrivexRender=Redraw: Ghostscript, then the graphics driver), the
// route such jobs took before Ghostscript applied the settings itself. Each
// run prints one line; the medians end in a table.
//
//   cups_pdf_job_bench [runs] [kind ...]     kinds: text-pdf photos plain-text postscript cjk
#include "tests/printer/CupsServer.h"

#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Scrivex2.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace printertest;
using Clock = std::chrono::steady_clock;

namespace {

void shareFile(const fs::path& file) {
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

// 50 pages of text and a bar, made by Ghostscript and written again by cairo.
fs::path textPdf(const fs::path& folder) {
    std::string program = "/Helvetica findfont 11 scalefont setfont";
    for (int page = 1; page <= 50; ++page) {
        program += " 0.2 0.4 0.8 setrgbcolor 60 60 475 20 rectfill 0 setgray";
        for (int line = 0; line < 50; ++line)
            program += " 60 " + std::to_string(780 - line * 14) + " moveto (Page " + std::to_string(page) +
                       ", line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.) show";
        program += " showpage";
    }
    writeFile(folder / "text.ps", program);
    run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + quote((folder / "gs-text.pdf").string()) + " " +
        quote((folder / "text.ps").string()));
    fs::path pdf = folder / "text.pdf";
    run("pdftocairo -pdf " + quote((folder / "gs-text.pdf").string()) + " " + quote(pdf.string()));
    return pdf;
}

// 20 A4 pages, each with a 1200 × 900 JPEG photo and a caption.
fs::path photosPdf(const fs::path& folder) {
    QPDF pdf;
    pdf.emptyPDF();
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
    QPDFPageDocumentHelper pages(pdf);
    for (int i = 0; i < 20; ++i) {
        const fs::path jpeg = folder / ("photo" + std::to_string(i) + ".jpg");
        const double hue = i / 20.0;
        run("gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -dJPEGQ=90 -r72 -g1200x900 -o " + quote(jpeg.string()) +
            " -c '0 1 899 { dup 900 div " + std::to_string(hue) +
            " exch 0.8 setrgbcolor 0 exch 1200 1 rectfill } for"
            " 0 1 40 { dup 30 mul 100 add 450 3 -1 roll 3 mul 20 add 0 360 arc 0.9 0.3 0.2 setrgbcolor stroke } for"
            " showpage'");
        auto image = QPDFObjectHandle::newStream(&pdf, readFile(jpeg));
        image.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 1200 /Height 900 "
                                                  "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>"));
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 595.28 841.89] /Resources << /XObject << >> /Font << >> >> >>"));
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(
                                         &pdf, "q 480 0 0 360 57 400 cm /Im0 Do Q BT /F1 14 Tf 57 370 Td (Photo " +
                                                   std::to_string(i + 1) + ") Tj ET"));
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    fs::path out = folder / "photos.pdf";
    QPDFWriter writer(pdf, out.c_str());
    writer.write();
    return out;
}

fs::path plainText(const fs::path& folder) {
    std::string text;
    for (int line = 1; line <= 2000; ++line)
        text += "Line " + std::to_string(line) + "\tthe quick brown fox jumps over the lazy dog, caf\xc3\xa9 na\xc3\xafve\n";
    fs::path out = folder / "plain.txt";
    writeFile(out, text);
    return out;
}

fs::path postScript(const fs::path& folder) {
    std::string program = "%!PS-Adobe-3.0\n%%Pages: 19\n%%EndComments\n";
    for (int page = 1; page <= 19; ++page) {
        program += "%%Page: " + std::to_string(page) + " " + std::to_string(page) +
                   "\n/Times-Roman findfont 12 scalefont setfont 0.8 0.1 0.1 setrgbcolor 72 72 450 4 rectfill"
                   " 0 setgray 1 setlinewidth 300 400 100 0 360 arc stroke\n";
        for (int line = 0; line < 45; ++line)
            program += "72 " + std::to_string(760 - line * 15) + " moveto (Page " + std::to_string(page) + " line " +
                       std::to_string(line) + ": a document printed from a program that writes PostScript.) show\n";
        program += "showpage\n";
    }
    program += "%%EOF\n";
    fs::path out = folder / "document.ps";
    writeFile(out, program);
    return out;
}

// 10 pages of Chinese, Greek and Cyrillic text written by Qt with embedded TrueType subsets.
fs::path cjkPdf(const fs::path& folder) {
    fs::path out = folder / "cjk.pdf";
    QPdfWriter writer(QString::fromStdString(out.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    QFont cjk(QStringLiteral("WenQuanYi Micro Hei"), 11);
    QFont sans(QStringLiteral("DejaVu Sans"), 11);
    for (int page = 0; page < 10; ++page) {
        if (page > 0) writer.newPage();
        for (int line = 0; line < 40; ++line) {
            painter.setFont(line % 3 == 0 ? cjk : sans);
            const QString text = line % 3 == 0   ? QStringLiteral("第%1页 第%2行：敏捷的棕色狐狸跳过了懒狗。打印机")
                                 : line % 3 == 1 ? QStringLiteral("Σελίδα %1 γραμμή %2: η γρήγορη καφέ αλεπού")
                                                 : QStringLiteral("Страница %1 строка %2: съешь же ещё этих булок");
            painter.drawText(150, 200 + line * 80, text.arg(page + 1).arg(line + 1));
        }
    }
    painter.end();
    return out;
}

// The PDF files in `folder`, with the times they were last written.
std::map<fs::path, fs::file_time_type> pdfsIn(const fs::path& folder) {
    std::map<fs::path, fs::file_time_type> found;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.path().extension() == ".pdf" && entry.path().filename().string()[0] != '.')
            found[entry.path()] = entry.last_write_time(error);
    return found;
}

struct Printer {
    std::string queue;
    fs::path outFolder;
    std::string options;   // lp options
    std::string label;     // column of the table
    std::string onlyKind;  // empty: every kind
};

// Seconds from lp (sent by `user`) to a new PDF file in the printer's folder,
// whole and the job done; negative when none came within five minutes or the
// queue emptied without one.
double timeJob(const CupsServer& cups, const std::string& user, const Printer& printer, const fs::path& file,
               const std::string& title, fs::path& output) {
    const auto before = pdfsIn(printer.outFolder);
    const auto start = Clock::now();
    cups.clientAs(user, "lp -d " + printer.queue + " " + printer.options + " -t " + quote(title) + " " +
                            quote(file.string()));
    auto lastLook = start;
    while (Clock::now() - start < std::chrono::minutes(5)) {
        for (const auto& [path, written] : pdfsIn(printer.outFolder)) {
            const auto old = before.find(path);
            if (old != before.end() && old->second == written) continue;
            // Done when the scheduler has no job left (a printer that writes in place).
            if (cups.client("lpstat -o").output.empty()) {
                output = path;
                return std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
        // A job that ended without a file (cancelled) ends the wait.
        if (Clock::now() - lastLook > std::chrono::milliseconds(500)) {
            lastLook = Clock::now();
            if (cups.client("lpstat -o").output.empty() && pdfsIn(printer.outFolder) == before) return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return -1;
}

// The scheduler's log lines about jobs, without its debugging lines.
std::string jobLog(const CupsServer& cups) {
    std::string lines, all = cups.errorLog(), line;
    std::istringstream in(all);
    while (std::getline(in, line))
        if (line.rfind("D ", 0) != 0 && line.find("[Job ") != std::string::npos) lines += line + "\n";
    return lines;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::set<std::string> only;
    for (int i = 2; i < argc; ++i) only.insert(argv[i]);

    // The jobs come from a person's account: the printer writes for no one else.
    ThrowawayAccount user('b');
    if (!user.ok()) {
        std::fprintf(stderr, "needs root, to make an account that prints\n");
        return 1;
    }
    CupsServer cups;
    if (!cups.running()) {
        std::fprintf(stderr, "the CUPS server did not start\n%s", cups.errorLog().c_str());
        return 1;
    }
    if (std::string error = cups.installScrivexBackend(); !error.empty()) {
        std::fprintf(stderr, "the backend could not be installed: %s\n", error.c_str());
        return 1;
    }
    fs::path out = cups.makeOutputFolder("out");
    cups.client("lpadmin -p Scrivex-PDF -E -v scrivex:/ -P " + quote(SCRIVEX_PPD) +
                " -o printer-op-policy=authenticated");
    scrivex::PdfDevMode record;
    scrivex::DefaultDevMode(record);
    record.settings.outputDestination = 1;
    scrivex::SetPoolString(record.settings, scrivex::PoolEntry::OutputFolder, utf16(out.string()));
    scrivex::storePrinterSettings((cups.root() / "scrivex").string(), u"Scrivex-PDF", record);
    std::vector<Printer> printers{{"Scrivex-PDF", out, "", "Scrivex-PDF", ""}};

    // The other printer writes into the job user's ~/PDF as its configuration says.
    const fs::path otherBackend = "/usr/lib/cups/backend/cups-pdf";
    const fs::path otherPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
    if (fs::exists(otherBackend) && fs::exists(otherPpd)) {
        cups.addBackend(otherBackend, "cups-pdf");
        fs::permissions(cups.root() / "bin" / "backend" / "cups-pdf", fs::perms::owner_all);
        cups.client("lpadmin -p CUPS-PDF -E -v cups-pdf:/ -P " + quote(otherPpd.string()));
        fs::path folder = user.home() / "PDF";
        fs::create_directories(folder);
        if (::chown(folder.c_str(), user.uid(), user.gid()) != 0) std::perror("chown");
        printers.push_back({"CUPS-PDF", folder, "", "CUPS-PDF", ""});
    } else {
        std::printf("printer-driver-cups-pdf is not installed: Scrivex-PDF only\n");
    }

    printers.push_back({"Scrivex-PDF", out, "-o ScrivexRender=Redraw", "redrawn", "postscript"});

    const fs::path inputs = cups.root() / "inputs";
    fs::create_directories(inputs);
    fs::permissions(inputs, fs::perms::all);
    std::vector<std::pair<std::string, fs::path (*)(const fs::path&)>> kinds{
        {"text-pdf", textPdf}, {"photos", photosPdf}, {"plain-text", plainText}, {"postscript", postScript},
        {"cjk", cjkPdf}};
    std::vector<std::vector<double>> table;
    std::vector<std::string> names;
    for (const auto& [name, make] : kinds) {
        if (!only.empty() && !only.count(name)) continue;
        const fs::path file = make(inputs);
        shareFile(file);
        std::printf("%s: %s, %ju bytes\n", name.c_str(), file.filename().c_str(),
                    static_cast<std::uintmax_t>(fs::file_size(file)));
        names.push_back(name);
        table.emplace_back();
        std::vector<std::vector<double>> times(printers.size());
        for (int i = 1; i <= runs; ++i) {
            for (std::size_t p = 0; p < printers.size(); ++p) {
                const Printer& printer = printers[p];
                if (!printer.onlyKind.empty() && printer.onlyKind != name) continue;
                fs::path written;
                const std::string title =
                    name + "-" + printer.label + "-" + std::to_string(::getpid()) + "-" + std::to_string(i);
                const double seconds = timeJob(cups, user.name(), printer, file, title, written);
                cups.waitUntilIdle();
                if (seconds < 0) {
                    std::printf("  %s run %d: no file\n%s", printer.label.c_str(), i, jobLog(cups).c_str());
                    continue;
                }
                times[p].push_back(seconds);
                const bool valid = run("qpdf --check " + quote(written.string())).status == 0;
                std::printf("  %s run %d: %.3f s, %ju bytes, %s\n", printer.label.c_str(), i, seconds,
                            static_cast<std::uintmax_t>(fs::file_size(written)), valid ? "valid" : "NOT VALID");
                if (printer.queue == "Scrivex-PDF") {
                    // The backend's own account of the time, from the scheduler's log.
                    const std::string log = cups.errorLog();
                    const auto at = log.rfind("scrivex timing: read");
                    if (at != std::string::npos) {
                        const auto from = log.rfind('\n', at) + 1;
                        auto to = log.find('\n', at);
                        const auto redraw = log.find("scrivex timing: redraw", to);
                        if (redraw != std::string::npos && redraw - to < 200) to = log.find('\n', redraw);
                        std::printf("    %s\n", log.substr(from, to - from).c_str());
                    }
                }
                if (i == runs) {
                    RunResult fonts = run("pdffonts " + quote(written.string()));
                    std::printf("  fonts of the last output:\n%s", fonts.output.c_str());
                }
            }
        }
        for (const auto& t : times) table.back().push_back(median(t));
    }

    std::printf("\nmedian seconds from lp to the finished file over %d runs\n%-12s", runs, "job");
    for (const Printer& printer : printers) std::printf(" %12s", printer.label.c_str());
    // Scrivex-PDF's time over the other printer's.
    const bool other = printers.size() > 1 && printers[1].label == "CUPS-PDF";
    if (other) std::printf(" %10s", "ratio");
    std::printf("\n");
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::printf("%-12s", names[k].c_str());
        for (double t : table[k]) t > 0 ? std::printf(" %12.3f", t) : std::printf(" %12s", "-");
        if (other && table[k][1] > 0) std::printf(" %10.2f", table[k][0] / table[k][1]);
        std::printf("\n");
    }
    return 0;
}
