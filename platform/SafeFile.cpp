#include "platform/SafeFile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rugolens {
namespace {

// Six letters or digits from the kernel's generator (std::random_device when
// that is not available), so the temporary name cannot be guessed in advance.
std::string RandomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char raw[6];
    if (getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
        std::random_device device;
        for (unsigned char& b : raw) b = static_cast<unsigned char>(device());
    }
    std::string suffix;
    for (unsigned char b : raw) suffix += kAlphabet[b % (sizeof kAlphabet - 1)];
    return suffix;
}

// The file a write to `target` replaces: a symbolic link is followed so the
// link itself survives.
fs::path ResolveTarget(const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        fs::path real = fs::weakly_canonical(target, ec);
        if (!ec) return real;
    }
    return target;
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return false;
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

SafeFileWriter::~SafeFileWriter() { Abandon(); }

bool SafeFileWriter::Record(const char* what, const fs::path& path, int errnoValue) {
    if (!error_) {
        error_ = std::error_code(errnoValue, std::generic_category());
        errorText_ = std::string(what) + " " + path.string() + ": " + error_.message();
    }
    return false;
}

bool SafeFileWriter::Open(const fs::path& requested) {
    Abandon();
    error_.clear();
    errorText_.clear();
    target_ = ResolveTarget(requested);
    if (target_.filename().empty()) return Record("Cannot write", target_, EISDIR);

    struct stat old {};
    const bool replacing = ::stat(target_.c_str(), &old) == 0;
    if (replacing && S_ISDIR(old.st_mode)) return Record("Cannot write", target_, EISDIR);
    // A device or a pipe cannot be replaced by a file; writing into it is not a save.
    if (replacing && !S_ISREG(old.st_mode)) return Record("Not a regular file:", target_, EINVAL);

    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    // ".name.XXXXXX.tmp", the name shortened so the whole stays a valid file name.
    std::string base = target_.filename().string();
    constexpr size_t kDecoration = 1 + 1 + 6 + 4;
    if (base.size() + kDecoration > NAME_MAX) base.resize(NAME_MAX - kDecoration);
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path candidate = folder / ("." + base + "." + RandomSuffix() + ".tmp");
        // 0666 less the umask, as an ordinary create; a replaced file's own
        // mode is set below.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = std::move(candidate);
            break;
        }
        if (errno != EEXIST) return Record("Cannot create a file in", folder, errno);
    }
    if (fd_ < 0) return Record("Cannot create a file in", folder, EEXIST);

    if (replacing) {
        // Keep who may read the file. Only the owner (or root) can give the file
        // away; when that is not allowed the writer owns the new file.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)::fchown(fd_, old.st_uid, old.st_gid);
        if (::fchmod(fd_, old.st_mode & 07777) != 0) {
            Record("Cannot set the permissions of", temporary_, errno);
            Abandon();
            return false;
        }
    }
    return true;
}

bool SafeFileWriter::Write(std::string_view bytes) {
    if (error_) return false;
    if (fd_ < 0) return Record("Cannot write", target_, EBADF);
    if (!WriteAll(fd_, bytes.data(), bytes.size())) return Record("Cannot write", target_, errno);
    return true;
}

void SafeFileWriter::Fail(std::error_code error) {
    if (!error_) {
        error_ = error ? error : std::make_error_code(std::errc::io_error);
        errorText_ = "Cannot write " + target_.string() + ": " + error_.message();
    }
}

bool SafeFileWriter::Commit() {
    if (fd_ < 0 && !error_) Record("Cannot write", target_, EBADF);
    if (error_) {
        Abandon();
        return false;
    }
    // The bytes must be on the disk before the name points at them, or a crash
    // right after the rename could leave an empty file under the old name.
    if (::fsync(fd_) != 0 && errno != EINVAL) {
        Record("Cannot write", target_, errno);
        Abandon();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Record("Cannot write", target_, errno);
        Abandon();
        return false;
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        Record("Cannot replace", target_, errno);
        Abandon();
        return false;
    }
    temporary_.clear();
    // The new name itself must reach the disk. The file is in place by now, so a
    // folder that cannot be flushed (some file systems refuse) is no failure.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : fs::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return true;
}

void SafeFileWriter::Abandon() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

std::error_code WriteFileSafely(const fs::path& target, std::string_view bytes, std::string* what) {
    SafeFileWriter writer;
    if (writer.Open(target) && writer.Write(bytes) && writer.Commit()) return {};
    if (what) *what = writer.errorText();
    return writer.error();
}

}  // namespace rugolens
