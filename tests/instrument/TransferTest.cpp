// The measurement transfer over a real pseudo-terminal with the tester
// simulator: fetch, stored-record download, lost and refused blocks.
#include "analysis/ClockDate.h"
#include "instrument/ComToKX150.h"
#include "instrument/FrameCodec.h"
#include "platform/PosixSerialPort.h"
#include "simulator/PtySimulator.h"
#include "simulator/SimControl.h"
#include "tests/instrument/RecordingTester.h"
#include "tests/instrument/TestUi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace rugolens {
namespace {

using test::RecordingTester;
using test::TestUi;
using Bytes = std::vector<uint8_t>;
using K = ParameterKind;

const std::string kColon = ": ";
constexpr double kPinnedNow = 45351.5;  // 2024-02-29 12:00

// CPU time of the whole process while f runs, in milliseconds.
template <class F>
double CpuMsDuring(F f) {
    auto ms = [] {
        rusage r{};
        getrusage(RUSAGE_SELF, &r);
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    const double before = ms();
    f();
    return ms() - before;
}

// What the record holds of a value the tester sent rounded to thousandths.
double Sent(double v, double scale = 1000) { return std::lround(v * scale) / scale; }
// Micrometres to microinches, the way the record converts them.
double MmToMilMicro(double um) { return TMeasurementRecord::MmToMil(um / 1000.0) * 1000.0; }

class Transfer : public ::testing::Test {
protected:
    void Open(const std::string& device) {
        serial = std::make_unique<PosixSerialPort>(std::array<std::string, 8>{device});
        kx = std::make_unique<TComToKX150>(*serial, ui);
        kx->Clock = [] { return kPinnedNow; };
        ASSERT_TRUE(kx->Connect());
    }

    // Starts a measurement and polls until the tester reports it finished.
    void Measure() {
        ASSERT_TRUE(kx->StartMeasurement());
        for (int i = 0; i < 50 && kx->QueryStatus() != kx150::kStatusFinished; ++i) ui.Sleep(20);
        ASSERT_EQ(kx->QueryStatus(), kx150::kStatusFinished);
    }

    // Profile bytes the record holds, block by block.
    Bytes Block(int b) const { return Bytes(kx->RawBytes.begin() + b * 1024, kx->RawBytes.begin() + (b + 1) * 1024); }

    static sim::SimOptions Quick() {
        sim::SimOptions o;
        o.measureMs = 0;
        return o;
    }

    TestUi ui;
    std::unique_ptr<PosixSerialPort> serial;
    std::unique_ptr<TComToKX150> kx;
};

TEST_F(Transfer, CompleteFetch) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    tester.With([](sim::TesterSimulator& t) { t.SetOptions(Quick()); });
    Open(tester.SlavePath());
    Measure();
    const sim::Measurement m = tester.With([](sim::TesterSimulator& t) { return *t.LastMeasurement(); });
    kx->MeasuredAt = 1.0;
    tester.ClearFrames();

    ASSERT_TRUE(kx->FetchMeasurement());
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(kx->State, kStateTransferred);
    EXPECT_EQ(kx->Busy, 0);
    EXPECT_EQ(kx->DataValid, 1);
    EXPECT_EQ(kx->MeasuredAt, kPinnedNow);

    // The requests: conditions, results, then blocks 0..15 in byte 8.
    const auto frames = tester.Frames();
    ASSERT_EQ(frames.size(), 18u);
    EXPECT_EQ(frames[0][6], 0x20);
    EXPECT_EQ(frames[1], frame::BuildRequest(0xA0, 10));
    for (uint8_t b = 0; b < 16; ++b) {
        const uint8_t params[2] = {b, 0};
        EXPECT_EQ(frames[2 + b], frame::BuildRequest(0xA1, 12, params)) << int(b);
    }

    EXPECT_EQ(kx->RawByteCount, 16384);
    EXPECT_EQ(kx->SampleCount, 4096);
    EXPECT_TRUE(std::equal(kx->RawBytes.begin(), kx->RawBytes.end(), m.ProfileBytes().begin()));
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(kx->ProfileSamples[i], m.profile.traced[i] / 100.0) << i;
        ASSERT_EQ(kx->RoughnessSamples[i], m.profile.roughness[i] / 100.0) << i;
        ASSERT_EQ(kx->RoughnessSamples[i], kx->ProfileSamples[4096 + i]) << i;
    }
    EXPECT_EQ(kx->PointsPerTwoCutoffs, 1302);
    EXPECT_EQ(kx->SamplingLengths, 5);
    EXPECT_EQ(kx->EvaluationCount, 3255);

