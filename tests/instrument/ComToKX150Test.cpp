#include "instrument/ComToKX150.h"

#include "instrument/FrameCodec.h"
#include "platform/PortConfig.h"
#include "platform/PosixSerialPort.h"
#include "simulator/PtySimulator.h"
#include "tests/instrument/RecordingTester.h"
#include "tests/instrument/TestUi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

namespace rugolens {
namespace {

using test::RecordingTester;
using test::TestUi;
using Bytes = std::vector<uint8_t>;

const std::string kColon = ": ";

// A request as the tester must receive it: the given bytes and their checksum.
Bytes Sealed(Bytes bytes) {
    const uint16_t crc = frame::ComputeCrc(bytes);
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    return bytes;
}

// A reply frame whose byte 8 on holds `data`.
Bytes Reply(uint8_t command, uint8_t status, Bytes data) {
    return frame::BuildReply(command, status, data);
}

// The instrument object on ports whose devices the test chooses.
class Link : public ::testing::Test {
protected:
    void Open(const std::array<std::string, 8>& devices) {
        serial = std::make_unique<PosixSerialPort>(devices);
        kx = std::make_unique<TComToKX150>(*serial, ui);
    }
    void OpenOnPort1(const std::string& device) { Open({device, "", "", "", "", "", "", ""}); }

    TestUi ui;
    std::unique_ptr<PosixSerialPort> serial;
    std::unique_ptr<TComToKX150> kx;
};

TEST_F(Link, ProbeSkipsMissingAndSilentPortsAndKeepsTheTestersPortOpen) {
    sim::PtySimulator silent, tester;
    ASSERT_TRUE(silent.Start()) << silent.Error();
    ASSERT_TRUE(tester.Start()) << tester.Error();
    silent.AddFault({sim::FaultKind::Silence});
    Open({"/dev/nonexistent-tester", silent.SlavePath(), tester.SlavePath(), "", "", "", "", ""});

    ASSERT_TRUE(kx->Connect());
    EXPECT_EQ(kx->Port, 3);
    EXPECT_EQ(kx->ProbedPort, 3);
    EXPECT_EQ(kx->State, kStateIdle);
    EXPECT_EQ(kx->Busy, 0);
    EXPECT_TRUE(serial->IsOpen(3));
    EXPECT_FALSE(serial->IsOpen(1));
    EXPECT_FALSE(serial->IsOpen(2));
    EXPECT_EQ(silent.FramesReceived(), 1u);  // it was asked and did not answer
    EXPECT_EQ(tester.FramesReceived(), 1u);
    EXPECT_TRUE(ui.errors.empty());

    // The link works on the port the probe left open.
    EXPECT_EQ(kx->QueryStatus(), 0);
    EXPECT_EQ(kx->LastExchange, ExchangeResult::Ok);
    EXPECT_TRUE(kx->Disconnect());
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_FALSE(serial->IsOpen(3));
}

TEST_F(Link, RefusedConnectCountsAsNoTester) {
    sim::PtySimulator refusing;
    ASSERT_TRUE(refusing.Start()) << refusing.Error();
    refusing.AddFault({sim::FaultKind::TesterError, sim::kConnect, 1});
    OpenOnPort1(refusing.SlavePath());

    EXPECT_FALSE(kx->Connect());
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_EQ(kx->Busy, 0);
    EXPECT_EQ(kx->LastError, -1);
    EXPECT_FALSE(serial->IsOpen(1));
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(Link, FramesAsTheTesterReceivesThemAndTheStatesTheyLeave) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    OpenOnPort1(tester.SlavePath());
    ASSERT_TRUE(kx->Connect());

    EXPECT_EQ(kx->QueryStatus(), 0);
    ASSERT_TRUE(kx->ReadConditions());
    TConditions c;
    c.Cutoff = 2, c.Access = 0, c.Range = 2, c.Filter = 3, c.MainDisplay = 1, c.Unit = 1, c.Language = 1;
    c.PrintOptions = 0xAB1234;  // only the low 16 bits travel
    ASSERT_TRUE(kx->WriteConditions(c));
    EXPECT_EQ(kx->Conditions, c);
    EXPECT_EQ(tester.With([](sim::TesterSimulator& t) { return t.CurrentConditions(); }),
              (sim::Conditions{2, 0, 2, 3, 1, 1, 1, 0x1234}));

    ASSERT_TRUE(kx->EnterPickup());
    EXPECT_EQ(kx->State, kStatePickup);
    kx->ReadPickup();
    EXPECT_EQ(kx->LastExchange, ExchangeResult::Ok);
    ASSERT_TRUE(kx->LeavePickup());
    EXPECT_EQ(kx->State, kStateIdle);
    ASSERT_TRUE(kx->StartMeasurement());
    EXPECT_EQ(kx->State, kStateMeasuring);
    ASSERT_TRUE(kx->ResetTester());
    EXPECT_EQ(kx->State, kStateIdle);
    kx->State = kStateTransferred;
    ASSERT_TRUE(kx->SendCalibration(2.965));  // 296.5 rounds to 297 = 0x0129
    EXPECT_EQ(kx->State, kStateIdle);
    EXPECT_EQ(tester.With([](sim::TesterSimulator& t) { return t.CalibrationValue(); }), 297);
    EXPECT_TRUE(ui.errors.empty());

    const Bytes head = {0x24, 0x16, 0xCC, 0xEE};
    auto simple = [&](uint8_t command) {
        Bytes f = head;
        f.insert(f.end(), {0x0A, 0x00, command, 0x00});
        return Sealed(f);
    };
    Bytes write = head;
    write.insert(write.end(), {0x1A, 0x00, 0x21, 0x00, 2, 0, 2, 3, 1, 1, 1, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0});
    Bytes calibrate = head;
    calibrate.insert(calibrate.end(), {0x0C, 0x00, 0x9B, 0x00, 0x29, 0x01});
    const std::vector<Bytes> expected = {
        {0x24, 0x16, 0xCC, 0xEE, 0x0A, 0x00, 0x10, 0x00, 0x37, 0xCB},
        simple(0x11), simple(0x20), Sealed(write), simple(0x90), simple(0x92),
        simple(0x91), simple(0x9A), simple(0x93), Sealed(calibrate),
    };
    EXPECT_EQ(tester.Frames(), expected);
}

TEST_F(Link, RepliesDecodeIntoTheRecord) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    OpenOnPort1(tester.SlavePath());
    ASSERT_TRUE(kx->Connect());

