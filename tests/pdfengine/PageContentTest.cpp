// Page content: the operators each drawing export writes, colours, the graphics
// state depth across pages, and tiling patterns.

#include "PdfTestSupport.h"

#include <functional>
#include <vector>

using namespace enginetest;
using namespace scrivex;

namespace {

void mark(JobHandle* h, int k) {
    std::string m = "%mark " + std::to_string(k) + "\r\n";
    FlushDisk(h, reinterpret_cast<const std::uint8_t*>(m.data()), static_cast<std::int32_t>(m.size()));
}

// The content written between mark k and mark k + 1.
std::string between(const std::string& text, int k) {
    std::string a = "%mark " + std::to_string(k) + "\r\n", b = "%mark " + std::to_string(k + 1) + "\r\n";
    std::size_t from = text.find(a);
    std::size_t to = text.find(b);
    if (from == std::string::npos || to == std::string::npos) return "<missing>";
    from += a.size();
    return text.substr(from, to - from);
}

std::vector<std::uint8_t> oneBitBitmap(std::uint8_t pattern) {
    std::vector<std::uint8_t> bytes(sizeof(BitmapHeader) + 8 + 8 * 4, 0);
    auto* h = reinterpret_cast<BitmapHeader*>(bytes.data());
    *h = {8, 8, 0, 8, 8, 0, 1, 2};
    bytes[sizeof(BitmapHeader) + 4] = bytes[sizeof(BitmapHeader) + 5] = bytes[sizeof(BitmapHeader) + 6] = 255;
    for (int y = 0; y < 8; ++y) {
        bytes[sizeof(BitmapHeader) + 8 + y * 4] = static_cast<std::uint8_t>(pattern << (y % 8) | pattern >> (8 - y % 8));
        bytes[sizeof(BitmapHeader) + 8 + y * 4 + 1] = 0xEE;  // row padding: must not matter
    }
    return bytes;
}

const PatternBitmap* asBitmap(const std::vector<std::uint8_t>& b) {
    return reinterpret_cast<const PatternBitmap*>(b.data());
}

} // namespace

TEST(PageContent, EachExportWritesItsOperator) {
    const double dashes[] = {3, 2};
    const PenStyle miterDashed{JoinMiter, CapSquare, 4, 1.5, 2, dashes, 0};
    const PenStyle roundPen{JoinRound, CapRound, 10, 0.5, 0, nullptr, 0};
    const PenStyle dashWithoutArray{JoinBevel, CapButt, 10, 2, 3, nullptr, 1};
    const PlacementMatrix m{1, 0, 0, 1, 0.3, -2};

    // Page height 800, so every y is written as 800 - y.
    struct Case {
        std::function<void(JobHandle*)> call;
        const char* text;
    } cases[] = {
        {[](JobHandle* h) { GDICommEx(h, 10, 20); }, "10.00000 780.00000 m\r\n"},
        {[](JobHandle* h) { GDIFuncEx(h, 30.5, 40.25); }, "30.50000 759.75000 l\r\n"},
        {[](JobHandle* h) { GDICommand(h, 1, 2, 3, 4, 5, 6); },
         "1.00000 798.00000 3.00000 796.00000 5.00000 794.00000 c\r\n"},
        {[](JobHandle* h) { StartRepaint(h, 10, 20, 30, 40); }, "10.00000 780.00000 30.00000 -40.00000 re\r\n"},
        {[](JobHandle* h) { ConvertGDIEx(h); }, "h\r\n"},
        {[](JobHandle* h) { SetPath(h, 2); }, "f\r\n"},
        {[](JobHandle* h) { SetPath(h, 1); }, "f*\r\n"},
        {[](JobHandle* h) { SetPath(h, 0); }, "f*\r\n"},
        {[](JobHandle* h) { PaintWorkingArea(h, 2); }, "B\r\n"},
        {[](JobHandle* h) { PaintWorkingArea(h, 1); }, "B*\r\n"},
        {[](JobHandle* h) { DropColor(h); }, "S\r\n"},
        {[](JobHandle* h) { ReleaseResourceEx(h); }, "n\r\n"},
        {[](JobHandle* h) { EndDraw(h, 1); }, "W n\r\n"},
        {[](JobHandle* h) { EndDraw(h, 0); }, "W* n\r\n"},
        {[&](JobHandle* h) { ResetGDI(h, &m); }, "1.00000 0 0 1.00000 0.29999 -2.00000 cm\r\n"},
        {[&](JobHandle* h) { FinalizeConvert(h, &miterDashed); },
         "0 j 2 J\r\n4.00000 M\r\n1.50000 w\r\n[ 3.00000 2.00000 ] 0 d\r\n"},
        {[&](JobHandle* h) { FinalizeConvert(h, &roundPen); }, "1 j 1 J\r\n0.50000 w\r\n"},
        {[&](JobHandle* h) { FinalizeConvert(h, &dashWithoutArray); }, "2 j 0 J\r\n2.00000 w\r\n"},
        {[](JobHandle* h) { EndPaintDraw(h, 0x0000FF); }, "1.00000 0 0 rg\r\n"},
        {[](JobHandle* h) { GetInMemBuffer(h, 0x804020); }, "0.12549 0.25098 0.50196 RG\r\n"},
        {[](JobHandle* h) { DrawSave(h); }, "q\r\n"},
        {[](JobHandle* h) { EndRepaint(h); }, "Q\r\n"},
    };

    TempDir dir;
    fs::path out = dir / "ops.pdf";
    JobHandle* h = openJob(out);
    BeginNewPage(h, 600, 800);
    int k = 0;
    for (const auto& c : cases) {
        mark(h, k++);
        c.call(h);
    }
    mark(h, k);
    FinalizeDC(h);
    FreePaintHandler(h);

    std::string text = uncompressed(out);
    for (int i = 0; i < k; ++i) EXPECT_EQ(between(text, i), cases[i].text) << "case " << i;
}

