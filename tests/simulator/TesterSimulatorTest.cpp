/*
 * Drives the tester simulator through its byte interface: requests built by the frame codec go
 * into Feed, and the replies are parsed back and checked for length, the echoed command, the error
 * byte and the payload. The simulator reads time only from the fixture's now, so adding to that
 * number ends measurements, calibrations and pickup sweeps at once, without waiting. The profile
 * data fetched in blocks is decoded here independently and compared with the results the simulator
 * reports. A stream test feeds partial, mixed and corrupted input, and the last test pins the
 * profile generator's output to known samples.
 */
#include "simulator/TesterSimulator.h"

#include "instrument/FrameCodec.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rugolens;
using namespace rugolens::sim;

namespace {

// Milliseconds since the Unix epoch; the clock starts here so results carry a known date and time.
constexpr int64_t kMay6 = 1714979289000;  // 2024-05-06 07:08:09

class Tester : public ::testing::Test {
protected:
    // The clock lambda reads now through this, so every later change to now is seen. now is
    // declared before sim, so it is set before the simulator could call the clock.
    Tester() : sim(Options(), [this] { return now; }) {}

    // A fixed seed makes profiles reproducible. The 3000 ms and 2000 ms durations match the steps
    // the tests add to now, and five stored records give valid indices 0 to 4.
    static SimOptions Options() {
        SimOptions o;
        o.seed = 42;
        o.measureMs = 3000;
        o.calibrateMs = 2000;
        o.storedRecords = 5;
        return o;
    }

    // Sends one request and returns the single reply frame (empty if none).
    std::vector<uint8_t> Send(uint8_t command, size_t length = 10, std::vector<uint8_t> params = {}) {
        const auto out = sim.Feed(frame::BuildRequest(command, length, params));
        if (out.empty()) return out;
        const auto r = frame::ParseFrame(out);
        // Consumed equal to the reply size means no second frame follows the first.
        EXPECT_EQ(r.consumed, out.size()) << "one reply per request";
        return out;
    }

    // A finished measurement to fetch.
    void Measure() {
        // Byte 7 of a reply is its error code, 0 when the command is accepted; exactly measureMs
        // later the status must read finished.
        ASSERT_EQ(Send(kStartMeasurement).at(7), 0);
        now += 3000;
        ASSERT_EQ(sim.Status(), kStatusFinished);
    }

    // The 16384 profile bytes as the PC assembles them from the blocks.
    std::vector<uint8_t> FetchProfile(uint8_t command, uint8_t record = 0) {
        std::vector<uint8_t> bytes;
        for (uint8_t b = 0; b < 16; ++b) {
            const auto reply = command == kReadProfileBlock ? Send(command, 12, {b, 0})
                                                            : Send(command, 12, {record, b});
            EXPECT_EQ(reply.size(), kBlockReplySize);
            if (reply.size() < 1034) return {};
            bytes.insert(bytes.end(), reply.begin() + 10, reply.begin() + 1034);
        }
        return bytes;
    }

