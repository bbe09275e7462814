#include "pdfengine/ImageSpool.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivex {

std::unique_ptr<ImageSpool> ImageSpool::create(std::int32_t jobNumber) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/') path += '/';
    path += "scrivex" + std::to_string(jobNumber) + "-XXXXXX";
    int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Nobody else needs the name; without it nothing is left behind after a crash.
    ::unlink(path.c_str());
    return std::unique_ptr<ImageSpool>(new ImageSpool(fd));
}

ImageSpool::~ImageSpool() {
    if (fd_ >= 0) ::close(fd_);
}

std::uint64_t ImageSpool::size() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

void ImageSpool::truncate(std::uint64_t offset) {
    if (::ftruncate(fd_, static_cast<off_t>(offset)) == 0) ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET);
}

bool ImageSpool::read(std::uint64_t offset, void* bytes, std::size_t count) const {
    auto* p = static_cast<std::uint8_t*>(bytes);
    while (count > 0) {
        ssize_t n = ::pread(fd_, p, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::uint64_t hashBytes(const void* bytes, std::size_t count, std::uint64_t seed) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::uint64_t h = seed ^ (count * kMul);
    while (count >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
        p += 8;
        count -= 8;
    }
    std::uint64_t tail = 0;
    if (count > 0) std::memcpy(&tail, p, count);
    h = (h ^ tail) * kMul;
    return h ^ (h >> 32);
}

} // namespace scrivex
