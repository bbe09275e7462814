// A page drawn through the drawing interface - paths, dashed pens, clips,
// pattern fills, images of the three classes, TrueType and CJK text - printed by
// the driver into the engine, and the settings that must reach the document.
#include "tests/printer/DriverTestSupport.h"

#include <cmath>
#include <cstring>

using namespace drivertest;
using enginetest::quote;
using enginetest::run;
using scrivex::PdfDevMode;

namespace {

// Either pointer is null when its family is not installed, which each test checks before drawing.
struct Fonts {
    std::unique_ptr<ddi::Font> latin;
    std::unique_ptr<ddi::Font> cjk;
};

// 12-point text at 600 dpi: an em of 100 pixels.
Fonts loadFonts() {
    return {ddi::Font::fromFamily("DejaVu Sans", 100), ddi::Font::fromFamily("WenQuanYi Micro Hei", 100)};
}

// Glyph origins along a baseline, spaced by the font's advances.
std::vector<POINTL> originsFor(const ddi::Font& font, std::u16string_view text, LONG x, LONG y) {
    std::vector<POINTL> out;
    double at = x;
    for (double advance : font.advances(text)) {
        // Positions accumulate in double and are rounded only when stored, so error does not build
        // up. Advances of 55.6 from 100 place glyphs at 100, 156, 211, not the 100, 156, 212 that
        // rounded advances would give.
        out.push_back({LONG(std::lround(at)), y});
        at += advance;
    }
    return out;
}

// Everything the page shows. Returns false at the first call the driver refuses.
bool drawSamplePage(ddi::DriverSession& s, Fonts& fonts) {
    SURFOBJ* surface = s.surface();
    ddi::Clip none = ddi::Clip::none(s.bounds());
    ddi::Transform identity;
    // Every call still runs after a refusal, because &= does not short-circuit. The result is
    // false if any call returned other than TRUE.
    bool ok = true;

    // A red rectangle, filled.
    ddi::Path box;
    box.addRectangle(100, 100, 1100, 600);
    // Colours put red in the low byte: 0x0000FF is red, 0xFF0000 blue and 0x00FFFF yellow. The red
    // pixel checked later bears this out.
    ddi::Brush red = ddi::Brush::solid(0x0000FF);
    ok &= s.fillPath(box, none, red, FP_WINDINGMODE) == TRUE;

    // Two ellipses inside one complex clip, then an outline.
    ddi::Path region;
    region.addRectangle(1300, 100, 2300, 500);
    // The clip 1300..2300 x 100..500 cuts into both ellipses, which overlap between x 1800 and
    // 1900.
    ddi::Clip clip = ddi::Clip::region(region, 0);
    ddi::Path ellipse;
    ellipse.addEllipse(1200, 50, 1900, 700);
    ddi::Path ellipse2;
    ellipse2.addEllipse(1800, 50, 2500, 700);
    ddi::Brush green = ddi::Brush::solid(0x00A000);
    ok &= s.fillPath(ellipse, clip, green, FP_ALTERNATEMODE) == TRUE;
    ok &= s.fillPath(ellipse2, clip, green, FP_ALTERNATEMODE) == TRUE;

    // A dashed geometric pen and a dotted cosmetic one.
    FLOAT_LONG dashes[2];
    dashes[0].e = 60;
    dashes[1].e = 30;
    // Dashes of 60 and 30 device pixels scale by 96 / 600 to the 9.6 and 4.8 in the document's
    // dash array. The pen is 12 pixels wide.
    LINEATTRS thick{LA_GEOMETRIC, JOIN_ROUND, ENDCAP_ROUND, {}, 4.0f, 2, dashes, {}};
    thick.elWidth.e = 12;
    thick.elStyleState.e = 0;
    ddi::Path line;
    line.moveTo(100, 800);
    line.lineTo(2500, 800);
    line.bezierTo(2700, 900, 2700, 1100, 2500, 1200);
    ddi::Brush blue = ddi::Brush::solid(0xFF0000);
    // This stroke shares the fills' clip yet sets its own, the second of two clips per page.
    ok &= s.strokePath(line, clip, identity, blue, thick) == TRUE;
    FLOAT_LONG styles[2];
    styles[0].l = 3;
    styles[1].l = 1;
    // No LA_GEOMETRIC flag, so width and style state are read as longs. Style entries 3 and 1
    // become the dash array 12 and 4.
    LINEATTRS thin{0, JOIN_MITER, ENDCAP_BUTT, {}, 10.0f, 2, styles, {}};
    thin.elWidth.l = 1;
    thin.elStyleState.l = 0;
    ddi::Path line2;
    line2.moveTo(100, 900);
    line2.lineTo(2500, 900);
    ok &= s.strokePath(line2, none, identity, blue, thin) == TRUE;

    // A shape stroked and filled at once.
    ddi::Path star;
    // The five points cross themselves. Under the winding rule the inner pentagon is filled as
    // well.
    star.moveTo(3000, 100);
    star.lineTo(3300, 700);
    star.lineTo(2700, 300);
    star.lineTo(3300, 300);
    star.lineTo(2700, 700);
    star.closeFigure();
    ddi::Brush yellow = ddi::Brush::solid(0x00FFFF);
    ok &= s.strokeAndFillPath(star, none, identity, blue, thin, yellow, FP_WINDINGMODE) == TRUE;

    // A pattern fill: an 8 x 8 checker of 32-bit pixels.
    auto pattern = ddi::makeBitmap(8, 8, BMF_32BPP);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // Blocks of 4 x 4 pixels alternate. Stored little-endian, the first value lies in
            // memory as C0 60 20 FF, blue first, which the BGR translation reorders.
            std::uint32_t pixel = ((x / 4 + y / 4) % 2) ? 0xFF2060C0 : 0xFFFFFFFF;
            std::memcpy(static_cast<std::uint8_t*>(pattern->pvScan0) + y * pattern->lDelta + 4 * x, &pixel, 4);
        }
    ddi::Brush checker = ddi::Brush::pattern(surface, pattern.get(), ddi::Translation::bgrToRgb());
    ddi::Translation trivial = ddi::Translation::identity();
    // With no source and raster operation 0xF0F0, only the brush is painted over the 700 x 600
    // area. It reaches the document as the tiling pattern checked later.
    ok &= s.bitBlt(nullptr, none, trivial, RECTL{3500, 100, 4200, 700}, POINTL{0, 0}, &checker, 0xF0F0) == TRUE;

