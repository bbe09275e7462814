#include "instrument/MeasuringCycle.h"

#include "instrument/ComToKX150.h"

namespace rugolens {

void TMeasuringCycle::Start() {
    ++cycle_;
    phase_ = Phase::Polling;
    queryPending_ = false;
    silentPolls_ = 0;
    announcedThisCycle_ = false;
    announcementOwed_ = false;
}

void TMeasuringCycle::Tick() {
    if (phase_ != Phase::Polling || queryPending_) return;
    queryPending_ = true;
    if (fx_.QueryStatus) fx_.QueryStatus(cycle_);
}

void TMeasuringCycle::StatusReplied(int cycle, bool answered, int word) {
    if (cycle != cycle_) return;
    queryPending_ = false;
    if (phase_ != Phase::Polling) return;  // "s" started the fetch meanwhile
    if (!answered) {
        if (++silentPolls_ >= kSilentPollLimit) End(Outcome::Silent, kSilentText);
        return;
    }
    silentPolls_ = 0;
    switch (word) {
    case kx150::kStatusFinished: BeginFetch(); break;
    case kx150::kStatusMotorError: End(Outcome::MotorError, kMotorErrorText); break;
    case kx150::kStatusOutOfRange: End(Outcome::OutOfRange, kOutOfRangeText); break;
    default:
        if (fx_.Prompt) fx_.Prompt(kMeasuringText);
        break;
    }
}

void TMeasuringCycle::Announced() {
    switch (phase_) {
    case Phase::Polling:
        announcedThisCycle_ = true;
        BeginFetch();
        break;
    case Phase::Fetching:
        announcedThisCycle_ = true;  // the fetch under way takes it
        break;
    case Phase::Idle:
        if (announcementOwed_) {
            announcementOwed_ = false;  // the measurement just fetched
            break;
        }
        // A measurement started on the tester itself.
        ++cycle_;
        announcedThisCycle_ = true;
        BeginFetch();
        break;
    }
}

void TMeasuringCycle::BeginFetch() {
    phase_ = Phase::Fetching;
    queryPending_ = false;
    ++fetches_;
    if (fx_.Prompt) fx_.Prompt(kLoadingText);
    if (fx_.Fetch) fx_.Fetch(cycle_);
}

void TMeasuringCycle::FetchEnded(int cycle, bool ok) {
    if (cycle != cycle_ || phase_ != Phase::Fetching) return;
    // A tester that announces its measurements may still owe the "s" for
    // this one; it must not start a second fetch when it comes.
    announcementOwed_ = !announcedThisCycle_;
    End(ok ? Outcome::Fetched : Outcome::FetchFailed, ok ? std::string() : kFetchFailedText);
}

void TMeasuringCycle::Stop() {
    if (phase_ == Phase::Idle) return;
    End(Outcome::Stopped, {});
}

void TMeasuringCycle::End(Outcome outcome, const std::string& message) {
    phase_ = Phase::Idle;
    queryPending_ = false;
    ++cycle_;  // answers still on their way belong to a cycle that is over
    if (fx_.ClosePrompt) fx_.ClosePrompt();
    if (fx_.Ended) fx_.Ended(outcome, message);
}

}  // namespace rugolens
