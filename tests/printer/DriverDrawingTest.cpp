// Single drawing calls and what they leave in the document: raster operations,
// pixel formats, downsampling by image class, brushes, text font choices.
#include "tests/printer/DriverTestSupport.h"

#include <cstring>

using namespace drivertest;
using enginetest::quote;
using enginetest::run;
using scrivex::PdfDevMode;

namespace {

// One page of one document; the page is sent and the document ended by finish().
class OnePage {
public:
    explicit OnePage(const PdfDevMode& record = defaultRecord()) : out(dir / "page.pdf") {
        session = openDevice(record);
        started = session && session->startDoc(u"page", 5) && setDocInfo(*session, out) && session->startPage();
    }
    void finish() {
        ASSERT_TRUE(session->sendPage());
        ASSERT_TRUE(session->endDoc());
    }
    ddi::DriverSession& s() { return *session; }
    ddi::Clip none() { return ddi::Clip::none(session->bounds()); }

    enginetest::TempDir dir;
    path out;
    std::unique_ptr<ddi::DriverSession> session;
    bool started = false;
};

// A bitmap of one colour: `pixel` holds the bytes of one pixel as stored.
std::shared_ptr<DdiSurface> filled(LONG w, LONG h, ULONG format, std::vector<std::uint8_t> pixel) {
    auto b = ddi::makeBitmap(w, h, format);
    if (format == BMF_1BPP) {  // one byte for eight pixels
        std::memset(b->pvScan0, pixel[0], std::size_t(b->lDelta) * h);
        return b;
    }
    for (LONG y = 0; y < h; ++y)
        for (LONG x = 0; x < w; ++x)
            std::memcpy(static_cast<std::uint8_t*>(b->pvScan0) + y * b->lDelta + x * pixel.size(), pixel.data(),
                        pixel.size());
    return b;
}

// Device rectangle of `inches` square, `at` inches from the surface's corner (600 dpi).
RECTL square(double atX, double atY, double inches) {
    return {LONG(atX * 600), LONG(atY * 600), LONG((atX + inches) * 600), LONG((atY + inches) * 600)};
}

// Pixel at 72 dpi of the centre of a device square (margin 63 tenths of a millimetre).
std::array<int, 3> centreOf(const path& pdf, double atX, double atY, double inches) {
    const double margin = 63 / 254.0;
    return enginetest::pixelAt(pdf, 1, int((atX + inches / 2 + margin) * 72), int((atY + inches / 2 + margin) * 72));
}

const std::array<int, 3> kRed{255, 0, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

} // namespace

TEST(DriverDrawing, SourceFormatsAndRasterOperations) {
    OnePage page;
    ASSERT_TRUE(page.started);
    ddi::Clip none = page.none();
    // 24-bit rows stored blue first, translated: sent with the bytes reversed.
    auto bgr = filled(64, 64, BMF_24BPP, {0, 0, 255});
    ddi::Translation reverse = ddi::Translation::bgrToRgb();
    EXPECT_TRUE(page.s().bitBlt(bgr.get(), none, reverse, square(0.5, 0.5, 1), {0, 0}, nullptr, 0xCCCC));
    // 32-bit pixels whose translation changes nothing: the first three bytes.
    auto rgbx = filled(64, 64, BMF_32BPP, {0, 0, 255, 0});
    ddi::Translation same = ddi::Translation::identity();
    EXPECT_TRUE(page.s().bitBlt(rgbx.get(), none, same, square(2, 0.5, 1), {0, 0}, nullptr, 0x3333));
    // 16-bit 5-6-5 pixels (here pure red) go through the translation.
    auto rgb565 = filled(64, 64, BMF_16BPP, {0x00, 0xF8});
    ddi::Translation fromRgb565 = ddi::Translation::rgb565();
    EXPECT_TRUE(page.s().copyBits(rgb565.get(), none, fromRgb565, square(3.5, 0.5, 1), {0, 0}));
    // Only the clip: nothing painted.
    EXPECT_TRUE(page.s().bitBlt(bgr.get(), none, reverse, square(0.5, 2, 1), {0, 0}, nullptr, 0xAAAA));
    // A stroke-and-fill that GDI asks to leave the destination alone draws nothing.
    ddi::Path box;
    box.addRectangle(1200, 1200, 1800, 1800);
    ddi::Transform identity;
    ddi::Brush blue = ddi::Brush::solid(0xFF0000);
    LINEATTRS pen{0, JOIN_MITER, ENDCAP_BUTT, {}, 10.0f, 0, nullptr, {}};
    pen.elWidth.l = 1;
    EXPECT_TRUE(page.s().strokeAndFillPath(box, none, identity, blue, pen, blue, FP_WINDINGMODE, 0x0B0B));
    // A source outside the bitmap sends nothing and succeeds.
    EXPECT_TRUE(page.s().copyBits(bgr.get(), none, reverse, square(3.5, 2, 1), {100, 100}));
    page.finish();
    enginetest::expectReadersAccept(page.out);
    EXPECT_EQ(centreOf(page.out, 0.5, 0.5, 1), kRed);
    EXPECT_EQ(centreOf(page.out, 2, 0.5, 1), kBlue);
    EXPECT_EQ(centreOf(page.out, 3.5, 0.5, 1), kRed);
    EXPECT_EQ(centreOf(page.out, 0.5, 2, 1), kWhite);
    EXPECT_EQ(centreOf(page.out, 2, 2, 1), kWhite);
}

TEST(DriverDrawing, DownsamplingFollowsTheImageClass) {
    PdfDevMode record = defaultRecord();
    record.settings.colourImages.compression = 1;
    OnePage page(record);
    ASSERT_TRUE(page.started);
    ddi::Clip none = page.none();
    ddi::Translation reverse = ddi::Translation::bgrToRgb();
    // 300 px on 0.12 inch is 2500 ppi, above the 450 ppi threshold: 300 ppi gives 36 px.
    auto big = filled(300, 300, BMF_24BPP, {10, 200, 30});
    EXPECT_TRUE(page.s().stretchBlt(big.get(), none, reverse, RECTL{0, 0, 72, 72}, RECTL{0, 0, 300, 300}));
    // Narrower than 64 px: never downsampled, however dense.
    auto narrow = filled(63, 1000, BMF_24BPP, {200, 10, 30});
    EXPECT_TRUE(page.s().stretchBlt(narrow.get(), none, reverse, RECTL{100, 0, 106, 100}, RECTL{0, 0, 63, 1000}));
    // A monochrome image keeps its 1200 ppi target: 1000 px on 0.5 inch is 2000 ppi -> 600 px.
    auto mono = filled(1000, 64, BMF_1BPP, {0xF0});
    ddi::Translation blackWhite = ddi::Translation::table({0x000000, 0xFFFFFF});
    EXPECT_TRUE(page.s().stretchBlt(mono.get(), none, blackWhite, RECTL{0, 600, 300, 700}, RECTL{0, 0, 1000, 64}));
    page.finish();
    enginetest::expectReadersAccept(page.out);
    std::string plain = enginetest::uncompressed(page.out);
    EXPECT_NE(plain.find("/Width 36"), std::string::npos);
    EXPECT_NE(plain.find("/Width 63"), std::string::npos);
    EXPECT_NE(plain.find("/Height 1000"), std::string::npos);
    EXPECT_NE(plain.find("/Width 600"), std::string::npos);
}

TEST(DriverDrawing, BrushesAndPairedRasterOperations) {
    OnePage page;
    ASSERT_TRUE(page.started);
    ddi::Clip none = page.none();
    ddi::Translation trivial = ddi::Translation::identity();
    // A hatch paints nothing and leaves no open path behind.
    ddi::Brush cross = ddi::Brush::hatch(page.s().surface(), HS_CROSS, 0x0000FF);
    EXPECT_TRUE(page.s().bitBlt(nullptr, none, trivial, square(0.5, 0.5, 1), {0, 0}, &cross, 0xF0F0));
    // A solid-colour hatch paints in its colour.
    ddi::Brush solidHatch = ddi::Brush::hatch(page.s().surface(), HS_SOLIDCLR, 0x0000FF);
    EXPECT_TRUE(page.s().bitBlt(nullptr, none, trivial, square(2, 0.5, 1), {0, 0}, &solidHatch, 0xF0F0));
    // A 1-bit pattern with its palette, filled as an uncoloured pattern between
    // the halves of a pattern-XOR pair.
    auto pattern = ddi::makeBitmap(8, 8, BMF_1BPP);
    for (int y = 0; y < 8; ++y) static_cast<std::uint8_t*>(pattern->pvScan0)[y * pattern->lDelta] = y % 2 ? 0xAA : 0x55;
    ddi::Brush checker = ddi::Brush::pattern(page.s().surface(), pattern.get(),
                                             ddi::Translation::table({0xFFFFFF, 0x000000}));
    ddi::Brush grey = ddi::Brush::solid(0x808080);
    EXPECT_TRUE(page.s().bitBlt(nullptr, none, trivial, square(0.5, 2, 1), {0, 0}, &grey, 0x5A5A));
    EXPECT_TRUE(page.s().bitBlt(nullptr, none, trivial, square(0.5, 2, 1), {0, 0}, &checker, 0xF0F0));
    EXPECT_TRUE(page.s().bitBlt(nullptr, none, trivial, square(0.5, 2, 1), {0, 0}, &grey, 0x5A5A));
    // Source-XOR, mask path, source-XOR: the image clipped to the mask.
    auto image = filled(64, 64, BMF_24BPP, {0, 0, 255});
    ddi::Translation reverse = ddi::Translation::bgrToRgb();
    ddi::Path mask;
    mask.addEllipse(1200, 1200, 1800, 1800);
    ddi::Brush black = ddi::Brush::solid(0);
    EXPECT_TRUE(page.s().bitBlt(image.get(), none, reverse, square(2, 2, 1), {0, 0}, nullptr, 0x6666));
    EXPECT_TRUE(page.s().fillPath(mask, none, black, FP_WINDINGMODE));
    EXPECT_TRUE(page.s().bitBlt(image.get(), none, reverse, square(2, 2, 1), {0, 0}, nullptr, 0x6666));
    page.finish();
    enginetest::expectReadersAccept(page.out);
    EXPECT_EQ(centreOf(page.out, 0.5, 0.5, 1), kWhite);
    EXPECT_EQ(centreOf(page.out, 2, 0.5, 1), kRed);
    EXPECT_EQ(centreOf(page.out, 2, 2, 1), kRed);
    EXPECT_EQ(enginetest::pixelAt(page.out, 1, int((2.02 + 63 / 254.0) * 72), int((2.02 + 63 / 254.0) * 72)), kWhite);
    std::string plain = enginetest::uncompressed(page.out);
    EXPECT_NE(plain.find("/PaintType 2"), std::string::npos);
}

TEST(DriverText, FontChoicesFollowTheTextAndTheSettings) {
    auto latin = ddi::Font::fromFamily("DejaVu Sans", 100);
    if (!latin) GTEST_SKIP() << "DejaVu Sans is not installed";
    PdfDevMode record = defaultRecord();
    record.settings.embedAllFonts = 0;
    OnePage page(record);
    ASSERT_TRUE(page.started);
    ddi::Clip none = page.none();
    ddi::Brush black = ddi::Brush::solid(0);
    auto place = [&](std::u16string_view text, LONG x, LONG y) {
        std::vector<POINTL> origins;
        double at = x;
        for (double a : latin->advances(text)) {
            origins.push_back({LONG(at), y});
            at += a;
        }
        return origins;
    };
    // Euro sign and digits fit the single-byte code page: a simple font, not embedded.
    std::u16string euro = u"\u20AC 125";
    ddi::Text plainText(euro, place(euro, 100, 300));
    EXPECT_TRUE(page.s().textOut(plainText, *latin, none, black));
    // A Greek capital omega needs Unicode: a composite font, embedded regardless.
    std::u16string omega = u"R = 5 \u03A9";
    ddi::Text greek(omega, place(omega, 100, 600));
    EXPECT_TRUE(page.s().textOut(greek, *latin, none, black));
    // Glyph-index text with an opaque box and simulated bold keeps its characters.
    std::u16string word = u"Glyphs";
    ddi::Text glyphs = ddi::Text::glyphs(latin->glyphIndexes(word), place(word, 100, 900));
    RECTL box{90, 800, 1000, 950};
    ddi::Brush yellow = ddi::Brush::solid(0x00FFFF);
    latin->simulate(true, false);
    EXPECT_TRUE(page.s().textOut(glyphs, *latin, none, black, &box, &yellow));
    page.finish();
    enginetest::expectReadersAccept(page.out);
    std::string text = run("pdftotext " + quote(page.out.string()) + " -").output;
    EXPECT_NE(text.find("\xE2\x82\xAC 125"), std::string::npos) << text;
    EXPECT_NE(text.find("5\xCE\xA9"), std::string::npos) << text;
    EXPECT_NE(text.find("Glyphs"), std::string::npos) << text;
    std::string fonts = run("pdffonts " + quote(page.out.string())).output;
    std::istringstream lines(fonts);
    int simpleNotEmbedded = 0, compositeEmbedded = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("DejaVuSans") == std::string::npos) continue;
        if (line.find("CID TrueType") != std::string::npos && line.find(" yes ") != std::string::npos) ++compositeEmbedded;
        else if (line.find("TrueType") != std::string::npos && line.find(" no  ") != std::string::npos) ++simpleNotEmbedded;
    }
    EXPECT_GE(simpleNotEmbedded, 1) << fonts;
    EXPECT_GE(compositeEmbedded, 1) << fonts;
}

