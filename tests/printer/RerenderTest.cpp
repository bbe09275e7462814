// PDF jobs drawn again through the graphics driver, read back with the real
// tools: the text of the source stays text, its embedded fonts are embedded
// again as real fonts, the pages keep their sizes, and a damaged file fails.
#include "printer/cups/Rerender.h"
#include "printer/cups/TypesetText.h"
#include "tests/printer/PrinterTestSupport.h"

#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstring>

using namespace printertest;

namespace {

scrivex::PdfDevMode defaults() {
    scrivex::PdfDevMode r;
    scrivex::DefaultDevMode(r);
    return r;
}

// The lines of pdftotext's output with their spacing evened out.
std::string words(const fs::path& pdf) {
    std::string out, text = run("pdftotext -q " + quote(pdf.string()) + " -").output;
    std::istringstream in(text);
    for (std::string word; in >> word;) out += word + ' ';
    return out;
}

struct Redrawn {
    scrivex::cups::RerenderResult result;
    fs::path file;
};

Redrawn redraw(const TempDir& dir, const fs::path& source, const std::string& name,
               scrivex::cups::LostText lost = scrivex::cups::LostText::Draw) {
    Redrawn r;
    r.result = scrivex::cups::rerender(readFile(source), defaults(), name, dir.path().string(), lost);
    r.file = dir.path() / (name + ".pdf");
    if (r.result.error.empty()) writeFile(r.file, r.result.pdf);
    return r;
}

TEST(Rerender, TextOfEmbeddedTrueTypeFontsStaysText) {
    TempDir dir;
    // Qt embeds subsets of the TrueType fonts with glyph-index codes; two
    // sizes of paper, a second font and text outside Latin-1.
    const fs::path source = dir.path() / "qt.pdf";
    {
        QPdfWriter writer(QString::fromStdString(source.string()));
        writer.setResolution(300);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&writer);
        QFont sans(QStringLiteral("DejaVu Sans"), 14);
        QFont serif(QStringLiteral("Liberation Serif"), 18);
        p.setFont(sans);
        p.drawText(200, 300, QStringLiteral("Redrawn text stays text"));
        p.setFont(serif);
        p.drawText(200, 600, QStringLiteral("Zweite Zeile: caf\u00e9 na\u00efve \u2013 \u03a9mega"));
        p.rotate(90);
        p.setFont(sans);
        p.drawText(900, -400, QStringLiteral("Turned words"));
        p.resetTransform();
        writer.setPageSize(QPageSize(QPageSize::A5));
        writer.setPageOrientation(QPageLayout::Landscape);
        writer.newPage();
        p.setPen(Qt::darkBlue);
        p.drawText(200, 300, QStringLiteral("Landscape page"));
        p.fillRect(200, 400, 600, 100, Qt::red);
        p.end();
    }
    // The same pages as cairo subsets them (simple fonts with their own codes),
    // and as drawn once already (composite fonts whose programs have no
    // character map, names or OS/2 table left).
    const fs::path cairo = dir.path() / "cairo.pdf";
    ASSERT_EQ(run("pdftocairo -pdf " + quote(source.string()) + " " + quote(cairo.string())).status, 0);
    Redrawn first = redraw(dir, source, "qt-redrawn");
    ASSERT_EQ(first.result.error, "");
    for (const fs::path& from : {source, cairo, first.file}) {
        SCOPED_TRACE(from.filename().string());
        Redrawn out = redraw(dir, from, from.stem().string() + "-again");
        ASSERT_EQ(out.result.error, "");
        EXPECT_TRUE(qpdfCheck(out.file));
        EXPECT_EQ(words(out.file), words(source));
        EXPECT_NE(words(out.file).find("caf\u00e9 na\u00efve \u2013 \u03a9mega"), std::string::npos)
            << words(out.file);

        // Real embedded fonts, no Type 3 and no font left out.
        const std::string fonts = run("pdffonts " + quote(out.file.string())).output;
        EXPECT_EQ(fonts.find("Type 3"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("DejaVuSans"), std::string::npos) << fonts;
        EXPECT_NE(fonts.find("LiberationSerif"), std::string::npos) << fonts;
        std::istringstream lines(fonts);
        int listed = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("TrueType") == std::string::npos) continue;
            ++listed;
            EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;  // embedded subset, ToUnicode
        }
        EXPECT_GE(listed, 2) << fonts;
    }

    // The pages keep their paper exactly.
    auto sizes = [](const fs::path& pdf) {
        std::string kept;
        std::istringstream lines(run("pdfinfo -f 1 -l 2 " + quote(pdf.string())).output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Page ", 0) == 0 && line.find(" size: ") != std::string::npos) kept += line + "\n";
        return kept;
    };
    EXPECT_EQ(sizes(first.file), sizes(source));
    EXPECT_NE(sizes(source).find("Page    2 size:  595 x 420"), std::string::npos) << sizes(source);
}

