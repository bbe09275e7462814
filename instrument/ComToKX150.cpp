#include "instrument/ComToKX150.h"

#include "analysis/ClockDate.h"
#include "instrument/FrameCodec.h"
#include "instrument/ResultsReply.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>

namespace rugolens {

TComToKX150::TComToKX150(SerialPort& serial, InstrumentUi& ui, const LinkSettings& settings)
    : BaudCode(settings.baudCode), CheckChecksum(settings.checkChecksum), Clock(&TComToKX150::LocalNow),
      serial_(serial), ui_(ui) {}

double TComToKX150::LocalNow() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // A leap second reads as the second before it.
    return EncodeClockDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           std::min(local.tm_sec, 59), static_cast<int>(ms < 0 ? ms + 1000 : ms))
        .value_or(0.0);
}

TComToKX150::~TComToKX150() {
    if (portOpen_) {
        serial_.SetReceiveHandler(Port, {}, 1);
        serial_.Close(Port);
    }
}

uint16_t TComToKX150::ComputeCrc(const uint8_t* bytes, size_t count) {
    return frame::ComputeCrc(bytes, count);
}

int32_t TComToKX150::ReadInt32(std::span<const uint8_t> buffer, size_t offset) {
    return frame::ReadInt32(buffer, offset);
}

bool TComToKX150::ConfigurePort() {
    if (serial_.SetSpeedAndMode(Port, BaudCode, LineMode()) != 0) return false;
    if (serial_.SetFlowControl(Port, FlowMode()) != 0) return false;
    if (serial_.SetDtr(Port, DtrOn != 0) != 0) return false;
    if (HardwareFlow == 0 && serial_.SetRts(Port, RtsOn != 0) != 0) return false;
    // Three times the time 256 bytes of 10 bits take at the port's speed.
    const long tenBitBytesPerSecond = serial_.GetBaud(Port) / 10;
    if (tenBitBytesPerSecond <= 0) return false;  // a port that cannot say its speed
    const long total = 3 * (256000 / tenBitBytesPerSecond);
    serial_.SetReadTimeouts(Port, static_cast<int>(total), 100);

    // The port's thread announces arriving bytes; the instrument object may
    // only be touched on the user-interface thread, so hand it over.
    InstrumentUi* ui = &ui_;
    std::weak_ptr<char> alive = alive_;
    auto handler = [this, ui, alive](int port) {
        ui->Post([this, alive, port] {
            if (alive.lock()) ReceiveNotification(port);
        });
    };
    if (serial_.SetReceiveHandler(Port, handler, 1) != 0) return false;
    // A facility that cannot tell a hang-up leaves it to the failing reads.
    serial_.SetHangUpHandler(Port, [ui, alive, this](int) {
        ui->Post([this, alive] {
            if (alive.lock()) PortHungUp();
        });
    });
    return true;
}

size_t TComToKX150::MinimumReplyLength(uint8_t command) {
    switch (command) {
    case kx150::kQueryStatus: return 11;       // the status word in bytes 7 and 8
    case kx150::kReadConditions: return 22;    // conditions up to byte 19
    case kx150::kReadPickup: return 14;        // the position in bytes 10 and 11
    case kx150::kReadResults:
    case kx150::kReadStoredResults: return 332;  // values up to byte 329
    case kx150::kReadProfileBlock:
    case kx150::kReadStoredProfileBlock: return 10 + kBlockBytes + 2;
    default: return frame::kMinFrameSize;
    }
}

bool TComToKX150::ReadInto(int totalMs, int gapMs) {
    serial_.SetReadTimeouts(Port, totalMs, gapMs);
    uint8_t buffer[2048];
    const int n = serial_.Read(Port, buffer, static_cast<int>(sizeof buffer));
    if (n < 0) return false;
    received_.insert(received_.end(), buffer, buffer + n);
    return true;
}

void TComToKX150::TakeNotices() {
    for (;;) {
        const frame::StreamItem item = frame::NextItem(received_);
        if (item.kind == frame::ItemKind::Notice) notices_.emplace_back(item.notice, item.code);
        received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(item.consumed));
        if (item.kind == frame::ItemKind::NeedMore) break;
    }
}

