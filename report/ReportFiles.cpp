#include "report/ReportFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace rugolens::report {

std::error_code WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes, std::string* what) {
    auto fail = [&](const char* step, const std::filesystem::path& p, int e) {
        if (what) *what = std::string(step) + " " + p.string();
        return std::error_code(e, std::generic_category());
    };
    std::filesystem::path temporary = target;
    temporary += ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail("creating", temporary, errno);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            return fail("writing", temporary, e);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        return fail("writing", temporary, e);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temporary.c_str());
        return fail("replacing", target, e);
    }
    return {};
}

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, size_t limit) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.clear();
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes.size() > limit) return false;
    }
    return !in.bad();
}

}  // namespace rugolens::report
