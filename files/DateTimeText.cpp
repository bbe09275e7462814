#include "files/DateTimeText.h"

#include "files/FileError.h"
#include "platform/CivilDate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace rugolens {
namespace {

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kEpochShift = 25569; // 1970-01-01 counted from 1899-12-30

// Reads `width` decimal digits at `pos`; -1 if any of them is not a digit.
int Digits(std::string_view s, size_t pos, size_t width) {
    int v = 0;
    for (size_t i = pos; i < pos + width; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

} // namespace

std::optional<double> EncodeDateTime(int year, int month, int day, int hour, int minute,
                                     int second) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    const double date = static_cast<double>(
        DaysFromCivil(year, month, day) +
        kEpochShift);
    const double time = (hour * 3600 + minute * 60 + second) / 86400.0;
    // Before the epoch the time of day counts away from zero, as the day count does.
    return date < 0 ? date - time : date + time;
}

std::string FormatDateTime(double days) {
    // 0001-01-01 is day -693593, 9999-12-31 day 2958465.
    if (!std::isfinite(days) || days <= -693594.0 || days >= 2958466.0)
        throw FileError(FileErrorCode::BadDate, {}, "The date cannot be written");
    const int64_t ms = std::llround(days * static_cast<double>(kMsPerDay));
    const int64_t dayCount = ms / kMsPerDay;
    int64_t timeMs = ms % kMsPerDay;
    if (timeMs < 0)
        timeMs = -timeMs;
    int y = 0, mo = 0, d = 0;
    CivilFromDays(dayCount - kEpochShift, y, mo, d);
    if (y < 1 || y > 9999)
        throw FileError(FileErrorCode::BadDate, {}, "The date cannot be written");
    char buf[32];
    if (timeMs == 0) {
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, mo, d);
    } else {
        const int secs = static_cast<int>(timeMs / 1000);
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, secs / 3600,
                      secs / 60 % 60, secs % 60);
    }
    return buf;
}

std::optional<double> ParseDateTime(std::string_view s) {
    if (s.size() != 10 && s.size() != 19)
        return std::nullopt;
    if (s[4] != '-' || s[7] != '-')
        return std::nullopt;
    const int y = Digits(s, 0, 4), mo = Digits(s, 5, 2), d = Digits(s, 8, 2);
    if (y < 0 || mo < 0 || d < 0)
        return std::nullopt;
    int h = 0, mi = 0, se = 0;
    if (s.size() == 19) {
        if (s[10] != ' ' || s[13] != ':' || s[16] != ':')
            return std::nullopt;
        h = Digits(s, 11, 2);
        mi = Digits(s, 14, 2);
        se = Digits(s, 17, 2);
        if (h < 0 || mi < 0 || se < 0)
            return std::nullopt;
    }
    return EncodeDateTime(y, mo, d, h, mi, se);
}

} // namespace rugolens