    const sim::RoughnessParameters& p = m.parameters;
    EXPECT_DOUBLE_EQ(kx->KX160Set.Find(K::Ra)->value, Sent(p.Ra));
    EXPECT_DOUBLE_EQ(kx->KX160Set.Find(K::Rmax)->value, Sent(p.Rmax));
    EXPECT_DOUBLE_EQ(kx->KX160Set.Find(K::Rpc)->value, Sent(p.Rpc, 10));
    EXPECT_DOUBLE_EQ(kx->KX160Set.Find(K::mr2)->value, Sent(p.core.mr2, 10));
    EXPECT_DOUBLE_EQ(kx->ISOSet.At(0)->value, Sent(p.Ra));
    EXPECT_EQ(kx->KX160Set.Find(K::Ra)->unit, " μm");
    for (int i = 0; i < 100; ++i) ASSERT_EQ(kx->MrCurveRaw[i], std::lround(p.mrCurve[i] * 10)) << i;
    EXPECT_DOUBLE_EQ(kx->MrCurve[42], kx->MrCurveRaw[42] / 10.0);
    EXPECT_EQ(kx->ClockYear, m.date.year);
    EXPECT_EQ(kx->ClockMonth, m.date.month);
    EXPECT_EQ(kx->ClockSecond, m.date.second);
}

TEST_F(Transfer, EnglishTesterGivesValuesAndProfileInMicroinches) {
    sim::PtySimulator tester(Quick());
    ASSERT_TRUE(tester.Start()) << tester.Error();
    tester.With([](sim::TesterSimulator& t) {
        sim::Conditions c;
        c.unit = 1;
        t.SetConditions(c);
    });
    Open(tester.SlavePath());
    Measure();
    const sim::Measurement m = tester.With([](sim::TesterSimulator& t) { return *t.LastMeasurement(); });

    ASSERT_TRUE(kx->FetchMeasurement());
    EXPECT_EQ(kx->UnitSystem, 1);
    EXPECT_NEAR(kx->KX160Set.Find(K::Ra)->value, Sent(m.parameters.Ra) * kMmToMil, 1e-9);
    EXPECT_NEAR(kx->KX160Set.Find(K::Rpc)->value, Sent(m.parameters.Rpc, 10) * kMilToMm, 1e-12);
    EXPECT_EQ(kx->KX160Set.Find(K::Ra)->unit, " μin");
    EXPECT_EQ(kx->KX160Set.Find(K::Sm)->unit, " mil");
    // Both channels in microinches, like the values beside them.
    EXPECT_DOUBLE_EQ(kx->ProfileSamples[7], MmToMilMicro(m.profile.traced[7] / 100.0));
    EXPECT_DOUBLE_EQ(kx->ProfileSamples[4096 + 7], MmToMilMicro(m.profile.roughness[7] / 100.0));
    EXPECT_DOUBLE_EQ(kx->RoughnessSamples[7], kx->ProfileSamples[4096 + 7]);
}

