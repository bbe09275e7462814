#include "platform/SafeFile.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;
using rugolens::SafeFileWriter;
using rugolens::WriteFileSafely;
using testsupport::RunInChild;

namespace {

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteRaw(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

size_t EntriesIn(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

class SafeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/safefile-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
        // An ordinary user must reach it for the read-only case.
        fs::permissions(dir_, fs::perms::all);
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::all, ec);
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

TEST_F(SafeFileTest, CreatesAndReplacesKeepingModeAndLink) {
    const fs::path target = dir_ / "a.SRT";
    ASSERT_FALSE(WriteFileSafely(target, "first"));
    EXPECT_EQ(ReadAll(target), "first");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0666 & ~mask));

    fs::permissions(target, static_cast<fs::perms>(0640));
    const fs::path link = dir_ / "link.SRT";
    fs::create_symlink(target.filename(), link);
    ASSERT_FALSE(WriteFileSafely(link, std::string(100000, 'x')));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadAll(target), std::string(100000, 'x'));
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(EntriesIn(dir_), 2u) << "no temporary file is left";
}

TEST_F(SafeFileTest, AbandonedOrFailedWriteLeavesTheOldFile) {
    const fs::path target = dir_ / "keep.txt";
    WriteRaw(target, "old bytes");
    {
        SafeFileWriter writer;
        ASSERT_TRUE(writer.Open(target));
        ASSERT_TRUE(writer.Write("new bytes, never committed"));
        EXPECT_TRUE(fs::exists(writer.temporaryPath()));
    }
    SafeFileWriter failing;
    ASSERT_TRUE(failing.Open(target));
    failing.Fail(std::make_error_code(std::errc::no_space_on_device));
    EXPECT_FALSE(failing.Write("more"));
    EXPECT_FALSE(failing.Commit());
    EXPECT_EQ(failing.error(), std::errc::no_space_on_device);
    EXPECT_EQ(ReadAll(target), "old bytes");
    EXPECT_EQ(EntriesIn(dir_), 1u);
}

TEST_F(SafeFileTest, RefusesWhatIsNoRegularFile) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir_ / "folder");
    std::string what;
    EXPECT_EQ(WriteFileSafely(dir_ / "pipe", "x", &what), std::errc::invalid_argument);
    EXPECT_NE(what.find("pipe"), std::string::npos) << what;
    EXPECT_EQ(WriteFileSafely(dir_ / "folder", "x"), std::errc::is_a_directory);
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
    EXPECT_EQ(WriteFileSafely(dir_ / "missing" / "a.txt", "x"), std::errc::no_such_file_or_directory);
    EXPECT_EQ(EntriesIn(dir_), 2u);
}

// Each failure a disk or a folder can give: the old file stays byte for byte,
// and only a killed writer may leave its temporary file behind.
TEST_F(SafeFileTest, DiskFailuresLeaveTheOldFileByteIdentical) {
    const std::string old(3000, 'o');
    const std::string big(256 * 1024, 'n');
    struct Case {
        const char* name;
        int (*prepare)(const fs::path& dir);
        std::errc expected;
        bool killed;
    };
    const Case cases[] = {
        {"full file system",
         [](const fs::path& dir) { return testsupport::MountSmallTmpfs(dir, 64 * 1024) ? 0 : testsupport::kUnsupported; },
         std::errc::no_space_on_device, false},
        {"file size limit", [](const fs::path&) { return testsupport::LimitFileSize(65536, false) ? 0 : 1; },
         std::errc::file_too_large, false},
        {"read-only folder",
         [](const fs::path& dir) {
             fs::permissions(dir, static_cast<fs::perms>(0555));
             return testsupport::BecomeOrdinaryUser() ? 0 : testsupport::kUnsupported;
         },
         std::errc::permission_denied, false},
        {"killed half-way", [](const fs::path&) { return testsupport::LimitFileSize(65536, true) ? 0 : 1; },
         std::errc{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / "case";
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::all);
        const fs::path target = folder / "data.SRT";
        WriteRaw(target, old);
        const int status = RunInChild([&] {
            if (const int rc = c.prepare(folder); rc != 0) return rc;
            // On a fresh mount the old file must be written there first.
            if (!fs::exists(target)) WriteRaw(target, old);
            const std::error_code ec = WriteFileSafely(target, big);
            if (ec != c.expected) return 10 + ec.value();
            return ReadAll(target) == old && EntriesIn(folder) == 1 ? 0 : 2;
        });
        if (testsupport::ExitedWith(status, testsupport::kUnsupported)) {
            std::error_code ec;
            fs::permissions(folder, fs::perms::all, ec);
            fs::remove_all(folder, ec);
            continue;  // not allowed here; the other cases still count
        }
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(testsupport::ExitedWith(status, 0)) << "status " << status;
        }
        fs::permissions(folder, fs::perms::all);
        EXPECT_EQ(ReadAll(target), old);
        fs::remove_all(folder);
    }
}

}  // namespace
