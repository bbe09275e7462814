// Waiting for a child process (Ghostscript, the job's worker, the cleaner)
// without polling: the wait wakes as soon as the child ends, when the
// caller's stop flag is raised by a signal, or at the deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>

namespace scrivex::cups {

enum class ChildEnd {
    Exited,    // ended on its own; the status says how
    TimedOut,  // was still running at the deadline and was killed
    Stopped,   // `stop` was raised and it was killed
    Lost,      // not a child of this process
};

// Waits for `child` and reaps it; `status` is its waitpid status. A child
// still running at `deadline`, or when `*stop` becomes true (set by a handler
// of SIGTERM or SIGINT, which then ends the wait at once), is killed with
// SIGKILL and reaped.
ChildEnd waitForChild(pid_t child, std::chrono::steady_clock::time_point deadline, int& status,
                      const volatile std::sig_atomic_t* stop = nullptr);

}  // namespace scrivex::cups
