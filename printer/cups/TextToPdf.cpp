/*
 * Renders plain text as a PDF without the graphics driver. textPages decodes the UTF-8 with
 * codePointsOf and breaks it into wrapped lines and pages. textToPdf writes each page as a content
 * stream of literal strings, each line passed through latin1Of and then escaped. Every page shares
 * one Courier font object, and qpdf writes the document to memory.
 */
#include "printer/cups/TextToPdf.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <vector>

namespace scrivex::cups {

namespace {

// At 0.6 em a character, 80 columns of 10-point Courier take 480 points from x = 56. The 64 lines
// at 12 points of leading put the last baseline at 800 − 63·12 = 44.
constexpr int Columns = 80;
constexpr int LinesPerPage = 64;
constexpr double Left = 56, Top = 800, Leading = 12;

// UTF-8 decoded to code points, U+FFFD for what is not UTF-8.
std::u32string codePointsOf(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 110xxxxx is 2, 1110xxxx 3, 11110xxx 4; a stray
        // continuation byte or any other lead gives 0.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits (0x1F, 0x0F, 0x07). For C3 A9 that is 0x03, then
        // (0x03 << 6) | 0x29 = 0xE9.
        char32_t code = length == 1 ? c : c & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) valid = false;
        out += valid ? code : U'\uFFFD';
        // On failure only the lead byte is consumed, so the bytes after it are decoded again on
        // their own.
        i += valid ? length : 1;
    }
    return out;
}

// Latin-1 bytes, '?' for what has no Latin-1 form.
std::string latin1Of(const std::u32string& line) {
    std::string out;
    for (char32_t c : line) out += c <= 0xFF ? static_cast<char>(c) : '?';
    return out;
}

std::string escaped(const std::string& line) {
    std::string out;
    for (char c : line) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::vector<std::vector<std::u32string>> textPages(const std::string& text, int columns, int linesPerPage) {
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
    const std::size_t height = static_cast<std::size_t>(std::max(linesPerPage, 1));
    std::vector<std::vector<std::u32string>> pages(1);
    std::u32string line;
    auto endLine = [&] {
        if (pages.back().size() == height) pages.emplace_back();
        pages.back().push_back(line);
        line.clear();
    };
    for (char32_t c : codePointsOf(text)) {
        if (c == U'\n') {
            endLine();
        } else if (c == U'\r') {
            continue;
        } else if (c == U'\f') {
            // A form feed ends any partial line, then opens a new page even if the current one is
            // empty, so consecutive form feeds give blank pages.
            if (!line.empty()) endLine();
            pages.emplace_back();
        } else if (c == U'\t') {
            // A tab adds at least one space, then pads to the next multiple of 8 without passing
            // the width: at column 3 it adds 5 spaces.
            do line += U' ';
            while (line.size() % 8 != 0 && line.size() < width);
        } else {
            line += c < 0x20 || c == 0x7F ? U' ' : c;
        }
        // A full line is ended at once, so a newline right after exactly `width` characters adds
        // an empty line.
        if (line.size() >= width) endLine();
    }
    if (!line.empty()) endLine();
    return pages;
}

std::string textToPdf(const std::string& text, const std::string& title) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"));
    QPDFPageDocumentHelper pages(pdf);
    for (const auto& lines : textPages(text, Columns, LinesPerPage)) {
        // TL sets the leading that T* moves down by after each Tj, and Td places the first
        // baseline at (Left, Top).
        std::string content = "BT /F1 10 Tf " + std::to_string(Leading) + " TL " + std::to_string(Left) + " " +
                              std::to_string(Top) + " Td\n";
        for (const std::u32string& line : lines) content += "(" + escaped(latin1Of(line)) + ") Tj T*\n";
        content += "ET\n";
        QPDFObjectHandle page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 595 842] /Resources << /Font << >> >> >>"));
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
        pages.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFObjectHandle info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
    info.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(title));
    pdf.getTrailer().replaceKey("/Info", info);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setCompressStreams(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return {reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize()};
}

}  // namespace scrivex::cups
