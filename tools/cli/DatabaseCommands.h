// rugolens-cli's commands on the measurement database: store, list, load,
// delete and export-xlsx. The database is the --database URL, else the one
// SysCfg.ini names, else the SQLite file in the data directory.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rugolens {
class MeasurementDatabase;
class TMeasurementRecord;
}  // namespace rugolens

class QCoreApplication;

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

// The database kept open for a series of measurements stored as they come
// (the online command): each under the next free ID, without asking.
class SeriesStore {
public:
    SeriesStore();
    ~SeriesStore();
    // The --database option in `named`, else SysCfg.ini's, else the data
    // directory's file; false with the message on stderr.
    bool Open(const std::map<std::string, std::string>& named, const std::filesystem::path& dataDir);
    // The ID stored under; empty with the message on stderr when it failed.
    std::string Store(TMeasurementRecord& record, const std::string& operatorName, const std::string& workpiece,
                      const std::string& remark);

private:
    std::unique_ptr<QCoreApplication> app_;
    std::unique_ptr<MeasurementDatabase> db_;
};

}  // namespace rugolens::cli
