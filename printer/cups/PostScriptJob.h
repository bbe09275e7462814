// A PostScript job turned into PDF once, by Ghostscript, in the backend: the
// printer definition takes PostScript as it was sent, so that the scheduler
// does not convert it through its own filter chain first, and the PDF is then
// drawn again like any PDF job.
#pragma once

#include <string>

namespace scrivex::cups {

// True for a job the scheduler sent as PostScript.
bool isPostScriptJob(const char* contentType, const std::string& input);

// The PDF of the PostScript `program`, made by Ghostscript (/usr/bin/gs,
// run with -dSAFER, so the program reads and writes no other file) in a
// private folder under `tempFolder`. Each page keeps the size the program
// gives it. Throws std::runtime_error with the reason on failure.
std::string postScriptToPdf(const std::string& program, const std::string& tempFolder);

}  // namespace scrivex::cups
