// rugolens-cli as a process against the tester simulator on a pseudo-terminal.
#include "simulator/PtySimulator.h"

#include "tests/tools/CliProcess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace rugolens {
namespace {

namespace fs = std::filesystem;

class Cli : public ::testing::Test {
protected:
    Cli() {
        std::string tmpl = (fs::temp_directory_path() / "rugolens-cli-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    ~Cli() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // Written in binary so the \r\n line ends in the text reach the file unchanged.
    void WriteSysCfg(const std::string& text) { std::ofstream(dir / "SysCfg.ini", std::ios::binary) << text; }

    // Ports 1-8 as given ("" = no device).
    void WritePorts(const std::vector<std::string>& devices) {
        // All of PORT1 to PORT8 are written, those past the list empty, so WritePorts({x}) puts x
        // on port 1 and leaves ports 2 to 8 with no device.
        std::string text = "[COMPORT]\r\nBAUDRATE=19\r\n";
        for (size_t i = 0; i < 8; ++i)
            text += "PORT" + std::to_string(i + 1) + "=" + (i < devices.size() ? devices[i] : "") + "\r\n";
        WriteSysCfg(text);
    }

    Result Run(std::vector<std::string> args, bool withDataDir = true) {
        if (withDataDir) args.insert(args.begin(), {"--data-dir", dir.string()});
        return RunCli(dir, std::move(args));
    }

    fs::path dir;
};

TEST_F(Cli, FindsTheTesterAndWritesConditions) {
    sim::PtySimulator tester;
    ASSERT_TRUE(tester.Start()) << tester.Error();
    // The simulator sits on port 3, behind a device path that does not exist on port 1 and an
    // empty port 2, so probe has to get past both.
    WritePorts({(dir / "missing-device").string(), "", tester.SlavePath()});

    Result r = Run({"probe"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("tester found on port 3 (" + tester.SlavePath() + ")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("port 2: no device"), std::string::npos) << r.out;

    // Each Run is a new process, so conditions reads the same ports file and reaches the tester
    // again on its own.
    r = Run({"conditions", "--cutoff", "2.5mm", "--unit", "english", "--lengths", "3", "--filter", "d-p"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0.1inch"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("English System"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sampling lengths: 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("D-P"), std::string::npos) << r.out;
    // The conditions are read back from the simulator itself, so the test sees what the tool sent
    // and not only what it printed. Range was not among the options and must keep its value.
    const auto held = tester.With([](sim::TesterSimulator& t) { return t.CurrentConditions(); });
    EXPECT_EQ(held.cutoff, 2);
    EXPECT_EQ(held.unit, 1);
    EXPECT_EQ(held.access, 2);
    EXPECT_EQ(held.filter, 3);
    EXPECT_EQ(held.range, 1);  // untouched
}

TEST_F(Cli, NoTesterListsThePortsTried) {
    // The file mixes stray bytes, a line without '=', an unclosed section name, a baud rate that
    // is no number, an empty key and a lone '[' with a usable COMPORT section. The reader has to
    // pass over the bad lines and still try port 1.
    WriteSysCfg(
        "\xFF\xFEgarbage without equals\r\n[COMPORT\r\n[COMPORT]\r\nBAUDRATE=fast\r\n"
        "PORT1=" + (dir / "no-such-tty").string() + "\r\nPORT2=\r\nPORT3=\r\nPORT4=\r\nPORT5=\r\n"
        "PORT6=\r\nPORT7=\r\nPORT8=\r\n=\r\n[");
    // No simulator runs here, so every port fails, and status exits 3 with the ports it tried
    // listed on stderr.
    const Result r = Run({"status"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("no tester found on ports 1-8"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such-tty"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("port 2: no device"), std::string::npos) << r.err;
}

TEST_F(Cli, BadArgumentsAreRefusedBeforeTheLink) {
    // No simulator is started for these cases, so reaching for a tester would end in exit 3. Exit
    // 2 with the usage text shows each one is refused from its arguments alone.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"measure"},
        {"conditions", "--cutoff", "3mm"},
        {"conditions", "--lengths", "6"},
        {"conditions", "--range"},
        {"probe", "extra"},
        {"status", "--count", "3"},
        {"calibrate"},
        {"calibrate", "abc"},
        {"calibrate", "700"},
        {"pickup", "--count", "0"},
    };
    for (const auto& args : cases) {
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "(none)" : args[0]);
        EXPECT_NE(r.err.find("usage: rugolens-cli"), std::string::npos) << r.err;
    }
    // withDataDir is false, so this is the only --data-dir given. A missing folder and a plain
    // file are both exit 2, each with its own message.
    const Result r = Run({"--data-dir", (dir / "absent").string(), "probe"}, false);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
    std::ofstream(dir / "plain") << "";
    const Result file = Run({"--data-dir", (dir / "plain").string(), "probe"}, false);
    EXPECT_EQ(file.exitCode, 2);
    EXPECT_NE(file.err.find("plain is a file, not a directory"), std::string::npos) << file.err;
}

TEST_F(Cli, TesterErrorAndSilence) {
    sim::PtySimulator tester;
    ASSERT_TRUE(tester.Start()) << tester.Error();
    WritePorts({tester.SlavePath()});

    // A tester error injected on the pickup command must give exit 4 with the tester's own
    // message. Silence on the status query must give exit 5 with "no reply".
    tester.AddFault({sim::FaultKind::TesterError, sim::kEnterPickup, 4, 1});
    Result r = Run({"pickup"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("Roughness Tester Error: Measuring!"), std::string::npos) << r.err;

    tester.AddFault({sim::FaultKind::Silence, sim::kQueryStatus, 0, 1});
    r = Run({"status"});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("no reply"), std::string::npos) << r.err;
}

// Just enough JSON to check what analyse writes: a strict parser of objects,
// arrays, strings, numbers, true, false and null.
struct Json {
    // One alternative per JSON type. Objects keep their keys sorted in a std::map, and arrays and
    // objects hold Json by value.
    std::variant<std::nullptr_t, bool, double, std::string, std::vector<Json>, std::map<std::string, Json>> v;

    bool IsNull() const { return std::holds_alternative<std::nullptr_t>(v); }
    // These accessors throw std::bad_variant_access when the value holds another type, which the
    // test then reports as an error.
    double Num() const { return std::get<double>(v); }
    const std::string& Str() const { return std::get<std::string>(v); }
    const std::vector<Json>& Arr() const { return std::get<std::vector<Json>>(v); }
    // A missing key throws with the key's name instead of inserting, so reading a key the tool did
    // not write fails and names it.
    const Json& operator[](const std::string& key) const {
        const auto& o = std::get<std::map<std::string, Json>>(v);
        const auto it = o.find(key);
        if (it == o.end()) throw std::runtime_error("no key " + key);
        return it->second;
    }
    // Has also reads the value as an object and throws on any other type.
    bool Has(const std::string& key) const { return std::get<std::map<std::string, Json>>(v).count(key) != 0; }
};

// Parses text into a Json by recursive descent, moving one index i_ forward. Every error throws a
// runtime_error naming what went wrong and the index where it happened.
class JsonParser {
public:
    explicit JsonParser(const std::string& text) : s_(text) {}
    // A document is one value followed only by whitespace, so "1 2" or "{} x" fail with text after
    // the value.
    Json Document() {
        Json j = Value();
        Space();
        if (i_ != s_.size()) Fail("text after the value");
        return j;
    }

private:
    [[noreturn]] void Fail(const std::string& what) {
        throw std::runtime_error(what + " at " + std::to_string(i_));
    }
    void Space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) ++i_;
    }
    // Take skips whitespace before looking, so callers need not, and moves past c only when c
    // comes next.
    bool Take(char c) {
        Space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Take(c)) Fail(std::string("expected ") + c);
    }
    Json Value() {
        Space();
        if (i_ >= s_.size()) Fail("end of text");
        const char c = s_[i_];
        if (c == '{') {
            ++i_;
            std::map<std::string, Json> o;
            // Empty objects and arrays are checked first, so "{}" and "[]" parse. "{,}" fails when
            // a string is expected, and "[1,]" fails as a bad number.
            if (Take('}')) return {o};
            do {
                Space();
                std::string key = String();
                Expect(':');
                // emplace leaves the map unchanged and returns false when the key is already
                // there, which makes a repeated key an error.
                if (!o.emplace(key, Value()).second) Fail("duplicate key " + key);
            } while (Take(','));
            Expect('}');
            return {o};
        }
        if (c == '[') {
            ++i_;
            std::vector<Json> a;
            if (Take(']')) return {a};
            do a.push_back(Value());
            while (Take(','));
            Expect(']');
            return {a};
        }
        if (c == '"') return {String()};
        // Only the word's own letters are compared: "nullx" takes null, and the leftover x is
        // refused by Document, Take or Expect, whichever comes next.
        for (const char* word : {"null", "true", "false"}) {
            if (s_.compare(i_, std::strlen(word), word) == 0) {
                i_ += std::strlen(word);
                // The first letter tells the three words apart: n gives null, t gives true and f
                // gives false.
                if (word[0] == 'n') return {nullptr};
                return {word[0] == 't'};
            }
        }
        return {Number()};
    }
    // Called with i_ on the opening quote. Raw characters below 0x20 are refused, and after a
    // backslash the next character is copied, which gives the quote and the backslash for \" and
    // \\.
    std::string String() {
        if (i_ >= s_.size() || s_[i_] != '"') Fail("expected a string");
        ++i_;
        std::string out;
        while (i_ < s_.size() && s_[i_] != '"') {
            if (static_cast<unsigned char>(s_[i_]) < 0x20) Fail("control character in a string");
            if (s_[i_] == '\\') {
                ++i_;
                if (i_ >= s_.size()) Fail("cut escape");
                if (s_[i_] == 'u') i_ += 4;  // kept as is: only control characters are escaped
                else out += s_[i_];
                ++i_;
                continue;
            }
            out += s_[i_++];
        }
        if (i_ >= s_.size()) Fail("unterminated string");
        ++i_;
        return out;
    }
    // The grammar is checked before strtod converts. "1." fails on the fraction, a lone "-" fails
    // as a bad number, "01" stops after the 0 and is refused by what follows, and "-0.5e+3" passes
    // every step and gives -500.
    double Number() {
        // JSON's grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
        const size_t start = i_;
        auto digits = [&] {
            const size_t from = i_;
            while (i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_]))) ++i_;
            return i_ > from;
        };
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (i_ < s_.size() && s_[i_] == '0') ++i_;
        else if (!digits()) Fail("bad number");
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits()) Fail("bad fraction");
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (!digits()) Fail("bad exponent");
        }
        return std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
    }

