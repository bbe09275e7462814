/*
 * Runs a temporary PostgreSQL instance for tests by calling the installed server tools as child
 * processes. Start picks the newest installed binaries and makes a temporary folder holding the
 * password file, a log and the data folder. It then runs initdb, starts the server on a free
 * loopback port with pg_ctl (retrying when the port is taken) and creates the database. Under
 * root, every tool goes through runuser as nobody, and the folder and files are chowned to nobody
 * first. Stop, which the destructor also calls, becomes a no-op once running_ is false and dir_ is
 * empty.
 */
#include "tests/database/PostgresServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace rugolens::testing {
namespace {

namespace fs = std::filesystem;

// The newest server installed (/usr/lib/postgresql/VERSION/bin).
fs::path FindServerBinaries() {
    fs::path best;
    int bestVersion = -1;
    std::error_code ec;
    // With the error_code overload, a missing /usr/lib/postgresql just yields no entries, which
    // leads to the throw below.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        // The folder name is the major version, and atoi gives 0 for a non-numeric name. Only a
        // bin folder holding both initdb and pg_ctl counts. E.g. with 14 and 16 installed, 16
        // wins.
        const int version = std::atoi(entry.path().filename().c_str());
        if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl") && version > bestVersion) {
            best = bin;
            bestVersion = version;
        }
    }
    if (best.empty())
        throw std::runtime_error("no PostgreSQL server under /usr/lib/postgresql (install the package postgresql)");
    return best;
}

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The kernel picks the port through a bind to port 0, and any failing step throws. The port
    // can be taken again before the server binds it, which Start handles by retrying.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0) close(s);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    close(s);
    return ntohs(a.sin_port);
}

std::string ReadText(const fs::path& p) {
    std::ifstream f(p);
    std::ostringstream s;
    // Streams the whole file. A missing file gives an empty string, so fail() still throws with
    // whatever log there is.
    s << f.rdbuf();
    return s.str();
}

// Runs the program as the server's user, output into `log`; its exit code.
int RunAsServerUser(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> full;
    // Under root, the command is prefixed so that runuser switches to nobody before running it.
    if (geteuid() == 0) full = {"/usr/sbin/runuser", "-u", "nobody", "--"};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of full, so full must stay alive until the execv below.
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The file is opened in append mode, so the output of every tool run during Start collects
        // in the same log.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        // The tool starts from / instead of the test's working folder, which nobody may be unable
        // to enter.
        if (chdir("/") != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal maps to 128, which callers treat as a failure like any other non-zero
    // code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

PostgresServer::~PostgresServer() { Stop(); }

std::string PostgresServer::Url() const {
    return "postgresql://" + user_ + "@127.0.0.1:" + std::to_string(port_) + "/" + database_;
}

void PostgresServer::Start() {
    bin_ = FindServerBinaries();
    std::string tmpl = (fs::temp_directory_path() / "rugolens-pg-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder for the PostgreSQL server");
    dir_ = tmpl;
    const fs::path log = dir_ / "server.log";
    // initdb reads the superuser's password from this file through --pwfile below.
    std::ofstream(dir_ / "password") << password_ << '\n';
    // Creates the log empty, so it exists before the chown below.
    std::ofstream(log).flush();
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) throw std::runtime_error("no user nobody to run the PostgreSQL server as");
        for (const fs::path& p : {dir_, dir_ / "password", log})
            if (chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                throw std::runtime_error("cannot give " + p.string() + " to the user nobody");
    }
    // fail appends the log, so every error carries the tools' own output.
    const auto fail = [&](const std::string& what) {
        throw std::runtime_error("PostgreSQL test server: " + what + "\n" + ReadText(log));
    };
    // scram-sha-256 on both host and local connections means every connection needs the password.
    // --no-sync skips flushing the new cluster to disk.
    if (RunAsServerUser({(bin_ / "initdb").string(), "-D", (dir_ / "data").string(), "-U", user_, "-E", "UTF8",
                         "--locale=C", "--auth-host=scram-sha-256", "--auth-local=scram-sha-256",
                         "--pwfile=" + (dir_ / "password").string(), "--no-sync"},
                        log) != 0)
        fail("initdb failed");
    // A port can be taken between our look and the server's bind: try again.
    for (int attempt = 0; attempt < 5 && !running_; ++attempt) {
        // Each of up to five attempts asks for a new port, and the loop stops at the first
        // successful start.
        port_ = FreePort();
        // -k puts the server's socket in the temporary folder. Turning off fsync, full_page_writes
        // and synchronous_commit gives up durability for speed.
        const std::string options = "-p " + std::to_string(port_) + " -k " + dir_.string() +
                                    " -c listen_addresses=127.0.0.1 -c fsync=off -c full_page_writes=off"
                                    " -c synchronous_commit=off -c max_connections=40";
        // -w with -t 60 makes pg_ctl wait up to 60 s until the server accepts connections, so
        // running_ turns true only once it is ready.
        running_ = RunAsServerUser({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-l",
                                    (dir_ / "postgres.log").string(), "-w", "-t", "60", "-o", options, "start"},
                                   log) == 0;
    }
    if (!running_) fail("pg_ctl start failed\n" + ReadText(dir_ / "postgres.log"));
    // Overwrites any PGPASSWORD already set. createdb below and every later child process pick up
    // the password from it.
    setenv("PGPASSWORD", password_.c_str(), 1);
    if (RunAsServerUser({(bin_ / "createdb").string(), "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", user_,
                         database_},
                        log) != 0)
        fail("createdb failed");
}

void PostgresServer::Stop() {
    if (running_) {
        // Immediate mode stops without a clean shutdown, which is enough for a data folder that is
        // removed next.
        RunAsServerUser({(bin_ / "pg_ctl").string(), "-D", (dir_ / "data").string(), "-m", "immediate", "-w", "stop"},
                        dir_ / "server.log");
        running_ = false;
    }
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        // Clearing dir_ makes a second call do nothing.
        dir_.clear();
    }
}

}  // namespace rugolens::testing
