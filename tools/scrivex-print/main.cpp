// scrivex-print: prints through the virtual printer's whole path (QPainter, the
// Qt front, the graphics driver, the PDF engine) without a window.
#include "tools/scrivex-print/PrintJobs.h"
#include "platform/SafeFile.h"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void usage() {
    std::fputs(
        "usage: scrivex-print [--settings FILE] [--save-settings FILE] --out FILE.pdf JOB\n"
        "jobs:\n"
        "  --test-page                 the built-in test page\n"
        "  --image FILE                an image file fitted onto one page\n"
        "  --report --font TTF [--pages N] [--jpeg | --noimg] [--rc4]\n"
        "                              the standard measurement report (default 200 pages)\n"
        "--settings FILE reads a stored printer settings record (4552 bytes); values the\n"
        "printer cannot use are repaired. --save-settings FILE writes the settings in use.\n",
        stderr);
}

// Exit codes.
enum { Ok = 0, Failed = 1, Usage = 2, Unsupported = 3 };

} // namespace

int main(int argc, char** argv) {
    // Over a file-size limit a write fails and is reported, instead of killing
    // the program half-way through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    QString settingsPath, savePath, out, image, job;
    scrivex::print::ReportOptions report;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](QString& into) {
            if (i + 1 >= argc) return false;
            into = QString::fromLocal8Bit(argv[++i]);
            return true;
        };
        bool ok = true;
        if (a == "--settings") ok = value(settingsPath);
        else if (a == "--save-settings") ok = value(savePath);
        else if (a == "--out") ok = value(out);
        else if (a == "--image") { ok = value(image); job = "image"; }
        else if (a == "--test-page") job = "test";
        else if (a == "--report") job = "report";
        else if (a == "--font") ok = value(report.font);
        else if (a == "--pages" && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(argv[++i], &end, 10);
            ok = end && *end == '\0' && n > 0 && n <= 100000;
            report.pages = static_cast<unsigned>(n);
        } else if (a == "--jpeg") report.jpeg = true;
        else if (a == "--noimg") report.noImages = true;
        else if (a == "--rc4") report.encrypt = true;
        else if (a == "-h" || a == "--help") { usage(); return Ok; }
        else ok = false;
        if (!ok) {
            usage();
            return Usage;
        }
    }

    scrivex::PdfDevMode settings;
    scrivex::DefaultDevMode(settings);
    if (!settingsPath.isEmpty()) {
        std::ifstream in(settingsPath.toLocal8Bit().constData(), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "scrivex-print: cannot read %s\n", settingsPath.toLocal8Bit().constData());
            return Failed;
        }
        // Never more than a record's worth: the merge reads only what the record declares.
        std::vector<char> bytes(scrivex::kRecordSize * 2);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        scrivex::MergeDevMode(bytes.data(), bytes.size(), settings);
        scrivex::RepairDevMode(settings);
    }
    if (!savePath.isEmpty()) {
        // Written beside the old file and renamed over it only when whole: a full disk keeps the old one.
        std::string why;
        if (rugolens::WriteFileSafely(savePath.toLocal8Bit().constData(),
                                      std::string_view(reinterpret_cast<const char*>(&settings), sizeof settings),
                                      &why)) {
            std::fprintf(stderr, "scrivex-print: cannot save the settings: %s\n", why.c_str());
            return Failed;
        }
        if (job.isEmpty()) return Ok;
    }
    if (job.isEmpty() || out.isEmpty() || (job == "report" && report.font.isEmpty())) {
        usage();
        return Usage;
    }

    scrivex::print::Result r;
    if (job == "test") {
        r = scrivex::print::printTestPage(settings, out);
    } else if (job == "image") {
        r = scrivex::print::printImage(settings, image, out);
    } else {
        if (!scrivex::print::reportAvailable()) {
            std::fputs("scrivex-print: this build has no report generator\n", stderr);
            return Unsupported;
        }
        r = scrivex::print::printReport(settings, report, out);
    }
    if (!r.ok) {
        std::fprintf(stderr, "scrivex-print: %s\n", r.error.toLocal8Bit().constData());
        return Failed;
    }
    return Ok;
}
