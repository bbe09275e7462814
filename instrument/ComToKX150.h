// The instrument object: the program's one connection to the tester and the
// owner of the measurement record. One thread owns it: the command-line tool
// calls it directly, the windows through the link thread (app/LinkWorker).
// An exchange drains what is waiting on the line, writes the request and
// waits, up to a bound, for the reply that answers it: sync bytes, length
// and checksum checked, the command code and block number matched, a damaged
// reply requested again. Notifications met on the way are kept and handled
// when the exchange ends; `Busy` keeps the receive notification out meanwhile.
#pragma once

#include "analysis/MeasurementRecord.h"
#include "instrument/InstrumentUi.h"
#include "platform/SerialPort.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rugolens {

// Command codes of the tester.
namespace kx150 {
inline constexpr uint8_t kConnect = 0x10;
inline constexpr uint8_t kQueryStatus = 0x11;
inline constexpr uint8_t kReadConditions = 0x20;
inline constexpr uint8_t kWriteConditions = 0x21;
inline constexpr uint8_t kEnterPickup = 0x90;
inline constexpr uint8_t kLeavePickup = 0x91;
inline constexpr uint8_t kReadPickup = 0x92;
inline constexpr uint8_t kResetTester = 0x93;
inline constexpr uint8_t kStartMeasurement = 0x9A;
inline constexpr uint8_t kSendCalibration = 0x9B;
inline constexpr uint8_t kReadResults = 0xA0;
inline constexpr uint8_t kReadProfileBlock = 0xA1;
inline constexpr uint8_t kReadStoredResults = 0xA2;
inline constexpr uint8_t kReadStoredProfileBlock = 0xA3;

// Status words of QueryStatus.
inline constexpr int kStatusIdle = 0;
inline constexpr int kStatusFinished = 1;
inline constexpr int kStatusCalibrating = 5;
inline constexpr int kStatusMotorError = 0x0104;
inline constexpr int kStatusOutOfRange = 0x0204;
}  // namespace kx150

// Link states.
enum : uint8_t {
    kStateIdle = 0,          // connected and idle
    kStateDisconnected = 1,  // not connected, or the last command ended in a tester error
    kStateTransferred = 2,   // a measurement has just been transferred
    kStateAnnounced = 3,     // the tester announced a finished measurement
    kStatePickup = 4,
    kStateMeasuring = 5,
    kStateTransferring = 6,  // fetching profile blocks
    kStateErrorShown = 7,    // an error message is on screen
};

// How the last exchange ended, for callers that tell the user why a command
// failed (the command itself only answers true or false).
enum class ExchangeResult {
    Ok,
    NotSent,       // the write transferred nothing
    NoReply,       // no reply answered the request within its wait and the
                   // allowance for a late reply
    WrongCommand,  // byte 6 of the reply is not the command sent
    TesterError,   // byte 7 of the reply is an error code
    Unusable,      // the reply arrived but what it says cannot be used (an
                   // impossible date or sampling geometry); the reason was shown
    BadReply,      // every reply failed its checks (checksum, length), also
                   // after the re-requests
    LinkLost,      // the port hung up: the tester is gone
};

class TComToKX150 : public TMeasurementRecord {
public:
    // Takes the speed code and the checksum check from `settings`; opens no
    // port. `serial` and `ui` must outlive the object.
    TComToKX150(SerialPort& serial, InstrumentUi& ui, const LinkSettings& settings = {});
    ~TComToKX150() override;

    // Link fields.
    int32_t Port = 1;        // COM port in use, 1..8
    int32_t BaudCode = kDefaultBaudCode;
    int32_t Parity = 0;      // line mode = Parity + DataBits + StopBits: 8N1
    int32_t DataBits = 3;
    int32_t StopBits = 0;
    uint8_t HardwareFlow = 0;
    uint8_t SoftwareFlow = 0;
    uint8_t DtrOn = 1;
    uint8_t RtsOn = 1;
    uint8_t State = kStateDisconnected;
    int32_t ProbedPort = 0;  // the port being probed
    uint8_t Busy = 0;        // 1 while an exchange waits for its reply

