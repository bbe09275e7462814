#include "platform/PosixSerialPort.h"

#include "instrument/FrameCodec.h"
#include "simulator/PtySimulator.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace rugolens;
using namespace rugolens::sim;
using Ms = std::chrono::milliseconds;

namespace {

std::array<std::string, kPortCount> OnlyPort1(const std::string& device) {
    std::array<std::string, kPortCount> d;
    d[0] = device;
    return d;
}

// Counts handler calls and lets the test wait for a count.
struct CallCounter {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    int lastPort = 0;

    std::function<void(int)> Handler() {
        return [this](int port) {
            std::lock_guard lock(m);
            ++calls;
            lastPort = port;
            cv.notify_all();
        };
    }
    bool WaitFor(int n, int ms = 3000) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, Ms(ms), [&] { return calls >= n; });
    }
    int Calls() {
        std::lock_guard lock(m);
        return calls;
    }
};

class SerialOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Start()) << sim.Error();
        port = std::make_unique<PosixSerialPort>(OnlyPort1(sim.SlavePath()));
        ASSERT_EQ(port->Open(1), 0) << port->LastErrorText(1);
    }

    // Writes a request and reads the reply into a buffer of `capacity`.
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request, int capacity = 256) {
        EXPECT_EQ(port->Write(1, request.data(), static_cast<int>(request.size())),
                  static_cast<int>(request.size()));
        std::vector<uint8_t> buf(capacity, 0);
        const int n = port->Read(1, buf.data(), capacity);
        buf.resize(std::max(n, 0));
        return buf;
    }

    PtySimulator sim;
    std::unique_ptr<PosixSerialPort> port;
};

TEST_F(SerialOnPty, ConfiguresAndExchangesAFrame) {
    // The tester's configuration sequence; the modem lines of a
    // pseudo-terminal do not exist and must not fail it.
    EXPECT_EQ(port->SetSpeedAndMode(1, 19, kLineMode8N1), 0) << port->LastErrorText(1);
    EXPECT_EQ(port->SetFlowControl(1, 0), 0);
    EXPECT_EQ(port->SetDtr(1, true), 0) << port->LastErrorText(1);
    EXPECT_EQ(port->SetRts(1, true), 0);
    EXPECT_EQ(port->SetDtr(1, false), 0);
    EXPECT_EQ(port->GetBaud(1), 921600);
    EXPECT_EQ(port->SetSpeedAndMode(1, 13, kLineMode8N1), 0);
    EXPECT_EQ(port->GetBaud(1), 19200);
    EXPECT_EQ(port->SetReadTimeouts(1, 3000, 100), 0);
    EXPECT_EQ(port->DeviceName(1), sim.SlavePath());

    const auto reply = Exchange(frame::BuildRequest(0x10, 10));
    ASSERT_GE(reply.size(), 10u);
    EXPECT_EQ(reply[6], 0x10);
    EXPECT_EQ(reply[7], 0);
    EXPECT_EQ(frame::ParseFrame(reply).status, frame::ParseStatus::Frame);

    // A reply bigger than the pseudo-terminal hands over at once arrives whole.
    const auto start = frame::BuildRequest(0x9A, 10);
    sim.With([](TesterSimulator& t) {
        auto o = t.Options();
        o.measureMs = 0;
        t.SetOptions(o);
    });
    ASSERT_EQ(Exchange(start).at(7), 0);
    const uint8_t block[] = {3, 0};
    const auto blockReply = Exchange(frame::BuildRequest(0xA1, 12, block), 1300);
    ASSERT_EQ(blockReply.size(), kBlockReplySize);
    EXPECT_EQ(blockReply[6], 0xA1);
}

TEST_F(SerialOnPty, ReadTimeoutsBoundTheRead) {
    // Silent tester: the total time-out ends the read with nothing.
    sim.AddFault({FaultKind::Silence, kQueryStatus});
    port->SetReadTimeouts(1, 200, 50);
    const auto req = frame::BuildRequest(kQueryStatus, 10);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(Exchange(req).empty());
    const auto silent = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(silent, Ms(190));
    EXPECT_LT(silent, Ms(2000));

    // A reply ends the read one interval after its last byte, long before
    // the total time-out.
    sim.ClearFaults();
    port->SetReadTimeouts(1, 20000, 50);
    const auto t1 = std::chrono::steady_clock::now();
    const auto reply = Exchange(req);
    EXPECT_LT(std::chrono::steady_clock::now() - t1, Ms(10000));
    ASSERT_EQ(reply.size(), 12u);
    EXPECT_EQ(reply[6], kQueryStatus);

    // Nothing waiting and no total time-out: Read returns at once.
    port->SetReadTimeouts(1, 0, 0);
    uint8_t b[16];
    EXPECT_EQ(port->Read(1, b, sizeof b), 0);
}

