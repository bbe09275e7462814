#include "pdfengine/Encoders/CcittCoder.h"

#include <algorithm>

namespace scrivex {

namespace {

struct Code {
    std::uint16_t bits;
    std::uint8_t length;
};

// Terminating codes, run lengths 0 to 63.
constexpr Code kWhiteTerminating[64] = {
    {0x35, 8}, {0x07, 6}, {0x07, 4}, {0x08, 4}, {0x0B, 4}, {0x0C, 4}, {0x0E, 4}, {0x0F, 4},
    {0x13, 5}, {0x14, 5}, {0x07, 5}, {0x08, 5}, {0x08, 6}, {0x03, 6}, {0x34, 6}, {0x35, 6},
    {0x2A, 6}, {0x2B, 6}, {0x27, 7}, {0x0C, 7}, {0x08, 7}, {0x17, 7}, {0x03, 7}, {0x04, 7},
    {0x28, 7}, {0x2B, 7}, {0x13, 7}, {0x24, 7}, {0x18, 7}, {0x02, 8}, {0x03, 8}, {0x1A, 8},
    {0x1B, 8}, {0x12, 8}, {0x13, 8}, {0x14, 8}, {0x15, 8}, {0x16, 8}, {0x17, 8}, {0x28, 8},
    {0x29, 8}, {0x2A, 8}, {0x2B, 8}, {0x2C, 8}, {0x2D, 8}, {0x04, 8}, {0x05, 8}, {0x0A, 8},
    {0x0B, 8}, {0x52, 8}, {0x53, 8}, {0x54, 8}, {0x55, 8}, {0x24, 8}, {0x25, 8}, {0x58, 8},
    {0x59, 8}, {0x5A, 8}, {0x5B, 8}, {0x4A, 8}, {0x4B, 8}, {0x32, 8}, {0x33, 8}, {0x34, 8},
};

constexpr Code kBlackTerminating[64] = {
    {0x37, 10}, {0x02, 3},  {0x03, 2},  {0x02, 2},  {0x03, 3},  {0x03, 4},  {0x02, 4},  {0x03, 5},
    {0x05, 6},  {0x04, 6},  {0x04, 7},  {0x05, 7},  {0x07, 7},  {0x04, 8},  {0x07, 8},  {0x18, 9},
    {0x17, 10}, {0x18, 10}, {0x08, 10}, {0x67, 11}, {0x68, 11}, {0x6C, 11}, {0x37, 11}, {0x28, 11},
    {0x17, 11}, {0x18, 11}, {0xCA, 12}, {0xCB, 12}, {0xCC, 12}, {0xCD, 12}, {0x68, 12}, {0x69, 12},
    {0x6A, 12}, {0x6B, 12}, {0xD2, 12}, {0xD3, 12}, {0xD4, 12}, {0xD5, 12}, {0xD6, 12}, {0xD7, 12},
    {0x6C, 12}, {0x6D, 12}, {0xDA, 12}, {0xDB, 12}, {0x54, 12}, {0x55, 12}, {0x56, 12}, {0x57, 12},
    {0x64, 12}, {0x65, 12}, {0x52, 12}, {0x53, 12}, {0x24, 12}, {0x37, 12}, {0x38, 12}, {0x27, 12},
    {0x28, 12}, {0x58, 12}, {0x59, 12}, {0x2B, 12}, {0x2C, 12}, {0x5A, 12}, {0x66, 12}, {0x67, 12},
};

// Make-up codes for 64, 128, ..., 1728.
constexpr Code kWhiteMakeUp[27] = {
    {0x1B, 5}, {0x12, 5}, {0x17, 6}, {0x37, 7}, {0x36, 8}, {0x37, 8}, {0x64, 8}, {0x65, 8}, {0x68, 8},
    {0x67, 8}, {0xCC, 9}, {0xCD, 9}, {0xD2, 9}, {0xD3, 9}, {0xD4, 9}, {0xD5, 9}, {0xD6, 9}, {0xD7, 9},
    {0xD8, 9}, {0xD9, 9}, {0xDA, 9}, {0xDB, 9}, {0x98, 9}, {0x99, 9}, {0x9A, 9}, {0x18, 6}, {0x9B, 9},
};

constexpr Code kBlackMakeUp[27] = {
    {0x0F, 10}, {0xC8, 12}, {0xC9, 12}, {0x5B, 12}, {0x33, 12}, {0x34, 12}, {0x35, 12},
    {0x6C, 13}, {0x6D, 13}, {0x4A, 13}, {0x4B, 13}, {0x4C, 13}, {0x4D, 13}, {0x72, 13},
    {0x73, 13}, {0x74, 13}, {0x75, 13}, {0x76, 13}, {0x77, 13}, {0x52, 13}, {0x53, 13},
    {0x54, 13}, {0x55, 13}, {0x5A, 13}, {0x5B, 13}, {0x64, 13}, {0x65, 13},
};

// Make-up codes for 1792, 1856, ..., 2560, shared by both colours.
constexpr Code kExtendedMakeUp[13] = {
    {0x08, 11}, {0x0C, 11}, {0x0D, 11}, {0x12, 12}, {0x13, 12}, {0x14, 12}, {0x15, 12},
    {0x16, 12}, {0x17, 12}, {0x1C, 12}, {0x1D, 12}, {0x1E, 12}, {0x1F, 12},
};

constexpr Code kPass{0x1, 4};
constexpr Code kHorizontal{0x1, 3};
// Vertical modes by b1 - a1 + 3: VR3, VR2, VR1, V0, VL1, VL2, VL3.
constexpr Code kVertical[7] = {{0x03, 7}, {0x03, 6}, {0x03, 3}, {0x1, 1}, {0x02, 3}, {0x02, 6}, {0x02, 7}};

inline bool blackAt(const std::uint8_t* row, std::int32_t x) {
    return ((row[x >> 3] >> (7 - (x & 7))) & 1) == 0;
}

// First position >= from whose colour differs from `black`; `width` when none.
std::int32_t findChange(const std::uint8_t* row, std::int32_t from, std::int32_t width, bool black) {
    std::int32_t x = std::max(from, 0);
    // Whole bytes of the colour are skipped at once.
    const std::uint8_t same = black ? 0x00 : 0xFF;
    while (x < width) {
        if ((x & 7) == 0 && x + 8 <= width && row[x >> 3] == same) {
            x += 8;
            continue;
        }
        if (blackAt(row, x) != black) return x;
        ++x;
    }
    return width;
}

} // namespace

CcittCoder::CcittCoder(Scheme scheme, std::int32_t width)
    : scheme_(scheme), width_(std::max<std::int32_t>(width, 1)),
      rowBytes_((static_cast<std::size_t>(width_) + 7) / 8) {
    if (scheme_ == Scheme::Group4) reference_.assign(rowBytes_, 0xFF);
}

void CcittCoder::putBits(std::uint32_t code, int length, std::vector<std::uint8_t>& out) {
    bits_ = (bits_ << length) | (code & ((1u << length) - 1));
    bitCount_ += length;
    while (bitCount_ >= 8) {
        bitCount_ -= 8;
        out.push_back(static_cast<std::uint8_t>(bits_ >> bitCount_));
    }
    bits_ &= (1u << bitCount_) - 1;
}

void CcittCoder::putRun(std::int32_t length, bool black, std::vector<std::uint8_t>& out) {
    std::int32_t a = length > 0 ? length : 0;
    if (a >= 2624) {
        for (std::int32_t k = (a - 64) / 2560; k > 0; --k) putBits(kExtendedMakeUp[12].bits, kExtendedMakeUp[12].length, out);
        a = (a - 64) % 2560 + 64;
    }
    if (a >= 64) {
        std::int32_t m = a / 64;  // 1..40
        const Code* makeUp = black ? kBlackMakeUp : kWhiteMakeUp;
        const Code c = m <= 27 ? makeUp[m - 1] : kExtendedMakeUp[m - 28];
        putBits(c.bits, c.length, out);
    }
    const Code* terminating = black ? kBlackTerminating : kWhiteTerminating;
    const Code t = terminating[a % 64];
    putBits(t.bits, t.length, out);
}

void CcittCoder::codeGroup3(const std::uint8_t* row, std::vector<std::uint8_t>& out) {
    std::int32_t x = 0;
    bool black = false;
    while (x < width_) {
        std::int32_t end = findChange(row, x, width_, black);
        putRun(end - x, black, out);
        x = end;
        black = !black;
    }
}

void CcittCoder::codeGroup4(const std::uint8_t* row, std::vector<std::uint8_t>& out) {
    const std::uint8_t* ref = reference_.data();
    const std::int32_t w = width_;
    std::int32_t a0 = 0;
    bool black = false;  // colour of the run starting at a0
    std::int32_t a1 = findChange(row, 0, w, false);
    std::int32_t b1 = findChange(ref, 0, w, false);
    for (;;) {
        std::int32_t b2 = b1 < w ? findChange(ref, b1, w, blackAt(ref, b1)) : w;
        if (b2 < a1) {
            putBits(kPass.bits, kPass.length, out);
            a0 = b2;
        } else {
            std::int32_t d = b1 - a1;
            if (d >= -3 && d <= 3) {
                putBits(kVertical[d + 3].bits, kVertical[d + 3].length, out);
                a0 = a1;
                black = !black;
            } else {
                std::int32_t a2 = a1 < w ? findChange(row, a1, w, blackAt(row, a1)) : w;
                putBits(kHorizontal.bits, kHorizontal.length, out);
                putRun(a1 - a0, black, out);
                putRun(a2 - a1, !black, out);
                a0 = a2;
            }
        }
        if (a0 >= w) break;
        a1 = findChange(row, a0, w, black);
        // b1: the next change on the reference line to the colour opposite a0's, right of a0.
        b1 = findChange(ref, a0, w, !black);
        b1 = findChange(ref, b1, w, black);
    }
}

void CcittCoder::codeRow(const std::uint8_t* row, std::vector<std::uint8_t>& out) {
    if (scheme_ == Scheme::Group3) {
        codeGroup3(row, out);
        return;
    }
    codeGroup4(row, out);
    std::copy(row, row + rowBytes_, reference_.begin());
}

void CcittCoder::write(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) {
    if (!partial_.empty()) {
        std::size_t n = std::min(count, rowBytes_ - partial_.size());
        partial_.insert(partial_.end(), bytes, bytes + n);
        bytes += n;
        count -= n;
        if (partial_.size() < rowBytes_) return;
        codeRow(partial_.data(), out);
        partial_.clear();
    }
    while (count >= rowBytes_) {
        codeRow(bytes, out);
        bytes += rowBytes_;
        count -= rowBytes_;
    }
    partial_.assign(bytes, bytes + count);
}

void CcittCoder::finish(std::vector<std::uint8_t>& out) {
    if (!partial_.empty()) {
        partial_.resize(rowBytes_, 0xFF);
        codeRow(partial_.data(), out);
        partial_.clear();
    }
    if (bitCount_ > 0) {
        out.push_back(static_cast<std::uint8_t>(bits_ << (8 - bitCount_)));
        bits_ = 0;
        bitCount_ = 0;
    }
    if (scheme_ == Scheme::Group4) std::vector<std::uint8_t>().swap(reference_);
}

} // namespace scrivex