    // Images: colour (32-bit), grey (8-bit grey ramp) and monochrome (1-bit).
    auto colour = ddi::makeBitmap(200, 150, BMF_32BPP);
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            // Red rises with x and green with y, while blue stays 0x40. The 200 x 150 image is
            // stretched to 1200 x 900 device pixels.
            std::uint32_t pixel = 0xFF000000u | (std::uint32_t(x) << 16) | (std::uint32_t(y) << 8) | 0x40;
            std::memcpy(static_cast<std::uint8_t*>(colour->pvScan0) + y * colour->lDelta + 4 * x, &pixel, 4);
        }
    ddi::Translation bgr = ddi::Translation::bgrToRgb();
    ok &= s.stretchBlt(colour.get(), none, bgr, RECTL{100, 1400, 1300, 2300}, RECTL{0, 0, 200, 150}) == TRUE;
    auto grey = ddi::makeBitmap(128, 128, BMF_8BPP);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) static_cast<std::uint8_t*>(grey->pvScan0)[y * grey->lDelta + x] = std::uint8_t(x * 2);
    std::vector<ULONG> ramp(256);
    for (ULONG i = 0; i < 256; ++i) ramp[i] = i | (i << 8) | (i << 16);
    ddi::Translation greyTable = ddi::Translation::table(ramp);
    ok &= s.copyBits(grey.get(), none, greyTable, RECTL{1500, 1400, 1628, 1528}, POINTL{0, 0}) == TRUE;
    auto mono = ddi::makeBitmap(256, 64, BMF_1BPP);
    // Every stored byte of the row is written, padding included, in bands of 8 rows alternating
    // 0xAA and 0x55.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < mono->lDelta; ++x)
            static_cast<std::uint8_t*>(mono->pvScan0)[y * mono->lDelta + x] = (y / 8) % 2 ? 0xAA : 0x55;
    ddi::Translation blackWhite = ddi::Translation::table({0x000000, 0xFFFFFF});
    // The 256 x 64 source is drawn four times larger, into 1024 x 256.
    ok &= s.bitBlt(mono.get(), none, blackWhite, RECTL{1800, 1400, 2824, 1656}, POINTL{0, 0}, nullptr, 0xCCCC) == TRUE;

    // Text in a TrueType font and in a CJK font.
    ddi::Brush black = ddi::Brush::solid(0);
    std::u16string latin = u"Hello PDF \u20AC5";
    ddi::Text hello(latin, originsFor(*fonts.latin, latin, 100, 3000));
    ok &= s.textOut(hello, *fonts.latin, none, black) == TRUE;
    std::u16string chinese = u"\u4E2D\u6587\u6D4B\u8BD5";
    ddi::Text cjk(chinese, originsFor(*fonts.cjk, chinese, 100, 3300));
    cjk.enumerateOnly(3);
    ok &= s.textOut(cjk, *fonts.cjk, none, black) == TRUE;
    return ok;
}