bool TComToKX150::DrainInput() {
    // Whatever waits now answers no request of ours: a reply that came too
    // late, an echo, line noise. Notifications in it still count.
    bool readable = true;
    for (int round = 0; round < 16; ++round) {
        const size_t before = received_.size();
        readable = ReadInto(0, 0);
        if (!readable || received_.size() == before) break;
    }
    TakeNotices();
    received_.clear();
    return readable;
}

TComToKX150::Awaited TComToKX150::SendAndAwait(const std::vector<uint8_t>& request, int boundMs,
                                               std::vector<uint8_t>& frame) {
    using SteadyClock = std::chrono::steady_clock;
    const uint8_t command = request[6];
    // A profile block's reply repeats the request's block number (and the
    // record index) where the request has them.
    const bool isBlock = command == kx150::kReadProfileBlock || command == kx150::kReadStoredProfileBlock;
    const size_t numbered = command == kx150::kReadStoredProfileBlock ? 2 : 1;
    // How the last attempt went wrong, when it did: the caller learns of a
    // wrong command code apart from other damage.
    bool lastWrong = false;
    for (int attempt = 0; attempt <= kMaxReRequests; ++attempt) {
        if (attempt > 0) ++ReRequests;
        TakeNotices();
        received_.clear();
        if (serial_.Write(Port, request.data(), static_cast<int>(request.size())) <= 0)
            return ReadInto(0, 0) ? Awaited::Silent : Awaited::Lost;
        auto deadline = SteadyClock::now() + std::chrono::milliseconds(boundMs);
        bool damaged = false;
        bool stray = false;  // a reply that answers another command or block
        lastWrong = false;
        while (!damaged) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
            if (left <= 0) break;
            // A frame begun whose rest does not come while the line stays
            // quiet was cut short: asked for again rather than waited out.
            const size_t pending = received_.size();
            const int wait = pending > 0 ? std::min<int>(static_cast<int>(left), kCutShortMs) : static_cast<int>(left);
            if (!ReadInto(wait, 10)) return Awaited::Lost;
            if (pending > 0 && received_.size() == pending) {
                ++DamagedReplies;
                damaged = true;
                break;
            }
            for (;;) {
                frame::StreamItem item = frame::NextItem(received_);
                received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(item.consumed));
                if (item.kind == frame::ItemKind::NeedMore) break;
                if (item.kind == frame::ItemKind::Notice) {
                    notices_.emplace_back(item.notice, item.code);
                    continue;
                }
                if (item.kind == frame::ItemKind::BadFrame && CheckChecksum) {
                    ++DamagedReplies;
                    damaged = true;
                    break;
                }
                const std::vector<uint8_t>& f = item.frame;
                const bool refused = f[7] != 0 && command != kx150::kQueryStatus;
                const bool otherCommand = f[6] != command;
                const bool otherBlock = !otherCommand && !refused && isBlock &&
                                        !std::equal(f.begin() + 8, f.begin() + 8 + numbered, request.begin() + 8);
                if (otherCommand || otherBlock) {
                    // Another command's reply, a late one, or a damaged
                    // code or block number. The right reply, if it comes,
                    // comes right behind; otherwise the request goes again.
                    stray = true;
                    lastWrong = lastWrong || otherCommand;
                    deadline = std::min(deadline, SteadyClock::now() + std::chrono::milliseconds(kStrayReplyGraceMs));
                    continue;
                }
                if (!refused && f.size() < MinimumReplyLength(command)) {
                    ++DamagedReplies;  // cut short: its data would read as zeros
                    damaged = true;
                    break;
                }
                frame = std::move(item.frame);
                TakeNotices();  // what came right behind the reply
                return Awaited::Reply;
            }
        }
        if (damaged) continue;
        if (!stray) return Awaited::Silent;
        ++DamagedReplies;  // answered, but not this request: asked for again
    }
    return lastWrong ? Awaited::WrongCommand : Awaited::Damaged;
}

