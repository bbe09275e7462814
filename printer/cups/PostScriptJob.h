// A PostScript job turned into PDF once, by Ghostscript, in the backend: the
// printer definition takes PostScript as it was sent, so that the scheduler
// does not convert it through its own filter chain first. Where the record's
// image, font and colour settings can be given to Ghostscript's PDF writer,
// it applies them while it writes and the pages are not drawn again; other
// settings (colours converted to a profile or to CMYK, JPEG 2000) need the
// graphics driver, and the PDF is then drawn again like any PDF job.
#pragma once

#include "printer/interface/PdfDevMode.h"

#include <optional>
#include <string>

namespace scrivex::cups {

// True for a job the scheduler sent as PostScript.
bool isPostScriptJob(const char* contentType, const std::string& input);

// The record's image, font and colour settings as a PostScript program that
// sets Ghostscript's PDF writer to apply them; nothing when some setting can
// only be applied by drawing the pages again. Font names go in as hexadecimal
// strings, so no name can become code.
std::optional<std::string> writerSettings(const PdfDevMode& record);

// The PDF of the PostScript `program`, made by Ghostscript (/usr/bin/gs,
// run with -dSAFER, so the program reads and writes no other file) in a
// private folder under `tempFolder`, with `settings` (from writerSettings)
// run first; without them Ghostscript writes with its own defaults. Each page
// keeps the size the program gives it. Throws std::runtime_error with the
// reason on failure.
std::string postScriptToPdf(const std::string& program, const std::string& tempFolder,
                            const std::string& settings = {});

}  // namespace scrivex::cups
