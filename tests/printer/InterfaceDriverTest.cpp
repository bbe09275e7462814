// The interface driver libScrivex2.so around real jobs of the graphics driver:
// the events choose the file and fill the document information, the escapes
// reach the device, and the PDF the engine writes is checked by real readers.
#include "printer/interface/DeviceCapabilities.h"
#include "printer/interface/Scrivex2.h"
#include "printer/interface/Utf16.h"
#include "tests/printer/DriverTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <deque>

namespace {

using namespace scrivex;
using drivertest::path;
using enginetest::run;

// The user's answers, given in advance, and what the dialogs were told.
struct ScriptedDialogs final : DocumentDialogs {
    // Each saveAs call takes the front answer; once the queue is empty saveAs returns nullopt,
    // which the driver treats as a cancelled Save As.
    std::deque<std::optional<std::u16string>> saveAsAnswers;
    // Returned by every confirmExisting call; left empty, it stands for the user cancelling the
    // confirm.
    std::optional<ExistingFileAction> confirmAnswer;
    std::u16string subjectTyped;  // typed into the properties dialog behind Save As
    std::u16string suggested;
    // These counters let the tests check how many times each dialog was shown.
    int confirmations = 0, unusable = 0, mergeFailures = 0;
    // Set through setDocument; saveAs uses it to fill in the properties as the user would from the
    // dialog behind Save As.
    DocumentProperties* document = nullptr;

    void setDocument(DocumentProperties* p) override { document = p; }
    // The suggested name is recorded before any answer is given, so a test can check it even when
    // the Save As is cancelled.
    std::optional<std::u16string> saveAs(std::u16string_view s) override {
        suggested = s;
        if (!subjectTyped.empty() && document) documentProperties(*document);
        if (saveAsAnswers.empty()) return std::nullopt;
        auto answer = saveAsAnswers.front();
        saveAsAnswers.pop_front();
        return answer;
    }
    std::optional<ExistingFileAction> confirmExisting(std::u16string_view) override {
        ++confirmations;
        return confirmAnswer;
    }
    void reportUnusable(std::u16string_view) override { ++unusable; }
    bool documentProperties(DocumentProperties& p) override {
        p.subject = subjectTyped;
        return true;
    }
    void reportMergeFailed(std::u16string_view, std::u16string_view) override { ++mergeFailures; }
};

struct TestHost final : DocumentEventHost {
    ddi::DriverSession* session = nullptr;
    ScriptedDialogs scripted;
    // Points at the real merge library by default; a test swaps in a path that does not exist to
    // make the merge fail.
    std::string mergePath = SCRIVEX3_LIBRARY;
    std::u16string started;
    int ended = 0;
    // The first argument is ignored, and every escape goes to the session that print() sets, so no
    // event may escape before that session exists.
    std::int32_t escape(void*, std::uint32_t code, std::uint32_t inBytes, const void* in, std::uint32_t outBytes,
                        void* out) override {
        return static_cast<std::int32_t>(session->escape(code, inBytes, in, outBytes, out));
    }
    DocumentDialogs& dialogs() override { return scripted; }
    std::u16string applicationName() override { return u"Interface test"; }
    std::string mergeLibraryPath() override { return mergePath; }
    void jobStarted(std::u16string_view target) override { started = target; }
    void jobEnded() override { ++ended; }
};

class InterfaceDriver : public ::testing::Test {
protected:
    enginetest::TempDir dir;
    TestHost host;
    // Installing the host in SetUp lets DrvDocumentEvent reach these scripted dialogs and this
    // session, and clearing it in TearDown stops a later test from reaching a host that has been
    // destroyed.
    void SetUp() override { ScrivexSetDocumentEventHost(&host); }
    void TearDown() override { ScrivexSetDocumentEventHost(nullptr); }

    // Destination 1 stores the path as the output folder, and any other destination stores it as
    // the output file. Paper 9 is the A4 default. Opening after printing is turned off so a
    // finished job starts no viewer.
    PdfDevMode record(int destination, const path& folderOrFile = {}, int action = 0, int paper = 9) {
        PdfDevMode r = drivertest::defaultRecord();
        r.settings.outputDestination = destination;
        r.settings.existingFileAction = static_cast<std::uint8_t>(action);
        r.settings.openAfterPrinting = 0;
        r.dm.dmPaperSize = static_cast<std::int16_t>(paper);
        std::u16string p = *utf16Of(folderOrFile.string());
        SetPoolString(r.settings, destination == 1 ? PoolEntry::OutputFolder : PoolEntry::OutputFile, p);
        return r;
    }

