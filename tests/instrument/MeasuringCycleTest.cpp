// The measuring cycle as a state machine: events in every order the link
// can deliver them, effects recorded.
#include "instrument/MeasuringCycle.h"

#include "instrument/ComToKX150.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace rugolens {
namespace {

using Outcome = TMeasuringCycle::Outcome;

struct Recorder {
    std::vector<int> queries, fetches;
    std::vector<std::string> prompts;
    int closes = 0;
    std::vector<std::pair<Outcome, std::string>> ends;

    TMeasuringCycle Make() {
        return TMeasuringCycle({
            [this](int c) { queries.push_back(c); },
            [this](int c) { fetches.push_back(c); },
            [this](const std::string& t) { prompts.push_back(t); },
            [this] { ++closes; },
            [this](Outcome o, const std::string& m) { ends.emplace_back(o, m); },
        });
    }
};

// A finished measurement reported by the status word and by "s", with the
// poll's ticks and a status answer still on its way, in every interleaving:
// one fetch, and afterwards nothing more.
TEST(MeasuringCycle, OneFetchWhicheverReportComesFirst) {
    std::mt19937 random(12345);
    for (int run = 0; run < 2000; ++run) {
        Recorder r;
        TMeasuringCycle cycle = r.Make();
        cycle.Start();
        cycle.Tick();
        const int polled = cycle.Cycle();
        // The events of this run: the status answer "finished", the "s",
        // two ticks and the end of the fetch (once there is one).
        std::vector<int> events = {0, 1, 2, 2, 3};
        std::shuffle(events.begin(), events.end(), random);
        bool fetchEnded = false;
        for (int e : events) {
            switch (e) {
            case 0: cycle.StatusReplied(polled, true, kx150::kStatusFinished); break;
            case 1: cycle.Announced(); break;
            case 2: cycle.Tick(); break;
            case 3:
                if (!r.fetches.empty() && !fetchEnded) {
                    cycle.FetchEnded(r.fetches.back(), true);
                    fetchEnded = true;
                }
                break;
            }
        }
        if (!fetchEnded) cycle.FetchEnded(r.fetches.back(), true);
        // Whatever is still on its way.
        cycle.StatusReplied(polled, true, kx150::kStatusFinished);
        cycle.Tick();
        ASSERT_EQ(r.fetches.size(), 1u) << "run " << run;
        ASSERT_EQ(r.ends.size(), 1u) << "run " << run;
        EXPECT_EQ(r.ends[0].first, Outcome::Fetched);
        EXPECT_FALSE(cycle.Running());
        EXPECT_LE(r.queries.size(), 2u);
    }
}

TEST(MeasuringCycle, StatusWordsSilenceAndStop) {
    struct Case {
        const char* what;
        std::vector<std::pair<bool, int>> answers;  // answered, word
        Outcome outcome;
        const char* message;
    };
    const Case cases[] = {
        {"motor error", {{true, 2}, {true, 260}}, Outcome::MotorError, TMeasuringCycle::kMotorErrorText},
        {"out of range", {{true, 516}}, Outcome::OutOfRange, TMeasuringCycle::kOutOfRangeText},
        // An answer between silent polls starts the count again.
        {"silent tester", {{false, 0}, {false, 0}, {true, 2}, {false, 0}, {false, 0}, {false, 0}},
         Outcome::Silent, TMeasuringCycle::kSilentText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        TMeasuringCycle cycle = r.Make();
        cycle.Start();
        for (auto [answered, word] : c.answers) {
            ASSERT_TRUE(cycle.Running());
            cycle.Tick();
            cycle.Tick();  // an answer is outstanding: no second query
            cycle.StatusReplied(r.queries.back(), answered, word);
        }
        EXPECT_EQ(r.queries.size(), c.answers.size());
        ASSERT_EQ(r.ends.size(), 1u);
        EXPECT_EQ(r.ends[0].first, c.outcome);
        EXPECT_EQ(r.ends[0].second, c.message);
        EXPECT_EQ(r.closes, 1);
        EXPECT_TRUE(r.fetches.empty());
        cycle.Tick();
        EXPECT_EQ(r.queries.size(), c.answers.size());  // the poll has stopped
    }

    // Reset mid-measurement: the prompt closes, late answers change nothing.
    Recorder r;
    TMeasuringCycle cycle = r.Make();
    cycle.Start();
    cycle.Tick();
    cycle.StatusReplied(r.queries.back(), true, 2);
    EXPECT_EQ(r.prompts.back(), TMeasuringCycle::kMeasuringText);
    cycle.Tick();
    cycle.Stop();
    EXPECT_EQ(r.closes, 1);
    ASSERT_EQ(r.ends.size(), 1u);
    EXPECT_EQ(r.ends[0].first, Outcome::Stopped);
    cycle.StatusReplied(r.queries.back(), true, kx150::kStatusFinished);
    cycle.Tick();
    EXPECT_TRUE(r.fetches.empty());
    EXPECT_EQ(r.queries.size(), 2u);
    EXPECT_EQ(r.prompts.size(), 1u);
}

TEST(MeasuringCycle, AnnouncementsOutsideACycle) {
    Recorder r;
    TMeasuringCycle cycle = r.Make();
    // A measurement started on the tester itself is fetched.
    cycle.Announced();
    ASSERT_EQ(r.fetches.size(), 1u);
    cycle.FetchEnded(r.fetches.back(), false);
    EXPECT_EQ(r.ends.back().first, Outcome::FetchFailed);
    EXPECT_EQ(r.ends.back().second, TMeasuringCycle::kFetchFailedText);

    // A cycle fetched on the status word before the tester said "s": its
    // late "s" is not a new measurement.
    cycle.Start();
    cycle.Tick();
    cycle.StatusReplied(r.queries.back(), true, kx150::kStatusFinished);
    cycle.FetchEnded(r.fetches.back(), true);
    cycle.Announced();
    EXPECT_EQ(r.fetches.size(), 2u);
    // The next one is.
    cycle.Announced();
    EXPECT_EQ(r.fetches.size(), 3u);
}

}  // namespace
}  // namespace rugolens