TEST(PageContent, FinalizeClosesOneOpenLevelAndKeepsTheRest) {
    TempDir dir;
    fs::path out = dir / "depth.pdf";
    JobHandle* h = openJob(out);
    BeginNewPage(h, 100, 100);
    DrawSave(h);
    DrawSave(h);
    mark(h, 0);
    FinalizeDC(h);  // one "Q"; one level stays open
    BeginNewPage(h, 100, 100);
    mark(h, 1);
    FinalizeDC(h);  // the remaining level is closed here
    BeginNewPage(h, 100, 100);
    mark(h, 2);
    FinalizeDC(h);  // nothing left to close
    BeginNewPage(h, 100, 100);
    mark(h, 3);
    FinalizeDC(h);
    FreePaintHandler(h);

    std::string text = uncompressed(out);
    // What each content stream holds after its mark.
    auto rest = [&](int k) {
        std::string m = "%mark " + std::to_string(k) + "\r\n";
        std::size_t at = text.find(m);
        std::size_t end = text.find("endstream", at);
        if (at == std::string::npos || end == std::string::npos) return std::string("<missing>");
        std::string r = text.substr(at + m.size(), end - at - m.size());
        while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
        return r;
    };
    EXPECT_EQ(rest(0), "Q");
    EXPECT_EQ(rest(1), "Q");
    EXPECT_EQ(rest(2), "");
    EXPECT_EQ(rest(3), "");
}

TEST(PageContent, UncolouredPatternsAreSharedAcrossPagesAndKeptApartFromColouredOnes) {
    TempDir dir;
    fs::path out = dir / "patterns.pdf";
    auto hatch = oneBitBitmap(0x81);
    auto hatchCopy = oneBitBitmap(0x81);
    for (int y = 0; y < 8; ++y) hatchCopy[sizeof(BitmapHeader) + 8 + y * 4 + 2] = 0x55;  // other padding

    JobHandle* h = openJob(out);
    for (int page = 0; page < 2; ++page) {
        BeginNewPage(h, 200, 200);
        ReleaseHandler(h, 0x0000FF);
        DrawSave(h);
        mark(h, page * 10);
        TransferGDIToPDF(h, asBitmap(page == 0 ? hatch : hatchCopy));
        mark(h, page * 10 + 1);
        StartRepaint(h, 10, 10, 80, 80);
        SetPath(h, 2);
        EndRepaint(h);
        if (page == 1) {
            ReleasePaint(h);
            DrawSave(h);
            mark(h, 20);
            TransferGDIToPDF(h, asBitmap(hatch));  // coloured use of the same bitmap
            mark(h, 21);
            StartRepaint(h, 100, 10, 80, 80);
            SetPath(h, 2);
            EndRepaint(h);
        }
        FinalizeDC(h);
    }
    FreePaintHandler(h);

    expectReadersAccept(out);
    std::string text = uncompressed(out);
    std::string raw = readFile(out);
    EXPECT_EQ(between(text, 0), "/Cs2 cs\r\n1.00000 0 0 /P1 scn\r\n");
    EXPECT_EQ(between(text, 10), "/Cs2 cs\r\n1.00000 0 0 /P1 scn\r\n");
    EXPECT_EQ(between(text, 20), "/Pattern cs\r\n/P2 scn\r\n");
    EXPECT_EQ(countOf(raw, "/PaintType 2\r\n"), 1u);
    EXPECT_EQ(countOf(raw, "/PaintType 1\r\n"), 1u);
    EXPECT_EQ(countOf(raw, "/Matrix[1.92 0 0 -0.96 144.6 222.99]\r\n"), 2u);
    // The mask carries only the used byte of each row.
    EXPECT_NE(text.find("BI\r\n/BPC 1\r\n/H 8\r\n/W 8\r\n/IM true\r\nID\r\x81\x03"), std::string::npos);
    EXPECT_EQ(countOf(raw, "[/Pattern /DeviceRGB]\r\n"), 2u);  // one Cs2 per page
    EXPECT_EQ(countOf(raw, "/Cs0 /Pattern\r\n"), 1u);           // only the page with the coloured use
}

