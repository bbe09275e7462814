// Measurement files come from anywhere: reading any bytes must stay inside the
// image, and what was read must write back and read again to the same image.
#include "files/FileError.h"
#include "files/KX150FileUnit.h"

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

using namespace rugolens;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto io = std::make_unique<TKX150FileIO>();
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const bool kindOk = io->LoadFromStream(in);
    if (kindOk != (io->Kind == kSrtKind) || (size > 0 && io->Kind != data[0]))
        std::abort();
    if (io->ByteCount > static_cast<int32_t>(kSrtMaxProfileBytes))
        std::abort();

    const std::vector<uint8_t> written = io->SaveToBytes();
    auto again = std::make_unique<TKX150FileIO>();
    again->LoadFromBytes(written);
    if (again->SaveToBytes() != written)
        std::abort();
    return 0;
}