// Faults during the sixteen blocks. Each case spoils one block (5, 7 or 3).
TEST_F(Transfer, FaultsDuringTheBlocks) {
    const struct {
        const char* what;
        sim::FaultKind kind;
        int value;
        int block;
        int byteCount;
        uint8_t state;
        const char* message;
    } cases[] = {
        // A lost block leaves a gap; the rest land at their places.
        {"dropped block", sim::FaultKind::DropBlock, 5, -1, 15 * 1024, kStateTransferred, nullptr},
        // Another command's reply, again on every request, ends the
        // transfer, reported as success.
        {"wrong command", sim::FaultKind::WrongCommand, 0, 7, 7 * 1024, kStateTransferring, nullptr},
        // A tester error is shown and ends the transfer, reported as success.
        {"tester error", sim::FaultKind::TesterError, 7, 3, 3 * 1024, kStateDisconnected, "memory busy!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::PtySimulator tester(Quick());
        ASSERT_TRUE(tester.Start()) << tester.Error();
        ui.errors.clear();
        Open(tester.SlavePath());
        Measure();
        const Bytes sent = tester.With([](sim::TesterSimulator& t) { return t.LastMeasurement()->ProfileBytes(); });
        kx->RawBytes.fill(0xAB);
        sim::Fault f{c.kind, sim::kReadProfileBlock, c.value, 1};
        f.block = c.block;
        if (c.kind == sim::FaultKind::WrongCommand) f.times = sim::kForever;
        tester.AddFault(f);

        ASSERT_TRUE(kx->FetchMeasurement());
        EXPECT_EQ(kx->DataValid, 1);
        EXPECT_EQ(kx->RawByteCount, c.byteCount);
        EXPECT_EQ(kx->SampleCount, c.byteCount / 4);
        EXPECT_EQ(kx->State, c.state);
        EXPECT_EQ(kx->Busy, 0);
        EXPECT_EQ(kx->LostBlocks, 16 - c.byteCount / 1024);
        EXPECT_TRUE(kx->Incomplete());
        if (c.message) {
            ASSERT_EQ(ui.errors.size(), 1u);
            EXPECT_EQ(ui.errors[0], "Roughness Tester Error" + kColon + c.message);
            EXPECT_EQ(kx->LastError, c.value);
        } else {
            EXPECT_TRUE(ui.errors.empty());
        }
        const int spoiled = c.kind == sim::FaultKind::DropBlock ? c.value : c.block;
        for (int b = 0; b < 16; ++b) {
            const bool arrived = c.kind == sim::FaultKind::DropBlock ? b != spoiled : b < spoiled;
            // What did not arrive is zero, never the last measurement's bytes.
            const Bytes expected = arrived ? Bytes(sent.begin() + b * 1024, sent.begin() + (b + 1) * 1024)
                                           : Bytes(1024, 0);
            EXPECT_EQ(Block(b), expected) << "block " << b;
        }
        kx->Disconnect();
    }
}

// Every damaged reply to a profile block is asked for again: cut short, with
// a wrong command code, a wrong block number or a wrong checksum. Spoiled
// once, the measurement arrives whole; spoiled on every request, the block
// is lost after two re-requests.
TEST_F(Transfer, DamagedBlockRepliesAreAskedForAgain) {
    const struct {
        const char* fault;
        bool everyTime;
        int lostBlocks;
        uint8_t state;
    } cases[] = {
        {"truncate:0xA1@3", false, 0, kStateTransferred},
        {"wrong-code:0xA1@3", false, 0, kStateTransferred},
        {"wrong-block@3", false, 0, kStateTransferred},
        {"bad-checksum:0xA1@3", false, 0, kStateTransferred},
        {"truncate:0xA1@3", true, 1, kStateTransferred},
        {"wrong-block@3", true, 1, kStateTransferred},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + (c.everyTime ? " every time" : " once"));
        sim::PtySimulator tester(Quick());
        ASSERT_TRUE(tester.Start()) << tester.Error();
        ui.errors.clear();
        Open(tester.SlavePath());
        Measure();
        const Bytes sent = tester.With([](sim::TesterSimulator& t) { return t.LastMeasurement()->ProfileBytes(); });
        std::optional<sim::Fault> f = sim::ParseFault(std::string(c.fault) + (c.everyTime ? "" : "*1"));
        ASSERT_TRUE(f);
        tester.AddFault(*f);
        const int before = kx->ReRequests;

        ASSERT_TRUE(kx->FetchMeasurement());
        EXPECT_EQ(kx->ReRequests - before, c.everyTime ? TComToKX150::kMaxReRequests : 1);
        EXPECT_EQ(kx->LostBlocks, c.lostBlocks);
        EXPECT_EQ(kx->State, c.state);
        EXPECT_TRUE(ui.errors.empty());
        EXPECT_EQ(Block(3), c.lostBlocks ? Bytes(1024, 0) : Bytes(sent.begin() + 3 * 1024, sent.begin() + 4 * 1024));
        EXPECT_EQ(Block(4), Bytes(sent.begin() + 4 * 1024, sent.begin() + 5 * 1024));
        kx->Disconnect();
    }
}

