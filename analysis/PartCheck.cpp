/*
 * Turns measurement records into label-indexed values and judges one part's series of them against
 * a tolerance. ValuesOfMeasurement reads each record's ISO set, converting a copy when another
 * unit system is asked for. JudgeMeasurements lays the values out per tolerance parameter, lists
 * the item texts each measurement exceeds, hands JudgePart one series per item and summarises each
 * parameter with Summarise and CapabilityOf. The text functions only read the resulting
 * PartJudgement.
 */
#include "analysis/PartCheck.h"

#include "analysis/MeasurementRecord.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace rugolens {

namespace {

// Strips spaces only, not tabs; an empty or all-space text gives an empty string, so the substring
// below always has a valid end.
std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

// Takes the first set entry of each label in IsoParameterLabels order; a missing label yields NaN
// and an empty unit, so Labels, Values and Units keep equal lengths.
MeasurementValues ValuesOfSet(const TMeasurementRecord& record) {
    MeasurementValues m;
    m.UnitSystem = record.UnitSystem;
    m.Labels = IsoParameterLabels();
    for (const std::string& label : m.Labels) {
        const Tparameter* found = nullptr;
        for (int i = 0; i < record.ISOSet.Count && !found; ++i)
            if (record.ISOSet.At(i)->label == label) found = record.ISOSet.At(i);
        m.Values.push_back(found ? found->value : kUndefined);
        m.Units.push_back(found ? Trimmed(found->unit) : std::string());
    }
    return m;
}

}  // namespace

// Keeps each parameter at its first mention: "U Ra 0.8; L Ra 0.2; Rz 6.3" gives Ra, Rz.
std::vector<std::string> NamedParameters(const ToleranceLimits& tolerance) {
    std::vector<std::string> names;
    for (const ToleranceItem& i : tolerance.Items) {
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == i.Parameter;
        if (!seen) names.push_back(i.Parameter);
    }
    return names;
}

double MeasurementValues::ValueOf(const std::string& label) const {
    for (size_t i = 0; i < Labels.size(); ++i)
        if (Labels[i] == label) return Values[i];
    return kUndefined;
}

std::string MeasurementValues::UnitOf(const std::string& label) const {
    for (size_t i = 0; i < Labels.size(); ++i)
        if (Labels[i] == label) return Units[i];
    return {};
}

// A negative or matching unit system reads the record as it is; otherwise a heap copy is
// converted, and SwitchUnits throws for a system other than 0 or 1 or for impossible sample
// counts.
MeasurementValues ValuesOfMeasurement(const TMeasurementRecord& record, int unitSystem) {
    if (unitSystem < 0 || unitSystem == record.UnitSystem) return ValuesOfSet(record);
    auto copy = std::make_unique<TMeasurementRecord>();
    copy->CopyMeasurementFrom(record);
    copy->SwitchUnits(unitSystem);
    return ValuesOfSet(*copy);
}

std::vector<double> PartJudgement::Series(size_t p) const {
    std::vector<double> series;
    for (const std::vector<double>& m : Values) series.push_back(m[p]);
    return series;
}

// The max rule counts every value, the 16 % rule at most the first 12: with 15 measurements that
// gives 15 and 12.
int PartJudgement::LookedAt(size_t i) const {
    const int n = static_cast<int>(Values.size());
    return Tolerance.Items[i].Rule == ToleranceRule::Max || n <= 12 ? n : 12;
}

