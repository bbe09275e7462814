/*
 * Serves a TesterSimulator over a pseudo-terminal pair. Start opens the master, opens the slave
 * and sets it raw, then creates an eventfd and starts Serve on a thread. Each round, Serve polls
 * the master and the eventfd, feeds incoming bytes to the simulator, and queues its replies, its
 * timed output and any pending notifications for writing. Other threads touch the simulator only
 * under mutex_ and nudge Serve through Wake. Stop, or a hang-up, ends the thread; Stop joins it
 * and closes whatever descriptors are still open.
 */
#include "simulator/PtySimulator.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace rugolens::sim {

PtySimulator::PtySimulator(SimOptions options, TesterSimulator::Clock clock)
    : sim_(options, std::move(clock)) {}

PtySimulator::~PtySimulator() { Stop(); }

bool PtySimulator::Start() {
    // A second Start while the thread runs returns true without making a new terminal.
    if (thread_.joinable()) return true;
    // Closes whatever was opened so far and resets each descriptor to -1, so a later Start or Stop
    // finds nothing half open. The message is built from errno.
    const auto fail = [this](const char* what) {
        error_ = std::string(what) + ": " + std::strerror(errno);
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
        if (wake_ >= 0) ::close(wake_);
        slave_ = master_ = wake_ = -1;
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) return fail("cannot open a pseudo-terminal");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return fail("cannot unlock the pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) return fail("cannot name the pseudo-terminal");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) return fail("cannot open the pseudo-terminal's slave");
    // Raw from the start: no echo of our replies, no CR/LF translation,
    // whatever the client does or does not set.
    termios t{};
    // If the attributes cannot be read, the terminal is left as it is and Start still goes on.
    if (::tcgetattr(slave_, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) return fail("cannot create an event");
    // Reset here so that Start works again after Stop.
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void PtySimulator::Stop() {
    if (thread_.joinable()) {
        // Wake makes poll return at once rather than after its 20 ms. Joining before the close
        // loop keeps the thread from using descriptors that are being closed.
        stop_ = true;
        Wake();
        thread_.join();
    }
    // After a hang-up, master_ and slave_ are already -1, so only wake_ is closed here.
    for (int* fd : {&slave_, &master_, &wake_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void PtySimulator::Wake() {
    if (wake_ < 0) return;
    const uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

void PtySimulator::AddFault(const Fault& fault) {
    std::lock_guard lock(mutex_);
    sim_.AddFault(fault);
}

void PtySimulator::ClearFaults() {
    std::lock_guard lock(mutex_);
    sim_.ClearFaults();
}

void PtySimulator::Notify(char kind, uint8_t code) {
    {
        std::lock_guard lock(mutex_);
        // The bytes wait in pending_ until Serve's next round copies them out.
        const auto n = Notification(kind, code);
        pending_.insert(pending_.end(), n.begin(), n.end());
    }
    Wake();
}

void PtySimulator::HangUp() {
    // An atomic flag, so no lock is needed; Serve acts on it at the top of its next round.
    hangUpWanted_ = true;
    Wake();
}

uint64_t PtySimulator::FramesReceived() {
    std::lock_guard lock(mutex_);
    return sim_.FramesReceived();
}

bool PtySimulator::WaitForFrames(uint64_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate is rechecked on each notify Serve sends after input arrives. The call returns
    // false if the count is not reached before the timeout.
    return received_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return sim_.FramesReceived() >= count; });
}

void PtySimulator::Serve() {
    std::vector<uint8_t> out;  // bytes the master side has not taken yet
    uint8_t buffer[4096];
    while (!stop_) {
        bool hangUp = hangUpWanted_;
        {
            std::lock_guard lock(mutex_);
            hangUp = hangUp || sim_.HangUpDue();
        }
        if (hangUp) {
            // Both our ends closed: the program's descriptor reports a hang-up.
            std::lock_guard lock(mutex_);
            ::close(master_);
            ::close(slave_);
            // Serve returns here without closing wake_, which stays open until Stop. The thread
            // stays joinable, so Stop still joins it.
            master_ = slave_ = -1;
            hungUp_ = true;
            // Wakes WaitForFrames callers so they recheck at once rather than sleeping out their
            // timeout.
            received_.notify_all();
            return;
        }
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_, POLLIN, 0}};
        // Asks for POLLOUT only while bytes wait; otherwise a writable master would make poll
        // return at once every round.
        if (!out.empty()) fds[0].events |= POLLOUT;
        // A short period so that measurements end and "s" goes out on time.
        const int r = ::poll(fds, 2, 20);
        // An interrupted poll just starts the next round. Any other error ends the thread and
        // leaves the descriptors open for Stop.
        if (r < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            // Draining the counter keeps the next poll from waking at once.
            uint64_t v;
            (void)!::read(wake_, &v, sizeof v);
        }
        std::vector<uint8_t> in;
        if (fds[0].revents & POLLIN) {
            // At most 4096 bytes are read per round. A read of 0 or less leaves `in` empty.
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0) in.assign(buffer, buffer + n);
        }
        {
            std::lock_guard lock(mutex_);
            if (!in.empty()) {
                // Output order is the replies to this input, then the simulator's due output, then
                // queued notifications.
                const auto reply = sim_.Feed(in);
                out.insert(out.end(), reply.begin(), reply.end());
            }
            const auto due = sim_.Poll();
            out.insert(out.end(), due.begin(), due.end());
            out.insert(out.end(), pending_.begin(), pending_.end());
            pending_.clear();
        }
        // Notified after the lock is released, so woken waiters can take mutex_ straight away.
        if (!in.empty()) received_.notify_all();
        while (!out.empty()) {
            const ssize_t n = ::write(master_, out.data(), out.size());
            if (n <= 0) break;  // the terminal's queue is full: later
            // A partial write removes only the bytes sent, and the rest is tried in the next
            // round.
            out.erase(out.begin(), out.begin() + n);
        }
    }
}

}  // namespace rugolens::sim