ExchangeResult TComToKX150::Exchange(const std::vector<uint8_t>& request, int waitMs, size_t capacity,
                                     uint8_t command, std::vector<uint8_t>& reply, bool reportErrors) {
    Busy = 1;
    reply.assign(capacity, 0);
    LastStatus = 0;
    LastReadCount = 0;
    auto finish = [this](ExchangeResult r) {
        LastExchange = r;
        Busy = 0;
        if (r == ExchangeResult::LinkLost) PortHungUp();
        HandleNotices();
        return r;
    };
    if (!portOpen_) return finish(ExchangeResult::NotSent);
    if (!DrainInput()) return finish(ExchangeResult::LinkLost);
    std::vector<uint8_t> frame;
    // The reply comes within the command's wait; a late one is still taken
    // (and only then the request counts as unanswered).
    switch (SendAndAwait(request, waitMs + kLateReplyMs, frame)) {
    case Awaited::Reply: break;
    case Awaited::Damaged:
        if (reportErrors && command != kx150::kReadProfileBlock && command != kx150::kReadStoredProfileBlock) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The tester's reply to command 0x%02X was damaged %d times running (checksum or length).",
                          command, kMaxReRequests + 1);
            ui_.ShowError(text);
        }
        return finish(ExchangeResult::BadReply);
    case Awaited::WrongCommand: return finish(ExchangeResult::WrongCommand);
    case Awaited::Silent: return finish(ExchangeResult::NoReply);
    case Awaited::Lost: return finish(ExchangeResult::LinkLost);
    }
    LastReadCount = static_cast<int>(std::min(frame.size(), capacity));
    std::copy_n(frame.begin(), LastReadCount, reply.begin());
    LastStatus = reply[7];
    if (reply[7] != 0) {
        Busy = 0;
        if (reportErrors) ReportError(reply[7]);
        return finish(ExchangeResult::TesterError);
    }
    return finish(ExchangeResult::Ok);
}

void TComToKX150::HandleNotices() {
    std::vector<std::pair<uint8_t, uint8_t>> notices;
    notices.swap(notices_);
    for (const auto& [kind, code] : notices) {
        if (kind == frame::kNoticeFinished) Announce();
        else if (kind == frame::kNoticeError) ReportError(code);
    }
}

void TComToKX150::Announce() {
    Announced = 1;
    // The measuring cycle of the windows decides itself what an "s" means.
    if (AnnouncedHandler) {
        AnnouncedHandler();
        return;
    }
    if (fetching_) return;  // the fetch under way takes this measurement
    // Fetched when the user interface is next free, not inside whatever
    // command is running now.
    std::weak_ptr<char> alive = alive_;
    ui_.Post([this, alive] {
        if (alive.lock() && Busy == 0 && !fetching_ && Announced == 1) SetState(kStateAnnounced);
    });
}

void TComToKX150::PortHungUp() {
    if (!portOpen_) return;
    HungUp = 1;
    const std::string device = serial_.DeviceName(Port);
    serial_.SetReceiveHandler(Port, {}, 1);
    serial_.Close(Port);
    portOpen_ = false;
    State = kStateDisconnected;
    const std::string message = "The tester on COM" + std::to_string(Port) + (device.empty() ? "" : " (" + device + ")") +
                                " is gone: the port hung up. Connect again when it is plugged in.";
    if (HungUpHandler) HungUpHandler(message);
    else ui_.ShowError(message);
}

ExchangeResult TComToKX150::SimpleCommand(uint8_t command, std::vector<uint8_t>& reply, bool reportErrors) {
    return Exchange(frame::BuildRequest(command, 10), kCommandWaitMs, kCommandCapacity, command, reply,
                    reportErrors);
}

void TComToKX150::ReceiveNotification(int port) {
    if (Busy == 1 || !portOpen_ || port != Port) return;
    if (!ReadInto(20, 10)) {
        PortHungUp();
        return;
    }
    // Replies nobody waits for any more are dropped with the rest.
    TakeNotices();
    received_.clear();
    HandleNotices();
}

