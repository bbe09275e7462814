// The document events: the output file and the document information of a job.
#include "printer/interface/Scrivex2.h"

#include "printer/graphics/ScrivexDriver.h"
#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Utf16.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace scrivex {

namespace {

// Null until ScrivexSetDocumentEventHost stores a host; the two post events fail while it is null.
std::atomic<DocumentEventHost*> installedHost{nullptr};

// The document name of the last start of a document in this process. It is
// copied, so an application that frees its name before the next event does
// not leave us a dangling pointer.
std::mutex savedNameLock;
// Written by STARTDOC and read by startDocumentPost, both under savedNameLock.
std::u16string savedDocumentName;

// Copies at most units-1 and zero-fills the rest, so the slot always ends in NUL; units must be at
// least 1. "Report" in 4 units becomes "Rep\0".
void putText(char16_t* slot, std::size_t units, std::u16string_view text) {
    std::size_t n = std::min(text.size(), units - 1);
    std::copy_n(text.data(), n, slot);
    std::fill(slot + n, slot + units, u'\0');
}

// Only a positive escape result counts as reading the settings record.
bool getSettings(DocumentEventHost& host, void* hdc, PdfDevMode& record) {
    return host.escape(hdc, ESC_GET_SETTINGS, 0, nullptr, sizeof record, &record) > 0;
}

// Save As, with the document-properties dialog behind its advanced button,
// working on the job's texts.
class JobDialogs final : public OutputDialogs {
public:
    // Attaches properties to the dialogs for this object's lifetime, and the destructor detaches
    // them. Keeping it scoped stops the dialogs holding a pointer to the caller's local
    // properties.
    JobDialogs(DocumentDialogs& dialogs, DocumentProperties& properties) : dialogs_(dialogs) {
        dialogs_.setDocument(&properties);
    }
    ~JobDialogs() override { dialogs_.setDocument(nullptr); }
    std::optional<std::u16string> saveAs(std::u16string_view suggested) override { return dialogs_.saveAs(suggested); }
    std::optional<ExistingFileAction> confirmExisting(std::u16string_view target) override {
        return dialogs_.confirmExisting(target);
    }
    void reportUnusable(std::u16string_view target) override { dialogs_.reportUnusable(target); }

private:
    DocumentDialogs& dialogs_;
};

std::int32_t startDocumentPost(DocumentEventHost& host, void* hdc, const void* in) {
    PdfDevMode record;
    if (!getSettings(host, hdc, record)) return DOCUMENTEVENT_FAILURE;
    std::uint32_t jobId = 0;
    // The job id is read from the first four bytes of in, and stays 0 without input.
    if (in != nullptr) std::memcpy(&jobId, in, sizeof jobId);

    DocumentProperties properties;
    {
        std::lock_guard lock(savedNameLock);
        properties.title = savedDocumentName;
    }
    // The title is cut to TitleUnits here, and putText later keeps TitleUnits-1 of it.
    properties.title.resize(std::min(properties.title.size(), TitleUnits));
    properties.author = currentUserName().substr(0, AuthorUnits);
    properties.creator = host.applicationName().substr(0, CreatorUnits);

    OutputRequest request;
    request.destination = static_cast<std::uint32_t>(record.settings.outputDestination);
    request.outputFolder = PoolString(record.settings, PoolEntry::OutputFolder);
    request.outputFile = PoolString(record.settings, PoolEntry::OutputFile);
    request.documentName = properties.title;
    request.existingFileAction = record.settings.existingFileAction;
    request.jobId = jobId;
    request.tempFolder = host.temporaryFolder();

    std::optional<OutputChoice> choice;
    {
        JobDialogs dialogs(host.dialogs(), properties);
        choice = chooseOutputFile(request, dialogs);
    }
    if (!choice) return DOCUMENTEVENT_FAILURE;

    // On any later failure, a temporary written file that differs from the target is removed
    // before reporting failure.
    auto fail = [&] {
        if (choice->writtenPath != choice->targetPath)
            if (auto written = utf8Of(choice->writtenPath)) removeJobTempFile(*written);
        return DOCUMENTEVENT_FAILURE;
    };

    // Paths longer than MaximumPathUnits are cut so the buffer stays terminated.
    char16_t target[MaximumPathUnits + 1];
    putText(target, std::size(target), choice->targetPath);
    if (host.escape(hdc, ESC_SET_TARGET_PATH, sizeof target, target, 0, nullptr) <= 0) return fail();
    auto action = static_cast<std::uint8_t>(choice->action);
    if (host.escape(hdc, ESC_SET_EXISTING_FILE_ACTION, 1, &action, 0, nullptr) <= 0) return fail();

    DocInfoRecord info{};
    putText(info.title, TitleUnits, properties.title);
    putText(info.subject, SubjectUnits, properties.subject);
    putText(info.author, AuthorUnits, properties.author);
    putText(info.keywords, KeywordsUnits, properties.keywords);
    putText(info.creator, CreatorUnits, properties.creator);
    putText(info.producer, std::size(info.producer), ProducerName);
    putText(info.outputPath, std::size(info.outputPath), choice->writtenPath);
    if (host.escape(hdc, ESC_SET_DOCINFO, sizeof info, &info, 0, nullptr) <= 0) return fail();

    // Reached only after the target path, existing-file action and document information escapes
    // have all succeeded.
    host.jobStarted(choice->targetPath);
    return 1;
}

std::int32_t endDocumentPost(DocumentEventHost& host, void* hdc) {
    PdfDevMode record;
    if (!getSettings(host, hdc, record)) return DOCUMENTEVENT_FAILURE;
    OutputChoice choice;
    // The paths come back from the settings record the driver holds, not from the start event.
    choice.targetPath = PoolString(record.settings, PoolEntry::TargetPath);
    choice.writtenPath = PoolString(record.settings, PoolEntry::WrittenPath);
    choice.action = existingFileActionOf(record.settings.existingFileAction);

    // Only Append and Insert merge. Other actions leave the written file as it is.
    if (choice.action == ExistingFileAction::Append || choice.action == ExistingFileAction::Insert) {
        std::string path = host.mergeLibraryPath();
        // Without a path from the host, libScrivex3.so beside this library is used.
        if (path.empty()) path = libraryBeside("libScrivex3.so");
        MergeLibrary library(path);
        FinishOutcome outcome = finishOutputFile(choice, library.mergePdf());
        // Without the merge library, or when it fails, the new pages stay in
        // the temporary file; the user is told where, so nothing is lost.
        if (outcome == FinishOutcome::MergeFailed || outcome == FinishOutcome::MergeUnavailable)
            host.dialogs().reportMergeFailed(choice.targetPath, choice.writtenPath);
    }
    host.jobEnded();
    // Runs whatever the merge outcome, and only with opening enabled and a known target path.
    if (record.settings.openAfterPrinting != 0 && !choice.targetPath.empty()) host.openDocument(choice.targetPath);
    return 1;
}

}  // namespace

