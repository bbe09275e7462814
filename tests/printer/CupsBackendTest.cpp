// The virtual printer in a real CUPS server on loopback: the queue made with
// lpadmin and our printer definition, jobs sent with lp, the backend writing
// the PDF files that qpdf and pdftotext then read.
#include "CupsServer.h"

#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Scrivex2.h"

#include <sys/stat.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstring>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

using namespace printertest;

namespace {

// One CUPS server and one throwaway account serve every test in the suite. Each test stores its
// own queue settings with configure before it prints.
class CupsBackend : public ::testing::Test {
protected:
    // Created in SetUpTestSuite and deleted in TearDownTestSuite. SetUp checks them before each
    // test.
    static inline CupsServer* cups = nullptr;
    static inline ThrowawayAccount* user = nullptr;  // who prints
    static inline fs::path out;
    static inline std::string installError;

    // If the server did not start, the rest of the set-up is skipped; SetUp then fails each test
    // with the error log. With printer-error-policy=abort-job, a job the backend fails is dropped
    // and the queue stays enabled.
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
    // A non-root run cannot make the account, so every test is skipped rather than failed.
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
    // The settings are stored under the server's root for the Scrivex-PDF queue, so they apply to
    // the next job printed.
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

    // extra holds lp options such as -o ScrivexRender=Redraw. waitUntilIdle makes the output file
    // exist before the caller checks it.
    static RunResult print(const fs::path& file, const std::string& title, const std::string& extra = "") {
        RunResult r =
            cups->clientAs(user->name(), "lp -d Scrivex-PDF " + extra + " -t " + quote(title) + " " + quote(file.string()));
        cups->waitUntilIdle();
        return r;
    }

    // A file the scheduler's backend (another user) may read.
    static fs::path shared(const std::string& name, const std::string& bytes) {
        fs::path file = cups->root() / name;
        writeFile(file, bytes);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::others_read);
        return file;
    }

    // "W x H" of each page, as pdfinfo gives them.
    static std::vector<std::string> pageSizes(const fs::path& pdf) {
        std::vector<std::string> sizes;
        std::istringstream lines(run("pdfinfo -f 1 -l 99 " + quote(pdf.string())).output);
        for (std::string line; std::getline(lines, line);) {
            const auto at = line.find(" size: ");
            if (line.rfind("Page ", 0) == 0 && at != std::string::npos) {
                std::string size = line.substr(at + 7);
                size.erase(0, size.find_first_not_of(' '));
                sizes.push_back(size.substr(0, size.find(" pts")));
            }
        }
        return sizes;
    }

    // The width in points of the first word on the first page, from pdftotext's boxes.
    static double firstWordWidth(const fs::path& pdf) {
        const std::string boxes = run("pdftotext -bbox -f 1 -l 1 " + quote(pdf.string()) + " -").output;
        const auto word = boxes.find("<word ");
        if (word == std::string::npos) return -1;
        auto number = [&](const char* key) {
            const auto at = boxes.find(key, word);
            return at == std::string::npos ? -1.0 : std::stod(boxes.substr(at + std::strlen(key)));
        };
        return number("xMax=\"") - number("xMin=\"");
    }

    // With a password, pdftotext gets it as -upw; an empty password means no option.
    static std::string text(const fs::path& pdf, const std::string& password = "") {
        std::string pw = password.empty() ? "" : " -upw " + quote(password);
        return run("pdftotext" + pw + " " + quote(pdf.string()) + " -").output;
    }
};

