// A TesterSimulator behind a pseudo-terminal: the program under test opens
// SlavePath() as if it were the tester's serial port. A background thread
// moves bytes between the pseudo-terminal and the simulator.
//
//   rugolens::sim::PtySimulator sim;            // options and clock optional
//   ASSERT_TRUE(sim.Start()) << sim.Error();
//   PosixSerialPort port({sim.SlavePath(), ...});
//   sim.AddFault({FaultKind::Silence, kQueryStatus});
//   sim.With([](TesterSimulator& t) { t.SetOutcome(Outcome::MotorError); });
//   sim.Notify('e', 0x80);
#pragma once

#include "simulator/TesterSimulator.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace rugolens::sim {

class PtySimulator {
public:
    explicit PtySimulator(SimOptions options = {}, TesterSimulator::Clock clock = {});
    ~PtySimulator();
    PtySimulator(const PtySimulator&) = delete;
    PtySimulator& operator=(const PtySimulator&) = delete;

    // Creates the pseudo-terminal and starts serving. False (see Error) when
    // no pseudo-terminal could be made.
    bool Start();
    // Stops the thread and closes the pseudo-terminal. Safe to call twice.
    void Stop();
    // "/dev/pts/N", valid after Start.
    const std::string& SlavePath() const { return slavePath_; }
    const std::string& Error() const { return error_; }

    // Runs f on the simulator while the serving thread keeps its hands off.
    template <class F>
    auto With(F&& f) {
        std::lock_guard lock(mutex_);
        return f(sim_);
    }
    void AddFault(const Fault& fault);
    void ClearFaults();
    // Sends a notification now ('s' or 'e' with the error code).
    void Notify(char kind, uint8_t code = 0);
    // The tester vanishes: the pseudo-terminal is closed, so the program's
    // side of it hangs up. A HangUp fault does the same when it strikes.
    void HangUp();
    bool HungUp() const { return hungUp_; }

    // Frames the simulator has received so far, and a wait for a count.
    uint64_t FramesReceived();
    bool WaitForFrames(uint64_t count, int timeoutMs);

private:
    void Serve();
    void Wake();

    std::mutex mutex_;  // guards sim_ and pending_
    std::condition_variable received_;
    TesterSimulator sim_;
    std::vector<uint8_t> pending_;  // bytes to write to the master side

    int master_ = -1;
    int slave_ = -1;  // kept open so the terminal never hangs up
    int wake_ = -1;
    std::string slavePath_;
    std::string error_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hangUpWanted_{false};
    std::atomic<bool> hungUp_{false};
    std::thread thread_;
};

}  // namespace rugolens::sim
