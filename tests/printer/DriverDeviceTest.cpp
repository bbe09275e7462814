// The driver's entry, its device and surface, the page lifecycle and the
// private escapes.
#include "tests/printer/DriverTestSupport.h"

#include <cmath>
#include <cstring>

using namespace drivertest;
using scrivex::PdfDevMode;

TEST(DriverEntry, TableAndQueries) {
    DRVENABLEDATA table{};
    // An older interface version and an 8-byte buffer are both refused; only the NT5 version with
    // the full structure size fills the table.
    EXPECT_FALSE(DrvEnableDriver(0x10000, sizeof table, &table));
    EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, 8, &table));
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5, sizeof table, &table));
    EXPECT_EQ(table.iDriverVersion, 0x20000u);
    // The table holds 21 entries, DrvEnablePDEV first and DrvGetGlyphMode at index 20, so adding
    // an entry point changes this count.
    ASSERT_EQ(table.c, 21u);
    EXPECT_EQ(table.pdrvfn[0].iFunc, INDEX_DrvEnablePDEV);
    EXPECT_EQ(table.pdrvfn[20].iFunc, INDEX_DrvGetGlyphMode);

    ULONG needed = 0, value = 0;
    // A 2-byte buffer cannot hold the ULONG answer: the call fails, reports 4 bytes needed and
    // sets ERROR_INSUFFICIENT_BUFFER. Query index 2 sets ERROR_INVALID_PARAMETER instead.
    EXPECT_FALSE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 2, &needed));
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(EngGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_TRUE(DrvQueryDriverInfo(DRVQUERY_USERMODE, &value, 4, &needed));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(DrvQueryDriverInfo(2, &value, 4, &needed));
    EXPECT_EQ(EngGetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(DrvGetGlyphMode(nullptr, nullptr), ULONG(FO_HGLYPHS));
}

// Expected sizes are the printable area at the record's resolution, truncated. Custom 210 x 297 mm
// paper with a 10 mm margin at 600 dpi gives 190 / 25.4 * 600 = 4488.2, so 4488 wide, and 277 mm
// gives 6543 high. The 10 mm offset is 236.2, so 236.
TEST(DriverDevice, SurfaceAndCapsFollowPaperMarginAndResolution) {
    struct Case {
        const char* what;
        std::int16_t paper, width, length, orientation, quality;
        std::int32_t margin;
        LONG surfaceW, surfaceH, offset;
    };
    // A listed paper ignores the 100 set here: 297 - 12.6 = 284.4 mm gives 6718 and 197.4 mm gives
    // 4662. A custom paper with no extent comes out as A4 at 300 dpi (2331 x 3359). Resolution 0
    // gives the 600 dpi figures. Two 40 mm margins on 50 mm paper are dropped, leaving the whole
    // 1181-pixel sheet at offset 0.
    const Case cases[] = {
        {"custom paper, margin 100", 256, 2100, 2970, 1, 600, 100, 4488, 6543, 236},
        {"A4 landscape", 9, 0, 0, 2, 600, 100, 6718, 4662, 148},  // listed paper: margin 63
        {"custom paper without extent", 256, 0, 0, 1, 300, 63, 2331, 3359, 74},
        {"hostile resolution 0", 9, 0, 0, 1, 0, 63, 4662, 6718, 148},
        {"margin wider than the paper", 256, 500, 500, 1, 600, 400, 1181, 1181, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfDevMode r = defaultRecord();
        // The paper, orientation and quality fields are flagged as set, so the values written
        // below are read in place of the record's defaults.
        r.dm.dmFields |= scrivex::DM_PAPERWIDTH | scrivex::DM_PAPERLENGTH | scrivex::DM_PRINTQUALITY |
                         scrivex::DM_ORIENTATION;
        r.dm.dmPaperSize = c.paper;
        r.dm.dmPaperWidth = c.width;
        r.dm.dmPaperLength = c.length;
        r.dm.dmOrientation = c.orientation;
        r.dm.dmPrintQuality = c.quality;
        r.settings.margin = c.margin;
        auto s = openDevice(r);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->surface()->sizlBitmap.cx, c.surfaceW);
        EXPECT_EQ(s->surface()->sizlBitmap.cy, c.surfaceH);
        EXPECT_EQ(s->surface()->iType, STYPE_DEVICE);
        // The horizontal resolution in the caps equals the surface width, so caps and surface
        // describe the same printable area.
        EXPECT_EQ(s->caps().ulHorzRes, ULONG(c.surfaceW));
        EXPECT_EQ(s->caps().ptlPhysOffset.x, c.offset);
        EXPECT_EQ(s->info().flGraphicsCaps, 0x211Fu);
        EXPECT_NE(s->info().hpalDefault, nullptr);
    }
}

TEST(DriverDevice, CapsAtHalfScale) {
    PdfDevMode r = defaultRecord();
    // At 50 % scale the logical resolution halves to 300 dpi. The physical size stays the whole A4
    // sheet at 600 dpi: 210 mm gives 4960 and 297 mm gives 7015.
    r.dm.dmScale = 50;
    auto s = openDevice(r);
    ASSERT_TRUE(s);
    const GDIINFO& g = s->caps();
    EXPECT_EQ(g.ulVersion, 0x400u);
    EXPECT_EQ(g.ulTechnology, ULONG(DT_RASPRINTER));
    EXPECT_EQ(g.ulLogPixelsX, 300u);
    // A negative size is in micrometres: the printable height of -2844 tenths of a millimetre
    // times 100, doubled by the 50 % scale, which is the factor 10000 / 50.
    EXPECT_EQ(g.ulVertSize, (126 - 2970) * 10000 / 50);
    EXPECT_EQ(g.szlPhysSize.cx, 4960);
    EXPECT_EQ(g.szlPhysSize.cy, 7015);
    EXPECT_EQ(g.ulAspectXY, 848u);
    EXPECT_EQ(g.denStyleStep, 24);
    EXPECT_EQ(g.flTextCaps, 0x19F7u);
    EXPECT_EQ(g.ciDevice.Red.x, 6380);
    EXPECT_EQ(g.ciDevice.MagentaInYellowDye, 10000);
    EXPECT_EQ(s->info().iDitherFormat, ULONG(BMF_24BPP));
}

TEST(DriverDevice, DeviceOriginLiesOneMarginInFromTheCorner) {
    enginetest::TempDir dir;
    PdfDevMode r = defaultRecord();
    r.dm.dmPaperSize = 256;
    r.dm.dmPaperWidth = 2100;
    r.dm.dmPaperLength = 2970;
    r.settings.margin = 100;
    auto s = openDevice(r);
    ASSERT_TRUE(s);
    // The printable width in micrometres, negated: 190 mm of the 210 mm sheet after two 10 mm
    // margins.
    EXPECT_EQ(s->caps().ulHorzSize, (200 - 2100) * 100);
    path out = dir / "origin.pdf";
    ASSERT_TRUE(s->startDoc(u"origin", 1));
    ASSERT_TRUE(setDocInfo(*s, out));
    ASSERT_TRUE(s->startPage());
    // A 600 x 600 pixel square at the origin: one inch from 100 tenths of a millimetre in.
    ddi::Path square;
    // 600 pixels at 600 dpi is 72 points, and the 10 mm margin is 28.34645 points, where the
    // rectangle starts.
    square.addRectangle(0, 0, 600, 600);
    ddi::Clip none = ddi::Clip::none(s->bounds());
    ddi::Brush black = ddi::Brush::solid(0);
    ASSERT_TRUE(s->fillPath(square, none, black, FP_WINDINGMODE));
    ASSERT_TRUE(s->sendPage());
    ASSERT_TRUE(s->endDoc());
    std::string plain = enginetest::uncompressed(out);
    // y is flipped by the engine: 841.88976 - 28.34645 = 813.54330.
    EXPECT_NE(plain.find("28.34645 813.54330 72.00000 -72.00000 re"), std::string::npos) << plain.substr(0, 1500);
}

TEST(DriverDevice, PrivateEscapes) {
    auto s = openDevice(defaultRecord());
    ASSERT_TRUE(s);
    struct Query {
        std::uint32_t code;
        ULONG answer;
    };
    // Each private code is reported as supported; code 0x10005 and QUERYESCSUPPORT itself are not.
    for (Query q : {Query{ESC_GET_SETTINGS, 1}, Query{ESC_SET_DOCINFO, 1}, Query{ESC_SET_TARGET_PATH, 1},
                    Query{ESC_SET_EXISTING_FILE_ACTION, 1}, Query{0x10005, 0}, Query{QUERYESCSUPPORT, 0}}) {
        EXPECT_EQ(s->escape(QUERYESCSUPPORT, 4, &q.code), q.answer) << std::hex << q.code;
    }
    std::uint32_t code = 8;
    // The drawing escape accepts codes 8 and 4116 but refuses ESC_GET_SETTINGS, which the plain
    // escape above does support.
    EXPECT_TRUE(s->drawEscape(QUERYESCSUPPORT, 4, &code));
    code = 4116;
    EXPECT_TRUE(s->drawEscape(QUERYESCSUPPORT, 4, &code));
    code = ESC_GET_SETTINGS;
    EXPECT_FALSE(s->drawEscape(QUERYESCSUPPORT, 4, &code));

    // The target path goes in exactly 520 bytes; other sizes change nothing.
    char16_t path[261] = u"/home/user/out.pdf";
    // 520 bytes is 260 UTF-16 units. 518 and 522 are refused, and the stored path stays empty.
    EXPECT_EQ(s->escape(ESC_SET_TARGET_PATH, 518, path), 0u);
    EXPECT_EQ(s->escape(ESC_SET_TARGET_PATH, 522, path), 0u);
    EXPECT_EQ(scrivex::PoolString(settingsOf(*s).settings, scrivex::PoolEntry::TargetPath), u"");
    EXPECT_EQ(s->escape(ESC_SET_TARGET_PATH, 520, path), 1u);
    // An unterminated path is cut at its slot.
    char16_t full[260];
    std::fill(std::begin(full), std::end(full), u'a');
    // 260 units with no terminator are taken whole, so the stored string is exactly 260 long.
    EXPECT_EQ(s->escape(ESC_SET_TARGET_PATH, 520, full), 1u);
    EXPECT_EQ(scrivex::PoolString(settingsOf(*s).settings, scrivex::PoolEntry::TargetPath).size(), 260u);

    std::uint8_t action = 2;
    // Action 2 is accepted. Value 9 and a 2-byte input are both refused, and the stored 2 stays in
    // place.
    EXPECT_EQ(s->escape(ESC_SET_EXISTING_FILE_ACTION, 1, &action), 1u);
    action = 9;
    EXPECT_EQ(s->escape(ESC_SET_EXISTING_FILE_ACTION, 1, &action), 0u);
    EXPECT_EQ(s->escape(ESC_SET_EXISTING_FILE_ACTION, 2, &action), 0u);
    EXPECT_EQ(settingsOf(*s).settings.existingFileAction, 2);

    scrivex::DocInfoRecord info = enginetest::docInfo("/tmp/x.pdf", "Title");
    // A record one byte short or a null buffer is refused. The full record stores title and
    // written path, and the settings still validate afterwards.
    EXPECT_EQ(s->escape(ESC_SET_DOCINFO, sizeof info - 1, &info), 0u);
    EXPECT_EQ(s->escape(ESC_SET_DOCINFO, sizeof info, nullptr), 0u);
    EXPECT_EQ(s->escape(ESC_SET_DOCINFO, sizeof info, &info), 1u);
    PdfDevMode after = settingsOf(*s);
    EXPECT_EQ(scrivex::PoolString(after.settings, scrivex::PoolEntry::Title), u"Title");
    EXPECT_EQ(scrivex::PoolString(after.settings, scrivex::PoolEntry::WrittenPath), u"/tmp/x.pdf");
    EXPECT_TRUE(scrivex::ValidateSettings(after.settings));

    // With no output buffer the call answers 1, a 100-byte buffer is refused, and code 0x10009
    // answers 0.
    EXPECT_EQ(s->escape(ESC_GET_SETTINGS, 0, nullptr, 0, nullptr), 1u);
    std::vector<std::uint8_t> small(100);
    EXPECT_EQ(s->escape(ESC_GET_SETTINGS, 0, nullptr, 100, small.data()), 0u);
    EXPECT_EQ(s->escape(0x10009, 0, nullptr), 0u);
}

TEST(DriverDevice, PageLifecycleMakesOnePagePerStartAndSurvivesReset) {
    enginetest::TempDir dir;
    PdfDevMode r = defaultRecord();
    r.dm.dmOrientation = 2;
    auto s = openDevice(r);
    ASSERT_TRUE(s);
    path out = dir / "pages.pdf";
    ASSERT_TRUE(s->startDoc(u"pages", 3));
    ASSERT_TRUE(setDocInfo(*s, out));
    EXPECT_TRUE(s->startPage());
    EXPECT_TRUE(s->startPage());  // already begun: no second page
    EXPECT_TRUE(s->sendPage());
    // A reset between pages keeps the job and the strings stored for it.
    ASSERT_TRUE(s->reset(&r, sizeof r));
    EXPECT_EQ(scrivex::PoolString(settingsOf(*s).settings, scrivex::PoolEntry::WrittenPath), out.u16string());
    EXPECT_TRUE(s->startPage());
    EXPECT_TRUE(s->sendPage());
    EXPECT_TRUE(s->endDoc());
    // Two sendPage calls give two pages, because the repeated startPage opened no page of its own.
    EXPECT_EQ(pageCount(out), 2);
    std::string plain = enginetest::uncompressed(out);
    // Orientation 2 swaps the A4 sides: 841.88976 x 595.27559 points is 297 x 210 mm.
    EXPECT_NE(plain.find("/MediaBox [ 0 0 841.88976 595.27559 ]"), std::string::npos) << plain.substr(0, 2000);

    // Without a writable output the page cannot begin, and the end says no file was written.
    auto bad = openDevice(defaultRecord());
    // startDoc and setDocInfo accept the unwritable path. The failure first shows at startPage and
    // repeats on a second try.
    ASSERT_TRUE(bad->startDoc(u"nowhere", 4));
    ASSERT_TRUE(setDocInfo(*bad, "/nonexistent-dir/x.pdf"));
    EXPECT_FALSE(bad->startPage());
    EXPECT_FALSE(bad->startPage());
    EXPECT_FALSE(bad->endDoc());

    // Entry points reached without a device refuse.
    SURFOBJ orphan{};
    // A zeroed SURFOBJ has a null device handle and the second call gets no surface at all, so
    // both return false.
    EXPECT_FALSE(DrvStartPage(&orphan));
    EXPECT_FALSE(DrvSendPage(nullptr));
}
