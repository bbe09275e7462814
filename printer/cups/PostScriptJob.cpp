#include "printer/cups/PostScriptJob.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace scrivex::cups {

namespace {

constexpr const char* Ghostscript = "/usr/bin/gs";
// A program that runs longer than this is stopped (a loop in the document).
constexpr std::chrono::minutes MostTime{5};

// A private folder, removed with what it holds when this goes.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& parent) {
        std::string name = parent + "/scrivex-ps-XXXXXX";
        if (::mkdtemp(name.data())) path_ = name;
    }
    ~PrivateFolder() {
        if (path_.empty()) return;
        for (const char* file : {"/job.ps", "/job.pdf"}) ::unlink((path_ + file).c_str());
        ::rmdir(path_.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool writeFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

bool readFile(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

bool isPostScriptJob(const char* contentType, const std::string& input) {
    return contentType != nullptr &&
           (std::strcmp(contentType, "application/postscript") == 0 ||
            std::strcmp(contentType, "application/vnd.cups-postscript") == 0) &&
           input.rfind("%PDF-", 0) != 0;
}

std::string postScriptToPdf(const std::string& program, const std::string& tempFolder) {
    PrivateFolder folder(tempFolder);
    if (folder.path().empty()) throw std::runtime_error("no temporary folder in " + tempFolder);
    const std::string in = folder.path() + "/job.ps", out = folder.path() + "/job.pdf";
    if (!writeFile(in, program)) throw std::runtime_error("the PostScript could not be written to " + in);

    const std::string output = "-sOutputFile=" + out;
    std::vector<std::string> arguments{Ghostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                                       "-dAutoRotatePages=/None", "-sDEVICE=pdfwrite", output, "-f", in};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What the program prints stays out of the job's log, where the scheduler
    // would read it as messages of the backend.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, Ghostscript, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("Ghostscript cannot be run: ") + std::strerror(spawned));

    const auto deadline = std::chrono::steady_clock::now() + MostTime;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) throw std::runtime_error("Ghostscript was lost");
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            throw std::runtime_error("Ghostscript took longer than the job may");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("Ghostscript could not read the PostScript (status " + std::to_string(status) + ")");
    std::string pdf;
    if (!readFile(out, pdf) || pdf.rfind("%PDF-", 0) != 0) throw std::runtime_error("Ghostscript wrote no PDF");
    return pdf;
}

}  // namespace scrivex::cups
