// What the virtual printer can do, as applications and the print front ask it,
// and the printer-level events. The answers agree with the graphics driver,
// which reads the same paper table.
#pragma once

#include <cstdint>

namespace scrivex {

// Capability codes (low 16 bits of the request).
enum DeviceCapability : std::uint16_t {
    DC_FIELDS = 1,
    DC_PAPERS = 2,
    DC_PAPERSIZE = 3,
    DC_MINEXTENT = 4,
    DC_MAXEXTENT = 5,
    DC_BINS = 6,
    DC_DUPLEX = 7,
    DC_SIZE = 8,
    DC_EXTRA = 9,
    DC_VERSION = 10,
    DC_DRIVER = 11,
    DC_BINNAMES = 12,
    DC_ENUMRESOLUTIONS = 13,
    DC_FILEDEPENDENCIES = 14,
    DC_TRUETYPE = 15,
    DC_PAPERNAMES = 16,
    DC_ORIENTATION = 17,
    DC_COPIES = 18,
};

// Characters in one slot of the name lists.
inline constexpr unsigned PaperNameUnits = 64;
inline constexpr unsigned BinNameUnits = 24;
inline constexpr unsigned FileNameUnits = 64;

// The answer for "not supported".
inline constexpr std::uint32_t CapabilityUnsupported = 0xFFFFFFFF;

// Printer events.
enum PrinterEvent : std::int32_t {
    PRINTER_EVENT_CONFIGURATION_CHANGE = 0,
    PRINTER_EVENT_ADD_CONNECTION = 1,
    PRINTER_EVENT_DELETE_CONNECTION = 2,
    PRINTER_EVENT_INITIALIZE = 3,
    PRINTER_EVENT_DELETE = 4,
    PRINTER_EVENT_CACHE_REFRESH = 5,
};

}  // namespace scrivex

extern "C" {

// Answers one capability. The count (or value) is returned whether or not
// `output` is given; lists are written only into a given `output`, which the
// caller sized from a first call without one. Printer, device name and DEVMODE
// do not change any answer.
std::uint32_t DrvDeviceCapabilities(void* printer, const char16_t* deviceName, std::uint32_t capability,
                                    void* output, const void* devMode);

// Printer-level events. The printer needs no set-up step of its own, so every
// event (delete included) succeeds without loading anything.
std::int32_t DrvPrinterEvent(const char16_t* printerName, std::int32_t event, std::uint32_t flags,
                             std::intptr_t parameter);
}
