#include "pdfengine/PdfDate.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>

namespace scrivex {

namespace {

bool pinnedTime(std::int64_t& seconds) {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0) return false;
    seconds = v;
    return true;
}

} // namespace

std::int64_t engineTime() {
    std::int64_t s;
    if (pinnedTime(s)) return s;
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool engineTimeIsPinned() {
    std::int64_t s;
    return pinnedTime(s);
}

LocalTime localTimeOf(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    bool utc = engineTimeIsPinned();
    if (utc) gmtime_r(&t, &tm);
    else localtime_r(&t, &tm);
    LocalTime r{};
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.utcOffsetMinutes = utc ? 0 : static_cast<int>(tm.tm_gmtoff / 60);
    return r;
}

std::string formatPdfDate(const LocalTime& t) {
    // Readers expect the offset of the moment itself, so summer time is included.
    int bias = -t.utcOffsetMinutes;  // UTC minus local time
    int magnitude = bias < 0 ? -bias : bias;
    char text[64];
    std::snprintf(text, sizeof text, "(D:%04d%02d%02d%02d%02d%02d%c%02d'%02d')", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, bias > 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

} // namespace scrivex
