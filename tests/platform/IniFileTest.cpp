#include "platform/IniFile.h"
#include "platform/PortConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace rugolens {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "rugolens-ini-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(IniFile, ToleratesMalformedLines) {
    const auto ini = IniFile::FromText(
        "orphan=before any section\r\n"
        "[broken\r\n"
        "no equals sign here\r\n"
        "; BAUDRATE=15\r\n"
        "# PORT1=/dev/null\r\n"
        "=value without key\r\n"
        "  [ ComPort ]  \r\n"
        "  baudRate = 13 \r\n"
        "Port2=\r\n"
        "PORT2=second wins? no\r\n"
        "\xFF\xFE garbage \x01\r\n"
        "[REPORT]\n"
        "TITLE=Report \xB1\xA8\xB8\xE6");  // GBK bytes stay bytes, no final line end
    EXPECT_FALSE(ini.ValueExists("", "orphan"));
    EXPECT_EQ(ini.ReadInteger("COMPORT", "BAUDRATE", 19), 13);
    EXPECT_EQ(ini.Find("comport", "port2"), std::optional<std::string>(""));
    EXPECT_EQ(ini.Find("COMPORT", "PORT1"), std::nullopt);
    EXPECT_EQ(ini.ReadString("report", "title"), "Report \xB1\xA8\xB8\xE6");
    EXPECT_EQ(ini.ReadString("REPORT", "missing", "fallback"), "fallback");
    EXPECT_EQ(ini.ReadString("NOSECTION", "TITLE", "x"), "x");
}

TEST(IniFile, IntegersParseWholeValuesOnly) {
    const struct { const char* text; std::optional<int> value; } cases[] = {
        {"19", 19}, {" -7 ", -7}, {"+3", 3}, {"0x1F", 31}, {"$10", 16},
        {"19 ; comment", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt},
        {"abc", std::nullopt}, {"99999999999", std::nullopt}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseIniInteger(c.text), c.value) << c.text;
}

TEST(IniFile, WritesKeepOtherLines) {
    TempDir dir;
    const fs::path file = dir.path() / "SysCfg.ini";
    std::ofstream(file) << "; the tester's link\n[COMPORT]\nBAUDRATE=15\n\n[REPORT]\nTITLE=T\n";
    IniFile ini(file);
    ASSERT_TRUE(ini.Loaded());
    ini.WriteString("comport", "PORT3", "/dev/pts/7");
    ini.WriteInteger("COMPORT", "baudrate", 17);
    ini.WriteString("NEW", "KEY", "v");
    ASSERT_TRUE(ini.Save());
    const IniFile again(file);
    EXPECT_EQ(again.Text(),
              "; the tester's link\n[COMPORT]\nbaudrate=17\nPORT3=/dev/pts/7\n\n[REPORT]\nTITLE=T\n[NEW]\nKEY=v\n");
}

TEST(IniFile, MissingFileReadsEmpty) {
    const IniFile ini(fs::path("/nonexistent/dir/SysCfg.ini"));
    EXPECT_FALSE(ini.Loaded());
    EXPECT_EQ(ReadBaudCode(ini), 19);
    EXPECT_FALSE(ini.Save());
}

TEST(PortConfig, BaudCodeFromSysCfg) {
    const struct { const char* text; int code; } cases[] = {
        {"[COMPORT]\nBAUDRATE=12\n", 19}, {"[COMPORT]\nBAUDRATE=25\n", 19},
        {"[COMPORT]\nBAUDRATE=20\n", 19}, {"[COMPORT]\nBAUDRATE=13\n", 13},
        {"[COMPORT]\nBAUDRATE=18\n", 18}, {"[COMPORT]\nBAUDRATE=fast\n", 19},
        {"[COMPORT]\n", 19},              {"[OTHER]\nBAUDRATE=14\n", 19},
    };
    for (const auto& c : cases) EXPECT_EQ(ReadBaudCode(IniFile::FromText(c.text)), c.code) << c.text;
}

TEST(PortConfig, DevicePerPort) {
    const auto devices = ReadPortDevices(IniFile::FromText(
        "[COMPORT]\nPORT1=/dev/ttyUSB3\nPORT2=\nport3 = /dev/pts/4 \nPORT9=/dev/ignored\n"));
    EXPECT_EQ(devices[0], "/dev/ttyUSB3");
    EXPECT_EQ(devices[1], "");          // no device on port 2
    EXPECT_EQ(devices[2], "/dev/pts/4");
    for (size_t i = 3; i < 8; ++i) EXPECT_EQ(devices[i], std::nullopt);  // defaults
}

}  // namespace
}  // namespace rugolens
