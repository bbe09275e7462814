// The serial-port facility over POSIX termios: COM port numbers 1-8 stand
// for device paths (a USB serial adapter, a built-in port or a
// pseudo-terminal), reads are bounded by a total and an interval time-out,
// and a watcher thread per port announces arriving bytes.
#pragma once

#include "platform/SerialPort.h"

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rugolens {

inline constexpr int kPortCount = 8;

// Device path per COM port as configured: nullopt = no key, take a default;
// an empty string = this port has no device.
using PortPaths = std::array<std::optional<std::string>, kPortCount>;

// The serial devices found on the machine.
struct SerialDeviceInventory {
    // Links under /dev/serial/by-id and the device each resolves to.
    std::vector<std::pair<std::string, std::string>> byId;
    // Device nodes under /dev: ttyUSB*, ttyACM*, ttyS* (any order).
    std::vector<std::string> nodes;
};

// The device behind each COM port (index 0 = COM1; empty = none). A device
// with a link under /dev/serial/by-id goes by that link, which survives an
// unplug and replug; configured ports keep their path otherwise. The others
// take, in ascending port order, the USB adapters (by-id links first, then
// ttyUSB*, then ttyACM*, each by number) and then the built-in ports ttyS*
// by number, skipping every device a configured port already names
// (directly or through its by-id link).
std::array<std::string, kPortCount> ResolvePortDevices(const PortPaths& configured,
                                                        const SerialDeviceInventory& found);

// Looks at devRoot ("/dev") for the devices ResolvePortDevices chooses from.
SerialDeviceInventory ScanSerialDevices(const std::string& devRoot = "/dev");

// Speed in bit/s of a baud-rate code 13-19; 0 for any other code.
long BaudCodeToSpeed(int baudCode);

// The text LastErrorText gives when opening `device` failed with `error` (errno).
std::string OpenErrorText(int error, const std::string& device);

class PosixSerialPort : public SerialPort {
public:
    // Resolves the defaults against the devices present now.
    explicit PosixSerialPort(const PortPaths& configured = {});
    // Uses the given devices as they stand (index 0 = COM1; empty = none).
    explicit PosixSerialPort(const std::array<std::string, kPortCount>& devices);
    ~PosixSerialPort() override;

    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    // Opens raw, non-blocking, exclusive where the driver supports it, with
    // pending input discarded. Opening an open port succeeds and keeps it.
    int Open(int port) override;
    // Stops the watcher (waiting for a handler that is running) and closes.
    int Close(int port) override;
    // baudCode 13-19; lineMode 3 (8N1) is the only mode the tester uses.
    int SetSpeedAndMode(int port, int baudCode, int lineMode) override;
    // 0 none, 3 RTS/CTS, 12 XON/XOFF, 15 both.
    int SetFlowControl(int port, int mode) override;
    // Devices without modem-control lines (pseudo-terminals) accept and ignore these.
    int SetDtr(int port, bool on) override;
    int SetRts(int port, bool on) override;
    long GetBaud(int port) override;
    // totalMs > 0 bounds the whole Read; totalMs <= 0 means Read does not wait
    // for a first byte. intervalMs > 0 ends a Read when no byte follows for
    // that long; <= 0 means no gap limit. Until set: 500 ms and 100 ms.
    int SetReadTimeouts(int port, int totalMs, int intervalMs) override;
    // The handler runs on the port's watcher thread, once when at least
    // `count` unread bytes wait; it is not called again until the next Read.
    // Replacing or removing the handler waits for a running call to end
    // (unless it is called from the handler itself).
    int SetReceiveHandler(int port, std::function<void(int)> handler, int count) override;
    // The watcher stops watching a hung-up device (it would report the
    // hang-up again at once, forever) and calls this once.
    int SetHangUpHandler(int port, std::function<void(int)> handler) override;
    int Read(int port, uint8_t* buffer, int capacity) override;
    int Write(int port, const uint8_t* buffer, int length) override;

    std::string LastErrorText(int port) const override;
    std::string DeviceName(int port) const override;

    bool IsOpen(int port) const;

private:
    struct Port {
        std::string device;
        int fd = -1;
        int wakeFd = -1;  // eventfd that wakes the watcher
        int totalMs = 500;
        int intervalMs = 100;
        std::string lastError;

        std::mutex mutex;  // guards the fields below, shared with the watcher
        std::condition_variable idle;
        std::function<void(int)> handler;
        std::function<void(int)> hangUpHandler;
        int count = 1;
        bool armed = true;
        bool stop = false;
        bool inHandler = false;
        std::thread watcher;
    };

    Port* OpenPort(int port);  // the port if it is open, else sets an error
    Port* AnyPort(int port);
    void Fail(Port& p, std::string text);
    void Rearm(Port& p);
    void StopWatcher(Port& p);
    void StartWatcher(int port);
    void Watch(int port);

    std::array<Port, kPortCount> ports_;
};

}  // namespace rugolens
