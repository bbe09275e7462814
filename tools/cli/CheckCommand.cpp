#include "tools/cli/CheckCommand.h"

#include "analysis/MeasurementRecord.h"
#include "analysis/ProcessStatistics.h"
#include "analysis/Tolerance.h"
#include "files/MeasurementFile.h"
#include "tools/cli/FileCommands.h"
#include "tools/cli/JsonWriter.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

namespace rugolens::cli {

namespace {

constexpr int kBadTolerance = 2;

struct FileValues {
    std::string path;
    std::string error;                 // set when the file could not be read
    std::vector<double> values;        // one per parameter of the tolerance
};

// The parameters the tolerance names, each once, in the order first named.
std::vector<std::string> NamedParameters(const ToleranceSpec& tolerance) {
    std::vector<std::string> names;
    for (const ToleranceItem& i : tolerance.Items) {
        bool seen = false;
        for (const std::string& n : names) seen = seen || n == i.Parameter;
        if (!seen) names.push_back(i.Parameter);
    }
    return names;
}

const Tparameter* ByLabel(const Tparameters& set, const std::string& label) {
    for (int i = 0; i < set.Count; ++i)
        if (set.At(i)->label == label) return set.At(i);
    return nullptr;
}

std::string Number(double v) {
    if (!std::isfinite(v)) return "-";
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", v);
    const std::string shown = text;
    // A value that rounds to nothing is shown without a sign.
    return shown.find_first_not_of("-0.") == std::string::npos ? shown.substr(shown[0] == '-' ? 1 : 0) : shown;
}

std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    const size_t end = text.find_last_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

std::string SideName(LimitSide s) { return s == LimitSide::Upper ? "upper" : "lower"; }
std::string RuleName(ToleranceRule r) { return r == ToleranceRule::Max ? "max" : "16%"; }

// "more (1 of 3 values beyond the limit; measure 3 more)"; the 16 % rule
// looks at the first 12 values only.
std::string ItemSummary(const ToleranceItem& item, const ItemVerdict& v, int n) {
    std::string text = VerdictName(v.Result);
    const int looked = item.Rule == ToleranceRule::Max || n <= 12 ? n : 12;
    text += " (" + std::to_string(v.Exceeding) + " of " + std::to_string(looked) + " value" +
            (looked == 1 ? "" : "s") + " beyond the limit";
    if (v.Result == Verdict::More) text += "; measure " + std::to_string(v.More) + " more";
    return text + ")";
}

}  // namespace

int RunCheckCommand(const std::string& toleranceText, bool json, const std::vector<std::string>& paths) {
    const std::vector<std::string> labels = IsoParameterLabels();
    const ToleranceParse parse = ParseTolerance(toleranceText, labels);
    if (!parse.Ok()) {
        std::cerr << "rugolens-cli: the tolerance cannot be read: " << parse.Message << '\n';
        return kBadTolerance;
    }
    const ToleranceSpec& tolerance = parse.Spec;
    const std::vector<std::string> parameters = NamedParameters(tolerance);

    // Every file is read into a fresh record and brought into the unit system
    // of the first file read, so one part's values are compared and summed
    // in one unit.
    std::vector<FileValues> files;
    std::vector<std::string> units(parameters.size());
    std::optional<int> unitSystem;
    int unreadable = 0;
    for (const std::string& path : paths) {
        FileValues f;
        f.path = path;
        try {
            auto record = std::make_unique<TMeasurementRecord>();
            LoadMeasurementFile(*record, path);
            if (!unitSystem) unitSystem = record->UnitSystem;
            else if (record->UnitSystem != *unitSystem) record->SwitchUnits(*unitSystem);
            for (size_t p = 0; p < parameters.size(); ++p) {
                const Tparameter* parameter = ByLabel(record->ISOSet, parameters[p]);
                f.values.push_back(parameter ? parameter->value : kUndefined);
                if (parameter && units[p].empty()) units[p] = Trimmed(parameter->unit);
            }
        } catch (const std::exception& e) {
            f.error = std::string(e.what()).find(path) == std::string::npos ? path + ": " + e.what()
                                                                              : std::string(e.what());
            f.values.clear();
            ++unreadable;
        }
        files.push_back(std::move(f));
    }

    // The values of each parameter over the part, in the order measured.
    std::vector<std::vector<double>> series(parameters.size());
    for (const FileValues& f : files)
        for (size_t p = 0; p < f.values.size(); ++p) series[p].push_back(f.values[p]);
    auto seriesOf = [&](const std::string& name) -> const std::vector<double>& {
        for (size_t p = 0; p < parameters.size(); ++p)
            if (parameters[p] == name) return series[p];
        return series.front();
    };

    std::string out;
    for (const FileValues& f : files) {
        if (!f.error.empty()) {
            std::cerr << "rugolens-cli: " << f.error << '\n';
            if (json) {
                JsonWriter j(out);
                j.BeginObject();
                j.Member("File", f.path);
                j.Member("error", f.error);
                j.EndObject();
                out += '\n';
            }
            continue;
        }
        std::vector<std::string> exceeds;
        for (const ToleranceItem& item : tolerance.Items)
            for (size_t p = 0; p < parameters.size(); ++p)
                if (parameters[p] == item.Parameter && item.Exceeds(f.values[p])) exceeds.push_back(item.Text);
        if (json) {
            JsonWriter j(out);
            j.BeginObject();
            j.Member("File", f.path);
            j.Key("values");
            j.BeginObject();
            for (size_t p = 0; p < parameters.size(); ++p) j.Member(parameters[p], f.values[p]);
            j.EndObject();
            j.Key("exceeds");
            j.BeginArray();
            for (const std::string& e : exceeds) j.String(e);
            j.EndArray();
            j.EndObject();
            out += '\n';
        } else {
            out += f.path + ":";
            for (size_t p = 0; p < parameters.size(); ++p)
                out += (p ? ", " : " ") + parameters[p] + " " + Number(f.values[p]) +
                       (units[p].empty() ? "" : " " + units[p]);
            if (!exceeds.empty()) {
                out += "; exceeds ";
                for (size_t e = 0; e < exceeds.size(); ++e) out += (e ? ", " : "") + exceeds[e];
            }
            out += '\n';
        }
    }
    if (unreadable > 0) {
        std::cout << out << std::flush;
        std::cerr << "rugolens-cli: no verdict: " << unreadable << " of " << files.size() << " file"
                  << (files.size() == 1 ? "" : "s") << " could not be read\n";
        return kFileError;
    }

    std::vector<std::vector<double>> itemValues;
    for (const ToleranceItem& item : tolerance.Items) itemValues.push_back(seriesOf(item.Parameter));
    const PartVerdict verdict = JudgePart(tolerance, itemValues);

    struct ParameterStatistics {
        SeriesStatistics summary;
        Capability capability;
    };
    std::vector<ParameterStatistics> statistics;
    for (size_t p = 0; p < parameters.size(); ++p) {
        double upper = kUndefined, lower = kUndefined;
        for (const ToleranceItem& item : tolerance.Items)
            if (item.Parameter == parameters[p]) (item.Side == LimitSide::Upper ? upper : lower) = item.Limit;
        ParameterStatistics s;
        s.summary = Summarise(series[p]);
        s.capability = CapabilityOf(s.summary, upper, lower);
        statistics.push_back(s);
    }

    if (json) {
        JsonWriter j(out);
        j.BeginObject();
        j.Member("verdict", std::string(VerdictName(verdict.Result)));
        j.Member("more", verdict.More);
        j.Key("items");
        j.BeginArray();
        for (size_t i = 0; i < tolerance.Items.size(); ++i) {
            const ToleranceItem& item = tolerance.Items[i];
            const ItemVerdict& v = verdict.Items[i];
            j.BeginObject();
            j.Member("item", item.Text);
            j.Member("parameter", item.Parameter);
            j.Member("side", SideName(item.Side));
            j.Member("rule", RuleName(item.Rule));
            j.Member("limit", item.Limit);
            j.Member("verdict", std::string(VerdictName(v.Result)));
            j.Member("more", v.More);
            j.Member("exceeding", v.Exceeding);
            j.EndObject();
        }
        j.EndArray();
        j.Key("statistics");
        j.BeginObject();
        for (size_t p = 0; p < parameters.size(); ++p) {
            const ParameterStatistics& s = statistics[p];
            j.Key(parameters[p]);
            j.BeginObject();
            j.Member("n", s.summary.N);
            j.Member("mean", s.summary.Mean);
            j.Member("s", s.summary.S);
            j.Member("min", s.summary.Min);
            j.Member("max", s.summary.Max);
            j.Member("Cp", s.capability.Cp);
            j.Member("Cpk", s.capability.Cpk);
            j.EndObject();
        }
        j.EndObject();
        j.EndObject();
        out += '\n';
    } else {
        out += std::string("verdict: ") + VerdictName(verdict.Result);
        if (verdict.Result == Verdict::More)
            out += " (measure " + std::to_string(verdict.More) + " more value" + (verdict.More == 1 ? "" : "s") + ")";
        out += '\n';
        for (size_t i = 0; i < tolerance.Items.size(); ++i)
            out += "  " + tolerance.Items[i].Text + ": " +
                   ItemSummary(tolerance.Items[i], verdict.Items[i], static_cast<int>(seriesOf(tolerance.Items[i].Parameter).size())) + '\n';
        out += "statistics:\n";
        for (size_t p = 0; p < parameters.size(); ++p) {
            const ParameterStatistics& s = statistics[p];
            out += "  " + parameters[p] + (units[p].empty() ? "" : " (" + units[p] + ")") + ": n " +
                   std::to_string(s.summary.N) + ", mean " + Number(s.summary.Mean) + ", s " + Number(s.summary.S) +
                   ", min " + Number(s.summary.Min) + ", max " + Number(s.summary.Max) + ", Cp " +
                   Number(s.capability.Cp) + ", Cpk " + Number(s.capability.Cpk) + '\n';
        }
    }
    std::cout << out << std::flush;
    switch (verdict.Result) {
    case Verdict::Pass: return 0;
    case Verdict::Fail: return kCheckFail;
    case Verdict::More: return kCheckMore;
    }
    return kCheckMore;
}

}  // namespace rugolens::cli
