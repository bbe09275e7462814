// CCITT fax coding of bilevel rows: Group 3 one-dimensional (T.4, no end-of-line
// codes, no byte alignment between rows) and Group 4 (T.6, no end-of-block).
//
// Rows are (width + 7) / 8 bytes, most significant bit first; a 1 bit is white and
// a 0 bit black, so the decoder hands back the same bits. Only the first `width`
// bits of a row are coded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace scrivex {

class CcittCoder {
public:
    enum class Scheme { Group3, Group4 };

    CcittCoder(Scheme scheme, std::int32_t width);

    std::size_t rowBytes() const { return rowBytes_; }
    // Codes every whole row among the bytes; a partial row waits for the rest.
    void write(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out);
    // Pads a waiting partial row with white, codes it and emits the last partial byte.
    void finish(std::vector<std::uint8_t>& out);

    // One run of `length` pixels in the tables of T.4 (make-up and terminating codes).
    void putRun(std::int32_t length, bool black, std::vector<std::uint8_t>& out);

private:
    void codeRow(const std::uint8_t* row, std::vector<std::uint8_t>& out);
    void codeGroup3(const std::uint8_t* row, std::vector<std::uint8_t>& out);
    void codeGroup4(const std::uint8_t* row, std::vector<std::uint8_t>& out);
    void putBits(std::uint32_t code, int length, std::vector<std::uint8_t>& out);

    Scheme scheme_;
    std::int32_t width_;
    std::size_t rowBytes_;
    std::vector<std::uint8_t> reference_;  // Group 4: the previous row
    std::vector<std::uint8_t> partial_;    // bytes of an incomplete row
    std::uint32_t bits_ = 0;               // pending bits, right-aligned
    int bitCount_ = 0;
};

} // namespace scrivex
