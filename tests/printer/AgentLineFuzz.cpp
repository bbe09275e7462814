// Lines between the backend and the user's agent come from another process.
// Whatever the line, decoding never fails badly, and a decoded message sent
// again is one line that decodes to the same message.
#include "printer/cups/Agent.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    auto message = scrivex::agent::decode(line);
    if (!message) return 0;
    std::string again = scrivex::agent::encode(*message);
    if (again.empty() || again.back() != '\n' || again.find('\n') != again.size() - 1) std::abort();
    again.pop_back();
    auto back = scrivex::agent::decode(again);
    if (!back || back->verb != message->verb || back->text != message->text) std::abort();
    return 0;
}
