// Number and integer formatting for PDF output. No allocation, no locale.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scrivex {

// Room enough for any result of formatNumber and formatInteger.
constexpr std::size_t kNumberBufferSize = 48;

// Writes value with `decimals` fractional digits, truncated toward zero (never
// rounded): 12.5 -> "12.50000", 0.000004 -> "0", -0.000004 -> "-0", 0.3 -> "0.29999"
// with five decimals. The scaling is done in extended precision, one factor of ten
// per decimal, so the digits are those of the double actually passed. NaN is written
// as "0" and magnitudes beyond 64 bits are clamped, so the result is always a valid
// PDF number. `decimals` is limited to 0..18. Returns the number of characters.
std::size_t formatNumber(char* out, double value, int decimals);

// Plain decimal integer.
std::size_t formatInteger(char* out, std::int64_t value);

} // namespace scrivex
