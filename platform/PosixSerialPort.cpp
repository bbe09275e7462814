#include "platform/PosixSerialPort.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace rugolens {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Default devices

namespace {

// "/dev/ttyUSB12" -> ("/dev/ttyUSB", 12); names without a trailing number sort last.
std::pair<std::string, long> SplitNumber(const std::string& path) {
    size_t end = path.size();
    size_t start = end;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(path[start - 1]))) --start;
    if (start == end) return {path, -1};
    // A number too long for a long sorts after every other.
    long number = 0;
    const auto r = std::from_chars(path.data() + start, path.data() + end, number);
    if (r.ec == std::errc::result_out_of_range) number = std::numeric_limits<long>::max();
    return {path.substr(0, start), number};
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// Nodes of one family ("ttyUSB") in numeric order.
std::vector<std::string> Family(const std::vector<std::string>& nodes, const char* prefix) {
    std::vector<std::string> out;
    for (const auto& n : nodes) {
        const std::string base = BaseName(n);
        if (!StartsWith(base, prefix)) continue;
        const std::string rest = base.substr(std::strlen(prefix));
        if (rest.empty() ||
            !std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            continue;
        out.push_back(n);
    }
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
        const auto x = SplitNumber(a), y = SplitNumber(b);
        return x.second != y.second ? x.second < y.second : a < b;
    });
    return out;
}

}  // namespace

std::array<std::string, kPortCount> ResolvePortDevices(const PortPaths& configured,
                                                        const SerialDeviceInventory& found) {
    auto byId = found.byId;
    std::sort(byId.begin(), byId.end());
    // The stable name of a device: its link under /dev/serial/by-id, which
    // outlives an unplug (the adapter may come back as another ttyUSB).
    auto stable = [&](const std::string& device) {
        for (const auto& [link, target] : byId)
            if (target == device) return link;
        return device;
    };

    // Every name under which a configured device is known.
    std::set<std::string> taken;
    for (const auto& c : configured) {
        if (!c || c->empty()) continue;
        taken.insert(*c);
        for (const auto& [link, target] : byId) {
            if (link == *c) taken.insert(target);
            if (target == *c) taken.insert(link);
        }
    }

    std::vector<std::string> candidates;
    std::set<std::string> linked;
    for (const auto& [link, target] : byId) {
        candidates.push_back(link);
        linked.insert(target);
    }
    for (const char* family : {"ttyUSB", "ttyACM", "ttyS"}) {
        for (const auto& node : Family(found.nodes, family))
            if (!linked.count(node)) candidates.push_back(node);
    }

    std::array<std::string, kPortCount> devices;
    size_t next = 0;
    std::set<std::string> used;
    for (int i = 0; i < kPortCount; ++i) {
        if (configured[i]) {
            devices[i] = configured[i]->empty() ? std::string() : stable(*configured[i]);
            continue;
        }
        while (next < candidates.size() &&
               (taken.count(candidates[next]) || used.count(candidates[next])))
            ++next;
        if (next < candidates.size()) {
            devices[i] = candidates[next];
            used.insert(candidates[next]);
            ++next;
        }
    }
    return devices;
}

SerialDeviceInventory ScanSerialDevices(const std::string& devRoot) {
    SerialDeviceInventory inv;
    std::error_code ec;
    const fs::path byIdDir = fs::path(devRoot) / "serial" / "by-id";
    for (const auto& e : fs::directory_iterator(byIdDir, ec)) {
        std::error_code rc;
        const fs::path target = fs::canonical(e.path(), rc);
        if (!rc) inv.byId.emplace_back(e.path().string(), target.string());
    }
    for (const auto& e : fs::directory_iterator(fs::path(devRoot), ec)) {
        const std::string name = e.path().filename().string();
        if (StartsWith(name, "ttyUSB") || StartsWith(name, "ttyACM") || StartsWith(name, "ttyS"))
            inv.nodes.push_back(e.path().string());
    }
    return inv;
}

long BaudCodeToSpeed(int baudCode) {
    static constexpr long kSpeeds[] = {19200, 38400, 57600, 115200, 230400, 460800, 921600};
    if (baudCode < kMinBaudCode || baudCode > kMaxBaudCode) return 0;
    return kSpeeds[baudCode - kMinBaudCode];
}