TEST_F(Transfer, AnnouncedMeasurementIsFetchedByTheNotification) {
    sim::SimOptions o;
    // Longer than the start command's exchange: an "s" arriving while an
    // exchange waits would be read as part of its reply.
    o.measureMs = 800;
    o.announceFinish = true;
    sim::PtySimulator tester(o);
    ASSERT_TRUE(tester.Start()) << tester.Error();
    Open(tester.SlavePath());
    ASSERT_TRUE(kx->StartMeasurement());

    ASSERT_TRUE(ui.PumpUntil([&] { return kx->State == kStateTransferred; }, 10000))
        << "state " << int(kx->State);
    EXPECT_EQ(kx->DataReady, 1);
    EXPECT_EQ(kx->DataValid, 1);
    EXPECT_EQ(kx->RawByteCount, 16384);
    EXPECT_EQ(kx->MeasuredAt, kPinnedNow);
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(Transfer, DownloadOfAStoredRecord) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    // The tester shows English units: a download is not converted.
    tester.With([](sim::TesterSimulator& t) {
        sim::Conditions c;
        c.unit = 1;
        t.SetConditions(c);
    });
    Open(tester.SlavePath());
    ASSERT_TRUE(kx->ReadConditions());
    kx->UnitSystem = 0;
    const sim::Measurement m = tester.With([](sim::TesterSimulator& t) { return *t.StoredRecord(2); });
    tester.ClearFrames();

    kx->RecordIndex = 2;  // the tester's record 3
    ASSERT_TRUE(kx->DownloadRecord());
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(kx->DataValid, 1);
    EXPECT_EQ(kx->State, kStateTransferred);
    const auto frames = tester.Frames();
    ASSERT_EQ(frames.size(), 17u);
    const uint8_t results[2] = {2, 0};
    EXPECT_EQ(frames[0], frame::BuildRequest(0xA2, 12, results));
    const uint8_t block9[2] = {2, 9};
    EXPECT_EQ(frames[10], frame::BuildRequest(0xA3, 12, block9));

    EXPECT_EQ(kx->RawByteCount, 16384);
    EXPECT_TRUE(std::equal(kx->RawBytes.begin(), kx->RawBytes.end(), m.ProfileBytes().begin()));
    EXPECT_EQ(kx->Conditions.Range, m.conditions.range);
    EXPECT_EQ(kx->Conditions.Access, m.conditions.access);
    EXPECT_EQ(kx->Conditions.Cutoff, m.conditions.cutoff);
    EXPECT_EQ(kx->Conditions.Filter, m.conditions.filter);
    EXPECT_EQ(kx->SamplingLengths, m.samplingLengths);
    EXPECT_EQ(kx->MeasuredAt, *EncodeClockDate(m.date.year, m.date.month, m.date.day, m.date.hour, m.date.minute,
                                               m.date.second));
    EXPECT_EQ(kx->UnitSystem, 0);
    EXPECT_DOUBLE_EQ(kx->KX160Set.Find(K::Ra)->value, Sent(m.parameters.Ra));
}

