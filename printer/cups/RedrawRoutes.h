// The routes that draw a job through the graphics driver (Qt, poppler, the
// driver and the engine) live in a library of their own, libScrivexRedraw.so,
// which the backend loads only for a job that takes them: a PostScript job,
// or a PDF kept as it is, starts and ends without those libraries.
#pragma once

#include "printer/cups/Rerender.h"
#include "printer/interface/PdfDevMode.h"

#include <string>

namespace scrivex::cups {

struct RedrawRoutes {
    // Plain text set in the embedded monospaced font (typesetText). Throws
    // std::exception with the reason.
    std::string (*typesetText)(const std::string& text, const PdfDevMode& record, const std::string& title,
                               const std::string& tempFolder);
    // A PDF drawn again (rerender), inside the offscreen Qt application it needs.
    RerenderResult (*rerender)(const std::string& input, const PdfDevMode& record, const std::string& title,
                               const std::string& tempFolder, LostText lostText);
};

}  // namespace scrivex::cups

// The one symbol of libScrivexRedraw.so.
extern "C" const scrivex::cups::RedrawRoutes* ScrivexRedrawRoutes();
using ScrivexRedrawRoutesFunction = const scrivex::cups::RedrawRoutes* (*)();