static speed_t SpeedConstant(long bps) {
    switch (bps) {
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

static long SpeedValue(speed_t s) {
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return -1;
    }
}

std::string OpenErrorText(int error, const std::string& device) {
    switch (error) {
    case EACCES:
    case EPERM:
        return "permission denied on " + device + ": add your user to the dialout group";
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such device " + device;
    case EBUSY:
        return device + " is in use by another program";
    default:
        return "cannot open " + device + ": " + std::strerror(error);
    }
}

// ---------------------------------------------------------------------------
// The port

PosixSerialPort::PosixSerialPort(const PortPaths& configured)
    : PosixSerialPort(ResolvePortDevices(configured, ScanSerialDevices())) {}

PosixSerialPort::PosixSerialPort(const std::array<std::string, kPortCount>& devices) {
    for (int i = 0; i < kPortCount; ++i) ports_[i].device = devices[i];
}

PosixSerialPort::~PosixSerialPort() {
    for (int i = 1; i <= kPortCount; ++i) Close(i);
}

PosixSerialPort::Port* PosixSerialPort::AnyPort(int port) {
    if (port < 1 || port > kPortCount) return nullptr;
    return &ports_[port - 1];
}

PosixSerialPort::Port* PosixSerialPort::OpenPort(int port) {
    Port* p = AnyPort(port);
    if (!p) return nullptr;
    if (p->fd < 0) {
        p->lastError = "COM" + std::to_string(port) + " is not open";
        return nullptr;
    }
    return p;
}

void PosixSerialPort::Fail(Port& p, std::string text) { p.lastError = std::move(text); }

bool PosixSerialPort::IsOpen(int port) const {
    return port >= 1 && port <= kPortCount && ports_[port - 1].fd >= 0;
}

std::string PosixSerialPort::LastErrorText(int port) const {
    if (port < 1 || port > kPortCount) return "COM" + std::to_string(port) + " does not exist";
    return ports_[port - 1].lastError;
}

std::string PosixSerialPort::DeviceName(int port) const {
    if (port < 1 || port > kPortCount) return {};
    return ports_[port - 1].device;
}

int PosixSerialPort::Open(int port) {
    Port* p = AnyPort(port);
    if (!p) return -1;
    if (p->fd >= 0) return 0;
    p->lastError.clear();
    if (p->device.empty()) {
        Fail(*p, "COM" + std::to_string(port) + " has no device");
        return -1;
    }
    const int fd = ::open(p->device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        Fail(*p, OpenErrorText(errno, p->device));
        return -1;
    }
    if (!::isatty(fd)) {
        ::close(fd);
        Fail(*p, p->device + " is not a serial device");
        return -1;
    }
    // Keep other programs out while we talk to the tester; drivers without
    // the request simply refuse it.
    (void)::ioctl(fd, TIOCEXCL);

    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        const int e = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        Fail(*p, "cannot configure " + p->device + ": " + std::strerror(e));
        return -1;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        const int e = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        Fail(*p, "cannot configure " + p->device + ": " + std::strerror(e));
        return -1;
    }
    // Bytes that arrived before we opened belong to nobody.
    ::tcflush(fd, TCIOFLUSH);

    const int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0) {
        const int e = errno;
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        Fail(*p, std::string("cannot open ") + p->device + ": " + std::strerror(e));
        return -1;
    }
    p->fd = fd;
    p->wakeFd = wake;
    {
        std::lock_guard lock(p->mutex);
        p->armed = true;
        p->stop = false;
    }
    return 0;
}

void PosixSerialPort::StopWatcher(Port& p) {
    {
        std::lock_guard lock(p.mutex);
        p.stop = true;
    }
    if (p.wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(p.wakeFd, &one, sizeof one);
    }
    if (p.watcher.joinable()) {
        if (p.watcher.get_id() == std::this_thread::get_id())
            p.watcher.detach();  // closed from inside the handler: the thread ends on return
        else
            p.watcher.join();
    }
}

int PosixSerialPort::Close(int port) {
    Port* p = AnyPort(port);
    if (!p) return -1;
    if (p->fd < 0) return 0;
    StopWatcher(*p);
    // The exclusive flag outlives our descriptor while anybody else keeps the
    // device open (a pseudo-terminal's owner does); give it back.
    ::ioctl(p->fd, TIOCNXCL);
    ::close(p->fd);
    ::close(p->wakeFd);
    p->fd = -1;
    p->wakeFd = -1;
    std::lock_guard lock(p->mutex);
    p->handler = nullptr;
    p->hangUpHandler = nullptr;
    p->inHandler = false;
    return 0;
}

