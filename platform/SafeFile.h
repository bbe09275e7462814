// Replacing a file without ever destroying what was there.
//
// The new contents go to a temporary file in the target's folder (a name no
// one can guess, created exclusively), are flushed to the disk, and only then
// renamed over the target; the folder is flushed after the rename. Until the
// rename the target is untouched, and the rename replaces it in one step, so a
// full disk, a read-only folder or a process killed half-way leaves the old
// file byte for byte as it was. On any failure the temporary file is removed.
//
// A replaced file keeps its permission bits (and, where allowed, its owner); a
// new file gets 0666 less the umask, as an ordinary create would. A target that
// is a symbolic link has the file it points at replaced, the link stays.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace rugolens {

// One replacement in progress. Open() creates the temporary file, Write() or
// the descriptor fill it, Commit() puts it in place. Destroying the object
// before Commit() succeeds removes the temporary file and leaves the target.
class SafeFileWriter {
public:
    SafeFileWriter() = default;
    ~SafeFileWriter();
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;

    // Creates the temporary file beside `target`; false (and error()) when the
    // folder does not allow it.
    bool Open(const std::filesystem::path& target);
    // The temporary file's descriptor for writers of their own, or -1.
    int Descriptor() const { return fd_; }
    // Appends the bytes; false when the disk refuses them. A failure is
    // sticky: Commit() after it fails too.
    bool Write(std::string_view bytes);
    // Marks the contents as unusable (a writer of its own failed).
    void Fail(std::error_code error);
    // Flushes, renames over the target and flushes the folder. False when any
    // step (or an earlier write) failed; the target is then unchanged.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Abandon();

    // The first failure, empty while everything worked.
    const std::error_code& error() const { return error_; }
    // What failed and on which path, for a message.
    const std::string& errorText() const { return errorText_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporaryPath() const { return temporary_; }

private:
    bool Record(const char* what, const std::filesystem::path& path, int errnoValue);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    std::error_code error_;
    std::string errorText_;
};

// The whole-contents form. Returns an empty error on success; on failure the
// error and, in `what` when given, a line fit for a message.
std::error_code WriteFileSafely(const std::filesystem::path& target, std::string_view bytes,
                                std::string* what = nullptr);

}  // namespace rugolens
