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