    // One job of `pages` empty pages, driven as the system drives the events
    // around the graphics driver's calls. The STARTDOCPOST result.
    int print(const PdfDevMode& r, const char16_t* name, std::uint32_t jobId = 5, int pages = 1) {
        // Here -2 marks a device that could not be opened, which is kept apart from the event
        // results 1 and DOCUMENTEVENT_FAILURE.
        auto session = drivertest::openDevice(r);
        if (!session) return -2;
        host.session = session.get();
        // STARTDOC receives a pointer to the DocInfoW pointer, so its input size is the size of a
        // pointer, not of the record.
        DocInfoW info{sizeof(DocInfoW), name, nullptr, nullptr, 0};
        const DocInfoW* pointer = &info;
        EXPECT_EQ(DrvDocumentEvent(nullptr, nullptr, DOCUMENTEVENT_STARTDOC, sizeof pointer, &pointer, 0, nullptr), 1);
        // startDoc runs between STARTDOC and STARTDOCPOST, the order the system uses around the
        // graphics driver.
        session->startDoc(name, jobId);
        // When STARTDOCPOST fails, for example after a cancelled Save As, the job returns before
        // any page and endDoc is never called.
        int started = DrvDocumentEvent(nullptr, nullptr, DOCUMENTEVENT_STARTDOCPOST, 4, &jobId, 0, nullptr);
        if (started != 1) return started;
        for (int i = 0; i < pages; ++i) {
            session->startPage();
            session->sendPage();
        }
        session->endDoc();
        EXPECT_EQ(DrvDocumentEvent(nullptr, nullptr, DOCUMENTEVENT_ENDDOCPOST, 0, nullptr, 0, nullptr), 1);
        return started;
    }

    // One field of pdfinfo's report, without its padding.
    static std::string pdfinfo(const path& pdf, const std::string& field) {
        // With a newline in front, a field on the first line is found by the same "\n" + field +
        // ":" search. For "Title", the scan skips 7 characters, the newline, the name and the
        // colon, and then the padding spaces. A field that is missing gives an empty string.
        std::string out = "\n" + run("pdfinfo " + enginetest::quote(pdf.string())).output;
        auto at = out.find("\n" + field + ":");
        if (at == std::string::npos) return {};
        at = out.find_first_not_of(' ', at + field.size() + 2);
        return out.substr(at, out.find('\n', at) - at);
    }
};

// The ':' and '/' of "Report: 3/4.doc" both become '_', and the extension becomes .pdf. The Title
// still holds the raw document name.
TEST_F(InterfaceDriver, FolderModeNamesTheFileAfterTheDocumentAndFillsTheInformation) {
    ASSERT_EQ(print(record(1, dir.path()), u"Report: 3/4.doc"), 1);
    path pdf = dir / "Report_ 3_4.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(run("qpdf --check " + enginetest::quote(pdf.string())).status, 0);
    EXPECT_EQ(pdfinfo(pdf, "Title"), "Report: 3/4.doc");
    EXPECT_EQ(pdfinfo(pdf, "Creator"), "Interface test");
    EXPECT_EQ(pdfinfo(pdf, "Producer"), "Scrivex PDF");
    std::string author = *utf8Of(currentUserName());
    // The check needs a non-empty user name; with an empty one, an empty Author field would pass.
    ASSERT_FALSE(author.empty());
    EXPECT_EQ(pdfinfo(pdf, "Author"), author);
    EXPECT_EQ(host.started, *utf16Of(pdf.string()));
    EXPECT_EQ(host.ended, 1);
}

// "notes.txt" is suggested as "notes.pdf". The answer "chosen" has no extension, so the file is
// written as chosen.pdf.
TEST_F(InterfaceDriver, SaveAsAddsTheExtensionAndItsPropertiesDialogReachesThePdf) {
    host.scripted.saveAsAnswers.push_back(*utf16Of((dir / "chosen").string()));
    host.scripted.subjectTyped = u"Quarterly figures";
    ASSERT_EQ(print(record(0), u"notes.txt"), 1);
    EXPECT_EQ(host.scripted.suggested, u"notes.pdf");
    EXPECT_EQ(pdfinfo(dir / "chosen.pdf", "Subject"), "Quarterly figures");

    // A cancelled Save As fails the job before any page.
    EXPECT_EQ(print(record(0), u"notes.txt"), DOCUMENTEVENT_FAILURE);
}

TEST_F(InterfaceDriver, AppendAndInsertKeepPageOrderAndConfirmIsAskedOnlyForAsk) {
    path target = dir / "book.pdf";
    // Paper 9 is A4, 1 is Letter and 11 is A5. Action 0 asks before touching an existing file, and
    // action 3 inserts without asking.
    ASSERT_EQ(print(record(2, target, 0, 9), u"first"), 1);  // A4
    EXPECT_EQ(host.scripted.confirmations, 0);                // nothing there yet

    host.scripted.confirmAnswer = ExistingFileAction::Append;
    ASSERT_EQ(print(record(2, target, 0, 1), u"second", 17), 1);  // Letter, appended after asking
    EXPECT_EQ(host.scripted.confirmations, 1);
    ASSERT_EQ(print(record(2, target, 3, 11), u"third", 18), 1);  // A5, inserted without asking
    EXPECT_EQ(host.scripted.confirmations, 1);
    EXPECT_EQ(drivertest::pageCount(target), 3);
    // The expected order is A5 (419 points), then A4 (595), then Letter (612). The third job was
    // inserted before the first, and the second was appended after it.
    std::string sizes = run("pdfinfo -f 1 -l 3 " + enginetest::quote(target.string()) + " | grep 'size:'").output;
    auto p1 = sizes.find("Page    1 size:  419"), p2 = sizes.find("Page    2 size:  595"),
         p3 = sizes.find("Page    3 size:  612");
    EXPECT_TRUE(p1 != std::string::npos && p2 != std::string::npos && p3 != std::string::npos) << sizes;

    // Overwrite: one page again; a cancelled confirm fails the job and keeps the file.
    ASSERT_EQ(print(record(2, target, 1), u"fourth"), 1);
    EXPECT_EQ(drivertest::pageCount(target), 1);
    // With no answer, the confirm counts as cancelled, so the existing bytes must survive
    // unchanged.
    host.scripted.confirmAnswer.reset();
    std::string before = enginetest::readFile(target);
    EXPECT_EQ(print(record(2, target, 0), u"fifth"), DOCUMENTEVENT_FAILURE);
    EXPECT_EQ(enginetest::readFile(target), before);
}

TEST_F(InterfaceDriver, WithoutTheMergeLibraryTheNewPagesAreKeptAndTheUserTold) {
    path target = dir / "kept.pdf";
    ASSERT_EQ(print(record(2, target), u"first"), 1);
    std::string before = enginetest::readFile(target);
    // Once the merge library cannot be loaded, reportMergeFailed must be called once and the
    // existing file must keep its old bytes.
    host.mergePath = (dir / "missing.so").string();
    ASSERT_EQ(print(record(2, target, 2), u"second", 21), 1);
    EXPECT_EQ(host.scripted.mergeFailures, 1);
    EXPECT_EQ(enginetest::readFile(target), before);
}

TEST_F(InterfaceDriver, AnUnusableTargetSendsTheUserToSaveAs) {
    // A folder that is not there cannot be written by anyone, root included.
    host.scripted.saveAsAnswers.push_back(*utf16Of((dir / "instead.PDF").string()));
    // The folder does not exist, so reportUnusable is called and then Save As. The answer's
    // upper-case ".PDF" is kept as typed.
    EXPECT_EQ(print(record(1, dir / "missing"), u"doc"), 1);
    EXPECT_EQ(host.scripted.unusable, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "instead.PDF"));
}

