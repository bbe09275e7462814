// The output-file rules: stems, extensions, folder paths, the choice with its
// dialogs, the job's temporary file and the merge at the end of the job.
#include "PrinterTestSupport.h"
#include "printer/interface/OutputFile.h"

#include <sys/stat.h>

#include <deque>

using namespace printertest;
using namespace scrivex;

namespace {

TEST(FileNameStem, MapsDocumentNames) {
    struct Case {
        std::u16string name;
        std::u16string stem;
    };
    const Case cases[] = {
        {u"Report: 3/4.doc", u"Report_ 3_4"},
        {u"plan*final?.txt", u"plan_final_"},
        {u"<a>\"b\"|c\\d.x", u"_a__b__c_d"},
        {u"tab\there\x01.x", u"tab_here_"},
        {u"no extension", u"no extension"},
        {u"archive.tar.gz", u"archive.tar"},
        {u"报告 1.doc", u"报告 1"},
        {u"../../etc/passwd", u"_._."},     // slashes gone, and no hidden name
        {u".hidden.txt", u"_hidden"},
        {u".profile", u"Untitled"},
        {u"", u"Untitled"},
        {u"a\xD800" u"b.doc", u"a_b"},      // a lone surrogate has no UTF-8 form
        {u"\U0001F600.doc", u"\U0001F600"},
    };
    for (const Case& c : cases) EXPECT_EQ(fileNameStem(c.name), c.stem) << utf8(c.stem);

    // One Linux name holds 255 bytes: the stem and ".pdf" are kept within them,
    // without cutting a character.
    EXPECT_EQ(fileNameStem(std::u16string(300, u'é')), std::u16string(125, u'é'));
    // One-byte characters fill the name exactly: 251 bytes plus the 4 bytes of ".pdf" make 255.
    EXPECT_EQ(fileNameStem(std::u16string(300, u'x')), std::u16string(251, u'x'));
    std::u16string faces;
    for (int i = 0; i < 100; ++i) faces += u"\U0001F600";
    // Each face takes 4 UTF-8 bytes and 2 UTF-16 units: 62 of them make 248 bytes, and adding
    // ".pdf" makes 252, while 63 would reach 256; size() counts UTF-16 units, hence 2 × 62.
    EXPECT_EQ(fileNameStem(faces).size(), 2u * 62);  // 62 four-byte characters + ".pdf"
}

// ".pdf" is recognised in any letter case and only as the final extension; "a.pdf.txt" gets
// another one, a bare "pdf" has no dot and gets one, and ".pdf" alone already ends in it.
TEST(SaveAsName, AppendsPdfUnlessPresent) {
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"/out/x.PDF", u"/out/x.PDF"},
        {u"/out/x.Pdf", u"/out/x.Pdf"},
        {u"/out/report", u"/out/report.pdf"},
        {u"/out/a.pdf.txt", u"/out/a.pdf.txt.pdf"},
        {u"pdf", u"pdf.pdf"},
        {u".pdf", u".pdf"},
    };
    for (const auto& [chosen, path] : cases) EXPECT_EQ(withPdfExtension(chosen), path);
}

// A trailing separator on the folder is not doubled and "/" joins as the root; an empty or
// relative folder gives no path at all.
TEST(FolderPath, JoinsWithOneSeparator) {
    EXPECT_EQ(pathInFolder(u"/out", u"Report_ 3_4"), u"/out/Report_ 3_4.pdf");
    EXPECT_EQ(pathInFolder(u"/out/", u"Report_ 3_4"), u"/out/Report_ 3_4.pdf");
    EXPECT_EQ(pathInFolder(u"/", u"x"), u"/x.pdf");
    EXPECT_EQ(pathInFolder(u"", u"x"), std::nullopt);
    EXPECT_EQ(pathInFolder(u"out", u"x"), std::nullopt);  // relative to what?
}

// Stored bytes 0 to 3 pick an action, and any other byte, such as 4 or 255, falls back to Ask.
TEST(ExistingFileActions, StoredBytesAndConfirmButtons) {
    EXPECT_EQ(existingFileActionOf(0), ExistingFileAction::Ask);
    EXPECT_EQ(existingFileActionOf(1), ExistingFileAction::Overwrite);
    EXPECT_EQ(existingFileActionOf(2), ExistingFileAction::Append);
    EXPECT_EQ(existingFileActionOf(3), ExistingFileAction::Insert);
    EXPECT_EQ(existingFileActionOf(4), ExistingFileAction::Ask);
    EXPECT_EQ(existingFileActionOf(255), ExistingFileAction::Ask);
    EXPECT_EQ(actionOfConfirmButton(ConfirmAppendButton), ExistingFileAction::Append);
    EXPECT_EQ(actionOfConfirmButton(ConfirmInsertButton), ExistingFileAction::Insert);
    EXPECT_EQ(actionOfConfirmButton(ConfirmOverwriteButton), ExistingFileAction::Overwrite);
}

