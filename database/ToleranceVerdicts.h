// Verdicts and process statistics of stored measurements: each row judged
// against the tolerance stored with it, and a selection of rows (one part's
// measurements, or a process's) summarised per parameter its tolerance names.
//
// The rule and the statistics are the analysis core's (Tolerance.h,
// ProcessStatistics.h); this only finds the stored values they need. Plain
// C++: the data manager, the spreadsheet export and the benchmarks share it.
#pragma once

#include "analysis/ProcessStatistics.h"
#include "analysis/Tolerance.h"
#include "database/MeasurementDatabase.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rugolens {

// What a verdict needs of a stored row.
struct StoredValues {
    int64_t autoId = 0;
    std::optional<double> dateTime;  // days since 1899-12-30
    std::string tolerance;           // empty for none
    int unitSystem = 0;              // 0 metric, 1 English
    std::array<std::optional<double>, kParameterColumns.size()> parameters;
};
StoredValues ValuesOf(const DataRow& row);

// The parameter column (an index into kParameterColumns) that holds a
// parameter of the ISO set by its label ("Ra", "Rsm", ...), if any.
std::optional<size_t> ParameterColumnOfLabel(const std::string& label);

// A tolerance read once, with the columns of its items' parameters.
struct ReadTolerance {
    ToleranceLimits limits;
    std::vector<size_t> columns;  // one per item
};
// Nothing for an empty tolerance or one that cannot be read.
std::optional<ReadTolerance> ReadStoredTolerance(const std::string& text);

// The verdict of one row by its own values against a read tolerance: one
// measurement of a part, so the 16 % rule mostly asks for more. A value
// missing from the row counts as beyond the limit.
PartVerdict JudgeRow(const ReadTolerance& tolerance, const StoredValues& row);
// The same from the texts; nothing when the row has no readable tolerance.
std::optional<Verdict> RowVerdict(const StoredValues& row);

struct ParameterSummary {
    std::string parameter;        // the label the tolerance names
    std::vector<double> values;   // the selection's, in the order measured
    SeriesStatistics summary;     // over the values that are numbers
    Capability capability;
    ControlLimits limits;         // of the individuals chart
    double upper = kUndefined;    // the tolerance's limits on this parameter
    double lower = kUndefined;
};

struct SelectionSummary {
    int rows = 0;                 // rows selected
    int used = 0;                 // rows summarised (those in the first row's unit system)
    int otherUnits = 0;           // rows left out: measured in the other unit system
    int unitSystem = 0;           // of the rows summarised
    std::string tolerance;        // the one used; empty when no row has one
    bool tolerancesAgree = true;  // false: the rows differ and the first row's was used
    std::string note;             // one sentence for the panel: which tolerance, what was left out
    std::optional<PartVerdict> verdict;  // of the part over the rows used
    ToleranceLimits limits;
    std::vector<ParameterSummary> parameters;  // each parameter the tolerance names, once
};

// Sorts the rows into the order measured (date, then the order stored) and
// summarises them. The tolerance is the rows' own when all that have one
// agree, else the first row's (that of the first row with one when the
// first has none), the first in the order measured. Rows of the other unit system than the first are left out (their
// numbers are in other units) and counted.
SelectionSummary SummariseSelection(std::vector<StoredValues> rows);

}  // namespace rugolens