TEST(PageContent, ColouredPatternsInDeviceRgbNeedNoCs2) {
    TempDir dir;
    fs::path out = dir / "coloured.pdf";
    std::vector<std::uint8_t> checker(sizeof(BitmapHeader) + 4 * 12, 0);
    *reinterpret_cast<BitmapHeader*>(checker.data()) = {4, 4, 0, 4, 4, 0, 24, 0};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((x + y) % 2) checker[sizeof(BitmapHeader) + y * 12 + x * 3 + 2] = 200;
    JobHandle* h = openJob(out);
    for (int page = 0; page < 2; ++page) {
        BeginNewPage(h, 200, 200);
        DrawSave(h);
        TransferGDIToPDF(h, asBitmap(checker));
        StartRepaint(h, 10, 10, 180, 180);
        SetPath(h, 2);
        EndRepaint(h);
        FinalizeDC(h);
    }
    FreePaintHandler(h);

    expectReadersAccept(out);
    std::string text = readFile(out);
    EXPECT_EQ(countOf(text, "/Cs0 /Pattern\r\n"), 2u);
    EXPECT_EQ(text.find("/Cs2"), std::string::npos);
    EXPECT_EQ(countOf(text, "/PatternType 1\r\n"), 1u);  // shared by both pages
    EXPECT_EQ(countOf(text, "/Subtype/Image\r\n"), 1u);
    EXPECT_NE(text.find("/ProcSet [ /PDF /ImageC  ]\r\n/XObject\r\n<<\r\n/Im1 "), std::string::npos);
}

TEST(PageContent, FilledRectangleRendersInItsColour) {
    TempDir dir;
    fs::path out = dir / "colour.pdf";
    JobHandle* h = openJob(out);
    filledPage(h, 0x3264C8);  // red 200, green 100, blue 50
    FreePaintHandler(h);
    auto px = pixelAt(out, 1, 100, 50);
    EXPECT_EQ(px, (std::array<int, 3>{200, 100, 50}));
    EXPECT_EQ(pixelAt(out, 1, 3, 3), (std::array<int, 3>{255, 255, 255}));
}

TEST(PageContent, EveryPageKeepsItsOwnContentsWhateverTheirSize) {
    // Pages are compressed away from the drawing and written later; a page too
    // large to collect goes out through the stream as it is drawn. Either way each
    // page must show its own drawing, in plain, encrypted and object-stream files.
    SecuritySettings security{};
    security.userPasswordFlag = 1;
    std::snprintf(security.userPassword, sizeof security.userPassword, "user");
    security.printing = 2;
    struct Case {
        const char* name;
        bool encrypted;
        bool objectStreams;
    } cases[] = {{"plain", false, false}, {"encrypted", true, false}, {"object streams", false, true}};
    // More content than a page collects in memory, as comment lines.
    std::string padding;
    while (padding.size() <= (std::size_t{5} << 20)) padding += "% padding that no reader draws\r\n";
    const ColorRef colours[] = {0x3264C8, 0xC86432, 0x32C864, 0x646464};
    const std::array<int, 3> expected[] = {{200, 100, 50}, {50, 100, 200}, {100, 200, 50}, {100, 100, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path out = dir / "pages.pdf";
        JobOptions o;
        o.security = c.encrypted ? &security : nullptr;
        o.objectStreams = c.objectStreams;
        o.minor = c.objectStreams ? 5 : 4;
        JobHandle* h = openJob(out, o);
        ASSERT_NE(h, nullptr);
        for (int page = 0; page < 4; ++page) {
            filledPage(h, colours[page]);
            // filledPage ends the page: the large page gets its padding drawn first.
            if (page == 1) {
                BeginNewPage(h, 200, 100);
                FlushDisk(h, reinterpret_cast<const std::uint8_t*>(padding.data()),
                          static_cast<std::int32_t>(padding.size()));
                DrawSave(h);
                StartRepaint(h, 10, 10, 180, 80);
                EndPaintDraw(h, colours[page]);
                SetPath(h, 2);
                EndRepaint(h);
                FinalizeDC(h);
            }
        }
        ASSERT_EQ(FreePaintHandler(h), 1);
        const std::string pw = c.encrypted ? "user" : "";
        RunResult check = run("qpdf --check" + (pw.empty() ? "" : " --password=" + pw) + " " + quote(out.string()));
        EXPECT_EQ(check.status, 0) << check.output;
        const std::array<int, 3> wanted[] = {expected[0], expected[1], expected[1], expected[2], expected[3]};
        for (int page = 1; page <= 5; ++page) EXPECT_EQ(pixelAt(out, page, 100, 50, pw), wanted[page - 1]) << page;
        EXPECT_EQ(countOf(uncompressed(out, pw), "% padding that no reader draws"), countOf(padding, "% padding"));
    }
}
