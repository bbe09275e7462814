// One part's measurements judged against a tolerance: the values a tolerance
// names, picked from each measurement in one unit system, the part's verdict,
// the statistics of each parameter and the texts every front shows of them.
//
// Pure functions over records already in memory: no I/O, no Qt.
#pragma once

#include "analysis/ProcessStatistics.h"
#include "analysis/Tolerance.h"

#include <span>
#include <string>
#include <vector>

namespace rugolens {

class TMeasurementRecord;

// The parameters a tolerance names, each once, in the order first named.
std::vector<std::string> NamedParameters(const ToleranceLimits& tolerance);

// What a tolerance can see of one measurement: the values of its ISO set,
// by label, with their units, in one unit system.
struct MeasurementValues {
    std::vector<std::string> Labels;  // IsoParameterLabels() order
    std::vector<double> Values;       // NaN where the set has no such value
    std::vector<std::string> Units;   // as the set shows them, trimmed
    int UnitSystem = 0;               // 0 metric, 1 English

    // The value of `label`, NaN when there is none.
    double ValueOf(const std::string& label) const;
    std::string UnitOf(const std::string& label) const;
};

// The record's ISO values in unit system `unitSystem` (0 metric, 1 English);
// a record in the other system is converted on a copy, the record itself is
// left alone. A negative `unitSystem` takes the record's own.
MeasurementValues ValuesOfMeasurement(const TMeasurementRecord& record, int unitSystem = -1);

struct ParameterStatistics {
    std::string Parameter;
    std::string Unit;
    SeriesStatistics Summary;
    rugolens::Capability Capability;  // against the limits the tolerance puts on it
};

struct PartJudgement {
    ToleranceLimits Tolerance;
    std::vector<std::string> Parameters;       // NamedParameters(Tolerance)
    std::vector<std::string> Units;            // one per parameter
    // Values[m][p]: measurement m (in the order measured), parameter p.
    std::vector<std::vector<double>> Values;
    // The items (their text) each measurement exceeds.
    std::vector<std::vector<std::string>> Exceeds;
    PartVerdict Verdict;                       // over every measurement
    std::vector<ParameterStatistics> Statistics;  // one per parameter

    // The values of parameter `p` over the part, in the order measured.
    std::vector<double> Series(size_t p) const;
    // How many values the rule of item `i` looked at: the first 12 at most
    // for the 16 % rule, all of them for the max rule.
    int LookedAt(size_t i) const;
};

// Judges one part: `measurements` in the order measured, all in one unit
// system (their values taken by ValuesOfMeasurement).
PartJudgement JudgeMeasurements(const ToleranceLimits& tolerance, std::span<const MeasurementValues> measurements);

// A number as the texts show it: 4 decimals, "-" when undefined, no sign on
// a value that rounds to nothing.
std::string FixedNumber(double v);

// "pass (0 of 3 values beyond the limit)",
// "more (1 of 3 values beyond the limit; measure 3 more)".
std::string ItemVerdictText(const PartJudgement& part, size_t item);

// "pass", "fail", "more (measure 3 more values)".
std::string PartVerdictText(const PartJudgement& part);

// "Ra (μm): n 3, mean 0.5000, s 0.1000, min 0.4000, max 0.6000, Cp -, Cpk 1.0000"
std::string StatisticsText(const ParameterStatistics& s);

}  // namespace rugolens
