// The print server's own reading of files its user names, and the names a
// job's output may take.
#include "printer/cups/JobFiles.h"

#include "tests/support/ToolRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

using namespace scrivex::cups;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

TEST(JobFiles, OnlyRegularFilesWithinTheBoundAreRead) {
    TempDir folder;
    writeFile(folder / "small", "twelve bytes");
    writeFile(folder / "large", std::string(1000, 'x'));
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string error;  // part of the message, or empty when it reads
    } cases[] = {
        {(folder / "small").string(), ""},
        {(folder / "large").string(), "is larger than the 100 bytes allowed"},
        {(folder / "fifo").string(), "is not a regular file"},  // would wait for a writer for ever
        {"/dev/zero", "/dev/zero is not a regular file"},        // would never end
        {folder.path().string(), "is not a regular file"},
        {(folder / "missing").string(), "cannot open " + (folder / "missing").string() + ": No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto started = std::chrono::steady_clock::now();
        UserFile file = readUserFile(c.path, 100);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        if (c.error.empty()) {
            EXPECT_EQ(file.error, "");
            EXPECT_EQ(file.bytes, "twelve bytes");
        } else {
            EXPECT_NE(file.error.find(c.error), std::string::npos) << file.error;
            EXPECT_EQ(file.bytes, "");
        }
    }
}

TEST(JobFiles, NamesAreCutAtACharacterAndTheNextFreeOneIsFound) {
    EXPECT_EQ(cutAtCharacter("abc", 10), "abc");
    EXPECT_EQ(cutAtCharacter("ab\xe6\x96\x87", 4), "ab");  // never half of 文
    EXPECT_EQ(cutAtCharacter("ab\xe6\x96\x87", 5), "ab\xe6\x96\x87");
    EXPECT_EQ(fittingStem(u"ab\U0001F600c", 3, 100), u"ab");  // the pair stays whole
    EXPECT_EQ(fittingStem(u"\u6587\u6587\u6587", 10, 7), u"\u6587\u6587");

    TempDir folder;
    const std::string report = (folder / "Report.pdf").string();
    writeFile(report, "1");
    EXPECT_EQ(nextFreeName(report), (folder / "Report (2).pdf").string());
    writeFile(folder / "Report (2).pdf", "2");
    EXPECT_EQ(nextFreeName(report), (folder / "Report (3).pdf").string());

    // A name already at the longest: the number still fits, and no character is split.
    std::string longest;
    for (int i = 0; i < 83; ++i) longest += "\xe6\x96\x87";
    const std::string full = (folder / (longest + ".pdf")).string();
    writeFile(full, "x");
    auto free = nextFreeName(full);
    ASSERT_TRUE(free);
    const std::string name = free->substr(free->rfind('/') + 1);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 8), " (2).pdf");
    EXPECT_EQ((name.size() - 8) % 3, 0u) << name;
}

}  // namespace
