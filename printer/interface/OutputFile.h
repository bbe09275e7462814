// Which file a print job writes: the file-name stem taken from the document
// name, the path by output destination, what happens when the file exists,
// and the job's temporary file when the new pages are appended or inserted.
//
// Paths are Linux paths. In the settings record they are UTF-16 and hold at
// most 259 units; on disk they are UTF-8. Nothing here follows a symbolic
// link where a file is opened or created: a target that is a link is reported
// as unusable, and the temporary file is made in a fresh private folder.
#pragma once

#include "printer/merge/Scrivex3.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivex {

// Units a path may hold in the settings record, without its terminator.
inline constexpr std::size_t MaximumPathUnits = 259;

// What to do when the target exists (the byte stored in the settings).
enum class ExistingFileAction : std::uint8_t { Ask = 0, Overwrite = 1, Append = 2, Insert = 3 };

// The stored byte as an action; a value no version writes is treated as Ask,
// so an unknown setting never overwrites a file silently.
ExistingFileAction existingFileActionOf(std::uint8_t stored);

// The confirm dialog's radio buttons, by control id.
inline constexpr int ConfirmInsertButton = 1007;
inline constexpr int ConfirmAppendButton = 1001;
inline constexpr int ConfirmOverwriteButton = 1000;
// The action for the button checked when OK is pressed.
ExistingFileAction actionOfConfirmButton(int checkedButton);

// Where the settings send the output (low byte of the stored value).
enum class OutputDestination : std::uint8_t { AskSaveAs = 0, Folder = 1, File = 2 };

// The file name, without ".pdf", for a document name. Characters that cannot
// stand in a file name on Windows — U+0000 to U+001F and " * / : < > ? \ | —
// become '_', so names stay the same on every system and '/' cannot reach
// another folder. The text after the last '.' (the extension) is dropped. For
// Linux, a leading '.' (which would hide the file) becomes '_', an empty stem
// becomes "Untitled", and the stem is cut so that it and ".pdf" fit the
// 255 bytes of one name.
std::u16string fileNameStem(std::u16string_view documentName);

// A Save As result: ".pdf" is appended unless the name ends in ".pdf" in any
// letter case.
std::u16string withPdfExtension(std::u16string_view chosen);

// The target in the output folder: folder, '/' unless the folder ends with
// one, stem, ".pdf". Nothing for an empty or relative folder.
std::optional<std::u16string> pathInFolder(std::u16string_view folder, std::u16string_view stem);

// An absolute path that fits the settings record and converts to UTF-8.
bool isUsablePath(std::u16string_view path);

enum class TargetState {
    Missing,   // nothing by that name in an existing folder: the job creates it
    Writable,  // a regular file this process may read and write
    Unusable,  // a symbolic link, not a regular file, not writable, or no such folder
};
TargetState inspectTarget(const std::string& path);

// The job's temporary file for an append or insert: "ScrivexCoreAppendReplace",
// the job id and ".pdf", created empty (mode 0600) inside a new private folder
// (mode 0700, an unpredictable name) under `tempFolder`. Nothing on failure.
std::optional<std::string> createJobTempFile(const std::string& tempFolder, std::uint32_t jobId);

// Removes a file made by createJobTempFile and its private folder.
void removeJobTempFile(const std::string& path);

// The folder for temporary files: TMPDIR when it names an absolute folder,
// else /tmp.
std::string systemTempFolder();

// The dialogs the choice may need. A front without a user (a print server)
// answers every question with "cancelled".
class OutputDialogs {
public:
    virtual ~OutputDialogs() = default;
    // Save As, offering `suggestedName`; nothing when cancelled.
    virtual std::optional<std::u16string> saveAs(std::u16string_view suggestedName) = 0;
    // The confirm dialog for an existing target; nothing when cancelled.
    virtual std::optional<ExistingFileAction> confirmExisting(std::u16string_view target) = 0;
    // Tells the user that `target` cannot be written; Save As follows.
    virtual void reportUnusable(std::u16string_view target) = 0;
};

struct OutputRequest {
    std::uint32_t destination = 0;     // OutputDestination in the low byte
    std::u16string outputFolder;
    std::u16string outputFile;
    std::u16string documentName;
    std::uint8_t existingFileAction = 0;
    std::uint32_t jobId = 0;
    std::string tempFolder;            // where the temporary file of an append or insert goes
};

struct OutputChoice {
    std::u16string targetPath;   // the PDF the user gets
    std::u16string writtenPath;  // the file the engine writes: the target or the temporary file
    ExistingFileAction action = ExistingFileAction::Ask;  // Ask when the target did not exist
};

// Chooses the job's output file. Nothing when the user cancels a dialog or the
// temporary file cannot be made: the job then fails.
std::optional<OutputChoice> chooseOutputFile(const OutputRequest& request, OutputDialogs& dialogs);

enum class FinishOutcome {
    Written,           // the engine wrote the target itself
    Merged,            // the new pages are in the target; the temporary file is gone
    MergeFailed,       // the target is as it was; the new pages stay in the temporary file
    MergeUnavailable,  // no merge library: the new pages stay in the temporary file
};

// At the end of the job: joins the temporary file to the target for an append
// or insert. A failed merge keeps the temporary file so that the job's pages
// are not lost; the caller tells the user where they are.
FinishOutcome finishOutputFile(const OutputChoice& choice, MergePdfFunction merge);

// libScrivex3.so loaded by absolute path for the length of one job's end.
class MergeLibrary {
public:
    explicit MergeLibrary(const std::string& path);
    ~MergeLibrary();
    MergeLibrary(const MergeLibrary&) = delete;
    MergeLibrary& operator=(const MergeLibrary&) = delete;
    // Null when the library or its MergePDF could not be found.
    MergePdfFunction mergePdf() const { return mergePdf_; }

private:
    void* handle_ = nullptr;
    MergePdfFunction mergePdf_ = nullptr;
};

}  // namespace scrivex
