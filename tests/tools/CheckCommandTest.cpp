// rugolens-cli check as a process: one part's .SRT files against a
// tolerance, in text and JSON Lines, and its exit codes.
#include "analysis/MeasurementRecord.h"
#include "files/MeasurementFile.h"

#include "tests/tools/CliProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>
#include <filesystem>
#include <fstream>
#include <memory>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rugolens {
namespace {

namespace fs = std::filesystem;

// Splits the output at each newline. getline drops the newline, keeps a last line that has none,
// and adds no empty element after a final newline, so "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Each test gets its own folder. It holds the .SRT files, the tool's data directory, and the
// stdout and stderr files that RunCli writes, so one test's files and output never meet another's.
class CheckCommand : public ::testing::Test {
protected:
    CheckCommand() {
        // A private folder whose name has a space, as a clone may lie in one.
        std::string tmpl = (fs::temp_directory_path() / "rugolens check-XXXXXX").string();
        // mkdtemp fills in the six X in place, and the result is copied into dir.
        dir = mkdtemp(tmpl.data());
    }
    // remove_all is given an error_code, so a folder that cannot be deleted is ignored instead of
    // throwing out of a destructor.
    ~CheckCommand() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // A measurement file with these Ra and Rz (in the unit system's height
    // unit: μm metric, μin English).
    std::string Srt(const std::string& name, double ra, double rz, int unitSystem = 0) {
        // Only Ra and Rz of the KX160 set are given. RefreshUnitLabels and PropagateStandards run
        // after they are set and before the save, so whatever those calls derive starts from these
        // two values.
        auto r = std::make_unique<TMeasurementRecord>();
        r->UnitSystem = static_cast<uint8_t>(unitSystem);
        r->Conditions.Unit = static_cast<uint8_t>(unitSystem);
        r->KX160Set.Find(ParameterKind::Ra)->value = ra;
        r->KX160Set.Find(ParameterKind::Rz)->value = rz;
        r->RefreshUnitLabels();
        r->PropagateStandards();
        r->DataValid = 1;
        const fs::path p = dir / (name + ".SRT");
        SaveMeasurementFile(*r, p.string());
        return p.string();
    }

    // "--data-dir" goes ahead of the subcommand and points the tool's data directory at the test
    // folder, the same folder where RunCli leaves its stdout and stderr files.
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--data-dir", dir.string()});
        return RunCli(dir, std::move(args));
    }

    fs::path dir;
};

TEST_F(CheckCommand, VerdictsAndTheirExitCodes) {
    // With a limit of 0.8 the cases expect 70 % of it, 0.56, to matter: good's Ra 0.4 passes at
    // once, while fair's 0.7 and rough's 0.9 ask for more values or fail. Of Rz 3, 5 and 7, only
    // rough's 7 is above 6.3.
    const std::string good = Srt("good", 0.4, 3.0), fair = Srt("fair", 0.7, 5.0), rough = Srt("rough", 0.9, 7.0);
    struct Case {
        const char* name;
        const char* tolerance;
        std::vector<std::string> files;
        int exitCode;
        const char* verdictLine;
    };
    const Case cases[] = {
        {"first value below 70 %", "Ra 0.8", {good}, 0, "verdict: pass"},
        {"one value above 70 %", "Ra 0.8", {fair}, 9, "verdict: more (measure 2 more values)"},
        {"one of three exceeds", "Ra 0.8", {fair, rough, fair}, 9, "verdict: more (measure 3 more values)"},
        {"three of three exceed", "Ra 0.8", {rough, rough, rough}, 8, "verdict: fail"},
        {"max rule", "Rz max 6.3", {good, rough}, 8, "verdict: fail"},
        {"lower limit", "L Ra 0.5", {fair, fair, fair}, 0, "verdict: pass"},
        {"two items, one fails", "Ra 0.8; U Rz max 6.3", {good, rough}, 8, "verdict: fail"},
    };
    // SCOPED_TRACE tags every failure in the loop with the case's name, because the same two
    // expectations run for each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"check", "--spec", c.tolerance};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // The verdict is searched with a newline on both sides, so it must match an entire line
        // and not the start of a longer one.
        EXPECT_NE(r.out.find(std::string("\n") + c.verdictLine + "\n"), std::string::npos) << r.out;
    }
}

