// A job whose bytes the disk refuses: the end of the document reports it, no
// file is left at the output path beyond what was there, and the process lives
// on. Each case runs in a forked child, which mounts a small tmpfs or limits
// the file size for itself alone.

#include "ImageTestSupport.h"

#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <random>

using namespace enginetest;
using namespace scrivex;
using testsupport::RunInChild;

namespace {

// Noise does not compress: the image's stream is as large as its pixels.
TestImage noiseImage(int w, int h) {
    TestImage img;
    img.header = {w, h, 0, w, h, 0, 24, 0};
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y) {
        Bytes row(paddedRow(24, w));
        for (auto& b : row) b = static_cast<std::uint8_t>(rng());
        img.rows.push_back(std::move(row));
    }
    return img;
}

// One page with a 300 x 300 noise image (270 kB) and a filled rectangle; the
// result of FreePaintHandler.
int writeDocument(const fs::path& out) {
    JobHandle* h = openJob(out);
    if (!h) return -1;
    imagePage(h, noiseImage(300, 300), ClassOptions{});
    filledPage(h, 0x0000FF);
    return FreePaintHandler(h);
}

std::size_t entriesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(WriteFailure, AFullDiskFailsTheJobAndKeepsTheOldFile) {
    TempDir dir;
    const std::string old = "%PDF-1.4 an older document\n";
    struct Case {
        const char* name;
        // Prepares the child's world; false when this system does not allow it.
        bool (*prepare)(const fs::path& dir);
    };
    const Case cases[] = {
        {"full output folder", [](const fs::path& d) { return testsupport::MountSmallTmpfs(d, 128 * 1024); }},
        // The image's compressed bytes wait in a spool of the worker thread's.
        {"full spool folder",
         [](const fs::path& d) {
             fs::create_directory(d / "spool");
             ::setenv("TMPDIR", (d / "spool").c_str(), 1);
             return testsupport::MountSmallTmpfs(d / "spool", 64 * 1024);
         }},
        {"file size limit", [](const fs::path&) { return testsupport::LimitFileSize(64 * 1024, false); }},
    };
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir / "case";
        fs::create_directory(folder);
        const fs::path out = folder / "report.pdf";
        writeFile(out, old);
        const int status = RunInChild([&] {
            if (!c.prepare(folder)) return testsupport::kUnsupported;
            if (!fs::exists(out)) writeFile(out, old);  // a fresh mount hides the old one
            const std::size_t before = entriesIn(folder);
            if (writeDocument(out) != 0) return 10;
            if (readFile(out) != old) return 11;
            if (entriesIn(folder) != before) return 12;  // no temporary file left
            return 0;
        });
        fs::remove_all(folder);
        if (testsupport::ExitedWith(status, testsupport::kUnsupported)) continue;
        ++ran;
        // Alive: the child ended by returning, not by a signal or an abort.
        EXPECT_TRUE(testsupport::ExitedWith(status, 0)) << "status " << status;
    }
    if (ran == 0) GTEST_SKIP() << "neither a tmpfs nor a file size limit could be had";

    // With room on the disk the same job replaces the old file with a good document.
    const fs::path out = dir / "report.pdf";
    writeFile(out, old);
    EXPECT_EQ(writeDocument(out), 1);
    expectReadersAccept(out);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

}  // namespace
