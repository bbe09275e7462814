// A PDF job drawn again through the printer's graphics driver, so that the
// image, font and colour settings of the record apply to it as to any printed
// document. Poppler interprets each page and hands its drawing to an output
// device of ours: paths, clips and images are painted on the printer's paint
// device, and text goes to the driver's text call with its font, glyph indexes
// and characters, so it stays text that can be searched and copied.
//
// Text keeps its font when the document carries a TrueType program or the CFF
// program of a simple font (given to the engine as bytes and embedded again),
// and, for a font the document only names, takes the installed TrueType font
// fontconfig finds for the name. Type 1 programs and CID-keyed CFF programs
// cannot be embedded by the engine: their glyphs are drawn as outlines (Type 3
// glyphs are drawn by their own content), and invisible text is not drawn. The driver has no transparency:
// soft masks show what is more than half opaque.
#pragma once

#include "printer/interface/PdfDevMode.h"

#include <string>

namespace scrivex::cups {

// What becomes of text that could only be drawn as outlines (or not at all).
enum class LostText {
    Draw,  // drawn as outlines; invisible text is left out
    Stop,  // nothing is drawn and the result says so (textWouldBeLost)
};

struct RerenderResult {
    std::string pdf;
    std::string error;             // empty on success
    bool textWouldBeLost = false;  // with LostText::Stop: the job was not drawn
    // Where the time went: inside the graphics driver and the PDF engine, and
    // joining the runs of pages; the rest is poppler reading the pages.
    double driverSeconds = 0;
    double joinSeconds = 0;
};

// The PDF `input` drawn again page by page, each at 1:1 on paper of its own
// size (the record's margin is for jobs without pages of their own). The
// document information, attachments and encryption are left to applySettings
// afterwards. The driver's files are made in a private folder under
// `tempFolder`. Needs a QGuiApplication.
RerenderResult rerender(const std::string& input, const PdfDevMode& record, const std::string& title,
                        const std::string& tempFolder, LostText lostText = LostText::Draw);

}  // namespace scrivex::cups