TEST(DriverText, VerticalFaceAndFontCache) {
    auto cjk = ddi::Font::fromFamily("WenQuanYi Micro Hei", 100);
    if (!cjk) GTEST_SKIP() << "WenQuanYi Micro Hei is not installed";
    cjk->makeVertical();
    OnePage page;
    ASSERT_TRUE(page.started);
    ddi::Clip none = page.none();
    ddi::Brush black = ddi::Brush::solid(0);
    // Vertical text runs down the page; Latin capitals first, then CJK.
    auto down = [](std::size_t n, LONG x) {
        std::vector<POINTL> origins;
        for (std::size_t i = 0; i < n; ++i) origins.push_back({x, LONG(200 + 110 * i)});
        return origins;
    };
    std::u16string latin = u"AB";
    ddi::Text first(latin, down(latin.size(), 300));
    EXPECT_TRUE(page.s().textOut(first, *cjk, none, black));
    std::u16string chinese = u"\u4E2D\u6587\uFF08\u6D4B\uFF09";
    ddi::Text second(chinese, down(chinese.size(), 600));
    EXPECT_TRUE(page.s().textOut(second, *cjk, none, black));
    EXPECT_TRUE(page.s().textOut(second, *cjk, none, black));
    page.finish();
    enginetest::expectReadersAccept(page.out);
    std::string text = run("pdftotext " + quote(page.out.string()) + " -").output;
    EXPECT_NE(text.find("\xE4\xB8\xAD"), std::string::npos) << text;
    EXPECT_NE(run("pdffonts " + quote(page.out.string())).output.find("WenQuanYi"), std::string::npos);
}