    // Byte 10 (cutoff) is 7, out of range: the cutoff stays, the rest is taken.
    tester.Override(kx150::kReadConditions, Reply(0x20, 0, {0, 0, 7, 2, 2, 1, 3, 1, 1, 0, 0xFF, 0x3F}));
    ASSERT_TRUE(kx->ReadConditions());
    EXPECT_EQ(kx->Conditions, (TConditions{2, 1, 2, 1, 4, 0, 3, 1, 1, 0x3FFF}));
    EXPECT_EQ(kx->UnitSystem, 1);

    // Every byte out of range: nothing changes but the print options.
    tester.Override(kx150::kReadConditions, Reply(0x20, 0, {0, 0, 3, 5, 3, 4, 4, 2, 2, 0, 0x01, 0x00}));
    ASSERT_TRUE(kx->ReadConditions());
    EXPECT_EQ(kx->Conditions, (TConditions{2, 1, 2, 1, 4, 0, 3, 1, 1, 0x0001}));

    // A reply shorter than its layout is damaged, asked for again twice,
    // then the command fails with its own message and nothing changes.
    tester.ClearFrames();
    tester.Override(kx150::kReadConditions, Reply(0x20, 0, {}));
    EXPECT_FALSE(kx->ReadConditions());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::BadReply);
    EXPECT_EQ(tester.Frames().size(), 3u);
    EXPECT_EQ(kx->Conditions, (TConditions{2, 1, 2, 1, 4, 0, 3, 1, 1, 0x0001}));
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_NE(ui.errors[0].find("0x20 was damaged 3 times"), std::string::npos) << ui.errors[0];
    ui.errors.clear();

