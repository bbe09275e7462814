// rugolens-cli: the instrument commands without windows.
//
//   rugolens-cli [--data-dir DIR] COMMAND [options]
//
// The tester commands first find the tester on ports 1-8 and read its
// conditions, as the program does on Connect; the file commands work on .SRT
// files alone. Exit codes: 0 success, 2 bad argument, 3 no tester found, 4 the
// tester reported an error (a motor error or out of range included), 5 a
// command got no usable reply, 6 a file could not be read or written, 7 the
// measurement arrived incomplete (profile blocks lost). A failed or incomplete
// measurement never replaces an existing file; --keep-partial saves an
// incomplete one all the same (still exit 7). check exits 8 when the part
// fails its tolerance and 9 when it needs more measurements.
#include "instrument/ComToKX150.h"
#include "platform/DataDir.h"
#include "platform/IniFile.h"
#include "platform/PortConfig.h"
#include "platform/PosixSerialPort.h"
#include "tools/cli/CheckCommand.h"
#include "tools/cli/CliUi.h"
#ifdef RUGOLENS_WITH_DATABASE
#include "tools/cli/DatabaseCommands.h"
#endif
#include "tools/cli/FileCommands.h"
#ifdef RUGOLENS_WITH_REPORT
#include "report/ReportBook.h"
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <unistd.h>

