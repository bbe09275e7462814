// Helpers for the driver tests: a device made from a settings record, the job's
// strings set through the private escapes, and the PDF readers of the engine tests.
#pragma once

#include "printer/ddi/DriverSession.h"
#include "printer/graphics/ScrivexDriver.h"
#include "printer/interface/PdfDevMode.h"
#include "tests/pdfengine/PdfTestSupport.h"

#include <memory>
#include <string>

namespace drivertest {

using enginetest::fs::path;

inline scrivex::PdfDevMode defaultRecord() {
    scrivex::PdfDevMode r;
    scrivex::DefaultDevMode(r);
    return r;
}

inline std::unique_ptr<ddi::DriverSession> openDevice(const scrivex::PdfDevMode& record) {
    return ddi::DriverSession::open(&DrvEnableDriver, &record, sizeof record);
}

// The document information and written path the interface driver would send.
inline bool setDocInfo(ddi::DriverSession& s, const path& out, const std::string& title = "Driver test") {
    scrivex::DocInfoRecord info = enginetest::docInfo(out, title);
    return s.escape(ESC_SET_DOCINFO, sizeof info, &info) == 1;
}

inline scrivex::PdfDevMode settingsOf(ddi::DriverSession& s) {
    scrivex::PdfDevMode r{};
    s.escape(ESC_GET_SETTINGS, 0, nullptr, sizeof r, &r);
    return r;
}

inline int pageCount(const path& pdf) {
    enginetest::RunResult r = enginetest::run("qpdf --show-npages " + enginetest::quote(pdf.string()));
    return r.status == 0 ? std::stoi(r.output) : -1;
}

} // namespace drivertest
