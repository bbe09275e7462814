// The report's geometry as numbers: pages, zoom, placement on paper, column
// layout, the move-and-size zones and the selection marks.
#include "report/PageFrame.h"
#include "report/PageGeometry.h"

#include <gtest/gtest.h>

namespace rugolens::report {
namespace {

// The page's left edge is 30 % of the book width in portrait and 3 % in landscape, and its width
// is 40 % or 85 %, both truncated (980 gives 294 and 392, or 29 and 833). The second argument is
// the top; a width of 1 yields an empty page.
TEST(PageGeometry, PagesOfABook) {
    struct Case {
        int bookWidth;
        bool landscape;
        TRect expected;
    } cases[] = {
        {1000, false, {300, 50, 400, 565}},
        {1000, true, {30, 50, 850, 601}},
        {980, false, {294, 50, 392, 554}},
        {980, true, {29, 50, 833, 588}},
        {1, false, {0, 50, 0, 0}},
    };
    for (const Case& c : cases) {
        const TRect r = c.landscape ? LandscapePageRect(c.bookWidth, 50) : PortraitPageRect(c.bookWidth, 50);
        EXPECT_EQ(r, c.expected) << c.bookWidth << (c.landscape ? " landscape" : " portrait");
    }
    // the second page starts under the first with the gap
    EXPECT_EQ(NextPageTop(0, std::nullopt, 50), 50);
    // The next top is the previous page's bottom plus the gap: 50 + 565 + 50 = 665.
    EXPECT_EQ(NextPageTop(1, TRect{300, 50, 400, 565}, 50), 665);
    EXPECT_EQ(NextPageTop(1, std::nullopt, 50), 0);  // the last child is no page
    // The tops accumulate the same way: 50, then 50 + 565 + 50 = 665, then 665 + 601 + 50 = 1316.
    EXPECT_EQ(StackedTops(50, {565, 601, 565}, 50), (std::vector<int>{50, 665, 1316}));
}

TEST(PageGeometry, ZoomInThenOutLeavesNinetySixPercentLessTruncation) {
    const TSize page{400, 565};
    const TSize in = ZoomSize(page, 20);
    EXPECT_EQ(in, (TSize{480, 678}));
    EXPECT_EQ(ZoomSize(in, -20), (TSize{384, 542}));  // 96 % of 400 and 565 (542.4), truncated
    const TRect item{33, 47, 101, 59};
    // Every coordinate is scaled by 1.2 and truncated: 33 becomes 39.6 then 39, and 59 becomes
    // 70.8 then 70.
    EXPECT_EQ(ZoomRect(item, 20), (TRect{39, 56, 121, 70}));
    // Shrinking by 0.8 afterwards truncates again (39 gives 31.2, so 31), which leaves the rect
    // smaller than the original.
    EXPECT_EQ(ZoomRect(ZoomRect(item, 20), -20), (TRect{31, 44, 96, 56}));
}

// Each coordinate is scaled by the target over the page size and truncated: 50 * 7016 / 565 =
// 620.9 gives 620, and 100 * 7016 / 565 gives 1241.
TEST(PageGeometry, ProportionalPlacementOnPaper) {
    struct Case {
        TRect item;
        TSize page, target;
        TRect expected;
    } cases[] = {
        {{40, 50, 200, 100}, {400, 565}, {4960, 7016}, {496, 620, 2480, 1241}},
        {{0, 0, 400, 565}, {400, 565}, {800, 1130}, {0, 0, 800, 1130}},
        {{-10, 3, 7, 7}, {400, 565}, {1000, 1000}, {-25, 5, 17, 12}},  // truncated towards zero
        {{10, 10, 10, 10}, {0, 565}, {1000, 1000}, {0, 0, 0, 0}},      // a page of no width places nothing
    };
    for (const Case& c : cases) EXPECT_EQ(ProportionalRect(c.item, c.page, c.target), c.expected);

    // printed text: Arial 10 with a pitch of 1.5 times the scaled font size
    const TPrintedText t = PrintedTextMetrics(12, 400, 4960);
    EXPECT_EQ(t.FontPixels, 148);
    EXPECT_EQ(t.LinePitch, 222);
    EXPECT_EQ(t.LineTop(100, 3), 766);
    EXPECT_EQ(PrintedTextMetrics(12, 400, 4967).LinePitch, 223);  // 149 + 74, the half truncated
}

TEST(PageGeometry, ColumnLayout) {
    // At 194 the quotient truncates to 0, giving one column; at 390 it is 2, giving three. A
    // second argument of 0 gives no columns.
    EXPECT_EQ(AutoColumnCount(300, 12, 25), 2);  // Trunc(300 / 195) + 1
    EXPECT_EQ(AutoColumnCount(194, 12, 25), 1);
    EXPECT_EQ(AutoColumnCount(390, 12, 25), 3);
    EXPECT_EQ(AutoColumnCount(300, 0, 25), 0);

    const std::vector<std::string> e{"a", "bb", "c", "dd", "e"};
    const std::string pad = std::string(24, ' ');
    // Entries are padded to 25 characters and each full line ends with CRLF. The partial last line
    // does not.
    EXPECT_EQ(*LayoutColumns(e, 2, 25), "a" + pad + "bb" + pad.substr(1) + "\r\n" + "c" + pad + "dd" +
                                            pad.substr(1) + "\r\n" + "e" + pad);
    EXPECT_EQ(*LayoutColumns({"a", "b"}, 1, 3), "a  \r\nb  \r\n");  // full lines only
    // An entry longer than the width is kept whole and not padded. Zero columns yields no value,
    // and no entries yield an empty string.
    EXPECT_EQ(*LayoutColumns({"longer than three"}, 2, 3), "longer than three");
    EXPECT_FALSE(LayoutColumns(e, 0, 25).has_value());
    EXPECT_EQ(*LayoutColumns({}, 3, 25), "");
}

// On a 200 by 100 rectangle, each corner zone reaches 5 pixels from its corner (6,0 is already
// Top). Points past the right edge or left of 0 give None with the arrow cursor and command 0.
TEST(PageGeometry, TheNineZones) {
    struct Case {
        int x, y;
        TZone zone;
        TZoneCursor cursor;
        int command;
    } cases[] = {
        {0, 0, TZone::TopLeft, TZoneCursor::SizeNWSE, 61444},     {5, 5, TZone::TopLeft, TZoneCursor::SizeNWSE, 61444},
        {3, 40, TZone::Left, TZoneCursor::SizeHorizontal, 61441}, {5, 95, TZone::BottomLeft, TZoneCursor::SizeNESW, 61447},
        {6, 0, TZone::Top, TZoneCursor::SizeVertical, 61443},     {50, 50, TZone::Inside, TZoneCursor::Arrow, 61458},
        {6, 6, TZone::Inside, TZoneCursor::Arrow, 61458},         {194, 94, TZone::Inside, TZoneCursor::Arrow, 61458},
        {100, 100, TZone::Bottom, TZoneCursor::SizeVertical, 61446},
        {195, 5, TZone::TopRight, TZoneCursor::SizeNESW, 61445},  {200, 50, TZone::Right, TZoneCursor::SizeHorizontal, 61442},
        {200, 100, TZone::BottomRight, TZoneCursor::SizeNWSE, 61448},
        {201, 50, TZone::None, TZoneCursor::Arrow, 0},            {-1, 50, TZone::None, TZoneCursor::Arrow, 0},
    };
    for (const Case& c : cases) {
        const TZone z = ZoneAt(c.x, c.y, 200, 100);
        EXPECT_EQ(z, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(ZoneCursor(z), c.cursor) << c.x << "," << c.y;
        EXPECT_EQ(ZoneSystemCommand(z), c.command) << c.x << "," << c.y;
    }
}

TEST(PageGeometry, DraggingMovesAndSizes) {
    const TRect r{100, 100, 200, 100};
    EXPECT_EQ(DragRect(TZone::Inside, r, -30, 20), (TRect{70, 120, 200, 100}));
    EXPECT_EQ(DragRect(TZone::BottomRight, r, 15, -10), (TRect{100, 100, 215, 90}));
    EXPECT_EQ(DragRect(TZone::TopLeft, r, 15, -10), (TRect{115, 90, 185, 110}));
    // The width stops at 10 and the right edge stays at 300, so x becomes 290 rather than 600.
    EXPECT_EQ(DragRect(TZone::Left, r, 500, 99), (TRect{290, 100, 10, 100}));  // never below the minimum
    EXPECT_EQ(DragRect(TZone::Top, r, 7, -5), (TRect{100, 95, 200, 105}));
}

TEST(PageGeometry, SelectionMarks) {
    // Marks for a 101 by 51 item: the centre handles use the halves truncated (50 and 25), and the
    // dotted rectangle is inset 2 pixels on each side, 97 by 47.
    const TSelectionMarks m = SelectionMarks(101, 51);
    EXPECT_EQ(m.OpenHandle, (TRect{0, 0, 4, 4}));
    ASSERT_EQ(m.FilledHandles.size(), 7u);
    EXPECT_EQ(m.FilledHandles[0], (TRect{48, 0, 4, 4}));   // W/2 is 50
    EXPECT_EQ(m.FilledHandles[3], (TRect{99, 23, 2, 4}));  // (W, H/2 - 2)-(W - 2, H/2 + 2)
    EXPECT_EQ(m.FilledHandles[6], (TRect{97, 47, 4, 4}));
    EXPECT_EQ(m.Dotted, (TRect{2, 2, 97, 47}));
}

TEST(PageFrame, TextsAndLinesOfBothFrames) {
    TFrameTexts t;
    t.Title = "Lab 3";
    t.Cutoff = "0.8mm";
    t.Range = "±40μm";
    t.Operator = "Li";
    t.RowDate = "2024-05-06";
    const TFrameDrawing p = PortraitFrame(t);
    // The portrait sheet is 2100 by 2970 with a border inset 100 on every side. "Range:" carries
    // no space after its colon, while "Operator: " does.
    EXPECT_EQ(p.Sheet, (TSize{2100, 2970}));
    EXPECT_EQ(p.Border, (TRect{100, 100, 1900, 2770}));
    EXPECT_EQ(p.Lines.size(), 4u);
    EXPECT_EQ(p.Texts[0].Text, "Lab 3");
    EXPECT_EQ(p.Texts[0].Height, 48);
    EXPECT_EQ(p.Texts[3].Text, "Range:±40μm");
    EXPECT_EQ(p.Texts[5].Text, "Operator: Li");
    EXPECT_EQ(p.Texts[5].Y, 2810);

    const TFrameDrawing l = LandscapeFrame(t);
    EXPECT_EQ(l.Sheet, (TSize{2970, 2100}));
    // The landscape frame ends with a rotated "binding" text and a dashed line at x 150 that spans
    // the full 2970 height.
    EXPECT_EQ(l.Texts[0].Text, "Report of Surface Roughness Tester   ");  // fixed, whatever the title
    EXPECT_EQ(l.Texts[3].Text, "Datatime: 2024-05-06");
    EXPECT_TRUE(l.Texts.back().Rotated);
    EXPECT_EQ(l.Texts.back().Text, "binding");
    EXPECT_TRUE(l.Lines.back().Dashed);
    EXPECT_EQ(l.Lines.back(), (TFrameLine{150, 0, 150, 2970, true}));
}

}  // namespace
}  // namespace rugolens::report
