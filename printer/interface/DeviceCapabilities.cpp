/*
 * Answers the capability queries of applications and the print front from fixed values and the
 * shared paper table. Each request returns its count or value. List requests also write their
 * items into the caller's buffer when one is given: values are byte-copied at index times item
 * size, and names go into fixed-width, zero-padded UTF-16 slots. Printer events succeed for every
 * event code.
 */
#include "printer/interface/DeviceCapabilities.h"

#include "printer/interface/PaperTable.h"

#include <cstring>

namespace {

using namespace scrivex;

// Each resolution is reported as an x,y pair: 600 fills uint32 entries 4 and 5.
constexpr std::uint32_t Resolutions[] = {150, 300, 600, 1200, 2400};

// The caller's buffer has no alignment promise, so values are copied in.
template <typename T>
void put(void* output, std::size_t index, T value) {
    // The offset is index times the value's own size. Paper sizes therefore put width at 2i and
    // height at 2i+1.
    std::memcpy(static_cast<unsigned char*>(output) + index * sizeof(T), &value, sizeof(T));
}

// Writes `text` into slot `index` of `units` UTF-16 units, zero-filled.
void putName(void* output, std::size_t index, unsigned units, const char16_t* text) {
    // Copies up to text's NUL, then pads with zeros. "AUTO" in a 24-unit slot is 4 units plus 20
    // zeros. A text of units length or more is cut at exactly units, with no terminator.
    for (unsigned i = 0; i < units; ++i) {
        char16_t c = text[0] != 0 ? *text++ : 0;
        put(output, index * units + i, c);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::uint32_t DrvDeviceCapabilities(
    void* /*printer*/, const char16_t* /*deviceName*/, std::uint32_t capability, void* output,
    const void* /*devMode*/) {
    // Only the low 16 bits select the answer; the high bits are ignored.
    switch (static_cast<std::uint16_t>(capability & 0xFFFF)) {
    case DC_FIELDS: return 0x14E1F;
    case DC_PAPERS:
        if (output)
            for (std::size_t i = 0; i < PaperCount; ++i) put(output, i, static_cast<std::uint16_t>(PaperTable[i].code));
        return PaperCount;
    case DC_PAPERSIZE:
        if (output)
            for (std::size_t i = 0; i < PaperCount; ++i) {
                put(output, 2 * i, PaperTable[i].width);
                put(output, 2 * i + 1, PaperTable[i].height);
            }
        return PaperCount;
    case DC_MINEXTENT: return 0;
    case DC_BINS:
        if (output) put(output, 0, std::uint16_t{256});  // the user-defined bin
        return 1;
    case DC_DUPLEX: return 0;
    case DC_SIZE: return 220;
    case DC_EXTRA: return 4332;
    case DC_VERSION: return 0x401;
    case DC_DRIVER: return 0x400;
    case DC_BINNAMES:
        if (output) putName(output, 0, BinNameUnits, u"AUTO");
        return 1;
    case DC_ENUMRESOLUTIONS:
        if (output)
            for (std::size_t i = 0; i < std::size(Resolutions); ++i) {
                put(output, 2 * i, Resolutions[i]);
                put(output, 2 * i + 1, Resolutions[i]);
            }
        return std::size(Resolutions);
    case DC_FILEDEPENDENCIES:
        if (output) put(output, 0, char16_t{0});
        return 0;
    case DC_TRUETYPE: return 6;  // fonts are downloaded and may be substituted
    case DC_PAPERNAMES:
        if (output)
            for (std::size_t i = 0; i < PaperCount; ++i) putName(output, i, PaperNameUnits, PaperTable[i].name);
        return PaperCount;
    case DC_ORIENTATION: return 90;
    case DC_COPIES: return 1;
    // Unlisted codes, DC_MAXEXTENT among them, report CapabilityUnsupported.
    default: return CapabilityUnsupported;
    }
}

extern "C" __attribute__((visibility("default"))) std::int32_t DrvPrinterEvent(const char16_t* /*printerName*/,
                                                                               std::int32_t /*event*/,
                                                                               std::uint32_t /*flags*/,
                                                                               std::intptr_t /*parameter*/) {
    // Returns 1 for every event code.
    return 1;
}
