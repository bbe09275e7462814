#include "platform/PortConfig.h"

namespace rugolens {

PortDevices ReadPortDevices(const IniFile& sysCfg) {
    PortDevices devices;
    for (size_t i = 0; i < devices.size(); ++i)
        devices[i] = sysCfg.Find("COMPORT", "PORT" + std::to_string(i + 1));
    return devices;
}

int ReadBaudCode(const IniFile& sysCfg) {
    const int code = sysCfg.ReadInteger("COMPORT", "BAUDRATE", kDefaultBaudCode);
    return code < kMinBaudCode || code > kMaxBaudCode ? kDefaultBaudCode : code;
}

bool ReadChecksumCheck(const IniFile& sysCfg) {
    return sysCfg.ReadInteger("COMPORT", "CHECKSUM", 1) != 0;
}

LinkSettings ReadLinkSettings(const IniFile& sysCfg) {
    return {ReadBaudCode(sysCfg), ReadChecksumCheck(sysCfg)};
}

}  // namespace rugolens
