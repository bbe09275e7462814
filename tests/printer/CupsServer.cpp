/*
 * Runs a private cupsd for tests and lets test code reach it. The constructor lays out the
 * server's folders under its temporary root with the owners and modes of an installed scheduler,
 * links the installed CUPS helper folders, then calls start up to three times. start picks a free
 * loopback port, has writeConfiguration write both configuration files for that port, forks and
 * execs cupsd, and polls until it accepts connections or exits. port_ and pid_ are the state that
 * running, address and stop read. ThrowawayAccount creates and deletes a local user with useradd
 * and userdel, retrying each.
 */
#include "CupsServer.h"

#include <csignal>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace printertest {

namespace {

// The programs of the installed CUPS, shared read-only with the private server.
constexpr const char* SystemServerBin = "/usr/lib/cups";

int freeLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Readiness test: true only when a TCP connect to the port on loopback succeeds. The connection is
// closed at once.
bool accepts(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The name of the process's real group becomes SystemGroup in cups-files.conf. Without a group
// entry, "root" is used.
std::string primaryGroupName() {
    const group* g = ::getgrgid(::getgid());
    return g ? g->gr_name : "root";
}

// The group the installed scheduler shares its folders with.
gid_t lpGroup() {
    // Without an lp group, the process's own gid stands in.
    const group* g = ::getgrnam("lp");
    return g ? g->gr_gid : ::getgid();
}

// A failed chown is reported only when running as root. chmod is applied regardless, and its
// result is ignored.
void setOwnerAndMode(const fs::path& path, uid_t owner, gid_t group, mode_t mode) {
    if (::chown(path.c_str(), owner, group) != 0 && ::geteuid() == 0) std::perror(path.c_str());
    ::chmod(path.c_str(), mode);
}

// The "authenticated" policy as CUPS installs it: creating and printing a job
// needs an authenticated user; everything else as the default policy.
constexpr const char* AuthenticatedPolicy = R"(<Policy authenticated>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";

}  // namespace

CupsServer::CupsServer(std::string extraConfiguration) : extraConfiguration_(std::move(extraConfiguration)) {
    // The scheduler runs backends as an unprivileged user when started by
    // root: they must be able to reach the folders below the root.
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    // create_directories also makes missing parents. An existing folder is not an error.
    for (const char* folder : {"bin", "bin/backend", "spool", "spool/tmp", "cache", "state", "log", "ssl"})
        fs::create_directories(root() / folder);
    // The owners and modes of an installed scheduler's folders.
    setOwnerAndMode(root() / "spool", 0, lpGroup(), 0710);
    // 01770 sets the sticky bit: group members may create files here, but each may remove only its
    // own. The spool itself (0710) lets the group traverse it but not list it.
    setOwnerAndMode(root() / "spool" / "tmp", 0, lpGroup(), 01770);
    setOwnerAndMode(root() / "cache", 0, lpGroup(), 0770);
    setOwnerAndMode(root() / "ssl", 0, lpGroup(), 0700);
    // Filters and helper programs come from the installed CUPS; backends are
    // only the ones a test adds.
    for (const char* folder : {"filter", "daemon", "notifier", "driver", "monitor"})
        if (fs::exists(fs::path(SystemServerBin) / folder))
            fs::create_directory_symlink(fs::path(SystemServerBin) / folder, root() / "bin" / folder);
    // Each attempt picks a new port and rewrites the configuration, so a port taken between
    // freeLoopbackPort and cupsd's bind costs only one try. After three failures running() stays
    // false.
    for (int attempt = 0; attempt < 3 && !running(); ++attempt) start();
}

// The body runs before the members are destroyed, so the scheduler has stopped before root_ goes.
CupsServer::~CupsServer() { stop(); }

std::string CupsServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

// Needs port_ to be set first. extraConfiguration_ is appended last in cups-files.conf, after
// every path that points below root.
void CupsServer::writeConfiguration() {
    writeFile(root() / "cupsd.conf",
              "Listen 127.0.0.1:" + std::to_string(port_) + "\n"
              "Listen " + socket().string() + "\n"
              "LogLevel debug\n"
              "Browsing No\n"
              "WebInterface No\n"
              "DefaultAuthType Basic\n"
              "DefaultEncryption Never\n"
              "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n  Allow from @LOCAL\n</Location>\n"
              "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n" +
                  AuthenticatedPolicy);
    std::string r = root().string();
    writeFile(root() / "cups-files.conf",
              "ServerRoot " + r + "\n"
              "ServerBin " + r + "/bin\n"
              "DataDir /usr/share/cups\n"
              "RequestRoot " + r + "/spool\n"
              "CacheDir " + r + "/cache\n"
              "StateDir " + r + "/state\n"
              "TempDir " + r + "/spool/tmp\n"
              "ServerKeychain " + r + "/ssl\n"
              "AccessLog " + r + "/log/access_log\n"
              "ErrorLog " + r + "/log/error_log\n"
              "PageLog " + r + "/log/page_log\n"
              "SystemGroup " + primaryGroupName() + "\n" + extraConfiguration_ + "\n");
}

bool CupsServer::start() {
    port_ = freeLoopbackPort();
    if (port_ == 0) return false;
    writeConfiguration();
    std::string conf = (root() / "cupsd.conf").string();
    std::string files = (root() / "cups-files.conf").string();
    std::string output = (root() / "log" / "cupsd.out").string();
    // The paths were built before fork, so the child only passes pointers into strings that
    // already exist.
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Appending keeps the output of every start attempt in cupsd.out. If the open fails, cupsd
        // writes to the test's own stdout and stderr.
        int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::setsid();  // no signal for the test's terminal reaches it
        ::execlp("cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = child;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // The exited child is reaped here, so pid_ is cleared rather than left for stop.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // it gave up, perhaps on a taken port
            pid_ = -1;
            return false;
        }
        // With 50 ms pauses, the 10 s deadline allows about 200 checks.
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // On time-out, stop kills and reaps the child, and pid_ becomes -1.
    stop();
    return false;
}

// Does nothing when pid_ <= 0, so a second call or the destructor after a failed start is a no-op.
// SIGTERM first, then polls every 20 ms for up to 5 s, then SIGKILL and a blocking wait.
void CupsServer::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
}

