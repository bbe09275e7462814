// The private CUPS server carries a job from lp to a backend of ours.
#include "CupsServer.h"

#include <csignal>
#include <thread>

using namespace printertest;

namespace {

// Existence is checked before the deadline, so a file already present returns true at once.
// Otherwise polls every 50 ms until `limit`.
bool waitForFile(const fs::path& path, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(CupsServer, PrintsTextToATestBackend) {
    pid_t serverPid = -1;
    {
        // The fixture lives in an inner scope, so its destructor has run before the final check on
        // serverPid.
        CupsServer cups;
        ASSERT_TRUE(cups.running()) << cups.errorLog();
        ASSERT_TRUE(cups.addBackend(TEST_FILE_BACKEND, "scrivex-test-file"));
        fs::path out = cups.makeOutputFolder("out");

        // The device URI is the test scheme followed by the output folder. -E enables the queue
        // and makes it accept jobs.
        RunResult added = cups.client("lpadmin -p throwaway -E -v scrivex-test-file:" + quote(out.string()));
        ASSERT_EQ(added.status, 0) << added.output << cups.errorLog();
        RunResult printers = cups.client("lpstat -p");
        EXPECT_NE(printers.output.find("throwaway"), std::string::npos) << printers.output;

        fs::path text = cups.root() / "hello.txt";
        writeFile(text, "Hello from the test\nsecond line\n");
        fs::permissions(text, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        RunResult printed = cups.client("lp -d throwaway -t 'a text job' " + quote(text.string()));
        ASSERT_EQ(printed.status, 0) << printed.output;
        // The queue's first job is numbered 1, so lp reports "throwaway-1" and the test backend's
        // output is expected as job-1.out.
        EXPECT_NE(printed.output.find("throwaway-1"), std::string::npos) << printed.output;

        ASSERT_TRUE(waitForFile(out / "job-1.out", std::chrono::seconds(20))) << cups.errorLog();
        EXPECT_EQ(readFile(out / "job-1.out"), readFile(text));
        EXPECT_TRUE(cups.waitUntilIdle());
        RunResult done = cups.client("lpstat -W completed -o throwaway");
        EXPECT_NE(done.output.find("throwaway-1"), std::string::npos) << done.output;

        // Only loopback, and not the machine's scheduler.
        EXPECT_NE(readFile(cups.root() / "cupsd.conf").find("Listen 127.0.0.1:"), std::string::npos);
        EXPECT_EQ(readFile("/etc/cups/printers.conf").find("throwaway"), std::string::npos);
        serverPid = cups.pid();
    }
    // Signal 0 only tests whether the process exists. stop reaped the child, so no zombie holds
    // the pid.
    EXPECT_NE(kill(serverPid, 0), 0) << "the server stops with its fixture";
}

}  // namespace
