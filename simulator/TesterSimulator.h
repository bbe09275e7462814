// The tester side of the serial protocol, without any I/O: bytes from the PC
// go in, the tester's replies come out. Time comes from an injected clock,
// so the measuring and calibrating sequences can be stepped in tests.
//
// Unsolicited notifications are six bytes: 0x24 0x16, a kind byte, a code
// byte, CR LF. Kind 's' (0x73, code 0) = a measurement has finished; kind
// 'e' (0x65) = an error, the code byte holds the tester's error code.
#pragma once

#include "simulator/ProfileGenerator.h"
#include "simulator/RoughnessMath.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace rugolens::sim {

// Command codes.
enum Command : uint8_t {
    kConnect = 0x10,
    kQueryStatus = 0x11,
    kReadConditions = 0x20,
    kWriteConditions = 0x21,
    kEnterPickup = 0x90,
    kLeavePickup = 0x91,
    kReadPickup = 0x92,
    kResetTester = 0x93,
    kStartMeasurement = 0x9A,
    kSendCalibration = 0x9B,
    kReadResults = 0xA0,
    kReadProfileBlock = 0xA1,
    kReadStoredResults = 0xA2,
    kReadStoredProfileBlock = 0xA3,
};

// The tester's error codes (reply byte 7, "e" notification byte 3).
enum TesterError : uint8_t {
    kErrNowMeasureState = 1,
    kErrNoMeasureState = 2,
    kErrPickupTesting = 3,
    kErrMeasuring = 4,
    kErrCalibrate = 5,
    kErrFactoryMode = 6,
    kErrMemoryBusy = 7,
    kErrNoRecord = 8,
    kErrCrc = 0x80,
    kErrOutOfRange = 0x81,
    kErrUnknownCommand = 0x82,  // our own: a command the tester does not know
};

// Status words of QueryStatus.
enum StatusWord : uint16_t {
    kStatusIdle = 0,
    kStatusFinished = 1,
    kStatusMeasuring = 2,
    kStatusCalibrating = 5,
    kStatusMotorError = 260,
    kStatusOutOfRange = 516,
};

inline constexpr size_t kResultsReplySize = 332;  // fits the PC's 600-byte buffer
inline constexpr size_t kBlockReplySize = 1036;   // fits 1300
inline constexpr int kProfileBlocks = 16;
inline constexpr size_t kProfileBytes = 16384;

std::vector<uint8_t> Notification(char kind, uint8_t code = 0);

struct Conditions {
    uint8_t cutoff = 1;       // 0 0.25 mm, 1 0.8 mm, 2 2.5 mm
    uint8_t access = 4;       // sampling lengths - 1
    uint8_t range = 1;        // 0 ±20, 1 ±40, 2 ±80 µm
    uint8_t filter = 2;       // 0 R-C, 1 PC-RC, 2 Gauss, 3 D-P
    uint8_t mainDisplay = 0;  // 0 Ra, 1 Rz, 2 Rt, 3 Rq
    uint8_t unit = 0;         // 0 metric, 1 English
    uint8_t language = 0;     // 0 English, 1 Chinese
    uint16_t printOptions = 0;
    bool operator==(const Conditions&) const = default;
};

struct DateTime {
    int year = 2024, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    bool operator==(const DateTime&) const = default;
};

// Local wall-clock milliseconds since 1970-01-01 00:00 -> date and time.
DateTime ToDateTime(int64_t localMs);

// One measurement as the tester keeps it.
struct Measurement {
    Conditions conditions;
    DateTime date;
    GeneratedProfile profile;
    int samplingLengths = 5;  // M
    RoughnessParameters parameters;

    // The evaluated roughness samples in µm: the first N*M/2 of the channel.
    std::vector<double> EvaluatedRoughness() const;
    // 16384 bytes: 4096 traced then 4096 roughness samples, low byte first.
    std::vector<uint8_t> ProfileBytes() const;
    // The reply data from byte 8 on of a results reply (0xA0 or 0xA2).
    std::vector<uint8_t> ResultsData(uint8_t command, int recordNumber = 0) const;
};

// Measures with the given conditions: profile from the seed, parameters
// evaluated on the roughness channel exactly as it is sent.
Measurement MakeMeasurement(uint64_t seed, const Conditions& conditions, const DateTime& date);