TEST_F(CupsBackend, PdfAndTextJobsBecomePdfFilesInTheFolder) {
    configure(settings(1, out));
    fs::path pdf = makePdf("two.pdf", {"Alpha page", "Beta page"});
    // The title holds a colon and a slash. The expected name turns both into underscores and swaps
    // the .doc extension for .pdf.
    ASSERT_EQ(print(pdf, "Report: 3/4.doc").status, 0);
    fs::path written = out / "Report_ 3_4.pdf";
    ASSERT_TRUE(fs::exists(written)) << cups->errorLog();
    EXPECT_EQ(run("qpdf --check " + quote(written.string())).status, 0);
    std::string words = text(written);
    EXPECT_LT(words.find("Alpha page"), words.find("Beta page")) << words;

    fs::path notes = cups->root() / "notes.txt";
    // A text job whose tab and non-ASCII bytes must also survive into the PDF's text.
    writeFile(notes, "Plain text (through the server)\n\tcaf\xc3\xa9\n");
    fs::permissions(notes, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(print(notes, "notes.txt").status, 0);
    ASSERT_TRUE(fs::exists(out / "notes.pdf")) << cups->errorLog();
    EXPECT_NE(text(out / "notes.pdf").find("Plain text (through the server)"), std::string::npos)
        << text(out / "notes.pdf");
    EXPECT_NE(text(out / "notes.pdf").find("caf\xc3\xa9"), std::string::npos) << text(out / "notes.pdf");
}

// The same file is the target for all three jobs, each with a different existing-file action. The
// expected order Third, First, Second means the action-2 job lands after the pages already there
// and the action-3 job before them.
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

// A user password, an owner password, copying denied and one attachment are stored in one record,
// and each is then checked on the written file.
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
    // Without the user password, pdftotext finds none of the text.
    EXPECT_EQ(text(locked).find("Hidden words"), std::string::npos);  // needs the password
    RunResult encryption = run("qpdf --show-encryption --password='open sesame' " + quote(locked.string()));
    EXPECT_NE(encryption.output.find("extract for any purpose: not allowed"), std::string::npos) << encryption.output;
    EXPECT_NE(text(locked, "open sesame").find("Hidden words"), std::string::npos);
    // The attachment list is read with the owner password.
    RunResult attached = run("qpdf --password=owner --list-attachments " + quote(locked.string()));
    EXPECT_NE(attached.output.find("figures.csv"), std::string::npos) << attached.output;
}

