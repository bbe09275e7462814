// A plain-text job set through the printer's graphics driver: 10-point lines
// of an installed monospaced TrueType font (Liberation Mono, else DejaVu Sans
// Mono), which the driver embeds as it embeds any printed font, on the
// record's paper inside its margin (a text job has no page geometry of its
// own). Up to 80 columns and 64 lines a page, as many as the printable area
// holds, the block centred in it; lines wrap, tabs stop every 8 columns and a
// form feed starts a new page (printer/cups/TextToPdf.h). A character neither
// font has is set as '?'.
#pragma once

#include "printer/interface/PdfDevMode.h"

#include <stdexcept>
#include <string>

namespace scrivex::cups {

// The PDF of `text` (UTF-8). The document information, attachments and
// encryption are left to applySettings afterwards; the driver's file is made
// in a private folder under `tempFolder`. Starts an offscreen QGuiApplication
// when none runs. With neither font installed the text is set by textToPdf
// (Courier, not embedded) rather than lost. Throws std::runtime_error with the
// reason when the driver fails.
std::string typesetText(const std::string& text, const PdfDevMode& record, const std::string& title,
                        const std::string& tempFolder);

}  // namespace scrivex::cups