TEST(InterfaceEntryPoints, SettingsRecordConversionAndRequests) {
    // The printer's default when asked with too small a buffer: the size needed.
    PdfDevMode out{};
    // 1000 bytes is less than the 4552-byte record, so the call fails and writes the size it needs
    // into needed.
    std::int32_t needed = 1000;
    EXPECT_EQ(DrvConvertDevMode(u"Scrivex-PDF", nullptr, &out, &needed, CDM_DRIVER_DEFAULT), 0);
    EXPECT_EQ(ScrivexGetLastError(), ErrorInsufficientBuffer);
    EXPECT_EQ(needed, 4552);
    // A null size pointer is rejected as an invalid parameter, not as a buffer that is too small.
    EXPECT_EQ(DrvConvertDevMode(u"Scrivex-PDF", nullptr, &out, nullptr, CDM_CONVERT), 0);
    EXPECT_EQ(ScrivexGetLastError(), ErrorInvalidParameter);

    // A full record into a 212-byte public part keeps that side's version.
    PdfDevMode in = drivertest::defaultRecord();
    in.dm.dmScale = 55;
    // The full record's public part is 4552 − 4332 = 220 bytes. The target holds a 212-byte public
    // part and then the 4332-byte private part, 4544 bytes in all. The settings must still land at
    // offset 212.
    std::vector<std::uint8_t> small(212 + 4332);
    auto* header = reinterpret_cast<PublicDevMode*>(small.data());
    header->dmSize = 212;
    header->dmDriverExtra = 4332;
    header->dmSpecVersion = 0x400;
    needed = static_cast<std::int32_t>(small.size());
    ASSERT_EQ(DrvConvertDevMode(u"Scrivex-PDF", &in, small.data(), &needed, CDM_CONVERT), 1);
    EXPECT_EQ(header->dmSpecVersion, 0x400);
    EXPECT_EQ(header->dmScale, 55);
    EXPECT_EQ(std::memcmp(small.data() + 212, &in.settings, 4332), 0);

    // The requests without a dialog: sizes, no-ops and a merge of the caller's paper.
    enginetest::TempDir dir;
    // Stored settings go to a temporary folder for this test; the setting is cleared again at the
    // end.
    ScrivexSetSettingsFolder(dir.path().c_str());
    void* printer = ScrivexOpenPrinter(u"Scrivex-PDF");
    ASSERT_NE(printer, nullptr);
    // With no output record, the call returns the size of the record, 4552.
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer, nullptr, nullptr, nullptr, 0), 4552);
    EXPECT_EQ(DrvDocumentProperties(nullptr, printer, nullptr, &out, nullptr, DM_PROMPT | DM_COPY), IDOK);
    PdfDevMode caller{};
    caller.dm.dmSize = 220;
    caller.dm.dmFields = DM_PAPERSIZE;
    caller.dm.dmPaperSize = 256;
    // Only DM_PAPERSIZE is marked in dmFields, so only the paper is merged. Paper 256 keeps its
    // code, and its width and length come back as 2100 and 2970.
    ASSERT_EQ(DrvDocumentProperties(nullptr, printer, nullptr, &out, &caller, DM_COPY | DM_MODIFY), IDOK);
    EXPECT_EQ(out.dm.dmPaperSize, 256);
    EXPECT_EQ(out.dm.dmPaperWidth, 2100);
    EXPECT_EQ(out.dm.dmPaperLength, 2970);
    DocumentPropertyHeader request{sizeof(DocumentPropertyHeader), 0, printer, u"Scrivex-PDF", nullptr, nullptr, 0, 0};
    // The property-sheet request reports the needed size both in its result and in cbOut.
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<std::intptr_t>(&request)), 4552);
    EXPECT_EQ(request.cbOut, 4552u);
    EXPECT_EQ(DrvAdvancedDocumentProperties(nullptr, printer, nullptr, nullptr, nullptr), 4552);
    EXPECT_EQ(DevQueryPrintEx(nullptr), 1);
    ScrivexClosePrinter(printer);
    // A printer name that climbs out of the folder with "../" opens no printer.
    EXPECT_EQ(ScrivexOpenPrinter(u"../elsewhere"), nullptr);

    DriverUpgradeInfo1 upgrade{u"Scrivex-PDF", nullptr};
    // Only level 1 with an info record succeeds; level 2 and a null record both return 0.
    EXPECT_EQ(DrvUpgradePrinter(1, &upgrade), 1);
    EXPECT_EQ(DrvUpgradePrinter(2, &upgrade), 0);
    EXPECT_EQ(DrvUpgradePrinter(1, nullptr), 0);
    EXPECT_EQ(DrvPrinterEvent(u"Scrivex-PDF", PRINTER_EVENT_DELETE, 0, 0), 1);
    EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_PAPERS, nullptr, nullptr), 42u);
    EXPECT_EQ(DrvDeviceCapabilities(nullptr, nullptr, DC_MAXEXTENT, nullptr, nullptr), 0xFFFFFFFFu);
    ScrivexSetSettingsFolder(nullptr);
}

