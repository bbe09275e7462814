// The measuring cycle of the main window, without windows, timers or port:
// after the tester accepted the start command the cycle polls its status
// word, fetches the finished measurement exactly once and ends, with the
// measurement or with the reason it could not be had.
//
// Whoever drives it (the main window) turns its effects into requests to the
// link thread and feeds the answers back. Answers are tagged with the cycle
// they were asked for, so an answer that arrives after Reset, Disconnect or
// the end of its cycle changes nothing. A finished measurement can be
// reported twice, by the status word 1 and by the tester's "s"
// notification, in either order and even both at once: the first starts the
// one fetch, the other is ignored.
//
//   idle --Start--> polling --status 1 or "s"--> fetching --> idle
//   idle --"s"--> fetching (a measurement started on the tester itself)
//   polling --motor error, out of range, silent tester--> idle
//   any --Stop (Reset, Disconnect) or the port hanging up--> idle
#pragma once

#include <functional>
#include <string>

namespace rugolens {

class TMeasuringCycle {
public:
    enum class Phase { Idle, Polling, Fetching };

    enum class Outcome {
        Fetched,      // the measurement was fetched and taken over
        FetchFailed,  // the fetch did not bring a measurement
        MotorError,
        OutOfRange,
        Silent,       // the tester stopped answering the status query
        Stopped,      // Reset, Disconnect or the port hanging up
    };

    struct Effects {
        std::function<void(int cycle)> QueryStatus;  // answer with StatusReplied
        std::function<void(int cycle)> Fetch;        // answer with FetchEnded
        std::function<void(const std::string& text)> Prompt;
        std::function<void()> ClosePrompt;
        // The cycle is over; the prompt is closed already. `message` is what
        // to tell the user (empty: nothing to tell).
        std::function<void(Outcome, const std::string& message)> Ended;
    };

    // Status polls in a row without an answer before the cycle gives up.
    static constexpr int kSilentPollLimit = 3;

    static constexpr const char* kMeasuringText = "Measuring, please wait...";
    static constexpr const char* kLoadingText = "Loading, please wait...";
    static constexpr const char* kMotorErrorText = "Motor Error!   Please Reset Tester!";
    static constexpr const char* kOutOfRangeText = "Out of Range!   Please Reset Tester!";
    static constexpr const char* kSilentText =
        "The tester does not answer. Please check the cable and that the tester is switched on, then connect again.";
    static constexpr const char* kFetchFailedText = "The measurement could not be fetched from the tester.";

    explicit TMeasuringCycle(Effects effects) : fx_(std::move(effects)) {}

    // The tester accepted the start command: poll from now on.
    void Start();
    // The poll timer fired. Asks the status unless an answer is outstanding.
    void Tick();
    // The answer to QueryStatus(cycle); `answered` false = the tester was silent.
    void StatusReplied(int cycle, bool answered, int word);
    // The tester's "s": a measurement has finished.
    void Announced();
    // The answer to Fetch(cycle).
    void FetchEnded(int cycle, bool ok);
    // Reset, Disconnect, the port hanging up: the cycle ends here.
    void Stop();

    Phase CurrentPhase() const { return phase_; }
    bool Running() const { return phase_ != Phase::Idle; }
    int Cycle() const { return cycle_; }
    int FetchesStarted() const { return fetches_; }

private:
    void BeginFetch();
    void End(Outcome outcome, const std::string& message);

    Effects fx_;
    Phase phase_ = Phase::Idle;
    int cycle_ = 0;
    bool queryPending_ = false;
    int silentPolls_ = 0;
    int fetches_ = 0;
    // An "s" still owed for a measurement already fetched is not a new one.
    bool announcedThisCycle_ = false;
    bool announcementOwed_ = false;
};

}  // namespace rugolens
