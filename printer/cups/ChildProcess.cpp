#include "printer/cups/ChildProcess.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace scrivex::cups {

ChildEnd waitForChild(pid_t child, std::chrono::steady_clock::time_point deadline, int& status,
                      const volatile std::sig_atomic_t* stop) {
    using namespace std::chrono;
    // The cancel signals stay blocked except inside ppoll, so one that comes
    // between the look at `stop` and the wait still ends the wait.
    sigset_t cancels, before;
    sigemptyset(&cancels);
    sigaddset(&cancels, SIGTERM);
    sigaddset(&cancels, SIGINT);
    pthread_sigmask(SIG_BLOCK, &cancels, &before);
    // Readable when the child ends. Without it (an old kernel) the wait
    // looks again every few milliseconds.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ChildEnd end = ChildEnd::Lost;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            end = ChildEnd::Exited;
            break;
        }
        if (done < 0 && errno != EINTR) break;
        const bool stopped = stop != nullptr && *stop;
        const auto left = deadline - steady_clock::now();
        if (stopped || left <= steady_clock::duration::zero()) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            end = stopped ? ChildEnd::Stopped : ChildEnd::TimedOut;
            break;
        }
        const auto wait = ended >= 0 ? std::min<steady_clock::duration>(left, seconds(1))
                                     : std::min<steady_clock::duration>(left, milliseconds(5));
        const auto ns = duration_cast<nanoseconds>(wait).count();
        timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        pollfd watch{ended, POLLIN, 0};
        ::ppoll(&watch, ended >= 0 ? 1 : 0, &timeout, &before);
    }
    if (ended >= 0) ::close(ended);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return end;
}

}  // namespace scrivex::cups
