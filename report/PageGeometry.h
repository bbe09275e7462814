// Report page geometry, apart from painting: page sizes and stacking, zoom,
// where an item lands on a printed page, the column layout of text items,
// the nine move-and-size zones of an item and its selection marks.
//
// Plain structs and functions; the widgets and the printing code only draw
// and apply what these return. Pixel values are whole numbers, and every
// product is truncated towards zero the way the report has always done it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rugolens::report {

// Page kinds as the pages store them.
inline constexpr uint8_t kPortraitKind = 0;
inline constexpr uint8_t kLandscapeKind = 4;

// A4 in tenths of a millimetre: the logical size a frame is drawn in.
inline constexpr int kA4Short = 2100;
inline constexpr int kA4Long = 2970;

inline constexpr int kDefaultPageGap = 50;

// The book width the shipped styles were laid out in (the report window's
// first size). Pages at 100 % have the size a book this wide gives them, and
// the places of items in style files are pixels of such a page.
inline constexpr int kStyleBookWidth = 980;

struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    int Right() const { return Left + Width; }
    int Bottom() const { return Top + Height; }
    bool operator==(const TRect&) const = default;
};

struct TSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TSize&) const = default;
};

// Truncation towards zero of a product, kept inside the int range.
int Truncate(double value);

// A new page in a book `bookWidth` pixels wide, at `top`: portrait pages take
// 40 % of the width and sit centred, landscape pages 85 % with a fifth of the
// rest on their left.
TRect PortraitPageRect(int bookWidth, int top);
TRect LandscapePageRect(int bookWidth, int top);

// A page of the kind at 100 %, the size style files measure items on.
TSize StylePageSize(uint8_t pageKind);

// Where the next page goes: the gap for the first page, else under the last
// page with the gap (0 when the last child is no page).
int NextPageTop(int pageCount, std::optional<TRect> lastPage, int gap);

// The tops of pages stacked with the gap below the first, whose top stays.
std::vector<int> StackedTops(int firstTop, const std::vector<int>& heights, int gap);

// Zoom by `percent`: each value multiplied by 1 + percent / 100, truncated.
// Pages change only their size; items their place and size.
double ZoomFactor(int percent);
TSize ZoomSize(TSize size, int percent);
TRect ZoomRect(TRect rect, int percent);

// An item's place on a target of w x h when its page is pw x ph on screen.
TRect ProportionalRect(TRect item, TSize page, TSize target);

// An item's bounds on a page of another size, rounded to the nearest pixel so
// that zooming in and out again, or saving and loading at another zoom, gives
// the bounds back; unchanged between equal sizes.
TRect RescaledRect(TRect item, TSize from, TSize to);

// A text item printed: the scaled font size and the line pitch (1.5 times it,
// halved in whole pixels), and the top of line g.
struct TPrintedText {
    int FontPixels = 0;
    int LinePitch = 0;
    int LineTop(int top, int line) const { return top + line * LinePitch; }
};
TPrintedText PrintedTextMetrics(int fontSize, int pageWidth, int targetWidth);

// Columns the automatic layout gives an item `width` pixels wide, or 0 when
// nothing is to be laid out (no font size or column width).
int AutoColumnCount(int width, int fontSize, int columnWidth);

// The entries padded to `columnWidth` characters, n to a line; full lines end
// with CR LF, the remaining entries form a last line without it. Nothing for
// n <= 0 (nullopt). Widths count bytes, as the texts are ANSI.
std::optional<std::string> LayoutColumns(const std::vector<std::string>& entries, int n, int columnWidth);

// The nine zones of an item for moving and sizing with the mouse.
enum class TZone { None, TopLeft, Left, BottomLeft, Top, Inside, Bottom, TopRight, Right, BottomRight };
enum class TZoneCursor { Arrow, SizeNWSE, SizeNESW, SizeHorizontal, SizeVertical };

inline constexpr int kZoneBorder = 5;

// The zone under (x, y) on an item W x H; None outside it.
TZone ZoneAt(int x, int y, int width, int height);
TZoneCursor ZoneCursor(TZone zone);
// The window-manager command that moving or sizing from the zone is known by:
// size plus the edge code, or the drag-move command for the inside.
int ZoneSystemCommand(TZone zone);

// The item's bounds after a drag of (dx, dy) started in `zone`: the inside
// moves, edges and corners size, never below `minimum`.
TRect DragRect(TZone zone, TRect start, int dx, int dy, TSize minimum = {10, 10});

// The selection marks on an item W x H: one open handle at the top left,
// seven filled ones and a dotted rectangle inside.
struct TSelectionMarks {
    TRect OpenHandle;
    std::vector<TRect> FilledHandles;
    TRect Dotted;
};
TSelectionMarks SelectionMarks(int width, int height);

}  // namespace rugolens::report