    // A reference, so the text must outlive the parser. A temporary lives to the end of its full
    // expression, as in JsonParser(Lines(...).at(0)).Document().
    const std::string& s_;
    size_t i_ = 0;
};

// Same splitting as in the check tests: no newline kept, and no empty element after a final
// newline.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The value show prints for a label ("  Ra     =      1.2340 μm").
double Shown(const std::string& out, const std::string& label) {
    // A label shorter than six characters is padded to six, and the line must start with two
    // spaces, the label and " =". Reading starts just after: for "  Ra     =      1.2340 μm" it
    // starts at index 2 + 6 + 2 = 10, and strtod skips the spaces and stops before " μm", giving
    // 1.234.
    for (const std::string& line : Lines(out)) {
        std::string padded = label;
        if (padded.size() < 6) padded.resize(6, ' ');
        if (line.rfind("  " + padded + " =", 0) == 0) return std::strtod(line.c_str() + 2 + padded.size() + 2, nullptr);
    }
    // A missing label records a failure and returns NaN, so any EXPECT_NEAR on the result fails as
    // well.
    ADD_FAILURE() << label << " not shown in\n" << out;
    return NAN;
}

class CliMeasure : public Cli {
protected:
    void SetUp() override {
        sim::SimOptions o;
        o.measureMs = 2500;  // the tool polls at least once before the end
        tester = std::make_unique<sim::PtySimulator>(o);
        ASSERT_TRUE(tester->Start()) << tester->Error();
        WritePorts({tester->SlavePath()});
    }
    // Held by unique_ptr so a test can swap in a fresh simulator.
    std::unique_ptr<sim::PtySimulator> tester;
};

TEST_F(CliMeasure, MeasureShowAnalyseAndConvert) {
    const std::string srt = (dir / "m.SRT").string();
    Result r = Run({"measure", "--out", srt});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Measuring, please wait..."), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("saved " + srt), std::string::npos) << r.out;
    ASSERT_TRUE(fs::exists(srt));
    // The simulator's own last measurement is what the printed results and the file are compared
    // with.
    const auto m = tester->With([](sim::TesterSimulator& t) { return *t.LastMeasurement(); });
    // The test expects the tester's Ra to three decimals: Ra 1.23456 gives lround(1234.56) = 1235,
    // so 1.235, which must lie within 1e-4 of the value shown.
    const double ra = std::lround(m.parameters.Ra * 1000) / 1000.0;
    EXPECT_NEAR(Shown(r.out, "Ra"), ra, 1e-4) << r.out;

    r = Run({"show", srt, "--standard", "jis"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("JIS parameters:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0.8mm"), std::string::npos) << r.out;
    EXPECT_NEAR(Shown(r.out, "Ry"), std::lround(m.parameters.RyJIS * 1000) / 1000.0, 1e-4);
    // The ISO output is kept to compare each analyse value against it below.
    const std::string shownIso = Run({"show", srt}).out;

    // The same file given twice must give two identical lines, one per argument.
    r = Run({"analyse", "--json", srt, srt});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], lines[1]);
    const Json a = JsonParser(lines[0]).Document();
    EXPECT_EQ(a["File"].Str(), srt);
    EXPECT_EQ(a["SampleCount"].Num(), 4096);
    // 1302 points per two cutoffs is 651 per cutoff. Five sampling lengths give 5 × 651 = 3255
    // evaluated points, and 3906 is 6 × 651.
    EXPECT_EQ(a["EvaluationCount"].Num(), 3255);
    EXPECT_EQ(a["TotalPointCount"].Num(), 3906);
    EXPECT_EQ(a["PointsPerTwoCutoffs"].Num(), 1302);
    EXPECT_EQ(a["SamplingLengths"].Num(), 5);
    EXPECT_EQ(a["UnitSystem"].Num(), 0);
    // Two cutoffs of 0.8 mm, the cutoff show printed, spread over 1302 points.
    EXPECT_DOUBLE_EQ(a["SampleSpacing"].Num(), 0.8 * 2 / 1302);
    EXPECT_EQ(a["PrimaryProfile"].Arr().size(), 4096u);
    ASSERT_EQ(a["RoughnessSamples"].Arr().size(), 3255u);
    EXPECT_EQ(a["RkProfile"].Arr().size(), 3255u);
    for (size_t i = 0; i < 3255; i += 97)  // the tester's second channel, read back exactly
        EXPECT_EQ(a["RoughnessSamples"].Arr()[i].Num(), m.profile.roughness[i] / 100.0) << i;
    EXPECT_EQ(a["MrCurve"].Arr().size(), 100u);
    EXPECT_EQ(a["RkCurve"].Arr().size(), 100u);
    EXPECT_EQ(a["Rk"]["Outcome"].Str(), "Complete");
    for (const char* key : {"Rk", "Rpk", "Rvk", "Mr1", "Mr2", "CoreTop", "CoreBottom", "Depth", "A1", "A2"})
        EXPECT_FALSE(a["Rk"][key].IsNull()) << key;
    // The sets agree with show.
    const auto& iso = a["sets"]["ISO"].Arr();
    ASSERT_EQ(iso.size(), 19u);
    // show prints four decimals, so its value may differ from the exact one by up to 5e-5 through
    // rounding.
    for (const Json& p : iso) EXPECT_NEAR(p["value"].Num(), Shown(shownIso, p["label"].Str()), 5e-5) << p["label"].Str();
    EXPECT_EQ(iso[0]["unit"].Str(), " μm");
    EXPECT_EQ(a["sets"]["KX160"].Arr().size(), 21u);
    EXPECT_EQ(a["sets"]["DIN"].Arr()[2]["name"].Str(), "RyJIS");
    EXPECT_EQ(a["sets"]["DIN"].Arr()[2]["label"].Str(), "Rz");

