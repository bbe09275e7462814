// The engine's clock and the PDF date strings it writes.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace scrivex {

// Seconds since 1970. SOURCE_DATE_EPOCH, when set to a number, pins the clock so
// that a document can be reproduced byte for byte (dates are then written in UTC).
std::int64_t engineTime();
bool engineTimeIsPinned();

struct LocalTime {
    int year, month, day, hour, minute, second;
    // Minutes east of UTC of this very moment (summer time included).
    int utcOffsetMinutes;
};

// Local time of `seconds`; UTC while the clock is pinned.
LocalTime localTimeOf(std::int64_t seconds);

// "(D:YYYYMMDDHHmmSS+HH'mm')", with "-" for zones west of UTC.
std::string formatPdfDate(const LocalTime& t);

} // namespace scrivex
