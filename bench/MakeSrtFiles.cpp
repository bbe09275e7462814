// make_srt_files DIR COUNT: COUNT measurement files DIR/m0001.SRT ... made
// from the tester simulator's surfaces (a different seed each, the cutoff and
// the number of sampling lengths varying), decoded through the same reply
// decoder and record as a fetched measurement. For bench/analyse_many.sh.
#include "analysis/ClockDate.h"
#include "analysis/MeasurementRecord.h"
#include "files/MeasurementFile.h"
#include "instrument/FrameCodec.h"
#include "instrument/ResultsReply.h"
#include "simulator/TesterSimulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

using namespace rugolens;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DIR COUNT\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const int count = std::atoi(argv[2]);
    if (count < 1 || count > 99999) {
        std::fprintf(stderr, "make_srt_files: COUNT must be 1 to 99999\n");
        return 2;
    }
    try {
        std::filesystem::create_directories(dir);
        for (int i = 1; i <= count; ++i) {
            sim::Conditions c;
            c.cutoff = static_cast<uint8_t>(i % 3);
            c.access = static_cast<uint8_t>(i % 5);
            const sim::DateTime date{2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (7 * i) % 60};
            const sim::Measurement m = sim::MakeMeasurement(static_cast<uint64_t>(i), c, date);

            auto r = std::make_unique<TMeasurementRecord>();
            r->Conditions.Cutoff = c.cutoff;
            r->Conditions.Access = c.access;
            ApplyResults(DecodeResultsReply(frame::BuildReply(0xA0, 0, m.ResultsData(0xA0))), *r);
            const auto bytes = m.ProfileBytes();
            std::copy(bytes.begin(), bytes.end(), r->RawBytes.begin());
            r->RawByteCount = static_cast<int32_t>(bytes.size());
            r->MeasuredAt = EncodeClockDate(date.year, date.month, date.day, date.hour, date.minute, date.second)
                                .value_or(0.0);
            r->DecodeProfile();
            r->RefreshUnitLabels();
            r->DataValid = 1;
            char name[32];
            std::snprintf(name, sizeof name, "m%04d.SRT", i);
            SaveMeasurementFile(*r, (dir / name).string());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_srt_files: %s\n", e.what());
        return 1;
    }
    return 0;
}
