// The printer's stored settings and the entry points that create and convert
// settings records.
#include "printer/interface/DeviceCapabilities.h"
#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Scrivex2.h"
#include "printer/interface/Utf16.h"
#include "platform/SafeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace scrivex {

namespace {

// Keeps each printer's default settings record in a per-user file and answers the exported DEVMODE
// entry points from it. ScrivexOpenPrinter checks a printer name and returns a handle that holds
// only that name. readPrinter looks the name up in the settings folder (the one set by
// ScrivexSetSettingsFolder, else the default) and loads the stored record, or the defaults.
// DrvDocumentProperties and DrvDocumentPropertySheets both go through devModeRequest, which can
// merge the caller's DEVMODE before copying out the full record. A failure sets a per-thread code
// that ScrivexGetLastError returns.
thread_local std::uint32_t lastError = 0;

// Returning `result` lets a caller record the code and fail in one statement; the default 0 is
// what the entry points report as failure.
std::int32_t failWith(std::uint32_t error, std::int32_t result = 0) {
    lastError = error;
    return result;
}

// folderLock guards chosenFolder, which ScrivexSetSettingsFolder may write from any thread;
// settingsFolder returns a copy taken under the lock.
std::mutex folderLock;
std::string chosenFolder;

std::string settingsFolder() {
    std::lock_guard lock(folderLock);
    return chosenFolder.empty() ? defaultSettingsFolder() : chosenFolder;
}

struct PrinterHandle {
    std::u16string name;
};

// A printer name names one file in the folder: no separators, no hidden or
// relative names, nothing that needs quoting.
std::optional<std::string> fileNameOf(std::u16string_view printer) {
    // A name that does not convert, is empty, is over 127 UTF-8 bytes or starts with '.' is
    // refused; the dot test also rules out "." and "..". Bytes of 0x80 and above pass, so
    // non-ASCII names are kept.
    auto name = utf8Of(printer);
    if (!name || name->empty() || name->size() > 127 || (*name)[0] == '.') return std::nullopt;
    for (unsigned char c : *name)
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7F) return std::nullopt;
    return *name + ".devmode";
}

// A folder of ours: a real folder (not a link) owned by this user that no one
// else may enter. Made when missing, with its parents.
bool privateFolder(const std::string& folder, bool create) {
    // Only absolute paths are accepted, because the creation loop below builds each prefix from
    // the first '/'.
    if (folder.empty() || folder[0] != '/') return false;
    if (create) {
        // Creates each prefix in turn: for "/a/b/c" it makes "/a", then "/a/b", then "/a/b/c",
        // where find returns npos and substr takes the whole path. EEXIST is tolerated so existing
        // parents pass.
        for (std::size_t at = 1; at != std::string::npos;) {
            at = folder.find('/', at + 1);
            std::string part = folder.substr(0, at);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat info {};
    // lstat does not follow a final symbolic link, so a link fails S_ISDIR; the owner must be the
    // effective user.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
    // Group or other permission bits are removed with chmod rather than refused; the folder fails
    // only if chmod fails.
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

bool readPrinter(void* printer, PdfDevMode& record) {
    auto* handle = static_cast<PrinterHandle*>(printer);
    return handle != nullptr && readPrinterSettings(settingsFolder(), handle->name, record);
}

// The header's request without a sheet; also DrvDocumentProperties'.
std::int32_t devModeRequest(void* printer, void* output, const void* input, std::uint32_t mode) {
    PdfDevMode record;
    if (!readPrinter(printer, record)) return -1;
    // The input is merged only with DM_MODIFY, and only up to the size its own header gives
    // (dmSize + dmDriverExtra); otherwise the stored record is copied out unchanged. The output
    // must hold the full 4552 bytes.
    if (input != nullptr && (mode & DM_MODIFY) != 0) {
        const auto* header = static_cast<const PublicDevMode*>(input);
        MergeDevMode(input, std::size_t{header->dmSize} + header->dmDriverExtra, record);
    }
    std::memcpy(output, &record, sizeof record);
    return 1;
}

}  // namespace

std::string defaultSettingsFolder() {
    // XDG_CONFIG_HOME is used only when it is absolute, else $HOME/.config; with neither absolute
    // the result is empty.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config != nullptr && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') return {};
        base = std::string(home) + "/.config";
    }
    return base + "/scrivex/printers";
}

bool readPrinterSettings(const std::string& folder, std::u16string_view printer, PdfDevMode& record) {
    auto name = fileNameOf(printer);
    if (!name) return false;
    // The defaults are written first, so a missing file, or a stored record of the wrong size or
    // version, still leaves a usable record.
    DefaultDevMode(record);
    const std::string path = folder + "/" + *name;
    // Never waits: a FIFO put in the record's place opens at once and is refused below.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Any other open failure returns false, including ELOOP when the final path component is a
    // symbolic link (O_NOFOLLOW).
    if (fd < 0) return errno == ENOENT;  // nothing stored: the defaults
    struct stat info {};
    PdfDevMode stored;
    // Only a regular file owned by this user, with no group or other bits, is read.
    bool trusted = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                   (info.st_mode & 077) == 0;
    bool complete = trusted && ::read(fd, &stored, sizeof stored) == static_cast<ssize_t>(sizeof stored);
    ::close(fd);
    if (!trusted) return false;
    // A record of another size or version is not ours: the defaults stand.
    if (complete && stored.dm.dmSize == kPublicSize && stored.dm.dmDriverExtra == kPrivateSize) {
        record = stored;
        // The return value is ignored: a repaired record is used the same as an intact one.
        RepairDevMode(record);
    }
    return true;
}

bool storePrinterSettings(const std::string& folder, std::u16string_view printer, const PdfDevMode& record) {
    auto name = fileNameOf(printer);
    // Creates the folder as 0700 before writing.
    if (!name || !privateFolder(folder, true)) return false;
    // The one safe write: the old record stays whole until the new one is on the disk.
    rugolens::SafeFileWriter file;
    // The file is set to 0600 before any bytes of the record (which holds the security block's
    // passwords) are written to it. Failure at any step returns false.
    return file.Open(folder + "/" + *name) && ::fchmod(file.Descriptor(), 0600) == 0 &&
           file.Write(std::string_view(reinterpret_cast<const char*>(&record), sizeof record)) && file.Commit();
}

}  // namespace scrivex

