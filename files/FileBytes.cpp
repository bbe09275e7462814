#include "files/FileBytes.h"

#include "files/FileError.h"
#include "platform/SafeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace rugolens {

std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t maxBytes) {
    // Opened without waiting, so a named pipe or a device is refused rather
    // than read (or waited on) forever; for a regular file the flag is moot.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        throw FileError(FileErrorCode::OpenFailed, path, "Cannot open file (" + std::generic_category().message(errno) + ")");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FileError(FileErrorCode::OpenFailed, path, "Cannot open file (" + std::generic_category().message(errno) + ")");
    if (S_ISDIR(st.st_mode))
        throw FileError(FileErrorCode::OpenFailed, path, "Cannot open file (it is a folder)");
    if (!S_ISREG(st.st_mode))
        throw FileError(FileErrorCode::OpenFailed, path, "Cannot open file (it is not a regular file)");
    std::vector<uint8_t> bytes(maxBytes);
    size_t got = 0;
    while (got < maxBytes) {
        const ssize_t n = ::read(fd, bytes.data() + got, maxBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw FileError(FileErrorCode::ReadFailed, path, "Cannot read file (" + std::generic_category().message(errno) + ")");
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    SafeFileWriter file;
    if (!file.Open(path))
        throw FileError(FileErrorCode::CreateFailed, path, "Cannot create file (" + file.error().message() + ")");
    if (!file.Write(bytes) || !file.Commit())
        throw FileError(FileErrorCode::WriteFailed, path, "Cannot write file (" + file.error().message() + ")");
}

} // namespace rugolens
