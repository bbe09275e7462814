// scrivex-print end to end: QPainter drawing through the Qt front, the graphics
// driver and the engine, checked with the real PDF readers and against Qt's own
// rendering of the same drawing.
#include "tests/pdfengine/PdfTestSupport.h"
#include "tools/scrivex-print/PrintJobs.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

using enginetest::fs::path;
using enginetest::quote;
using enginetest::run;

namespace {

int print(const std::string& args) {
    return run(quote(SCRIVEX_PRINT_PATH) + " " + args).status;
}

bool fontsInstalled() {
    return run("fc-list 'DejaVu Sans' file | grep -q . && fc-list 'WenQuanYi Micro Hei' file | grep -q .").status == 0;
}

// pdffonts lines of the fonts: name, embedded and subset columns.
struct FontLine {
    std::string name, encoding;
    bool embedded, subset;
};
std::vector<FontLine> fontsOf(const path& pdf) {
    std::istringstream lines(run("pdffonts " + quote(pdf.string())).output);
    std::vector<FontLine> out;
    int n = 0;
    for (std::string line; std::getline(lines, line); ++n) {
        if (n < 2 || line.size() < 70) continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.size() < 7) continue;
        // name ... emb sub uni object-id generation
        out.push_back({w[0], w[w.size() - 6], w[w.size() - 5] == "yes", w[w.size() - 4] == "yes"});
    }
    return out;
}

// How far two renderings of a page differ outside `skip`: the mean absolute
// difference per channel (0-255) and the share of pixels with a channel off by
// more than 96.
struct Difference {
    double mean = 255, farShare = 1;
};
Difference compare(const QImage& a, const QImage& b, const QRect& skip) {
    if (a.size() != b.size()) return {};
    double sum = 0;
    long far = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (skip.contains(x, y)) continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int dr = std::abs(qRed(p) - qRed(q)), dg = std::abs(qGreen(p) - qGreen(q)),
                      db = std::abs(qBlue(p) - qBlue(q));
            sum += dr + dg + db;
            if (std::max({dr, dg, db}) > 96) ++far;
        }
    const double pixels = double(a.width()) * a.height() - double(skip.width()) * skip.height();
    return {sum / (3 * pixels), far / pixels};
}

} // namespace

TEST(ScrivexPrint, TestPageReadsBackAndLooksLikeQtsRendering) {
    if (!fontsInstalled()) GTEST_SKIP() << "DejaVu Sans or WenQuanYi Micro Hei is not installed";
    enginetest::TempDir dir;
    const path out = dir / "test page.pdf";
    ASSERT_EQ(print("--test-page --out " + quote(out.string())), 0);
    enginetest::expectReadersAccept(out);

    const std::string text = run("pdftotext " + quote(out.string()) + " -").output;
    EXPECT_NE(text.find("Scrivex test page: paths, pens, clips, images"), std::string::npos) << text;
    EXPECT_NE(text.find("中文打印测试：表面粗糙度"), std::string::npos) << text;
    EXPECT_NE(text.find("Ra 0.8 µm ± 5 % — λc 0.8 mm, Rz ≤ 6.3 µm"), std::string::npos) << text;
    // Rotated text is text too (poppler's layout mode splits its letters).
    EXPECT_NE(run("pdftotext -raw " + quote(out.string()) + " -").output.find("Rotated"), std::string::npos);

    // The default settings embed every font as a subset.
    const auto fonts = fontsOf(out);
    ASSERT_GE(fonts.size(), 2u);
    bool cjk = false;
    for (const FontLine& f : fonts) {
        EXPECT_TRUE(f.embedded && f.subset) << f.name;
        cjk |= f.name.find("WenQuanYi") != std::string::npos;
    }
    EXPECT_TRUE(cjk);

    // Images of the three classes reach the file.
    const std::string plain = enginetest::uncompressed(out);
    EXPECT_GE(enginetest::countOf(plain, "/Subtype /Image"), 3u);
    EXPECT_NE(plain.find("/Width 128"), std::string::npos);  // the grey one
    EXPECT_NE(plain.find("/BitsPerComponent 1"), std::string::npos);
    EXPECT_NE(plain.find("/DCTDecode"), std::string::npos);

    // The printed page against the same drawing rendered by Qt into an image,
    // both at 72 dpi: antialiasing, image scaling, font rasterising and JPEG
    // leave a small difference spread over edges; a misplaced or missing element
    // does not. The hatched box is left out: the printer sizes pattern cells by
    // its own rule, not at Qt's eight pixels.
    const path base = dir / "page";
    ASSERT_EQ(run("pdftoppm -r 72 -png -singlefile " + quote(out.string()) + " " + quote(base.string())).status, 0);
    const QImage printed = QImage(QString::fromStdString(base.string() + ".png")).convertToFormat(QImage::Format_RGB32);
    QImage drawn(printed.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        scrivex::print::drawTestPage(p);
    }
    const Difference d = compare(printed, drawn, QRect(409, 369, 138, 93));
    EXPECT_LT(d.mean, 3.0);
    EXPECT_LT(d.farShare, 0.01);
    RecordProperty("mean_difference", std::to_string(d.mean));
    RecordProperty("far_pixels", std::to_string(d.farShare));
    std::printf("page difference: mean %.3f per channel, %.4f %% of pixels off by more than 96\n", d.mean,
                100 * d.farShare);
}

