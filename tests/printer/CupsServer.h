// A private CUPS scheduler for tests: its own configuration, spool and
// program folders in a temporary directory, listening on a free port on
// 127.0.0.1 only, so the machine's printers and scheduler are never touched.
// The server stops and its folder is removed when the object goes.
//
//   CupsServer cups;
//   cups.addBackend(pathOfBackendProgram, "scheme");
//   cups.client("lpadmin -p queue -E -v scheme:/some/where");
//   cups.client("lp -d queue file.txt");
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
    // Runs a CUPS client command line against this server only.
    RunResult client(const std::string& commandLine) const;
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

}  // namespace printertest