    // To English and back: the values return within rounding.
    const std::string english = (dir / "e.SRT").string(), back = (dir / "b.SRT").string();
    r = Run({"convert", srt, "--units", "english", "--out", english});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({"show", english});
    EXPECT_NE(r.out.find("units:            English"), std::string::npos) << r.out;
    // One μm is 39.370078740157... μin. The looser 1e-3 allows for the rounding of the converted
    // value and of the four shown decimals.
    EXPECT_NEAR(Shown(r.out, "Ra"), ra * 39.370078740157480317, 1e-3) << r.out;
    // The round trip must agree to 1e-12 of each value's size, or to 1e-12 absolutely for values
    // under 1, since the bound is max(1, |v|) × 1e-12.
    ASSERT_EQ(Run({"convert", english, "--units", "metric", "--out", back}).exitCode, 0);
    const Json b = JsonParser(Lines(Run({"analyse", "--json", back}).out).at(0)).Document();
    for (size_t i = 0; i < 19; ++i)
        EXPECT_NEAR(b["sets"]["ISO"].Arr()[i]["value"].Num(), iso[i]["value"].Num(),
                    1e-12 * std::max(1.0, std::abs(iso[i]["value"].Num())))
            << iso[i]["label"].Str();

    // Exports.
    r = Run({"export-txt", srt, (dir / "m").string()});
    // export-txt is given a name without extension, and the file expected is m.txt.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "m.txt"));
    r = Run({"export-wave", srt, (dir / "w.txt").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One line per sample of the 4096-point primary profile.
    EXPECT_EQ(Lines(ReadAll(dir / "w.txt")).size(), 4096u);
}

TEST_F(CliMeasure, DownloadAndMeasuringFailures) {
    const std::string srt = (dir / "r.SRT").string();
    Result r = Run({"download", "3", "--out", srt});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Record 3 asked of the tester is compared with StoredRecord(2) of the simulator.
    const auto m = tester->With([](sim::TesterSimulator& t) { return *t.StoredRecord(2); });
    // The record's time stamp as year-month-day hour:minute:second, zero-padded, which the output
    // must contain.
    char date[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", m.date.year, m.date.month, m.date.day,
                  m.date.hour, m.date.minute, m.date.second);
    EXPECT_NE(r.out.find(date), std::string::npos) << r.out;

    // A record number with no record is a tester error: exit 4, and no file is written.
    r = Run({"download", "42", "--out", (dir / "none.SRT").string()});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("Roughness Tester Error: Data record does not exist!"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "none.SRT"));

    tester->With([](sim::TesterSimulator& t) { t.SetOutcome(sim::Outcome::MotorError); });
    r = Run({"measure", "--out", (dir / "x.SRT").string()});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("Motor Error!   Please Reset Tester!"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "x.SRT"));
    tester->With([](sim::TesterSimulator& t) { t.SetOutcome(sim::Outcome::OutOfRange); });
    // The motor error's message asks for a reset, which is sent before the next measurement so the
    // out-of-range outcome is the one reported.
    ASSERT_EQ(Run({"reset"}).exitCode, 0);
    r = Run({"measure", "--out", (dir / "x.SRT").string()});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("Out of Range!   Please Reset Tester!"), std::string::npos) << r.err;

    // A measurement that does not end in time.
    tester->With([](sim::TesterSimulator& t) {
        t.SetOutcome(sim::Outcome::Finished);
        sim::SimOptions o = t.Options();
        o.measureMs = 60000;
        t.SetOptions(o);
    });
    ASSERT_EQ(Run({"reset"}).exitCode, 0);
    // The measurement now lasts 60 s, so with --timeout 2 the tool itself must give up with exit
    // 5, long before RunCli's 30 s kill.
    r = Run({"measure", "--out", (dir / "x.SRT").string(), "--timeout", "2"});
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("has not finished after 2 s"), std::string::npos) << r.err;
}

