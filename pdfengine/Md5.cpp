#include "pdfengine/Md5.h"

#include <algorithm>
#include <cstring>

namespace scrivex {

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[64] = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21,
};

inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Volatile stores so the wipe is not dropped as a dead store.
void Wipe(void* p, std::size_t n) {
    volatile uint8_t* b = static_cast<volatile uint8_t*>(p);
    while (n--) *b++ = 0;
}

}  // namespace

Md5::Md5() { Reset(); }

void Md5::Reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    bitCount_ = 0;
    buffered_ = 0;
    std::memset(buffer_, 0, sizeof buffer_);
}

void Md5::Clear() {
    Wipe(state_, sizeof state_);
    Wipe(buffer_, sizeof buffer_);
    Reset();
}

void Md5::Transform(const uint8_t block[64]) {
    uint32_t m[16];
    for (int k = 0; k < 16; ++k) {
        m[k] = uint32_t(block[4 * k]) | uint32_t(block[4 * k + 1]) << 8 | uint32_t(block[4 * k + 2]) << 16 |
               uint32_t(block[4 * k + 3]) << 24;
    }
    uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    for (int k = 0; k < 64; ++k) {
        uint32_t f;
        int g;
        if (k < 16) {
            f = (b & c) | (~b & d);
            g = k;
        } else if (k < 32) {
            f = (d & b) | (~d & c);
            g = (5 * k + 1) & 15;
        } else if (k < 48) {
            f = b ^ c ^ d;
            g = (3 * k + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * k) & 15;
        }
        const uint32_t next = b + RotateLeft(a + f + kSine[k] + m[g], kShift[k]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    Wipe(m, sizeof m);
}

void Md5::Update(const void* data, std::size_t length) {
    if (length == 0) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bitCount_ += uint64_t(length) * 8;
    if (buffered_ > 0) {
        const std::size_t take = std::min(length, sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        length -= take;
        if (buffered_ < sizeof buffer_) return;
        Transform(buffer_);
        buffered_ = 0;
    }
    while (length >= 64) {
        Transform(p);
        p += 64;
        length -= 64;
    }
    if (length > 0) {
        std::memcpy(buffer_, p, length);
        buffered_ = length;
    }
}

Md5Digest Md5::Final() {
    const uint64_t bits = bitCount_;
    uint8_t tail[72] = {0x80};
    // Pad to 56 mod 64, then the message length in bits, least significant byte first.
    const std::size_t padLength = (buffered_ < 56) ? 56 - buffered_ : 120 - buffered_;
    Update(tail, padLength);
    uint8_t lengthBytes[8];
    for (int k = 0; k < 8; ++k) lengthBytes[k] = uint8_t(bits >> (8 * k));
    Update(lengthBytes, 8);

    Md5Digest digest;
    for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 4; ++b) digest[4 * k + b] = uint8_t(state_[k] >> (8 * b));
    }
    Clear();
    return digest;
}

Md5Digest Md5::Digest(const void* data, std::size_t length) {
    Md5 md5;
    md5.Update(data, length);
    return md5.Final();
}

}  // namespace scrivex