    int64_t now = kMay6;
    TesterSimulator sim;
};

// capacity is the PC's buffer for that reply. Command 0 is not sent; it advances 3000 ms so the
// measurement has ended before its results and blocks are read.
TEST_F(Tester, EveryCommandAnswersWithinThePcsBuffer) {
    struct Step {
        uint8_t command;
        size_t length;
        std::vector<uint8_t> params;
        size_t capacity;
    };
    const std::vector<Step> steps = {
        {kConnect, 10, {}, 256},
        {kQueryStatus, 10, {}, 64},
        {kReadConditions, 10, {}, 64},
        {kWriteConditions, 26, {1, 4, 1, 2, 0, 0, 0, 0, 0x3F, 0}, 64},
        {kEnterPickup, 10, {}, 64},
        {kReadPickup, 10, {}, 16},
        {kLeavePickup, 10, {}, 64},
        {kResetTester, 10, {}, 64},
        {kStartMeasurement, 10, {}, 64},
        {0, 0, {}, 0},  // the measurement ends
        {kReadResults, 10, {}, 600},
        {kReadProfileBlock, 12, {15, 0}, 1300},
        {kReadStoredResults, 12, {4, 0}, 600},
        {kReadStoredProfileBlock, 12, {4, 15}, 1300},
        {kSendCalibration, 12, {0x2C, 0x01}, 64},
    };
    for (const auto& s : steps) {
        if (s.command == 0) {
            now += 3000;
            continue;
        }
        const auto reply = Send(s.command, s.length, s.params);
        ASSERT_GE(reply.size(), frame::kMinFrameSize) << std::hex << int(s.command);
        EXPECT_LE(reply.size(), s.capacity) << std::hex << int(s.command);
        EXPECT_EQ(frame::ParseFrame(reply).status, frame::ParseStatus::Frame);
        // Bytes 4 and 5 hold the frame's total length, low byte first.
        EXPECT_EQ(reply[4] | (reply[5] << 8), static_cast<int>(reply.size()));
        EXPECT_EQ(reply[6], s.command);
        // The status reply carries the status word in bytes 7 and 8, so its byte 7 is not an error
        // code.
        if (s.command != kQueryStatus) {
            EXPECT_EQ(reply[7], 0) << std::hex << int(s.command);
        }
    }
    // The calibration step's bytes {0x2C, 0x01} read low byte first: 0x2C + 256 × 0x01 = 300.
    EXPECT_EQ(sim.CalibrationValue(), 300);
    EXPECT_EQ(Send(0x55).at(7), kErrUnknownCommand);
}

TEST_F(Tester, ConditionsRoundTrip) {
    // WriteConditions: bytes 8.. Cutoff, Access, Range, Filter, MainDisplay,
    // Unit, Language, 0, PrintOptions (16 bits).
    ASSERT_EQ(Send(kWriteConditions, 26, {2, 3, 0, 1, 3, 1, 1, 0, 0x34, 0x12}).at(7), 0);
    const auto r = Send(kReadConditions);
    ASSERT_GE(r.size(), 22u);
    const std::vector<uint8_t> expected = {2, 3, 0, 1, 3, 1, 1};
    // Bytes 10 to 16 hold the seven one-byte conditions as written; the print options at 18 read
    // back as 0x1234 from 0x34, 0x12, low byte first.
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 10, r.begin() + 17), expected);
    EXPECT_EQ(frame::ReadUInt16(r, 18), 0x1234);

    // A value out of its range is refused and changes nothing.
    EXPECT_EQ(Send(kWriteConditions, 26, {7, 3, 0, 1, 3, 1, 1, 0, 0, 0}).at(7), kErrOutOfRange);
    // Cutoff 7 was refused, and byte 10 still holding the earlier 2 shows nothing was written.
    EXPECT_EQ(Send(kReadConditions).at(10), 2);
}

TEST_F(Tester, StatusWordFollowsMeasuringAndCalibrating) {
    const auto status = [&] {
        const auto r = Send(kQueryStatus);
        // The status word is two bytes, low byte first.
        return r.at(7) + 256 * r.at(8);
    };
    EXPECT_EQ(status(), kStatusIdle);
    EXPECT_EQ(Send(kReadResults).at(7), kErrNoMeasureState);

    ASSERT_EQ(Send(kStartMeasurement).at(7), 0);
    EXPECT_EQ(status(), kStatusMeasuring);
    EXPECT_EQ(Send(kStartMeasurement).at(7), kErrMeasuring);
    EXPECT_EQ(Send(kReadResults).at(7), kErrMeasuring);
    // Finishing is exact: 2999 ms still counts as measuring, and the 3000th ms ends it.
    now += 2999;
    EXPECT_EQ(status(), kStatusMeasuring);
    now += 1;
    EXPECT_EQ(status(), kStatusFinished);
    EXPECT_EQ(Send(kReadResults).at(7), 0);

    ASSERT_EQ(Send(kSendCalibration, 12, {0x9A, 0x00}).at(7), 0);  // Ra 1.54
    EXPECT_EQ(sim.CalibrationValue(), 154);
    EXPECT_EQ(status(), kStatusCalibrating);
    EXPECT_EQ(Send(kStartMeasurement).at(7), kErrCalibrate);
    now += 2000;
    EXPECT_EQ(status(), kStatusIdle);

    // SetOutcome makes the next measurement end in a fault status after the usual 3000 ms;
    // kResetTester returns the tester to idle.
    sim.SetOutcome(Outcome::MotorError);
    Send(kStartMeasurement);
    now += 3000;
    EXPECT_EQ(status(), kStatusMotorError);
    sim.SetOutcome(Outcome::OutOfRange);
    Send(kStartMeasurement);
    now += 3000;
    EXPECT_EQ(status(), kStatusOutOfRange);
    Send(kResetTester);
    EXPECT_EQ(status(), kStatusIdle);
}

