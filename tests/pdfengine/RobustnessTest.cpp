// Hostile input: null handles and records, calls in the wrong order, absurd sizes.
// Each is ignored or answered with the failure result; the document stays valid.

#include "PdfTestSupport.h"

#include <climits>
#include <cmath>
#include <limits>

using namespace enginetest;
using namespace scrivex;

TEST(Robustness, NullHandleMakesEveryExportANoOp) {
    PenStyle pen{};
    PlacementMatrix m{};
    std::vector<std::uint8_t> bitmap(sizeof(BitmapHeader) + 64, 0);
    FontSelection font{};
    GlyphRecord glyph{};
    TextTransform xf{};
    ImageHeader header{};
    ImageOptions opts{};
    std::uint8_t bytes[64] = {};
    std::uint8_t state[256] = {}, i = 0, j = 0;

    TransferImage(nullptr, u"a\0");
    EXPECT_EQ(BeginNewPage(nullptr, 100, 100), 0);
    EXPECT_EQ(FinalizeDC(nullptr), 0);
    FreePaintHandler(nullptr);
    GDICommEx(nullptr, 1, 2);
    GDIFuncEx(nullptr, 1, 2);
    GDICommand(nullptr, 1, 2, 3, 4, 5, 6);
    StartRepaint(nullptr, 1, 2, 3, 4);
    ConvertGDIEx(nullptr);
    SetPath(nullptr, 2);
    DropColor(nullptr);
    PaintWorkingArea(nullptr, 2);
    ReleaseResourceEx(nullptr);
    EndDraw(nullptr, 1);
    DrawSave(nullptr);
    EndRepaint(nullptr);
    ResetGDI(nullptr, &m);
    FinalizeConvert(nullptr, &pen);
    EndPaintDraw(nullptr, 0);
    GetInMemBuffer(nullptr, 0);
    ReleaseHandler(nullptr, 0);
    ReleasePaint(nullptr);
    TransferGDIToPDF(nullptr, reinterpret_cast<PatternBitmap*>(bitmap.data()));
    EXPECT_EQ(GInterpret(nullptr, &font, 1, 1, 100), 0);
    EmbedAllTypeFont(nullptr, bytes, sizeof bytes, 0);
    EXPECT_EQ(TransferDC(nullptr, &xf, &glyph, 1, 0), 0);
    EXPECT_EQ(EndCustomDraw(nullptr, &header, &opts, &opts, &opts), 0);
    CopyWorkingAreaEx(nullptr, bytes, sizeof bytes);
    CloseImages(nullptr, &m);
    GDIPlusHook(nullptr, 1, 0);
    ReleaseDC(nullptr);
    FlushDisk(nullptr, bytes, sizeof bytes);
    ReadBuffer(nullptr, 1.5, 5);
    BeginDraw(nullptr, 10);
    WriteBufferCache(nullptr, 1, 2);
    SetPDFStream(nullptr, bytes);
    InterpretReachInformation(nullptr, nullptr, nullptr);
    GetColor(nullptr, 10);
    FlushToMem(nullptr, "u", bytes, -4, bytes);
    ICCTransferFunction(nullptr, "o", "u", bytes);
    ICCProfileOperator(nullptr, 0, 0, 0, bytes, bytes);
    TransferCMYK(nullptr, 1, 0, state, &i, &j);
    EXPECT_EQ(InitializePDFFile(nullptr, 1, 4, 1, 0, 0, "", "", nullptr, 0), nullptr);
}

TEST(Robustness, InitializeRefusesWhatCannotBecomeAFile) {
    TempDir dir;
    DocInfoRecord info = docInfo(dir / "no-such-folder" / "x.pdf");
    EXPECT_EQ(InitializePDFFile(&info, 1, 4, 1, 0, 0, "", "", nullptr, 0), nullptr);
    DocInfoRecord empty{};
    EXPECT_EQ(InitializePDFFile(&empty, 1, 4, 1, 0, 0, "", "", nullptr, 0), nullptr);
    // A path that fills its slot without a terminator is cut at the slot's end, not read past it.
    DocInfoRecord unterminated{};
    for (auto& u : unterminated.outputPath) u = u'a';
    JobHandle* h = InitializePDFFile(&unterminated, 1, 4, 1, 0, 0, nullptr, nullptr, nullptr, 0);
    FreePaintHandler(h);
    std::error_code ec;
    fs::remove(std::string(260, 'a'), ec);
}