TEST(DriverDrawing, ConsecutiveFillsShareTheirClipUntilAnotherOperation) {
    OnePage page;
    ASSERT_TRUE(page.started);
    ddi::Path region;
    region.addEllipse(0, 0, 1200, 1200);
    ddi::Clip clip = ddi::Clip::region(region, 0);
    ddi::Path a, b;
    a.addRectangle(0, 0, 600, 600);
    b.addRectangle(600, 600, 1200, 1200);
    ddi::Brush red = ddi::Brush::solid(0x0000FF);
    ddi::Transform identity;
    LINEATTRS pen{0, JOIN_MITER, ENDCAP_BUTT, {}, 10.0f, 0, nullptr, {}};
    pen.elWidth.l = 1;
    EXPECT_TRUE(page.s().fillPath(a, clip, red, FP_WINDINGMODE));
    EXPECT_TRUE(page.s().fillPath(b, clip, red, FP_WINDINGMODE));
    EXPECT_TRUE(page.s().strokePath(a, clip, identity, red, pen));
    EXPECT_TRUE(page.s().fillPath(b, clip, red, FP_ALTERNATEMODE));
    page.finish();
    enginetest::expectReadersAccept(page.out);
    // The page's operators that open, clip, paint and close, in order.
    std::string plain = enginetest::uncompressed(page.out);
    std::istringstream lines(plain);
    std::string sequence;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const char* op : {"q", "Q", "W* n", "f", "f*", "S"}) {
            const std::string o = op;
            if (line == o || (line.size() > o.size() && line.compare(line.size() - o.size() - 1, std::string::npos, " " + o) == 0))
                sequence += o + ";";
        }
    }
    EXPECT_EQ(sequence, "q;W* n;f;f;Q;q;W* n;S;Q;q;W* n;f*;Q;");
}
