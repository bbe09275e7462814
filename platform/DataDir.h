// The data directory holds SysCfg.ini, file/, paper/, logo.bmp and help/.
// It is, in this order: the --data-dir option; the RUGOLENS_HOME environment
// variable; the executable's directory when it holds SysCfg.ini (a portable
// install); else $XDG_DATA_HOME/rugolens (~/.local/share/rugolens), seeded
// from the installed defaults the first time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace rugolens {

struct DataDirInputs {
    std::optional<std::filesystem::path> option;  // --data-dir
    std::optional<std::string> rugolensHome;       // RUGOLENS_HOME
    std::filesystem::path executableDir;           // empty when unknown
    std::optional<std::string> xdgDataHome;        // XDG_DATA_HOME
    std::optional<std::string> home;               // HOME
    std::filesystem::path defaultsDir;             // the installed defaults (SysCfg.ini, ...)
};

struct DataDirResult {
    enum class Source { Option, Environment, Executable, UserData, None };
    Source source = Source::None;
    std::filesystem::path path;
    std::string error;  // set when no usable directory was found
    bool ok() const { return error.empty(); }
};

// Picks the data directory; for the user-data case creates it and copies the
// defaults that are not there yet. An option or RUGOLENS_HOME naming a
// missing directory is an error rather than something to fall back from.
DataDirResult ResolveDataDir(const DataDirInputs& inputs);

// The inputs of this process: its environment and its executable.
DataDirInputs DataDirInputsFromEnvironment(std::optional<std::filesystem::path> option,
                                           std::filesystem::path defaultsDir);

// The directory of the running executable, or empty.
std::filesystem::path ExecutableDirectory();

// The defaults a new data directory is seeded from, found beside the running
// executable the way an install lays them out (bin/ and share/rugolens/), so
// an installed program finds its own and a build runs from its build tree.
std::filesystem::path InstalledDefaultsDirectory();

// Copies every file of `from` (recursively) that `to` lacks; never overwrites.
bool SeedDirectory(const std::filesystem::path& from, const std::filesystem::path& to,
                   std::string* error = nullptr);

}  // namespace rugolens
