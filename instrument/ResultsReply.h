// The results reply of the tester (commands 0xA0 for the measurement just
// taken, 0xA2 for a stored record), decoded from its bytes. Pure: no port, no
// record, no clock; offsets count from the start of the reply, integers are
// little-endian, and bytes past the end of a short reply read as 0, as they
// do in the zero-filled reply buffer.
#pragma once

#include "analysis/Parameters.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace rugolens {

class TMeasurementRecord;

struct TResultsReply {
    uint8_t Command = 0;  // byte 6
    uint8_t Status = 0;   // byte 7; not 0 = the tester's error code

    // The tester's clock at the measurement (bytes 14-19).
    uint16_t Year = 2000;
    uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;

    // The 21 values in the tester's own units turned into the record's
    // metric units: heights in μm, S and Sm in mm, Sk and Rku plain, Rpc in
    // peaks per mm, mr1 and mr2 in percent.
    struct Value {
        ParameterKind Kind;
        double Amount;
    };
    std::array<Value, 21> Values{};

    std::array<int32_t, 100> MrCurveRaw{};  // tenths of a percent
    uint16_t SamplingLengths = 0;           // M
    uint16_t PointsPerTwoCutoffs = 0;       // N

    // Conditions of a stored record (bytes 276-279 of a 0xA2 reply).
    bool HasConditions = false;
    uint8_t Range = 0, Access = 0, Cutoff = 0, Filter = 0;

    // The clock as days since 1899-12-30, or nothing for an impossible date.
    std::optional<double> Date() const;
};

// Decodes a results reply. The command byte decides whether the condition
// bytes of a stored record are taken (0xA2); the status is reported, not
// acted on.
TResultsReply DecodeResultsReply(std::span<const uint8_t> reply);

// Stores the date, the values, the curve, M and N into the record (and, for
// a stored record, Range, Access, Cutoff and Filter), then propagates the
// values to the derived sets.
void ApplyResults(const TResultsReply& results, TMeasurementRecord& record);

}  // namespace rugolens
