// rugolens-cli's commands on the measurement database: store, list, load,
// delete and export-xlsx. The database is the --database URL, else the one
// SysCfg.ini names, else the SQLite file in the data directory.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace rugolens::cli {

inline constexpr int kNothingDone = 1;       // exit code: declined, or no such ID
inline constexpr int kDatabaseFailed = 7;    // exit code: the database could not be used

struct DatabaseCommand {
    std::string command;
    std::vector<std::string> arguments;         // the positional arguments
    std::map<std::string, std::string> named;   // options; a flag maps to ""
};

bool IsDatabaseCommand(const std::string& command);
// Checks arguments and options; false with a message for the usage error.
bool CheckDatabaseCommand(const DatabaseCommand& c, std::string& error);
// Runs a checked command against the data directory's database; the exit code.
int RunDatabaseCommand(const DatabaseCommand& c, const std::filesystem::path& dataDir);

}  // namespace rugolens::cli