#ifdef SCRIVEX_REDRAW
// Drawn again through the driver the pages keep their ink, their paper and
// their text; the settings still apply to the file.
TEST_F(CupsBackend, ARedrawnPdfJobKeepsItsPagesTextAndTheSettings) {
    // Three pages: two Letter pages and then an A5 landscape page, so the check can tell per-page
    // sizes from one size for the file.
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
    // The same check without the password must fail, which shows the redrawn file is still
    // encrypted.
    EXPECT_NE(run("qpdf --check " + quote(drawn.string())).status, 0);  // locked without the password
    // Helvetica, named but not carried, is drawn with an installed TrueType font and stays text.
    std::string words = text(drawn, "redrawn");
    EXPECT_LT(words.find("Drawn again"), words.find("Second sheet")) << words;
    EXPECT_NE(words.find("Landscape"), std::string::npos) << words;
    EXPECT_NE(run("pdffonts -upw redrawn " + quote(drawn.string())).output.find("TrueType"), std::string::npos);
    // Each page on paper of its own size: the source's Letter, then a landscape A5 page.
    std::string sizes = run("pdfinfo -opw redrawn -f 1 -l 3 " + quote(drawn.string())).output;
    EXPECT_NE(sizes.find("Page    1 size:  612 x 792"), std::string::npos) << sizes;
    EXPECT_NE(sizes.find("Page    3 size:  595 x 420 pts"), std::string::npos) << sizes;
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
    // The default render mode is used here; only the second job asks for PassThrough.
    configure(settings(1, out));
    fs::path type1 = cups->root() / "type1.pdf";
    writeFile(type1, handMadePdf("BT /F1 24 Tf 72 700 Td (Kept as text) Tj ET", embeddedType1()));
    fs::permissions(type1, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_EQ(print(type1, "type1-auto").status, 0);
    ASSERT_TRUE(fs::exists(out / "type1-auto.pdf")) << cups->errorLog();
    EXPECT_NE(text(out / "type1-auto.pdf").find("Kept as text"), std::string::npos) << cups->errorLog();
    // The trailing space in "Type 1 " keeps this from matching "Type 1C".
    EXPECT_NE(run("pdffonts " + quote((out / "type1-auto.pdf").string())).output.find("Type 1 "), std::string::npos);

    // Passed through, a job keeps its own font where drawing again would replace it.
    ASSERT_EQ(print(makePdf("kept.pdf", {"Passed through"}), "kept", "-o ScrivexRender=PassThrough").status, 0);
    ASSERT_TRUE(fs::exists(out / "kept.pdf")) << cups->errorLog();
    EXPECT_NE(text(out / "kept.pdf").find("Passed through"), std::string::npos);
    EXPECT_NE(run("pdffonts " + quote((out / "kept.pdf").string())).output.find("Helvetica"), std::string::npos);
}

// Drawn again by default, a PDF job and a PostScript job keep the size of
// each page and the size of what is on it; the file is the printer's work.
TEST_F(CupsBackend, RedrawnPagesKeepTheirTrueSize) {
    configure(settings(1, out));
    const std::string program =
        "<</PageSize [612 792]>> setpagedevice /Helvetica findfont 24 scalefont setfont"
        " 72 700 moveto (Measured words) show showpage"
        " <</PageSize [595 842]>> setpagedevice 72 700 moveto (Second) show showpage"
        " <</PageSize [595.28 841.89]>> setpagedevice 72 700 moveto (Third) show showpage";
    // The PostScript source is kept and printed too, and the PDF made from it serves as the
    // reference.
    fs::path ps = shared("sizes.ps", "%!PS\n" + program + "\n");
    fs::path pdf = cups->root() / "sizes.pdf";
    ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + quote(pdf.string()) + " " +
                  quote(ps.string())).status, 0);
    fs::permissions(pdf, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<std::string> sizes = pageSizes(pdf);
    ASSERT_EQ(sizes, (std::vector<std::string>{"612 x 792", "595 x 842", "595.28 x 841.89"}));
    const double width = firstWordWidth(pdf);
    ASSERT_GT(width, 50);

    // The same checks run for the PDF and for the PostScript job: each must reproduce the
    // reference page sizes and the first word's width to 0.01 pt.
    for (const auto& [file, title] : {std::pair{pdf, "sizes-pdf"}, std::pair{ps, "sizes-ps"}}) {
        ASSERT_EQ(print(file, title).status, 0);
        fs::path drawn = out / (std::string(title) + ".pdf");
        ASSERT_TRUE(fs::exists(drawn)) << cups->errorLog();
        EXPECT_EQ(pageSizes(drawn), sizes) << title << cups->errorLog();
        EXPECT_NEAR(firstWordWidth(drawn), width, 0.01) << title;
        EXPECT_NE(text(drawn).find("Measured words"), std::string::npos) << title;
        // The Producer entry must name the printer whether the job was drawn again or passed
        // through.
        EXPECT_NE(run("pdfinfo " + quote(drawn.string())).output.find("Producer:        Scrivex PDF"),
                  std::string::npos)
            << title;
    }
    // Kept as it is, a job is still the printer's work.
    ASSERT_EQ(print(pdf, "sizes-kept", "-o ScrivexRender=PassThrough").status, 0);
    EXPECT_NE(run("pdfinfo " + quote((out / "sizes-kept.pdf").string())).output.find("Producer:        Scrivex PDF"),
              std::string::npos);
}

