// A private CUPS scheduler for tests: its own configuration, spool and
// program folders in a temporary directory, listening on a free port on
// 127.0.0.1 and on a domain socket of its own only, so the machine's printers
// and scheduler are never touched. Its folders have the owners and modes of
// an installed scheduler (the spool root:lp 0710, its temporary folder
// root:lp 1770), and its policies are the installed ones ("default", and
// "authenticated", where printing needs an authenticated user). The server
// stops and its folder is removed when the object goes.
//
//   CupsServer cups;
//   cups.addBackend(pathOfBackendProgram, "scheme");
//   cups.client("lpadmin -p queue -E -v scheme:/some/where");
//   cups.client("lp -d queue file.txt");
//   cups.clientAs(account.name(), "lp -d queue file.txt");   // over the domain socket
#pragma once

#include "PrinterTestSupport.h"

#include <chrono>
#include <string>

#include <sys/types.h>

namespace printertest {

class CupsServer {
public:
    // `extraConfiguration`: more cups-files.conf lines, such as "SetEnv NAME VALUE".
    explicit CupsServer(std::string extraConfiguration = {});
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // False when the scheduler did not come up; errorLog() says why.
    bool running() const { return pid_ > 0; }
    // "127.0.0.1:PORT", for CUPS_SERVER or a client's -h.
    std::string address() const;
    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The server's folder; backends and queues may keep their files below it.
    const fs::path& root() const { return root_.path(); }

    // Installs `program` as the backend for device URIs "scheme:...".
    bool addBackend(const fs::path& program, const std::string& scheme);
    // Installs the virtual printer's backend as an administrator would: the
    // build's component "scrivex-backend" into a prefix of root's below the
    // server's folder (never the build tree), linked as the backend "scrivex"
    // with mode 0700 so that the scheduler runs it as root. Empty on success,
    // else what failed.
    std::string installScrivexBackend();
    // Runs a CUPS client command line against this server only.
    RunResult client(const std::string& commandLine) const;
    // The same as the local user `user`, over the domain socket, where the
    // scheduler knows the user by the socket's peer credentials.
    RunResult clientAs(const std::string& user, const std::string& commandLine) const;
    fs::path socket() const { return root() / "cups.sock"; }
    // Waits until no job is pending or processing; false on time-out.
    bool waitUntilIdle(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // A folder that the backends (which the scheduler may run as another user) can write.
    fs::path makeOutputFolder(const std::string& name) const;

    std::string errorLog() const;
    void stop();

private:
    bool start();
    void writeConfiguration();

    std::string extraConfiguration_;
    TempDir root_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// A local account made for one test with useradd and removed with userdel,
// its home in a scratch folder others may traverse. Needs root; ok() says
// whether the account exists.
class ThrowawayAccount {
public:
    explicit ThrowawayAccount(char tag);
    ~ThrowawayAccount();
    ThrowawayAccount(const ThrowawayAccount&) = delete;
    ThrowawayAccount& operator=(const ThrowawayAccount&) = delete;
    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }
    const fs::path& home() const { return home_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }
    // Runs `commandLine` through the shell as this account.
    RunResult run(const std::string& commandLine) const;

private:
    TempDir homes_;
    std::string name_;
    fs::path home_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool ok_ = false;
};

}  // namespace printertest