    // A wrong checksum likewise; with the check turned off it is taken.
    Bytes corrupted = Reply(0x20, 0, {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    corrupted.back() ^= 0xFF;
    tester.Override(kx150::kReadConditions, corrupted);
    EXPECT_FALSE(kx->ReadConditions());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::BadReply);
    EXPECT_EQ(ui.errors.size(), 1u);
    ui.errors.clear();
    kx->CheckChecksum = false;
    EXPECT_TRUE(kx->ReadConditions());
    EXPECT_EQ(kx->Conditions.Cutoff, 1);
    kx->CheckChecksum = true;

    // Stylus position: p = -1024 of 2048 on the ±40 μm range.
    tester.Override(kx150::kReadPickup, Reply(0x92, 0, {0, 0, 0x00, 0xFC}));
    kx->Conditions.Range = 1;
    EXPECT_DOUBLE_EQ(kx->ReadPickup(), -20.0);
    kx->Conditions.Unit = 1;  // the tester counts in μin
    EXPECT_NEAR(kx->ReadPickup(), -20.0 * kMmToMil, 1e-9);

    // The status word spans bytes 7 and 8; a non-zero byte 7 is no error here.
    tester.Override(kx150::kQueryStatus, Reply(0x11, 0x04, {0x01}));
    EXPECT_EQ(kx->QueryStatus(), 260);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(kx->State, kStateIdle);
}

TEST_F(Link, GarbageAndShortRepliesFailQuietly) {
    RecordingTester tester;
    ASSERT_TRUE(tester.Ok());
    OpenOnPort1(tester.SlavePath());
    ASSERT_TRUE(kx->Connect());
    kx->State = kStateTransferred;

    // A reply cut short before its length is damaged: asked for again, and
    // when every answer is cut short the command fails with a message.
    tester.Override(kx150::kEnterPickup, {0x24, 0x16, 0xCC});
    const int reRequests = kx->ReRequests;
    EXPECT_FALSE(kx->EnterPickup());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::BadReply);
    EXPECT_EQ(kx->ReRequests - reRequests, TComToKX150::kMaxReRequests);
    ASSERT_EQ(ui.errors.size(), 1u);
    ui.errors.clear();

    // Garbage: nothing that answers, so after the wait and the allowance
    // for a late reply the command has had no reply.

    Bytes garbage(64);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    tester.Override(kx150::kQueryStatus, garbage);
    EXPECT_EQ(kx->QueryStatus(), 0);
    EXPECT_EQ(kx->LastExchange, ExchangeResult::NoReply);

    // Another command's reply.
    tester.Override(kx150::kStartMeasurement, Reply(0x11, 0, {}));
    EXPECT_FALSE(kx->StartMeasurement());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::WrongCommand);

    EXPECT_EQ(kx->State, kStateTransferred);
    EXPECT_EQ(kx->Busy, 0);
    EXPECT_TRUE(ui.errors.empty());
}

TEST_F(Link, SilentWrongAndRefusingTester) {
    sim::PtySimulator tester;
    ASSERT_TRUE(tester.Start()) << tester.Error();
    OpenOnPort1(tester.SlavePath());
    ASSERT_TRUE(kx->Connect());

    tester.AddFault({sim::FaultKind::Silence, sim::kReadConditions, 0, 1});
    EXPECT_FALSE(kx->ReadConditions());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::NoReply);
    EXPECT_EQ(kx->State, kStateIdle);

    // A wrong command code once is asked for again; on every reply, the
    // command fails with it.
    tester.AddFault({sim::FaultKind::WrongCommand, sim::kEnterPickup, 0, 1});
    EXPECT_TRUE(kx->EnterPickup());
    EXPECT_TRUE(kx->LeavePickup());
    tester.AddFault({sim::FaultKind::WrongCommand, sim::kEnterPickup, 0, sim::kForever});
    EXPECT_FALSE(kx->EnterPickup());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::WrongCommand);
    tester.ClearFaults();
    EXPECT_TRUE(kx->LeavePickup());  // the tester took the requests it answered wrongly
    EXPECT_EQ(kx->State, kStateIdle);
    EXPECT_TRUE(ui.errors.empty());
    EXPECT_EQ(kx->LastError, -1);

    tester.AddFault({sim::FaultKind::TesterError, sim::kStartMeasurement, 3, 1});
    EXPECT_FALSE(kx->StartMeasurement());
    EXPECT_EQ(kx->LastExchange, ExchangeResult::TesterError);
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_EQ(kx->LastError, 3);
    ASSERT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(ui.errors[0], "Roughness Tester Error" + kColon + "Pickup  Testing!");

    // A refused reset is not shown, but leaves the link state "not connected".
    kx->State = kStateIdle;
    tester.AddFault({sim::FaultKind::TesterError, sim::kResetTester, 2, 1});
    EXPECT_FALSE(kx->ResetTester());
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(kx->LastError, 3);

    kx->ClearMeasurement();
    EXPECT_EQ(kx->LastError, -1);
    // The faults are used up: the link works again.
    EXPECT_TRUE(kx->ReadConditions());
}