// A failed or incomplete measurement gives a non-zero exit code and never
// replaces the file that was there, unless --keep-partial asks for it.
TEST_F(CliMeasure, BrokenTransfersNeverReplaceAFile) {
    // A 300 ms measurement keeps the failing runs short.
    tester->With([](sim::TesterSimulator& t) {
        sim::SimOptions o = t.Options();
        o.measureMs = 300;
        t.SetOptions(o);
    });
    const fs::path keep = dir / "keep.SRT";
    std::ofstream(keep, std::ios::binary) << "the measurement of yesterday";
    const std::string before = ReadAll(keep);

    // One lost block: incomplete.
    tester->AddFault({sim::FaultKind::DropBlock, sim::kReadProfileBlock, 3, 1});
    // One dropped profile block must be reported as 1 of 16 missing with exit 7, and the old bytes
    // of keep.SRT must stay.
    Result r = Run({"measure", "--out", keep.string()});
    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_NE(r.err.find("1 of 16 profile blocks did not arrive"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(keep), before);

    // The tester vanishes during the transfer: no blocks at all.
    tester->AddFault({sim::FaultKind::HangUp, sim::kReadProfileBlock, 0, 1, 0});
    // With the tester hanging up on the first profile block, the run ends with exit 5, and
    // keep.SRT is again untouched.
    r = Run({"measure", "--out", keep.string()});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("hung up"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(keep), before);
    // Four entries: SysCfg.ini, keep.SRT, stdout and stderr. Anything more would be a temporary
    // left by the failed runs.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4);  // no temporary left

    // Asked for: the incomplete measurement is written, still exit 7.
    tester = std::make_unique<sim::PtySimulator>(sim::SimOptions{.measureMs = 300});
    // The new simulator has its own pseudo-terminal, so the ports file is written again with its
    // path.
    ASSERT_TRUE(tester->Start()) << tester->Error();
    WritePorts({tester->SlavePath()});
    tester->AddFault({sim::FaultKind::DropBlock, sim::kReadProfileBlock, 3, 1});
    r = Run({"measure", "--out", keep.string(), "--keep-partial"});
    EXPECT_EQ(r.exitCode, 7) << r.err;
    EXPECT_NE(r.out.find("(incomplete)"), std::string::npos) << r.out;
    // With --keep-partial the expected size is 1049 bytes plus fifteen blocks of 1024, the
    // sixteenth block having been dropped.
    EXPECT_EQ(fs::file_size(keep), 1049u + 15 * 1024);

    // A tester error announced during the measurement ("e", memory busy).
    std::ofstream(keep, std::ios::binary) << "the measurement of yesterday";
    // keep.SRT now holds the partial measurement, so the old text is put back before the next run.
    tester->With([](sim::TesterSimulator& t) {
        sim::SimOptions o = t.Options();
        o.measureMs = 2500;
        t.SetOptions(o);
    });
    // The notice comes 1.2 s into a 2.5 s measurement, so it arrives while the tool is waiting.
    // The thread is joined before the results are checked.
    std::thread notify([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        tester->Notify('e', 7);
    });
    r = Run({"measure", "--out", keep.string()});
    notify.join();
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("Roughness Tester Error: memory busy!"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(keep), before);
}

// Replies 150 and 300 ms late: the file is the one a clean run writes.
TEST_F(CliMeasure, LateRepliesGiveTheSameFile) {
    // Record 4 downloaded with no fault is the reference file.
    const std::string clean = (dir / "clean.SRT").string(), late = (dir / "late.SRT").string();
    ASSERT_EQ(Run({"download", "4", "--out", clean}).exitCode, 0);
    // Both delays are in place for the second download, whose bytes must equal the clean file's.
    tester->AddFault({sim::FaultKind::Delay, sim::kReadStoredResults, 150, sim::kForever});
    tester->AddFault({sim::FaultKind::Delay, sim::kReadStoredProfileBlock, 300, sim::kForever});
    const Result r = Run({"download", "4", "--out", late});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadAll(late), ReadAll(clean));
}