    ExchangeResult LastExchange = ExchangeResult::Ok;
    uint8_t LastStatus = 0;  // byte 7 of the last reply read
    int LastReadCount = 0;   // bytes of the reply the last exchange took

    // Reply checking. The checksum check can be turned off for a tester
    // whose firmware sends wrong checksums (LinkSettings::checkChecksum).
    bool CheckChecksum = true;
    int DamagedReplies = 0;  // replies that failed their checks, all told
    int ReRequests = 0;      // requests sent again because of them

    // 1 once an "s" arrived that no fetch has taken yet; the command-line
    // tool looks at it between polls.
    uint8_t Announced = 0;
    // When set, every "s" calls this instead of fetching the measurement
    // here: the measuring cycle of the windows decides when to fetch.
    std::function<void()> AnnouncedHandler;
    // 1 after the port hung up, until the next successful Connect.
    uint8_t HungUp = 0;
    // When set, a hang-up calls this with its message instead of showing it.
    std::function<void(const std::string&)> HungUpHandler;

    // The moment a fetched measurement was taken, as days since 1899-12-30 in
    // local time. Tests pin it; by default it is the machine's clock.
    std::function<double()> Clock;
    static double LocalNow();

    int LineMode() const { return Parity + DataBits + StopBits; }
    int FlowMode() const { return (HardwareFlow ? 3 : 0) + (SoftwareFlow ? 12 : 0); }

    // Speed, line mode, flow control, DTR/RTS, read time-outs and the receive
    // notification of the open port `Port`; false at the first call that fails.
    bool ConfigurePort();

    static uint16_t ComputeCrc(const uint8_t* bytes, size_t count);
    static int32_t ReadInt32(std::span<const uint8_t> buffer, size_t offset);

    // One request-reply exchange. The reply is taken as soon as the frame
    // that answers the request is complete, and waited for up to `waitMs`
    // plus kLateReplyMs. `reply` is `capacity` bytes, zero-filled behind the
    // frame. A tester error runs ReportError when `reportErrors` is set; a
    // reply that stays damaged is shown too, except for profile blocks.
    ExchangeResult Exchange(const std::vector<uint8_t>& request, int waitMs, size_t capacity,
                            uint8_t command, std::vector<uint8_t>& reply, bool reportErrors = true);

    // Bytes arrived while no exchange waits: "s" announces a finished
    // measurement, "e" an error with its code in byte 3.
    void ReceiveNotification(int port);

    // Probes ports 1-8 with the connect request; leaves the first port that
    // answers open.
    bool Connect();
    // Always true.
    bool Disconnect();

    // The commands. Each returns true on success; QueryStatus its status word
    // (0 when the exchange fails) and ReadPickup the stylus position (0 on failure).
    int QueryStatus();
    bool ReadConditions();
    bool WriteConditions(const TConditions& conditions);
    bool EnterPickup();
    bool LeavePickup();
    double ReadPickup();  // μm, or μin when the tester is set to English
    bool ResetTester();
    bool StartMeasurement();
    // `ra` in μm; the tester takes hundredths in 16 bits.
    bool SendCalibration(double ra);
    // Writes the record's own conditions, then brings the unit texts and the
    // derived sets up to date.
    bool ApplyConditions();

    // DataReady 0, State s; s = 3 fetches the announced measurement (not
    // while a fetch runs: that fetch takes it).
    void SetState(int s);
    // The port hung up (the device was unplugged, the other side of a
    // pseudo-terminal closed): State 1, the port closed, the message shown
    // or handed to HungUpHandler. Nothing when the port is not open.
    void PortHungUp();
    // The serial facility, for the link thread that owns this object.
    SerialPort& Serial() const { return serial_; }
    // The error procedure: LastError, the message, then State 1.
    void ReportError(int code);
    // The message shown for a tester error code (UTF-8).
    static std::string ErrorMessage(int code);

    // Transfers the measurement the tester has just finished: conditions,
    // results, the 16 profile blocks, then decoding. True when all of it
    // arrived (lost profile blocks still count as arrived, see ReadProfile).
    virtual bool FetchMeasurement();
    // Transfers the stored record RecordIndex (0 = the tester's record 1).
    bool DownloadRecord();

