/*
 * Simulates the tester's side of the serial link. Feed collects request bytes, cuts frames out
 * with the frame codec and passes each one to Handle. Handle picks the faults that match the
 * request, lets Execute run the command against the tester's state, and then spoils, delays or
 * withholds the reply. Measuring and calibrating end lazily: Advance compares the injected clock
 * with their end times whenever a request, Status or Poll comes in, and a finished measurement is
 * then generated from the seed and a running count. Stored records are generated on first access
 * and cached; Poll hands out "s" notifications and delayed replies.
 */
#include "simulator/TesterSimulator.h"

#include "instrument/FrameCodec.h"
#include "platform/CivilDate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace rugolens::sim {

namespace {

// Adds the zone offset that localtime_r reports to the UTC milliseconds, giving the local
// wall-clock milliseconds that ToDateTime and the Clock type expect.
int64_t LocalNowMs() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    return ms + static_cast<int64_t>(local.tm_gmtoff) * 1000;
}

void Put16(std::vector<uint8_t>& d, size_t offset, uint16_t v) {
    d[offset] = static_cast<uint8_t>(v & 0xFF);
    d[offset + 1] = static_cast<uint8_t>(v >> 8);
}

// Rounds to the nearest integer and writes it as a little-endian two's-complement int32, so an Sk
// of -0.5, sent as -500, becomes the bytes 0C FE FF FF.
void Put32(std::vector<uint8_t>& d, size_t offset, double value) {
    const int32_t v = static_cast<int32_t>(std::lround(value));
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) d[offset + i] = static_cast<uint8_t>(u >> (8 * i));
}

// In a 12-byte frame, offset 9 is read (11 < 12) but offset 10 gives 0, because the last two bytes
// are never parameters.
uint8_t Param(std::span<const uint8_t> frame, size_t offset) {
    // Parameters sit before the checksum; a short frame reads zeros.
    return offset + 2 < frame.size() ? frame[offset] : 0;
}

// Derives the seed of one generated measurement from the option seed and a salt. Finished
// measurements use their running count as the salt, and stored records use 1000 + index.
uint64_t Mix(uint64_t seed, uint64_t salt) {
    SimRandom r(seed ^ (salt * 0x9E3779B97F4A7C15ull));
    return r.Next();
}

}  // namespace

// Both divisions round toward minus infinity, so times before 1970 land on the right day: -1 ms
// gives secs -1, days -1 and inDay 86399, which is 23:59:59 of the day before.
DateTime ToDateTime(int64_t localMs) {
    int64_t secs = localMs >= 0 ? localMs / 1000 : (localMs - 999) / 1000;
    int64_t days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
    const int64_t inDay = secs - days * 86400;
    DateTime dt;
    CivilFromDays(days, dt.year, dt.month, dt.day);
    dt.hour = static_cast<int>(inDay / 3600);
    dt.minute = static_cast<int>(inDay / 60 % 60);
    dt.second = static_cast<int>(inDay % 60);
    return dt;
}

std::vector<uint8_t> Notification(char kind, uint8_t code) {
    return {0x24, 0x16, static_cast<uint8_t>(kind), code, 0x0D, 0x0A};
}

// ---------------------------------------------------------------------------
// Measurements

std::vector<double> Measurement::EvaluatedRoughness() const {
    // N*M/2 samples, capped by the channel length. With M = 3 and N = 1001, that is 1501, because
    // the integer division truncates. The stored values are divided by 100 to give micrometres.
    const size_t count = std::min<size_t>(
        profile.roughness.size(),
        static_cast<size_t>(profile.pointsPerTwoCutoffs) * samplingLengths / 2);
    std::vector<double> z(count);
    for (size_t i = 0; i < count; ++i) z[i] = profile.roughness[i] / 100.0;
    return z;
}