struct SimOptions {
    uint64_t seed = 1;
    int measureMs = 3000;    // status "measuring" after StartMeasurement
    int calibrateMs = 2000;  // status 5 after SendCalibration
    int storedRecords = 10;  // records 1..storedRecords exist
    bool announceFinish = false;  // send "s" when a measurement ends
};

enum class FaultKind {
    Silence,       // no reply (the request is lost)
    WrongCommand,  // reply byte 6 is `value` (0: command + 1)
    TesterError,   // the command is refused with error code `value`
    DropBlock,     // profile block `value` (0xA1/0xA3) is not answered
    BadChecksum,   // the reply's checksum is corrupted
    Delay,         // the reply goes out `value` ms late
    HangUp,        // instead of replying the tester vanishes (the line hangs up)
    AnnounceWithReply,  // a status reply saying "finished" comes with an "s":
                        // value 0 right behind the reply, 1 right before it
    Truncate,      // only the first half of the reply goes out
    WrongBlock,    // a profile block's reply names the next block
};

inline constexpr int kAnyCommand = -1;
inline constexpr int kForever = -1;

struct Fault {
    FaultKind kind = FaultKind::Silence;
    int command = kAnyCommand;  // the command it applies to
    int value = 0;
    int times = kForever;  // how many replies it spoils before it is used up
    int block = -1;        // >= 0: only requests for this profile block (0xA1/0xA3)
};

// What the next measurement ends in.
enum class Outcome { Finished, MotorError, OutOfRange };

class TesterSimulator {
public:
    // Local wall-clock milliseconds since 1970 (see ToDateTime).
    using Clock = std::function<int64_t()>;
    // Without a clock the machine's local time is used.
    explicit TesterSimulator(SimOptions options = {}, Clock clock = {});

    // Bytes from the PC; returns the bytes the tester sends back. Frames may
    // be split across calls; garbage between frames is skipped.
    std::vector<uint8_t> Feed(std::span<const uint8_t> bytes);
    // Unsolicited bytes that are due (the "s" of announceFinish) and
    // delayed replies whose time has come.
    std::vector<uint8_t> Poll();
    // True once a HangUp fault struck; whoever carries the line hangs it up.
    bool HangUpDue() const { return hangUp_; }

    void AddFault(const Fault& fault);
    void ClearFaults();
    void SetOutcome(Outcome outcome) { outcome_ = outcome; }
    const SimOptions& Options() const { return options_; }
    void SetOptions(const SimOptions& options);

    const Conditions& CurrentConditions() const { return conditions_; }
    void SetConditions(const Conditions& c) { conditions_ = c; }
    uint16_t Status();  // the status word now
    bool InPickup() const { return pickup_; }
    int16_t PickupPosition();  // in 1/2048 of the range
    int CalibrationValue() const { return calibration_; }  // Ra x 100 as sent
    const Measurement* LastMeasurement() const { return last_ ? &*last_ : nullptr; }
    // Stored record `index` (record number index + 1); nullopt when missing.
    std::optional<Measurement> StoredRecord(int index);
    uint64_t FramesReceived() const { return frames_; }

private:
    std::vector<uint8_t> Handle(const std::vector<uint8_t>& frame);
    std::vector<uint8_t> Execute(uint8_t command, std::span<const uint8_t> frame);
    const Measurement* Stored(int index);
    void Advance();
    int64_t Now() const { return clock_(); }

    SimOptions options_;
    Clock clock_;
    std::vector<uint8_t> input_;
    int64_t lastInput_ = 0;
    std::vector<Fault> faults_;
    Outcome outcome_ = Outcome::Finished;

    Conditions conditions_;
    uint16_t status_ = kStatusIdle;
    bool measuring_ = false, calibrating_ = false, pickup_ = false;
    int64_t measureEnd_ = 0, calibrateEnd_ = 0, pickupSince_ = 0;
    int calibration_ = 0;
    uint64_t measurementCount_ = 0;
    std::optional<Measurement> last_;
    std::map<int, Measurement> stored_;
    std::vector<uint8_t> unsolicited_;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> delayed_;  // due time, bytes
    bool hangUp_ = false;
    uint64_t frames_ = 0;
};

}  // namespace rugolens::sim
