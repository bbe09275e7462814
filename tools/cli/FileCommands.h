// rugolens-cli's commands on .SRT measurement files: show, convert,
// export-txt, export-wave and analyse, and the saving and printing of a
// measurement the tester commands share with them.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace rugolens {
class TMeasurementRecord;
}

namespace rugolens::cli {

inline constexpr int kFileError = 6;  // exit code: a file could not be read or written

struct FileCommand {
    std::string command;
    std::vector<std::string> files;             // the positional arguments
    std::map<std::string, std::string> named;   // options; a flag maps to ""
};

bool IsFileCommand(const std::string& command);
// Checks arguments and options; false with a message for the usage error.
bool CheckFileCommand(const FileCommand& c, std::string& error);
// Runs a checked command; the exit code.
int RunFileCommand(const FileCommand& c);

// Saves the record as an .SRT file: 0, or kFileError with the reason on stderr.
int SaveMeasurement(TMeasurementRecord& record, const std::string& path);

// The date, the conditions and the values of one standard ("iso", "din",
// "jis", "ansi", "kx160") with labels and units, UTF-8.
void PrintMeasurement(std::ostream& out, TMeasurementRecord& record, const std::string& standard);

}  // namespace rugolens::cli
