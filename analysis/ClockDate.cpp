#include "analysis/ClockDate.h"

#include "platform/CivilDate.h"

#include <cstdint>

namespace rugolens {

namespace {

constexpr int64_t kDays1899To1970 = 25569;  // 1899-12-30 .. 1970-01-01

}  // namespace

std::optional<double> EncodeClockDate(int year, int month, int day, int hour, int minute, int second,
                                      int millisecond) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
        millisecond > 999)
        return std::nullopt;
    const int64_t days = DaysFromCivil(year, month, day) + kDays1899To1970;
    const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
    return days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
}

}  // namespace rugolens
