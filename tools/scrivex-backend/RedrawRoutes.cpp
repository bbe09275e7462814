// libScrivexRedraw.so: the backend's drawing routes, loaded when a job takes them.
#include "printer/cups/RedrawRoutes.h"

#include "printer/cups/TypesetText.h"

#include <QGuiApplication>

#include <cstdlib>

namespace {

// Runs rerender inside a QGuiApplication on Qt's offscreen platform, so no display is needed; the
// application is torn down when rerender returns.
scrivex::cups::RerenderResult drawAgain(const std::string& input, const scrivex::PdfDevMode& record,
                                        const std::string& title, const std::string& tempFolder,
                                        scrivex::cups::LostText lostText) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static char name[] = "scrivex";
    int argc = 1;
    char* argv[] = {name, nullptr};
    // Qt keeps argc and argv by reference, so they must outlive the application, and name is a
    // writable static.
    QGuiApplication application(argc, argv);
    return scrivex::cups::rerender(input, record, title, tempFolder, lostText);
}

constexpr scrivex::cups::RedrawRoutes Routes{scrivex::cups::typesetText, drawAgain};

}  // namespace

// Exported unmangled so dlsym can find it by name; the table is constant-initialised and lives as
// long as the library.
extern "C" __attribute__((visibility("default"))) const scrivex::cups::RedrawRoutes* ScrivexRedrawRoutes() {
    return &Routes;
}