TEST_F(CheckCommand, TextNamesTheValuesWhatTheyExceedAndTheStatistics) {
    const Result r = Run({"check", "--spec", "U Ra 0.8; L Ra 0.5; Rz max 6.3", Srt("a", 0.7, 5.0),
                          Srt("b", 0.9, 7.0), Srt("c", 0.8, 6.0)});
    EXPECT_EQ(r.exitCode, 8) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    // Ten lines: three file lines (a, b, c), the verdict, one per tolerance item (three), the
    // statistics heading, and one line each for Ra and Rz.
    ASSERT_EQ(lines.size(), 10u) << r.out;
    EXPECT_EQ(lines[0], (dir / "a.SRT").string() + ": Ra 0.7000 \u03bcm, Rz 5.0000 \u03bcm");
    EXPECT_EQ(lines[1], (dir / "b.SRT").string() + ": Ra 0.9000 \u03bcm, Rz 7.0000 \u03bcm; exceeds U Ra 0.8, Rz max 6.3");
    EXPECT_EQ(lines[3], "verdict: fail");
    // Ra 0.9 is beyond the upper 0.8 while 0.8 itself is not, so one of three exceeds. No Ra is
    // under 0.5. Only Rz 7 is beyond 6.3, and the max rule fails on that one value.
    EXPECT_EQ(lines[4], "  U Ra 0.8: more (1 of 3 values beyond the limit; measure 3 more)");
    EXPECT_EQ(lines[5], "  L Ra 0.5: pass (0 of 3 values beyond the limit)");
    EXPECT_EQ(lines[6], "  Rz max 6.3: fail (1 of 3 values beyond the limit)");
    // Ra 0.7, 0.9, 0.8: mean 0.8, s 0.1; Cp = 0.3 / 0.6, Cpk = min(0 / 0.3, 0.3 / 0.3).
    // Rz 5, 7, 6: mean 6, s 1, Cpu = 0.3 / 3 (an upper limit alone: no Cp).
    EXPECT_EQ(lines[7], "statistics:");
    EXPECT_EQ(lines[8], "  Ra (\u03bcm): n 3, mean 0.8000, s 0.1000, min 0.7000, max 0.9000, Cp 0.5000, Cpk 0.0000");
    EXPECT_EQ(lines[9], "  Rz (\u03bcm): n 3, mean 6.0000, s 1.0000, min 5.0000, max 7.0000, Cp -, Cpk 0.1000");
}

TEST_F(CheckCommand, JsonLinesPerFileThenTheVerdict) {
    const std::string a = Srt("a", 0.7, 5.0), b = Srt("b", 0.9, 5.0);
    const Result r = Run({"check", "--json", "--spec", "Ra 0.8; Rz max 6.3", a, b});
    EXPECT_EQ(r.exitCode, 9) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    auto quoted = [](const std::string& path) {
        std::string q = "\"";
        // Backslash-escapes quotes and backslashes, so the expected line still matches if the
        // temporary path holds either character.
        for (char c : path) q += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        return q + "\"";
    };
    // Per-file lines carry the file's numbers as short as they print, 5.0 as 5, and an empty
    // exceeds array when no limit is passed.
    EXPECT_EQ(lines[0], "{\"File\":" + quoted(a) + ",\"values\":{\"Ra\":0.7,\"Rz\":5},\"exceeds\":[]}");
    EXPECT_EQ(lines[1], "{\"File\":" + quoted(b) + ",\"values\":{\"Ra\":0.9,\"Rz\":5},\"exceeds\":[\"Ra 0.8\"]}");
    // Ra 0.7, 0.9: s = 0.1 x sqrt 2, Cpk = (0.8 - 0.8) / 3s = 0, both to
    // the last digit of the sums; Rz has no spread: its capability is
    // undefined, null in JSON.
    std::string last = lines[2];
    std::smatch m;
    ASSERT_TRUE(std::regex_search(last, m, std::regex("\"s\":([-0-9.e]+),\"min\":0.7"))) << last;
    EXPECT_NEAR(std::stod(m[1]), 0.1 * std::sqrt(2.0), 1e-12);
    // After its near check, each matched number is swapped for a placeholder (S, then CPK), so the
    // rest of the verdict line can be compared exactly.
    last.replace(static_cast<size_t>(m.position(1)), static_cast<size_t>(m.length(1)), "S");
    ASSERT_TRUE(std::regex_search(last, m, std::regex("\"Cpk\":([-0-9.e]+)\\}"))) << last;
    EXPECT_NEAR(std::stod(m[1]), 0.0, 1e-12);
    last.replace(static_cast<size_t>(m.position(1)), static_cast<size_t>(m.length(1)), "CPK");
    EXPECT_EQ(last,
              "{\"verdict\":\"more\",\"more\":1,\"items\":["
              "{\"item\":\"Ra 0.8\",\"parameter\":\"Ra\",\"side\":\"upper\",\"rule\":\"16%\",\"limit\":0.8,"
              "\"verdict\":\"more\",\"more\":1,\"exceeding\":1},"
              "{\"item\":\"Rz max 6.3\",\"parameter\":\"Rz\",\"side\":\"upper\",\"rule\":\"max\",\"limit\":6.3,"
              "\"verdict\":\"pass\",\"more\":0,\"exceeding\":0}],"
              "\"statistics\":{\"Ra\":{\"n\":2,\"mean\":0.8,\"s\":S,\"min\":0.7,\"max\":0.9,"
              "\"Cp\":null,\"Cpk\":CPK},"
              "\"Rz\":{\"n\":2,\"mean\":5,\"s\":0,\"min\":5,\"max\":5,\"Cp\":null,\"Cpk\":null}}}");
}