// Answers the dialogs from a script and records what was asked.
struct ScriptedDialogs : OutputDialogs {
    // Save As answers are used up in order; once the queue is empty every further call returns
    // nothing, which the tests treat as a cancelled dialog.
    std::deque<std::optional<std::u16string>> saveAsAnswers;
    // The same confirm answer is returned on every call; no value means the user declined.
    std::optional<ExistingFileAction> confirmAnswer;
    std::vector<std::u16string> suggestions, confirmed, reported;

    // Each suggestion is recorded before answering, so tests can count how often Save As was shown
    // and with which name.
    std::optional<std::u16string> saveAs(std::u16string_view suggested) override {
        suggestions.emplace_back(suggested);
        if (saveAsAnswers.empty()) return std::nullopt;
        auto answer = saveAsAnswers.front();
        saveAsAnswers.pop_front();
        return answer;
    }
    std::optional<ExistingFileAction> confirmExisting(std::u16string_view target) override {
        confirmed.emplace_back(target);
        return confirmAnswer;
    }
    void reportUnusable(std::u16string_view target) override { reported.emplace_back(target); }
};

class OutputChoiceTest : public ::testing::Test {
protected:
    // Destination 1 is the folder mode in these tests; "Report: 3/4.doc" maps to the stem "Report_
    // 3_4", which reportPath() relies on, and job ID 17 shows up in the temporary file's name.
    OutputRequest folderRequest(std::uint8_t action) const {
        OutputRequest request;
        request.destination = 1;
        request.outputFolder = utf16(dir_.path().string());
        request.documentName = u"Report: 3/4.doc";
        request.existingFileAction = action;
        request.jobId = 17;
        request.tempFolder = temp_.path().string();
        return request;
    }
    fs::path reportPath() const { return dir_ / "Report_ 3_4.pdf"; }

    TempDir dir_;
    // The temporary folder is kept apart from the output folder so the tests can check what the
    // choice leaves in each.
    TempDir temp_;
    ScriptedDialogs dialogs_;
};

TEST_F(OutputChoiceTest, NewFileInFolderIsWrittenDirectly) {
    auto request = folderRequest(2);
    // 0x301 has low byte 0x01, so it is read as the folder destination.
    request.destination = 0x301;  // only the low byte counts
    auto choice = chooseOutputFile(request, dialogs_);
    ASSERT_TRUE(choice);
    EXPECT_EQ(utf8(choice->targetPath), reportPath().string());
    EXPECT_EQ(choice->writtenPath, choice->targetPath);
    // With no file at the target yet, the stored Append is not used: the action stays Ask, no
    // dialog is shown and no temporary file is made.
    EXPECT_EQ(choice->action, ExistingFileAction::Ask);
    EXPECT_TRUE(dialogs_.suggestions.empty() && dialogs_.confirmed.empty() && dialogs_.reported.empty());
    EXPECT_TRUE(fs::is_empty(temp_.path()));
}