TEST(ScrivexPrint, SettingsFileDecidesFontEmbedding) {
    if (!fontsInstalled()) GTEST_SKIP() << "DejaVu Sans or WenQuanYi Micro Hei is not installed";
    enginetest::TempDir dir;
    const path defaults = dir / "printer.settings";
    ASSERT_EQ(print("--save-settings " + quote(defaults.string())), 0);
    const std::string record = enginetest::readFile(defaults);
    ASSERT_EQ(record.size(), scrivex::kRecordSize);

    struct Case {
        const char* name;
        void (*apply)(scrivex::PdfDevMode&);
        bool (*expected)(const FontLine&);
    };
    const Case cases[] = {
        {"whole fonts", [](scrivex::PdfDevMode& r) { r.settings.subsetFonts = 0; },
         [](const FontLine& f) { return f.embedded && !f.subset; }},
        // Text needing Unicode always carries its font; single-byte text may not.
        {"no embedding", [](scrivex::PdfDevMode& r) { r.settings.embedAllFonts = 0; },
         [](const FontLine& f) { return f.encoding == "WinAnsi" ? !f.embedded : f.embedded && f.subset; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scrivex::PdfDevMode r;
        std::memcpy(&r, record.data(), sizeof r);
        c.apply(r);
        const path settings = dir / "changed.settings";
        enginetest::writeFile(settings, std::string(reinterpret_cast<const char*>(&r), sizeof r));
        const path out = dir / "fonts.pdf";
        ASSERT_EQ(print("--settings " + quote(settings.string()) + " --test-page --out " + quote(out.string())), 0);
        enginetest::expectReadersAccept(out);
        const auto fonts = fontsOf(out);
        EXPECT_GE(fonts.size(), 2u);
        for (const FontLine& f : fonts) EXPECT_TRUE(c.expected(f)) << f.name << " " << f.encoding;
    }
}

TEST(ScrivexPrint, ImagesDamagedSettingsAndMistakes) {
    enginetest::TempDir dir;
    QImage image(300, 200, QImage::Format_ARGB32);
    image.fill(QColor(0, 128, 255, 128));
    const path png = dir / "photo.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));

    // A settings file of garbage prints with repaired settings.
    const path junk = dir / "junk.settings";
    enginetest::writeFile(junk, std::string(6000, '\xFF'));
    const path out = dir / "image.pdf";
    ASSERT_EQ(print("--settings " + quote(junk.string()) + " --image " + quote(png.string()) + " --out " +
                    quote(out.string())),
              0);
    enginetest::expectReadersAccept(out);
    EXPECT_NE(enginetest::uncompressed(out).find("/Subtype /Image"), std::string::npos);
    // Translucent pixels lie over white paper: (0,128,255) at half strength.
    const auto centre = enginetest::pixelAt(out, 1, 297, 420);
    EXPECT_NEAR(centre[0], 127, 3);
    EXPECT_NEAR(centre[1], 191, 3);
    EXPECT_NEAR(centre[2], 255, 3);

    EXPECT_EQ(print("--image " + quote((dir / "missing.png").string()) + " --out " + quote(out.string())), 1);
    EXPECT_EQ(print("--test-page"), 2);
    EXPECT_EQ(print("--pages 0 --report --out x.pdf"), 2);
    EXPECT_EQ(print("--settings " + quote((dir / "none").string()) + " --test-page --out x.pdf"), 1);
}

TEST(ScrivexPrint, ReportWorkloadPrints) {
    if (!scrivex::print::reportAvailable()) GTEST_SKIP() << "built without the report generator";
    const std::string font = run("fc-match -f '%{file}' 'DejaVu Sans:style=Book'").output;
    if (font.empty()) GTEST_SKIP() << "DejaVu Sans is not installed";
    enginetest::TempDir dir;
    const path out = dir / "report.pdf";
    ASSERT_EQ(print("--report --pages 2 --font " + quote(font) + " --out " + quote(out.string())), 0);
    enginetest::expectReadersAccept(out);
    const std::string text = run("pdftotext " + quote(out.string()) + " -").output;
    EXPECT_EQ(enginetest::countOf(text, "Measurement Report"), 2u) << text;
    EXPECT_NE(text.find("Page 2 of 2"), std::string::npos);
    // Glyph runs carry no characters: they come back from the font's map, and
    // those outside the single-byte set still extract.
    for (const char* c : {"µ", "λc", "≤", "→", "Δz", "−"}) EXPECT_NE(text.find(c), std::string::npos) << c;
    // Photo of each page plus the logo stored once.
    const std::string plain = enginetest::uncompressed(out);
    EXPECT_EQ(enginetest::countOf(plain, "/Subtype /Image"), 3u);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
