#include "app/DateText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace rugolens::app {
namespace {

// Civil date of a day count from 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

}  // namespace

std::string DateTimeText(double days) {
    if (!std::isfinite(days) || std::fabs(days) > 3e6) return {};
    // The whole part is the day, the fraction (taken as positive before
    // 1899-12-30 too) the time, to the millisecond.
    double whole = std::trunc(days);
    int64_t ms = std::llround(std::fabs(days - whole) * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += days < 0 ? -1 : 1;
    }
    constexpr int64_t kDays1899To1970 = 25569;
    int64_t y;
    unsigned m, d;
    CivilFromDays(static_cast<int64_t>(whole) - kDays1899To1970, y, m, d);
    char text[80];
    const int64_t seconds = ms / 1000;
    if (seconds == 0 && ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    else
        std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld:%02lld", static_cast<long long>(y), m, d,
                      static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                      static_cast<long long>(seconds % 60));
    return text;
}

}  // namespace rugolens::app
