// The interface driver of the virtual PDF printer, libScrivex2.so. It runs in
// the printing process: around the start and end of every job it chooses the
// output file (asking the user when the settings say so), fills in the
// document information and hands both to the graphics driver through its
// private escapes; it answers capability questions and creates, converts and
// edits the settings record.
//
// The host (the print front of an application, or the CUPS backend) installs
// a DocumentEventHost before the first job: it carries the escapes into the
// job's graphics-driver device, as the system's escape call would, and shows
// the dialogs. A host without a user answers every dialog with "cancelled",
// so the library itself needs no window system.
#pragma once

#include "printer/interface/OutputFile.h"
#include "pdfengine/Scrivex1.h"

#include <cstdint>
#include <string>
#include <vector>

#define SCRIVEX2_API __attribute__((visibility("default")))

namespace scrivex {

struct PdfDevMode;

// Document events, by number.
enum DocumentEvent : std::int32_t {
    DOCUMENTEVENT_CREATEDCPRE = 1,
    DOCUMENTEVENT_CREATEDCPOST = 2,
    DOCUMENTEVENT_RESETDCPRE = 3,
    DOCUMENTEVENT_RESETDCPOST = 4,
    DOCUMENTEVENT_STARTDOC = 5,  // before the graphics driver starts the document
    DOCUMENTEVENT_STARTPAGE = 6,
    DOCUMENTEVENT_ENDPAGE = 7,
    DOCUMENTEVENT_ENDDOC = 8,
    DOCUMENTEVENT_ABORTDOC = 9,
    DOCUMENTEVENT_DELETEDC = 10,
    DOCUMENTEVENT_ESCAPE = 11,
    DOCUMENTEVENT_ENDDOCPOST = 12,
    DOCUMENTEVENT_STARTDOCPOST = 13,
};
inline constexpr std::int32_t DOCUMENTEVENT_FAILURE = -1;

// What the application passes to its start-of-document call.
struct DocInfoW {
    std::int32_t cbSize;
    const char16_t* lpszDocName;
    const char16_t* lpszOutput;
    const char16_t* lpszDatatype;
    std::uint32_t fwType;
};

// The five texts of the document-properties dialog.
struct DocumentProperties {
    std::u16string title;     // at most 128 characters
    std::u16string subject;   // 128
    std::u16string author;    // 64
    std::u16string keywords;  // 260
    std::u16string creator;   // 64
};

// Field widths of the document-properties dialog.
inline constexpr std::size_t TitleUnits = 128, SubjectUnits = 128, AuthorUnits = 64, KeywordsUnits = 260,
                             CreatorUnits = 64;

// The dialogs of a job. Save As may offer "advanced options": it then calls
// documentProperties on the texts it was handed through setDocument.
class DocumentDialogs : public OutputDialogs {
public:
    // The texts the job's Save As dialog lets the user edit; valid until the
    // output file is chosen.
    virtual void setDocument(DocumentProperties* properties) { (void)properties; }
    // The document-properties dialog; false when cancelled (texts unchanged).
    virtual bool documentProperties(DocumentProperties& properties) = 0;
    // The new pages could not be joined to the target; they stay in `kept`.
    virtual void reportMergeFailed(std::u16string_view target, std::u16string_view kept) = 0;
};

class DocumentEventHost {
public:
    virtual ~DocumentEventHost() = default;
    // The escape into the job's graphics-driver device: the value the driver
    // returns, > 0 on success.
    virtual std::int32_t escape(void* hdc, std::uint32_t code, std::uint32_t inBytes, const void* in,
                                std::uint32_t outBytes, void* out) = 0;
    virtual DocumentDialogs& dialogs() = 0;
    // The printing application's name: the document's creator.
    virtual std::u16string applicationName() = 0;
    // Where the temporary file of an append or insert is made.
    virtual std::string temporaryFolder() { return systemTempFolder(); }
    // The merge library; empty for the one beside this library.
    virtual std::string mergeLibraryPath() { return {}; }
    // The start and end of a job, for a watching agent; the target on start.
    virtual void jobStarted(std::u16string_view target) { (void)target; }
    virtual void jobEnded() {}
    // Opens the finished PDF for the user when the settings ask for it.
    virtual void openDocument(std::u16string_view target) { (void)target; }
};

inline constexpr std::uint32_t ErrorInvalidParameter = 87;
inline constexpr std::uint32_t ErrorInsufficientBuffer = 122;

// The product name written as the document's producer.
inline constexpr char16_t ProducerName[] = u"Scrivex PDF";

// The user's name for the author field: the full name of the account, else
// its login name.
SCRIVEX2_API std::u16string currentUserName();

// Where the library lies, and a library beside it.
SCRIVEX2_API std::string libraryBeside(const char* fileName);

// The colour profiles the engine offers, each list in the engine's order.
// Empty lists when the engine cannot be loaded.
struct ColourProfiles {
    std::vector<std::string> rgb;
    std::vector<std::string> cmyk;
};
SCRIVEX2_API ColourProfiles engineColourProfiles(const std::string& engineLibrary);

// ---- Stored printer settings ----
//
// The printer's default settings record lives in one file per printer under
// the settings folder, so the passwords of its security block are never
// readable by another user: the folder is made 0700 and each file is written
// 0600 through a temporary file and a rename; a file or folder that another
// user could read, or that is a symbolic link, is not trusted.

// The folder: $XDG_CONFIG_HOME/scrivex/printers, else ~/.config/scrivex/printers.
SCRIVEX2_API std::string defaultSettingsFolder();

// The printer's stored record, or the defaults when none is stored. False
// when the name cannot name a printer or a stored file cannot be trusted.
SCRIVEX2_API bool readPrinterSettings(const std::string& folder, std::u16string_view printer, PdfDevMode& record);
SCRIVEX2_API bool storePrinterSettings(const std::string& folder, std::u16string_view printer, const PdfDevMode& record);

}  // namespace scrivex

