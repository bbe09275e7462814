// Measurement files come from anywhere. Reading any bytes must stay inside the
// image and the record; what was read must write back and read again to the
// same image; a read that is refused must leave the record as it was.
#include "analysis/MeasurementRecord.h"
#include "files/FileError.h"
#include "files/SrtImage.h"
#include "files/MeasurementFile.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

using namespace rugolens;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

void ImageLevel(const std::string& input) {
    auto io = std::make_unique<TKX150FileIO>();
    std::istringstream in(input);
    const bool kindOk = io->LoadFromStream(in);
    Check(kindOk == (io->Kind == kSrtKind));
    Check(input.empty() || io->Kind == static_cast<uint8_t>(input[0]));
    Check(io->ByteCount <= static_cast<int32_t>(kSrtMaxProfileBytes));

    const std::vector<uint8_t> written = io->SaveToBytes();
    auto again = std::make_unique<TKX150FileIO>();
    again->LoadFromBytes(written);
    Check(again->SaveToBytes() == written);
}

std::string ImageOf(TMeasurementRecord& record) {
    std::ostringstream out;
    WriteMeasurement(record, out);
    return out.str();
}

// One record for every input, as the program keeps one for its whole run: the
// checks hold whatever an earlier file left in it.
void RecordLevel(const std::string& input) {
    static auto* record = new TMeasurementRecord();
    const std::string before = ImageOf(*record);
    const uint8_t validBefore = record->DataValid;
    std::istringstream in(input);
    try {
        ReadMeasurement(*record, in);
    } catch (const FileError&) {
        Check(ImageOf(*record) == before && record->DataValid == validBefore);
        return;
    }
    Check(record->DataValid == 1);
    const std::string written = ImageOf(*record);
    std::istringstream reread(written);
    ReadMeasurement(*record, reread);
    Check(ImageOf(*record) == written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    ImageLevel(input);
    RecordLevel(input);
    return 0;
}
