// How the settings pages show and read numbers, apart from any window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace scrivex::settings {

// Tenths of a millimetre shown in millimetres with one decimal: 2100 as
// "210.0", 63 as "6.3", 5 as "0.5".
std::string millimetresText(std::int32_t tenths);

// A typed millimetre value as tenths of a millimetre: the digits in order
// form the number, the characters after the last '.' (whatever they are)
// count as its decimals, anything else is ignored, and the result is
// truncated. "215.9" gives 2159, "21x0" 2100, "2.5mm" 0. Values beyond what
// a record's 16-bit field holds are capped at `limit`.
std::int32_t tenthsOfTyped(std::string_view typed, std::int32_t limit = 32767);

// A scale typed as percent, as the field keeps it after losing focus: 1..100.
int clampedScale(std::string_view typed);
// A subset percentage after losing focus: 0..100.
int clampedPercent(std::string_view typed);

// The resolution entry (0..4 for 150, 300, 600, 1200, 2400 dots per inch)
// shown for a stored print quality; `present` is whether the record says it
// carries one.
int resolutionIndex(bool present, std::int32_t printQuality);
inline constexpr int Resolutions[] = {150, 300, 600, 1200, 2400};

}  // namespace scrivex::settings
