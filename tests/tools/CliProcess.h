// rugolens-cli run as a process: its exit code and what it wrote to its
// standard output and error, with no run allowed to hang a test.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rugolens {

struct Result {
    int exitCode = -1;  // 128 + the signal when one ended it, -1 when it was killed after 30 s
    std::string out, err;
};

inline std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the tool with `args`; its output goes through files in `folder`.
inline Result RunCli(const std::filesystem::path& folder, std::vector<std::string> args) {
    const std::filesystem::path out = folder / "stdout", err = folder / "stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(RUGOLENS_CLI_PATH)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(RUGOLENS_CLI_PATH, argv.data());
        _exit(127);
    }
    Result r;
    int status = 0;
    for (int i = 0; i < 3000; ++i) {  // no run may hang: 30 s at most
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

}  // namespace rugolens
