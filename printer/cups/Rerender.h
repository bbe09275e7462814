// A PDF job drawn again through the printer's graphics driver, so that the
// image, font and colour settings of the record apply to it as to any printed
// document. Each page of the job is painted by poppler with its Qt painter onto
// the printer's paint device. Poppler's painter loads the job's embedded fonts
// from memory, with no file the driver could embed, so their glyphs arrive as
// outlines: the redrawn text looks the same but can no longer be searched or
// copied. That is why passing the PDF through stays the default.
#pragma once

#include "printer/interface/PdfDevMode.h"

#include <string>

namespace scrivex::cups {

struct RerenderResult {
    std::string pdf;
    std::string error;    // empty on success
};

// The PDF `input` drawn again page by page, each on paper of its own size
// (the record's margin still applies: a page is scaled into the printable area
// and centred). The document information, attachments and
// encryption are left to applySettings afterwards. The driver's file is made
// in a private folder under `tempFolder`. Needs a QGuiApplication.
RerenderResult rerender(const std::string& input, const PdfDevMode& record, const std::string& title,
                        const std::string& tempFolder);

}  // namespace scrivex::cups