TEST_F(Tester, PickupModeAndPosition) {
    ASSERT_EQ(Send(kEnterPickup).at(7), 0);
    EXPECT_TRUE(sim.InPickup());
    EXPECT_EQ(Send(kStartMeasurement).at(7), kErrPickupTesting);
    now += 1000;  // an eighth of a sweep: sin(pi/4) of 1200
    const auto r = Send(kReadPickup);
    EXPECT_EQ(frame::ReadInt16(r, 10), 849);
    // At 5000 ms the phase is 5/8 of a sweep, where the sine is about -0.707, giving -849.
    now += 4000;
    EXPECT_EQ(frame::ReadInt16(Send(kReadPickup), 10), -849);
    ASSERT_EQ(Send(kLeavePickup).at(7), 0);
    EXPECT_FALSE(sim.InPickup());
}

TEST_F(Tester, ResultsAgreeWithTheProfileSent) {
    Measure();
    const auto r = Send(kReadResults);
    ASSERT_EQ(r.size(), kResultsReplySize);
    // Date and time of the end of the measurement.
    const std::vector<uint8_t> date = {24, 5, 6, 7, 8, 12};
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 14, r.begin() + 20), date);
    // m is Access + 1, the same rule the stored-record test checks, and n is the sample count. The
    // roughness channel thus has 1302 × 5 / 2 = 3255 samples.
    const int m = frame::ReadUInt16(r, 280), n = frame::ReadUInt16(r, 282);
    EXPECT_EQ(m, 5);  // Access 4
    EXPECT_EQ(n, 1302);

    const auto bytes = FetchProfile(kReadProfileBlock);
    ASSERT_EQ(bytes.size(), kProfileBytes);
    // Evaluate the roughness channel here, independently, as the PC decodes it.
    const int count = n * m / 2;
    double sumAbs = 0, sumSq = 0, lo = 1e9, hi = -1e9;
    int limit = 0;
    // All 8192 samples, both channels, are checked in hundredths of a micrometre; the roughness
    // channel starts at sample 4096.
    for (int i = 0; i < 8192; ++i) limit = std::max(limit, std::abs(int(frame::ReadInt16(bytes, 2 * i))));
    EXPECT_LE(limit, 4000);  // within ±40 µm
    for (int i = 0; i < count; ++i) {
        const double z = frame::ReadInt16(bytes, 2 * (4096 + i)) / 100.0;
        sumAbs += std::fabs(z);
        sumSq += z * z;
        lo = std::min(lo, z);
        hi = std::max(hi, z);
    }
    // Parameters are 32-bit values in thousandths of a micrometre, so 0.0006 allows for rounding
    // to the nearest thousandth.
    const double ra = frame::ReadInt32(r, 22) / 1000.0;
    const double rq = frame::ReadInt32(r, 30) / 1000.0;
    const double rt = frame::ReadInt32(r, 34) / 1000.0;
    EXPECT_NEAR(ra, sumAbs / count, 0.0006);
    EXPECT_NEAR(rq, std::sqrt(sumSq / count), 0.0006);
    EXPECT_NEAR(rt, hi - lo, 0.0006);
    EXPECT_GT(ra, 0.05);

    // Internal consistency of the rest.
    const double rz = frame::ReadInt32(r, 26) / 1000.0, rp = frame::ReadInt32(r, 38) / 1000.0,
                 rv = frame::ReadInt32(r, 42) / 1000.0, rmax = frame::ReadInt32(r, 326) / 1000.0;
    EXPECT_NEAR(rz, rp + rv, 0.002);
    EXPECT_LE(rz, rmax + 0.001);
    EXPECT_LE(rmax, rt + 0.001);
    EXPECT_LT(ra, rq);
    EXPECT_LT(frame::ReadInt32(r, 58), 0) << "deep valleys skew the profile downwards";
    const double sm = frame::ReadInt32(r, 66) / 1000.0, rpc = frame::ReadInt32(r, 298) / 10.0;
    EXPECT_GT(sm, 0);
    // Rpc is stored in tenths. Peaks per millimetre times their mean spacing Sm in millimetres
    // should come near 1.
    EXPECT_NEAR(rpc * sm, 1.0, 0.25);
    // mr1 and mr2 are in tenths of a percent, so 1000 stands for 100 %.
    const int mr1 = frame::ReadInt32(r, 314), mr2 = frame::ReadInt32(r, 318);
    EXPECT_GT(mr1, 0);
    EXPECT_LT(mr1, mr2);
    EXPECT_LE(mr2, 1000);
    EXPECT_GT(frame::ReadInt32(r, 302), 0);  // Rk
    // The material-ratio curve rises from the highest peak down.
    int previous = 0;
    // One hundred 16-bit points from byte 74, each at most 1000; they must never fall and must end
    // above 900.
    for (int i = 0; i < 100; ++i) {
        const int v = frame::ReadUInt16(r, 74 + 2 * i);
        EXPECT_GE(v, previous) << i;
        EXPECT_LE(v, 1000);
        previous = v;
    }
    EXPECT_GT(previous, 900);
    // Range, Access, Cutoff and Filter come only with stored records.
    EXPECT_EQ(r[276] | r[277] | r[278] | r[279], 0);
}