TEST_F(Cli, FileCommandsRefuseBadArgumentsAndBadFiles) {
    // Each case lacks an argument or gives one out of range: no --out, record 0 or 100, an unknown
    // standard or unit name, convert without units or without --out, export-txt without a target,
    // or --json with a value.
    const std::vector<std::vector<std::string>> bad = {
        {"measure", "--timeout", "5"},        {"download", "0", "--out", "a.SRT"},
        {"download", "100", "--out", "a.SRT"}, {"download", "3"},
        {"show"},                              {"show", "a.SRT", "--standard", "iec"},
        {"show", "a.SRT", "--units", "imperial"}, {"convert", "a.SRT", "--out", "b.SRT"},
        {"convert", "a.SRT", "--units", "english"}, {"export-txt", "a.SRT"},
        {"analyse"},                           {"analyse", "--json=yes", "a.SRT"},
    };
    for (const auto& args : bad) {
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    }

    std::ofstream(dir / "junk.SRT", std::ios::binary) << "not a measurement";
    // A file that is not a measurement gives exit 6 and its name on stderr, for show and analyse
    // alike.
    for (const std::string command : {"show", "analyse"}) {
        const Result r = Run({command, (dir / "junk.SRT").string()});
        EXPECT_EQ(r.exitCode, 6) << command;
        EXPECT_NE(r.err.find("junk.SRT"), std::string::npos) << r.err;
    }
    // One missing file with --json: stdout must be exactly one JSON object, since Document refuses
    // anything after it.
    const Result r = Run({"analyse", "--json", (dir / "missing.SRT").string()});
    EXPECT_EQ(r.exitCode, 6);
    const Json j = JsonParser(r.out).Document();
    EXPECT_TRUE(j.Has("error"));

    // A named pipe is refused at once instead of waited on; a name that is no
    // UTF-8 still gives valid JSON, the stray byte as U+FFFD.
    ASSERT_EQ(mkfifo((dir / "pipe.SRT").c_str(), 0600), 0);
    // The fifo has no writer. Exit 6 and an error line show the tool did not wait on it, which
    // RunCli would only stop after 30 s.
    const Result pipe = Run({"analyse", "--json", (dir / "pipe.SRT").string(), (dir / "m\xFF.SRT").string()});
    EXPECT_EQ(pipe.exitCode, 6);
    const std::vector<std::string> lines = Lines(pipe.out);
    ASSERT_EQ(lines.size(), 2u) << pipe.out;
    EXPECT_NE(JsonParser(lines[0]).Document()["error"].Str().find("not a regular file"), std::string::npos);
    EXPECT_EQ(JsonParser(lines[1]).Document()["File"].Str(), (dir / "m\xEF\xBF\xBD.SRT").string());
}

