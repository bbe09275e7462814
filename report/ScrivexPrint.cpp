/*
 * Runs one print job of the book on the Scrivex paint device and answers the interface driver's
 * callbacks while it runs. Print registers this object as the process's document event host. The
 * device's job callbacks then forward start, end and abort to DrvDocumentEvent and set the flags
 * that Print turns into its result.
 */
#include "report/ScrivexPrint.h"

#include "report/BookCanvas.h"
#include "report/ReportBook.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QUrl>

#include <unistd.h>

#include <atomic>

namespace rugolens::report {

using namespace scrivex;

// A missing or unreadable settings file falls back to the printer's defaults.
PdfDevMode StoredScrivexSettings() {
    PdfDevMode record;
    if (!readPrinterSettings(defaultSettingsFolder(), kScrivexSettingsName, record)) DefaultDevMode(record);
    return record;
}

QString SaveAsStartFolder(const PdfDevMode& settings, const std::filesystem::path& programDirectory) {
    const QString folders[] = {
        QString::fromStdU16String(PoolString(settings.settings, PoolEntry::OutputFolder)),
        QDir::home().filePath(QStringLiteral("PDF")),
        QString::fromStdString((programDirectory / "file").string()),
    };
    // The first existing directory wins: with no output folder set and no ~/PDF, the program's
    // file/ folder is used, and failing that the program directory itself.
    for (const QString& folder : folders)
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) return QDir::cleanPath(folder);
    return QString::fromStdString(programDirectory.string());
}

ScrivexBookPrinter::ScrivexBookPrinter(DocumentDialogs& dialogs) : dialogs_(dialogs) {
    OpenHook = [](const QString& pdf) { QDesktopServices::openUrl(QUrl::fromLocalFile(pdf)); };
}

ScrivexBookPrinter::~ScrivexBookPrinter() = default;

QString ScrivexBookPrinter::Print(TBookCanvas& book, uint8_t bookPageKind, const PdfDevMode& settings) {
    // Clears the previous job's flags and target so Cancelled and Target describe only this call.
    cancelled_ = endFailed_ = started_ = false;
    target_.clear();
    if (book.PageCount <= 0) return QStringLiteral("The book has no pages.");
    PdfDevMode record = settings;
    // Works on a copy, so the caller's settings keep their orientation.
    record.dm.dmOrientation = bookPageKind == kLandscapeKind ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;

    ScrivexPaintDevice::DocumentInfo info;
    info.title = QString::fromLatin1(kPrintJobTitle);
    ScrivexPaintDevice device(record, QString(), info);
    if (!device.isValid()) return device.errorString();
    device.setJobEvents(this);
    // device_ lets escape and the document events reach the device; it is cleared again before
    // Print returns.
    device_ = &device;
    // The events reach the interface driver through the host of this process
    // for the length of the job.
    ScrivexSetDocumentEventHost(this);
    static std::atomic<std::uint32_t> jobs{0};
    // The pid shifted left by eight plus a per-process counter: pid 1234 on its first job gives
    // 315904 + 1 = 315905.
    jobId_ = (static_cast<std::uint32_t>(::getpid()) << 8) + ++jobs;
    bool written = false;
    {
        // The painter is scoped so it is destroyed before the event host is unset.
        QPainter painter;
        if (painter.begin(&device)) {
            PaintBookOnPaper(book, painter, device);
            written = painter.end();
        }
    }
    ScrivexSetDocumentEventHost(nullptr);
    device_ = nullptr;
    // Cancellation takes precedence over the other outcomes, so Print returns empty.
    if (cancelled_) return {};
    if (!written) return QStringLiteral("Scrivex PDF could not print the book: %1").arg(device.errorString());
    if (endFailed_) return QStringLiteral("Scrivex PDF could not finish %1.").arg(target_);
    return {};
}

bool ScrivexBookPrinter::beforeStart(const QString& name) {
    name_ = name.toStdU16String();
    // name_ is a member so the UTF-16 text outlives this local DOCINFO; the event receives a
    // pointer to a pointer to it, and any positive result lets the job start.
    DocInfoW info{sizeof(DocInfoW), name_.c_str(), nullptr, nullptr, 0};
    const DocInfoW* pointer = &info;
    return DrvDocumentEvent(nullptr, device_, DOCUMENTEVENT_STARTDOC, sizeof pointer, &pointer, 0, nullptr) > 0;
}

bool ScrivexBookPrinter::afterStart() {
    // A refusal here is the user cancelling a dialog, or a file that cannot be
    // used, which the dialogs have already reported.
    std::uint32_t jobId = jobId_;
    if (DrvDocumentEvent(nullptr, device_, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId, 0, nullptr) != 1) {
        cancelled_ = true;
        return false;
    }
    // Marks the job as begun so afterEnd only sends end or abort events for a job the driver
    // accepted.
    started_ = true;
    return true;
}

void ScrivexBookPrinter::afterEnd(bool written) {
    if (!started_) return;
    if (!written) {
        DrvDocumentEvent(nullptr, device_, DOCUMENTEVENT_ABORTDOC, 0, nullptr, 0, nullptr);
        return;
    }
    // Any answer other than 1 marks the end as failed, which Print reports with the target name.
    if (DrvDocumentEvent(nullptr, device_, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr) != 1) endFailed_ = true;
}

std::int32_t ScrivexBookPrinter::escape(void* hdc, std::uint32_t code, std::uint32_t inBytes, const void* in,
                                        std::uint32_t outBytes, void* out) {
    auto* device = static_cast<ScrivexPaintDevice*>(hdc);
    // Calls with another handle, or outside a job, get 0.
    if (device == nullptr || device != device_) return 0;
    return static_cast<std::int32_t>(device->escape(code, inBytes, in, outBytes, out));
}

std::string ScrivexMergeLibrary() {
    // Installed, the merge library lies beside the interface driver; in the
    // build tree, where the build put it.
    std::string beside = libraryBeside("libScrivex3.so");
    // Uses the copy beside the driver only when it exists and can be read; otherwise the path
    // fixed at build time.
    if (!beside.empty() && ::access(beside.c_str(), R_OK) == 0) return beside;
    return SCRIVEX3_LIBRARY;
}

std::string ScrivexBookPrinter::mergeLibraryPath() { return ScrivexMergeLibrary(); }

void ScrivexBookPrinter::jobStarted(std::u16string_view target) {
    target_ = QString::fromStdU16String(std::u16string(target));
}

void ScrivexBookPrinter::openDocument(std::u16string_view target) {
    if (OpenHook) OpenHook(QString::fromStdU16String(std::u16string(target)));
}

}  // namespace rugolens::report
