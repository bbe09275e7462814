#pragma once
// MD5 message digest (RFC 1321), used by the standard security handler for key
// derivation and for the file identifier. Not for anything that needs collision
// resistance: the PDF format fixes the choice of MD5 here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace scrivex {

using Md5Digest = std::array<uint8_t, 16>;

class Md5 {
public:
    Md5();
    Md5(const Md5&) = default;
    Md5& operator=(const Md5&) = default;
    ~Md5() { Clear(); }  // the state may hold password material

    // Absorbs `length` bytes; may be called any number of times. A null pointer
    // with length 0 is allowed.
    void Update(const void* data, std::size_t length);
    void Update(std::string_view text) { Update(text.data(), text.size()); }

    // Pads, returns the digest and resets the object for a new message.
    Md5Digest Final();

    // Wipes the internal state (used after hashing password material).
    void Clear();

    static Md5Digest Digest(const void* data, std::size_t length);
    static Md5Digest Digest(std::string_view text) { return Digest(text.data(), text.size()); }

private:
    void Reset();
    void Transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t bitCount_;
    uint8_t buffer_[64];
    std::size_t buffered_;
};

}  // namespace scrivex