bool printSample(const PdfDevMode& record, const path& out, Fonts& fonts, int pages = 1) {
    auto s = openDevice(record);
    // Any refused step returns false at once, leaving the document unended.
    if (!s || !s->startDoc(u"sample", 11) || !setDocInfo(*s, out, "Sample page")) return false;
    for (int i = 0; i < pages; ++i) {
        if (!s->startPage() || !drawSamplePage(*s, fonts) || !s->sendPage()) return false;
    }
    return s->endDoc() == TRUE;
}

std::string fontsOf(const path& pdf, const std::string& password = "") {
    // -upw hands the user password to the tool; an empty password adds no option.
    std::string pw = password.empty() ? "" : " -upw " + quote(password);
    return run("pdffonts" + pw + " " + quote(pdf.string())).output;
}

std::string textOf(const path& pdf, const std::string& password = "") {
    std::string pw = password.empty() ? "" : " -upw " + quote(password);
    return run("pdftotext" + pw + " " + quote(pdf.string()) + " -").output;
}

} // namespace

TEST(DriverPage, SamplePageReadsBackEverywhere) {
    Fonts fonts = loadFonts();
    if (!fonts.latin || !fonts.cjk) GTEST_SKIP() << "DejaVu Sans or WenQuanYi Micro Hei is not installed";
    enginetest::TempDir dir;
    path out = dir / "sample.pdf";
    ASSERT_TRUE(printSample(defaultRecord(), out, fonts, 2));
    enginetest::expectReadersAccept(out);
    EXPECT_EQ(pageCount(out), 2);

    std::string text = textOf(out);
    // The literal is split so that the 5 is not read as part of the hex escape.
    EXPECT_NE(text.find("Hello PDF \xE2\x82\xAC" "5"), std::string::npos) << text;
    EXPECT_NE(text.find("\xE4\xB8\xAD\xE6\x96\x87\xE6\xB5\x8B\xE8\xAF\x95"), std::string::npos) << text;

    // Both fonts embedded as subsets.
    std::string list = fontsOf(out);
    EXPECT_NE(list.find("DejaVuSans"), std::string::npos) << list;
    EXPECT_NE(list.find("WenQuanYi"), std::string::npos) << list;
    std::istringstream lines(list);
    int embeddedSubsets = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.find('+') != std::string::npos && line.find(" yes yes ") != std::string::npos) ++embeddedSubsets;
    EXPECT_EQ(embeddedSubsets, 2) << list;

    // The red box lies one margin in from the corner: device (100..1100, 100..600)
    // at 600 dpi is (29.9..149.9, 29.9..89.9) points.
    EXPECT_EQ(enginetest::pixelAt(out, 1, 90, 60), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(enginetest::pixelAt(out, 1, 20, 20), (std::array<int, 3>{255, 255, 255}));

    std::string plain = enginetest::uncompressed(out);
    // The two fills under one complex clip share one clip; the stroke in the
    // same clip sets its own: two clips a page.
    EXPECT_EQ(enginetest::countOf(plain, "W* n"), 4u);
    // Images of the three classes with their default compressions.
    EXPECT_NE(plain.find("/DCTDecode"), std::string::npos);
    EXPECT_NE(plain.find("/CCITTFaxDecode"), std::string::npos);
    EXPECT_NE(plain.find("/BitsPerComponent 1"), std::string::npos);
    EXPECT_NE(plain.find("/PatternType 1"), std::string::npos);
    // Geometric dashes scale by 96 / dpi, cosmetic style steps by 4.
    EXPECT_NE(plain.find("[ 9.59999 4.79999 ] 0 d"), std::string::npos);
    EXPECT_NE(plain.find("[ 12.00000 4.00000 ] 0 d"), std::string::npos);
}

