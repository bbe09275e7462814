// Link settings kept in SysCfg.ini, section "COMPORT".
#pragma once

#include "platform/IniFile.h"
#include "platform/SerialPort.h"

#include <array>
#include <optional>
#include <string>

namespace rugolens {

// The device behind each COM port number 1-8 (index 0 = port 1), from the
// keys PORT1 .. PORT8: no key = the port's default device, an empty value =
// no device on that port.
using PortDevices = std::array<std::optional<std::string>, 8>;
PortDevices ReadPortDevices(const IniFile& sysCfg);

// The serial speed code from BAUDRATE: 19 when missing or unreadable, and a
// value below 13 or of 20 and above also becomes 19.
int ReadBaudCode(const IniFile& sysCfg);

// Whether the checksum of the tester's replies is checked: key CHECKSUM,
// 1 (the default) = checked, 0 = not checked, for a tester whose firmware
// sends wrong checksums. Sync bytes, length, command code and block number
// are checked either way.
bool ReadChecksumCheck(const IniFile& sysCfg);

// Speed code and checksum check together, for the instrument object.
LinkSettings ReadLinkSettings(const IniFile& sysCfg);

}  // namespace rugolens