bool TComToKX150::Connect() {
    const std::vector<uint8_t> request = frame::BuildRequest(kx150::kConnect, 10);
    Busy = 1;
    for (int p = 1; p <= 8; ++p) {
        serial_.Close(p);
        if (p == Port) portOpen_ = false;
        if (serial_.Open(p) != 0) continue;
        Port = p;
        ProbedPort = p;
        portOpen_ = true;
        auto giveUp = [&] {
            serial_.SetReceiveHandler(p, {}, 1);
            serial_.Close(p);
            portOpen_ = false;
        };
        if (!ConfigurePort()) {
            giveUp();
            continue;
        }
        DrainInput();
        std::vector<uint8_t> reply;
        // A tester answers well within the wait; a port without one costs
        // the wait and the read time-out of old.
        if (SendAndAwait(request, kConnectWaitMs + 400, reply) == Awaited::Reply && reply[7] == 0) {
            State = kStateIdle;
            HungUp = 0;
            Announced = 0;
            notices_.clear();
            Busy = 0;
            return true;
        }
        notices_.clear();
        giveUp();
    }
    Busy = 0;
    return false;
}

bool TComToKX150::Disconnect() {
    State = kStateDisconnected;
    serial_.SetReceiveHandler(Port, {}, 1);
    serial_.Close(Port);
    portOpen_ = false;
    return true;
}

int TComToKX150::QueryStatus() {
    std::vector<uint8_t> reply;
    const ExchangeResult r = SimpleCommand(kx150::kQueryStatus, reply, false);
    if (r != ExchangeResult::Ok && r != ExchangeResult::TesterError) return 0;
    // The status word spans the status byte and the byte after it, so a
    // non-zero byte 7 is part of the answer, not an error.
    LastExchange = ExchangeResult::Ok;
    return reply[7] + 256 * reply[8];
}

bool TComToKX150::ReadConditions() {
    std::vector<uint8_t> reply;
    if (SimpleCommand(kx150::kReadConditions, reply) != ExchangeResult::Ok) return false;
    // A byte outside its range leaves its field as it was.
    auto take = [&](size_t offset, uint8_t max, uint8_t& field) {
        if (reply[offset] <= max) field = reply[offset];
    };
    take(10, 2, Conditions.Cutoff);
    take(11, 4, Conditions.Access);
    take(12, 2, Conditions.Range);
    take(13, 3, Conditions.Filter);
    take(14, 3, Conditions.MainDisplay);
    if (reply[15] <= 1) {
        Conditions.Unit = reply[15];
        UnitSystem = reply[15];
    }
    take(16, 1, Conditions.Language);
    Conditions.PrintOptions = frame::ReadUInt16(reply, 18);
    return true;
}

bool TComToKX150::WriteConditions(const TConditions& c) {
    const uint8_t params[16] = {
        c.Cutoff, c.Access, c.Range, c.Filter, c.MainDisplay, c.Unit, c.Language, 0,
        static_cast<uint8_t>(c.PrintOptions & 0xFF), static_cast<uint8_t>((c.PrintOptions >> 8) & 0xFF),
    };
    std::vector<uint8_t> reply;
    if (Exchange(frame::BuildRequest(kx150::kWriteConditions, 26, params), kCommandWaitMs, kCommandCapacity,
                 kx150::kWriteConditions, reply) != ExchangeResult::Ok)
        return false;
    Conditions = c;
    return true;
}

bool TComToKX150::EnterPickup() {
    std::vector<uint8_t> reply;
    if (SimpleCommand(kx150::kEnterPickup, reply) != ExchangeResult::Ok) return false;
    State = kStatePickup;
    return true;
}

bool TComToKX150::LeavePickup() {
    std::vector<uint8_t> reply;
    if (SimpleCommand(kx150::kLeavePickup, reply) != ExchangeResult::Ok) return false;
    State = kStateIdle;
    return true;
}

double TComToKX150::ReadPickup() {
    std::vector<uint8_t> reply;
    if (Exchange(frame::BuildRequest(kx150::kReadPickup, 10), kPickupWaitMs, kPickupCapacity,
                 kx150::kReadPickup, reply) != ExchangeResult::Ok)
        return 0.0;
    const int p = frame::ReadInt16(reply, 10);
    return RangeLength() * (p / 2048.0) * 1000.0;
}

