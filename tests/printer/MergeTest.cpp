// libScrivex3.so loaded by path as the interface driver loads it: page order of
// append and insert, and failures that must leave the existing PDF untouched.
#include "PrinterTestSupport.h"
#include "printer/merge/Scrivex3.h"

#include <dlfcn.h>
#include <pwd.h>
#include <sys/stat.h>

#include <set>

using namespace printertest;

namespace {

// Fixture shared by the merge tests: the library is opened once per suite and its handle and entry
// point are kept in statics, while each test gets its own fresh dir_ for targets, sources and
// leftovers.
class MergeLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // RTLD_NOW resolves every symbol of the library at load, so a missing dependency fails
        // here and not in the middle of a merge; RTLD_LOCAL keeps its symbols from resolving later
        // loads.
        handle_ = dlopen(SCRIVEX3_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        // dlsym returns void*, so the entry point is cast to the MergePdfFunction type declared in
        // Scrivex3.h before it can be called.
        merge_ = reinterpret_cast<MergePdfFunction>(dlsym(handle_, "MergePDF"));
        ASSERT_NE(merge_, nullptr);
    }
    static void TearDownTestSuite() {
        if (handle_) dlclose(handle_);
    }

    // The entry point takes UTF-16 paths and an int flag, returning 1 on success and 0 on failure;
    // the temporary u16strings live until the end of the full expression, so both c_str() pointers
    // stay valid for the whole call.
    static int mergePaths(const fs::path& source, const fs::path& target, bool insert) {
        return merge_(utf16(source.string()).c_str(), utf16(target.string()).c_str(), insert ? 1 : 0);
    }

    // Files in `folder` whose names the merge uses for its unfinished output.
    static std::set<std::string> leftovers(const fs::path& folder) {
        std::set<std::string> names;
        // rfind with start position 0 can only match at index 0, which makes this a starts-with
        // test on each file name.
        for (auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(".ScrivexMerge-", 0) == 0)
                names.insert(entry.path().filename().string());
        return names;
    }

    static inline void* handle_ = nullptr;
    static inline MergePdfFunction merge_ = nullptr;
    TempDir dir_;
};

// The library must expose exactly one defined dynamic symbol, so anything else it defines has to
// stay hidden.
TEST_F(MergeLibrary, ExportsOnlyMergePdf) {
    RunResult r = run(std::string("nm -D --defined-only ") + quote(SCRIVEX3_LIBRARY));
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> exported;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        // nm prints "address type name", so the name is whatever follows the last space.
        auto space = line.rfind(' ');
        // The type letter is the single character after the first space; only T, D, B and W count
        // as exported here, so other letters are ignored. For "0000000000001139 T MergePDF" the
        // kind is "T" and the name is "MergePDF".
        std::string kind = line.substr(line.find(' ') + 1, 1);
        if (kind == "T" || kind == "D" || kind == "B" || kind == "W") exported.push_back(line.substr(space + 1));
    }
    EXPECT_EQ(exported, std::vector<std::string>{"MergePDF"});
}

TEST_F(MergeLibrary, AppendAndInsertKeepPageOrder) {
    struct Case {
        bool insert;
        std::vector<std::string> expected;
    };
    // Append keeps the target's pages first (T1 T2 S1 S2 S3); insert puts the source's pages first
    // (S1 S2 S3 T1 T2). Both files are rebuilt in each pass, so the two cases do not see each
    // other's result.
    for (const Case& c : {Case{false, {"T1", "T2", "S1", "S2", "S3"}}, Case{true, {"S1", "S2", "S3", "T1", "T2"}}}) {
        SCOPED_TRACE(c.insert ? "insert" : "append");
        // A name with spaces, parentheses and a non-ASCII letter exercises the UTF-8 to UTF-16
        // conversion and the library's handling of such paths.
        fs::path target = dir_ / "Report 3 (ü).pdf";
        fs::path source = dir_ / "job.pdf";
        makePdf(target, {"T1", "T2"});
        makePdf(source, {"S1", "S2", "S3"});
        // Mode 0640 is set so that the check below can show the merged target keeps the mode it
        // had before.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        // The source's bytes are kept so the test can show the merge neither changes nor removes
        // the source.
        std::string sourceBytes = readFile(source);

        ASSERT_EQ(mergePaths(source, target, c.insert), 1);

        EXPECT_EQ(pageTexts(target), c.expected);
        EXPECT_TRUE(qpdfCheck(target));
        EXPECT_EQ(readFile(source), sourceBytes) << "the source is left to the caller";
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_TRUE(leftovers(dir_.path()).empty());
    }
}

