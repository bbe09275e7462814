#include "analysis/ProcessStatistics.h"

#include <algorithm>
#include <cmath>

namespace rugolens {

SeriesStatistics Summarise(std::span<const double> values) {
    SeriesStatistics s;
    s.N = static_cast<int>(values.size());
    if (values.empty()) return s;
    double sum = 0.0;
    s.Min = s.Max = values[0];
    for (double v : values) {
        sum += v;
        s.Min = std::min(s.Min, v);
        s.Max = std::max(s.Max, v);
    }
    s.Mean = sum / static_cast<double>(values.size());
    if (values.size() < 2) return s;
    if (s.Min == s.Max) {
        // Equal values have no spread, though their sum divided back may
        // round off the value itself (three times 0.4 is not 1.2).
        s.Mean = s.Min;
        s.S = 0.0;
        return s;
    }
    // Two passes: the squares of the deviations, not of the values, so that a
    // small spread around a large mean keeps its digits.
    double squares = 0.0;
    for (double v : values) {
        const double d = v - s.Mean;
        squares += d * d;
    }
    s.S = std::sqrt(squares / static_cast<double>(values.size() - 1));
    return s;
}

Capability CapabilityOf(const SeriesStatistics& s, double upper, double lower) {
    Capability c;
    if (s.N < 2 || !(s.S > 0) || !std::isfinite(s.S)) return c;
    if (std::isfinite(upper)) c.Cpu = (upper - s.Mean) / (3 * s.S);
    if (std::isfinite(lower)) c.Cpl = (s.Mean - lower) / (3 * s.S);
    if (std::isfinite(upper) && std::isfinite(lower)) c.Cp = (upper - lower) / (6 * s.S);
    if (std::isfinite(c.Cpu) && std::isfinite(c.Cpl)) c.Cpk = std::min(c.Cpu, c.Cpl);
    else if (std::isfinite(c.Cpu)) c.Cpk = c.Cpu;
    else if (std::isfinite(c.Cpl)) c.Cpk = c.Cpl;
    return c;
}

ControlLimits IndividualsLimits(std::span<const double> values) {
    ControlLimits l;
    if (values.size() < 2) return l;
    double sum = 0.0, ranges = 0.0;
    for (size_t i = 0; i < values.size(); ++i) {
        sum += values[i];
        if (i > 0) ranges += std::fabs(values[i] - values[i - 1]);
    }
    l.Centre = sum / static_cast<double>(values.size());
    l.AverageMovingRange = ranges / static_cast<double>(values.size() - 1);
    constexpr double kD2 = 1.128;  // the expected range of two values, in standard deviations
    const double sigma = l.AverageMovingRange / kD2;
    l.Upper = l.Centre + 3 * sigma;
    l.Lower = l.Centre - 3 * sigma;
    return l;
}

}  // namespace rugolens