namespace rugolens::cli {
namespace {

enum Exit { kOk = 0, kBadArgument = 2, kNoTester = 3, kTesterError = 4, kCommandFailed = 5, kIncomplete = 7 };  // 6: kFileError

const char* const kUsage =
    "usage: rugolens-cli [--data-dir DIR] COMMAND [options]\n"
    "commands:\n"
    "  probe                  find the tester on ports 1-8\n"
    "  status                 the tester's status word and its meaning\n"
    "  conditions [options]   show the measuring conditions; with options, write them first:\n"
    "      --cutoff 0.25mm|0.8mm|2.5mm   --range 20um|40um|80um   --unit metric|english\n"
    "      --filter rc|pc-rc|gauss|d-p   --lengths 1..5           --display ra|rz|rt|rq\n"
    "      --language english|chinese    --print-options N (bit i = print item i)\n"
    "  configure [options]    write the conditions given (the options of conditions, e.g.\n"
    "                         --cutoff --range --filter --unit), read them back and show them\n"
    "  reset                  reset the tester\n"
    "  pickup [--count N]     show the stylus position N times (default 5)\n"
    "  calibrate RA_UM        calibrate against a reference block of that Ra (um)\n"
    "  measure --out FILE.SRT [--timeout SECONDS] [--keep-partial]\n"
    "                         measure, fetch the measurement, save it and show its values\n"
    "                         (gives up after SECONDS, default 120); a measurement with lost\n"
    "                         profile blocks exits 7 and is saved only with --keep-partial\n"
    "  download N --out FILE.SRT [--keep-partial]\n"
    "                         fetch the tester's stored record N (1-99), save it, show its values\n"
    "file commands (no tester needed):\n"
    "  show FILE.SRT [--standard iso|din|jis|ansi|kx160] [--units metric|english]\n"
    "                         the values of one standard (default iso), the conditions and date\n"
    "  convert FILE.SRT --units metric|english --out OUT.SRT\n"
    "                         the measurement in the other unit system\n"
    "  export-txt FILE.SRT OUT.txt     the [TXTPDA] text export\n"
    "  export-wave FILE.SRT OUT.txt    the wave data (the traced profile)\n"
    "  analyse [--json] FILE.SRT...\n"
    "                         counts, profiles, curves and the Rk evaluation of each file;\n"
    "                         --json writes one JSON object per file, one per line\n"
    "  report --style STYLE FILE.SRT... --out REPORT.pdf [--operator NAME] [--workpiece NAME]\n"
    "         [--tolerance T] the report book of the measurements as a PDF, the style's pages\n"
    "                         for each file (STYLE: a style file or its name in paper/); with\n"
    "                         a tolerance the files are one part and its verdict and statistics\n"
    "                         items are filled (see check)\n"
    "  check --tolerance T [--json] FILE.SRT...\n"
    "                         whether one part's measurements, in the order measured, meet the\n"
    "                         tolerance T (e.g. \"Ra 0.8\" or \"U Rz max 6.3; L Ra 0.2\", values\n"
    "                         in the units the ISO parameters show); exit 0 pass, 8 fail, 9 more\n"
#ifdef RUGOLENS_WITH_DATABASE
    "database commands (--database postgresql://USER@HOST[:PORT]/DB or sqlite:PATH; default:\n"
    "SysCfg.ini [DATABASE] URL, else file/RugolensDB.sqlite in the data directory):\n"
    "  store FILE.SRT [--id ID] [--workpiece W] [--operator O] [--remark R] [--tolerance T] [--yes]\n"
    "                         store the measurement (without --id under the next free ID); asks\n"
    "                         before adding or modifying unless --yes; T as for check\n"
    "  list [--from T1] [--to T2] [--json]\n"
    "                         the stored rows, those measured from T1 to T2 (yyyy-mm-dd[ hh:nn:ss])\n"
    "  load ID --out FILE.SRT the stored measurement as a file\n"
    "  delete ID              delete the stored measurement\n"
    "  export-xlsx FIRST LAST OUT.xlsx\n"
    "                         the parameters of the rows from ID FIRST to ID LAST as a workbook\n"
    "  copy-database --to URL | --from URL\n"
    "                         every row into the database URL (or from it into this one) under its\n"
    "                         own ID; an ID there with other contents is reported and left alone\n"
    "  online --count N --interval S [--operator O] [--workpiece W] [--remark R] [--timeout T]\n"
    "                         N measurements, one every S seconds, each stored under the next ID\n"
#endif
    ;

struct BadArgument {
    std::string message;
};

struct Options {
    std::optional<std::string> dataDir;
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::string> named;  // "--cutoff" -> "0.8mm"; a flag maps to ""
};

// Options that take no value.
bool IsFlag(const std::string& name) { return name == "--json" || name == "--yes" || name == "--keep-partial"; }

Options ParseArguments(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--", 0) == 0) {
            std::string name = a, value;
            if (const size_t eq = a.find('='); eq != std::string::npos) {
                name = a.substr(0, eq);
                value = a.substr(eq + 1);
                if (IsFlag(name)) throw BadArgument{"option " + name + " takes no value"};
            } else if (IsFlag(a)) {
                // a flag: no value
            } else {
                if (i + 1 >= argc) throw BadArgument{"option " + a + " needs a value"};
                value = argv[++i];
            }
            if (name == "--data-dir") o.dataDir = value;
            else if (o.named.count(name)) throw BadArgument{"option " + name + " given twice"};
            else o.named[name] = value;
        } else if (o.command.empty()) {
            o.command = a;
        } else {
            o.positional.push_back(a);
        }
    }
    if (o.command.empty()) throw BadArgument{"no command given"};
    return o;
}

// The index of `value` in `choices`, or a bad argument naming them.
uint8_t Choice(const std::string& option, const std::string& value, std::initializer_list<const char*> choices) {
    uint8_t i = 0;
    std::string list;
    for (const char* c : choices) {
        if (value == c) return i;
        list += (i ? "|" : "") + std::string(c);
        ++i;
    }
    throw BadArgument{"option " + option + " takes " + list + ", not '" + value + "'"};
}

long WholeNumber(const std::string& option, const std::string& value, long min, long max) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || errno != 0 || v < min || v > max)
        throw BadArgument{"option " + option + " takes a number from " + std::to_string(min) + " to " +
                          std::to_string(max) + ", not '" + value + "'"};
    return v;
}

