// Printing the book on the virtual PDF printer inside this program: the pages
// are painted on the printer's Qt paint device and the interface driver's
// document events run here around the job, as in any application that prints
// to it: they choose the output file (with the Save As and confirm dialogs when
// the settings ask) at the start and join or open the PDF at the end.
#pragma once

#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Scrivex2.h"
#include "printer/qt/ScrivexPaintDevice.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>

namespace rugolens::report {

class TBookCanvas;

// The printer's name as the print step shows it, and the name its stored
// settings go by (~/.config/scrivex/printers/Scrivex-PDF.devmode).
inline constexpr const char* kScrivexPrinterTitle = "Scrivex PDF";
inline constexpr char16_t kScrivexSettingsName[] = u"Scrivex-PDF";

// The merge library that joins appended and inserted pages.
std::string ScrivexMergeLibrary();

// The user's stored settings of the printer, else the printer's defaults.
scrivex::PdfDevMode StoredScrivexSettings();

// The folder Save As opens in: the printer's output folder, else ~/PDF, else
// the program's file/ folder (the first that exists).
QString SaveAsStartFolder(const scrivex::PdfDevMode& settings, const std::filesystem::path& programDirectory);

class ScrivexBookPrinter final : public scrivex::DocumentEventHost, scrivex::ScrivexPaintDevice::JobEvents {
public:
    explicit ScrivexBookPrinter(scrivex::DocumentDialogs& dialogs);
    ~ScrivexBookPrinter() override;

    // Prints the book with the settings, the page turned for a landscape
    // book. Empty when the PDF was written or the user cancelled, else why not.
    QString Print(TBookCanvas& book, uint8_t bookPageKind, const scrivex::PdfDevMode& settings);
    bool Cancelled() const { return cancelled_; }
    // The PDF the last job wrote to (or joined its pages to).
    QString Target() const { return target_; }

    // Opens the finished PDF when the settings ask for it; the desktop's viewer
    // unless replaced.
    std::function<void(const QString& pdf)> OpenHook;

    // The interface driver's side.
    std::int32_t escape(void* hdc, std::uint32_t code, std::uint32_t inBytes, const void* in, std::uint32_t outBytes,
                        void* out) override;
    scrivex::DocumentDialogs& dialogs() override { return dialogs_; }
    std::u16string applicationName() override { return u"rugolens"; }
    std::string mergeLibraryPath() override;
    void jobStarted(std::u16string_view target) override;
    void openDocument(std::u16string_view target) override;

private:
    bool beforeStart(const QString& name) override;
    bool afterStart() override;
    void afterEnd(bool written) override;

    scrivex::DocumentDialogs& dialogs_;
    scrivex::ScrivexPaintDevice* device_ = nullptr;
    std::u16string name_;
    std::uint32_t jobId_ = 0;
    bool started_ = false, cancelled_ = false, endFailed_ = false;
    QString target_;
};

}  // namespace rugolens::report
