// rugolens-cli's database commands as a process, against both engines.
#include "files/MeasurementFile.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/TestMeasurements.h"
#include "tests/support/ProgramCopy.h"
#include "tests/support/ToolRunner.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace rugolens::testing {
namespace {

namespace fs = std::filesystem;

std::string Quote(const fs::path& p) { return testsupport::quote(p.string()); }

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class CliDatabase : public EngineTest {
protected:
    struct Result {
        int exitCode = -1;
        std::string out, err;
    };
    // Runs the tool with `input` on its standard input.
    Result Cli(const std::string& arguments, const std::string& input = "") {
        const fs::path in = Scratch() / "stdin", out = Scratch() / "stdout", err = Scratch() / "stderr";
        std::ofstream(in) << input;
        const std::string command = Quote(RUGOLENS_CLI) + " --data-dir " + Quote(Scratch()) + " --database " +
                                    Quote(Url()) + " " + arguments + " < " + Quote(in) + " > " + Quote(out) +
                                    " 2> " + Quote(err);
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }
    fs::path Srt(uint64_t seed, When when) {
        auto m = MakeMeasurement(seed, when);
        const fs::path p = Scratch() / ("m" + std::to_string(seed) + ".SRT");
        SaveMeasurementFile(*m, p.string());
        return p;
    }
};

TEST_P(CliDatabase, StoreListLoadDeleteAndExport) {
    const fs::path a = Srt(1, {2026, 2, 1, 10, 0, 0}), b = Srt(2, {2026, 2, 2, 11, 0, 0});

    Result r = Cli("store " + a.string() + " --id A009 --workpiece shaft --operator Lena", "n\n");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Add the measurement as a new record?"), std::string::npos) << r.err;
    r = Cli("store " + a.string() + " --id A009 --workpiece shaft --operator Lena", "y\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "added A009\n");
    r = Cli("store " + b.string() + " --operator Kai --yes");  // the next ID
    EXPECT_EQ(r.out, "added A10\n") << r.err;
    r = Cli("store " + b.string() + " --id A009 --remark again", "yes\n");
    EXPECT_NE(r.err.find("A record with this ID exists. Replace it with the measurement?"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "modified A009\n");

    r = Cli("list --json --from 2026-02-02 --to 2026-02-02");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);  // both rows now hold b's measurement
    EXPECT_NE(r.out.find("\"ID\":\"A009\",\"WorkName\":\"\",\"Operator\":\"\",\"other\":\"again\""),
              std::string::npos)
        << r.out;
    r = Cli("list --from 2026-02-03");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;  // the header alone

    // A tolerance goes with the row; one that cannot be read stores nothing.
    r = Cli("store " + Quote(a) + " --id T1 --tolerance 'Ra 0.8; Rx 3' --yes");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("item 2 \"Rx 3\""), std::string::npos) << r.err;
    r = Cli("store " + Quote(a) + " --id T1 --workpiece shaft --tolerance 'L Ra 0.1' --yes");
    EXPECT_EQ(r.out, "added T1\n") << r.err;
    r = Cli("list --json --from 2026-02-01 --to 2026-02-01");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    EXPECT_NE(r.out.find("\"ID\":\"T1\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Tolerance\":\"L Ra 0.1\"}"), std::string::npos) << r.out;

    r = Cli("load A10 --out " + (Scratch() / "back.SRT").string());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(Scratch() / "back.SRT"), ReadFile(b));

    r = Cli("export-xlsx A009 a10 " + (Scratch() / "p.xlsx").string());
    EXPECT_EQ(r.out, "wrote 2 rows to " + (Scratch() / "p.xlsx").string() + "\n") << r.err;
    r = Cli("export-xlsx A10 A009 " + (Scratch() / "q.xlsx").string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "rugolens-cli: The ID erro! \n");

    EXPECT_EQ(Cli("delete A009").out, "deleted A009\n");
    r = Cli("delete A009");
    EXPECT_EQ(r.exitCode, 1);
    r = Cli("load A009 --out " + (Scratch() / "gone.SRT").string());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(fs::exists(Scratch() / "gone.SRT"));
}

INSTANTIATE_TEST_SUITE_P(Engines, CliDatabase, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

TEST(CliDatabaseErrors, AnUnusableDatabaseIsReportedWithItsOwnExitCode) {
    ScratchDir dir;
    const std::string cli = Quote(RUGOLENS_CLI) + " --data-dir " + Quote(dir.path) + " ";
    const auto exitCode = [](const std::string& command) {
        const int status = std::system((command + " > /dev/null 2>&1").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(exitCode(cli + "--database postgresql://u@127.0.0.1:" + std::to_string(UnusedPort()) + "/d list"), 7);
    EXPECT_EQ(exitCode(cli + "--database postgresql://u:secret@127.0.0.1/d list"), 2);
    fs::create_directories(dir.path / "file");
    std::ofstream(dir.path / "file" / "RugolensDB.sqlite") << std::string(2048, 'x');
    EXPECT_EQ(exitCode(cli + "list"), 7);
}

// A file the user may read but not write: the rows can be listed, storing
// is refused with a message, and a folder where not even the database's side
// files can be made refuses opening.
TEST(CliDatabaseErrors, AReadOnlyFileCanBeListedButNotWritten) {
    ScratchDir dir;
    auto m = MakeMeasurement(3);
    const fs::path srt = dir.path / "m.SRT", file = dir.path / "file" / "RugolensDB.sqlite";
    SaveMeasurementFile(*m, srt.string());
    const std::string dataDir = " --data-dir " + Quote(dir.path) + " ";
    ASSERT_EQ(std::system((Quote(RUGOLENS_CLI) + dataDir + "store " + Quote(srt) + " --id R1 --yes > /dev/null").c_str()), 0);
    // Root may write anything: an ordinary user runs the tool then, from a
    // copy it can reach wherever the build tree lies.
    std::unique_ptr<testsupport::ProgramCopy> copy;
    std::string cli = Quote(RUGOLENS_CLI) + dataDir;
    if (geteuid() == 0) {
        copy = std::make_unique<testsupport::ProgramCopy>(RUGOLENS_CLI, RUGOLENS_BUILD_DIR);
        cli = "/usr/sbin/runuser -u nobody -- " + copy->command() + dataDir;
    }
    const auto run = [&](const std::string& arguments, std::string* err = nullptr) {
        const fs::path errFile = dir.path / "err";
        const int status = std::system((cli + arguments + " > /dev/null 2> " + Quote(errFile)).c_str());
        if (err) *err = ReadFile(errFile);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::others_all | fs::perms::group_all);
    fs::permissions(srt, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(file.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
    std::string err;
    EXPECT_EQ(run("list", &err), 7);
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
    fs::permissions(file.parent_path(), fs::perms::all);
    EXPECT_EQ(run("list"), 0);
    EXPECT_EQ(run("store " + Quote(srt) + " --id R2 --yes", &err), 7);
    EXPECT_NE(err.find("cannot be written"), std::string::npos) << err;
}

}  // namespace
}  // namespace rugolens::testing
