// Plain text as a PDF. The backend sets a text job through the graphics
// driver in an installed monospaced TrueType font (printer/cups/TypesetText.h);
// textToPdf is what a backend built without the driver does: A4 pages of
// 10-point Courier (one of the fonts every PDF reader has, not embedded), so
// the text stays text that readers can search and copy.
#pragma once

#include <string>
#include <vector>

namespace scrivex::cups {

// The pages of `text` (UTF-8; bytes that are not become U+FFFD), each a list
// of lines: lines longer than `columns` characters wrap, tabs stop every 8
// columns, a form feed starts a new page, other control characters become
// spaces and carriage returns are dropped.
std::vector<std::vector<std::u32string>> textPages(const std::string& text, int columns, int linesPerPage);

// `text` on pages of 80 columns and 64 lines; characters outside Latin-1 are
// written as '?'.
std::string textToPdf(const std::string& text, const std::string& title);

}  // namespace scrivex::cups
