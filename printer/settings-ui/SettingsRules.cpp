/*
 * Converts between the tenths of a millimetre a record stores and the text the settings pages show
 * or read, keeps typed percentages in range, and maps a stored print quality to an entry of the
 * resolution list. All are free functions with no shared state.
 */
#include "printer/settings-ui/SettingsRules.h"

#include <algorithm>
#include <cstdlib>

namespace scrivex::settings {

std::string millimetresText(std::int32_t tenths) {
    // The sign is split off and the magnitude widened to 64 bits, so even the most negative 32-bit
    // value has an absolute value; -15 gives "-1.5".
    std::string sign = tenths < 0 ? "-" : "";
    std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(tenths));
    return sign + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

std::int32_t tenthsOfTyped(std::string_view typed, std::int32_t limit) {
    std::int64_t digits = 0;
    bool capped = false;
    for (char c : typed) {
        if (c < '0' || c > '9') continue;
        digits = digits * 10 + (c - '0');
        // Capping at 100000000 keeps digits * 10 well inside 64 bits, however many digits are
        // typed.
        if (digits > 100000000) capped = true, digits = 100000000;
    }
    auto dot = typed.rfind('.');
    std::size_t decimals = dot == std::string_view::npos ? 0 : typed.size() - dot - 1;
    std::int64_t value = digits * 10;
    // Each decimal drops one digit, stopping at zero: "21.55" gives digits 2155, value 21550, two
    // decimals, so 215.
    for (std::size_t i = 0; i < decimals && value > 0; ++i) value /= 10;
    // A capped number with decimals is still divided; only one without decimals goes straight to
    // the limit.
    if (capped && decimals == 0) value = limit;
    return static_cast<std::int32_t>(std::min<std::int64_t>(value, limit));
}

namespace {
long numberOf(std::string_view typed) {
    std::string text(typed);
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // Text with no leading number counts as 0, which clampedScale then raises to 1.
    return end == text.c_str() ? 0 : value;
}
}  // namespace

int clampedScale(std::string_view typed) { return static_cast<int>(std::clamp(numberOf(typed), 1L, 100L)); }
int clampedPercent(std::string_view typed) { return static_cast<int>(std::clamp(numberOf(typed), 0L, 100L)); }

int resolutionIndex(bool present, std::int32_t q) {
    // Codes -1, -2 and -3 pick entries 0, 1 and 2; a missing quality, or any other value of zero
    // or below, picks entry 3.
    if (!present) return 3;
    switch (q) {
    case -3: return 2;
    case -2: return 1;
    case -1: return 0;
    default: break;
    }
    if (q <= 0) return 3;
    // The first resolution at least q is chosen, so 400 gives entry 2 (600); anything above 2400
    // falls through to entry 4.
    for (int i = 0; i < 5; ++i)
        if (Resolutions[i] >= q) return i;
    return 4;
}

}  // namespace scrivex::settings