// Each append starts from the previous result, so three one-page sources on a one-page target must
// give four pages in order.
TEST_F(MergeLibrary, RepeatedAppendsGrowTheDocument) {
    fs::path target = dir_ / "log.pdf";
    makePdf(target, {"A"});
    for (std::string label : {"B", "C", "D"}) {
        fs::path source = dir_ / (label + ".pdf");
        makePdf(source, {label});
        ASSERT_EQ(mergePaths(source, target, false), 1);
    }
    EXPECT_EQ(pageTexts(target), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(qpdfCheck(target));
}

// Every way the merge can fail leaves the existing PDF byte-identical and no
// unfinished file behind.
TEST_F(MergeLibrary, FailureLeavesTargetUntouched) {
    fs::path good = dir_ / "good.pdf";
    makePdf(good, {"G1"});
    fs::path encrypted = dir_ / "encrypted.pdf";
    // qpdf writes an AES-256 encrypted copy of good.pdf, used both as an encrypted source and,
    // copied over, as an encrypted target.
    ASSERT_EQ(run("qpdf --encrypt '' owner 256 -- " + quote(good.string()) + " " + quote(encrypted.string())).status, 0);
    fs::path garbage = dir_ / "garbage.pdf";
    writeFile(garbage, "this is not a PDF file\n");
    fs::path truncated = dir_ / "truncated.pdf";
    // Only the first 9 bytes of a valid file survive, so little beyond the header is left.
    writeFile(truncated, readFile(good).substr(0, 9));
    fs::path noXref = dir_ / "no-xref.pdf";  // cut before its cross-reference table
    std::string goodBytes = readFile(good);
    writeFile(noXref, goodBytes.substr(0, goodBytes.rfind("xref")));

    struct Case {
        const char* name;
        fs::path source;  // pages to add
        bool encryptedTarget;
    };
    const Case cases[] = {
        {"source not a PDF", garbage, false},
        {"source cut short", truncated, false},
        {"source without cross-references", noXref, false},
        {"source encrypted", encrypted, false},
        {"source missing", dir_ / "missing.pdf", false},
        {"target encrypted", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path target = dir_ / "existing.pdf";
        // The same target path is rebuilt in each pass, either as the encrypted copy or as a fresh
        // two-page PDF, so every case starts from a known file.
        if (c.encryptedTarget) fs::copy_file(encrypted, target, fs::copy_options::overwrite_existing);
        else makePdf(target, {"T1", "T2"});
        std::string before = readFile(target);
        // Append and insert are both tried on every bad input, and each must return 0.
        EXPECT_EQ(mergePaths(c.source, target, false), 0);
        EXPECT_EQ(mergePaths(c.source, target, true), 0);
        EXPECT_EQ(readFile(target), before);
        EXPECT_TRUE(leftovers(dir_.path()).empty());
    }

    // A target that is not a PDF is not replaced by one.
    std::string before = readFile(garbage);
    // Here garbage is the target and a valid PDF the source: the merge must still return 0 and
    // leave the non-PDF bytes as they were.
    EXPECT_EQ(mergePaths(good, garbage, false), 0);
    EXPECT_EQ(readFile(garbage), before);

    // A null source pointer must be rejected with 0.
    EXPECT_EQ(merge_(nullptr, utf16(good.string()).c_str(), 0), 0);
    // An empty target string must be rejected with 0.
    EXPECT_EQ(merge_(utf16(good.string()).c_str(), u"", 0), 0);
    // 0xD800 is a high surrogate with no low surrogate after it, so this UTF-16 string has no
    // UTF-8 form and the merge must return 0.
    const char16_t loneSurrogate[] = {u'/', 0xD800, u'x', 0};
    EXPECT_EQ(merge_(utf16(good.string()).c_str(), loneSurrogate, 0), 0);
}

TEST_F(MergeLibrary, SymbolicLinkTargetIsRefused) {
    fs::path real = dir_ / "real.pdf";
    makePdf(real, {"R1"});
    fs::path link = dir_ / "link.pdf";
    fs::create_symlink(real, link);
    fs::path source = dir_ / "job.pdf";
    makePdf(source, {"S1"});
    std::string before = readFile(real);

    // The merge must return 0, the link must still be a link afterwards, and the file it points to
    // must keep its bytes.
    EXPECT_EQ(mergePaths(source, link, false), 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), before);
}

// The merge runs as a user who may read the files but not write the folder:
// no new file can be made beside the target, so nothing changes. Root ignores
// folder permissions, so under root the merge runs in a child as "nobody".
TEST_F(MergeLibrary, ReadOnlyFolderLeavesTargetUntouched) {
    fs::path folder = dir_ / "read-only";
    fs::create_directory(folder);
    fs::path target = folder / "existing.pdf";
    fs::path source = dir_ / "job.pdf";
    makePdf(target, {"T1"});
    makePdf(source, {"S1"});
    std::string before = readFile(target);
    // dir_ becomes 0755 (0777 less group and other write), so another user can still pass through
    // it to reach the source and the folder but cannot create files in dir_.
    fs::permissions(dir_.path(), fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
    // The folder becomes 0555: readable and searchable by everyone but writable by no one, not
    // even its owner.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);

    // The merge's result, run as a user other than root.
    auto mergeAsUser = [&]() {
        // The merge runs in a forked child, so dropping to "nobody" changes only that child and
        // not the test process.
        pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0) {
                const passwd* nobody = getpwnam("nobody");
                // setgid must come before setuid, because once the user ID is no longer root the
                // group can no longer be changed; exit code 3 differs from the merge's 0 and 1, so
                // a failed drop cannot pass as a result.
                if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
            }
            // _exit passes the merge's 0 or 1 out as the exit status without running the parent's
            // exit handlers in the child.
            _exit(mergePaths(source, target, false));
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child killed by a signal gives -1, which matches neither expected result.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(mergeAsUser(), 0) << "the merge must fail";
    EXPECT_EQ(readFile(target), before);
    EXPECT_TRUE(leftovers(folder).empty());

    // The same user succeeds once the folder is writable (and the target is theirs).
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chown(target.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // perm_options::add only adds owner write, so the folder goes from 0555 to 0755.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(mergeAsUser(), 1);
    EXPECT_EQ(pageTexts(target), (std::vector<std::string>{"T1", "S1"}));
}

}  // namespace
