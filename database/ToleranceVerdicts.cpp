/*
 * Turns stored database rows into what the tolerance rule needs, and judges single rows or
 * summarises a selection. ValuesOf copies a row's fields. ReadStoredTolerance parses a tolerance
 * text and maps each item's label to a parameter column through ParameterColumnOfLabel. JudgeRow
 * and SummariseSelection then take the values of those columns and pass them to JudgePart.
 * SummariseSelection also orders the rows, picks one tolerance, drops rows of another unit system,
 * and computes statistics, capability and control limits per named parameter.
 */
#include "database/ToleranceVerdicts.h"

#include "analysis/Parameters.h"
#include "database/MeasurementDatabasePrivate.h"

#include <algorithm>
#include <cmath>

namespace rugolens {

StoredValues ValuesOf(const DataRow& row) {
    StoredValues v;
    v.autoId = row.autoId;
    v.dateTime = row.dateTime;
    // A missing tolerance becomes the empty string and a missing unit system becomes 0, the forms
    // the rest of this file tests for.
    v.tolerance = row.tolerance.value_or("");
    v.unitSystem = row.iUnitSystem.value_or(0);
    v.parameters = row.parameters;
    return v;
}

// Labels match exactly and case-sensitively. The kind found is then looked up in the database's
// column order, and a label naming no stored column gives nothing.
std::optional<size_t> ParameterColumnOfLabel(const std::string& label) {
    static const TISOparameters iso;
    for (int i = 0; i < iso.Count; ++i) {
        if (iso.At(i)->label != label) continue;
        const ParameterKind kind = iso.At(i)->Kind();
        for (size_t c = 0; c < kParameterColumns.size(); ++c)
            if (database_detail::kParameterKinds[c] == kind) return c;
    }
    return std::nullopt;
}

std::optional<ReadTolerance> ReadStoredTolerance(const std::string& text) {
    // Text that is only spaces or tabs counts as no tolerance, the same as empty text.
    if (text.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    static const std::vector<std::string> labels = IsoParameterLabels();
    ToleranceParse parse = ParseTolerance(text, labels);
    if (!parse.Ok()) return std::nullopt;
    ReadTolerance t;
    for (const ToleranceItem& item : parse.Limits.Items) {
        const std::optional<size_t> column = ParameterColumnOfLabel(item.Parameter);
        // One item naming a parameter the database does not store rejects the whole tolerance.
        // This keeps columns in step with limits.Items.
        if (!column) return std::nullopt;
        t.columns.push_back(*column);
    }
    t.limits = std::move(parse.Limits);
    return t;
}

PartVerdict JudgeRow(const ReadTolerance& tolerance, const StoredValues& row) {
    std::vector<std::vector<double>> values;
    values.reserve(tolerance.columns.size());
    // Each item gets a one-value series from its column; a missing value becomes kUndefined.
    for (size_t column : tolerance.columns) values.push_back({row.parameters[column].value_or(kUndefined)});
    return JudgePart(tolerance.limits, values);
}

std::optional<Verdict> RowVerdict(const StoredValues& row) {
    const std::optional<ReadTolerance> tolerance = ReadStoredTolerance(row.tolerance);
    if (!tolerance) return std::nullopt;
    return JudgeRow(*tolerance, row).Result;
}

SelectionSummary SummariseSelection(std::vector<StoredValues> rows) {
    SelectionSummary s;
    s.rows = static_cast<int>(rows.size());
    if (rows.empty()) {
        s.note = "No rows.";
        return s;
    }
    // In the order measured; rows without a date after those with one.
    std::stable_sort(rows.begin(), rows.end(), [](const StoredValues& a, const StoredValues& b) {
        const double da = a.dateTime.value_or(INFINITY), db = b.dateTime.value_or(INFINITY);
        return da != db ? da < db : a.autoId < b.autoId;
    });

    std::vector<std::string> distinct;
    for (const StoredValues& r : rows)
        if (!r.tolerance.empty() && std::find(distinct.begin(), distinct.end(), r.tolerance) == distinct.end())
            distinct.push_back(r.tolerance);
    if (distinct.empty()) {
        s.note = "The rows have no tolerance.";
        return s;
    }
    s.tolerancesAgree = distinct.size() == 1;
    // The earliest row's tolerance is used when it has one. Otherwise distinct.front() is used,
    // which is the tolerance of the earliest row that has any.
    s.tolerance = rows.front().tolerance.empty() ? distinct.front() : rows.front().tolerance;
    if (s.tolerancesAgree) {
        s.note = "Tolerance " + s.tolerance + ", the one stored with the rows.";
    } else {
        s.note = "The rows have " + std::to_string(distinct.size()) + " different tolerances; " +
                 (rows.front().tolerance.empty() ? "that of the first row with one" : "the first row's") + ", " + s.tolerance +
                 ", is used for all.";
    }
    const std::optional<ReadTolerance> tolerance = ReadStoredTolerance(s.tolerance);
    if (!tolerance) {
        s.note = "The tolerance " + s.tolerance + " cannot be read.";
        return s;
    }
    s.limits = tolerance->limits;

    // The earliest row's unit system decides which rows are used. Example: three metric rows and
    // one English row after a metric first row give used 3 and otherUnits 1.
    s.unitSystem = rows.front().unitSystem;
    std::vector<const StoredValues*> used;
    for (const StoredValues& r : rows) {
        if (r.unitSystem == s.unitSystem) used.push_back(&r);
        else ++s.otherUnits;
    }
    s.used = static_cast<int>(used.size());
    if (s.otherUnits > 0)
        s.note += " " + std::to_string(s.otherUnits) + " row" + (s.otherUnits == 1 ? " is" : "s are") +
                  " left out: measured in " + (s.unitSystem == 0 ? "English" : "metric") +
                  " units, unlike the first row.";

    // Each parameter once, in the order the tolerance first names it.
    std::vector<size_t> columns;
    // Items are matched to summaries by label, so an upper and a lower item on the same parameter
    // share one summary, and its values are read only once.
    for (size_t i = 0; i < s.limits.Items.size(); ++i) {
        const ToleranceItem& item = s.limits.Items[i];
        auto it = std::find_if(s.parameters.begin(), s.parameters.end(),
                               [&](const ParameterSummary& p) { return p.parameter == item.Parameter; });
        if (it == s.parameters.end()) {
            ParameterSummary p;
            p.parameter = item.Parameter;
            p.values.reserve(used.size());
            // columns[i] is the column of item i; this holds because ReadStoredTolerance builds
            // columns in step with limits.Items.
            for (const StoredValues* r : used) p.values.push_back(r->parameters[tolerance->columns[i]].value_or(kUndefined));
            s.parameters.push_back(std::move(p));
            it = s.parameters.end() - 1;
        }
        (item.Side == LimitSide::Upper ? it->upper : it->lower) = item.Limit;
    }
    for (ParameterSummary& p : s.parameters) {
        std::vector<double> numbers;
        numbers.reserve(p.values.size());
        // The statistics use only the finite values, while p.values keeps each row's entry in
        // place for the chart.
        for (double v : p.values)
            if (std::isfinite(v)) numbers.push_back(v);
        p.summary = Summarise(numbers);
        p.capability = CapabilityOf(p.summary, p.upper, p.lower);
        p.limits = IndividualsLimits(numbers);
    }
    std::vector<std::vector<double>> itemValues;
    // One series per tolerance item, in item order, so a parameter named by two items is passed
    // twice, the same pairing JudgeRow uses.
    for (const ToleranceItem& item : s.limits.Items)
        for (const ParameterSummary& p : s.parameters)
            if (p.parameter == item.Parameter) itemValues.push_back(p.values);
    s.verdict = JudgePart(s.limits, itemValues);
    return s;
}

}  // namespace rugolens
