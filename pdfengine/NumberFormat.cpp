#include "pdfengine/NumberFormat.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace scrivex {

namespace {

// "00" to "99": two digits a step halves the divisions.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the digits of n so that they end just before `end`; returns where they begin.
char* digitsBefore(std::uint64_t n, char* end) {
    while (n >= 100) {
        const unsigned pair = static_cast<unsigned>(n % 100);
        n /= 100;
        end -= 2;
        std::memcpy(end, kPairs + 2 * pair, 2);
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, kPairs + 2 * n, 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

// Appends n, whole part and then `Decimals` fractional digits (leading zeros kept).
// The divisor is a constant, so the compiler divides by multiplying.
template <int Decimals>
char* fixedPoint(char* p, std::uint64_t n) {
    std::uint64_t scale = 1;
    for (int k = 0; k < Decimals; ++k) scale *= 10;
    std::uint64_t whole = n / scale;
    std::uint64_t fraction = n % scale;
    char text[24];
    char* end = text + sizeof text;
    char* begin = digitsBefore(whole, end);
    std::memcpy(p, begin, static_cast<std::size_t>(end - begin));
    p += end - begin;
    *p++ = '.';
    char* q = p + Decimals;
    for (int k = 0; k < Decimals; ++k) {
        *--q = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return p + Decimals;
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
    // Five decimals is what the page content uses, number after number.
    if (decimals == 5) return static_cast<std::size_t>(fixedPoint<5>(p, n) - out);

    char digits[24];
    char* end = digits + sizeof digits;
    char* begin = digitsBefore(n, end);
    int len = static_cast<int>(end - begin);
    while (len < decimals + 1 && decimals > 0) {
        *--begin = '0';
        ++len;
    }
    std::memcpy(p, begin, static_cast<std::size_t>(len - decimals));
    p += len - decimals;
    if (decimals > 0) {
        *p++ = '.';
        std::memcpy(p, end - decimals, static_cast<std::size_t>(decimals));
        p += decimals;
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
    char* end = digits + sizeof digits;
    char* begin = digitsBefore(n, end);
    std::memcpy(p, begin, static_cast<std::size_t>(end - begin));
    return static_cast<std::size_t>(p + (end - begin) - out);
}

} // namespace scrivex
