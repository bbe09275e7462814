// Style files: what is written, what reads back, and what a damaged or
// hostile file does to the load.
#include "report/StyleFile.h"

#include <gtest/gtest.h>

namespace rugolens::report {
namespace {

// Two landscape pages and four items, read as {class id, page, left, top, width, height} in the
// same order as the case-insensitive test. The third item's negative left must survive the round
// trip, and the fourth sits on page index 1, the second page.
TStyle TwoPageStyle() {
    TStyle s;
    s.PageKind = kStyleLandscape;
    s.PageCount = 2;
    s.Items = {{1, 0, 10, 20, 300, 150}, {5, 0, 10, 180, 300, 100}, {6, 0, -4, 5, 80, 40}, {7, 1, 1, 2, 3, 4}};
    return s;
}

// Checks the written text with the same ini reader the loader uses. The landscape kind is stored
// as Pagekind 1, and items become sections Comp1 to Comp4 numbered from 1. Their pagenum stays
// 0-based, and each class id is written as a class name.
TEST(StyleFile, WrittenAsTheLoaderReadsIt) {
    const std::string text = StyleText(TwoPageStyle());
    const IniFile ini = IniFile::FromText(text);
    EXPECT_EQ(ini.ReadInteger("Books", "Pagekind", -1), 1);
    EXPECT_EQ(ini.ReadInteger("Books", "PageNum", -1), 2);
    EXPECT_EQ(ini.ReadInteger("Books", "ComponentNum", -1), 4);
    EXPECT_EQ(ini.ReadString("Comp1", "classname"), "TChart2");
    EXPECT_EQ(ini.ReadString("Comp2", "classname"), "TMemo2");
    EXPECT_EQ(ini.ReadString("Comp3", "classname"), "TTextMemo");
    EXPECT_EQ(ini.ReadString("Comp4", "classname"), "TEditImage");
    EXPECT_EQ(ini.ReadInteger("Comp4", "pagenum", -1), 1);
    EXPECT_FALSE(ini.SectionExists("Comp5"));
    // Lines end in CRLF.
    EXPECT_NE(text.find("\r\n"), std::string::npos);

    const TStyleRead back = ReadStyle(ini);
    EXPECT_EQ(back.Problem, "");
    EXPECT_EQ(back.Style, TwoPageStyle());
}

TEST(StyleFile, KeysAreFoundWithoutRegardToCase) {
    const TStyleRead r = ReadStyle(IniFile::FromText(
        "[BOOKS]\npagekind=0\npagenum=1\ncomponentnum=1\n[comp1]\nCLASSID=5\nPAGENUM=0\nleft=3\nTOP=4\nWidth=5\nHEIGHT=6\n"));
    EXPECT_EQ(r.Problem, "");
    ASSERT_EQ(r.Style.Items.size(), 1u);
    EXPECT_EQ(r.Style.Items[0], (TStyleItem{5, 0, 3, 4, 5, 6}));
}

// Each case gives the number of items loaded before the load stops, the page count kept, and how
// the problem text must begin; a non-empty problem must also say "not loaded".
TEST(StyleFile, LoadingStopsAtTheFirstItemThatCannotBePlaced) {
    struct Case {
        const char* name;
        std::string text;
        size_t itemsRead;
        int pages;
        std::string problemStart;
    };
    std::vector<Case> cases = {
        {"no Books section", "[Comp1]\nclassid=1\n", 0, 0, ""},
        {"item on a third page", "[Books]\nPageNum=2\nComponentNum=3\n[Comp1]\nclassid=1\n[Comp2]\nclassid=2\npagenum=2\n[Comp3]\nclassid=3\n",
         1, 2, "Comp2: page 2 is not in a book of 2 pages."},
        {"negative page", "[Books]\nPageNum=1\nComponentNum=1\n[Comp1]\nclassid=1\npagenum=-1\n", 0, 1, "Comp1: page -1"},
        {"no such kind", "[Books]\nPageNum=1\nComponentNum=2\n[Comp1]\nclassid=11\n[Comp2]\nclassid=14\n", 1, 1,
         "Comp2: 14 is no item kind."},
        {"missing section", "[Books]\nPageNum=1\nComponentNum=2\n[Comp1]\nclassid=4\n", 1, 1, "Comp2: 0 is no item kind."},
        {"unknown page kind", "[Books]\nPagekind=4\nPageNum=1\nComponentNum=1\n[Comp1]\nclassid=4\n", 0, 0, "Comp1: page 0"},
        {"huge size", "[Books]\nPageNum=1\nComponentNum=1\n[Comp1]\nclassid=4\nwidth=2147483647\n", 0, 1,
         "Comp1: the bounds"},
        {"negative size", "[Books]\nPageNum=1\nComponentNum=1\n[Comp1]\nclassid=4\nheight=-5\n", 0, 1, "Comp1: the bounds"},
        {"too many pages", "[Books]\nPageNum=100000\nComponentNum=0\n", 0, 0, "The style asks for 100000 pages"},
        {"truncated", "[Books]\nPageNum=1\nComponentNum=2\n[Comp1]\nclassid=2\nwidth=3", 1, 1, "Comp2:"},
        {"numbers that are no numbers", "[Books]\nPageNum=one\nComponentNum=1\n[Comp1]\nclassid=2\n", 0, 0, "Comp1: page 0"},
        {"component count far beyond the file", "[Books]\nPageNum=1\nComponentNum=2147483647\n[Comp1]\nclassid=2\n", 1, 1,
         "Comp2:"},
    };
    std::string many = "[Books]\nPageNum=1\nComponentNum=1001\n";
    for (int i = 1; i <= 1001; ++i) many += "[Comp" + std::to_string(i) + "]\nclassid=5\n";
    // 1001 sections against a limit of 1000: the first 1000 load and the 1001st is refused.
    cases.push_back({"more items than a book holds", many, 1000, 1, "Comp1001: a book holds at most 1000 items."});
    for (const Case& c : cases) {
        const TStyleRead r = ReadStyle(IniFile::FromText(c.text));
        EXPECT_EQ(r.Style.Items.size(), c.itemsRead) << c.name;
        EXPECT_EQ(r.Style.PageCount, c.pages) << c.name;
        // With an empty expected start, substr(0, 0) is always equal to it, so those cases check
        // only the counts.
        EXPECT_EQ(r.Problem.substr(0, c.problemStart.size()), c.problemStart) << c.name << ": " << r.Problem;
        if (!c.problemStart.empty()) {
            EXPECT_NE(r.Problem.find("not loaded"), std::string::npos) << c.name;
        }
    }
}

// ".ini" is added unless the name already ends in exactly lowercase ".ini"; a dot in a directory
// name does not count.
TEST(StyleFile, SavedNames) {
    EXPECT_EQ(StyleFileName("report"), "report.ini");
    EXPECT_EQ(StyleFileName("report.ini"), "report.ini");
    EXPECT_EQ(StyleFileName("report.INI"), "report.INI.ini");  // the extension test is exact
    EXPECT_EQ(StyleFileName("/a/b.c/x"), "/a/b.c/x.ini");
}

}  // namespace
}  // namespace rugolens::report