using namespace scrivex;

#define SCRIVEX2_EXPORT extern "C" __attribute__((visibility("default")))

SCRIVEX2_EXPORT void ScrivexSetSettingsFolder(const char* folder) {
    std::lock_guard lock(folderLock);
    // A null pointer clears the choice, and settingsFolder then falls back to
    // defaultSettingsFolder.
    chosenFolder = folder != nullptr ? folder : "";
}

SCRIVEX2_EXPORT void* ScrivexOpenPrinter(const char16_t* printerName) {
    // Checking the name here means a handle always holds a name that fileNameOf accepts.
    if (printerName == nullptr || !fileNameOf(printerName)) {
        lastError = ErrorInvalidParameter;
        return nullptr;
    }
    return new PrinterHandle{printerName};
}

SCRIVEX2_EXPORT void ScrivexClosePrinter(void* printer) { delete static_cast<PrinterHandle*>(printer); }

SCRIVEX2_EXPORT std::uint32_t ScrivexGetLastError() { return lastError; }

SCRIVEX2_EXPORT std::int32_t DrvConvertDevMode(const char16_t* printerName, const void* in, void* out,
                                              std::int32_t* bytesNeeded, std::uint32_t mode) {
    if (bytesNeeded == nullptr) return failWith(ErrorInvalidParameter);
    auto sizeOf = [](const void* devMode) {
        const auto* header = static_cast<const PublicDevMode*>(devMode);
        return std::size_t{header->dmSize} + header->dmDriverExtra;
    };
    switch (mode) {
    case CDM_CONVERT: {
        // The output buffer's size comes from its own header, and *bytesNeeded must be at least
        // that size.
        if (out == nullptr || in == nullptr || *bytesNeeded < 0) return failWith(ErrorInvalidParameter);
        const std::size_t outBytes = sizeOf(out);
        if (static_cast<std::size_t>(*bytesNeeded) < outBytes ||
            ConvertDevMode(in, sizeOf(in), out, outBytes) == 0)
            return failWith(ErrorInvalidParameter);
        *bytesNeeded = static_cast<std::int32_t>(outBytes);
        return 1;
    }
    case CDM_CONVERT351: {
        // 188 is the public size written into the output header below, so needed is 188 + 4332 =
        // 4520 bytes.
        constexpr std::int32_t needed = 188 + kPrivateSize;
        if (out == nullptr || *bytesNeeded < needed) {
            *bytesNeeded = needed;
            return failWith(ErrorInsufficientBuffer);
        }
        if (in == nullptr) return failWith(ErrorInvalidParameter);
        // The output header is filled in before the copy, so ConvertDevMode reads the target's
        // size and version from it.
        auto* header = static_cast<PublicDevMode*>(out);
        header->dmSpecVersion = 0x320;
        header->dmSize = 188;
        header->dmDriverVersion = 0x400;
        header->dmDriverExtra = kPrivateSize;
        if (ConvertDevMode(in, sizeOf(in), out, needed) == 0) return failWith(ErrorInvalidParameter);
        *bytesNeeded = needed;
        return 1;
    }
    case CDM_DRIVER_DEFAULT: {
        // The full record needs 4552 bytes; a smaller buffer gets that size back with error 122.
        if (out == nullptr || *bytesNeeded < static_cast<std::int32_t>(kRecordSize)) {
            *bytesNeeded = kRecordSize;
            return failWith(ErrorInsufficientBuffer);
        }
        void* printer = ScrivexOpenPrinter(printerName);
        // ScrivexOpenPrinter has already set error 87 for a bad name.
        if (printer == nullptr) return 0;
        PdfDevMode record;
        bool read = readPrinter(printer, record);
        ScrivexClosePrinter(printer);
        if (!read) return 0;
        std::memcpy(out, &record, sizeof record);
        *bytesNeeded = kRecordSize;
        return 1;
    }
    default:
        // An unknown mode fails without setting an error code.
        return 0;
    }
}