int PosixSerialPort::SetSpeedAndMode(int port, int baudCode, int lineMode) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    const long bps = BaudCodeToSpeed(baudCode);
    if (bps == 0) {
        Fail(*p, "unsupported baud-rate code " + std::to_string(baudCode));
        return -1;
    }
    if (lineMode != kLineMode8N1) {
        Fail(*p, "unsupported line mode " + std::to_string(lineMode));
        return -1;
    }
    termios t{};
    if (::tcgetattr(p->fd, &t) != 0) {
        Fail(*p, "cannot configure " + p->device + ": " + std::strerror(errno));
        return -1;
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    ::cfsetispeed(&t, SpeedConstant(bps));
    ::cfsetospeed(&t, SpeedConstant(bps));
    if (::tcsetattr(p->fd, TCSANOW, &t) != 0) {
        Fail(*p, "cannot set " + std::to_string(bps) + " bit/s on " + p->device + ": " +
                     std::strerror(errno));
        return -1;
    }
    return 0;
}

int PosixSerialPort::SetFlowControl(int port, int mode) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    if (mode != 0 && mode != 3 && mode != 12 && mode != 15) {
        Fail(*p, "unsupported flow-control mode " + std::to_string(mode));
        return -1;
    }
    termios t{};
    if (::tcgetattr(p->fd, &t) != 0) {
        Fail(*p, "cannot configure " + p->device + ": " + std::strerror(errno));
        return -1;
    }
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (mode & 3) t.c_cflag |= CRTSCTS;
    if (mode & 12) t.c_iflag |= IXON | IXOFF;
    if (::tcsetattr(p->fd, TCSANOW, &t) != 0) {
        Fail(*p, "cannot set flow control on " + p->device + ": " + std::strerror(errno));
        return -1;
    }
    return 0;
}

static int SetModemLine(int fd, int line, bool on) {
    int bits = line;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return 0;
    // Pseudo-terminals and some adapters have no modem-control lines.
    if (errno == ENOTTY || errno == EINVAL) return 0;
    return -1;
}

int PosixSerialPort::SetDtr(int port, bool on) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    if (SetModemLine(p->fd, TIOCM_DTR, on) != 0) {
        Fail(*p, "cannot set DTR on " + p->device + ": " + std::strerror(errno));
        return -1;
    }
    return 0;
}

int PosixSerialPort::SetRts(int port, bool on) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    if (SetModemLine(p->fd, TIOCM_RTS, on) != 0) {
        Fail(*p, "cannot set RTS on " + p->device + ": " + std::strerror(errno));
        return -1;
    }
    return 0;
}

long PosixSerialPort::GetBaud(int port) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    termios t{};
    if (::tcgetattr(p->fd, &t) != 0) {
        Fail(*p, "cannot read the speed of " + p->device + ": " + std::strerror(errno));
        return -1;
    }
    return SpeedValue(::cfgetospeed(&t));
}

int PosixSerialPort::SetReadTimeouts(int port, int totalMs, int intervalMs) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    p->totalMs = totalMs;
    p->intervalMs = intervalMs;
    return 0;
}

void PosixSerialPort::Rearm(Port& p) {
    bool wake = false;
    {
        std::lock_guard lock(p.mutex);
        if (!p.armed) {
            p.armed = true;
            wake = static_cast<bool>(p.handler);
        }
    }
    if (wake) {
        const uint64_t one = 1;
        (void)!::write(p.wakeFd, &one, sizeof one);
    }
}

int PosixSerialPort::Read(int port, uint8_t* buffer, int capacity) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    if (capacity <= 0 || !buffer) return 0;

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::milliseconds(std::max(p->totalMs, 0));
    auto lastByte = start;
    int got = 0;
    int result = 0;
    for (;;) {
        const ssize_t n = ::read(p->fd, buffer + got, static_cast<size_t>(capacity - got));
        if (n > 0) {
            got += static_cast<int>(n);
            lastByte = Clock::now();
            if (got == capacity) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            // A hung-up pseudo-terminal reports EIO; nothing more will come.
            if (got == 0) {
                Fail(*p, "cannot read from " + p->device + ": " + std::strerror(errno));
                result = -1;
            }
            break;
        }
        // n == 0: a raw terminal with VMIN = VTIME = 0 says "nothing yet" this
        // way, and a hung-up one says so for good: ask poll which it is.
        {
            pollfd now{p->fd, POLLIN, 0};
            if (::poll(&now, 1, 0) > 0 && (now.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                if (got == 0) {
                    Fail(*p, p->device + " hung up");
                    result = -1;
                }
                break;
            }
        }

        // Nothing waiting: how long may we wait for more?
        const auto now = Clock::now();
        Clock::time_point until;
        if (got == 0) {
            if (p->totalMs <= 0) break;
            until = deadline;
        } else {
            if (p->totalMs <= 0 && p->intervalMs <= 0) break;
            until = p->totalMs > 0 ? deadline : Clock::time_point::max();
            if (p->intervalMs > 0)
                until = std::min(until, lastByte + std::chrono::milliseconds(p->intervalMs));
        }
        if (now >= until) break;
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
        pollfd pfd{p->fd, POLLIN, 0};
        const int r = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(waitMs, 60000)));
        if (r < 0 && errno != EINTR) break;
        if (r > 0 && (pfd.revents & (POLLERR | POLLNVAL))) break;
        if (r > 0 && (pfd.revents & POLLHUP) && !(pfd.revents & POLLIN)) break;
    }
    Rearm(*p);
    return result < 0 ? result : got;
}