TEST_F(Link, Notifications) {
    sim::PtySimulator tester;
    ASSERT_TRUE(tester.Start()) << tester.Error();
    OpenOnPort1(tester.SlavePath());
    ASSERT_TRUE(kx->Connect());

    tester.Notify('e', 0x80);
    ASSERT_TRUE(ui.PumpUntil([&] { return !ui.errors.empty(); }));
    EXPECT_EQ(ui.errors[0], "Roughness Tester Error" + kColon + "CRC Error!");
    EXPECT_EQ(kx->LastError, 128);
    EXPECT_EQ(kx->State, kStateDisconnected);

    // "s" announces a finished measurement and fetches it; this tester has
    // none, so the fetch ends in its error.
    kx->DataReady = 1;
    tester.Notify('s');
    ASSERT_TRUE(ui.PumpUntil([&] { return ui.errors.size() == 2; }));
    EXPECT_EQ(ui.errors[1], "Roughness Tester Error" + kColon + "No Measure State!");
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_EQ(kx->DataReady, 0);
    EXPECT_EQ(kx->DataValid, 0);

    // Anything else is read and dropped, so the next reply is clean.
    kx->State = kStateIdle;
    tester.Notify('x', 9);
    ui.PumpUntil([] { return false; }, 100);
    EXPECT_EQ(kx->State, kStateIdle);
    EXPECT_EQ(ui.errors.size(), 2u);
    EXPECT_TRUE(kx->ReadConditions());

    // While an exchange waits the notification does not read.
    kx->Busy = 1;
    tester.Notify('e', 5);
    ui.PumpUntil([] { return false; }, 100);
    EXPECT_EQ(ui.errors.size(), 2u);
    kx->Busy = 0;
    kx->ReceiveNotification(kx->Port);
    ASSERT_EQ(ui.errors.size(), 3u);
    EXPECT_EQ(ui.errors[2], "Roughness Tester Error" + kColon + "Calibrate!");
}

TEST(ComToKX150, ErrorMessagesAndBaudCode) {
    const struct { int code; const char* text; } messages[] = {
        {1, "Now Measure State!"}, {3, "Pickup  Testing!"}, {7, "memory busy!"},
        {8, "Data record does not exist!"}, {0x80, "CRC Error!"}, {0x81, "Out of range!"},
        {0, "Unknown error!"}, {9, "Unknown error!"}, {0x82, "Unknown error!"},
    };
    for (const auto& m : messages)
        EXPECT_EQ(TComToKX150::ErrorMessage(m.code), "Roughness Tester Error" + kColon + m.text);

    TestUi ui;
    PosixSerialPort serial(std::array<std::string, 8>{});
    {
        TComToKX150 kx(serial, ui);
        EXPECT_EQ(kx.BaudCode, 19);
        EXPECT_TRUE(kx.CheckChecksum);
        EXPECT_EQ(kx.State, kStateDisconnected);
        EXPECT_EQ(kx.Port, 1);
        EXPECT_EQ(kx.LineMode(), 3);
        EXPECT_EQ(kx.FlowMode(), 0);
    }
    const IniFile sysCfg = IniFile::FromText("[ComPort]\r\nBaudRate=13\r\nChecksum=0\r\n");
    const TComToKX150 kx(serial, ui, ReadLinkSettings(sysCfg));
    EXPECT_EQ(kx.BaudCode, 13);
    EXPECT_FALSE(kx.CheckChecksum);
}

}  // namespace
}  // namespace rugolens