TEST_F(Tester, StoredRecordsByIndex) {
    // Stored records need no measurement first; index 0 is the first of the five.
    const auto first = Send(kReadStoredResults, 12, {0, 0});
    ASSERT_EQ(first.size(), kResultsReplySize);
    EXPECT_EQ(first[7], 0);
    const auto record = sim.StoredRecord(0);
    ASSERT_TRUE(record);
    EXPECT_EQ(first[276], record->conditions.range);
    EXPECT_EQ(first[277], record->conditions.access);
    EXPECT_EQ(first[278], record->conditions.cutoff);
    EXPECT_EQ(first[279], record->conditions.filter);
    EXPECT_EQ(frame::ReadUInt16(first, 280), record->conditions.access + 1);
    EXPECT_EQ(first[14], 24);  // 2024
    EXPECT_EQ(FetchProfile(kReadStoredProfileBlock, 0), record->ProfileBytes());

    // Another record has other settings and another profile.
    const auto third = Send(kReadStoredResults, 12, {2, 0});
    EXPECT_NE(std::vector<uint8_t>(third.begin() + 276, third.begin() + 280),
              std::vector<uint8_t>(first.begin() + 276, first.begin() + 280));
    EXPECT_NE(FetchProfile(kReadStoredProfileBlock, 2), record->ProfileBytes());

    // Record 6 of 5 (index 5) does not exist.
    EXPECT_EQ(Send(kReadStoredResults, 12, {5, 0}).at(7), kErrNoRecord);
    EXPECT_EQ(Send(kReadStoredProfileBlock, 12, {5, 0}).at(7), kErrNoRecord);
    // Block 16 is out of range because blocks run from 0 to 15.
    EXPECT_EQ(Send(kReadStoredProfileBlock, 12, {0, 16}).at(7), kErrOutOfRange);
    EXPECT_FALSE(sim.StoredRecord(5));
}