TEST(StoredSettings, PasswordsStayPrivateToTheUser) {
    enginetest::TempDir dir;
    // None of the folders exist yet, so storing creates them. The last folder must end up 0700 and
    // the file 0600.
    std::string folder = (dir / "config/scrivex/printers").string();
    PdfDevMode r = drivertest::defaultRecord();
    r.settings.security.userPasswordFlag = 1;
    std::strcpy(r.settings.security.userPassword, "secret");
    ASSERT_TRUE(storePrinterSettings(folder, u"Scrivex-PDF", r));
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::string file = folder + "/Scrivex-PDF.devmode";
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    PdfDevMode back{};
    ASSERT_TRUE(readPrinterSettings(folder, u"Scrivex-PDF", back));
    EXPECT_STREQ(back.settings.security.userPassword, "secret");

    // A file others may read is not trusted, nor is a link in its place.
    ::chmod(file.c_str(), 0644);
    EXPECT_FALSE(readPrinterSettings(folder, u"Scrivex-PDF", back));
    std::filesystem::remove(file);
    std::filesystem::create_symlink(dir / "elsewhere", file);
    EXPECT_FALSE(readPrinterSettings(folder, u"Scrivex-PDF", back));
    // Nothing stored: the defaults.
    ASSERT_TRUE(readPrinterSettings(folder, u"Other", back));
    EXPECT_EQ(back.settings.outputDestination, 0);
}

}  // namespace
