// Dates and times as the record keeps them: days since 1899-12-30, the
// fraction being the time of day.
#pragma once

#include <optional>

namespace rugolens {

// The day count of a calendar date and time (proleptic Gregorian, years
// 1 .. 9999), or nothing when the date or time is impossible (month 13,
// 30 February, hour 24 ...). Before 1899-12-30 the time of day counts away
// from zero, as day counts have always been kept.
std::optional<double> EncodeClockDate(int year, int month, int day, int hour, int minute, int second,
                                      int millisecond = 0);

}  // namespace rugolens