TEST_F(OutputChoiceTest, ExistingTargetByStoredAction) {
    struct Case {
        std::uint8_t stored;
        std::optional<ExistingFileAction> confirmAnswer;
        bool asks;
        std::optional<ExistingFileAction> action;  // nothing: the job is cancelled
        bool temporary;
    };
    // Stored 1 to 3 are used without asking; 0, and 9 through the fallback to Ask, show the
    // confirm dialog; a declined confirm cancels the job. Only Append and Insert write to a
    // temporary file.
    const Case cases[] = {
        {1, std::nullopt, false, ExistingFileAction::Overwrite, false},
        {2, std::nullopt, false, ExistingFileAction::Append, true},
        {3, std::nullopt, false, ExistingFileAction::Insert, true},
        {0, ExistingFileAction::Overwrite, true, ExistingFileAction::Overwrite, false},
        {0, ExistingFileAction::Append, true, ExistingFileAction::Append, true},
        {0, std::nullopt, true, std::nullopt, false},
        {9, ExistingFileAction::Insert, true, ExistingFileAction::Insert, true},
    };
    // The existing target is not a real PDF, which is enough here because the choice must never
    // read or change it, as the final check shows.
    writeFile(reportPath(), "%PDF-1.4 existing");
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.stored));
        // The dialogs are reset for each case so the counts of confirm calls belong to that case
        // alone.
        dialogs_ = ScriptedDialogs{};
        dialogs_.confirmAnswer = c.confirmAnswer;
        auto choice = chooseOutputFile(folderRequest(c.stored), dialogs_);
        EXPECT_EQ(dialogs_.confirmed.size(), c.asks ? 1u : 0u);
        ASSERT_EQ(choice.has_value(), c.action.has_value());
        if (!choice) continue;
        EXPECT_EQ(choice->action, *c.action);
        EXPECT_EQ(utf8(choice->targetPath), reportPath().string());
        if (!c.temporary) {
            EXPECT_EQ(choice->writtenPath, choice->targetPath);
            continue;
        }
        fs::path written = utf8(choice->writtenPath);
        // The file name is fixed by the job ID; it sits in its own subfolder of the temporary
        // folder, one level below it.
        EXPECT_EQ(written.filename(), "ScrivexCoreAppendReplace17.pdf");
        EXPECT_EQ(written.parent_path().parent_path(), temp_.path());
        struct stat file {}, folder {};
        // lstat does not follow links, so S_ISREG shows the written path is a regular file and not
        // a symbolic link; the file must be 0600 and its folder 0700.
        ASSERT_EQ(lstat(written.c_str(), &file), 0);
        ASSERT_EQ(lstat(written.parent_path().c_str(), &folder), 0);
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        removeJobTempFile(written);
        // Removing the job's temporary file must remove its private folder as well.
        EXPECT_FALSE(fs::exists(written.parent_path()));
    }
    EXPECT_EQ(readFile(reportPath()), "%PDF-1.4 existing");
}

TEST_F(OutputChoiceTest, SaveAsAndFileDestinations) {
    OutputRequest request = folderRequest(1);
    request.destination = 0;
    // Destination 0 asks with Save As, suggesting the stem plus ".pdf"; the answer "chosen" has no
    // extension, so one is added.
    dialogs_.saveAsAnswers = {utf16((dir_ / "chosen").string())};
    auto choice = chooseOutputFile(request, dialogs_);
    ASSERT_TRUE(choice);
    EXPECT_EQ(dialogs_.suggestions, std::vector<std::u16string>{u"Report_ 3_4.pdf"});
    EXPECT_EQ(utf8(choice->targetPath), (dir_ / "chosen.pdf").string());

    dialogs_ = ScriptedDialogs{};
    // The script has no answers left after the reset, so Save As returns nothing and the choice
    // ends with no value.
    EXPECT_FALSE(chooseOutputFile(request, dialogs_)) << "a cancelled Save As ends the job";

    // The stored file is used as it stands, without an added extension.
    request.destination = 2;
    request.outputFile = utf16((dir_ / "fixed").string());
    choice = chooseOutputFile(request, dialogs_);
    ASSERT_TRUE(choice);
    EXPECT_EQ(utf8(choice->targetPath), (dir_ / "fixed").string());
}

