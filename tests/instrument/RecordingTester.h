// The tester simulator on a pseudo-terminal, recording every frame it
// receives and, where a test asks for it, answering a command with bytes of
// the test's choosing instead (garbage, short replies, chosen values).
#pragma once

#include "instrument/FrameCodec.h"
#include "simulator/TesterSimulator.h"

#include <atomic>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <stdlib.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rugolens::test {

class RecordingTester {
public:
    RecordingTester() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        char name[128];
        if (::ptsname_r(master_, name, sizeof name) != 0) return;
        slavePath_ = name;
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (slave_ >= 0 && ::tcgetattr(slave_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(slave_, TCSANOW, &t);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~RecordingTester() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (slave_ >= 0) ::close(slave_);
        if (master_ >= 0) ::close(master_);
    }
    RecordingTester(const RecordingTester&) = delete;
    RecordingTester& operator=(const RecordingTester&) = delete;

    bool Ok() const { return slave_ >= 0; }
    const std::string& SlavePath() const { return slavePath_; }

    // Every later frame with this command code is answered with `reply`
    // (nothing at all when it is empty).
    void Override(uint8_t command, std::vector<uint8_t> reply) {
        std::lock_guard lock(mutex_);
        overrides_[command] = std::move(reply);
    }
    std::vector<std::vector<uint8_t>> Frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    void ClearFrames() {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }
    template <class F>
    auto With(F&& f) {
        std::lock_guard lock(mutex_);
        return f(sim_);
    }
    // Unsolicited bytes to the PC.
    void Send(const std::vector<uint8_t>& bytes) { (void)!::write(master_, bytes.data(), bytes.size()); }

private:
    void Serve() {
        std::vector<uint8_t> input;
        uint8_t buffer[4096];
        while (!stop_) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 10) <= 0 || !(fd.revents & POLLIN)) continue;
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) continue;
            input.insert(input.end(), buffer, buffer + n);
            for (;;) {
                auto r = frame::ParseFrame(input);
                if (r.status == frame::ParseStatus::NeedMore) break;
                input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(r.consumed));
                if (r.frame.empty()) continue;
                std::vector<uint8_t> reply;
                {
                    std::lock_guard lock(mutex_);
                    frames_.push_back(r.frame);
                    if (auto o = overrides_.find(r.frame[6]); o != overrides_.end()) reply = o->second;
                    else reply = sim_.Feed(r.frame);
                }
                if (!reply.empty()) (void)!::write(master_, reply.data(), reply.size());
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
    std::mutex mutex_;
    sim::TesterSimulator sim_;
    std::map<uint8_t, std::vector<uint8_t>> overrides_;
    std::vector<std::vector<uint8_t>> frames_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace rugolens::test
