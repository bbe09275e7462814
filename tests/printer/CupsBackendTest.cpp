// The virtual printer in a real CUPS server on loopback: the queue made with
// lpadmin and our printer definition, jobs sent with lp, the backend writing
// the PDF files that qpdf and pdftotext then read.
#include "CupsServer.h"

#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Scrivex2.h"

#include <sys/stat.h>

#include <cstring>
#include <sstream>

using namespace printertest;

namespace {

class CupsBackend : public ::testing::Test {
protected:
    static inline CupsServer* cups = nullptr;
    static inline ThrowawayAccount* user = nullptr;  // who prints
    static inline fs::path out;
    static inline std::string installError;

    static void SetUpTestSuite() {
        user = new ThrowawayAccount('p');
        cups = new CupsServer;
        if (!cups->running()) return;
        // As an administrator installs it: the backend from a prefix of root's, the queue for authenticated users.
        installError = cups->installScrivexBackend();
        out = cups->makeOutputFolder("out");
        cups->client("lpadmin -p Scrivex-PDF -E -v scrivex:/ -P " + quote(SCRIVEX_PPD) +
                     " -o printer-error-policy=abort-job -o printer-op-policy=authenticated");
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
        delete user;
        user = nullptr;
    }
    void SetUp() override {
        if (!user->ok()) GTEST_SKIP() << "needs root to make a throwaway account that prints";
        ASSERT_TRUE(cups && cups->running()) << (cups ? cups->errorLog() : "");
        ASSERT_EQ(installError, "");
    }

    // The queue's settings as the set-up stores them.
    static scrivex::PdfDevMode settings(int destination, const fs::path& where, int action = 1) {
        scrivex::PdfDevMode r;
        scrivex::DefaultDevMode(r);
        r.settings.outputDestination = destination;
        r.settings.existingFileAction = static_cast<std::uint8_t>(action);
        scrivex::SetPoolString(r.settings,
                               destination == 1 ? scrivex::PoolEntry::OutputFolder : scrivex::PoolEntry::OutputFile,
                               utf16(where.string()));
        return r;
    }
    static void configure(const scrivex::PdfDevMode& r) {
        ASSERT_TRUE(scrivex::storePrinterSettings((cups->root() / "scrivex").string(), u"Scrivex-PDF", r));
    }

    // A PDF with one page per text, made by Ghostscript.
    static fs::path makePdf(const std::string& name, std::initializer_list<const char*> pages) {
        std::string program = "/Helvetica findfont 24 scalefont setfont";
        for (const char* text : pages) program += std::string(" 72 700 moveto (") + text + ") show showpage";
        fs::path pdf = cups->root() / name;
        run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + quote(pdf.string()) + " -c " + quote(program));
        fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        return pdf;
    }

    static RunResult print(const fs::path& file, const std::string& title, const std::string& extra = "") {
        RunResult r =
            cups->clientAs(user->name(), "lp -d Scrivex-PDF " + extra + " -t " + quote(title) + " " + quote(file.string()));
        cups->waitUntilIdle();
        return r;
    }

    static std::string text(const fs::path& pdf, const std::string& password = "") {
        std::string pw = password.empty() ? "" : " -upw " + quote(password);
        return run("pdftotext" + pw + " " + quote(pdf.string()) + " -").output;
    }
};

