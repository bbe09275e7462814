// Date-times as the program writes and reads them: a count of days since
// 1899-12-30 (the fraction is the time of day) and the fixed text form
// "yyyy-mm-dd hh:nn:ss". A time of exactly midnight is written as the date
// alone, so both the 19- and the 10-character forms are read back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rugolens {

// Days since 1899-12-30 of a calendar date and time, or nothing for an
// impossible date (year outside 1..9999, month 13, 31 February, 24:00:00 ...).
std::optional<double> EncodeDateTime(int year, int month, int day, int hour = 0,
                                     int minute = 0, int second = 0);

// The fixed text form; the time is rounded to the millisecond and written to the
// second. Throws FileError(BadDate) for a value that is no date of years 1..9999
// (NaN, infinities, far out of range).
std::string FormatDateTime(double days);

// Reads exactly "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss" (all digits, fixed widths,
// "-" and ":" as separators, one blank). Anything else gives nothing.
std::optional<double> ParseDateTime(std::string_view text);

} // namespace rugolens
