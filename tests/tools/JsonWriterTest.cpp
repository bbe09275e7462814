#include "tools/cli/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace rugolens::cli {
namespace {

TEST(JsonWriter, StructureEscapesAndNonFiniteNumbers) {
    std::string out;
    JsonWriter j(out);
    j.BeginObject();
    j.Member("a", 1);
    j.Key("empty");
    j.BeginArray();
    j.EndArray();
    j.Key("list");
    j.BeginArray();
    j.Number(0.5);
    j.BeginObject();
    j.EndObject();
    j.Number(std::numeric_limits<double>::quiet_NaN());
    j.Number(-std::numeric_limits<double>::infinity());
    j.EndArray();
    j.Member("text", std::string("μm \"q\" \\ \n\x01"));
    j.EndObject();
    EXPECT_EQ(out, R"({"a":1,"empty":[],"list":[0.5,{},null,null],"text":"μm \"q\" \\ \u000a\u0001"})");
}

// Bytes from files (names, dates) may be in any encoding; what is written is
// always UTF-8, each byte that starts no valid sequence replaced by U+FFFD.
TEST(JsonWriter, TextsThatAreNoUtf8BecomeValidUtf8) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"\xC2\xB5m \xE2\x82\xAC \xF0\x9F\x98\x80", "\xC2\xB5m \xE2\x82\xAC \xF0\x9F\x98\x80"},  // kept
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},              // a byte no sequence starts with
        {"\xB5", "\xEF\xBF\xBD"},                          // a lone continuation byte (Latin-1 micro)
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // cut short at the end
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},           // overlong NUL
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // beyond U+10FFFF
        {"\xB2\xE2\xC1\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // GBK text
    };
    for (const auto& c : cases) {
        std::string out;
        JsonWriter(out).String(c.in);
        EXPECT_EQ(out, std::string("\"") + c.out + "\"") << c.in;
    }
}

TEST(JsonWriter, NumbersReadBackToTheSameDouble) {
    const double values[] = {0.1, 1.0 / 3, -2.5e-7, 1e21, 5e-324, 1.7976931348623157e308, -0.0, 39.370078740157480317,
                             0.8 * 2 / 1302, 123456789012345678.0};
    for (double v : values) {
        std::string out;
        JsonWriter(out).Number(v);
        EXPECT_EQ(std::strtod(out.c_str(), nullptr), v) << out;
        EXPECT_EQ(out.find_first_not_of("0123456789.-+e"), std::string::npos) << out;
    }
    std::string out;
    JsonWriter(out).Number(0.1);
    EXPECT_EQ(out, "0.1");  // shortest, not 0.10000000000000001
}

}  // namespace
}  // namespace rugolens::cli
