// Statistics of one parameter over a series of measurements: the summary,
// the capability against a tolerance and the limits of an individuals chart.
//
// Values are in the unit the parameter set shows (μm or μin for heights);
// every result is in that unit too, the capability indices are plain ratios.
// What cannot be computed is NaN (JSON writers turn it into null).
#pragma once

#include <limits>
#include <span>

namespace rugolens {

inline constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

struct SeriesStatistics {
    int N = 0;
    double Mean = kUndefined;  // n >= 1
    double S = kUndefined;     // sample standard deviation (divisor n - 1), n >= 2
    double Min = kUndefined;   // n >= 1
    double Max = kUndefined;   // n >= 1
};

SeriesStatistics Summarise(std::span<const double> values);

struct Capability {
    double Cp = kUndefined;   // (U - L) / 6s, both limits given
    double Cpu = kUndefined;  // (U - mean) / 3s, an upper limit given
    double Cpl = kUndefined;  // (mean - L) / 3s, a lower limit given
    double Cpk = kUndefined;  // the smaller of Cpu and Cpl present
};

// The capability of the series against an upper limit, a lower one or both
// (NaN for a limit not given). All NaN for n < 2 or s = 0: a series without
// spread says nothing of the process.
Capability CapabilityOf(const SeriesStatistics& s, double upper, double lower);

// The control limits of an individuals chart: the centre line is the mean,
// the limits mean +- 3 x the average moving range / 1.128 (d2 for ranges of
// two consecutive values). NaN for fewer than two values.
struct ControlLimits {
    double Centre = kUndefined;
    double AverageMovingRange = kUndefined;
    double Upper = kUndefined;
    double Lower = kUndefined;
};

ControlLimits IndividualsLimits(std::span<const double> values);

}  // namespace rugolens