TEST_F(SerialOnPty, ReceiveHandlerFiresOncePerArrivalUntilClosed) {
    CallCounter counter;
    port->SetReadTimeouts(1, 1000, 50);
    ASSERT_EQ(port->SetReceiveHandler(1, counter.Handler(), 1), 0);

    sim.Notify('e', 0x80);
    ASSERT_TRUE(counter.WaitFor(1));
    EXPECT_EQ(counter.lastPort, 1);
    // The unread bytes do not fire it again while nobody has read.
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(counter.Calls(), 1);

    uint8_t buf[256] = {};
    ASSERT_EQ(port->Read(1, buf, sizeof buf), 6);
    EXPECT_EQ(buf[2], 'e');
    EXPECT_EQ(buf[3], 0x80);

    sim.Notify('s');
    ASSERT_TRUE(counter.WaitFor(2));
    ASSERT_EQ(port->Read(1, buf, sizeof buf), 6);
    EXPECT_EQ(buf[2], 's');

    // Removing the handler silences it; Close stops the watcher.
    port->SetReceiveHandler(1, nullptr, 1);
    sim.Notify('s');
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(counter.Calls(), 2);
    port->SetReceiveHandler(1, counter.Handler(), 1);
    ASSERT_TRUE(counter.WaitFor(3));  // the bytes still waiting fire the new handler
    EXPECT_EQ(port->Close(1), 0);
    sim.Notify('s');
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(counter.Calls(), 3);
}

TEST_F(SerialOnPty, HandlerWaitsForCountBytes) {
    CallCounter counter;
    ASSERT_EQ(port->SetReceiveHandler(1, counter.Handler(), 10), 0);
    sim.Notify('s');  // 6 bytes: not enough
    std::this_thread::sleep_for(Ms(100));
    EXPECT_EQ(counter.Calls(), 0);
    sim.Notify('s');  // 12 bytes
    EXPECT_TRUE(counter.WaitFor(1));
}

TEST_F(SerialOnPty, ReopenAfterCloseStillTalksToTheTester) {
    port->SetReadTimeouts(1, 3000, 50);
    ASSERT_EQ(Exchange(frame::BuildRequest(0x10, 10)).size(), 18u);
    // Bytes left unread when the port closes are not seen after reopening.
    CallCounter arrived;
    port->SetReceiveHandler(1, arrived.Handler(), 6);
    sim.Notify('s');
    ASSERT_TRUE(arrived.WaitFor(1));
    ASSERT_EQ(port->Close(1), 0);
    EXPECT_FALSE(port->IsOpen(1));
    ASSERT_EQ(port->Open(1), 0) << port->LastErrorText(1);
    port->SetReadTimeouts(1, 3000, 50);
    const auto reply = Exchange(frame::BuildRequest(0x10, 10));
    ASSERT_EQ(reply.size(), 18u);
    EXPECT_EQ(reply[6], 0x10);
}

TEST(PosixSerialPort, OpenFailuresExplainThemselves) {
    std::array<std::string, kPortCount> devices;
    devices[0] = "/nonexistent/ttyUSB3";
    devices[2] = "/dev/null";
    PosixSerialPort port(devices);
    EXPECT_LT(port.Open(1), 0);
    EXPECT_EQ(port.LastErrorText(1), "no such device /nonexistent/ttyUSB3");
    EXPECT_LT(port.Open(2), 0);
    EXPECT_EQ(port.LastErrorText(2), "COM2 has no device");
    EXPECT_LT(port.Open(3), 0);
    EXPECT_EQ(port.LastErrorText(3), "/dev/null is not a serial device");
    EXPECT_LT(port.Open(0), 0);
    EXPECT_LT(port.Open(9), 0);
    // Operations on a port that is not open fail without touching anything.
    uint8_t b[4] = {};
    EXPECT_LT(port.Read(1, b, 4), 0);
    EXPECT_LT(port.Write(1, b, 4), 0);
    EXPECT_LT(port.GetBaud(1), 0);
    EXPECT_EQ(port.Close(1), 0);

    EXPECT_EQ(OpenErrorText(EACCES, "/dev/ttyUSB0"),
              "permission denied on /dev/ttyUSB0: add your user to the dialout group");
    EXPECT_EQ(OpenErrorText(ENOENT, "/dev/ttyUSB3"), "no such device /dev/ttyUSB3");
}