// A PostScript job gets the image and font settings from Ghostscript as it
// is written and is not drawn again (its fonts stay Ghostscript's Type 1C);
// settings only the driver can apply (colours converted to a profile) still
// have its pages drawn again (an installed TrueType font replaces them).
TEST_F(CupsBackend, PostScriptJobsGetTheSettingsAsTheyAreWritten) {
    // A 400 x 300 photo-like image placed 2 inches wide: 200 pixels an inch.
    fs::path ps = shared("image.ps", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 750 moveto (Image page) show\n"
                                     "/s 1200 string def 0 1 1199 { s exch dup 7 mul 256 mod put } for\n"
                                     "gsave 72 400 translate 144 108 scale\n"
                                     "400 300 8 [400 0 0 -300 0 300] { s } false 3 colorimage grestore showpage\n");
    // One row per settings variant, each with the image listing and font facts expected in the
    // written file.
    struct Case {
        const char* title;
        void (*change)(scrivex::PdfDevMode&);
        const char* image;     // width and encoding, as pdfimages lists them
        const char* fontType;  // Type 1C: Ghostscript's writing kept; TrueType: drawn again
        bool embedded;
    };
    // With the image placed 144 pt wide, "144 image" is that width at 72 pixels an inch. Only the
    // colour-profile row leaves image null, and there the image listing is not checked.
    const Case cases[] = {
        {"ps-default", [](scrivex::PdfDevMode&) {}, "400 jpeg", "Type 1C", true},
        {"ps-zip-72dpi",
         [](scrivex::PdfDevMode& r) {
             r.settings.colourImages = {1, 72, 100, 1, 0, {0, 0}};
         },
         "144 image", "Type 1C", true},
        {"ps-never-embed",
         [](scrivex::PdfDevMode& r) {
             const std::u16string names[] = {u"Helvetica"};
             scrivex::SetPoolMultiString(r.settings, scrivex::PoolEntry::NeverEmbedFonts, names, 1);
         },
         "400 jpeg", "Type 1 ", false},
        {"ps-srgb", [](scrivex::PdfDevMode& r) { r.settings.colourMode = 2; }, nullptr, "TrueType", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Every case starts from the plain folder settings, so no change carries over into the
        // next case.
        scrivex::PdfDevMode record = settings(1, out);
        c.change(record);
        configure(record);
        ASSERT_EQ(print(ps, c.title).status, 0);
        const fs::path written = out / (std::string(c.title) + ".pdf");
        ASSERT_TRUE(fs::exists(written)) << cups->errorLog();
        EXPECT_EQ(run("qpdf --check " + quote(written.string())).status, 0);
        EXPECT_NE(text(written).find("Image page"), std::string::npos);
        EXPECT_NE(run("pdfinfo " + quote(written.string())).output.find("Producer:        Scrivex PDF"),
                  std::string::npos);
        const std::string fonts = run("pdffonts " + quote(written.string())).output;
        EXPECT_NE(fonts.find(c.fontType), std::string::npos) << fonts;
        // The emb column of each font: the fifth word from the end.
        std::istringstream fontLines(fonts);
        std::string line;
        int listed = 0;
        // pdffonts prints a header line and a dash line before the fonts.
        for (int skip = 0; skip < 2 && std::getline(fontLines, line); ++skip) {}
        while (std::getline(fontLines, line)) {
            std::istringstream columns(line);
            std::vector<std::string> words;
            for (std::string w; columns >> w;) words.push_back(w);
            ASSERT_GE(words.size(), 7u) << fonts;
            // Font names and types can contain spaces, so columns are counted from the end. The
            // object number and generation are the last two words, then uni and sub; emb is fifth.
            EXPECT_EQ(words[words.size() - 5], c.embedded ? "yes" : "no") << fonts;
            ++listed;
        }
        EXPECT_GE(listed, 1) << fonts;
        if (c.image) {
            std::istringstream lines(run("pdfimages -list " + quote(written.string())).output);
            std::string width, height, colour, comp, bits, encoding, page, number, type;
            // pdfimages -list has two header lines, so the third line read is the first image.
            for (int skip = 0; skip < 3; ++skip) std::getline(lines, line);
            std::istringstream columns(line);
            columns >> page >> number >> type >> width >> height >> colour >> comp >> bits >> encoding;
            EXPECT_EQ(width + " " + encoding, c.image) << line;
        }
    }
    // Only the jobs drawn again (the colour profile above) load the drawing
    // routes: the backend itself starts without Qt and poppler.
    const std::string needed =
        run("readelf -d " + quote((cups->root() / "prefix" / "libexec" / "scrivex-backend").string())).output;
    EXPECT_NE(needed.find("NEEDED"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libQt6"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libpoppler"), std::string::npos) << needed;
}

// A text job is set in an installed monospaced TrueType font that is embedded,
// with its letters beyond Latin-1.
TEST_F(CupsBackend, TextJobsEmbedEveryFont) {
    // The text mixes ASCII with non-ASCII UTF-8 bytes, so the font must cover letters beyond
    // Latin-1.
    configure(settings(1, out));
    fs::path notes = shared("mono.txt", "Every font embedded\n\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf"
                                        "\x81\xce\xb1 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\n");
    ASSERT_EQ(print(notes, "mono.txt").status, 0);
    fs::path written = out / "mono.pdf";
    ASSERT_TRUE(fs::exists(written)) << cups->errorLog();
    const std::string fonts = run("pdffonts " + quote(written.string())).output;
    std::istringstream lines(fonts);
    std::string line;
    int listed = 0;
    for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {}
    while (std::getline(lines, line)) {
        ++listed;
        // Any non-TrueType font is reported, and its columns are not examined.
        if (line.find("TrueType") == std::string::npos) {
            ADD_FAILURE() << "not TrueType: " << fonts;
            continue;
        }
        // The columns: name, type, encoding, emb, sub, uni, object, id.
        std::istringstream columns(line.substr(line.find("TrueType")));
        std::vector<std::string> words;
        for (std::string w; columns >> w;) words.push_back(w);
        ASSERT_GE(words.size(), 4u) << fonts;
        // Counting from the end as in the PostScript test: the fifth word from the end is the emb
        // column.
        EXPECT_EQ(words[words.size() - 5], "yes") << "not embedded: " << fonts;
    }
    EXPECT_GE(listed, 1) << fonts;
    // Either installed monospaced family is accepted.
    EXPECT_TRUE(fonts.find("LiberationMono") != std::string::npos || fonts.find("DejaVuSansMono") != std::string::npos)
        << fonts;
    const std::string words = text(written);
    EXPECT_NE(words.find("Every font embedded"), std::string::npos) << words;
    EXPECT_NE(words.find("\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1"), std::string::npos) << words;
}

// A photo job completes, and under the default settings (JPEG, no downsampling
// needed) its JPEG data reach the file unchanged; a photo placed so small that
// the settings downsample it is written anew.
TEST_F(CupsBackend, PhotoJobsKeepTheirJpegData) {
    configure(settings(1, out));
    fs::path jpeg = cups->root() / "photo.jpg";
    ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -dJPEGQ=92 -r72 -g600x400 -o " + quote(jpeg.string()) +
                  " -c '1 0 0 setrgbcolor 0 0 300 400 rectfill 0 0.5 1 setrgbcolor 300 0 300 400 rectfill"
                  " 1 1 0 setrgbcolor 300 200 120 0 360 arc fill showpage'")
                  .status,
              0);
    fs::path grey = cups->root() / "grey.jpg";
    ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeggray -r72 -g200x150 -o " + quote(grey.string()) +
                  " -c '0.3 setgray 20 20 100 100 rectfill showpage'")
                  .status,
              0);
    // The raw JPEG bytes are kept so they can be compared byte for byte with the streams in the
    // written PDF.
    const std::string colourData = readFile(jpeg), greyData = readFile(grey);
    {
        QPDF pdf;
        pdf.emptyPDF();
        // The JPEG bytes go into the stream unchanged, with /DCTDecode as the filter, so the
        // stream's raw data are the JPEG file.
        auto image = [&](const std::string& data, int w, int h, const char* space) {
            auto stream = QPDFObjectHandle::newStream(&pdf, data);
            stream.replaceDict(QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " + std::to_string(w) +
                                                       " /Height " + std::to_string(h) + " /ColorSpace " + space +
                                                       " /BitsPerComponent 8 /Filter /DCTDecode >>"));
            return stream;
        };
        auto page = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 595 842] /Resources << /XObject << >> /Font << >> >> >>"));
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Photo", image(colourData, 600, 400, "/DeviceRGB"));
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Grey", image(greyData, 200, 150, "/DeviceGray"));
        page.getKey("/Resources").getKey("/Font").replaceKey("/F1", pdf.makeIndirectObject(QPDFObjectHandle::parse(kHelvetica)));
        // The photo is drawn at 360 pt for 600 pixels, which is 120 an inch. The grey image is
        // drawn at 150 pt for 200 pixels, which is 96 an inch. The photo is also drawn at 60 pt,
        // which needs downsampling.
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "q 360 0 0 240 100 500 cm /Photo Do Q "
                                                                      "q 150 0 0 112.5 100 300 cm /Grey Do Q "
                                                                      "q 60 0 0 40 400 300 cm /Photo Do Q "
                                                                      "BT /F1 18 Tf 100 760 Td (Holiday) Tj ET"));
        // false puts the page last, which is the only place in a document that was empty.
        QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
        QPDFWriter writer(pdf, (cups->root() / "photo.pdf").c_str());
        writer.write();
        fs::permissions(cups->root() / "photo.pdf", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    ASSERT_EQ(print(cups->root() / "photo.pdf", "photo").status, 0);
    fs::path written = out / "photo.pdf";
    ASSERT_TRUE(fs::exists(written)) << cups->errorLog();
    EXPECT_EQ(run("qpdf --check " + quote(written.string())).status, 0);
    EXPECT_NE(text(written).find("Holiday"), std::string::npos);
    QPDF result;
    result.processFile(written.c_str());
    // Keyed by width, so the two placements of the photo count twice only if the small one got an
    // image of its own.
    std::map<long long, std::string> kept;  // by width
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(result).getAllPages())
        for (auto& [name, image] : page.getImages()) {
            auto data = image.getRawStreamData();
            kept[image.getDict().getKey("/Width").getIntValue()] =
                std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
    // Three images mean widths 600, 200 and the downsampled 250.
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_TRUE(kept[600] == colourData) << "the photo's JPEG data were not kept";
    EXPECT_TRUE(kept[200] == greyData) << "the grey JPEG data were not kept";
    // 600 pixels over 60 points are 720 per inch: brought down to 300.
    ASSERT_EQ(kept.count(250), 1u) << "widths: " << kept.begin()->first << ", " << kept.rbegin()->first;
    EXPECT_NE(kept[250], colourData);
}
#endif

// The folder belongs to the test's user and others may only read and enter it, so the backend
// cannot create a file there as the printing account.
TEST_F(CupsBackend, AJobForAFolderItsUserMayNotWriteFailsCleanly) {
    fs::path closed = cups->root() / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    configure(settings(1, closed));
    RunResult sent = print(makePdf("other.pdf", {"Other user"}), "denied");
    // lp only queues the job, so it succeeds; the failure shows up later, in the empty folder and
    // the error log.
    ASSERT_EQ(sent.status, 0) << sent.output;
    EXPECT_TRUE(fs::is_empty(closed));
    std::string log = cups->errorLog();
    EXPECT_NE(log.find("denied.pdf"), std::string::npos) << log;
    // The job is given up; the queue goes on.
    EXPECT_NE(cups->client("lpstat -p Scrivex-PDF").output.find("enabled"), std::string::npos);
}

}  // namespace
