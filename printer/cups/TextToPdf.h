// Plain text as a PDF: A4 pages of 10-point Courier (one of the fonts every
// PDF reader has), so the text stays text that readers can search and copy.
#pragma once

#include <string>

namespace scrivex::cups {

// `text` is UTF-8 (bytes that are not become '?'); characters outside
// Latin-1 are written as '?'. Lines longer than 80 characters wrap, tabs
// stop every 8 columns and a form feed starts a new page.
std::string textToPdf(const std::string& text, const std::string& title);

}  // namespace scrivex::cups