TEST(Rerender, TextOfAFontTheDocumentDoesNotCarryStaysText) {
    TempDir dir;
    // Helvetica named, not embedded: an installed TrueType font stands in.
    const std::string pdf = handMadePdf("BT /F1 20 Tf 72 700 Td (Standard font, not carried) Tj ET", {kHelvetica});
    const fs::path source = dir.path() / "helvetica.pdf";
    writeFile(source, pdf);

    Redrawn out = redraw(dir, source, "helvetica-redrawn");
    ASSERT_EQ(out.result.error, "");
    EXPECT_TRUE(qpdfCheck(out.file));
    EXPECT_EQ(words(out.file), "Standard font, not carried ");
    const std::string fonts = run("pdffonts " + quote(out.file.string())).output;
    EXPECT_EQ(fonts.find("Type 3"), std::string::npos) << fonts;
    const std::string sizes = run("pdfinfo " + quote(out.file.string())).output;
    EXPECT_NE(sizes.find("Page size:       612 x 792"), std::string::npos) << sizes;
}

// The CFF program of a simple font is embedded again as a CFF program.
TEST(Rerender, TextOfACffFontStaysText) {
    TempDir dir;
    const fs::path source = dir.path() / "cff.pdf";
    ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + quote(source.string()) +
                  " -c '/NimbusSans-Regular findfont 24 scalefont setfont 72 700 moveto (CFF words stay, fine) show"
                  " /NimbusRoman-Italic findfont 30 scalefont setfont 72 600 moveto (Italic too) show showpage'")
                  .status,
              0);
    ASSERT_NE(run("pdffonts " + quote(source.string())).output.find("Type 1C"), std::string::npos);
    Redrawn out = redraw(dir, source, "cff-redrawn", scrivex::cups::LostText::Stop);
    ASSERT_EQ(out.result.error, "");
    EXPECT_TRUE(qpdfCheck(out.file));
    EXPECT_EQ(words(out.file), words(source));
    const std::string fonts = run("pdffonts " + quote(out.file.string())).output;
    EXPECT_NE(fonts.find("NimbusSans"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("CID Type 0C       Identity-H       yes yes yes"), std::string::npos) << fonts;
    // Another reader finds the same words.
    const std::string mu = run("mutool draw -q -F txt " + quote(out.file.string())).output;
    EXPECT_NE(mu.find("CFF words stay"), std::string::npos) << mu;
}

// A Type 1 program cannot be embedded by the engine, and invisible text (as
// over scans) has no ink: their glyphs are drawn as outlines (or left out)
// when that is allowed, and otherwise nothing is drawn.
TEST(Rerender, TextThatCannotStayTextIsDrawnOnlyWhenAllowed) {
    TempDir dir;
    const fs::path type1 = dir.path() / "type1.pdf";
    writeFile(type1, handMadePdf("BT /F1 24 Tf 72 700 Td (Outlined words) Tj ET", embeddedType1()));
    ASSERT_NE(run("pdffonts " + quote(type1.string())).output.find("Type 1 "), std::string::npos);
    const fs::path invisible = dir.path() / "invisible.pdf";
    writeFile(invisible, handMadePdf("BT /F1 24 Tf 3 Tr 72 700 Td (Hidden words) Tj ET", {kHelvetica}));
    for (const fs::path& source : {type1, invisible}) {
        SCOPED_TRACE(source.filename().string());
        Redrawn stopped = redraw(dir, source, source.stem().string() + "-stopped", scrivex::cups::LostText::Stop);
        EXPECT_TRUE(stopped.result.textWouldBeLost);
        EXPECT_NE(stopped.result.error, "");
        EXPECT_EQ(stopped.result.pdf, "");

        Redrawn drawn = redraw(dir, source, source.stem().string() + "-drawn");
        ASSERT_EQ(drawn.result.error, "");
        EXPECT_FALSE(drawn.result.textWouldBeLost);
        EXPECT_TRUE(qpdfCheck(drawn.file));
        EXPECT_EQ(words(drawn.file), "");
    }
    // The Type 1 words are there as ink: the band of the page that holds them is not blank.
    const fs::path outlined = dir.path() / "type1-drawn.pdf";
    const std::string pgm = run("pdftoppm -r 30 -gray -y 30 -H 40 " + quote(outlined.string())).output;
    const std::size_t pixels = pgm.find("255\n");
    ASSERT_NE(pixels, std::string::npos);
    EXPECT_GT(std::count_if(pgm.begin() + static_cast<std::ptrdiff_t>(pixels + 4), pgm.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 128; }),
              20);
}

