// The program's command line:
//
//   rugolens [--data-dir DIR] [--database URL] [--sim [--sim-seed N] [--sim-measure-ms MS]]
//
// --sim starts the tester simulator inside the program on a
// pseudo-terminal and puts it on COM port 1, so every action can be tried
// without a tester.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rugolens::app {

struct StartOptions {
    std::optional<std::string> dataDir;
    std::optional<std::string> database;  // --database URL, before SysCfg.ini's [DATABASE]
    bool simulator = false;
    unsigned long long simSeed = 1;
    int simMeasureMs = 3000;
    bool help = false;
};

inline constexpr const char* kStartUsage =
    "usage: rugolens [--data-dir DIR] [--database URL] [--sim [--sim-seed N] [--sim-measure-ms MS]]\n"
    "  --data-dir DIR        the data directory (SysCfg.ini, file/, paper/, help/)\n"
    "  --database URL        postgresql://USER@HOST[:PORT]/DB or sqlite:PATH (default: SysCfg.ini\n"
    "                        [DATABASE] URL, else file/RugolensDB.sqlite)\n"
    "  --sim                 run the tester simulator on COM port 1\n"
    "  --sim-seed N          the simulator's profile seed (default 1)\n"
    "  --sim-measure-ms MS   how long a simulated measurement takes (default 3000)\n";

// The options, or nullopt and the reason in `error`. Options Qt itself
// understands have been taken out of `args` already.
std::optional<StartOptions> ParseStartOptions(const std::vector<std::string>& args, std::string& error);

}  // namespace rugolens::app