std::vector<uint8_t> Measurement::ProfileBytes() const {
    std::vector<uint8_t> bytes(kProfileBytes, 0);
    for (int i = 0; i < kChannelSamples; ++i) {
        // Traced samples fill bytes 0 to 2*kChannelSamples - 1 and roughness samples fill the
        // bytes after them, each sample low byte first.
        Put16(bytes, 2 * i, static_cast<uint16_t>(profile.traced[i]));
        Put16(bytes, 2 * (kChannelSamples + i), static_cast<uint16_t>(profile.roughness[i]));
    }
    return bytes;
}

std::vector<uint8_t> Measurement::ResultsData(uint8_t command, int recordNumber) const {
    // Offsets below are frame offsets; the data start at frame byte 8.
    std::vector<uint8_t> f(kResultsReplySize, 0);
    Put16(f, 8, static_cast<uint16_t>(recordNumber));
    // The year goes out as years since 2000, so only 2000 to 2255 fit the byte.
    f[14] = static_cast<uint8_t>(date.year - 2000);
    f[15] = static_cast<uint8_t>(date.month);
    f[16] = static_cast<uint8_t>(date.day);
    f[17] = static_cast<uint8_t>(date.hour);
    f[18] = static_cast<uint8_t>(date.minute);
    f[19] = static_cast<uint8_t>(date.second);

    const RoughnessParameters& p = parameters;
    // Heights in nanometres, S and Sm in micrometres, Sk and Rku in thousandths.
    const double values[13] = {p.Ra, p.Rz, p.Rq, p.Rt, p.Rp, p.Rv, p.R3z,
                               p.R3y, p.RzJIS, p.Sk, p.Rku, p.Sm, p.S};
    // An Ra of 1.234 µm goes out as 1234, and an Sm of 0.0625 mm as 63, because lround rounds 62.5
    // away from zero.
    for (int i = 0; i < 13; ++i) Put32(f, 22 + 4 * i, values[i] * 1000);
    for (int i = 0; i < 100; ++i)
        Put16(f, 74 + 2 * i, static_cast<uint16_t>(std::lround(p.mrCurve[i] * 10)));
    // Only stored results carry their conditions; a live 0xA0 reply leaves frame bytes 276 to 279
    // at zero.
    if (command == kReadStoredResults) {
        f[276] = conditions.range;
        f[277] = conditions.access;
        f[278] = conditions.cutoff;
        f[279] = conditions.filter;
    }
    Put16(f, 280, static_cast<uint16_t>(samplingLengths));
    Put16(f, 282, static_cast<uint16_t>(profile.pointsPerTwoCutoffs));
    // Rpc, mr1 and mr2 in tenths.
    Put32(f, 298, p.Rpc * 10);
    Put32(f, 302, p.core.Rk * 1000);
    Put32(f, 306, p.core.Rpk * 1000);
    Put32(f, 310, p.core.Rvk * 1000);
    Put32(f, 314, p.core.mr1 * 10);
    Put32(f, 318, p.core.mr2 * 10);
    Put32(f, 322, p.RyJIS * 1000);
    Put32(f, 326, p.Rmax * 1000);
    // Keeps only the data between the header and the last two bytes, the form that ok() in Execute
    // takes.
    return {f.begin() + frame::kHeaderSize, f.end() - 2};
}

Measurement MakeMeasurement(uint64_t seed, const Conditions& conditions, const DateTime& date) {
    Measurement m;
    m.conditions = conditions;
    m.date = date;
    // access counts the sampling lengths minus one, and the clamp keeps the result within 1 to 5.
    m.samplingLengths = std::clamp(conditions.access + 1, 1, 5);
    m.profile = GenerateProfile({seed, conditions.cutoff, conditions.range});
    // Evaluated on the same integer channel that ProfileBytes sends, so the parameters agree with
    // the profile bytes.
    m.parameters = EvaluateRoughness(m.EvaluatedRoughness(), m.samplingLengths, m.profile.spacingMm);
    return m;
}

// ---------------------------------------------------------------------------
// The tester

TesterSimulator::TesterSimulator(SimOptions options, Clock clock)
    : options_(options), clock_(clock ? std::move(clock) : Clock(LocalNowMs)) {}