bool TComToKX150::ResetTester() {
    std::vector<uint8_t> reply;
    const ExchangeResult r = SimpleCommand(kx150::kResetTester, reply, false);
    if (r == ExchangeResult::Ok) {
        State = kStateIdle;
        return true;
    }
    // The tester refused: not idle, but nothing to show.
    if (r == ExchangeResult::TesterError) State = kStateDisconnected;
    return false;
}

bool TComToKX150::StartMeasurement() {
    std::vector<uint8_t> reply;
    if (SimpleCommand(kx150::kStartMeasurement, reply) != ExchangeResult::Ok) return false;
    State = kStateMeasuring;
    return true;
}

bool TComToKX150::SendCalibration(double ra) {
    const double hundredths = std::round(ra * 100.0);
    // Sixteen bits carry 0 .. 655.35 μm; anything else (or not a number)
    // would reach the tester as a different value.
    if (!(hundredths >= 0.0 && hundredths <= 65535.0)) {
        ui_.ShowError("Calibration value out of range: " + std::to_string(ra));
        return false;
    }
    const auto v = static_cast<uint16_t>(hundredths);
    const uint8_t params[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
    std::vector<uint8_t> reply;
    if (Exchange(frame::BuildRequest(kx150::kSendCalibration, 12, params), kCommandWaitMs, kCommandCapacity,
                 kx150::kSendCalibration, reply) != ExchangeResult::Ok)
        return false;
    State = kStateIdle;
    return true;
}

bool TComToKX150::ApplyConditions() {
    const bool written = WriteConditions(Conditions);
    // The unit switch to the record's own unit system: nothing to convert,
    // only the unit texts and the derived sets.
    SwitchUnits(UnitSystem == 0 ? 0 : 1);
    return written;
}

void TComToKX150::SetState(int s) {
    DataReady = 0;
    State = static_cast<uint8_t>(s);
    if (s == kStateAnnounced && !fetching_) FetchMeasurement();
    if (State == kStateTransferred) DataReady = 1;
}

std::string TComToKX150::ErrorMessage(int code) {
    const char* what;
    switch (code) {
    case 1: what = "Now Measure State!"; break;
    case 2: what = "No Measure State!"; break;
    case 3: what = "Pickup  Testing!"; break;
    case 4: what = "Measuring!"; break;
    case 5: what = "Calibrate!"; break;
    case 6: what = "Factory Mode!"; break;
    case 7: what = "memory busy!"; break;
    case 8: what = "Data record does not exist!"; break;
    case 0x80: what = "CRC Error!"; break;
    case 0x81: what = "Out of range!"; break;
    default: what = "Unknown error!"; break;
    }
    return std::string("Roughness Tester Error: ") + what;
}

void TComToKX150::ReportError(int code) {
    LastError = code;
    State = kStateErrorShown;
    ui_.ShowError(ErrorMessage(code));
    State = kStateDisconnected;
}

bool TComToKX150::TakeResults(uint8_t command) {
    const bool stored = command == kx150::kReadStoredResults;
    const uint8_t params[2] = {stored ? static_cast<uint8_t>(RecordIndex) : uint8_t{0}, 0};
    std::vector<uint8_t> reply;
    if (Exchange(frame::BuildRequest(command, stored ? 12 : 10, params), kCommandWaitMs, kResultsCapacity, command,
                 reply) != ExchangeResult::Ok)
        return false;
    const TResultsReply results = DecodeResultsReply(reply);
    if (stored) {
        const std::optional<double> date = results.Date();
        if (!date) {
            char text[64];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", results.Year, results.Month,
                          results.Day, results.Hour, results.Minute, results.Second);
            LastExchange = ExchangeResult::Unusable;
            ui_.ShowError(std::string("The stored record's date is not a valid date: ") + text);
            return false;
        }
        MeasuredAt = *date;
    }
    ApplyResults(results, *this);
    return true;
}

bool TComToKX150::ReadResults() { return TakeResults(kx150::kReadResults); }

