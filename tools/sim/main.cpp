// rugolens-sim: the roughness tester on a pseudo-terminal. Prints the
// terminal's path, serves until SIGINT or SIGTERM, and takes control lines
// on its standard input.
#include "simulator/PtySimulator.h"
#include "simulator/SimControl.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rugolens::sim;

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const int saved = errno;
    const char c = 1;
    (void)!::write(signalPipe[1], &c, 1);
    errno = saved;
}

void Usage(FILE* to) {
    std::fputs(
        "usage: rugolens-sim [options]\n"
        "  --link PATH            make PATH a symbolic link to the terminal (removed on exit)\n"
        "  --seed N               seed of the generated surfaces (default 1)\n"
        "  --measure-seconds S    how long a measurement takes (default 3)\n"
        "  --calibrate-seconds S  how long a calibration takes (default 2)\n"
        "  --records N            stored records 1..N exist (default 10, at most 99)\n"
        "  --announce             send \"s\" by itself when a measurement ends\n"
        "  --motor-error          measurements end in a motor error (status 260)\n"
        "  --out-of-range         measurements end out of range (status 516)\n"
        "  --fault SPEC           inject a fault; may be repeated:\n"
        "                           silence[:CMD]  wrong-code:CMD[:CODE]  error:CMD:CODE\n"
        "                           drop-block:B[:CMD]  bad-checksum[:CMD]   delay:MS[:CMD]\n"
        "                           hang-up[:CMD]  announce-on-poll[:before]   (suffix *N: N times)\n"
        "Control lines on standard input:\n"
        "  notify s | notify e CODE | fault SPEC | fault clear | hangup\n"
        "  outcome finished|motor-error|out-of-range | quit\n",
        to);
}

// One control line; false for "quit".
bool Control(PtySimulator& sim, const std::string& line) {
    std::istringstream in(line);
    std::string word, arg, extra;
    in >> word >> arg;
    std::getline(in, extra);
    if (word.empty() || word[0] == '#') return true;
    if (word == "quit") return false;
    if (word == "hangup") {
        sim.HangUp();
        return true;
    }
    if (word == "notify" && arg == "s") {
        sim.Notify('s');
    } else if (word == "notify" && arg == "e") {
        std::string codeText;
        std::istringstream(extra) >> codeText;
        const auto code = ParseNumber(codeText, 0, 255);
        if (!code) {
            std::fprintf(stderr, "rugolens-sim: notify e needs a code 0-255\n");
            return true;
        }
        sim.Notify('e', static_cast<uint8_t>(*code));
    } else if (word == "fault" && arg == "clear") {
        sim.ClearFaults();
    } else if (word == "fault") {
        std::string error;
        if (const auto f = ParseFault(arg, &error)) sim.AddFault(*f);
        else std::fprintf(stderr, "rugolens-sim: %s\n", error.c_str());
    } else if (word == "outcome") {
        Outcome o;
        if (arg == "finished") o = Outcome::Finished;
        else if (arg == "motor-error") o = Outcome::MotorError;
        else if (arg == "out-of-range") o = Outcome::OutOfRange;
        else {
            std::fprintf(stderr, "rugolens-sim: unknown outcome \"%s\"\n", arg.c_str());
            return true;
        }
        sim.With([o](TesterSimulator& t) { t.SetOutcome(o); });
    } else {
        std::fprintf(stderr, "rugolens-sim: unknown control line \"%s\"\n", line.c_str());
    }
    return true;
}

bool PointsTo(const std::string& link, const std::string& target) {
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 && std::string(buf, static_cast<size_t>(n)) == target;
}

}  // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::vector<Fault> faults;
    Outcome outcome = Outcome::Finished;
    std::string link;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "rugolens-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        const auto number = [&](long lo, long hi) {
            const std::string v = value();
            const auto n = ParseNumber(v, lo, hi);
            if (!n) {
                std::fprintf(stderr, "rugolens-sim: bad value \"%s\" for %s\n", v.c_str(), a.c_str());
                std::exit(2);
            }
            return *n;
        };
        const auto seconds = [&]() {
            const std::string v = value();
            char* end = nullptr;
            const double s = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(s >= 0 && s <= 3600)) {
                std::fprintf(stderr, "rugolens-sim: bad value \"%s\" for %s\n", v.c_str(), a.c_str());
                std::exit(2);
            }
            return static_cast<int>(s * 1000);
        };
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--link") {
            link = value();
        } else if (a == "--seed") {
            options.seed = static_cast<uint64_t>(number(0, 0x7FFFFFFF));
        } else if (a == "--measure-seconds") {
            options.measureMs = seconds();
        } else if (a == "--calibrate-seconds") {
            options.calibrateMs = seconds();
        } else if (a == "--records") {
            options.storedRecords = static_cast<int>(number(0, 99));
        } else if (a == "--announce") {
            options.announceFinish = true;
        } else if (a == "--motor-error") {
            outcome = Outcome::MotorError;
        } else if (a == "--out-of-range") {
            outcome = Outcome::OutOfRange;
        } else if (a == "--fault") {
            std::string error;
            const auto f = ParseFault(value(), &error);
            if (!f) {
                std::fprintf(stderr, "rugolens-sim: %s\n", error.c_str());
                return 2;
            }
            faults.push_back(*f);
        } else {
            std::fprintf(stderr, "rugolens-sim: unknown option \"%s\"\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }

    PtySimulator sim(options);
    sim.With([&](TesterSimulator& t) {
        t.SetOutcome(outcome);
        for (const auto& f : faults) t.AddFault(f);
    });
    if (!sim.Start()) {
        std::fprintf(stderr, "rugolens-sim: %s\n", sim.Error().c_str());
        return 1;
    }

    if (!link.empty()) {
        // Replace a link left behind by an earlier run, never anything else.
        struct stat st {};
        if (::lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "rugolens-sim: %s exists and is not a symbolic link\n", link.c_str());
                return 1;
            }
            ::unlink(link.c_str());
        }
        if (::symlink(sim.SlavePath().c_str(), link.c_str()) != 0) {
            std::fprintf(stderr, "rugolens-sim: cannot link %s: %s\n", link.c_str(), std::strerror(errno));
            return 1;
        }
    }

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", sim.SlavePath().c_str());
    std::fflush(stdout);

    bool stdinOpen = true;
    std::string pending;
    for (bool running = true; running;) {
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents & POLLIN) break;
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false;  // keep serving until a signal
                continue;
            }
            pending.append(buf, static_cast<size_t>(n));
            for (size_t nl; running && (nl = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                running = Control(sim, line);
            }
            if (pending.size() > 4096) pending.clear();
        }
        if (fds[1].revents & POLLNVAL) stdinOpen = false;
    }

    sim.Stop();
    if (!link.empty() && PointsTo(link, sim.SlavePath())) ::unlink(link.c_str());
    return 0;
}
