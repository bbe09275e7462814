/*
 * Converts report styles between TStyle and INI text, and maps item kinds to the class names
 * written beside them. ReadStyle checks the page limit, page kind, item count, page numbers, kinds
 * and bounds, keeping the items read before the first bad one. StyleText writes the same keys back
 * but applies none of those limits, so a style it writes can still stop at those limits when read.
 * StyleFileName picks the file a chosen style name is saved to.
 */
#include "report/StyleFile.h"

namespace rugolens::report {

// Relies on the item kinds running without gaps from 1 to 13.
bool IsItemKind(int classId) { return classId >= kProfileChart && classId <= kStatisticsText; }

std::string ClassNameOf(int classId) {
    switch (classId) {
    case kParameterTable:
    case kRkText:
    case kVerdictText:
    case kStatisticsText: return "TMemo2";
    case kFreeText: return "TTextMemo";
    case kPicture: return "TEditImage";
    // Chart kinds (1 to 4, 8, 9 and 11) fall through to here. Kind 0, negative kinds and kinds
    // above 13 give an empty name.
    default: return IsItemKind(classId) ? "TChart2" : std::string();
    }
}

TStyleRead ReadStyle(const IniFile& ini) {
    TStyleRead r;
    const int pages = ini.ReadInteger("Books", "PageNum", 0);
    r.Style.PageKind = ini.ReadInteger("Books", "Pagekind", 0);
    // Checked before the page kind. PageNum 500 returns an empty style with no pages or items, and
    // its message carries its own closing sentence.
    if (pages > kMaxStylePages) {
        r.Problem = "The style asks for " + std::to_string(pages) + " pages; a book holds at most " +
                    std::to_string(kMaxStylePages) + ". The style is not loaded.";
        r.Style = {};
        return r;
    }
    const bool knownKind = r.Style.PageKind == kStylePortrait || r.Style.PageKind == kStyleLandscape;
    // An unknown kind, or a PageNum of 0 or less, gives 0 pages while keeping PageKind as read.
    // Then any item fails the page check below; for example Pagekind 2 with Comp1 gives "page 0 is
    // not in a book of 0 pages".
    r.Style.PageCount = knownKind && pages > 0 ? pages : 0;
    const int count = ini.ReadInteger("Books", "ComponentNum", 0);
    // A ComponentNum of 0 or less reads no items. ComponentNum 5000 reads Comp1 to Comp1000 and
    // stops at Comp1001.
    for (int i = 1; i <= count; ++i) {
        const std::string section = "Comp" + std::to_string(i);
        if (i > kMaxStyleItems) {
            r.Problem = section + ": a book holds at most " + std::to_string(kMaxStyleItems) + " items.";
            break;
        }
        TStyleItem item;
        item.PageNumber = ini.ReadInteger(section, "pagenum", 0);
        item.ClassId = ini.ReadInteger(section, "classid", 0);
        if (item.PageNumber < 0 || item.PageNumber >= r.Style.PageCount) {
            r.Problem = section + ": page " + std::to_string(item.PageNumber) + " is not in a book of " +
                        std::to_string(r.Style.PageCount) + " pages.";
            break;
        }
        if (!IsItemKind(item.ClassId)) {
            r.Problem = section + ": " + std::to_string(item.ClassId) + " is no item kind.";
            break;
        }
        item.Left = ini.ReadInteger(section, "Left", 0);
        item.Top = ini.ReadInteger(section, "top", 0);
        item.Width = ini.ReadInteger(section, "width", 0);
        item.Height = ini.ReadInteger(section, "height", 0);
        // Left and Top may range from -100000 to 100000, while Width and Height must fall between
        // 0 and 100000.
        auto inside = [](int v, int lo) { return v >= lo && v <= kMaxItemCoordinate; };
        if (!inside(item.Left, -kMaxItemCoordinate) || !inside(item.Top, -kMaxItemCoordinate) ||
            !inside(item.Width, 0) || !inside(item.Height, 0)) {
            r.Problem = section + ": the bounds " + std::to_string(item.Left) + ", " + std::to_string(item.Top) +
                        ", " + std::to_string(item.Width) + " x " + std::to_string(item.Height) +
                        " do not fit a page.";
            break;
        }
        r.Style.Items.push_back(item);
    }
    // Added for every break in the loop. The page-limit return above does not reach this line.
    if (!r.Problem.empty()) r.Problem += " The rest of the style is not loaded.";
    return r;
}

// Uses the same key spellings ReadStyle reads, such as "Left" capitalised and "top" in lower case.
// "classname" is written only for readers of the file, since ReadStyle ignores it.
std::string StyleText(const TStyle& style) {
    IniFile ini;
    ini.WriteInteger("Books", "Pagekind", style.PageKind);
    ini.WriteInteger("Books", "PageNum", style.PageCount);
    ini.WriteInteger("Books", "ComponentNum", static_cast<int>(style.Items.size()));
    int n = 0;
    for (const TStyleItem& item : style.Items) {
        const std::string section = "Comp" + std::to_string(++n);
        ini.WriteString(section, "classname", ClassNameOf(item.ClassId));
        ini.WriteInteger(section, "classid", item.ClassId);
        ini.WriteInteger(section, "pagenum", item.PageNumber);
        ini.WriteInteger(section, "Left", item.Left);
        ini.WriteInteger(section, "top", item.Top);
        ini.WriteInteger(section, "width", item.Width);
        ini.WriteInteger(section, "height", item.Height);
    }
    return ini.Text();
}

std::string StyleFileName(const std::string& name) {
    const std::string ext = ".ini";
    // The suffix compare is case-sensitive, so only a name ending in exactly ".ini" is kept as it
    // is.
    if (name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0) return name;
    return name + ext;
}

}  // namespace rugolens::report