TEST_F(Tester, InjectedFaults) {
    // A finished measurement gives the results and profile-block commands data to answer with.
    Measure();
    struct Case {
        const char* what;
        Fault fault;
        uint8_t command;
        std::vector<uint8_t> params;
        // Expected: no reply, or reply byte 6 / byte 7 / checksum state.
        bool silent;
        int byte6, byte7;
        bool badChecksum;
    };
    // A fault is given as its kind, the command it applies to (none or kAnyCommand for all), and a
    // value: the wrong code (command + 1 if none is given), the error to report, or the block to
    // drop.
    const std::vector<Case> cases = {
        {"silence everything", {FaultKind::Silence}, kConnect, {}, true, 0, 0, false},
        {"silence one command", {FaultKind::Silence, kQueryStatus}, kConnect, {}, false, kConnect, 0, false},
        {"wrong command code", {FaultKind::WrongCommand, kConnect}, kConnect, {}, false, kConnect + 1, 0, false},
        {"chosen wrong code", {FaultKind::WrongCommand, kConnect, 0x77}, kConnect, {}, false, 0x77, 0, false},
        {"tester error", {FaultKind::TesterError, kReadResults, kErrMemoryBusy}, kReadResults, {}, false, kReadResults, kErrMemoryBusy, false},
        {"dropped block", {FaultKind::DropBlock, kAnyCommand, 5}, kReadProfileBlock, {5, 0}, true, 0, 0, false},
        {"other block kept", {FaultKind::DropBlock, kAnyCommand, 5}, kReadProfileBlock, {6, 0}, false, kReadProfileBlock, 0, false},
        {"dropped stored block", {FaultKind::DropBlock, kReadStoredProfileBlock, 2}, kReadStoredProfileBlock, {1, 2}, true, 0, 0, false},
        {"bad checksum", {FaultKind::BadChecksum}, kQueryStatus, {}, false, kQueryStatus, kStatusFinished, true},
    };
    for (const auto& c : cases) {
        sim.ClearFaults();
        sim.AddFault(c.fault);
        // Ten bytes without parameters, 12 with the two parameter bytes.
        const size_t length = c.params.empty() ? 10 : 12;
        const auto out = sim.Feed(frame::BuildRequest(c.command, length, c.params));
        if (c.silent) {
            EXPECT_TRUE(out.empty()) << c.what;
            continue;
        }
        ASSERT_GE(out.size(), 10u) << c.what;
        EXPECT_EQ(out[6], c.byte6) << c.what;
        EXPECT_EQ(out[7], c.byte7) << c.what;
        // With a bad checksum, the reply still parses as a frame, with the flag set; its byte 7
        // carries the finished status left by Measure.
        EXPECT_EQ(frame::ParseFrame(out).badChecksum, c.badChecksum) << c.what;
    }

    // A refused command does not happen; a fault limited in number wears off.
    sim.ClearFaults();
    Send(kResetTester);
    // The fourth value, 1, limits the fault to one use. The refused start leaves the tester idle,
    // and the next start is accepted.
    sim.AddFault({FaultKind::TesterError, kStartMeasurement, kErrMemoryBusy, 1});
    EXPECT_EQ(Send(kStartMeasurement).at(7), kErrMemoryBusy);
    EXPECT_EQ(sim.Status(), kStatusIdle);
    EXPECT_EQ(Send(kStartMeasurement).at(7), 0);
    EXPECT_EQ(sim.Status(), kStatusMeasuring);
}