void CheckOptions(const Options& o, std::initializer_list<const char*> allowed, size_t positional,
                  bool orMore = false) {
    for (const auto& [name, value] : o.named) {
        bool ok = false;
        for (const char* a : allowed) ok = ok || name == a;
        if (!ok) throw BadArgument{"command " + o.command + " has no option " + name};
    }
    if (orMore ? o.positional.size() < positional : o.positional.size() != positional)
        throw BadArgument{"command " + o.command + " takes " + (orMore ? "at least " : "") +
                          std::to_string(positional) + " argument" + (positional == 1 ? "" : "s")};
}

// check and report take the tolerance as --tolerance, like store; --spec,
// the option's first name, is still understood.
void TakeToleranceOption(Options& o) {
    const auto first = o.named.find("--spec");
    if (first == o.named.end()) return;
    if (o.named.count("--tolerance")) throw BadArgument{"command " + o.command + " takes one tolerance"};
    o.named["--tolerance"] = first->second;
    o.named.erase(first);
}

const std::string& Required(const Options& o, const char* name) {
    const auto it = o.named.find(name);
    if (it == o.named.end() || it->second.empty())
        throw BadArgument{"command " + o.command + " needs " + name};
    return it->second;
}

std::string StatusMeaning(int word) {
    switch (word) {
    case kx150::kStatusIdle: return "idle";
    case kx150::kStatusFinished: return "measurement finished, results ready";
    case kx150::kStatusCalibrating: return "calibration in progress";
    case kx150::kStatusMotorError: return "motor error, reset the tester";
    case kx150::kStatusOutOfRange: return "out of range, reset the tester";
    default: return "measuring";
    }
}

class Session {
public:
    Session(const std::filesystem::path& dataDir)
        : sysCfg_(dataDir / "SysCfg.ini"), serial_(ReadPortDevices(sysCfg_)), kx_(serial_, ui_, ReadLinkSettings(sysCfg_)) {}

    TComToKX150& kx() { return kx_; }
    CliUi& ui() { return ui_; }
    PosixSerialPort& serial() { return serial_; }

    // Why the last command failed, as an exit code; says so on stderr unless
    // the tester's own message is already there.
    int Failed(const std::string& what) {
        switch (kx_.LastExchange) {
        case ExchangeResult::TesterError:
            if (kx_.LastError < 0)  // not shown through the error procedure
                std::cerr << "rugolens-cli: the tester refused " << what << " (status " << int(kx_.LastStatus)
                          << ")\n";
            return kTesterError;
        case ExchangeResult::NotSent:
            std::cerr << "rugolens-cli: " << what << ": nothing could be sent to " << Device() << '\n';
            return kCommandFailed;
        case ExchangeResult::NoReply:
            std::cerr << "rugolens-cli: " << what << ": no reply from the tester on " << Device() << '\n';
            return kCommandFailed;
        case ExchangeResult::Unusable:
        case ExchangeResult::BadReply:
            return kCommandFailed;  // the reason is on stderr already
        case ExchangeResult::LinkLost:
            std::cerr << "rugolens-cli: " << what << ": the tester on " << Device() << " is gone\n";
            return kCommandFailed;
        case ExchangeResult::WrongCommand:
        case ExchangeResult::Ok:
            break;
        }
        std::cerr << "rugolens-cli: " << what << ": the tester's reply did not answer the command\n";
        return kCommandFailed;
    }

    std::string Device() {
        const std::string d = serial_.DeviceName(kx_.Port);
        return "port " + std::to_string(kx_.Port) + (d.empty() ? "" : " (" + d + ")");
    }

    // What the probe found on a port it passed over.
    std::string PortReport(int p) {
        const std::string device = serial_.DeviceName(p);
        std::string why = serial_.LastErrorText(p);
        if (device.empty()) why = "no device";
        else if (why.empty()) why = "no answer";
        return "port " + std::to_string(p) + (device.empty() ? "" : " " + device) + ": " + why;
    }

