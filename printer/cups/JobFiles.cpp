/*
 * Reads files the user names with a size bound and without blocking, and fits output names to the
 * file system's limits. cutAtCharacter shortens UTF-8 by bytes without splitting a character.
 * fittingStem measures UTF-16 text against both a unit limit and its UTF-8 byte length.
 * nextFreeName builds numbered names and uses cutAtCharacter so each stays within
 * MaximumNameBytes.
 */
#include "printer/cups/JobFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace scrivex::cups {

namespace {

constexpr std::size_t MaximumNameBytes = 255;

// UTF-8 continuation bytes have the bit pattern 10xxxxxx.
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string failure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

}  // namespace

UserFile readUserFile(const std::string& path, std::uint64_t limit) {
    UserFile file;
    // O_NONBLOCK: opening a FIFO with no writer returns at once instead of waiting for one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        file.error = failure("cannot open", path, errno);
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        file.error = failure("cannot examine", path, errno);
    } else if (!S_ISREG(info.st_mode)) {
        file.error = path + " is not a regular file";
    } else if (static_cast<std::uint64_t>(info.st_size) > limit) {
        file.error = path + " is larger than the " + std::to_string(limit) + " bytes allowed";
    } else {
        file.bytes.reserve(static_cast<std::size_t>(info.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                file.error = failure("cannot read", path, errno);
                break;
            }
            file.bytes.append(buffer, static_cast<std::size_t>(n));
            // A file that grows while it is read is held to the same bound.
            if (file.bytes.size() > limit) {
                file.error = path + " is larger than the " + std::to_string(limit) + " bytes allowed";
                break;
            }
        }
        // On any failure no partial contents are returned.
        if (!file.error.empty()) file.bytes.clear();
    }
    ::close(fd);
    return file;
}

std::string cutAtCharacter(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) return std::string(utf8);
    std::size_t keep = maxBytes;
    while (keep > 0 && isContinuation(static_cast<unsigned char>(utf8[keep]))) --keep;
    return std::string(utf8.substr(0, keep));
}

std::u16string fittingStem(std::u16string_view stem, std::size_t maxUnits, std::size_t maxBytes) {
    std::size_t units = 0, bytes = 0;
    while (units < stem.size()) {
        const char16_t c = stem[units];
        // A high surrogate is taken as a pair only when a unit follows it; at the very end it
        // counts as one unit of 3 bytes.
        const bool pair = c >= 0xD800 && c <= 0xDBFF && units + 1 < stem.size();
        const std::size_t width = pair ? 2 : 1;
        const std::size_t length = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        // Stops at the first character that would break either limit, so the result never ends
        // inside a pair.
        if (units + width > maxUnits || bytes + length > maxBytes) break;
        units += width;
        bytes += length;
    }
    return std::u16string(stem.substr(0, units));
}

std::optional<std::string> nextFreeName(const std::string& target) {
    // With no slash, npos + 1 wraps to 0: the folder is empty and the name is the whole target.
    const std::size_t slash = target.rfind('/');
    const std::string folder = target.substr(0, slash + 1);
    std::string name = target.substr(slash + 1);
    std::string extension;
    // dot > 0 keeps a name like ".profile" whole, with no extension.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
        extension = name.substr(dot);
        name.resize(dot);
    }
    for (int number = 2; number <= 9999; ++number) {
        const std::string suffix = " (" + std::to_string(number) + ")" + extension;
        // For example, "Report.pdf" gives "Report (2).pdf"; only the stem is cut, so the number
        // and extension always stay.
        const std::string candidate = folder + cutAtCharacter(name, MaximumNameBytes - suffix.size()) + suffix;
        struct stat info {};
        // Only a name that lstat reports as nonexistent is chosen; a dangling link or a lookup
        // error such as EACCES moves on to the next number.
        if (::lstat(candidate.c_str(), &info) != 0 && errno == ENOENT) return candidate;
    }
    return std::nullopt;
}

}  // namespace scrivex::cups
