// The job's spool for encoded image data: one temporary file in $TMPDIR (else
// /tmp), created with mkstemp and unlinked at once, so that it disappears with the
// job however the job ends. Images are appended one after another; an image found
// equal to an earlier one is cut off again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace scrivex {

class ImageSpool {
public:
    // Null when no temporary file can be made.
    static std::unique_ptr<ImageSpool> create(std::int32_t jobNumber);
    ~ImageSpool();
    ImageSpool(const ImageSpool&) = delete;
    ImageSpool& operator=(const ImageSpool&) = delete;

    // Descriptor positioned at the end, for an OutputStream to append to.
    int fd() const { return fd_; }
    std::uint64_t size() const;
    // Drops everything from `offset` on.
    void truncate(std::uint64_t offset);
    // Reads exactly `count` bytes at `offset`; false on a short read.
    bool read(std::uint64_t offset, void* bytes, std::size_t count) const;

private:
    explicit ImageSpool(int fd) : fd_(fd) {}
    int fd_;
};

// A fast 64-bit hash of bytes, chained through `seed`; equal hashes still need a
// byte comparison.
std::uint64_t hashBytes(const void* bytes, std::size_t count, std::uint64_t seed);

} // namespace scrivex