    // Connect, then the conditions, as the program does. 0 or an exit code.
    int Open() {
        if (!kx_.Connect()) {
            std::cerr << "rugolens-cli: no tester found on ports 1-8\n";
            for (int p = 1; p <= 8; ++p) std::cerr << "  " << PortReport(p) << '\n';
            if (!sysCfg_.Loaded())
                std::cerr << "  (" << sysCfg_.Path().string()
                          << " is missing, so the ports took the default devices)\n";
            return kNoTester;
        }
        kx_.LastError = -1;
        if (!kx_.ReadConditions()) return Failed("reading the conditions");
        if (!kx_.ApplyConditions()) return Failed("writing the conditions");
        return kOk;
    }

private:
    IniFile sysCfg_;
    CliUi ui_;
    PosixSerialPort serial_;
    TComToKX150 kx_;
};

void PrintConditions(TComToKX150& kx) {
    std::string cutoff = "?", lengths = "?", range = "?", filter = "?", unit = "?";
    kx.CutoffText(cutoff);
    kx.AccessText(lengths);
    kx.RangeText(range);
    kx.FilterText(filter);
    kx.UnitSystemText(unit);
    static const char* const displays[] = {"Ra", "Rz", "Rt", "Rq"};
    static const char* const languages[] = {"English", "Chinese"};
    static const char* const printItems[] = {"Ra",  "Rz",  "Rq",  "Rt",  "Rp",  "Rv",  "R3z",
                                             "R3y", "RzJs", "Rsk", "Rku", "Rsm", "Rs",  "Rmr"};
    const auto& c = kx.Conditions;
    std::string items;
    for (int i = 0; i < 14; ++i)
        if (c.PrintOptions & (1u << i)) items += (items.empty() ? "" : ", ") + std::string(printItems[i]);
    char options[16];
    std::snprintf(options, sizeof options, "0x%04X", static_cast<unsigned>(c.PrintOptions & 0xFFFF));
    std::cout << "cutoff:           " << cutoff << '\n'
              << "sampling lengths: " << lengths << '\n'
              << "range:            " << range << '\n'
              << "filter:           " << filter << '\n'
              << "main display:     " << (c.MainDisplay <= 3 ? displays[c.MainDisplay] : "?") << '\n'
              << "unit:             " << unit << '\n'
              << "language:         " << (c.Language <= 1 ? languages[c.Language] : "?") << '\n'
              << "print options:    " << options << (items.empty() ? "" : " (" + items + ")") << '\n';
}

int Probe(Session& s) {
    for (int p = 1; p < s.kx().Port; ++p) std::cout << "  " << s.PortReport(p) << '\n';
    std::cout << "tester found on " << s.Device() << '\n';
    return kOk;
}

int Status(Session& s) {
    const int word = s.kx().QueryStatus();
    if (s.kx().LastExchange != ExchangeResult::Ok) return s.Failed("the status query");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%04X", static_cast<unsigned>(word));
    std::cout << "status word: " << word << " (" << hex << "): " << StatusMeaning(word) << '\n';
    return kOk;
}

// Applies the options of the conditions command to `c`; true when any was given.
bool ConditionsFromOptions(const Options& o, TConditions& c) {
    for (const auto& [name, value] : o.named) {
        if (name == "--cutoff") c.Cutoff = Choice(name, value, {"0.25mm", "0.8mm", "2.5mm"});
        else if (name == "--range") c.Range = Choice(name, value, {"20um", "40um", "80um"});
        else if (name == "--unit") c.Unit = Choice(name, value, {"metric", "english"});
        else if (name == "--filter") c.Filter = Choice(name, value, {"rc", "pc-rc", "gauss", "d-p"});
        else if (name == "--lengths") c.Access = static_cast<uint8_t>(WholeNumber(name, value, 1, 5) - 1);
        else if (name == "--display") c.MainDisplay = Choice(name, value, {"ra", "rz", "rt", "rq"});
        else if (name == "--language") c.Language = Choice(name, value, {"english", "chinese"});
        else if (name == "--print-options") c.PrintOptions = static_cast<uint32_t>(WholeNumber(name, value, 0, 0x3FFF));
    }
    return !o.named.empty();
}