// A target that cannot be used is reported and Save As asks for another;
// nothing is written through a symbolic link.
TEST_F(OutputChoiceTest, UnusableTargetsFallBackToSaveAs) {
    fs::path victim = temp_ / "victim.pdf";
    writeFile(victim, "precious");
    // reportPath() is made a link to a file outside the output folder so the test can show the
    // choice never writes through it.
    fs::create_symlink(victim, reportPath());
    fs::create_symlink(temp_ / "nowhere.pdf", dir_ / "dangling.pdf");
    fs::create_directory(dir_ / "folder.pdf");

    struct Case {
        const char* name;
        std::uint32_t destination;
        std::u16string configured;  // folder or file
    };
    // Each configured target is refused and reported; the first Save As answer, a dangling link,
    // is refused and reported too, and the second, "other", is accepted with ".pdf" added. This
    // gives two reports and two Save As calls per case. "too long" makes a single name of more
    // than 255 bytes.
    const Case cases[] = {
        {"link to a file", 1, utf16(dir_.path().string())},
        {"dangling link", 2, utf16((dir_ / "dangling.pdf").string())},
        {"a folder", 2, utf16((dir_ / "folder.pdf").string())},
        {"relative folder", 1, u"out"},
        {"missing folder", 1, utf16((dir_ / "missing").string())},
        {"empty file", 2, u""},
        {"too long", 2, u"/" + std::u16string(300, u'a') + u".pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputRequest request = folderRequest(1);
        request.destination = c.destination;
        (c.destination == 1 ? request.outputFolder : request.outputFile) = c.configured;
        dialogs_ = ScriptedDialogs{};
        dialogs_.saveAsAnswers = {utf16((dir_ / "dangling.pdf").string()), utf16((dir_ / "other").string())};
        auto choice = chooseOutputFile(request, dialogs_);
        ASSERT_TRUE(choice);
        EXPECT_EQ(utf8(choice->targetPath), (dir_ / "other.pdf").string());
        EXPECT_EQ(dialogs_.reported.size(), 2u) << "the configured path, then the dangling link";
        EXPECT_EQ(dialogs_.suggestions.size(), 2u);
    }
    // Neither the file behind the link nor the dangling link's destination may have been written.
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_FALSE(fs::exists(temp_ / "nowhere.pdf"));
}

TEST(JobTempFile, NamesAreNotPredictable) {
    TempDir temp;
    // Two files for the same job share a file name but must differ in path, so the part that
    // cannot be guessed is the folder holding them.
    auto first = createJobTempFile(temp.path().string(), 17);
    auto second = createJobTempFile(temp.path().string(), 17);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(fs::path(*first).filename(), fs::path(*second).filename());
    // A relative or missing temporary folder gives no file.
    EXPECT_FALSE(createJobTempFile("relative", 17));
    EXPECT_FALSE(createJobTempFile((temp / "missing").string(), 17));
    removeJobTempFile(*first);
    removeJobTempFile(*second);
    EXPECT_TRUE(fs::is_empty(temp.path()));
}

// The end of the job with the real merge library, loaded as the driver loads it.
TEST_F(OutputChoiceTest, FinishMergesOrKeepsTheNewPages) {
    // This MergeLibrary is constructed from a path, and its mergePdf() is null whenever the
    // library could not be loaded.
    MergeLibrary library(SCRIVEX3_LIBRARY);
    ASSERT_NE(library.mergePdf(), nullptr);
    EXPECT_EQ(MergeLibrary("libScrivex3.so").mergePdf(), nullptr) << "only by absolute path";
    EXPECT_EQ(MergeLibrary((dir_ / "none.so").string()).mergePdf(), nullptr);

    struct Case {
        std::uint8_t action;
        std::vector<std::string> pages;
    };
    // Stored action 2 appends (T then S) and 3 inserts (S then T).
    for (const Case& c : {Case{2, {"T", "S"}}, Case{3, {"S", "T"}}}) {
        SCOPED_TRACE(int(c.action));
        makePdf(reportPath(), {"T"});
        auto choice = chooseOutputFile(folderRequest(c.action), dialogs_);
        ASSERT_TRUE(choice);
        fs::path written = utf8(choice->writtenPath);
        makePdf(written, {"S"});  // the engine's part

        EXPECT_EQ(finishOutputFile(*choice, library.mergePdf()), FinishOutcome::Merged);
        EXPECT_EQ(pageTexts(reportPath()), c.pages);
        EXPECT_TRUE(qpdfCheck(reportPath()));
        // After a successful merge the job's temporary folder is gone.
        EXPECT_FALSE(fs::exists(written.parent_path()));
    }

    // A failed merge keeps the job's pages; without the library they stay too.
    std::string before = readFile(reportPath());
    auto choice = chooseOutputFile(folderRequest(2), dialogs_);
    ASSERT_TRUE(choice);
    fs::path written = utf8(choice->writtenPath);
    // The job's file is cut short, so the merge fails: the target keeps its bytes and the job's
    // file is left in place.
    writeFile(written, "%PDF-1.4 cut short");
    EXPECT_EQ(finishOutputFile(*choice, library.mergePdf()), FinishOutcome::MergeFailed);
    EXPECT_EQ(readFile(reportPath()), before);
    EXPECT_EQ(readFile(written), "%PDF-1.4 cut short");
    // Without a merge function the outcome is MergeUnavailable, and the job's pages are still
    // kept.
    EXPECT_EQ(finishOutputFile(*choice, nullptr), FinishOutcome::MergeUnavailable);
    EXPECT_TRUE(fs::exists(written));
    removeJobTempFile(written);

    // With stored Overwrite the written path is the target itself, so finishing needs no merge and
    // returns Written even with a null function.
    choice = chooseOutputFile(folderRequest(1), dialogs_);
    ASSERT_TRUE(choice);
    EXPECT_EQ(finishOutputFile(*choice, nullptr), FinishOutcome::Written);
    EXPECT_EQ(readFile(reportPath()), before);
}

}  // namespace