TEST(Rerender, ADamagedOrEmptyPdfFailsWithAReason) {
    TempDir dir;
    for (const std::string& bytes : {std::string("%PDF-1.4\nthis is no document\n"), std::string()}) {
        const fs::path source = dir.path() / "damaged.pdf";
        writeFile(source, bytes);
        Redrawn out = redraw(dir, source, "damaged-redrawn");
        EXPECT_NE(out.result.error, "");
        EXPECT_EQ(out.result.pdf, "");
    }
}

// A text job set through the driver: on the record's paper, inside its margin,
// 80 columns at most, a form feed starts a page, and the text comes back.
TEST(TypesetText, LinesWrapAndStayInsideTheMargin) {
    TempDir dir;
    std::string text = "First line\tafter a tab\n" + std::string(100, 'x') + "\n\fSecond page \xce\xa9\n";
    scrivex::PdfDevMode record = defaults();
    record.dm.dmPaperSize = scrivex::DMPAPER_USER;
    record.dm.dmFields |= scrivex::DM_PAPERSIZE | scrivex::DM_PAPERWIDTH | scrivex::DM_PAPERLENGTH;
    record.dm.dmPaperWidth = 1000;  // 100 mm: fewer than 80 columns fit
    record.dm.dmPaperLength = 1500;
    record.settings.margin = 100;  // 10 mm = 28.35 pt
    const fs::path pdf = dir.path() / "text.pdf";
    writeFile(pdf, scrivex::cups::typesetText(text, record, "notes", dir.path().string()));
    EXPECT_TRUE(qpdfCheck(pdf));
    const std::vector<std::string> pages = pageTexts(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_NE(pages[0].find("Firstlineafteratab"), std::string::npos) << pages[0];
    EXPECT_NE(pages[1].find("Secondpage\xce\xa9"), std::string::npos) << pages[1];
    // The 100 x's wrap: the longest line holds as many as fit between the margins.
    const std::string boxes = run("pdftotext -bbox " + quote(pdf.string()) + " -").output;
    double left = 1e9, right = 0;
    std::size_t longest = 0;
    for (std::size_t at = boxes.find("<word "); at != std::string::npos; at = boxes.find("<word ", at + 1)) {
        auto number = [&](const char* key) { return std::stod(boxes.substr(boxes.find(key, at) + std::strlen(key))); };
        left = std::min(left, number("xMin=\""));
        right = std::max(right, number("xMax=\""));
        const std::size_t open = boxes.find('>', at) + 1;
        const std::string word = boxes.substr(open, boxes.find('<', open) - open);
        if (word.find_first_not_of('x') == std::string::npos) longest = std::max(longest, word.size());
    }
    const double paper = 1000 * 72 / 254.0, margin = 100 * 72 / 254.0;
    EXPECT_GE(left, margin - 0.5);
    EXPECT_LE(right, paper - margin + 0.5);
    EXPECT_EQ(longest, static_cast<std::size_t>((paper - 2 * margin) / 6.0));  // 0.6 em of 10 pt
    EXPECT_NE(run("pdffonts " + quote(pdf.string())).output.find("LiberationMono"), std::string::npos);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