TEST_F(Cli, ConfigureWritesTheConditionsAndShowsWhatTheTesterHolds) {
    sim::PtySimulator tester;
    ASSERT_TRUE(tester.Start()) << tester.Error();
    WritePorts({tester.SlavePath()});
    // Four conditions in one configure run, each checked afterwards in the simulator's held
    // conditions.
    Result r = Run({"configure", "--cutoff", "0.25mm", "--range", "80um", "--filter", "rc", "--unit", "english"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("conditions written"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("English System"), std::string::npos) << r.out;
    const auto held = tester.With([](sim::TesterSimulator& t) { return t.CurrentConditions(); });
    EXPECT_EQ(held.cutoff, 0);
    EXPECT_EQ(held.range, 2);
    EXPECT_EQ(held.filter, 0);
    EXPECT_EQ(held.unit, 1);

    // Nothing to write is a usage error; a refused write changes nothing.
    r = Run({"configure"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // The injected error makes the tester refuse the write, and the range must stay at 2 from the
    // first configure.
    tester.AddFault({sim::FaultKind::TesterError, 0x21, 4});
    r = Run({"configure", "--range", "20um"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_EQ(tester.With([](sim::TesterSimulator& t) { return t.CurrentConditions().range; }), 2);
}

#ifdef RUGOLENS_CLI_WITH_DATABASE
TEST_F(Cli, OnlineStoresEveryMeasurementOfTheSeries) {
    sim::SimOptions o;
    o.measureMs = 150;
    sim::PtySimulator tester(o);
    ASSERT_TRUE(tester.Start()) << tester.Error();
    WritePorts({tester.SlavePath()});
    // With one interval unit at 400 ms, --interval 1 waits 400 ms, and three starts leave two
    // intervals, so at least 800 ms in all. The variable reaches the tool through fork and execv
    // and is removed afterwards so no later test sees it.
    setenv("RUGOLENS_INTERVAL_UNIT_MS", "400", 1);
    const auto start = std::chrono::steady_clock::now();
    Result r = Run({"online", "--count", "3", "--interval", "1", "--operator", "Lena", "--workpiece", "shaft"});
    const auto took = std::chrono::steady_clock::now() - start;
    unsetenv("RUGOLENS_INTERVAL_UNIT_MS");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("measurement 3 of 3 stored as"), std::string::npos) << r.out;
    // Three starts, one interval apart at least.
    EXPECT_GE(took, std::chrono::milliseconds(800));
    // The series is stored in an SQLite file in the data directory's file folder.
    EXPECT_TRUE(fs::exists(dir / "file" / "RugolensDB.sqlite"));

    // list --json gives one line per stored measurement, each carrying the operator and workpiece
    // given to online.
    r = Run({"list", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> rows = Lines(r.out);
    ASSERT_EQ(rows.size(), 3u) << r.out;
    for (const std::string& row : rows) {
        EXPECT_NE(row.find("\"Lena\""), std::string::npos) << row;
        EXPECT_NE(row.find("\"shaft\""), std::string::npos) << row;
    }

    // A count of 0 is refused as a usage error.
    r = Run({"online", "--count", "0", "--interval", "1"});
    EXPECT_EQ(r.exitCode, 2);
}
#endif

}  // namespace
}  // namespace rugolens