// Cached stored records are built from the seed, so a new seed or a new record count drops them,
// and they are generated again on their next access.
void TesterSimulator::SetOptions(const SimOptions& options) {
    if (options.seed != options_.seed || options.storedRecords != options_.storedRecords)
        stored_.clear();
    options_ = options;
}

void TesterSimulator::AddFault(const Fault& fault) { faults_.push_back(fault); }
void TesterSimulator::ClearFaults() { faults_.clear(); }

// State changes happen only here, when Status, Poll or Handle call it. A finished measurement is
// dated at measureEnd_, not at the time of the call, and takes salt ++measurementCount_ (1 for the
// first, 2 for the second). Motor and range errors set only the status, so last_ keeps the
// previous measurement.
void TesterSimulator::Advance() {
    const int64_t now = Now();
    if (measuring_ && now >= measureEnd_) {
        measuring_ = false;
        switch (outcome_) {
        case Outcome::Finished:
            status_ = kStatusFinished;
            last_ = MakeMeasurement(Mix(options_.seed, ++measurementCount_), conditions_,
                                    ToDateTime(measureEnd_));
            if (options_.announceFinish) {
                const auto s = Notification('s');
                unsolicited_.insert(unsolicited_.end(), s.begin(), s.end());
            }
            break;
        case Outcome::MotorError: status_ = kStatusMotorError; break;
        case Outcome::OutOfRange: status_ = kStatusOutOfRange; break;
        }
    }
    // Calibration always ends in idle; calibration_ keeps the value that was sent.
    if (calibrating_ && now >= calibrateEnd_) {
        calibrating_ = false;
        status_ = kStatusIdle;
    }
}

uint16_t TesterSimulator::Status() {
    Advance();
    return status_;
}

int16_t TesterSimulator::PickupPosition() {
    // The stylus drifts slowly through most of its travel, one sweep in 8 s
    // from the moment pickup mode began.
    constexpr double kPi = 3.14159265358979323846;
    const int64_t t = Now() - pickupSince_;
    // The double modulo keeps phase within [0, 1) even when the clock reads before pickupSince_: t
    // = 2000 gives phase 0.25 and position 1200, and t = -2000 gives 0.75 and -1200.
    const double phase = static_cast<double>(((t % 8000) + 8000) % 8000) / 8000.0;
    return static_cast<int16_t>(std::lround(1200.0 * std::sin(2 * kPi * phase)));
}

std::vector<uint8_t> TesterSimulator::Poll() {
    Advance();
    std::vector<uint8_t> out;
    // The announce bytes come first. Then each due delayed reply follows in the order it was
    // queued, not in order of due time, and replies that are not yet due stay queued.
    out.swap(unsolicited_);
    const int64_t now = Now();
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->first > now) {
            ++it;
            continue;
        }
        out.insert(out.end(), it->second.begin(), it->second.end());
        it = delayed_.erase(it);
    }
    return out;
}

const Measurement* TesterSimulator::Stored(int index) {
    if (index < 0 || index >= options_.storedRecords) return nullptr;
    auto it = stored_.find(index);
    if (it == stored_.end()) {
        // Every record was taken with its own settings, a day apart.
        Conditions c;
        // The settings cycle with the index. Index 0 gives cutoff 1, access 4, range 1 and filter
        // 2, which are the Conditions defaults; index 1 gives 2, 0, 2 and 3.
        c.cutoff = static_cast<uint8_t>((1 + index) % 3);
        c.access = static_cast<uint8_t>((4 + index) % 5);
        c.range = static_cast<uint8_t>((1 + index) % 3);
        c.filter = static_cast<uint8_t>((2 + index) % 4);
        const int64_t base = 19723LL * 86400000;  // 2024-01-01 00:00
        // Record index is taken at 09:00:13 plus 37 minutes per index, index days after base. From
        // index 25 the minutes run past midnight (540 + 925 min), so that record falls one day
        // further on.
        const int64_t when = base + index * 86400000LL + (9 * 3600 + index * 37 * 60 + 13) * 1000LL;
        // The record is cached in the map, whose nodes never move, so the returned pointer stays
        // valid until SetOptions clears the map.
        it = stored_.emplace(index, MakeMeasurement(Mix(options_.seed, 1000 + index), c,
                                                    ToDateTime(when))).first;
    }
    return &it->second;
}

