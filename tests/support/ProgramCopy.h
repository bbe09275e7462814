// Programs that another user runs. A test run by root drops to an ordinary
// user so that permissions apply, or hands a program to a server that runs it
// as its own user; that user may not be able to enter the folders above the
// clone (a clone in a private temporary folder, or under /root is normal).
// A ProgramCopy puts the program, with the shared libraries of the build tree
// beside it, in a scratch folder everyone can enter, and runs it from there:
//
//   ProgramCopy cli(RUGOLENS_CLI, RUGOLENS_BUILD_DIR);
//   run("runuser -u nobody -- " + cli.command() + " list");
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace testsupport {

class ProgramCopy {
public:
    // Copies `program` and every shared library built under `buildTree`.
    ProgramCopy(const std::filesystem::path& program, const std::filesystem::path& buildTree) {
        namespace fs = std::filesystem;
        std::string pattern = (fs::temp_directory_path() / "rugolens-program-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch folder for a program copy");
        folder_ = pattern;
        const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec;
        libraries_ = folder_ / "lib";
        fs::create_directory(libraries_);
        for (const fs::path& f : {folder_, libraries_}) fs::permissions(f, readable);
        program_ = folder_ / program.filename();
        fs::copy_file(program, program_);
        fs::permissions(program_, readable);
        // The libraries go flat into one folder: the program finds them on the
        // loader's path, and a library loads its neighbours by their folder.
        for (auto it = fs::recursive_directory_iterator(buildTree); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && it->path().filename() == "CMakeFiles") {
                it.disable_recursion_pending();
                continue;
            }
            const std::string name = it->path().filename().string();
            if (!it->is_regular_file() || name.find(".so") == std::string::npos) continue;
            const fs::path copy = libraries_ / name;
            if (fs::exists(copy)) continue;
            fs::copy_file(it->path(), copy);
            fs::permissions(copy, readable);
        }
    }
    ~ProgramCopy() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::filesystem::path& program() const { return program_; }
    const std::filesystem::path& libraryFolder() const { return libraries_; }
    // A shell command that runs the copy, its libraries first on the loader's path.
    std::string command() const {
        return "env LD_LIBRARY_PATH='" + libraries_.string() + "' '" + program_.string() + "'";
    }

private:
    std::filesystem::path folder_, libraries_, program_;
};

}  // namespace testsupport
