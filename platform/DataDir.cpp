#include "platform/DataDir.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace rugolens {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> Env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

bool IsDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Why a named data directory cannot be used: "<what> <path> does not exist" or
// "... is a file, not a directory"; empty when it is a directory.
std::string NamedDirectoryProblem(const char* what, const fs::path& p) {
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (fs::is_directory(status)) return {};
    if (!fs::exists(status)) return std::string(what) + " " + p.string() + " does not exist";
    return std::string(what) + " " + p.string() + " is " + (fs::is_regular_file(status) ? "a file" : "no folder") +
           ", not a directory";
}

bool HasSysCfg(const fs::path& dir) {
    std::error_code ec;
    return !dir.empty() && fs::is_regular_file(dir / "SysCfg.ini", ec);
}

}  // namespace

bool SeedDirectory(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) {
        if (error) *error = "cannot create " + to.string() + ": " + ec.message();
        return false;
    }
    if (!IsDirectory(from)) return true;  // nothing to seed from
    for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path target = to / fs::relative(it->path(), from, ec);
        if (ec) break;
        if (it->is_directory(ec)) {
            fs::create_directories(target, ec);
        } else if (!fs::exists(target, ec)) {
            fs::copy_file(it->path(), target, fs::copy_options::skip_existing, ec);
        }
        if (ec) break;
    }
    if (ec) {
        if (error) *error = "cannot copy the defaults into " + to.string() + ": " + ec.message();
        return false;
    }
    return true;
}

DataDirResult ResolveDataDir(const DataDirInputs& in) {
    DataDirResult r;
    using S = DataDirResult::Source;
    if (in.option) {
        r.source = S::Option;
        r.path = *in.option;
        r.error = NamedDirectoryProblem("data directory", r.path);
        return r;
    }
    if (in.rugolensHome) {
        r.source = S::Environment;
        r.path = *in.rugolensHome;
        r.error = NamedDirectoryProblem("RUGOLENS_HOME", r.path);
        return r;
    }
    if (HasSysCfg(in.executableDir)) {
        r.source = S::Executable;
        r.path = in.executableDir;
        return r;
    }
    r.source = S::UserData;
    fs::path base;
    // XDG wants an absolute path; a relative one is ignored.
    if (in.xdgDataHome && fs::path(*in.xdgDataHome).is_absolute()) base = *in.xdgDataHome;
    else if (in.home && !in.home->empty()) base = fs::path(*in.home) / ".local" / "share";
    if (base.empty()) {
        r.source = S::None;
        r.error = "no data directory: give --data-dir or set RUGOLENS_HOME";
        return r;
    }
    r.path = base / "rugolens";
    if (!HasSysCfg(r.path)) {
        std::string error;
        if (!SeedDirectory(in.defaultsDir, r.path, &error)) r.error = error;
    }
    return r;
}

fs::path ExecutableDirectory() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path InstalledDefaultsDirectory() {
    const fs::path exe = ExecutableDirectory();
    if (exe.empty()) return {};
    return (exe / RUGOLENS_DEFAULTS_RELATIVE).lexically_normal();
}

DataDirInputs DataDirInputsFromEnvironment(std::optional<fs::path> option, fs::path defaultsDir) {
    DataDirInputs in;
    in.option = std::move(option);
    in.rugolensHome = Env("RUGOLENS_HOME");
    in.executableDir = ExecutableDirectory();
    in.xdgDataHome = Env("XDG_DATA_HOME");
    in.home = Env("HOME");
    if (!in.home) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) in.home = std::string(pw->pw_dir);
    }
    in.defaultsDir = std::move(defaultsDir);
    return in;
}

}  // namespace rugolens
