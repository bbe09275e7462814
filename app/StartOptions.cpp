/*
 * Turns the command-line words into StartOptions, or returns nullopt with the first problem
 * written to `error`. Each option that takes a value accepts it either as "--name=value" or as the
 * next word. Numbers go through a checker that enforces an upper bound. The rule that the
 * simulator's seed and time need --sim is checked only after every word is read, so --sim may come
 * before or after them.
 */
#include "app/StartOptions.h"

#include <cerrno>
#include <cstdlib>

namespace rugolens::app {
namespace {

// A leading sign is refused because strtoull would accept "-1" and wrap it to a huge value. errno
// catches overflow past unsigned long long, and *end == '\0' rejects trailing text such as "12ms".
// For example, "600001" with max 600000 fails only on the last test. `value` is written even when
// the answer is false.
bool WholeNumber(const std::string& text, unsigned long long max, unsigned long long& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtoull(text.c_str(), &end, 10);
    return *end == '\0' && errno == 0 && value <= max;
}

}  // namespace

std::optional<StartOptions> ParseStartOptions(const std::vector<std::string>& args, std::string& error) {
    StartOptions o;
    bool seedGiven = false, measureGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool hasValue = false;
        // Only words that begin with "--" are split, and only at their first '=', so
        // "--database=sqlite:a=b" keeps "sqlite:a=b" as the value. "-h=1" stays whole and ends up
        // as an unknown option.
        if (const size_t eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // An inline value wins. Otherwise the next word is consumed even if it looks like an
        // option, so "--database --sim" makes "--sim" the URL.
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (name == "--help" || name == "-h") {
            o.help = true;
        } else if (name == "--sim" && !hasValue) {
            o.simulator = true;
        } else if (name == "--data-dir") {
            if (!takeValue()) return std::nullopt;
            if (value.empty()) {
                error = "--data-dir needs a directory";
                return std::nullopt;
            }
            o.dataDir = value;
        } else if (name == "--database") {
            if (!takeValue()) return std::nullopt;
            o.database = value;
        } else if (name == "--sim-seed") {
            if (!takeValue()) return std::nullopt;
            if (!WholeNumber(value, ~0ULL, o.simSeed)) {
                error = "--sim-seed takes a whole number, not '" + value + "'";
                return std::nullopt;
            }
            seedGiven = true;
        } else if (name == "--sim-measure-ms") {
            if (!takeValue()) return std::nullopt;
            unsigned long long ms = 0;
            if (!WholeNumber(value, 600000, ms)) {
                error = "--sim-measure-ms takes 0 to 600000, not '" + value + "'";
                return std::nullopt;
            }
            // The value fits in an int because WholeNumber capped it at 600000.
            o.simMeasureMs = static_cast<int>(ms);
            measureGiven = true;
        } else {
            error = "unknown option '" + args[i] + "'";
            return std::nullopt;
        }
    }
    // Checked after the loop so that "--sim-seed 5 --sim" is accepted as well.
    if ((seedGiven || measureGiven) && !o.simulator) {
        error = "--sim-seed and --sim-measure-ms only go with --sim";
        return std::nullopt;
    }
    return o;
}

}  // namespace rugolens::app