TEST_F(SerialOnPty, RejectsSettingsTheTesterDoesNotUse) {
    EXPECT_LT(port->SetSpeedAndMode(1, 12, kLineMode8N1), 0);
    EXPECT_LT(port->SetSpeedAndMode(1, 20, kLineMode8N1), 0);
    EXPECT_LT(port->SetSpeedAndMode(1, 19, 7), 0);
    EXPECT_LT(port->SetFlowControl(1, 5), 0);
    EXPECT_EQ(port->SetFlowControl(1, 3), 0);
    EXPECT_EQ(port->SetFlowControl(1, 12), 0);
    EXPECT_EQ(port->SetFlowControl(1, 0), 0);
}

TEST(BaudCodes, MapToSpeeds) {
    const std::pair<int, long> cases[] = {{12, 0},      {13, 19200},  {14, 38400},  {15, 57600},
                                          {16, 115200}, {17, 230400}, {18, 460800}, {19, 921600},
                                          {20, 0}};
    for (auto [code, bps] : cases) EXPECT_EQ(BaudCodeToSpeed(code), bps) << code;
}

TEST(DefaultDevices, UsbAdaptersFirstThenBuiltInPorts) {
    SerialDeviceInventory found;
    found.byId = {{"/dev/serial/by-id/usb-B", "/dev/ttyUSB10"},
                  {"/dev/serial/by-id/usb-A", "/dev/ttyACM0"}};
    found.nodes = {"/dev/ttyS1",   "/dev/ttyUSB2", "/dev/ttyS0",   "/dev/ttyUSB10",
                   "/dev/ttyACM0", "/dev/ttyS10",  "/dev/ttyS2",   "/dev/ttySX",
                   "/dev/ttyUSB9", "/dev/ttyS3"};

    struct Case {
        const char* what;
        PortPaths configured;
        std::array<std::string, kPortCount> expected;
    };
    PortPaths none;
    PortPaths some;
    some[1] = "/dev/ttyUSB2";  // COM2 configured: that adapter is not handed out again
    some[3] = "";              // COM4 has no device
    some[4] = "/dev/serial/by-id/usb-B";  // a link: its target is taken too
    PortPaths byTarget;
    byTarget[0] = "/dev/ttyACM0";  // a device with a stable name goes by it
    // Adapters go by their by-id links, which survive an unplug and replug.
    const Case cases[] = {
        {"nothing configured", none,
         {"/dev/serial/by-id/usb-A", "/dev/serial/by-id/usb-B", "/dev/ttyUSB2", "/dev/ttyUSB9", "/dev/ttyS0",
          "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}},
        {"some configured", some,
         {"/dev/serial/by-id/usb-A", "/dev/ttyUSB2", "/dev/ttyUSB9", "", "/dev/serial/by-id/usb-B",
          "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"}},
        {"configured by its node", byTarget,
         {"/dev/serial/by-id/usb-A", "/dev/serial/by-id/usb-B", "/dev/ttyUSB2", "/dev/ttyUSB9", "/dev/ttyS0",
          "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ResolvePortDevices(c.configured, found), c.expected) << c.what;

    // Fewer devices than ports: the rest have none.
    SerialDeviceInventory one;
    one.nodes = {"/dev/ttyUSB0"};
    const auto d = ResolvePortDevices(none, one);
    EXPECT_EQ(d[0], "/dev/ttyUSB0");
    for (int i = 1; i < kPortCount; ++i) EXPECT_EQ(d[i], "") << i;

    // A number too long for any integer sorts last instead of ending the program.
    SerialDeviceInventory odd;
    odd.nodes = {"/dev/ttyUSB99999999999999999999999999", "/dev/ttyUSB3"};
    const auto sorted = ResolvePortDevices(none, odd);
    EXPECT_EQ(sorted[0], "/dev/ttyUSB3");
    EXPECT_EQ(sorted[1], "/dev/ttyUSB99999999999999999999999999");
}

}  // namespace