int Conditions(Session& s, const TConditions* wanted) {
    TComToKX150& kx = s.kx();
    if (wanted) {
        if (!kx.WriteConditions(*wanted)) return s.Failed("writing the conditions");
        kx.RefreshUnitLabels();
        kx.PropagateStandards();
        // Show what the tester now holds.
        if (!kx.ReadConditions()) return s.Failed("reading the conditions");
        std::cout << "conditions written\n";
    }
    PrintConditions(kx);
    return kOk;
}

int Reset(Session& s) {
    if (!s.kx().ResetTester()) return s.Failed("the reset");
    std::cout << "tester reset\n";
    return kOk;
}

int Pickup(Session& s, int count) {
    TComToKX150& kx = s.kx();
    if (!kx.EnterPickup()) return s.Failed("pickup mode");
    s.ui().Sleep(100);
    const char* unit = kx.Conditions.Unit == 1 ? "μin" : "μm";
    int result = kOk;
    for (int i = 0; i < count; ++i) {
        if (i) s.ui().Sleep(200);
        const double position = kx.ReadPickup();
        if (kx.LastExchange != ExchangeResult::Ok) {
            result = s.Failed("reading the stylus position");
            break;
        }
        char line[64];
        std::snprintf(line, sizeof line, "position: %9.3f %s", position, unit);
        std::cout << line << std::endl;
    }
    if (!kx.LeavePickup() && result == kOk) result = s.Failed("leaving pickup mode");
    return result;
}

int Calibrate(Session& s, double ra) {
    TComToKX150& kx = s.kx();
    if (!kx.SendCalibration(ra)) return s.Failed("the calibration");
    std::cout << "calibrating against Ra " << ra << " um" << std::endl;
    // The tester reports 5 while it calibrates; give it two minutes.
    for (int second = 0; second < 120; ++second) {
        s.ui().Sleep(1000);
        const int word = kx.QueryStatus();
        if (kx.LastExchange != ExchangeResult::Ok) return s.Failed("the status query");
        if (word == kx150::kStatusCalibrating) continue;
        if (word == kx150::kStatusIdle) {
            std::cout << "calibration finished" << '\n';
            return kOk;
        }
        std::cerr << "rugolens-cli: calibration ended with status " << word << ": " << StatusMeaning(word) << '\n';
        return kTesterError;
    }
    std::cerr << "rugolens-cli: the tester is still calibrating after two minutes\n";
    return kCommandFailed;
}

// After a transfer: a measurement with lost profile blocks is incomplete and
// is saved only when asked; otherwise saves the measurement and shows it.
int Finish(Session& s, const std::string& out, bool keepPartial) {
    TComToKX150& kx = s.kx();
    const bool incomplete = kx.Incomplete();
    if (incomplete) {
        std::cerr << "rugolens-cli: the measurement is incomplete: " << kx.LostBlocks << " of "
                  << TComToKX150::kProfileBlocks << " profile blocks did not arrive\n";
        if (!keepPartial) {
            std::cerr << "rugolens-cli: " << out << " not written (--keep-partial writes it all the same)\n";
            return kIncomplete;
        }
    }
    // The file is replaced only once the new one is completely written.
    if (const int rc = SaveMeasurement(kx, out); rc != 0) return rc;
    std::cout << "saved " << out << (incomplete ? " (incomplete)" : "") << "\n";
    PrintMeasurement(std::cout, kx, "iso");
    return incomplete ? kIncomplete : kOk;
}

