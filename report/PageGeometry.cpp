/*
 * Computes the geometry of report pages and their items as plain values: page rectangles for a
 * book width, the tops of stacked pages, zoom, proportional and rounded rescaling, printed font
 * metrics, the column layout of text, and an item's mouse zones, drag results and selection marks.
 * Every function is stateless and independent of the others. Most pass their double results
 * through Truncate, so values drop towards zero and stay inside the int range; RescaledRect rounds
 * first. A page rect's Top and Height feed NextPageTop, and ZoneAt's result drives ZoneCursor,
 * ZoneSystemCommand and DragRect.
 */
#include "report/PageGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rugolens::report {

// NaN is the only value unequal to itself and gives 0. Values beyond the int limits clamp to them,
// so a huge product cannot overflow the cast. Example: -2.7 gives -2, and 554.4 gives 554.
int Truncate(double value) {
    if (!(value == value)) return 0;
    const double t = std::trunc(value);
    if (t >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// At bookWidth 980: width is trunc(0.4 * 980) = 392, height is trunc(392 / 210 * 297) =
// trunc(554.4) = 554, and left is (980 - 392) / 2 = 294. So StylePageSize for a portrait page is
// 392 x 554.
TRect PortraitPageRect(int bookWidth, int top) {
    const int width = Truncate(0.4 * bookWidth);
    const int height = Truncate(width / 210.0 * 297.0);
    return {(bookWidth - width) / 2, top, width, height};
}

// The height keeps the A4 ratio turned sideways. The left offset is a fifth of the spare width by
// integer division, not half of it.
TRect LandscapePageRect(int bookWidth, int top) {
    const int width = Truncate(0.85 * bookWidth);
    const int height = Truncate(width / 297.0 * 210.0);
    return {(bookWidth - width) / 5, top, width, height};
}

TSize StylePageSize(uint8_t pageKind) {
    const TRect r = pageKind == kLandscapeKind ? LandscapePageRect(kStyleBookWidth, 0) : PortraitPageRect(kStyleBookWidth, 0);
    return {r.Width, r.Height};
}

// Example: a last page at top 50 with height 554 and gap 50 puts the next page at 654. An empty
// book starts at the gap itself.
int NextPageTop(int pageCount, std::optional<TRect> lastPage, int gap) {
    if (pageCount == 0) return gap;
    if (!lastPage) return 0;
    return lastPage->Top + lastPage->Height + gap;
}

// Each top after the first is built from the previous computed top, that page's height and the
// gap, so the last height is never used. Example: firstTop 50, heights {554, 554} and gap 50 give
// {50, 654}.
std::vector<int> StackedTops(int firstTop, const std::vector<int>& heights, int gap) {
    std::vector<int> tops;
    tops.reserve(heights.size());
    int top = firstTop;
    for (size_t i = 0; i < heights.size(); ++i) {
        if (i > 0) top = tops[i - 1] + heights[i - 1] + gap;
        tops.push_back(top);
    }
    return tops;
}

// Percent 20 gives 1.2 and -20 gives 0.8. ZoomSize then turns 392 x 554 at 20 into trunc(470.4) x
// trunc(664.8) = 470 x 664.
double ZoomFactor(int percent) { return 1.0 + percent / 100.0; }

TSize ZoomSize(TSize size, int percent) {
    const double f = ZoomFactor(percent);
    return {Truncate(size.Width * f), Truncate(f * size.Height)};
}

TRect ZoomRect(TRect rect, int percent) {
    const double f = ZoomFactor(percent);
    return {Truncate(rect.Left * f), Truncate(rect.Top * f), Truncate(rect.Width * f), Truncate(rect.Height * f)};
}

// A page without a positive size gives an empty rect. Example: Left 98 on a page 392 wide, mapped
// onto a target 4960 wide, gives 98 / 392 * 4960 = 1240.
TRect ProportionalRect(TRect item, TSize page, TSize target) {
    if (page.Width <= 0 || page.Height <= 0) return {};
    const double pw = page.Width;
    const double ph = page.Height;
    return {Truncate(item.Left / pw * target.Width), Truncate(item.Top / ph * target.Height),
            Truncate(target.Width * item.Width / pw), Truncate(target.Height * item.Height / ph)};
}

// Rounding before Truncate keeps small floating errors from always pulling values down by one
// pixel.
TRect RescaledRect(TRect r, TSize from, TSize to) {
    if (from == to || from.Width <= 0 || from.Height <= 0) return r;
    const double fx = static_cast<double>(to.Width) / from.Width, fy = static_cast<double>(to.Height) / from.Height;
    auto near = [](double v) { return Truncate(std::round(v)); };
    return {near(r.Left * fx), near(r.Top * fy), near(r.Width * fx), near(r.Height * fy)};
}

// Example: font size 10 on a page 392 wide, printed 4960 wide, gives trunc(126.5) = 126 pixels and
// a pitch of 126 + 63 = 189. A page width of 0 or less leaves both values 0.
TPrintedText PrintedTextMetrics(int fontSize, int pageWidth, int targetWidth) {
    TPrintedText t;
    if (pageWidth <= 0) return t;
    t.FontPixels = Truncate(static_cast<double>(fontSize) / pageWidth * targetWidth);
    t.LinePitch = t.FontPixels + t.FontPixels / 2;
    return t;
}

// Example: width 392, font 10 and column width 8 give 392 / (10 * 8 * 0.65) = 7.5, truncated to 7,
// plus one for 8 columns.
int AutoColumnCount(int width, int fontSize, int columnWidth) {
    if (fontSize == 0 || columnWidth == 0) return 0;
    return Truncate(width / (fontSize * columnWidth * 0.65)) + 1;
}

// Entries longer than the width are kept whole, and a negative width pads nothing. full counts the
// entries on complete lines: 5 entries at n = 2 give full = 4, so CR LF follows the 2nd and 4th
// entries and the 5th ends the text without it. With 4 entries the text ends with CR LF.
std::optional<std::string> LayoutColumns(const std::vector<std::string>& entries, int n, int columnWidth) {
    if (n <= 0) return std::nullopt;
    std::string text;
    const size_t width = static_cast<size_t>(std::max(columnWidth, 0));
    const size_t perLine = static_cast<size_t>(n);
    const size_t full = entries.size() / perLine * perLine;
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string entry = entries[i];
        if (entry.size() < width) entry.append(width - entry.size(), ' ');
        text += entry;
        if (i < full && (i + 1) % perLine == 0) text += "\r\n";
    }
    return text;
}

// The band is inclusive and 5 pixels wide, and a point exactly on the far edge still counts. Left
// is tested before right and top before bottom, so on an item narrower than twice the band the
// near side wins. Example: at width 8, x = 5 is Left and x = 6 is Right.
TZone ZoneAt(int x, int y, int width, int height) {
    const int b = kZoneBorder;
    if (x < 0 || y < 0 || x > width || y > height) return TZone::None;
    const bool left = x <= b;
    const bool right = !left && x >= width - b;
    const bool top = y <= b;
    const bool bottom = !top && y >= height - b;
    if (left) return top ? TZone::TopLeft : bottom ? TZone::BottomLeft : TZone::Left;
    if (right) return top ? TZone::TopRight : bottom ? TZone::BottomRight : TZone::Right;
    return top ? TZone::Top : bottom ? TZone::Bottom : TZone::Inside;
}

TZoneCursor ZoneCursor(TZone zone) {
    switch (zone) {
    case TZone::TopLeft:
    case TZone::BottomRight: return TZoneCursor::SizeNWSE;
    case TZone::BottomLeft:
    case TZone::TopRight: return TZoneCursor::SizeNESW;
    case TZone::Left:
    case TZone::Right: return TZoneCursor::SizeHorizontal;
    case TZone::Top:
    case TZone::Bottom: return TZoneCursor::SizeVertical;
    default: return TZoneCursor::Arrow;
    }
}

// The eight edge and corner codes run from 1 to 8 on top of kSize. None gives 0.
int ZoneSystemCommand(TZone zone) {
    constexpr int kSize = 61440;
    switch (zone) {
    case TZone::Left: return kSize + 1;
    case TZone::Right: return kSize + 2;
    case TZone::Top: return kSize + 3;
    case TZone::TopLeft: return kSize + 4;
    case TZone::TopRight: return kSize + 5;
    case TZone::Bottom: return kSize + 6;
    case TZone::BottomLeft: return kSize + 7;
    case TZone::BottomRight: return kSize + 8;
    case TZone::Inside: return 61458;
    case TZone::None: break;
    }
    return 0;
}

// West and north edges are limited against the unchanged opposite edge, east and south against it
// as well, since no zone combines west with east or north with south. Example: start {0, 0, 100,
// 100}, zone Left, dx 95 and minimum 10 give left = min(95, 90) = 90 and width 10.
TRect DragRect(TZone zone, TRect start, int dx, int dy, TSize minimum) {
    int left = start.Left, top = start.Top, right = start.Right(), bottom = start.Bottom();
    const bool west = zone == TZone::TopLeft || zone == TZone::Left || zone == TZone::BottomLeft;
    const bool east = zone == TZone::TopRight || zone == TZone::Right || zone == TZone::BottomRight;
    const bool north = zone == TZone::TopLeft || zone == TZone::Top || zone == TZone::TopRight;
    const bool south = zone == TZone::BottomLeft || zone == TZone::Bottom || zone == TZone::BottomRight;
    if (zone == TZone::Inside) return {left + dx, top + dy, start.Width, start.Height};
    if (west) left = std::min(left + dx, right - minimum.Width);
    if (east) right = std::max(right + dx, left + minimum.Width);
    if (north) top = std::min(top + dy, bottom - minimum.Height);
    if (south) bottom = std::max(bottom + dy, top + minimum.Height);
    return {left, top, right - left, bottom - top};
}

// box sorts its corners, so the right-middle handle, given from w to w - 2, still gets a positive
// width. Corner handles and the top and bottom middle handles are 4 x 4, and the side handles are
// 2 wide. At w = 100 the top-middle handle spans 48 to 52.
TSelectionMarks SelectionMarks(int w, int h) {
    auto box = [](int x1, int y1, int x2, int y2) {
        return TRect{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
    };
    TSelectionMarks m;
    m.OpenHandle = box(0, 0, 4, 4);
    m.FilledHandles = {
        box(w / 2 - 2, 0, w / 2 + 2, 4), box(w - 4, 0, w, 4),         box(0, h / 2 - 2, 2, h / 2 + 2),
        box(w, h / 2 - 2, w - 2, h / 2 + 2), box(0, h - 4, 4, h),     box(w / 2 - 2, h - 4, w / 2 + 2, h),
        box(w - 4, h - 4, w, h),
    };
    m.Dotted = box(2, 2, w - 2, h - 2);
    return m;
}

}  // namespace rugolens::report
