// Helpers shared by the printer tests: temporary folders, files, subprocesses
// and the real PDF tools.
#pragma once

#include "printer/interface/Utf16.h"
#include "tests/support/ToolRunner.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace printertest {

namespace fs = std::filesystem;

using testsupport::quote;
using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::writeFile;

// value() throws when the conversion fails, so a bad test string fails the test at once instead of
// yielding an empty path.
inline std::u16string utf16(const std::string& utf8) { return scrivex::utf16Of(utf8).value(); }
inline std::string utf8(std::u16string_view text) { return scrivex::utf8Of(text).value(); }

// The text of each page, as pdftotext extracts it (pages end with a form feed).
inline std::vector<std::string> pageTexts(const fs::path& pdf) {
    // "-" sends the text to standard output, which run() captures; -q keeps warnings out of that
    // output.
    RunResult r = run("pdftotext -q " + quote(pdf.string()) + " -");
    std::vector<std::string> pages;
    std::string page;
    for (char c : r.output) {
        // Every page ends with a form feed, so text after the last one is never added; a file
        // pdftotext cannot read gives an empty list.
        if (c == '\f') {
            std::string trimmed;
            // Newlines and spaces are dropped so that a page showing "T1" compares equal to "T1".
            for (char t : page)
                if (t != '\n' && t != ' ') trimmed += t;
            pages.push_back(trimmed);
            page.clear();
        } else {
            page += c;
        }
    }
    return pages;
}

// A PDF whose pages show the given labels, one a page.
inline void makePdf(const fs::path& path, const std::vector<std::string>& labels) {
    QPDF pdf;
    pdf.emptyPDF();
    // One font object is shared by every page through each page's /F1 resource.
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper pages(pdf);
    for (const auto& label : labels) {
        // 612 × 792 points is US Letter; the content stream draws the label in 24-point type at
        // 72, 720.
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 720 Td (" + label + ") Tj ET"));
        auto resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Resources", resources);
        // false adds the page after the existing ones, so the pages follow the order of the
        // labels.
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    // A static ID makes the output depend only on the content, so two calls with the same labels
    // write the same bytes.
    writer.setStaticID(true);
    writer.write();
}

inline bool qpdfCheck(const fs::path& pdf) { return run("qpdf --check " + quote(pdf.string())).status == 0; }

// A one-page Letter PDF written by hand: the page draws `content` with font /F1,
// object 5, the first of `objects` (numbered on from 5).
inline std::string handMadePdf(const std::string& content, const std::vector<std::string>& objects) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    auto object = [&](const std::string& body) {
        offsets.push_back(pdf.size());
        // Objects are numbered by the order of the calls: after the push, offsets.size() is the
        // new object's number, so the four fixed objects are 1 to 4 and the extra ones start at 5.
        pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
           "/Contents 4 0 R >>");
    object("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    for (const std::string& body : objects) object(body);
    const std::size_t xref = pdf.size();
    // The table starts with the free entry for object 0, so /Size and the entry count are the
    // object count plus one.
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t at : offsets) {
        char entry[32];
        // Each entry is exactly 20 bytes: a 10-digit offset, a space, the 5-digit generation, a
        // space, "n", a space and a newline.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Helvetica named, not embedded, as an object of handMadePdf.
inline const std::string kHelvetica =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A Type 1 font program embedded (an installed URW one), as objects of handMadePdf.
inline std::vector<std::string> embeddedType1() {
    const std::string program = readFile("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1");
    const std::size_t clear = program.find("eexec");
    // Length1 counts the clear-text part up to and including the end of the line holding "eexec",
    // and Length2 the rest; with no "eexec" the whole program counts as clear text. If "eexec"
    // starts at 1000 and the next newline is at 1005, Length1 is 1006.
    const std::size_t length1 = clear == std::string::npos ? program.size() : program.find('\n', clear) + 1;
    // The three entries become objects 5, 6 and 7 of handMadePdf, which is why the font points at
    // 6 0 R and the descriptor at 7 0 R.
    return {"<< /Type /Font /Subtype /Type1 /BaseFont /NimbusSans-Regular /FontDescriptor 6 0 R >>",
            "<< /Type /FontDescriptor /FontName /NimbusSans-Regular /Flags 32 /FontBBox [-200 -300 1000 1000] "
            "/ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 /FontFile 7 0 R >>",
            "<< /Length " + std::to_string(program.size()) + " /Length1 " + std::to_string(length1) + " /Length2 " +
                std::to_string(program.size() - length1) + " /Length3 0 >>\nstream\n" + program + "\nendstream"};
}

}  // namespace printertest
