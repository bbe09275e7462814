#include "platform/Encoding.h"

#include <gtest/gtest.h>

namespace rugolens {
namespace {

TEST(Encoding, KnownGbkBytes) {
    EXPECT_EQ(Utf8ToGbk("μm"), "\xA6\xCC" "m");
    EXPECT_EQ(Utf8ToGbk("±40μm"), "\xA1\xC0" "40\xA6\xCC" "m");
    EXPECT_EQ(Utf8ToGbk("Error："), "Error\xA3\xBA");
    EXPECT_EQ(Utf8ToGbk(""), "");
    EXPECT_EQ(GbkToUtf8("\xA6\xCC" "in"), "μin");
    EXPECT_EQ(GbkToUtf8("\xB1\xA8\xB8\xE6"), "报告");
}

TEST(Encoding, BadInputBecomesQuestionMarks) {
    EXPECT_EQ(Utf8ToGbk("a\xFF" "b"), "a?b");      // not UTF-8
    EXPECT_EQ(Utf8ToGbk("a\xE2\x82"), "a??");      // cut-off sequence
    EXPECT_EQ(Utf8ToGbk("x😀y"), "x?y");           // no GBK form
    EXPECT_EQ(GbkToUtf8("a\xA6"), "a?");           // lead byte without trail
    EXPECT_EQ(GbkToUtf8("\xFF" "z"), "?z");
    // Long text crosses the converter's buffer boundary.
    std::string long_text;
    for (int i = 0; i < 1000; ++i) long_text += "μ";
    EXPECT_EQ(GbkToUtf8(Utf8ToGbk(long_text)), long_text);
}

}  // namespace
}  // namespace rugolens
