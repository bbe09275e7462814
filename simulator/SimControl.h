// Texts that steer the simulator from its command line and its control
// input: fault specifications and control lines.
#pragma once

#include "simulator/TesterSimulator.h"

#include <optional>
#include <string>

namespace rugolens::sim {

// A fault written as KIND[:ARG[:ARG]], numbers decimal or 0x hex:
//   silence[:CMD]            no reply (to CMD only)
//   wrong-code:CMD[:CODE]    reply to CMD carries CODE (default CMD + 1) in byte 6
//   error:CMD:CODE           CMD is refused with tester error CODE
//   drop-block:B[:CMD]       profile block B is not answered (0xA1 and 0xA3, or CMD)
//   bad-checksum[:CMD]       replies (to CMD) carry a corrupted checksum
//   delay:MS[:CMD]           replies (to CMD) go out MS milliseconds late
//   hang-up[:CMD]            at the next request (for CMD) the line hangs up
//   announce-on-poll[:before]  a status reply saying "finished" comes with an
//                            "s" right behind it (or right before it)
//   truncate[:CMD]           replies (to CMD) go out cut short, their first half only
//   wrong-block[:CMD]        profile block replies name the next block
// A trailing "@B" limits the fault to profile block B, a trailing "*N" to
// N replies ("silence:0x11*2", "truncate:0xA1@3*1").
// nullopt and a reason in `error` when the text is not a fault.
std::optional<Fault> ParseFault(const std::string& text, std::string* error = nullptr);

// A number, decimal or 0x hex, within [lo, hi].
std::optional<long> ParseNumber(const std::string& text, long lo, long hi);

}  // namespace rugolens::sim