TEST(DriverPage, SettingsReachTheDocument) {
    Fonts fonts = loadFonts();
    if (!fonts.latin || !fonts.cjk) GTEST_SKIP() << "DejaVu Sans or WenQuanYi Micro Hei is not installed";
    enginetest::TempDir dir;
    path attachment = dir / "notes.txt";
    enginetest::writeFile(attachment, "measured on the bench\n");

    struct Variant {
        const char* name;
        // apply is a plain function pointer, so each lambda captures nothing and takes the
        // attachment as a parameter. An ASSERT inside it returns only from the lambda.
        void (*apply)(PdfDevMode&, const path& attachment);
        std::string password;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const Variant variants[] = {
        {"encrypted",
         [](PdfDevMode& r, const path&) {
             // The same password is passed to the readers so they can open the file.
             r.settings.security.userPasswordFlag = 1;
             std::strcpy(r.settings.security.userPassword, "secret");
             r.settings.security.printing = 2;
         },
         "secret", {"/Encrypt"}, {}},
        {"jpeg colour, zip grey, group 4 monochrome",
         [](PdfDevMode& r, const path&) {
             r.settings.colourImages.compression = 2;
             r.settings.greyImages.compression = 1;
             // Monochrome compression 2 shows as /K -1, the CCITT Group 4 setting.
             r.settings.monoImages.compression = 2;
         },
         "", {"/DCTDecode", "/CCITTFaxDecode", "/K -1"}, {}},
        {"uncompressed images, device colours",
         [](PdfDevMode& r, const path&) {
             r.settings.colourImages.compression = 0;
             r.settings.greyImages.compression = 0;
             r.settings.monoImages.compression = 0;
             r.settings.colourMode = 0;
         },
         "", {}, {"/DCTDecode", "/CCITTFaxDecode", "/ICCBased"}},
        {"system colours as sRGB", [](PdfDevMode& r, const path&) { r.settings.colourMode = 1; }, "",
         {"/ICCBased"}, {}},
        {"attachment and object streams",
         [](PdfDevMode& r, const path& file) {
             std::u16string list[] = {file.u16string()};
             ASSERT_TRUE(scrivex::SetPoolMultiString(r.settings, scrivex::PoolEntry::Attachments, list, 1));
             // Object streams need PDF 1.5, hence the header in the present list.
             r.settings.objectStreams = 1;
         },
         "", {"/EmbeddedFile", "notes.txt", "%PDF-1.5"}, {}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        PdfDevMode record = defaultRecord();
        v.apply(record, attachment);
        // The first 8 characters of each name differ, so each variant writes its own file.
        path out = dir / (std::string(v.name).substr(0, 8) + ".pdf");
        ASSERT_TRUE(printSample(record, out, fonts));
        enginetest::expectReadersAccept(out, v.password);
        std::string raw = enginetest::readFile(out);
        // Present strings may also be found in the raw file, which holds the header and names
        // outside streams. Absent ones are checked only after decompression.
        std::string plain = enginetest::uncompressed(out, v.password);
        for (const std::string& s : v.present)
            EXPECT_TRUE(plain.find(s) != std::string::npos || raw.find(s) != std::string::npos) << s;
        for (const std::string& s : v.absent) EXPECT_EQ(plain.find(s), std::string::npos) << s;
        // Whatever the settings, the Latin text must still extract, with the password where one is
        // set.
        EXPECT_NE(textOf(out, v.password).find("Hello PDF"), std::string::npos);
    }
}
