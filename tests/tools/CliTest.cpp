// rugolens-cli as a process against the tester simulator on a pseudo-terminal.
#include "tools/sim/PtySimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

struct Result {
    int exitCode = -1;
    std::string out, err;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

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

    void WriteSysCfg(const std::string& text) { std::ofstream(dir / "SysCfg.ini", std::ios::binary) << text; }

    // Ports 1-8 as given ("" = no device).
    void WritePorts(const std::vector<std::string>& devices) {
        std::string text = "[COMPORT]\r\nBAUDRATE=19\r\n";
        for (size_t i = 0; i < 8; ++i)
            text += "PORT" + std::to_string(i + 1) + "=" + (i < devices.size() ? devices[i] : "") + "\r\n";
        WriteSysCfg(text);
    }

    Result Run(std::vector<std::string> args, bool withDataDir = true) {
        if (withDataDir) args.insert(args.begin(), {"--data-dir", dir.string()});
        const fs::path out = dir / "stdout", err = dir / "stderr";
        const pid_t pid = fork();
        if (pid == 0) {
            freopen(out.c_str(), "w", stdout);
            freopen(err.c_str(), "w", stderr);
            std::vector<char*> argv{const_cast<char*>(RUGOLENS_CLI_PATH)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(RUGOLENS_CLI_PATH, argv.data());
            _exit(127);
        }
        Result r;
        int status = 0;
        // No command may hang: give up after 30 s.
        for (int i = 0; i < 3000; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (r.exitCode == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        r.out = ReadAll(out);
        r.err = ReadAll(err);
        return r;
    }

    fs::path dir;
};

TEST_F(Cli, FindsTheTesterAndWritesConditions) {
    sim::PtySimulator tester;
    ASSERT_TRUE(tester.Start()) << tester.Error();
    WritePorts({(dir / "missing-device").string(), "", tester.SlavePath()});

    Result r = Run({"probe"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("tester found on port 3 (" + tester.SlavePath() + ")"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("port 2: no device"), std::string::npos) << r.out;

    r = Run({"conditions", "--cutoff", "2.5mm", "--unit", "english", "--lengths", "3", "--filter", "d-p"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("0.1inch"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("English System"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("sampling lengths: 3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("D-P"), std::string::npos) << r.out;
    const auto held = tester.With([](sim::TesterSimulator& t) { return t.CurrentConditions(); });
    EXPECT_EQ(held.cutoff, 2);
    EXPECT_EQ(held.unit, 1);
    EXPECT_EQ(held.access, 2);
    EXPECT_EQ(held.filter, 3);
    EXPECT_EQ(held.range, 1);  // untouched
}

TEST_F(Cli, NoTesterListsThePortsTried) {
    WriteSysCfg(
        "\xFF\xFEgarbage without equals\r\n[COMPORT\r\n[COMPORT]\r\nBAUDRATE=fast\r\n"
        "PORT1=" + (dir / "no-such-tty").string() + "\r\nPORT2=\r\nPORT3=\r\nPORT4=\r\nPORT5=\r\n"
        "PORT6=\r\nPORT7=\r\nPORT8=\r\n=\r\n[");
    const Result r = Run({"status"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("no tester found on ports 1-8"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such-tty"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("port 2: no device"), std::string::npos) << r.err;
}

TEST_F(Cli, BadArgumentsAreRefusedBeforeTheLink) {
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
    const Result r = Run({"--data-dir", (dir / "absent").string(), "probe"}, false);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
}

TEST_F(Cli, TesterErrorAndSilence) {
    sim::PtySimulator tester;
    ASSERT_TRUE(tester.Start()) << tester.Error();
    WritePorts({tester.SlavePath()});

    tester.AddFault({sim::FaultKind::TesterError, sim::kEnterPickup, 4, 1});
    Result r = Run({"pickup"});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_NE(r.err.find("Roughness Tester Error：(Measuring!)"), std::string::npos) << r.err;

    tester.AddFault({sim::FaultKind::Silence, sim::kQueryStatus, 0, 1});
    r = Run({"status"});
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("no reply"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rugolens
