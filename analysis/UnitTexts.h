// The unit texts the windows show for a measurement, by the unit system its
// numbers are in (TMeasurementRecord::UnitSystem: 0 metric, 1 English). Every
// label, axis title and status text that names a unit takes it from here, so
// that a measurement in English units never shows a metric unit beside its
// numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rugolens {

struct TUnitTexts {
    std::string_view System;       // "Metric System", "English System"
    std::string_view Height;       // heights: "μm", "μin"
    std::string_view Length;       // lengths along the profile: "mm", "mil"
    std::string_view PeakDensity;  // peak count per length: "pks/mm", "pks/mil"
    std::string_view Percent;      // ratios and levels: "%"
};

inline constexpr TUnitTexts kMetricUnitTexts{"Metric System", "\u03bcm", "mm", "pks/mm", "%"};
inline constexpr TUnitTexts kEnglishUnitTexts{"English System", "\u03bcin", "mil", "pks/mil", "%"};

// English for 1; metric for anything else (a record starts metric).
constexpr const TUnitTexts& UnitTextsFor(int unitSystem) {
    return unitSystem == 1 ? kEnglishUnitTexts : kMetricUnitTexts;
}

// The tester's measuring range (code 0, 1, 2) in the height unit:
// "±20μm" .. "±80μm", "±800μin" .. "±3200μin"; empty for another code.
inline std::string RangeDisplayText(int rangeCode, int unitSystem) {
    static constexpr int kMetric[] = {20, 40, 80};
    static constexpr int kEnglish[] = {800, 1600, 3200};
    if (rangeCode < 0 || rangeCode > 2) return {};
    const int half = unitSystem == 1 ? kEnglish[rangeCode] : kMetric[rangeCode];
    return "\u00b1" + std::to_string(half) + std::string(UnitTextsFor(unitSystem).Height);
}

// The cutoff (code 0, 1, 2) as the tester names it in that unit system:
// "0.25mm" .. "2.5mm", "0.01inch" .. "0.1inch"; empty for another code.
inline std::string CutoffDisplayText(int cutoffCode, int unitSystem) {
    static constexpr const char* kMetric[] = {"0.25mm", "0.8mm", "2.5mm"};
    static constexpr const char* kEnglish[] = {"0.01inch", "0.03inch", "0.1inch"};
    if (cutoffCode < 0 || cutoffCode > 2) return {};
    return unitSystem == 1 ? kEnglish[cutoffCode] : kMetric[cutoffCode];
}

}  // namespace rugolens