TEST_F(CupsBackend, PdfAndTextJobsBecomePdfFilesInTheFolder) {
    configure(settings(1, out));
    fs::path pdf = makePdf("two.pdf", {"Alpha page", "Beta page"});
    ASSERT_EQ(print(pdf, "Report: 3/4.doc").status, 0);
    fs::path written = out / "Report_ 3_4.pdf";
    ASSERT_TRUE(fs::exists(written)) << cups->errorLog();
    EXPECT_EQ(run("qpdf --check " + quote(written.string())).status, 0);
    std::string words = text(written);
    EXPECT_LT(words.find("Alpha page"), words.find("Beta page")) << words;

    fs::path notes = cups->root() / "notes.txt";
    writeFile(notes, "Plain text (through the server)\n\tcaf\xc3\xa9\n");
    fs::permissions(notes, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(print(notes, "notes.txt").status, 0);
    ASSERT_TRUE(fs::exists(out / "notes.pdf")) << cups->errorLog();
    EXPECT_NE(text(out / "notes.pdf").find("Plain text (through the server)"), std::string::npos)
        << text(out / "notes.pdf");
    EXPECT_NE(text(out / "notes.pdf").find("caf\xc3\xa9"), std::string::npos) << text(out / "notes.pdf");
}

TEST_F(CupsBackend, AppendAndInsertKeepThePageOrder) {
    fs::path book = out / "book.pdf";
    configure(settings(2, book, 1));
    ASSERT_EQ(print(makePdf("first.pdf", {"First"}), "first").status, 0);
    configure(settings(2, book, 2));
    ASSERT_EQ(print(makePdf("second.pdf", {"Second"}), "second").status, 0);
    configure(settings(2, book, 3));
    ASSERT_EQ(print(makePdf("third.pdf", {"Third"}), "third").status, 0);
    std::string words = text(book);
    auto first = words.find("First"), second = words.find("Second"), third = words.find("Third");
    ASSERT_NE(second, std::string::npos) << words << cups->errorLog();
    EXPECT_TRUE(third < first && first < second) << words;
    EXPECT_EQ(run("qpdf --check " + quote(book.string())).status, 0);
}

TEST_F(CupsBackend, EncryptionAndAttachmentsAsSet) {
    scrivex::PdfDevMode r = settings(1, out);
    r.settings.security.userPasswordFlag = 1;
    std::strcpy(r.settings.security.userPassword, "open sesame");
    r.settings.security.ownerPasswordFlag = 1;
    std::strcpy(r.settings.security.ownerPassword, "owner");
    r.settings.security.copyAllowed = 0;
    fs::path note = cups->root() / "figures.csv";
    writeFile(note, "a,b\n1,2\n");
    std::u16string list = utf16(note.string());
    scrivex::SetPoolMultiString(r.settings, scrivex::PoolEntry::Attachments, &list, 1);
    configure(r);
    ASSERT_EQ(print(makePdf("secret.pdf", {"Hidden words"}), "locked").status, 0);
    fs::path locked = out / "locked.pdf";
    ASSERT_TRUE(fs::exists(locked)) << cups->errorLog();
    EXPECT_EQ(text(locked).find("Hidden words"), std::string::npos);  // needs the password
    RunResult encryption = run("qpdf --show-encryption --password='open sesame' " + quote(locked.string()));
    EXPECT_NE(encryption.output.find("extract for any purpose: not allowed"), std::string::npos) << encryption.output;
    EXPECT_NE(text(locked, "open sesame").find("Hidden words"), std::string::npos);
    RunResult attached = run("qpdf --password=owner --list-attachments " + quote(locked.string()));
    EXPECT_NE(attached.output.find("figures.csv"), std::string::npos) << attached.output;
}

#ifdef SCRIVEX_REDRAW
// Drawn again through the driver the pages keep their ink, their paper and
// their text; the settings still apply to the file.
TEST_F(CupsBackend, ARedrawnPdfJobKeepsItsPagesTextAndTheSettings) {
    scrivex::PdfDevMode r = settings(1, out);
    r.settings.security.userPasswordFlag = 1;
    std::strcpy(r.settings.security.userPassword, "redrawn");
    configure(r);
    fs::path mixed = cups->root() / "mixed.pdf";
    run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + quote(mixed.string()) +
        " -c '<</PageSize [612 792]>> setpagedevice /Helvetica findfont 24 scalefont setfont"
        " 72 700 moveto (Drawn again) show showpage 72 700 moveto (Second sheet) show showpage"
        " <</PageSize [595 420]>> setpagedevice 72 200 moveto (Landscape) show showpage'");
    fs::permissions(mixed, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(print(mixed, "redrawn", "-o ScrivexRender=Redraw").status, 0);
    fs::path drawn = out / "redrawn.pdf";
    ASSERT_TRUE(fs::exists(drawn)) << cups->errorLog();
    EXPECT_EQ(run("qpdf --check --password=redrawn " + quote(drawn.string())).status, 0);
    EXPECT_EQ(run("qpdf --show-npages --password=redrawn " + quote(drawn.string())).output, "3\n");
    EXPECT_NE(run("qpdf --check " + quote(drawn.string())).status, 0);  // locked without the password
    // Helvetica, named but not carried, is drawn with an installed TrueType font and stays text.
    std::string words = text(drawn, "redrawn");
    EXPECT_LT(words.find("Drawn again"), words.find("Second sheet")) << words;
    EXPECT_NE(words.find("Landscape"), std::string::npos) << words;
    EXPECT_NE(run("pdffonts -upw redrawn " + quote(drawn.string())).output.find("TrueType"), std::string::npos);
    // Each page on paper of its own size: the source's Letter, then a landscape A5 page
    // (held in tenths of a millimetre, so A5 comes back as 594.99 points).
    std::string sizes = run("pdfinfo -opw redrawn -f 1 -l 3 " + quote(drawn.string())).output;
    EXPECT_NE(sizes.find("Page    1 size:  612 x 792"), std::string::npos) << sizes;
    EXPECT_NE(sizes.find("Page    3 size:  594.992 x 420.094"), std::string::npos) << sizes;
    // Every page carries ink: the glyphs were drawn.
    RunResult ink = run("gs -q -dNOPAUSE -dBATCH -sDEVICE=inkcov -sPDFPassword=redrawn -o - " + quote(drawn.string()));
    ASSERT_EQ(ink.status, 0) << ink.output;
    std::istringstream lines(ink.output);
    double c, m, y, k;
    std::string rest;
    int inked = 0;
    while (lines >> c >> m >> y >> k && std::getline(lines, rest)) inked += (c + m + y + k) > 0;
    EXPECT_EQ(inked, 3) << ink.output;

    // A text job is set as text by the backend and is not drawn again.
    configure(settings(1, out));
    fs::path notes = cups->root() / "redraw-notes.txt";
    writeFile(notes, "Set as text\n");
    fs::permissions(notes, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(print(notes, "redraw-notes.txt", "-o ScrivexRender=Redraw").status, 0);
    EXPECT_NE(text(out / "redraw-notes.pdf").find("Set as text"), std::string::npos) << cups->errorLog();
}

// By default a job whose text could only become outlines (here a Type 1 font)
// keeps its pages; PassThrough keeps them for any job.
TEST_F(CupsBackend, JobsKeepTheirPagesWhereRedrawingWouldLoseText) {
    configure(settings(1, out));
    fs::path type1 = cups->root() / "type1.pdf";
    writeFile(type1, handMadePdf("BT /F1 24 Tf 72 700 Td (Kept as text) Tj ET", embeddedType1()));
    fs::permissions(type1, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(print(type1, "type1-auto").status, 0);
    ASSERT_TRUE(fs::exists(out / "type1-auto.pdf")) << cups->errorLog();
    EXPECT_NE(text(out / "type1-auto.pdf").find("Kept as text"), std::string::npos) << cups->errorLog();
    EXPECT_NE(run("pdffonts " + quote((out / "type1-auto.pdf").string())).output.find("Type 1 "), std::string::npos);

    // Passed through, a job keeps its own font where drawing again would replace it.
    ASSERT_EQ(print(makePdf("kept.pdf", {"Passed through"}), "kept", "-o ScrivexRender=PassThrough").status, 0);
    ASSERT_TRUE(fs::exists(out / "kept.pdf")) << cups->errorLog();
    EXPECT_NE(text(out / "kept.pdf").find("Passed through"), std::string::npos);
    EXPECT_NE(run("pdffonts " + quote((out / "kept.pdf").string())).output.find("Helvetica"), std::string::npos);
}
#endif

TEST_F(CupsBackend, AJobForAFolderItsUserMayNotWriteFailsCleanly) {
    fs::path closed = cups->root() / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    configure(settings(1, closed));
    RunResult sent = print(makePdf("other.pdf", {"Other user"}), "denied");
    ASSERT_EQ(sent.status, 0) << sent.output;
    EXPECT_TRUE(fs::is_empty(closed));
    std::string log = cups->errorLog();
    EXPECT_NE(log.find("denied.pdf"), std::string::npos) << log;
    // The job is given up; the queue goes on.
    EXPECT_NE(cups->client("lpstat -p Scrivex-PDF").output.find("enabled"), std::string::npos);
}

}  // namespace