TEST_F(Transfer, DownloadFailures) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    Open(tester.SlavePath());

    // Nothing stored under record 51.
    kx->RecordIndex = 50;
    EXPECT_FALSE(kx->DownloadRecord());
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], "Roughness Tester Error" + kColon + "Data record does not exist!");
    EXPECT_EQ(kx->LastError, 8);
    EXPECT_EQ(kx->DataValid, 0);
    EXPECT_EQ(kx->State, kStateDisconnected);

    // A stored record dated 30 February.
    const sim::Measurement m = tester.With([](sim::TesterSimulator& t) { return *t.StoredRecord(0); });
    Bytes data = m.ResultsData(0xA2, 1);
    data[15 - 8] = 2;
    data[16 - 8] = 30;
    tester.Override(0xA2, frame::BuildReply(0xA2, 0, data));
    tester.ClearFrames();
    kx->RecordIndex = 0;
    kx->MeasuredAt = 7.0;
    EXPECT_FALSE(kx->DownloadRecord());
    ASSERT_EQ(ui.errors.size(), 2u);
    EXPECT_NE(ui.errors[1].find("2024-02-30 09:00:13"), std::string::npos) << ui.errors[1];
    EXPECT_EQ(kx->LastExchange, ExchangeResult::Unusable);
    EXPECT_EQ(kx->DataValid, 0);
    EXPECT_EQ(kx->MeasuredAt, 7.0);
    EXPECT_EQ(tester.Frames().size(), 1u);  // no profile blocks asked for

    // An index one byte cannot carry is not sent at all.
    kx->RecordIndex = 256;
    EXPECT_FALSE(kx->DownloadRecord());
    EXPECT_EQ(ui.errors.size(), 3u);
    EXPECT_EQ(tester.Frames().size(), 1u);
}

TEST_F(Transfer, ImpossibleGeometryEndsTheFetch) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    tester.With([](sim::TesterSimulator& t) { t.SetOptions(Quick()); });
    Open(tester.SlavePath());
    Measure();
    Bytes data = tester.With([](sim::TesterSimulator& t) { return t.LastMeasurement()->ResultsData(0xA0); });
    data[282 - 8] = 0xFF;  // N = 65535
    data[283 - 8] = 0xFF;
    tester.Override(0xA0, frame::BuildReply(0xA0, 0, data));

    EXPECT_FALSE(kx->FetchMeasurement());
    EXPECT_EQ(kx->DataValid, 0);
    EXPECT_EQ(kx->LastExchange, ExchangeResult::Unusable);
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("65535"), std::string::npos) << ui.errors[0];
}

// A block reply shorter than its layout would otherwise bring zeros in as
// profile: it is asked for again twice, then counts as lost.
TEST_F(Transfer, CutShortBlocksCountAsLost) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    tester.With([](sim::TesterSimulator& t) { t.SetOptions(Quick()); });
    Open(tester.SlavePath());
    Measure();
    Bytes cut(600 - 10, 0x11);
    cut[0] = 0;  // block 0
    tester.Override(0xA1, frame::BuildReply(0xA1, 0, cut));
    kx->RawBytes.fill(0xAB);
    tester.ClearFrames();

    ASSERT_TRUE(kx->FetchMeasurement());
    EXPECT_EQ(tester.Frames().size(), 2u + 16 * 3);
    EXPECT_EQ(kx->RawByteCount, 0);
    EXPECT_EQ(kx->SampleCount, 0);
    EXPECT_EQ(kx->LostBlocks, 16);
    EXPECT_EQ(kx->State, kStateTransferred);
    EXPECT_TRUE(std::all_of(kx->RawBytes.begin(), kx->RawBytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(ui.errors.empty());  // a lost block is not a message of its own
}

// A results reply shorter than its layout is a failed fetch, not values
// read from the buffer's zeros.
TEST_F(Transfer, ShortResultsReplyFailsTheFetch) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    tester.With([](sim::TesterSimulator& t) { t.SetOptions(Quick()); });
    Open(tester.SlavePath());
    Measure();
    tester.Override(0xA0, frame::BuildReply(0xA0, 0, Bytes(100, 0x01)));
    tester.ClearFrames();
    EXPECT_FALSE(kx->FetchMeasurement());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::BadReply);
    EXPECT_EQ(kx->DataValid, 0);
    EXPECT_EQ(tester.Frames().size(), 1u + 3);  // conditions, then results three times; no blocks
    EXPECT_EQ(ui.errors.size(), 1u);
}

