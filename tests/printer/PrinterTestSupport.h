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

inline std::u16string utf16(const std::string& utf8) { return scrivex::utf16Of(utf8).value(); }
inline std::string utf8(std::u16string_view text) { return scrivex::utf8Of(text).value(); }

// The text of each page, as pdftotext extracts it (pages end with a form feed).
inline std::vector<std::string> pageTexts(const fs::path& pdf) {
    RunResult r = run("pdftotext -q " + quote(pdf.string()) + " -");
    std::vector<std::string> pages;
    std::string page;
    for (char c : r.output) {
        if (c == '\f') {
            std::string trimmed;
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
    auto font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    QPDFPageDocumentHelper pages(pdf);
    for (const auto& label : labels) {
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 72 720 Td (" + label + ") Tj ET"));
        auto resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Resources", resources);
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf, path.c_str());
    writer.setStaticID(true);
    writer.write();
}

inline bool qpdfCheck(const fs::path& pdf) { return run("qpdf --check " + quote(pdf.string())).status == 0; }

}  // namespace printertest
