#include "tools/cli/FileCommands.h"

#include "analysis/MaterialRatioCurves.h"
#include "analysis/MeasurementRecord.h"
#include "files/DateTimeText.h"
#include "files/MeasurementFile.h"
#include "files/TextExport.h"
#include "tools/cli/JsonWriter.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <span>

namespace rugolens::cli {

namespace {

struct Standard {
    const char* option;  // as --standard takes it
    const char* name;    // as printed and as the JSON key
};
constexpr Standard kStandards[] = {
    {"kx160", "KX160"}, {"iso", "ISO"}, {"din", "DIN"}, {"jis", "JIS"}, {"ansi", "ANSI"},
};

const Tparameters& SetOf(const TMeasurementRecord& r, const std::string& name) {
    if (name == "kx160" || name == "KX160") return r.KX160Set;
    if (name == "din" || name == "DIN") return r.DINSet;
    if (name == "jis" || name == "JIS") return r.JISSet;
    if (name == "ansi" || name == "ANSI") return r.ANSISet;
    return r.ISOSet;
}

const char* DisplayName(const std::string& option) {
    for (const Standard& s : kStandards)
        if (option == s.option) return s.name;
    return "ISO";
}

std::string Trimmed(const std::string& text) {
    const size_t start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

std::string DateText(double days) {
    try {
        return FormatDateTime(days);
    } catch (const std::exception&) {
        return "(no valid date)";
    }
}

// A fresh record with the file's measurement; null with the reason on
// stderr when the file cannot be used.
std::unique_ptr<TMeasurementRecord> Load(const std::string& path, std::string* why = nullptr) {
    auto record = std::make_unique<TMeasurementRecord>();
    try {
        LoadMeasurementFile(*record, path);
        return record;
    } catch (const std::exception& e) {
        const std::string text = std::string(e.what()).find(path) == std::string::npos
                                     ? path + ": " + e.what()
                                     : std::string(e.what());
        if (why) *why = text;
        std::cerr << "rugolens-cli: " << text << '\n';
        return nullptr;
    }
}

int UnitOption(const std::string& value) { return value == "english" ? 1 : 0; }

const char* OutcomeName(RkOutcome o) {
    switch (o) {
    case RkOutcome::Complete: return "Complete";
    case RkOutcome::CoreAtLimit: return "CoreAtLimit";
    case RkOutcome::NoSecant: return "NoSecant";
    }
    return "NoSecant";
}

// The first n values of an array, n clamped to 0 .. its size.
std::span<const double> First(std::span<const double> values, int n) {
    return values.first(static_cast<size_t>(std::clamp<int>(n, 0, static_cast<int>(values.size()))));
}

void WriteAnalysis(JsonWriter& j, const std::string& path, const TMeasurementRecord& r, const RkEvaluation& rk) {
    j.BeginObject();
    j.Member("File", path);
    j.Member("SampleCount", r.SampleCount);
    j.Member("EvaluationCount", r.EvaluationCount);
    j.Member("TotalPointCount", r.TotalPointCount());
    j.Member("SampleSpacing", r.SampleSpacing());
    j.Member("PointsPerTwoCutoffs", r.PointsPerTwoCutoffs);
    j.Member("SamplingLengths", r.SamplingLengths);
    j.Member("UnitSystem", static_cast<int>(r.UnitSystem));
    j.Key("PrimaryProfile");
    j.Numbers(First(r.PrimaryProfile, r.SampleCount));
    j.Key("RoughnessSamples");
    j.Numbers(First(r.RoughnessSamples, r.EvaluationCount));
    j.Key("RkProfile");
    j.Numbers(First(r.RkProfile, r.EvaluationCount));
    j.Key("MrCurve");
    j.Numbers(r.MrCurve);
    j.Member("MrLevelStep", r.MrLevelStep);
    j.Key("RkCurve");
    j.Numbers(r.RkCurve);
    j.Member("RkLevelStep", r.RkLevelStep);
    j.Key("Rk");
    j.BeginObject();
    j.Member("Outcome", std::string(OutcomeName(rk.Outcome)));
    j.Member("Rk", rk.Rk);
    j.Member("Rpk", rk.Rpk);
    j.Member("Rvk", rk.Rvk);
    j.Member("Mr1", rk.Mr1);
    j.Member("Mr2", rk.Mr2);
    j.Member("CoreTop", rk.CoreTop);
    j.Member("CoreBottom", rk.CoreBottom);
    j.Member("Depth", rk.Depth);
    j.Member("A1", rk.A1);
    j.Member("A2", rk.A2);
    j.EndObject();
    j.Key("sets");
    j.BeginObject();
    for (const Standard& s : kStandards) {
        const Tparameters& set = SetOf(r, s.name);
        j.Key(s.name);
        j.BeginArray();
        for (int i = 0; i < set.Count; ++i) {
            const Tparameter* p = set.At(i);
            j.BeginObject();
            j.Member("name", p->name);
            j.Member("label", p->label);
            j.Member("value", p->value);
            j.Member("unit", p->unit);
            j.EndObject();
        }
        j.EndArray();
    }
    j.EndObject();
    j.EndObject();
}

int Analyse(const FileCommand& c) {
    const bool json = c.named.count("--json") != 0;
    int result = 0;
    std::string out;
    for (const std::string& path : c.files) {
        out.clear();
        std::string why;
        std::unique_ptr<TMeasurementRecord> r = Load(path, &why);
        RkEvaluation rk;
        if (r) {
            try {
                rk = EvaluateRk(r->RkProfile, r->EvaluationCount, HeightUnitOf(r->UnitSystem));
            } catch (const std::exception& e) {
                why = path + ": " + e.what();
                std::cerr << "rugolens-cli: " << why << '\n';
                r.reset();
            }
        }
        if (!r) {
            result = kFileError;
            if (json) {
                // One line per file, so the lines still pair with the files.
                JsonWriter j(out);
                j.BeginObject();
                j.Member("File", path);
                j.Member("error", why);
                j.EndObject();
                out += '\n';
                std::fwrite(out.data(), 1, out.size(), stdout);
            }
            continue;
        }
        if (json) {
            JsonWriter j(out);
            WriteAnalysis(j, path, *r, rk);
            out += '\n';
        } else {
            char line[512];
            std::snprintf(line, sizeof line,
                          "%s: %d samples, %d evaluated; Rk %s: Rk %.4f Rpk %.4f Rvk %.4f Mr1 %.1f%% Mr2 %.1f%%\n",
                          path.c_str(), r->SampleCount, r->EvaluationCount, OutcomeName(rk.Outcome), rk.Rk, rk.Rpk,
                          rk.Rvk, rk.Mr1 * 100, rk.Mr2 * 100);
            out = line;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    std::fflush(stdout);
    return result;
}

int Show(const FileCommand& c) {
    auto r = Load(c.files[0]);
    if (!r) return kFileError;
    if (auto u = c.named.find("--units"); u != c.named.end()) {
        try {
            r->SwitchUnits(UnitOption(u->second));
        } catch (const std::exception& e) {
            std::cerr << "rugolens-cli: " << c.files[0] << ": " << e.what() << '\n';
            return kFileError;
        }
    }
    const auto s = c.named.find("--standard");
    std::cout << "file:             " << c.files[0] << '\n';
    PrintMeasurement(std::cout, *r, s == c.named.end() ? "iso" : s->second);
    return 0;
}

int Convert(const FileCommand& c) {
    auto r = Load(c.files[0]);
    if (!r) return kFileError;
    const int u = UnitOption(c.named.at("--units"));
    try {
        r->SwitchUnits(u);
    } catch (const std::exception& e) {
        std::cerr << "rugolens-cli: " << c.files[0] << ": " << e.what() << '\n';
        return kFileError;
    }
    const std::string& out = c.named.at("--out");
    if (const int rc = SaveMeasurement(*r, out); rc != 0) return rc;
    std::cout << "converted to " << (u ? "English" : "metric") << " units: " << out << '\n';
    return 0;
}

int Export(const FileCommand& c) {
    auto r = Load(c.files[0]);
    if (!r) return kFileError;
    try {
        const std::string written =
            c.command == "export-txt" ? SaveTxtExport(*r, c.files[1]) : SaveWaveData(*r, c.files[1]);
        std::cout << "written " << written << '\n';
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "rugolens-cli: " << e.what() << '\n';
        return kFileError;
    }
}

}  // namespace

bool IsFileCommand(const std::string& command) {
    return command == "show" || command == "convert" || command == "export-txt" || command == "export-wave" ||
           command == "analyse";
}

bool CheckFileCommand(const FileCommand& c, std::string& error) {
    auto allowed = [&](std::initializer_list<const char*> names) {
        for (const auto& [name, value] : c.named) {
            bool ok = false;
            for (const char* a : names) ok = ok || name == a;
            if (!ok) {
                error = "command " + c.command + " has no option " + name;
                return false;
            }
        }
        return true;
    };
    auto files = [&](size_t n, bool orMore = false) {
        if (orMore ? c.files.size() >= n : c.files.size() == n) return true;
        error = "command " + c.command + " takes " + (orMore ? "at least " : "") + std::to_string(n) + " file" +
                (n == 1 ? "" : "s");
        return false;
    };
    auto choice = [&](const char* name, std::initializer_list<const char*> values, bool required) {
        const auto it = c.named.find(name);
        if (it == c.named.end()) {
            if (required) error = "command " + c.command + " needs " + name;
            return !required;
        }
        std::string list;
        for (const char* v : values) {
            if (it->second == v) return true;
            list += (list.empty() ? "" : "|") + std::string(v);
        }
        error = "option " + std::string(name) + " takes " + list + ", not '" + it->second + "'";
        return false;
    };
    if (c.command == "show")
        return allowed({"--standard", "--units"}) && files(1) &&
               choice("--standard", {"iso", "din", "jis", "ansi", "kx160"}, false) &&
               choice("--units", {"metric", "english"}, false);
    if (c.command == "convert") {
        if (!(allowed({"--units", "--out"}) && files(1) && choice("--units", {"metric", "english"}, true)))
            return false;
        if (!c.named.count("--out") || c.named.at("--out").empty()) {
            error = "command convert needs --out";
            return false;
        }
        return true;
    }
    if (c.command == "export-txt" || c.command == "export-wave") return allowed({}) && files(2);
    if (c.command == "analyse") return allowed({"--json"}) && files(1, true);
    error = "unknown command '" + c.command + "'";
    return false;
}

int RunFileCommand(const FileCommand& c) {
    if (c.command == "show") return Show(c);
    if (c.command == "convert") return Convert(c);
    if (c.command == "analyse") return Analyse(c);
    return Export(c);
}

int SaveMeasurement(TMeasurementRecord& record, const std::string& path) {
    try {
        SaveMeasurementFile(record, path);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "rugolens-cli: " << e.what() << '\n';
        return kFileError;
    }
}

void PrintMeasurement(std::ostream& out, TMeasurementRecord& r, const std::string& standard) {
    std::string cutoff = "?", lengths = "?", range = "?", filter = "?";
    r.CutoffText(cutoff);
    r.AccessText(lengths);
    r.RangeText(range);
    r.FilterText(filter);
    out << "date:             " << DateText(r.MeasuredAt) << '\n'
        << "cutoff:           " << cutoff << '\n'
        << "sampling lengths: " << lengths << '\n'
        << "range:            " << range << '\n'
        << "filter:           " << filter << '\n'
        << "units:            " << (r.UnitSystem == 0 ? "metric" : "English") << '\n'
        << DisplayName(standard) << " parameters:\n";
    const Tparameters& set = SetOf(r, standard);
    for (int i = 0; i < set.Count; ++i) {
        const Tparameter* p = set.At(i);
        char value[64];
        std::snprintf(value, sizeof value, "%12.4f", p->value);
        std::string label = p->label;
        if (label.size() < 6) label.resize(6, ' ');
        out << "  " << label << " =" << value << ' ' << Trimmed(p->unit) << '\n';
    }
}

}  // namespace rugolens::cli