// Starts a measurement and follows it to the fetched measurement, asking
// the status every `pollMs`. kOk when the measurement is in.
int MeasureOnce(Session& s, int timeoutSeconds, int pollMs) {
    TComToKX150& kx = s.kx();
    // A tester error met during the measurement ("e", e.g. memory busy) is
    // shown as it comes and fails the measurement.
    const int errorsBefore = s.ui().errorsShown;
    kx.ClearMeasurement();
    if (!kx.StartMeasurement()) return s.Failed("starting the measurement");
    const auto start = std::chrono::steady_clock::now();
    int failures = 0;
    for (;;) {
        s.ui().Sleep(pollMs);
        // A tester that announces the end by itself is fetched right here.
        s.ui().ProcessMessages();
        if (kx.DataValid == 1) break;
        if (s.ui().errorsShown != errorsBefore) return kTesterError;
        const int word = kx.QueryStatus();
        if (kx.LastExchange != ExchangeResult::Ok) {
            // One lost status reply is no reason to lose the measurement.
            if (++failures < 3) continue;
            return s.Failed("the status query");
        }
        failures = 0;
        if (word == kx150::kStatusFinished) {
            if (!kx.FetchMeasurement()) return s.Failed("fetching the measurement");
            break;
        }
        if (word == kx150::kStatusMotorError) {
            std::cerr << "Motor Error!   Please Reset Tester!\n";
            return kTesterError;
        }
        if (word == kx150::kStatusOutOfRange) {
            std::cerr << "Out of Range!   Please Reset Tester!\n";
            return kTesterError;
        }
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
        std::cerr << "Measuring, please wait... " << seconds << " s" << std::endl;
        if (seconds >= timeoutSeconds) {
            std::cerr << "rugolens-cli: the tester has not finished after " << timeoutSeconds << " s\n";
            return kCommandFailed;
        }
    }
    s.ui().ProcessMessages();
    if (s.ui().errorsShown != errorsBefore) {
        std::cerr << "rugolens-cli: the tester reported an error during the measurement\n";
        return kTesterError;
    }
    return kOk;
}

int Measure(Session& s, const std::string& out, int timeoutSeconds, bool keepPartial) {
    if (const int rc = MeasureOnce(s, timeoutSeconds, 1000); rc != kOk) {
        if (rc == kTesterError) std::cerr << "rugolens-cli: " << out << " not written\n";
        return rc;
    }
    return Finish(s, out, keepPartial);
}

#ifdef RUGOLENS_WITH_DATABASE
// Milliseconds per second of the online interval; tests shorten it through
// RUGOLENS_INTERVAL_UNIT_MS.
int IntervalUnitMs() {
    if (const char* v = std::getenv("RUGOLENS_INTERVAL_UNIT_MS")) {
        char* end = nullptr;
        const long ms = std::strtol(v, &end, 10);
        if (*v && *end == '\0' && ms >= 1 && ms <= 1000) return static_cast<int>(ms);
    }
    return 1000;
}

// A series of `count` measurements, one started every `interval` seconds (or
// as soon as the one before is in, when it took longer), each stored in the
// database under the next ID as it arrives.
int Online(Session& s, Options& o, const std::filesystem::path& dataDir, int count, int interval, int timeoutSeconds) {
    SeriesStore store;
    if (!store.Open(o.named, dataDir)) return kDatabaseFailed;
    const int unitMs = IntervalUnitMs();
    const auto period = std::chrono::milliseconds(static_cast<long long>(interval) * unitMs);
    auto next = std::chrono::steady_clock::now();
    for (int i = 1; i <= count; ++i) {
        std::this_thread::sleep_until(next);
        next = std::chrono::steady_clock::now() + period;
        s.kx().ClearMeasurement();
        if (const int rc = MeasureOnce(s, timeoutSeconds, std::min(1000, unitMs)); rc != kOk) return rc;
        if (s.kx().Incomplete())
            std::cerr << "rugolens-cli: measurement " << i << " is incomplete (" << s.kx().LostBlocks
                      << " profile blocks lost); stored as it arrived\n";
        const std::string id = store.Store(s.kx(), o.named["--operator"], o.named["--workpiece"], o.named["--remark"]);
        if (id.empty()) return kDatabaseFailed;
        const Tparameter* ra = s.kx().ISOSet.Find(ParameterKind::Ra);
        std::cout << "measurement " << i << " of " << count << " stored as " << id;
        if (ra) std::cout << "  " << ra->label << " " << ra->value << " " << ra->unit;
        std::cout << std::endl;
    }
    return kOk;
}
#endif