TEST_F(CheckCommand, FilesInOtherUnitsAreComparedInTheFirstFilesUnits) {
    // 31.5 μin is 0.8001 μm: below the lower limit once converted, though
    // far above it as a number of microinches.
    const Result r = Run({"check", "--json", "--spec", "L Ra max 0.9", Srt("metric", 1.0, 3.0),
                          Srt("english", 31.5, 118.11, 1)});
    EXPECT_EQ(r.exitCode, 8) << r.err << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_NE(lines[1].find("\"exceeds\":[\"L Ra max 0.9\"]"), std::string::npos) << lines[1];
    // The converted Ra is printed as 0.8001, in the first file's μm, not as the 31.5 stored in the
    // English file.
    EXPECT_NE(lines[1].find("\"Ra\":0.8001"), std::string::npos) << lines[1];
}

TEST_F(CheckCommand, UnreadableToleranceOrFile) {
    const std::string a = Srt("a", 0.4, 3.0);
    Result r = Run({"check", "--spec", "Ra 0.8; Rx 2", a});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    // A bad item gives exit 2 and nothing on stdout. The message names the item by its position
    // and text, here the second one.
    EXPECT_NE(r.err.find("item 2 \"Rx 2\": Rx is not a parameter"), std::string::npos) << r.err;
    // A decimal comma does not parse, and the message points at item 1.
    r = Run({"check", "--spec", "Ra 0,8", a});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("item 1 \"Ra 0,8\""), std::string::npos) << r.err;
    // Exit 2 also for a check with no tolerance, one with no files, and one given --out.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"check", a}, {"check", "--spec", "Ra 0.8"}, {"check", "--spec", "Ra 0.8", "--out", "x", a}}) {
        r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args.size();
    }

    // A file that cannot be read: said on stderr, a line of its own in JSON,
    // exit 6 and no verdict over the rest.
    const std::string missing = (dir / "missing.SRT").string();
    { std::ofstream(dir / "broken.SRT") << "not a measurement"; }
    // Three files: one good, one absent, and one that is not a measurement.
    r = Run({"check", "--json", "--spec", "Ra 0.8", a, missing, (dir / "broken.SRT").string()});
    EXPECT_EQ(r.exitCode, 6);
    const std::vector<std::string> lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // rfind with position 0 only matches at the very start, so this checks that the second line
    // begins with the missing file's name and an error key.
    EXPECT_EQ(lines[1].rfind("{\"File\":\"" + missing + "\",\"error\":", 0), 0u) << lines[1];
    EXPECT_EQ(r.out.find("verdict"), std::string::npos) << r.out;
    // Two of the three files cannot be read; the message counts them, and no verdict is printed
    // over the one good file.
    EXPECT_NE(r.err.find("no verdict: 2 of 3 files could not be read"), std::string::npos) << r.err;
}

// The option's name is --tolerance, as for store; its first name --spec is
// still understood, but one tolerance is given once.
TEST_F(CheckCommand, TheToleranceOptionAndItsFirstName) {
    const std::string a = Srt("a", 0.4, 3.0);
    // Both names must give the same output byte for byte. Giving both, even with different limits,
    // is exit 2.
    const Result byName = Run({"check", "--tolerance", "Ra 0.8", a});
    const Result byFirstName = Run({"check", "--spec", "Ra 0.8", a});
    EXPECT_EQ(byName.exitCode, 0) << byName.err;
    EXPECT_EQ(byName.out, byFirstName.out);
    const Result both = Run({"check", "--tolerance", "Ra 0.8", "--spec", "Ra 0.9", a});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("takes one tolerance"), std::string::npos) << both.err;
}

}  // namespace
}  // namespace rugolens