int PosixSerialPort::Write(int port, const uint8_t* buffer, int length) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    if (length <= 0 || !buffer) return 0;
    // A full output queue drains at the line speed; give up after a second
    // beyond what the bytes themselves take.
    const long bps = std::max(GetBaud(port), 9600L);
    const auto deadline = Clock::now() + std::chrono::milliseconds(1000 + 10000L * length / bps);
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::write(p->fd, buffer + sent, static_cast<size_t>(length - sent));
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            Fail(*p, "cannot write to " + p->device + ": " + std::strerror(errno));
            break;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            Fail(*p, "write to " + p->device + " timed out");
            break;
        }
        pollfd pfd{p->fd, POLLOUT, 0};
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        if (::poll(&pfd, 1, static_cast<int>(waitMs)) < 0 && errno != EINTR) break;
    }
    return sent > 0 ? sent : -1;
}

int PosixSerialPort::SetReceiveHandler(int port, std::function<void(int)> handler, int count) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    const bool installing = static_cast<bool>(handler);
    {
        std::unique_lock lock(p->mutex);
        p->handler = std::move(handler);
        p->count = std::max(count, 1);
        p->armed = true;
        // After this returns the old handler is not running any more, unless
        // we are that handler.
        if (p->watcher.joinable() && p->watcher.get_id() != std::this_thread::get_id())
            p->idle.wait(lock, [&] { return !p->inHandler; });
    }
    if (installing) StartWatcher(port);
    else {
        const uint64_t one = 1;
        (void)!::write(p->wakeFd, &one, sizeof one);
    }
    return 0;
}

void PosixSerialPort::StartWatcher(int port) {
    Port& p = ports_[port - 1];
    if (!p.watcher.joinable()) {
        p.watcher = std::thread([this, port] { Watch(port); });
    } else {
        const uint64_t one = 1;
        (void)!::write(p.wakeFd, &one, sizeof one);
    }
}

int PosixSerialPort::SetHangUpHandler(int port, std::function<void(int)> handler) {
    Port* p = OpenPort(port);
    if (!p) return -1;
    const bool installing = static_cast<bool>(handler);
    {
        std::lock_guard lock(p->mutex);
        p->hangUpHandler = std::move(handler);
    }
    if (installing) StartWatcher(port);
    return 0;
}

void PosixSerialPort::Watch(int port) {
    Port& p = ports_[port - 1];
    const int fd = p.fd;
    const int wakeFd = p.wakeFd;
    bool hungUp = false;
    for (;;) {
        std::function<void(int)> handler;
        int count = 1;
        {
            std::lock_guard lock(p.mutex);
            if (p.stop) return;
            if (p.armed && p.handler) {
                handler = p.handler;
                count = p.count;
            }
        }
        int waiting = 0;
        if (!hungUp && handler && ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= count) {
            {
                std::lock_guard lock(p.mutex);
                if (p.stop) return;
                if (!p.armed || !p.handler) continue;
                p.armed = false;
                p.inHandler = true;
            }
            handler(port);
            {
                std::lock_guard lock(p.mutex);
                p.inHandler = false;
            }
            p.idle.notify_all();
            continue;
        }

        // Sleep until bytes arrive, the device hangs up or the owner wakes
        // us. poll reports a hang-up whatever events are asked for, so a
        // hung-up device is left out altogether. While some bytes but not
        // enough wait, poll would return at once: look again later.
        pollfd fds[2] = {{wakeFd, POLLIN, 0}, {hungUp ? -1 : fd, 0, 0}};
        int timeout = -1;
        if (!hungUp && handler) {
            if (waiting > 0) timeout = 5;
            else fds[1].events = POLLIN;
        }
        const int r = ::poll(fds, 2, timeout);
        if (r > 0 && (fds[0].revents & POLLIN)) {
            uint64_t v;
            (void)!::read(wakeFd, &v, sizeof v);
        }
        if (r > 0 && !hungUp && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            hungUp = true;
            std::function<void(int)> onHangUp;
            {
                std::lock_guard lock(p.mutex);
                if (p.stop) return;
                onHangUp = p.hangUpHandler;
            }
            if (onHangUp) onHangUp(port);
        }
    }
}

}  // namespace rugolens
