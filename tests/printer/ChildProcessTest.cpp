/*
 * Tests waitForChild on real forked children, covering three ways a wait can end: the child exits,
 * the deadline passes, or a cancel flag is raised by a SIGTERM handler. After each wait the test
 * checks that the child process is gone. The last call waits on a pid that was already reaped.
 */
#include "printer/cups/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

using namespace std::chrono;
using scrivex::cups::ChildEnd;
using scrivex::cups::waitForChild;

namespace {

// Set only by the SIGTERM handler; waitForChild receives its address as the cancel flag.
volatile std::sig_atomic_t cancelled = 0;
void onCancel(int) { cancelled = 1; }

// The forked copy sleeps and then leaves with _exit, so it never runs the test code. If fork
// fails, -1 is returned and the caller's ASSERT_GT catches it.
pid_t child(int exitCode, milliseconds after) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::usleep(static_cast<useconds_t>(after.count() * 1000));
        ::_exit(exitCode);
    }
    return pid;
}

// A zombie still answers kill(pid, 0), so ESRCH here means the child was both ended and reaped.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

// The wait ends when the child does, at the deadline, or at a cancel, and
// never leaves a child running or unreaped.
TEST(ChildProcess, TheWaitEndsWithTheChildTheDeadlineOrACancel) {
    int status = -1;
    auto start = steady_clock::now();
    pid_t pid = child(3, milliseconds(50));
    ASSERT_GT(pid, 0);
    EXPECT_EQ(waitForChild(pid, steady_clock::now() + seconds(60), status), ChildEnd::Exited);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_LT(steady_clock::now() - start, seconds(30)) << "the wait did not wake when the child ended";
    EXPECT_TRUE(gone(pid));

    pid = child(0, milliseconds(60000));
    ASSERT_GT(pid, 0);
    // The child would sleep 60 s but the deadline is 100 ms, so waitForChild must kill it itself;
    // a SIGKILL status shows that it did.
    EXPECT_EQ(waitForChild(pid, steady_clock::now() + milliseconds(100), status), ChildEnd::TimedOut);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(gone(pid));

    // A cancel (SIGTERM from another process) ends the wait long before its deadline.
    struct sigaction cancel {}, before {};
    cancel.sa_handler = onCancel;
    ::sigaction(SIGTERM, &cancel, &before);
    cancelled = 0;
    pid = child(0, milliseconds(60000));
    const pid_t self = ::getpid();
    // A second child sends SIGTERM to the test process 100 ms later, standing in for a cancel from
    // another process.
    const pid_t sender = ::fork();
    if (sender == 0) {
        ::usleep(100000);
        ::kill(self, SIGTERM);
        ::_exit(0);
    }
    start = steady_clock::now();
    EXPECT_EQ(waitForChild(pid, steady_clock::now() + seconds(60), status, &cancelled), ChildEnd::Stopped);
    EXPECT_LT(steady_clock::now() - start, seconds(30));
    EXPECT_TRUE(gone(pid));
    ::waitpid(sender, nullptr, 0);
    ::sigaction(SIGTERM, &before, nullptr);

    // That pid was reaped by the cancelled wait, so nothing is left to wait for.
    EXPECT_EQ(waitForChild(pid, steady_clock::now() + seconds(1), status), ChildEnd::Lost);
}
