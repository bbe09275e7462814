// Report style files: the layout of a book (page orientation, page count and
// the kind and place of every item) as an INI file.
//
//   [Books]  Pagekind = 0 portrait | 1 landscape, PageNum, ComponentNum
//   [CompN]  classname, classid, pagenum (from 0), Left, top, width, height
//
// Reading follows the loader of the report window: pages first, then the
// items in order until the first one that cannot be placed; what stopped the
// load is said in Problem. No Qt here, so the reader can be fuzzed.
#pragma once

#include "platform/IniFile.h"

#include <string>
#include <vector>

namespace rugolens::report {

// Item kinds (ClassId).
enum TItemKind : int {
    kProfileChart = 1,
    kRoughnessChart = 2,
    kProfileAndRoughnessChart = 3,
    kMrChart = 4,
    kParameterTable = 5,
    kFreeText = 6,
    kPicture = 7,
    kRkChart = 8,
    kBaselineRkChart = 9,
    kRkText = 10,
    kTorranceChart = 11,
    // One part's verdict against a tolerance and the statistics of the
    // parameters it names; a dash without a tolerance.
    kVerdictText = 12,
    kStatisticsText = 13,
};

bool IsItemKind(int classId);
// "TChart2", "TMemo2", "TTextMemo" or "TEditImage"; empty for no kind.
std::string ClassNameOf(int classId);

struct TStyleItem {
    int ClassId = 0;
    int PageNumber = 0;  // from 0
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TStyleItem&) const = default;
};

// Style page kinds: 0 portrait, 1 landscape; other values make no pages.
inline constexpr int kStylePortrait = 0;
inline constexpr int kStyleLandscape = 1;

// Limits against files that would make the book unusable.
inline constexpr int kMaxStylePages = 200;
inline constexpr int kMaxItemCoordinate = 100000;
inline constexpr int kMaxStyleItems = 1000;

struct TStyle {
    int PageKind = kStylePortrait;
    int PageCount = 0;
    std::vector<TStyleItem> Items;  // page order, then child order
    bool operator==(const TStyle&) const = default;
};

struct TStyleRead {
    TStyle Style;          // the pages and the items before the first that stopped the load
    std::string Problem;   // empty when every item listed was read
};

// Reads a style. A file without [Books] reads as a book without pages.
TStyleRead ReadStyle(const IniFile& ini);

// The INI text of a style (CR LF line ends).
std::string StyleText(const TStyle& style);

// The file a style chosen as `name` is saved to: ".ini" is appended unless
// the name ends in exactly ".ini" (so "report.INI" becomes "report.INI.ini").
std::string StyleFileName(const std::string& name);

}  // namespace rugolens::report