std::u16string currentUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A lookup error or no matching account gives an empty name.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
    // The full name is the first comma-separated field of the account's comment.
    std::string name = found->pw_gecos ? found->pw_gecos : "";
    // "Print Operator,Room 4" gives "Print Operator". An empty first field falls back to the login
    // name, and a failed UTF-16 conversion gives empty.
    name = name.substr(0, name.find(','));
    if (name.empty()) name = found->pw_name ? found->pw_name : "";
    return utf16Of(name).value_or(std::u16string());
}

std::string libraryBeside(const char* fileName) {
    Dl_info info{};
    // Finds this library's own file through one of its functions. A relative file name or a name
    // without '/' gives an empty result.
    if (::dladdr(reinterpret_cast<void*>(&libraryBeside), &info) == 0 || info.dli_fname == nullptr) return {};
    std::string self = info.dli_fname;
    auto slash = self.rfind('/');
    if (slash == std::string::npos || self[0] != '/') return {};
    // For /opt/lib/libA.so and "libScrivex3.so", this returns /opt/lib/libScrivex3.so.
    return self.substr(0, slash + 1) + fileName;
}

// Loads the engine library only by absolute path and calls its AddColorProfile with two callbacks.
// The callbacks append RGB and CMYK profile names to profiles through the context value, and a
// null text becomes an empty entry. The names are copied into strings before the library is
// unloaded.
ColourProfiles engineColourProfiles(const std::string& engineLibrary) {
    ColourProfiles profiles;
    if (engineLibrary.empty() || engineLibrary[0] != '/') return profiles;
    void* handle = ::dlopen(engineLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return profiles;
    using AddColorProfileFunction = std::int32_t (*)(ProfileCallback, ProfileCallback, std::uintptr_t);
    if (auto add = reinterpret_cast<AddColorProfileFunction>(::dlsym(handle, "AddColorProfile"))) {
        add([](std::uintptr_t context, const char* text) {
                reinterpret_cast<ColourProfiles*>(context)->rgb.emplace_back(text ? text : "");
            },
            [](std::uintptr_t context, const char* text) {
                reinterpret_cast<ColourProfiles*>(context)->cmyk.emplace_back(text ? text : "");
            },
            reinterpret_cast<std::uintptr_t>(&profiles));
    }
    ::dlclose(handle);
    return profiles;
}

}  // namespace scrivex