TEST(Robustness, CallsInTheWrongStateAreIgnored) {
    TempDir dir;
    fs::path out = dir / "order.pdf";
    JobHandle* h = openJob(out);
    // No page yet: drawing, depth changes and page end do nothing.
    GDICommEx(h, 1, 1);
    DrawSave(h);
    EndRepaint(h);
    EndPaintDraw(h, 0xFF);
    EXPECT_EQ(FinalizeDC(h), 0);
    CopyWorkingAreaEx(h, reinterpret_cast<const std::uint8_t*>("abc"), 3);
    CloseImages(h, nullptr);
    ReleaseDC(h);  // no object open

    EXPECT_EQ(BeginNewPage(h, 200, 100), 1);
    EXPECT_EQ(BeginNewPage(h, 300, 300), 0);  // a page is already open
    GDIPlusHook(h, 1, 0);                       // would land inside the content stream
    DrawSave(h);
    StartRepaint(h, 10, 10, 180, 80);
    EndPaintDraw(h, 0x00FF00);
    SetPath(h, 2);
    EndRepaint(h);
    EXPECT_EQ(FinalizeDC(h), 1);
    EXPECT_EQ(FinalizeDC(h), 0);

    // Left open at the end: the engine closes the page itself.
    EXPECT_EQ(BeginNewPage(h, 100, 100), 1);
    FreePaintHandler(h);

    expectReadersAccept(out);
    RunResult pages = run("qpdf --show-npages " + quote(out.string()));
    EXPECT_EQ(pages.output, "2\n");
    EXPECT_EQ(pixelAt(out, 1, 100, 50), (std::array<int, 3>{0, 255, 0}));
}

TEST(Robustness, AbsurdValuesAndRecordsKeepTheDocumentValid) {
    TempDir dir;
    fs::path out = dir / "absurd.pdf";
    JobOptions o;
    o.colourMode = 9;  // unknown modes fall back to device RGB
    o.minor = -3;
    JobHandle* h = openJob(out, o);
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(BeginNewPage(h, nan, 100), 0);
    EXPECT_EQ(BeginNewPage(h, -5, 100), 0);
    EXPECT_EQ(BeginNewPage(h, 100, 0), 0);
    EXPECT_EQ(BeginNewPage(h, 200, 200), 1);

    GDICommEx(h, nan, inf);
    GDIFuncEx(h, -inf, 1e300);
    DropColor(h);
    ReadBuffer(h, nan, INT_MAX);
    ReadBuffer(h, 1, -7);
    FlushDisk(h, nullptr, 10);
    FlushDisk(h, reinterpret_cast<const std::uint8_t*>("x"), -1);
    ResetGDI(h, nullptr);
    FinalizeConvert(h, nullptr);
    TransferGDIToPDF(h, nullptr);

    std::vector<std::uint8_t> bitmap(sizeof(BitmapHeader) + 64, 0);
    auto* bh = reinterpret_cast<BitmapHeader*>(bitmap.data());
    for (BitmapHeader bad : {BitmapHeader{1 << 30, 1 << 30, 0, 8, 8, 0, 24, 0}, BitmapHeader{8, 8, 0, 8, 8, 0, 7, 0},
                             BitmapHeader{-8, 8, 0, 8, 8, 0, 1, 0}, BitmapHeader{8, 8, 0, 8, 8, 0, 8, 100000},
                             BitmapHeader{8, INT_MIN, 0, 8, 8, 0, 1, 2}}) {
        *bh = bad;
        TransferGDIToPDF(h, reinterpret_cast<PatternBitmap*>(bitmap.data()));
    }
    GInterpret(h, nullptr, 1, 1, 100);
    EXPECT_EQ(EndCustomDraw(h, nullptr, nullptr, nullptr, nullptr), 0);
    FinalizeDC(h);

    BeginDraw(h, -5);
    GetColor(h, -5);
    GDIPlusHook(h, -1, 0);
    GDIPlusHook(h, 0, 0);
    WriteBufferCache(h, -1, -1);  // ignored, the catalog stays
    FreePaintHandler(h);

    std::string pdf = readFile(out);
    EXPECT_EQ(pdf.substr(0, 8), "%PDF-1.7");
    EXPECT_EQ(pdf.find("/Cs1"), std::string::npos);
    expectReadersAccept(out);
}

TEST(Robustness, EmptyDocumentIsStillAValidFile) {
    TempDir dir;
    fs::path out = dir / "empty.pdf";
    JobHandle* h = openJob(out);
    FreePaintHandler(h);
    RunResult check = run("qpdf --check " + quote(out.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_NE(readFile(out).find("/Count 0"), std::string::npos);
}