    // One results exchange each (0xA0 the measurement just taken, 0xA2 the
    // stored record RecordIndex), decoded into the record; see ResultsReply.h.
    // The stored record also sets Range, Access, Cutoff, Filter and
    // MeasuredAt; an impossible date is shown and fails the exchange.
    bool ReadResults();
    bool ReadStoredResults();

    // The 16 profile blocks into RawBytes. ReadProfile first sets MeasuredAt
    // from Clock. RawBytes start zeroed: a block that gets no good reply
    // stays zero, is not counted in RawByteCount and counts in LostBlocks.
    // A reply with another command code ends the transfer with what has
    // arrived, State staying 6; a tester error is shown and ends it likewise.
    // Both report success, so the measurement is decoded from the blocks
    // received and marked incomplete. The port hanging up fails the transfer.
    bool ReadProfile();
    bool ReadStoredProfile();

    // Waits and reply capacities of the commands.
    static constexpr int kConnectWaitMs = 200;
    static constexpr int kCommandWaitMs = 500;
    static constexpr int kPickupWaitMs = 50;
    static constexpr size_t kConnectCapacity = 256;
    static constexpr size_t kCommandCapacity = 64;
    static constexpr size_t kPickupCapacity = 16;
    static constexpr size_t kNotificationCapacity = 256;
    static constexpr int kBlockWaitMs = 100;
    static constexpr size_t kResultsCapacity = 600;
    static constexpr size_t kBlockCapacity = 1300;
    static constexpr int kProfileBlocks = 16;
    static constexpr int kBlockBytes = 1024;
    // How long after its wait a reply may still come before it counts as
    // lost, and how often a damaged reply is asked for again.
    static constexpr int kLateReplyMs = 1000;
    static constexpr int kMaxReRequests = 2;
    // A frame whose rest does not follow within this quiet time was cut
    // short; a reply to another command or block is followed by the right
    // one within the grace, if at all.
    static constexpr int kCutShortMs = 300;
    static constexpr int kStrayReplyGraceMs = 300;
    // The least length of a good reply to `command` (its data offsets plus
    // the checksum); a tester error reply is a bare 10-byte frame.
    static size_t MinimumReplyLength(uint8_t command);

protected:
    SerialPort& serial_;
    InstrumentUi& ui_;

    // A 10-byte request without parameters, answered in 64 bytes after 500 ms.
    ExchangeResult SimpleCommand(uint8_t command, std::vector<uint8_t>& reply, bool reportErrors = true);

private:
    enum class Awaited { Reply, Damaged, WrongCommand, Silent, Lost };
    // Writes `request` and waits up to boundMs for the frame that answers
    // it; damaged replies are requested again up to kMaxReRequests times.
    Awaited SendAndAwait(const std::vector<uint8_t>& request, int boundMs, std::vector<uint8_t>& frame);
    // Reads what arrives within totalMs (gapMs between bytes) into the
    // receive buffer; false when the port failed.
    bool ReadInto(int totalMs, int gapMs);
    // Throws away what waits on the line, keeping the notifications in it;
    // false when the port cannot be read any more.
    bool DrainInput();
    // Moves the notifications out of the receive buffer, dropping what
    // comes before them; an unfinished tail stays.
    void TakeNotices();
    // Notifications met during an exchange, handled once it has ended.
    void HandleNotices();
    void Announce();
    bool TransferProfile(bool stored);
    bool TakeResults(uint8_t command);
    // Decoding and post-processing of a transfer; a refusal is shown.
    bool Decode(bool convertToEnglish);

    bool portOpen_ = false;
    bool fetching_ = false;  // a fetch runs: an "s" meanwhile is the same measurement
    std::vector<uint8_t> received_;  // bytes read and not yet taken apart
    std::vector<std::pair<uint8_t, uint8_t>> notices_;  // kind and code
    // Notifications queued for the user-interface thread check this is alive.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

}  // namespace rugolens