// Replies that come late, damaged once, or not at all: the measurement is
// the same as a clean run's wherever the blocks could be had.
TEST_F(Transfer, LateDamagedAndStaleRepliesLandInTheirPlace) {
    sim::PtySimulator tester(Quick());
    ASSERT_TRUE(tester.Start()) << tester.Error();
    Open(tester.SlavePath());
    Measure();
    const Bytes sent = tester.With([](sim::TesterSimulator& t) { return t.LastMeasurement()->ProfileBytes(); });
    const struct {
        const char* what;
        sim::Fault fault;
        int lost;  // the block that cannot be had, or -1
    } cases[] = {
        {"four blocks 150 ms late", {sim::FaultKind::Delay, sim::kReadProfileBlock, 150, 4}, -1},
        {"four blocks 300 ms late", {sim::FaultKind::Delay, sim::kReadProfileBlock, 300, 4}, -1},
        {"block 4 damaged once", {sim::FaultKind::BadChecksum, sim::kReadProfileBlock, 0, 1, 4}, -1},
        {"results damaged once", {sim::FaultKind::BadChecksum, sim::kReadResults, 0, 1}, -1},
        // Later than any wait: lost, and its reply, arriving during block
        // 7's wait, is not taken for block 7.
        {"block 6 far too late", {sim::FaultKind::Delay, sim::kReadProfileBlock, 1300, 1, 6}, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tester.AddFault(c.fault);
        kx->RawBytes.fill(0xAB);
        ASSERT_TRUE(kx->FetchMeasurement());
        EXPECT_EQ(kx->LostBlocks, c.lost >= 0 ? 1 : 0);
        for (int b = 0; b < 16; ++b) {
            const Bytes expected =
                b == c.lost ? Bytes(1024, 0) : Bytes(sent.begin() + b * 1024, sent.begin() + (b + 1) * 1024);
            EXPECT_EQ(Block(b), expected) << "block " << b;
        }
        EXPECT_TRUE(ui.errors.empty());
        tester.ClearFaults();
    }
    EXPECT_GE(kx->ReRequests, 2);
}

// A persistent bad checksum fails the fetch with its own message; a tester
// whose firmware always sends wrong checksums works with the check off.
TEST_F(Transfer, PersistentBadChecksumAndTheCheckTurnedOff) {
    sim::PtySimulator tester(Quick());
    ASSERT_TRUE(tester.Start()) << tester.Error();
    Open(tester.SlavePath());
    Measure();
    tester.AddFault({sim::FaultKind::BadChecksum, sim::kAnyCommand, 0, sim::kForever});
    EXPECT_FALSE(kx->FetchMeasurement());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::BadReply);
    EXPECT_EQ(kx->DataValid, 0);
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("damaged"), std::string::npos) << ui.errors[0];

    kx->CheckChecksum = false;
    ui.errors.clear();
    ASSERT_TRUE(kx->FetchMeasurement());
    EXPECT_EQ(kx->LostBlocks, 0);
    EXPECT_EQ(kx->RawByteCount, 16384);
    EXPECT_TRUE(ui.errors.empty());
}

// The "s" that comes with the status reply saying "finished": the reply is
// still read, and the notification is handed on once.
TEST_F(Transfer, AnnouncementBesideTheStatusReply) {
    for (int before : {0, 1}) {
        SCOPED_TRACE(before ? "before the reply" : "behind the reply");
        sim::PtySimulator tester(Quick());
        ASSERT_TRUE(tester.Start()) << tester.Error();
        Open(tester.SlavePath());
        int announced = 0;
        kx->AnnouncedHandler = [&] { ++announced; };
        tester.AddFault({sim::FaultKind::AnnounceWithReply, sim::kQueryStatus, before, 1});
        Measure();
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(kx->LastExchange, ExchangeResult::Ok);
        // Without a handler an "s" fetches here, but not while a fetch runs:
        // that fetch takes it.
        kx->AnnouncedHandler = nullptr;
        tester.AddFault({sim::FaultKind::AnnounceWithReply, sim::kQueryStatus, before, 1});
        ASSERT_EQ(kx->QueryStatus(), kx150::kStatusFinished);
        const uint64_t frames = tester.FramesReceived();
        ASSERT_TRUE(kx->FetchMeasurement());
        ui.ProcessMessages();
        EXPECT_EQ(tester.FramesReceived(), frames + 18);
        kx->Disconnect();
    }
}