// ---- The exported entry points ----
extern "C" {

// Installs the host of this process (null removes it). The host outlives every job.
void ScrivexSetDocumentEventHost(scrivex::DocumentEventHost* host);
// The settings folder used by the printer handles; empty restores the default.
void ScrivexSetSettingsFolder(const char* folder);

// A printer by name, for the DEVMODE entry points; null for a name that
// cannot name a printer.
void* ScrivexOpenPrinter(const char16_t* printerName);
void ScrivexClosePrinter(void* printer);

// The error of the last failed call on this thread.
// The codes are the drawing interface's: 87 invalid parameter, 122 buffer too small.
std::uint32_t ScrivexGetLastError();

std::int32_t DrvDocumentEvent(void* printer, void* hdc, std::int32_t event, std::uint32_t inBytes, void* in,
                              std::uint32_t outBytes, void* out);

// Settings record conversion; modes:
enum : std::uint32_t { CDM_CONVERT = 1, CDM_CONVERT351 = 2, CDM_DRIVER_DEFAULT = 4 };
std::int32_t DrvConvertDevMode(const char16_t* printerName, const void* in, void* out, std::int32_t* bytesNeeded,
                               std::uint32_t mode);

enum : std::uint32_t { DM_UPDATE = 1, DM_COPY = 2, DM_PROMPT = 4, DM_MODIFY = 8 };
enum : std::int32_t { IDOK = 1, IDCANCEL = 2 };
std::int32_t DrvDocumentProperties(void* window, void* printer, const char16_t* deviceName, void* output,
                                   const void* input, std::uint32_t mode);
std::int32_t DrvAdvancedDocumentProperties(void* window, void* printer, const char16_t* deviceName, void* output,
                                           const void* input);

// The request for a settings record without a sheet (no sheet context).
struct DocumentPropertyHeader {
    std::uint16_t cbSize;
    std::uint16_t reserved;
    void* hPrinter;
    const char16_t* pszPrinterName;
    const void* pdmIn;
    void* pdmOut;
    std::uint32_t cbOut;
    std::uint32_t fMode;
};
std::int32_t DrvDocumentPropertySheets(void* sheetContext, std::intptr_t parameter);

std::int32_t DevQueryPrintEx(void* info);

struct DriverUpgradeInfo1 {
    const char16_t* pPrinterName;
    const char16_t* pOldDriverDirectory;
};
std::int32_t DrvUpgradePrinter(std::uint32_t level, void* upgradeInfo);

}  // extern "C"
