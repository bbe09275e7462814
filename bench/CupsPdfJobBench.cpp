// A 50-page PDF job through a private CUPS server to the output file: the
// whole time from lp to the finished file, and how it splits between the
// server (scheduling, filter chain, starting the backend) and the backend's
// own phases (reading and choosing the file, drawing the job again: poppler
// reading the pages, the graphics driver and PDF engine writing them; applying
// the settings with libqpdf, writing). Each run prints one line; the median of
// the runs is given, for the printer's default (the job drawn again) and for
// ScrivexRender=PassThrough.
//
//   cups_pdf_job_bench [runs]
#include "tests/printer/CupsServer.h"

#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Scrivex2.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

using namespace printertest;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    CupsServer cups;
    if (!cups.running()) {
        std::fprintf(stderr, "the CUPS server did not start\n%s", cups.errorLog().c_str());
        return 1;
    }
    cups.addBackend(SCRIVEX_BACKEND, "scrivex");
    fs::permissions(cups.root() / "bin" / "backend" / "scrivex", fs::perms::owner_all);
    fs::path out = cups.makeOutputFolder("out");
    cups.client("lpadmin -p Scrivex-PDF -E -v scrivex:/ -P " + quote(SCRIVEX_PPD));
    scrivex::PdfDevMode record;
    scrivex::DefaultDevMode(record);
    record.settings.outputDestination = 1;
    scrivex::SetPoolString(record.settings, scrivex::PoolEntry::OutputFolder, utf16(out.string()));
    scrivex::storePrinterSettings((cups.root() / "scrivex").string(), u"Scrivex-PDF", record);

    // 50 pages of text and a few shapes, made by Ghostscript.
    std::string program = "/Helvetica findfont 11 scalefont setfont";
    for (int page = 1; page <= 50; ++page) {
        program += " 0.2 0.4 0.8 setrgbcolor 60 60 475 20 rectfill 0 setgray";
        for (int line = 0; line < 50; ++line)
            program += " 60 " + std::to_string(780 - line * 14) + " moveto (Page " + std::to_string(page) +
                       ", line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.) show";
        program += " showpage";
    }
    fs::path pdf = cups.root() / "fifty.pdf";
    writeFile(cups.root() / "fifty.ps", program);
    run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + quote(pdf.string()) + " " +
        quote((cups.root() / "fifty.ps").string()));
    fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::printf("input: %s, %ju bytes\n", pdf.filename().c_str(), static_cast<std::uintmax_t>(fs::file_size(pdf)));

    const std::regex timing("scrivex timing: read\\+choose ([0-9.]+) s, settings ([0-9.]+) s, write\\+merge ([0-9.]+) s");
    const std::regex redrawing("scrivex timing: redraw ([0-9.]+) s, of which driver\\+engine ([0-9.]+) s");
    auto lastMatch = [](const std::string& log, const std::regex& pattern) {
        std::smatch last;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), pattern); it != std::sregex_iterator(); ++it)
            last = *it;
        return last;
    };
    for (const std::string mode : {"", "PassThrough"}) {
        std::printf("%s\n", mode.empty() ? "default (drawn again through the driver):" : "passed through:");
        std::vector<double> totals;
        for (int i = 1; i <= runs; ++i) {
            const std::string name = (mode.empty() ? "run" : "pass") + std::to_string(i);
            fs::path target = out / (name + ".pdf");
            auto start = Clock::now();
            const std::string option = mode.empty() ? std::string() : "-o ScrivexRender=" + mode + " ";
            cups.client("lp -d Scrivex-PDF " + option + "-t " + name + " " + quote(pdf.string()));
            while (!fs::exists(target) && Clock::now() - start < std::chrono::seconds(60))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            double total = std::chrono::duration<double>(Clock::now() - start).count();
            cups.waitUntilIdle();
            totals.push_back(total);
            std::string log = cups.errorLog();
            std::smatch last = lastMatch(log, timing);
            double choose = last.empty() ? 0 : std::stod(last[1]), settings = last.empty() ? 0 : std::stod(last[2]),
                   write = last.empty() ? 0 : std::stod(last[3]);
            double redraw = 0, driver = 0;
            if (mode.empty()) {
                std::smatch drawn = lastMatch(log, redrawing);
                redraw = drawn.empty() ? 0 : std::stod(drawn[1]);
                driver = drawn.empty() ? 0 : std::stod(drawn[2]);
            }
            std::printf("run %d: lp to file %.3f s = server and filter chain %.3f s + backend (read+choose %.3f, "
                        "redraw %.3f [poppler %.3f, driver+engine %.3f], settings %.3f, write %.3f) s; "
                        "output %ju bytes\n",
                        i, total, total - choose - redraw - settings - write, choose, redraw, redraw - driver, driver,
                        settings, write, static_cast<std::uintmax_t>(fs::exists(target) ? fs::file_size(target) : 0));
        }
        const fs::path first = out / ((mode.empty() ? "run" : "pass") + std::string("1.pdf"));
        RunResult pages = run("qpdf --show-npages " + quote(first.string()));
        RunResult fonts = run("pdffonts " + quote(first.string()));
        std::printf("pages in the output: %sfonts:\n%s", pages.output.c_str(), fonts.output.c_str());
        std::sort(totals.begin(), totals.end());
        std::printf("median lp to file: %.3f s over %d runs\n\n", totals[totals.size() / 2], runs);
    }
    return 0;
}