// The tester vanishes mid-transfer: the fetch fails, the link says so and
// nothing keeps a core busy afterwards.
TEST_F(Transfer, HangUpMidTransfer) {
    sim::PtySimulator tester(Quick());
    ASSERT_TRUE(tester.Start()) << tester.Error();
    Open(tester.SlavePath());
    Measure();
    std::vector<std::string> lost;
    kx->HungUpHandler = [&](const std::string& m) { lost.push_back(m); };
    tester.AddFault({sim::FaultKind::HangUp, sim::kReadProfileBlock, 0, 1, 5});

    EXPECT_FALSE(kx->FetchMeasurement());
    EXPECT_EQ(kx->DataValid, 0);
    EXPECT_EQ(kx->HungUp, 1);
    EXPECT_EQ(kx->State, kStateDisconnected);
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_NE(lost[0].find("hung up"), std::string::npos) << lost[0];
    ui.ProcessMessages();  // the watcher's own report finds the port closed
    EXPECT_EQ(lost.size(), 1u);

}

// A hang-up while nothing is asked: the watcher tells, once, and Connect
// works again when the device is back under the same name.
TEST_F(Transfer, HangUpWhileIdleAndConnectAgain) {
    char dir[] = "/tmp/rugolens-hangup-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/tester";
    auto tester = std::make_unique<sim::PtySimulator>(Quick());
    ASSERT_TRUE(tester->Start()) << tester->Error();
    ASSERT_EQ(symlink(tester->SlavePath().c_str(), link.c_str()), 0);
    Open(link);
    std::vector<std::string> lost;
    kx->HungUpHandler = [&](const std::string& m) { lost.push_back(m); };

    // The port stays open until the user-interface side takes the report:
    // meanwhile the watcher must sleep, not spin on the hang-up.
    tester->HangUp();
    ui.Sleep(100);
    const double cpu = CpuMsDuring([&] { ui.Sleep(1000); });
    EXPECT_LT(cpu, 50.0) << "CPU time over one second after the hang-up";
    ASSERT_TRUE(ui.PumpUntil([&] { return !lost.empty(); }, 3000));
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_FALSE(serial->IsOpen(1));
    EXPECT_FALSE(kx->Connect());

    tester = std::make_unique<sim::PtySimulator>(Quick());
    ASSERT_TRUE(tester->Start()) << tester->Error();
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(tester->SlavePath().c_str(), link.c_str()), 0);
    EXPECT_TRUE(kx->Connect());
    EXPECT_EQ(kx->HungUp, 0);
    EXPECT_EQ(kx->State, kStateIdle);
    EXPECT_EQ(lost.size(), 1u);
    kx->Disconnect();
    unlink(link.c_str());
    rmdir(dir);
}

TEST_F(Transfer, ApplyConditionsRefreshesTheUnitTexts) {
    sim::PtySimulator tester;
    ASSERT_TRUE(tester.Start()) << tester.Error();
    Open(tester.SlavePath());
    kx->KX160Set.Find(K::Ra)->value = 1.5;
    ASSERT_TRUE(kx->ApplyConditions());
    EXPECT_EQ(kx->KX160Set.Find(K::Ra)->unit, "μm");
    EXPECT_EQ(kx->KX160Set.Find(K::Rpc)->unit, "Pks/mm");
    EXPECT_EQ(kx->KX160Set.Find(K::Ra)->value, 1.5);
    EXPECT_EQ(kx->ISOSet.At(0)->value, 1.5);
}

}  // namespace
}  // namespace rugolens
