/*
 * Turns fault texts into Fault values for the simulator. ParseFault first cuts a trailing "*N"
 * repeat count and then an "@B" block limit, splits the rest at colons with Split and chooses the
 * fault kind by the first part. Each numeric part goes through ParseNumber with its own range. On
 * any failure it returns nullopt, and it writes a reason only when the caller passed a string.
 */
#include "simulator/SimControl.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace rugolens::sim {

std::optional<long> ParseNumber(const std::string& text, long lo, long hi) {
    // strtol reads an empty string as 0 with end on the terminator, so without this test "" would
    // pass as the number 0.
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes a 0x prefix as hex and also reads a leading 0 as octal, so "010" is 8. The *end
    // test refuses trailing text, and errno catches an overflow of long.
    const long v = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return std::nullopt;
    return v;
}

// Keeps empty parts and always yields at least one: "a::b" gives "a", "", "b", and "" gives one
// empty part, so parts[0] below always exists.
static std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

std::optional<Fault> ParseFault(const std::string& text, std::string* error) {
    const auto fail = [&](const std::string& why) -> std::optional<Fault> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::string body = text;
    Fault f;
    // The star is cut first, so "@3*1" works but "*1@3" fails, because the count text is then
    // "1@3".
    if (const size_t star = body.find('*'); star != std::string::npos) {
        const auto times = ParseNumber(body.substr(star + 1), 1, 1000000);
        if (!times) return fail("bad repeat count in \"" + text + "\"");
        f.times = static_cast<int>(*times);
        body.resize(star);
    }
    if (const size_t at = body.find('@'); at != std::string::npos) {
        const auto block = ParseNumber(body.substr(at + 1), 0, kProfileBlocks - 1);
        if (!block) return fail("bad block in \"" + text + "\"");
        f.block = static_cast<int>(*block);
        body.resize(at);
    }
    const auto parts = Split(body, ':');
    const std::string& kind = parts[0];
    const auto arg = [&](size_t i, long hi) -> std::optional<long> {
        return i < parts.size() ? ParseNumber(parts[i], 0, hi) : std::nullopt;
    };
    const auto bad = [&] { return fail("bad fault \"" + text + "\""); };
    // The command a fault is limited to, when part `i` names one: false if
    // that part is not a command code.
    const auto optionalCommand = [&](size_t i) {
        if (parts.size() <= i) return true;
        const auto cmd = arg(i, 255);
        if (cmd) f.command = static_cast<int>(*cmd);
        return cmd.has_value();
    };

    if (kind == "truncate" || kind == "wrong-block") {
        f.kind = kind == "truncate" ? FaultKind::Truncate : FaultKind::WrongBlock;
        if (parts.size() > 2 || !optionalCommand(1)) return bad();
        return f;
    }
    if (kind == "silence" || kind == "bad-checksum") {
        f.kind = kind == "silence" ? FaultKind::Silence : FaultKind::BadChecksum;
        if (parts.size() > 2 || !optionalCommand(1)) return bad();
        return f;
    }
    if (kind == "wrong-code") {
        f.kind = FaultKind::WrongCommand;
        const auto cmd = arg(1, 255);
        // A missing CODE leaves value 0, which Handle turns into CMD + 1: "wrong-code:0x11"
        // answers 0x11 with 0x12 in byte 6.
        if (!cmd || parts.size() > 3) return bad();
        f.command = static_cast<int>(*cmd);
        if (parts.size() == 3) {
            const auto code = arg(2, 255);
            if (!code) return bad();
            f.value = static_cast<int>(*code);
        }
        return f;
    }
    if (kind == "error") {
        f.kind = FaultKind::TesterError;
        const auto cmd = arg(1, 255), code = arg(2, 255);
        // Code 0 is refused because it is the code Execute's successful replies carry, so such a
        // refusal would read as success.
        if (!cmd || !code || *code == 0 || parts.size() != 3) return bad();
        f.command = static_cast<int>(*cmd);
        f.value = static_cast<int>(*code);
        return f;
    }
    if (kind == "drop-block") {
        f.kind = FaultKind::DropBlock;
        const auto block = arg(1, kProfileBlocks - 1);
        if (!block || parts.size() > 3) return bad();
        // The block goes into value, not into block, and Handle matches drop-block faults against
        // value.
        f.value = static_cast<int>(*block);
        if (!optionalCommand(2)) return bad();
        return f;
    }
    if (kind == "delay") {
        f.kind = FaultKind::Delay;
        const auto ms = arg(1, 60000);
        if (!ms || parts.size() > 3) return bad();
        f.value = static_cast<int>(*ms);
        if (!optionalCommand(2)) return bad();
        return f;
    }
    if (kind == "hang-up") {
        f.kind = FaultKind::HangUp;
        if (parts.size() > 2 || !optionalCommand(1)) return bad();
        return f;
    }
    if (kind == "announce-on-poll") {
        f.kind = FaultKind::AnnounceWithReply;
        // Only status replies are affected. "before" sets value 1, which puts the "s" ahead of the
        // reply.
        f.command = kQueryStatus;
        if (parts.size() > 2 || (parts.size() == 2 && parts[1] != "before")) return bad();
        f.value = parts.size() == 2 ? 1 : 0;
        return f;
    }
    return fail("unknown fault \"" + text + "\"");
}

}  // namespace rugolens::sim