PartJudgement JudgeMeasurements(const ToleranceLimits& tolerance, std::span<const MeasurementValues> measurements) {
    PartJudgement part;
    part.Tolerance = tolerance;
    part.Parameters = NamedParameters(tolerance);
    part.Units.resize(part.Parameters.size());
    for (const MeasurementValues& m : measurements) {
        std::vector<double> values;
        for (size_t p = 0; p < part.Parameters.size(); ++p) {
            values.push_back(m.ValueOf(part.Parameters[p]));
            // Each parameter takes its unit from the first measurement that shows one; later ones
            // never overwrite it.
            if (part.Units[p].empty()) part.Units[p] = m.UnitOf(part.Parameters[p]);
        }
        std::vector<std::string> exceeds;
        // An item's text is listed for each measurement whose value exceeds it, a missing value
        // included, since NaN counts as beyond.
        for (const ToleranceItem& item : tolerance.Items)
            for (size_t p = 0; p < part.Parameters.size(); ++p)
                if (part.Parameters[p] == item.Parameter && item.Exceeds(values[p])) exceeds.push_back(item.Text);
        part.Values.push_back(std::move(values));
        part.Exceeds.push_back(std::move(exceeds));
    }

    std::vector<std::vector<double>> series;
    for (size_t p = 0; p < part.Parameters.size(); ++p) series.push_back(part.Series(p));
    // One series per tolerance item, in item order, as JudgePart expects; an upper and a lower
    // item on one parameter share a series.
    std::vector<std::vector<double>> itemValues;
    for (const ToleranceItem& item : tolerance.Items)
        for (size_t p = 0; p < part.Parameters.size(); ++p)
            if (part.Parameters[p] == item.Parameter) itemValues.push_back(series[p]);
    part.Verdict = JudgePart(tolerance, itemValues);

    for (size_t p = 0; p < part.Parameters.size(); ++p) {
        double upper = kUndefined, lower = kUndefined;
        // A side without an item stays NaN, so CapabilityOf gives only the one-sided index; with
        // two items on one side the later limit is used.
        for (const ToleranceItem& item : tolerance.Items)
            if (item.Parameter == part.Parameters[p]) (item.Side == LimitSide::Upper ? upper : lower) = item.Limit;
        ParameterStatistics s;
        s.Parameter = part.Parameters[p];
        s.Unit = part.Units[p];
        s.Summary = Summarise(series[p]);
        s.Capability = CapabilityOf(s.Summary, upper, lower);
        part.Statistics.push_back(std::move(s));
    }
    return part;
}

// Drops the sign of a printed result made only of '-', '0' and '.': -0.00003 prints "-0.0000" and
// is shown as "0.0000", while -0.5 stays "-0.5000".
std::string FixedNumber(double v) {
    if (!std::isfinite(v)) return "-";
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", v);
    const std::string shown = text;
    // A value that rounds to nothing is shown without a sign.
    return shown.find_first_not_of("-0.") == std::string::npos ? shown.substr(shown[0] == '-' ? 1 : 0) : shown;
}

// E.g. "fail (3 of 12 values beyond the limit)" for a 16 % item over 15 measurements, since
// LookedAt caps that rule at 12.
std::string ItemVerdictText(const PartJudgement& part, size_t item) {
    const ItemVerdict& v = part.Verdict.Items[item];
    const int looked = part.LookedAt(item);
    std::string text = VerdictName(v.Result);
    text += " (" + std::to_string(v.Exceeding) + " of " + std::to_string(looked) + " value" +
            (looked == 1 ? "" : "s") + " beyond the limit";
    if (v.Result == Verdict::More) text += "; measure " + std::to_string(v.More) + " more";
    return text + ")";
}

std::string PartVerdictText(const PartJudgement& part) {
    std::string text = VerdictName(part.Verdict.Result);
    if (part.Verdict.Result == Verdict::More)
        text += " (measure " + std::to_string(part.Verdict.More) + " more value" + (part.Verdict.More == 1 ? "" : "s") + ")";
    return text;
}

// The unit parentheses are left out when the unit is empty; undefined statistics, such as Cp with
// one limit, print as "-".
std::string StatisticsText(const ParameterStatistics& s) {
    return s.Parameter + (s.Unit.empty() ? "" : " (" + s.Unit + ")") + ": n " + std::to_string(s.Summary.N) +
           ", mean " + FixedNumber(s.Summary.Mean) + ", s " + FixedNumber(s.Summary.S) + ", min " +
           FixedNumber(s.Summary.Min) + ", max " + FixedNumber(s.Summary.Max) + ", Cp " +
           FixedNumber(s.Capability.Cp) + ", Cpk " + FixedNumber(s.Capability.Cpk);
}

}  // namespace rugolens
