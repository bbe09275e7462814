/*
 * Runs the check command. It parses the tolerance against the ISO parameter labels, loads each
 * file in the order given, and judges the readable files together as one part. All output is built
 * in one string and written to stdout at once: one line or JSON object per file, then the verdict,
 * one line per tolerance item, and the statistics per parameter. Read errors go to stderr while
 * the per-file lines are built. Any unreadable file stops the command before the verdict with
 * kFileError; otherwise the exit code follows the verdict.
 */
#include "tools/cli/CheckCommand.h"

#include "analysis/MeasurementRecord.h"
#include "analysis/PartCheck.h"
#include "files/MeasurementFile.h"
#include "tools/cli/FileCommands.h"
#include "tools/cli/JsonWriter.h"

#include <exception>
#include <iostream>
#include <memory>

namespace rugolens::cli {

namespace {

// The exit code used when the tolerance text cannot be parsed.
constexpr int kBadTolerance = 2;

struct FileValues {
    std::string path;
    std::string error;         // set when the file could not be read
    MeasurementValues values;
};

std::string SideName(LimitSide s) { return s == LimitSide::Upper ? "upper" : "lower"; }
// Any rule other than Max is printed as 16%.
std::string RuleName(ToleranceRule r) { return r == ToleranceRule::Max ? "max" : "16%"; }

}  // namespace

int RunCheckCommand(const std::string& toleranceText, bool json, const std::vector<std::string>& paths) {
    const std::vector<std::string> labels = IsoParameterLabels();
    const ToleranceParse parse = ParseTolerance(toleranceText, labels);
    if (!parse.Ok()) {
        std::cerr << "rugolens-cli: the tolerance cannot be read: " << parse.Message << '\n';
        return kBadTolerance;
    }
    const ToleranceLimits& tolerance = parse.Limits;

    // Every file is read into a fresh record; its values are taken in the
    // unit system of the first file read, so one part's values are compared
    // and summed in one unit.
    std::vector<FileValues> files;
    // Stays -1 until a file has loaded; from then on, that file's unit system is used for it and
    // every later file.
    int unitSystem = -1;
    int unreadable = 0;
    for (const std::string& path : paths) {
        FileValues f;
        f.path = path;
        try {
            auto record = std::make_unique<TMeasurementRecord>();
            LoadMeasurementFile(*record, path);
            if (unitSystem < 0) unitSystem = record->UnitSystem;
            f.values = ValuesOfMeasurement(*record, unitSystem);
        } catch (const std::exception& e) {
            // The path is added only when the exception text does not already contain it, so each
            // message names the file once.
            f.error = std::string(e.what()).find(path) == std::string::npos ? path + ": " + e.what()
                                                                              : std::string(e.what());
            ++unreadable;
        }
        files.push_back(std::move(f));
    }
    // Only readable files are judged, so part.Values and part.Exceeds hold one entry per readable
    // file, in order.
    std::vector<MeasurementValues> read;
    for (const FileValues& f : files)
        if (f.error.empty()) read.push_back(f.values);
    const PartJudgement part = JudgeMeasurements(tolerance, read);
    const std::vector<std::string>& parameters = part.Parameters;
    const std::vector<std::string>& units = part.Units;

    std::string out;
    size_t m = 0;  // the measurement of the part a readable file is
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
        // Unreadable files never reach this point. So for the files a, bad, c, file a takes index
        // 0 and file c takes index 1.
        const std::vector<double>& values = part.Values[m];
        const std::vector<std::string>& exceeds = part.Exceeds[m];
        ++m;
        if (json) {
            JsonWriter j(out);
            j.BeginObject();
            j.Member("File", f.path);
            j.Key("values");
            j.BeginObject();
            // values runs in step with parameters, one number per parameter.
            for (size_t p = 0; p < parameters.size(); ++p) j.Member(parameters[p], values[p]);
            j.EndObject();
            j.Key("exceeds");
            j.BeginArray();
            for (const std::string& e : exceeds) j.String(e);
            j.EndArray();
            j.EndObject();
            out += '\n';
        } else {
            out += f.path + ":";
            // The text form is path: Name value unit, Name value unit; exceeds Name, Name. The
            // unit is left out when it is empty, and the exceeds part appears only when some
            // parameter exceeds.
            for (size_t p = 0; p < parameters.size(); ++p)
                out += (p ? ", " : " ") + parameters[p] + " " + FixedNumber(values[p]) +
                       (units[p].empty() ? "" : " " + units[p]);
            if (!exceeds.empty()) {
                out += "; exceeds ";
                for (size_t e = 0; e < exceeds.size(); ++e) out += (e ? ", " : "") + exceeds[e];
            }
            out += '\n';
        }
    }
    // The per-file lines are still written before the refusal. With one of three files unreadable,
    // the message reads 1 of 3 files.
    if (unreadable > 0) {
        std::cout << out << std::flush;
        std::cerr << "rugolens-cli: no verdict: " << unreadable << " of " << files.size() << " file"
                  << (files.size() == 1 ? "" : "s") << " could not be read\n";
        return kFileError;
    }
    const PartVerdict& verdict = part.Verdict;
    const std::vector<ParameterStatistics>& statistics = part.Statistics;

    // The summary is one more JSON object after the per-file ones, each on its own line.
    if (json) {
        JsonWriter j(out);
        j.BeginObject();
        j.Member("verdict", std::string(VerdictName(verdict.Result)));
        j.Member("more", verdict.More);
        j.Key("items");
        j.BeginArray();
        // tolerance.Items and verdict.Items are indexed together, with one verdict per tolerance
        // item.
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
            j.Member("n", s.Summary.N);
            j.Member("mean", s.Summary.Mean);
            j.Member("s", s.Summary.S);
            j.Member("min", s.Summary.Min);
            j.Member("max", s.Summary.Max);
            j.Member("Cp", s.Capability.Cp);
            j.Member("Cpk", s.Capability.Cpk);
            j.EndObject();
        }
        j.EndObject();
        j.EndObject();
        out += '\n';
    } else {
        out += "verdict: " + PartVerdictText(part) + '\n';
        for (size_t i = 0; i < tolerance.Items.size(); ++i)
            out += "  " + tolerance.Items[i].Text + ": " + ItemVerdictText(part, i) + '\n';
        out += "statistics:\n";
        for (const ParameterStatistics& s : statistics) out += "  " + StatisticsText(s) + '\n';
    }
    std::cout << out << std::flush;
    switch (verdict.Result) {
    case Verdict::Pass: return 0;
    case Verdict::Fail: return kCheckFail;
    case Verdict::More: return kCheckMore;
    }
    // A Result outside the three cases is reported as more values needed.
    return kCheckMore;
}

}  // namespace rugolens::cli
