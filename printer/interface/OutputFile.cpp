/*
 * Decides which file a print job writes, and finishes that file after the engine is done.
 * chooseOutputFile turns the document name into a stem with fileNameStem and builds a target from
 * the request's destination: the output folder, a fixed file or the Save As dialog. It vets the
 * target with isUsablePath and inspectTarget, and after reportUnusable it goes back to Save As
 * until the target is usable or the user cancels. For an existing target it settles the
 * existing-file action; for Append or Insert, createJobTempFile makes the file the engine writes
 * instead. finishOutputFile later merges that file into the target through the MergePDF function a
 * MergeLibrary loads.
 */
#include "printer/interface/OutputFile.h"

#include "printer/interface/Utf16.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivex {

namespace {

// Bytes of one name in a Linux folder.
constexpr std::size_t MaximumNameBytes = 255;
// Four ASCII units, so its length in units equals its length in UTF-8 bytes; fileNameStem relies
// on that when it counts bytes.
constexpr std::u16string_view PdfExtension = u".pdf";
// removeJobTempFile removes only a folder whose name starts with this, so it must match the
// pattern createJobTempFile passes to mkdtemp.
constexpr std::string_view JobFolderPrefix = "scrivex-job-";

// Control characters below U+0020 and nine punctuation characters are refused; everything else,
// including non-ASCII letters, passes.
bool isForbiddenInName(char16_t c) {
    if (c < 0x20) return true;
    switch (c) {
    case u'"': case u'*': case u'/': case u':': case u'<': case u'>': case u'?': case u'\\': case u'|':
        return true;
    default:
        return false;
    }
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// UTF-8 byte count of one code point; any code point from U+10000 up takes 4 bytes, which is why
// fileNameStem passes 0x10000 for a surrogate pair.
std::size_t utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

// Values 0 to 3 map straight onto the enum; a stored 7, for example, becomes Ask.
ExistingFileAction existingFileActionOf(std::uint8_t stored) {
    return stored <= 3 ? static_cast<ExistingFileAction>(stored) : ExistingFileAction::Ask;
}

// Any id other than the append and insert buttons, ConfirmOverwriteButton included, yields
// Overwrite.
ExistingFileAction actionOfConfirmButton(int checkedButton) {
    if (checkedButton == ConfirmAppendButton) return ExistingFileAction::Append;
    if (checkedButton == ConfirmInsertButton) return ExistingFileAction::Insert;
    return ExistingFileAction::Overwrite;
}

std::u16string fileNameStem(std::u16string_view documentName) {
    std::u16string name;
    name.reserve(documentName.size());
    for (std::size_t i = 0; i < documentName.size(); ++i) {
        char16_t c = documentName[i];
        // A valid surrogate pair is copied whole and i skips its low half.
        if (isHighSurrogate(c) && i + 1 < documentName.size() && isLowSurrogate(documentName[i + 1])) {
            name += c;
            name += documentName[++i];
        } else if (isForbiddenInName(c) || isHighSurrogate(c) || isLowSurrogate(c)) {
            // A lone surrogate has no UTF-8 form, so it cannot be part of a Linux name either.
            name += u'_';
        } else {
            name += c;
        }
    }
    // Only the last extension goes: "report.v2.docx" becomes "report.v2". In a name such as
    // ".profile" the dot is at 0, so the name empties and becomes "Untitled" below.
    if (auto dot = name.rfind(u'.'); dot != std::u16string::npos) name.resize(dot);
    if (!name.empty() && name[0] == u'.') name[0] = u'_';
    if (name.empty()) name = u"Untitled";

    // Keep whole characters within the bytes one name may hold.
    std::size_t bytes = PdfExtension.size();
    // bytes starts at 4 for ".pdf", leaving 251 bytes for the stem. For example, 100 CJK
    // characters of 3 bytes each keep 83: 4 + 83 * 3 = 253, and one more would make 256.
    std::size_t keep = 0;
    while (keep < name.size()) {
        bool pair = isHighSurrogate(name[keep]);
        // Only the byte count matters here, so any pair stands for a 4-byte code point. A high
        // surrogate in name is always followed by its low half, because lone ones were replaced
        // above.
        char32_t c = pair ? 0x10000 : name[keep];
        if (bytes + utf8Length(c) > MaximumNameBytes) break;
        bytes += utf8Length(c);
        keep += pair ? 2 : 1;
    }
    name.resize(keep);
    return name;
}

std::u16string withPdfExtension(std::u16string_view chosen) {
    std::u16string path(chosen);
    bool endsInPdf = false;
    if (path.size() >= PdfExtension.size()) {
        endsInPdf = true;
        std::u16string_view tail = std::u16string_view(path).substr(path.size() - PdfExtension.size());
        for (std::size_t i = 0; i < tail.size(); ++i) {
            // The comparison lower-cases ASCII letters only, so "Report.PDF" and "x.Pdf" keep
            // their names while "report" becomes "report.pdf".
            char16_t c = tail[i] >= u'A' && tail[i] <= u'Z' ? static_cast<char16_t>(tail[i] + 32) : tail[i];
            if (c != PdfExtension[i]) endsInPdf = false;
        }
    }
    if (!endsInPdf) path += PdfExtension;
    return path;
}

std::optional<std::u16string> pathInFolder(std::u16string_view folder, std::u16string_view stem) {
    // A relative folder yields nothing; chooseOutputFile turns that into an empty target, which
    // fails as Unusable and leads to Save As.
    if (folder.empty() || folder[0] != u'/') return std::nullopt;
    std::u16string path(folder);
    if (path.back() != u'/') path += u'/';
    path += stem;
    path += PdfExtension;
    return path;
}

bool isUsablePath(std::u16string_view path) {
    // An embedded U+0000 would cut the C string handed to the system, and a trailing '/' names a
    // folder rather than a file.
    return !path.empty() && path[0] == u'/' && path.size() <= MaximumPathUnits &&
           path.find(u'\0') == std::u16string_view::npos && path.back() != u'/' && utf8Of(path).has_value();
}

TargetState inspectTarget(const std::string& path) {
    struct stat info {};
    // lstat does not follow a final symbolic link, so a link reports S_ISLNK and fails the S_ISREG
    // test below.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT) return TargetState::Unusable;
        // The job can create the file only in a folder that is there.
        auto slash = path.rfind('/');
        // The parent folder: "/out.pdf" gives "/", and a bare "out.pdf" gives ".". stat follows
        // links, so a folder reached through a link counts.
        std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? TargetState::Missing
                                                                             : TargetState::Unusable;
    }
    if (!S_ISREG(info.st_mode)) return TargetState::Unusable;
    // Opening read-write proves permission; O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a
    // special file from blocking the open.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return TargetState::Unusable;
    // fstat checks the file actually opened, since the path may have changed between lstat and
    // open.
    bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular ? TargetState::Writable : TargetState::Unusable;
}

std::optional<std::string> createJobTempFile(const std::string& tempFolder, std::uint32_t jobId) {
    if (tempFolder.empty() || tempFolder[0] != '/') return std::nullopt;
    std::string pattern = tempFolder;
    if (pattern.back() != '/') pattern += '/';
    pattern += JobFolderPrefix;
    pattern += "XXXXXX";
    std::vector<char> folder(pattern.begin(), pattern.end());
    folder.push_back('\0');
    // mkdtemp replaces the six X's with a unique suffix and creates the folder with mode 0700.
    if (::mkdtemp(folder.data()) == nullptr) return std::nullopt;
    std::string path = std::string(folder.data()) + "/ScrivexCoreAppendReplace" + std::to_string(jobId) + ".pdf";
    // O_EXCL makes the open fail rather than reuse a file that is already there.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The new folder is still empty at this point, so rmdir removes it.
    if (fd < 0) {
        ::rmdir(folder.data());
        return std::nullopt;
    }
    ::close(fd);
    return path;
}

void removeJobTempFile(const std::string& path) {
    ::unlink(path.c_str());
    // For a path without a slash, only the file is unlinked.
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return;
    std::string folder = path.substr(0, slash);
    auto nameStart = folder.rfind('/');
    // Only a folder this code made; rmdir leaves a folder that still holds anything.
    if (nameStart != std::string::npos && folder.compare(nameStart + 1, JobFolderPrefix.size(), JobFolderPrefix) == 0)
        ::rmdir(folder.c_str());
}

std::string systemTempFolder() {
    // TMPDIR is used only when it is absolute and names an existing folder.
    const char* tmpdir = std::getenv("TMPDIR");
    struct stat info {};
    if (tmpdir != nullptr && tmpdir[0] == '/' && ::stat(tmpdir, &info) == 0 && S_ISDIR(info.st_mode))
        return tmpdir;
    return "/tmp";
}

std::optional<OutputChoice> chooseOutputFile(const OutputRequest& request, OutputDialogs& dialogs) {
    const std::u16string stem = fileNameStem(request.documentName);
    // Any low byte other than 1 or 2 falls into the default case and opens Save As.
    auto destination = static_cast<OutputDestination>(request.destination & 0xFF);
    for (;;) {
        std::u16string target;
        switch (destination) {
        case OutputDestination::Folder:
            // An empty or relative folder gives an empty target, which isUsablePath rejects.
            target = pathInFolder(request.outputFolder, stem).value_or(std::u16string());
            break;
        case OutputDestination::File:
            target = request.outputFile;
            break;
        default: {
            // Cancelling Save As cancels the whole job.
            auto chosen = dialogs.saveAs(stem + std::u16string(PdfExtension));
            if (!chosen) return std::nullopt;
            target = withPdfExtension(*chosen);
            break;
        }
        }
        // A path the settings cannot hold or the system cannot use is treated
        // like a file that cannot be opened: the user is told and picks another.
        TargetState state = isUsablePath(target) ? inspectTarget(*utf8Of(target)) : TargetState::Unusable;
        if (state == TargetState::Unusable) {
            dialogs.reportUnusable(target);
            // After any unusable target the loop asks with Save As, whatever the first destination
            // was, until the user picks a usable file or cancels.
            destination = OutputDestination::AskSaveAs;
            continue;
        }

        // Both paths start as the target; for a missing target the action stays Ask, which
        // finishOutputFile treats as a plain write.
        OutputChoice choice{target, target, ExistingFileAction::Ask};
        if (state == TargetState::Missing) return choice;

        choice.action = existingFileActionOf(request.existingFileAction);
        if (choice.action == ExistingFileAction::Ask) {
            auto answer = dialogs.confirmExisting(target);
            if (!answer) return std::nullopt;
            choice.action = *answer;
        }
        if (choice.action == ExistingFileAction::Append || choice.action == ExistingFileAction::Insert) {
            auto temporary = createJobTempFile(request.tempFolder, request.jobId);
            if (!temporary) return std::nullopt;
            // writtenPath must fit the settings record like any other path; a temporary path that
            // does not fit is removed and the job fails.
            auto written = utf16Of(*temporary);
            if (!written || written->size() > MaximumPathUnits) {
                removeJobTempFile(*temporary);
                return std::nullopt;
            }
            choice.writtenPath = *written;
        }
        return choice;
    }
}

// Overwrite, and the Ask left for a new file, mean the engine already wrote the target.
FinishOutcome finishOutputFile(const OutputChoice& choice, MergePdfFunction merge) {
    if (choice.action != ExistingFileAction::Append && choice.action != ExistingFileAction::Insert)
        return FinishOutcome::Written;
    if (merge == nullptr) return FinishOutcome::MergeUnavailable;
    // The third argument selects insert (1) or append (0); a zero result counts as failure, and
    // the temporary file is kept.
    if (merge(choice.writtenPath.c_str(), choice.targetPath.c_str(),
              choice.action == ExistingFileAction::Insert ? 1 : 0) == 0)
        return FinishOutcome::MergeFailed;
    // If writtenPath does not convert to UTF-8, the temporary file stays in place, yet the outcome
    // is still Merged.
    if (auto written = utf8Of(choice.writtenPath)) removeJobTempFile(*written);
    return FinishOutcome::Merged;
}

MergeLibrary::MergeLibrary(const std::string& path) {
    // Only an absolute path: a bare name would be searched for along the loader's path.
    if (path.empty() || path[0] != '/') return;
    // RTLD_NOW resolves every symbol at load, so a missing one fails here; RTLD_LOCAL keeps the
    // library's symbols out of global lookup.
    handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // mergePdf_ stays null when the library loads but exports no MergePDF.
    if (handle_ != nullptr) mergePdf_ = reinterpret_cast<MergePdfFunction>(::dlsym(handle_, "MergePDF"));
}

MergeLibrary::~MergeLibrary() {
    // Closing the handle ends the use of mergePdf_; copying is deleted, so each handle is closed
    // once.
    if (handle_ != nullptr) ::dlclose(handle_);
}

}  // namespace scrivex
