// The operations the instrument object needs from a serial-port facility,
// addressed by COM port number (1-8) as the tester's software has always done.
// PosixSerialPort implements them over termios; tests may add others.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rugolens {

// Baud-rate codes the configuration file uses: 13 .. 19.
inline constexpr int kMinBaudCode = 13;
inline constexpr int kMaxBaudCode = 19;
inline constexpr int kDefaultBaudCode = 19;

// Line mode 3: no parity, 8 data bits, 1 stop bit.
inline constexpr int kLineMode8N1 = 3;

// What the configuration says about the link to the tester; the program reads
// it (PortConfig.h) and gives it to the instrument object.
struct LinkSettings {
    int baudCode = kDefaultBaudCode;
    // Whether the checksum of the tester's replies is checked; off for a
    // tester whose firmware sends wrong checksums.
    bool checkChecksum = true;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Every call returns 0 on success, a negative value on failure, except
    // where stated.
    virtual int Open(int port) = 0;
    virtual int Close(int port) = 0;
    virtual int SetSpeedAndMode(int port, int baudCode, int lineMode) = 0;
    // mode: 3 = hardware (RTS/CTS), 12 = software (XON/XOFF), 0 = none.
    virtual int SetFlowControl(int port, int mode) = 0;
    virtual int SetDtr(int port, bool on) = 0;
    virtual int SetRts(int port, bool on) = 0;
    // The port's speed in bit/s, or a negative value.
    virtual long GetBaud(int port) = 0;
    // Bounds one Read: totalMs for the whole read, intervalMs between bytes.
    virtual int SetReadTimeouts(int port, int totalMs, int intervalMs) = 0;
    // Calls `handler(port)` whenever at least `count` bytes have arrived and
    // not been read. The handler may run on another thread; the instrument
    // object hands it to the user-interface thread. An empty handler removes it.
    virtual int SetReceiveHandler(int port, std::function<void(int)> handler, int count) = 0;
    // Calls `handler(port)` once when the device hangs up (a USB adapter
    // unplugged, the other side of a pseudo-terminal closed); the port is
    // then no longer watched. Like the receive handler it may run on another
    // thread. -1 when the facility cannot tell.
    virtual int SetHangUpHandler(int port, std::function<void(int)> handler) {
        (void)port;
        (void)handler;
        return -1;
    }
    // Bytes read into buffer (0 = nothing arrived in time, negative = error).
    virtual int Read(int port, uint8_t* buffer, int capacity) = 0;
    // Bytes written (0 or negative = nothing sent).
    virtual int Write(int port, const uint8_t* buffer, int length) = 0;

    // A human-readable reason for the last failure on this port (may be empty),
    // e.g. "permission denied on /dev/ttyUSB0: add the user to the dialout group".
    virtual std::string LastErrorText(int port) const { (void)port; return {}; }
    // The device behind a port number, for messages ("/dev/ttyUSB0").
    virtual std::string DeviceName(int port) const { (void)port; return {}; }
};

}  // namespace rugolens