bool TComToKX150::ReadStoredResults() {
    // The request carries the index in one byte.
    if (RecordIndex < 0 || RecordIndex > 255) {
        LastExchange = ExchangeResult::Unusable;
        ui_.ShowError("There is no stored record " + std::to_string(RecordIndex + 1) + " to download");
        return false;
    }
    return TakeResults(kx150::kReadStoredResults);
}

bool TComToKX150::TransferProfile(bool stored) {
    const uint8_t command = stored ? kx150::kReadStoredProfileBlock : kx150::kReadProfileBlock;
    if (!stored) MeasuredAt = Clock ? Clock() : LocalNow();
    RawByteCount = 0;
    // What does not arrive reads as zero, never as the last measurement.
    RawBytes.fill(0);
    LostBlocks = 0;
    // Reply bytes 10 .. 1033 carry the block.
    constexpr size_t kDataOffset = 10;
    std::vector<uint8_t> reply;
    for (int b = 0; b < kProfileBlocks; ++b) {
        Busy = 1;
        State = kStateTransferring;
        const uint8_t block = static_cast<uint8_t>(b);
        const uint8_t params[2] = {stored ? static_cast<uint8_t>(RecordIndex) : block, stored ? block : uint8_t{0}};
        const ExchangeResult r =
            Exchange(frame::BuildRequest(command, 12, params), kBlockWaitMs, kBlockCapacity, command, reply);
        if (r == ExchangeResult::LinkLost) {
            LostBlocks = kProfileBlocks - RawByteCount / kBlockBytes;
            return false;
        }
        if (r == ExchangeResult::WrongCommand || r == ExchangeResult::TesterError) {
            // The tester has left the transfer (or said why, already shown):
            // keep what arrived.
            LostBlocks = kProfileBlocks - RawByteCount / kBlockBytes;
            Busy = 0;
            return true;
        }
        if (r != ExchangeResult::Ok) {
            ++LostBlocks;  // nothing sent, nothing came, or damaged every time: a gap
            continue;
        }
        std::copy_n(reply.begin() + kDataOffset, kBlockBytes, RawBytes.begin() + b * kBlockBytes);
        RawByteCount += kBlockBytes;
    }
    State = kStateTransferred;
    Busy = 0;
    return true;
}

bool TComToKX150::ReadProfile() { return TransferProfile(false); }
bool TComToKX150::ReadStoredProfile() { return TransferProfile(true); }

bool TComToKX150::Decode(bool convertToEnglish) {
    try {
        if (convertToEnglish) ToEnglish();
        else DecodeProfile();
        return true;
    } catch (const std::exception& e) {
        // Counts from the tester that cannot be right: evaluate nothing.
        LastExchange = ExchangeResult::Unusable;
        ui_.ShowError(std::string("The measurement cannot be evaluated: ") + e.what());
        return false;
    }
}

bool TComToKX150::FetchMeasurement() {
    struct Fetching {
        bool& flag;
        explicit Fetching(bool& f) : flag(f) { flag = true; }
        ~Fetching() { flag = false; }
    } fetching(fetching_);
    Announced = 0;
    ClearMeasurement();
    if (!ReadConditions()) return false;
    if (!ReadResults()) return false;
    // The values arrive metric: bring them to the tester's unit now. The
    // profile, not transferred yet, is decoded in that unit below.
    if (Conditions.Unit == 1 && !Decode(true)) return false;
    if (!ReadProfile()) return false;
    if (!Decode(false)) return false;
    RefreshUnitLabels();
    DataValid = 1;
    return true;
}

bool TComToKX150::DownloadRecord() {
    struct Fetching {
        bool& flag;
        explicit Fetching(bool& f) : flag(f) { flag = true; }
        ~Fetching() { flag = false; }
    } fetching(fetching_);
    ClearMeasurement();
    if (!ReadStoredResults()) return false;
    if (!ReadStoredProfile()) return false;
    // A stored record arrives metric and is not converted: the record says
    // so, whatever unit the measurement before it was in.
    UnitSystem = 0;
    if (!Decode(false)) return false;
    RefreshUnitLabels();
    DataValid = 1;
    return true;
}

}  // namespace rugolens
