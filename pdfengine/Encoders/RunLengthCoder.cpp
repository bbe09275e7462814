#include "pdfengine/Encoders/RunLengthCoder.h"

#include <algorithm>
#include <cstring>

namespace scrivex {

void RunLengthCoder::write(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) {
    while (count > 0) {
        std::size_t n = std::min(count, kBlock - used_);
        std::memcpy(block_ + used_, bytes, n);
        used_ += n;
        bytes += n;
        count -= n;
        if (used_ == kBlock) code(false, out);
    }
}

void RunLengthCoder::finish(std::vector<std::uint8_t>& out) {
    code(true, out);
    out.push_back(128);
}

void RunLengthCoder::code(bool last, std::vector<std::uint8_t>& out) {
    const std::uint8_t* b = block_;
    std::size_t at = 0;
    while (at < used_) {
        std::size_t left = used_ - at;
        if (left == 1) {
            // A lone byte at the end of the block may still start a run.
            if (!last) break;
            out.push_back(0);
            out.push_back(b[at]);
            ++at;
            break;
        }
        if (b[at] != b[at + 1]) {
            // Literal run: up to 128 bytes, ending before the first pair of equal bytes.
            std::size_t n = 1;
            while (n < 128 && at + n < used_ && (at + n + 1 >= used_ || b[at + n] != b[at + n + 1])) ++n;
            if (!last && at + n == used_ && n < 128) break;  // may go on in the next block
            out.push_back(static_cast<std::uint8_t>(n - 1));
            out.insert(out.end(), b + at, b + at + n);
            at += n;
        } else {
            std::size_t n = 2;
            while (n < 128 && at + n < used_ && b[at + n] == b[at]) ++n;
            if (!last && at + n == used_ && n < 128) break;
            out.push_back(static_cast<std::uint8_t>(257 - n));
            out.push_back(b[at]);
            at += n;
        }
    }
    // The unfinished run moves to the block's start.
    std::memmove(block_, block_ + at, used_ - at);
    used_ -= at;
}

} // namespace scrivex