int Download(Session& s, int number, const std::string& out, bool keepPartial) {
    TComToKX150& kx = s.kx();
    kx.RecordIndex = number - 1;
    const int errorsBefore = s.ui().errorsShown;
    if (!kx.DownloadRecord()) return s.Failed("downloading record " + std::to_string(number));
    if (s.ui().errorsShown != errorsBefore) {
        std::cerr << "rugolens-cli: the tester reported an error during the download; " << out << " not written\n";
        return kTesterError;
    }
    return Finish(s, out, keepPartial);
}

int Report(Options& o, const std::filesystem::path& dataDir) {
#ifdef RUGOLENS_WITH_REPORT
    report::TReportJob job;
    job.Style = o.named["--style"];
    for (const std::string& f : o.positional) job.Files.emplace_back(f);
    job.Out = o.named["--out"];
    job.ProgramDirectory = dataDir;
    job.Row.Operator = o.named["--operator"];
    job.Row.Workpiece = o.named["--workpiece"];
    if (o.named.count("--tolerance")) job.Tolerance = o.named["--tolerance"];
    return report::RunReportCommand(job, std::cerr);
#else
    (void)o;
    (void)dataDir;
    std::cerr << "rugolens-cli: this build has no report designer (Qt 6 was not found)\n";
    return kBadArgument;
#endif
}