TEST_F(Tester, FramingOfTheByteStream) {
    const auto connect = frame::BuildRequest(kConnect, 10);
    // Split byte by byte: the reply comes with the last byte.
    for (size_t i = 0; i + 1 < connect.size(); ++i)
        EXPECT_TRUE(sim.Feed(std::span(connect).subspan(i, 1)).empty()) << i;
    const auto reply = sim.Feed(std::span(connect).last(1));
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[6], kConnect);

    // Garbage before, between and after; two frames in one go.
    std::vector<uint8_t> stream = {0x00, 0x24, 0x16, 0xFF};
    const auto status = frame::BuildRequest(kQueryStatus, 10);
    stream.insert(stream.end(), connect.begin(), connect.end());
    stream.insert(stream.end(), {0x24, 0x13});
    stream.insert(stream.end(), status.begin(), status.end());
    stream.push_back(0x99);
    auto out = sim.Feed(stream);
    auto first = frame::ParseFrame(out);
    ASSERT_EQ(first.status, frame::ParseStatus::Frame);
    EXPECT_EQ(first.frame[6], kConnect);
    auto second = frame::ParseFrame(std::span(out).subspan(first.consumed));
    ASSERT_EQ(second.status, frame::ParseStatus::Frame);
    EXPECT_EQ(second.frame[6], kQueryStatus);
    EXPECT_EQ(first.consumed + second.consumed, out.size());

    // A corrupted request is answered with the CRC error under its command code.
    auto bad = frame::BuildRequest(kReadConditions, 10);
    // Flipping one bit of the frame's last byte makes its check fail.
    bad[9] ^= 0x01;
    out = sim.Feed(bad);
    ASSERT_GE(out.size(), 10u);
    EXPECT_EQ(out[6], kReadConditions);
    EXPECT_EQ(out[7], kErrCrc);

    // The half of a frame that never got finished does not swallow the next request.
    EXPECT_TRUE(sim.Feed(std::span(connect).first(7)).empty());
    now += 1500;
    out = sim.Feed(connect);
    ASSERT_EQ(out.size(), reply.size());
    EXPECT_EQ(out[7], 0);
    // Five frames: the connect fed byte by byte, the two in the stream, the corrupted one, and the
    // last connect; the half frame is not counted.
    EXPECT_EQ(sim.FramesReceived(), 5u);
}

TEST_F(Tester, Notifications) {
    // A notification is 0x24 0x16, a letter, one byte of argument (0 when none is given), then CR
    // LF.
    const std::vector<uint8_t> s = {0x24, 0x16, 's', 0x00, 0x0D, 0x0A};
    const std::vector<uint8_t> e = {0x24, 0x16, 'e', 0x80, 0x0D, 0x0A};
    EXPECT_EQ(Notification('s'), s);
    EXPECT_EQ(Notification('e', 0x80), e);

    // Off by default; when on, "s" goes out once when the measurement ends.
    Measure();
    // announceFinish is off by default, so nothing is pending even after a finished measurement.
    EXPECT_TRUE(sim.Poll().empty());
    auto o = sim.Options();
    o.announceFinish = true;
    sim.SetOptions(o);
    Send(kStartMeasurement);
    EXPECT_TRUE(sim.Poll().empty());
    now += 3000;
    // Poll gives "s" once at the end, and the next Poll is empty again.
    EXPECT_EQ(sim.Poll(), s);
    EXPECT_TRUE(sim.Poll().empty());
}

TEST(GeneratedProfile, DeterministicAndWithinTheRange) {
    // The fields are seed, cutoff and range, in the order the loop below passes them.
    const auto a = GenerateProfile({7, 1, 1});
    EXPECT_EQ(GenerateProfile({7, 1, 1}).traced, a.traced);
    EXPECT_EQ(GenerateProfile({7, 1, 1}).roughness, a.roughness);
    EXPECT_NE(GenerateProfile({8, 1, 1}).traced, a.traced);
    ASSERT_EQ(a.traced.size(), 4096u);
    ASSERT_EQ(a.roughness.size(), 4096u);
    // Known samples pin the generator: stored expectations elsewhere rely on it.
    EXPECT_EQ(a.traced[0], -260);
    EXPECT_EQ(a.traced[2048], -134);
    EXPECT_EQ(a.roughness[0], -59);
    EXPECT_EQ(a.roughness[2048], 72);

    for (int range = 0; range < 3; ++range) {
        for (int cutoff = 0; cutoff < 3; ++cutoff) {
            const auto p = GenerateProfile({3, cutoff, range});
            int peak = 0;
            for (auto v : p.traced) peak = std::max(peak, std::abs(int(v)));
            for (auto v : p.roughness) peak = std::max(peak, std::abs(int(v)));
            EXPECT_LE(peak, RangeHundredths(range)) << range << " " << cutoff;
            EXPECT_GT(peak, 50) << range << " " << cutoff;
            // The sample spacing is twice the cutoff length over 1302 samples, the same count n
            // reported in the results.
            EXPECT_DOUBLE_EQ(p.spacingMm, 2 * CutoffMm(cutoff) / 1302);
        }
    }
}

}  // namespace
