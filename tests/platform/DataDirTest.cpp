#include "platform/DataDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace rugolens {
namespace {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
protected:
    DataDirTest() {
        std::string tmpl = (fs::temp_directory_path() / "rugolens-data-XXXXXX").string();
        root = mkdtemp(tmpl.data());
        defaults = root / "defaults";
        fs::create_directories(defaults / "paper");
        std::ofstream(defaults / "SysCfg.ini") << "[COMPORT]\nBAUDRATE=19\n";
        std::ofstream(defaults / "paper" / "StyleDefault.ini") << "[x]\n";
        exeDir = root / "bin";
        fs::create_directories(exeDir);
        in.executableDir = exeDir;
        in.defaultsDir = defaults;
        in.home = (root / "home").string();
    }
    ~DataDirTest() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root, defaults, exeDir;
    DataDirInputs in;
};

TEST_F(DataDirTest, OrderOfChoice) {
    fs::create_directories(root / "opt");
    fs::create_directories(root / "env");
    in.option = root / "opt";
    in.rugolensHome = (root / "env").string();
    std::ofstream(exeDir / "SysCfg.ini") << "";

    auto r = ResolveDataDir(in);
    EXPECT_EQ(r.source, DataDirResult::Source::Option);
    EXPECT_EQ(r.path, root / "opt");

    in.option.reset();
    r = ResolveDataDir(in);
    EXPECT_EQ(r.source, DataDirResult::Source::Environment);
    EXPECT_EQ(r.path, root / "env");

    in.rugolensHome.reset();
    r = ResolveDataDir(in);
    EXPECT_EQ(r.source, DataDirResult::Source::Executable);
    EXPECT_EQ(r.path, exeDir);
    EXPECT_TRUE(r.ok());
}

TEST_F(DataDirTest, MissingNamedDirectoryIsAnError) {
    std::ofstream(root / "file") << "";
    const struct {
        const char* name;
        const char* says;
    } cases[] = {{"nope", " does not exist"}, {"file", " is a file, not a directory"}};
    for (const auto& c : cases) {
        in.option = root / c.name;
        EXPECT_EQ(ResolveDataDir(in).error, "data directory " + (root / c.name).string() + c.says);
        in.option.reset();
        in.rugolensHome = (root / c.name).string();
        EXPECT_EQ(ResolveDataDir(in).error, "RUGOLENS_HOME " + (root / c.name).string() + c.says);
        in.rugolensHome.reset();
    }
}

TEST_F(DataDirTest, UserDataIsSeededOnceWithoutOverwriting) {
    in.xdgDataHome = (root / "xdg").string();
    auto r = ResolveDataDir(in);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.source, DataDirResult::Source::UserData);
    EXPECT_EQ(r.path, root / "xdg" / "rugolens");
    EXPECT_TRUE(fs::exists(r.path / "paper" / "StyleDefault.ini"));

    std::ofstream(r.path / "SysCfg.ini") << "[COMPORT]\nBAUDRATE=13\n";
    r = ResolveDataDir(in);
    std::ifstream f(r.path / "SysCfg.ini");
    std::string first, second;
    std::getline(f, first);
    std::getline(f, second);
    EXPECT_EQ(second, "BAUDRATE=13");

    // A relative XDG_DATA_HOME is ignored in favour of ~/.local/share.
    in.xdgDataHome = "relative";
    r = ResolveDataDir(in);
    EXPECT_EQ(r.path, root / "home" / ".local" / "share" / "rugolens");
    EXPECT_TRUE(fs::exists(r.path / "SysCfg.ini"));
}

}  // namespace
}  // namespace rugolens
