#include "pdfengine/NumberFormat.h"

#include <cmath>
#include <limits>

namespace scrivex {

namespace {

// Digits of n, least significant first; returns the count.
int reversedDigits(std::uint64_t n, char* digits) {
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return len;
}

} // namespace

std::size_t formatNumber(char* out, double value, int decimals) {
    char* p = out;
    if (std::isnan(value)) {
        *p++ = '0';
        return 1;
    }
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;

    long double v = value;
    if (value < 0) {
        *p++ = '-';
        v = -v;
    }
    for (int i = 0; i < decimals; ++i) v *= 10;

    constexpr long double kLimit = 18446744073709551615.0L; // 2^64 - 1, rounded up in long double
    std::uint64_t n = v >= kLimit ? std::numeric_limits<std::uint64_t>::max()
                                  : static_cast<std::uint64_t>(v);
    if (n == 0) {
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }

    char digits[24];
    int len = reversedDigits(n, digits);
    while (len < decimals) digits[len++] = '0';
    if (len == decimals) *p++ = '0';
    for (int k = len - 1; k >= 0; --k) {
        if (k == decimals - 1) *p++ = '.';
        *p++ = digits[k];
    }
    return static_cast<std::size_t>(p - out);
}

std::size_t formatInteger(char* out, std::int64_t value) {
    char* p = out;
    std::uint64_t n;
    if (value < 0) {
        *p++ = '-';
        n = 0 - static_cast<std::uint64_t>(value);
    } else {
        n = static_cast<std::uint64_t>(value);
    }
    char digits[24];
    int len = reversedDigits(n, digits);
    for (int k = len - 1; k >= 0; --k) *p++ = digits[k];
    return static_cast<std::size_t>(p - out);
}

} // namespace scrivex