std::optional<Measurement> TesterSimulator::StoredRecord(int index) {
    const Measurement* m = Stored(index);
    if (!m) return std::nullopt;
    // Returns a copy rather than a pointer into the cache.
    return *m;
}

std::vector<uint8_t> TesterSimulator::Feed(std::span<const uint8_t> bytes) {
    const int64_t now = Now();
    // The PC writes a request in one go; a fragment left over from more than
    // a second ago belongs to a broken frame, not to these bytes.
    if (!input_.empty() && now - lastInput_ > 1000) input_.clear();
    lastInput_ = now;
    input_.insert(input_.end(), bytes.begin(), bytes.end());

    std::vector<uint8_t> out;
    for (;;) {
        const frame::ParseResult r = frame::ParseFrame(input_);
        input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(r.consumed));
        if (r.status == frame::ParseStatus::NeedMore) break;
        // Invalid bytes without a checksum failure are garbage and are dropped, and parsing
        // resumes. If nothing was consumed, the loop ends instead of spinning forever.
        if (r.status == frame::ParseStatus::Invalid && !r.badChecksum) {
            if (r.consumed == 0) break;
            continue;
        }
        ++frames_;
        std::vector<uint8_t> reply;
        // A frame whose checksum fails still counts and is answered with kErrCrc under its own
        // command byte. Neither the command nor any fault is run for it.
        if (r.badChecksum)
            reply = frame::BuildReply(r.frame[6], kErrCrc, {});
        else
            reply = Handle(r.frame);
        out.insert(out.end(), reply.begin(), reply.end());
    }
    return out;
}

std::vector<uint8_t> TesterSimulator::Handle(const std::vector<uint8_t>& request) {
    const uint8_t command = request[6];
    // Advance runs first, so busy checks, status replies and the announce fault see up-to-date
    // state.
    Advance();

    // Faults that concern this request, each used once.
    std::vector<Fault*> hits;
    for (auto& f : faults_) {
        if (f.times == 0) continue;
        if (f.command != kAnyCommand && f.command != command) continue;
        const bool isBlock = command == kReadProfileBlock || command == kReadStoredProfileBlock;
        // For 0xA1 byte 8 holds the block; for 0xA3 byte 8 is the record index and byte 9 the
        // block.
        const int block = command == kReadProfileBlock ? Param(request, 8) : Param(request, 9);
        if (f.kind == FaultKind::DropBlock && (!isBlock || block != f.value)) continue;
        if (f.block >= 0 && (!isBlock || block != f.block)) continue;
        hits.push_back(&f);
    }
    const auto has = [&](FaultKind k) -> Fault* {
        for (Fault* f : hits)
            if (f->kind == k) return f;
        return nullptr;
    };
    // Counts of kForever (-1) are never decremented, so such faults last until ClearFaults. A
    // fault whose count reaches 0 is erased at the end.
    const auto use = [](Fault* f) {
        if (f && f->times > 0) --f->times;
    };

    std::vector<uint8_t> reply;
    // HangUp, Silence and DropBlock end the request with no reply, checked in that order. Matching
    // faults of later kinds keep their counts, because use is never called for them.
    if (Fault* f = has(FaultKind::HangUp)) {
        use(f);
        hangUp_ = true;
        return {};
    }
    if (Fault* f = has(FaultKind::Silence)) {
        use(f);
        return {};
    }
    if (Fault* f = has(FaultKind::DropBlock)) {
        use(f);
        return {};
    }
    if (Fault* f = has(FaultKind::TesterError)) {
        use(f);
        reply = frame::BuildReply(command, static_cast<uint8_t>(f->value), {});
    } else {
        reply = Execute(command, request);
    }
    if (Fault* f = has(FaultKind::WrongCommand)) {
        use(f);
        // Resealed so that only the command byte is wrong; with value 0, a reply to 0x11 names
        // 0x12.
        reply[6] = f->value ? static_cast<uint8_t>(f->value) : static_cast<uint8_t>(command + 1);
        frame::SealFrame(reply);
    }
    if (Fault* f = has(FaultKind::WrongBlock); f && (command == kReadProfileBlock || command == kReadStoredProfileBlock)) {
        use(f);
        const size_t at = command == kReadProfileBlock ? 8 : 9;
        if (reply.size() > at + 2) {
            ++reply[at];
            frame::SealFrame(reply);
        }
    }
    // This corruption comes after the reseals above, which would otherwise repair it; XOR with
    // 0x5A always changes the byte.
    if (Fault* f = has(FaultKind::BadChecksum)) {
        use(f);
        reply[reply.size() - 1] ^= 0x5A;
    }
    if (Fault* f = has(FaultKind::Truncate)) {
        use(f);
        // Integer halving: a 1036-byte block reply goes out as its first 518 bytes.
        reply.resize(reply.size() / 2);
    }
    // Only for a status reply while the status word says finished. The "s" is added whole, after
    // any truncation.
    if (Fault* f = has(FaultKind::AnnounceWithReply); f && command == kQueryStatus && status_ == kStatusFinished) {
        use(f);
        const auto s = Notification('s');
        reply.insert(f->value ? reply.begin() : reply.end(), s.begin(), s.end());
    }
    // Runs last, so the held bytes carry every other fault, and nothing goes out now. clear()
    // leaves the moved-from vector surely empty.
    if (Fault* f = has(FaultKind::Delay)) {
        use(f);
        delayed_.emplace_back(Now() + f->value, std::move(reply));
        reply.clear();
    }
    // Faults spent by an early return stay in the list until a later call reaches this line; until
    // then the times == 0 test skips them.
    std::erase_if(faults_, [](const Fault& f) { return f.times == 0; });
    return reply;
}