SCRIVEX2_EXPORT std::int32_t DrvDocumentProperties(void* /*window*/, void* printer, const char16_t* /*deviceName*/,
                                                  void* output, const void* input, std::uint32_t mode) {
    // A null output or a mode of 0 is a size query: the answer is the record size.
    if (output == nullptr || mode == 0) return kRecordSize;
    // This entry point shows no dialog: the settings pages are a sheet of their own.
    if (mode & DM_PROMPT) return IDOK;
    if ((mode & (DM_COPY | DM_UPDATE)) == 0) return IDOK;
    // The -1 that devModeRequest returns on a read failure becomes IDCANCEL.
    return devModeRequest(printer, output, input, mode) == 1 ? IDOK : IDCANCEL;
}

SCRIVEX2_EXPORT std::int32_t DrvAdvancedDocumentProperties(void* /*window*/, void* /*printer*/,
                                                          const char16_t* /*deviceName*/, void* output,
                                                          const void* /*input*/) {
    // Answers the size query or reports success without writing to the output.
    return output == nullptr ? static_cast<std::int32_t>(kRecordSize) : 1;
}

// Without a sheet context the parameter is a DocumentPropertyHeader; the
// settings pages with a sheet are the Qt dialog's.
SCRIVEX2_EXPORT std::int32_t DrvDocumentPropertySheets(void* sheetContext, std::intptr_t parameter) {
    if (sheetContext != nullptr) return -1;
    auto* header = reinterpret_cast<DocumentPropertyHeader*>(parameter);
    if (header == nullptr || header->cbSize < sizeof(DocumentPropertyHeader)) return failWith(ErrorInvalidParameter);
    if (header->pdmOut == nullptr || header->fMode == 0) {
        // A size query also writes the size into cbOut.
        header->cbOut = kRecordSize;
        return kRecordSize;
    }
    if ((header->fMode & (DM_COPY | DM_UPDATE)) == 0) return 1;
    // Unlike DrvDocumentProperties, this path checks the caller's buffer size before anything is
    // written.
    if (header->cbOut < kRecordSize) return failWith(ErrorInsufficientBuffer);
    return devModeRequest(header->hPrinter, header->pdmOut, header->pdmIn, header->fMode) == 1 ? 1 : 0;
}

// Every job is accepted.
SCRIVEX2_EXPORT std::int32_t DevQueryPrintEx(void* /*info*/) { return 1; }

SCRIVEX2_EXPORT std::int32_t DrvUpgradePrinter(std::uint32_t level, void* upgradeInfo) {
    auto* info = static_cast<DriverUpgradeInfo1*>(upgradeInfo);
    if (level != 1 || info == nullptr) return failWith(ErrorInvalidParameter);
    // Only checks that the name can name a printer; the stored file is neither read nor rewritten.
    void* printer = ScrivexOpenPrinter(info->pPrinterName);
    if (printer == nullptr) return failWith(ErrorInvalidParameter);
    ScrivexClosePrinter(printer);
    return 1;
}