using namespace scrivex;

extern "C" {

__attribute__((visibility("default"))) void ScrivexSetDocumentEventHost(DocumentEventHost* host) {
    installedHost.store(host);
}

__attribute__((visibility("default"))) std::int32_t DrvDocumentEvent(void* /*printer*/, void* hdc,
                                                                     std::int32_t event, std::uint32_t inBytes,
                                                                     void* in, std::uint32_t /*outBytes*/,
                                                                     void* out) {
    switch (event) {
    // The DEVMODE pointer is the third pointer of the input. With fewer than three pointers, out
    // is left untouched.
    case DOCUMENTEVENT_CREATEDCPRE:
        // The application's settings record is used unchanged.
        // The input holds the driver name, the device name and the DEVMODE pointer.
        if (out != nullptr && in != nullptr && inBytes >= 3 * sizeof(void*)) {
            const void* devMode = nullptr;
            std::memcpy(&devMode, static_cast<const char*>(in) + 2 * sizeof(void*), sizeof devMode);
            std::memcpy(out, &devMode, sizeof devMode);
        }
        return 1;
    case DOCUMENTEVENT_RESETDCPRE:
        // Passes the input pointer through to out and returns 0.
        if (out != nullptr && in != nullptr) std::memcpy(out, in, sizeof(void*));
        return 0;
    // in holds a pointer to the DocInfoW. A null info or null name saves an empty name, replacing
    // the previous one.
    case DOCUMENTEVENT_STARTDOC: {
        const DocInfoW* docInfo = nullptr;
        if (in != nullptr) std::memcpy(&docInfo, in, sizeof docInfo);
        std::u16string name;
        if (docInfo != nullptr && docInfo->lpszDocName != nullptr) name = docInfo->lpszDocName;
        std::lock_guard lock(savedNameLock);
        savedDocumentName = std::move(name);
        return 1;
    }
    case DOCUMENTEVENT_CREATEDCPOST:
    case DOCUMENTEVENT_RESETDCPOST:
    case DOCUMENTEVENT_STARTPAGE:
    case DOCUMENTEVENT_ENDPAGE:
    case DOCUMENTEVENT_ENDDOC:
    case DOCUMENTEVENT_ABORTDOC:
    case DOCUMENTEVENT_DELETEDC:
        // These events need no work and always succeed.
        return 1;
    case DOCUMENTEVENT_STARTDOCPOST:
    case DOCUMENTEVENT_ENDDOCPOST: {
        DocumentEventHost* host = installedHost.load();
        if (host == nullptr) return DOCUMENTEVENT_FAILURE;  // no way to reach the driver
        return event == DOCUMENTEVENT_STARTDOCPOST ? startDocumentPost(*host, hdc, in) : endDocumentPost(*host, hdc);
    }
    default:
        // Unknown events return 0.
        return 0;
    }
}

}  // extern "C"