int Run(int argc, char** argv) {
    Options o;
    int pickupCount = 5;
    int timeoutSeconds = 120;
    int recordNumber = 0;
    [[maybe_unused]] int onlineCount = 0;
    [[maybe_unused]] int onlineInterval = 0;
    std::string out;
    double ra = 0;
    TConditions wanted;
    bool write = false;
    try {
        if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
            std::cout << kUsage;
            return kOk;
        }
        o = ParseArguments(argc, argv);
        if (o.command == "probe" || o.command == "status" || o.command == "reset") {
            CheckOptions(o, {}, 0);
        } else if (o.command == "conditions" || o.command == "configure") {
            CheckOptions(o, {"--cutoff", "--range", "--unit", "--filter", "--lengths", "--display", "--language",
                             "--print-options"},
                         0);
            if (o.command == "configure" && o.named.empty())
                throw BadArgument{"configure needs at least one condition to write"};
            // Validate now; the values are laid over the tester's own later.
            TConditions probe;
            ConditionsFromOptions(o, probe);
            write = !o.named.empty();
        } else if (o.command == "pickup") {
            CheckOptions(o, {"--count"}, 0);
            if (o.named.count("--count")) pickupCount = static_cast<int>(WholeNumber("--count", o.named["--count"], 1, 1000));
        } else if (o.command == "calibrate") {
            CheckOptions(o, {}, 1);
            const std::string& v = o.positional[0];
            char* end = nullptr;
            ra = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !std::isfinite(ra) || ra <= 0 || std::round(ra * 100) > 65535)
                throw BadArgument{"calibrate takes the block's Ra in um, above 0 and at most 655.35, not '" + v + "'"};
        } else if (o.command == "measure") {
            CheckOptions(o, {"--out", "--timeout", "--keep-partial"}, 0);
            out = Required(o, "--out");
            if (o.named.count("--timeout"))
                timeoutSeconds = static_cast<int>(WholeNumber("--timeout", o.named["--timeout"], 1, 86400));
        } else if (o.command == "download") {
            CheckOptions(o, {"--out", "--keep-partial"}, 1);
            out = Required(o, "--out");
            recordNumber = static_cast<int>(WholeNumber("record number", o.positional[0], 1, 99));
#ifdef RUGOLENS_WITH_DATABASE
        } else if (o.command == "online") {
            CheckOptions(o, {"--count", "--interval", "--operator", "--workpiece", "--remark", "--timeout", "--database"}, 0);
            onlineCount = static_cast<int>(WholeNumber("--count", Required(o, "--count"), 1, 10000));
            onlineInterval = static_cast<int>(WholeNumber("--interval", Required(o, "--interval"), 0, 86400));
            if (o.named.count("--timeout"))
                timeoutSeconds = static_cast<int>(WholeNumber("--timeout", o.named["--timeout"], 1, 86400));
        } else if (IsDatabaseCommand(o.command)) {
            std::string error;
            if (!CheckDatabaseCommand({o.command, o.positional, o.named}, error)) throw BadArgument{error};
#endif
        } else if (o.command == "check") {
            TakeToleranceOption(o);
            CheckOptions(o, {"--tolerance", "--json"}, 1, true);
            return RunCheckCommand(Required(o, "--tolerance"), o.named.count("--json") > 0, o.positional);
        } else if (o.command == "report") {
            TakeToleranceOption(o);
            CheckOptions(o, {"--style", "--out", "--operator", "--workpiece", "--tolerance"}, 1, true);
            Required(o, "--style");
            out = Required(o, "--out");
        } else if (IsFileCommand(o.command)) {
            FileCommand f;
            f.command = o.command;
            f.files = o.positional;
            f.named = o.named;
            std::string error;
            if (!CheckFileCommand(f, error)) throw BadArgument{error};
            return RunFileCommand(f);
        } else {
            throw BadArgument{"unknown command '" + o.command + "'"};
        }
    } catch (const BadArgument& e) {
        std::cerr << "rugolens-cli: " << e.message << '\n' << kUsage;
        return kBadArgument;
    }

    const std::filesystem::path defaults = InstalledDefaultsDirectory();
    std::optional<std::filesystem::path> option;
    if (o.dataDir) option = *o.dataDir;
    const DataDirResult dir = ResolveDataDir(DataDirInputsFromEnvironment(option, defaults));
    if (!dir.ok()) {
        std::cerr << "rugolens-cli: " << dir.error << '\n';
        return kBadArgument;
    }

#ifdef RUGOLENS_WITH_DATABASE
    if (IsDatabaseCommand(o.command)) return RunDatabaseCommand({o.command, o.positional, o.named}, dir.path);
#endif
    if (o.command == "report") return Report(o, dir.path);

    Session s(dir.path);
    if (const int rc = s.Open(); rc != kOk) return rc;
    if (o.command == "probe") return Probe(s);
    if (o.command == "status") return Status(s);
#ifdef RUGOLENS_WITH_DATABASE
    if (o.command == "online") return Online(s, o, dir.path, onlineCount, onlineInterval, timeoutSeconds);
#endif
    if (o.command == "conditions" || o.command == "configure") {
        if (!write) return Conditions(s, nullptr);
        wanted = s.kx().Conditions;
        ConditionsFromOptions(o, wanted);
        return Conditions(s, &wanted);
    }
    if (o.command == "reset") return Reset(s);
    if (o.command == "pickup") return Pickup(s, pickupCount);
    const bool keepPartial = o.named.count("--keep-partial") > 0;
    if (o.command == "measure") return Measure(s, out, timeoutSeconds, keepPartial);
    if (o.command == "download") return Download(s, recordNumber, out, keepPartial);
    return Calibrate(s, ra);
}

}  // namespace
}  // namespace rugolens::cli

int main(int argc, char** argv) {
    try {
        return rugolens::cli::Run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "rugolens-cli: " << e.what() << '\n';
        return 5;
    }
}