// The copy is named exactly after the scheme, because cupsd picks a backend by the device URI's
// scheme. overwrite_existing lets a test replace the backend for the same scheme.
bool CupsServer::addBackend(const fs::path& program, const std::string& scheme) {
    std::error_code ec;
    fs::path installed = root() / "bin" / "backend" / scheme;
    fs::copy_file(program, installed, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // The scheduler refuses programs that others could change.
    fs::permissions(installed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec, ec);
    return !ec;
}

// SCRIVEX_CMAKE and SCRIVEX_BUILD_DIR come from the build. owner_all leaves mode 0700.
std::string CupsServer::installScrivexBackend() {
    const fs::path prefix = root() / "prefix";
    RunResult installed = run(quote(SCRIVEX_CMAKE) + " --install " + quote(SCRIVEX_BUILD_DIR) + " --prefix " +
                              quote(prefix.string()) + " --component scrivex-backend");
    if (installed.status != 0) return "cmake --install failed: " + installed.output;
    const fs::path program = prefix / "libexec" / "scrivex-backend";
    std::error_code ec;
    fs::permissions(program, fs::perms::owner_all, ec);
    fs::path link = root() / "bin" / "backend" / "scrivex";
    // create_symlink fails when the link exists, so any earlier link is removed first.
    fs::remove(link, ec);
    fs::create_symlink(program, link, ec);
    return ec ? "the backend could not be linked: " + ec.message() : std::string();
}

RunResult CupsServer::client(const std::string& commandLine) const {
    return run("CUPS_SERVER=" + address() + " " + commandLine);
}

// runuser switches to `user` before the client runs. The domain socket path is quoted. stdin from
// /dev/null makes any client that reads input see end of file instead of waiting.
RunResult CupsServer::clientAs(const std::string& user, const std::string& commandLine) const {
    return run("runuser -u " + quote(user) + " -- env CUPS_SERVER=" + quote(socket().string()) + " " + commandLine +
               " </dev/null");
}

// Not root: returns at once with ok_ false. The homes folder gets mode 0711 so other users can
// traverse it. Process id 4242 and tag 'a' give the name "sxt4242a".
ThrowawayAccount::ThrowawayAccount(char tag) {
    if (::geteuid() != 0) return;
    fs::permissions(homes_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    name_ = "sxt" + std::to_string(::getpid()) + tag;
    home_ = homes_.path() / name_;
    // Other tests may be adding accounts at the same time: useradd waits for no lock.
    for (int attempt = 0; attempt < 20 && !ok_; ++attempt) {
        // UMASK=022 is the umask useradd applies when it creates the home.
        RunResult made = testsupport::run("useradd -m -d " + quote(home_.string()) + " -s /bin/sh -K UMASK=022 " +
                                          quote(name_));
        ok_ = made.status == 0;
        if (!ok_) std::this_thread::sleep_for(std::chrono::milliseconds(100 + 50 * attempt));
    }
    // uid and gid are read back from the password database. If the lookup fails, the account
    // counts as absent.
    if (const passwd* entry = ok_ ? ::getpwnam(name_.c_str()) : nullptr) {
        uid_ = entry->pw_uid;
        gid_ = entry->pw_gid;
    } else {
        ok_ = false;
    }
}

ThrowawayAccount::~ThrowawayAccount() {
    if (!ok_) return;
    // Same retry schedule as creation. Stops at the first userdel that succeeds.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (testsupport::run("userdel " + quote(name_)).status == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 50 * attempt));
    }
}

RunResult ThrowawayAccount::run(const std::string& commandLine) const {
    // The whole command line reaches sh -c as one quoted argument.
    return testsupport::run("runuser -u " + quote(name_) + " -- sh -c " + quote(commandLine) + " </dev/null");
}

bool CupsServer::waitUntilIdle(std::chrono::milliseconds limit) const {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // do-while makes at least one check even with a zero limit. A failing lpstat counts as not
    // idle.
    do {
        RunResult jobs = client("lpstat -o");
        if (jobs.status == 0 && jobs.output.empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

fs::path CupsServer::makeOutputFolder(const std::string& name) const {
    fs::path folder = root() / name;
    fs::create_directories(folder);
    // perms::all is 0777, so a backend running as another user can write here.
    fs::permissions(folder, fs::perms::all);
    return folder;
}

std::string CupsServer::errorLog() const {
    // cupsd's own stdout and stderr come first, then its error_log.
    return readFile(root() / "log" / "cupsd.out") + readFile(root() / "log" / "error_log");
}

}  // namespace printertest
