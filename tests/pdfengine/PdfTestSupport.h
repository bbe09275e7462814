// Helpers for the engine tests: temporary folders, documents written through the
// exports, and the real PDF readers run as subprocesses.
#pragma once

#include "pdfengine/Scrivex1.h"
#include "tests/support/ToolRunner.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace enginetest {

namespace fs = std::filesystem;

using testsupport::quote;
using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeFile;

inline void setUtf16(char16_t* slot, std::size_t units, const std::string& text) {
    std::size_t n = 0;
    for (; n + 1 < units && n < text.size(); ++n) slot[n] = static_cast<unsigned char>(text[n]);
    slot[n] = 0;
}

inline scrivex::DocInfoRecord docInfo(const fs::path& out, const std::string& title = "Test document") {
    scrivex::DocInfoRecord info{};
    setUtf16(info.title, std::size(info.title), title);
    setUtf16(info.outputPath, std::size(info.outputPath), out.string());
    return info;
}

struct JobOptions {
    bool full = true;
    int minor = 4;
    int colourMode = 0;
    int intent = 0;
    std::string rgbProfile;
    std::string cmykProfile;
    const scrivex::SecuritySettings* security = nullptr;
    bool objectStreams = false;
};

inline scrivex::JobHandle* openJob(const fs::path& out, const JobOptions& o = {}) {
    scrivex::DocInfoRecord info = docInfo(out);
    return InitializePDFFile(&info, o.full, o.minor, 7, o.colourMode, o.intent, o.rgbProfile.c_str(),
                             o.cmykProfile.c_str(), o.security, o.objectStreams);
}

// A page with a filled rectangle over most of it, in one colour.
inline void filledPage(scrivex::JobHandle* h, scrivex::ColorRef colour, double w = 200, double hgt = 100) {
    BeginNewPage(h, w, hgt);
    DrawSave(h);
    StartRepaint(h, 10, 10, w - 20, hgt - 20);
    EndPaintDraw(h, colour);
    SetPath(h, 2);
    EndRepaint(h);
    FinalizeDC(h);
}

// qpdf, Ghostscript and MuPDF must all open and render the file without a word
// (Ghostscript lines starting with `ghostscriptQuirk` aside).
inline void expectReadersAccept(const fs::path& pdf, const std::string& password = "",
                                const std::string& ghostscriptQuirk = "") {
    std::string q = quote(pdf.string());
    std::string pw = password.empty() ? "" : " --password=" + quote(password);
    RunResult check = run("qpdf --check" + pw + " " + q);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;

    std::string gsPw = password.empty() ? "" : " -sPDFPassword=" + quote(password);
    RunResult gs = run("gs -q -dNOPAUSE -dBATCH -sDEVICE=nullpage" + gsPw + " " + q);
    EXPECT_EQ(gs.status, 0) << gs.output;
    std::string gsOut;
    std::istringstream gsLines(gs.output);
    for (std::string line; std::getline(gsLines, line);)
        if (ghostscriptQuirk.empty() || line.rfind(ghostscriptQuirk, 0) != 0) gsOut += line + "\n";
    EXPECT_EQ(gsOut, "") << "Ghostscript: " << gs.output;

    std::string muPw = password.empty() ? "" : " -p " + quote(password);
    RunResult mu = run("mutool draw -q -o /dev/null -F pnm" + muPw + " " + q);
    EXPECT_EQ(mu.status, 0) << mu.output;
    // This MuPDF build reports once that it renders without colour management.
    std::string muOut;
    std::istringstream lines(mu.output);
    for (std::string line; std::getline(lines, line);)
        if (line != "warning: ICC support is not available") muOut += line + "\n";
    EXPECT_EQ(muOut, "") << "MuPDF: " << muOut;
}

// The file with every stream decompressed and object streams dissolved, so its
// content can be searched as text.
inline std::string uncompressed(const fs::path& pdf, const std::string& password = "") {
    fs::path out = pdf.string() + ".plain.pdf";
    std::string pw = password.empty() ? "" : " --password=" + quote(password) + " --decrypt";
    RunResult r = run("qpdf --stream-data=uncompress --object-streams=disable" + pw + " " + quote(pdf.string()) +
                      " " + quote(out.string()));
    EXPECT_TRUE(r.status == 0 || r.status == 3) << r.output;
    std::string text = readFile(out);
    fs::remove(out);
    return text;
}

inline std::size_t countOf(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

// Colour of one pixel of a page rendered at 72 dpi; x and y in points from the top left.
inline std::array<int, 3> pixelAt(const fs::path& pdf, int page, int x, int y, const std::string& password = "") {
    fs::path base = pdf.string() + ".render";
    std::string pw = password.empty() ? "" : " -upw " + quote(password);
    RunResult r = run("pdftoppm -r 72 -singlefile -f " + std::to_string(page) + " -l " + std::to_string(page) +
                      pw + " " + quote(pdf.string()) + " " + quote(base.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::string ppm = readFile(base.string() + ".ppm");
    fs::remove(base.string() + ".ppm");
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    std::size_t header = static_cast<std::size_t>(in.tellg());
    if (magic != "P6" || x < 0 || y < 0 || x >= w || y >= h) return {-1, -1, -1};
    std::size_t at = header + (static_cast<std::size_t>(y) * w + x) * 3;
    if (at + 2 >= ppm.size()) return {-1, -1, -1};
    return {static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
            static_cast<unsigned char>(ppm[at + 2])};
}

// Pins the engine's clock for reproducible documents.
class PinnedClock {
public:
    explicit PinnedClock(const char* seconds = "1704164645") { setenv("SOURCE_DATE_EPOCH", seconds, 1); }
    ~PinnedClock() { unsetenv("SOURCE_DATE_EPOCH"); }
};

} // namespace enginetest