std::vector<uint8_t> TesterSimulator::Execute(uint8_t command, std::span<const uint8_t> req) {
    const auto ok = [command](std::span<const uint8_t> data = {}) {
        return frame::BuildReply(command, 0, data);
    };
    const auto error = [command](uint8_t code) { return frame::BuildReply(command, code, {}); };
    // What keeps the tester from starting something new.
    const auto busy = [this]() -> uint8_t {
        if (measuring_) return kErrMeasuring;
        if (calibrating_) return kErrCalibrate;
        if (pickup_) return kErrPickupTesting;
        return 0;
    };

    switch (command) {
    case kConnect: {
        // The reply data is 8 bytes: 1, 0, then the stored record count capped at 99, with the
        // rest zero.
        const uint8_t data[8] = {1, 0, static_cast<uint8_t>(std::clamp(options_.storedRecords, 0, 99))};
        return ok(data);
    }
    case kQueryStatus: {
        // The status word is byte 7 (low) + 256 x byte 8.
        const uint8_t data[2] = {static_cast<uint8_t>(status_ >> 8), 0};
        return frame::BuildReply(command, static_cast<uint8_t>(status_ & 0xFF), data);
    }
    case kReadConditions: {
        std::vector<uint8_t> d(12, 0);  // frame bytes 8..19
        d[2] = conditions_.cutoff;
        d[3] = conditions_.access;
        d[4] = conditions_.range;
        d[5] = conditions_.filter;
        d[6] = conditions_.mainDisplay;
        d[7] = conditions_.unit;
        d[8] = conditions_.language;
        // printOptions goes out low byte first at frame bytes 18 and 19.
        Put16(d, 10, conditions_.printOptions);
        return ok(d);
    }
    case kWriteConditions: {
        if (measuring_) return error(kErrMeasuring);
        Conditions c;
        // Every field is checked before conditions_ changes, so an out-of-range value leaves the
        // old conditions whole. Frame byte 15 is not read, and only measuring blocks this command.
        c.cutoff = Param(req, 8);
        c.access = Param(req, 9);
        c.range = Param(req, 10);
        c.filter = Param(req, 11);
        c.mainDisplay = Param(req, 12);
        c.unit = Param(req, 13);
        c.language = Param(req, 14);
        c.printOptions = static_cast<uint16_t>(Param(req, 16) | (Param(req, 17) << 8));
        if (c.cutoff > 2 || c.access > 4 || c.range > 2 || c.filter > 3 || c.mainDisplay > 3 ||
            c.unit > 1 || c.language > 1)
            return error(kErrOutOfRange);
        conditions_ = c;
        return ok();
    }
    case kEnterPickup:
        if (measuring_) return error(kErrMeasuring);
        if (calibrating_) return error(kErrCalibrate);
        // The sweep restarts only on entering pickup, so a repeated EnterPickup keeps the stylus
        // phase.
        if (!pickup_) pickupSince_ = Now();
        pickup_ = true;
        return ok();
    case kLeavePickup:
        pickup_ = false;
        return ok();
    case kReadPickup: {
        std::vector<uint8_t> d(4, 0);  // position at frame bytes 10-11
        Put16(d, 2, static_cast<uint16_t>(PickupPosition()));
        return ok(d);
    }
    case kResetTester:
        // Drops a running measurement or calibration without a result; last_, the stored records
        // and the faults stay as they are.
        measuring_ = calibrating_ = pickup_ = false;
        status_ = kStatusIdle;
        return ok();
    case kStartMeasurement:
        if (uint8_t e = busy()) return error(e);
        measuring_ = true;
        status_ = kStatusMeasuring;
        // The end time is fixed here, and Advance finishes the measurement at its first call on or
        // after that time.
        measureEnd_ = Now() + options_.measureMs;
        return ok();
    case kSendCalibration:
        if (uint8_t e = busy()) return error(e);
        // The low byte comes from frame byte 8, the high byte from byte 9.
        calibration_ = Param(req, 8) | (Param(req, 9) << 8);
        calibrating_ = true;
        status_ = kStatusCalibrating;
        calibrateEnd_ = Now() + options_.calibrateMs;
        return ok();
    case kReadResults:
    case kReadProfileBlock: {
        if (measuring_) return error(kErrMeasuring);
        // Calibrating does not block reading; a running measurement or the lack of any finished
        // one does.
        if (!last_) return error(kErrNoMeasureState);
        if (command == kReadResults) return ok(last_->ResultsData(command));
        const int block = Param(req, 8);
        if (block >= kProfileBlocks) return error(kErrOutOfRange);
        std::vector<uint8_t> d(2 + 1024, 0);  // profile bytes at frame bytes 10..1033
        d[0] = static_cast<uint8_t>(block);
        const auto bytes = last_->ProfileBytes();
        // 16 blocks of 1024 bytes cover all 16384 profile bytes; block 15 takes bytes 15360 to
        // 16383.
        std::copy_n(bytes.begin() + block * 1024, 1024, d.begin() + 2);
        return ok(d);
    }
    case kReadStoredResults:
    case kReadStoredProfileBlock: {
        if (measuring_) return error(kErrMeasuring);
        const int index = Param(req, 8);
        const Measurement* m = Stored(index);
        if (!m) return error(kErrNoRecord);
        // The record number is index + 1, so index 0 reports record 1.
        if (command == kReadStoredResults) return ok(m->ResultsData(command, index + 1));
        const int block = Param(req, 9);
        if (block >= kProfileBlocks) return error(kErrOutOfRange);
        std::vector<uint8_t> d(2 + 1024, 0);
        // The reply echoes the index in frame byte 8 and the block in byte 9, the byte that
        // WrongBlock increments.
        d[0] = static_cast<uint8_t>(index);
        d[1] = static_cast<uint8_t>(block);
        const auto bytes = m->ProfileBytes();
        std::copy_n(bytes.begin() + block * 1024, 1024, d.begin() + 2);
        return ok(d);
    }
    default:
        return error(kErrUnknownCommand);
    }
}

}  // namespace rugolens::sim
