#include "files/DateTimeText.h"
#include "files/FileError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rugolens {
namespace {

TEST(DateTimeText, KnownDays) {
    struct Case {
        double days;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "1899-12-30"},
        {1.0, "1899-12-31"},
        {2.0, "1900-01-01"},
        {45000.0, "2023-03-15"},                 // midnight: the date alone
        {45000.5, "2023-03-15 12:00:00"},
        {45000.0 + 1.0 / 86400, "2023-03-15 00:00:01"},
        {45351.0 + (23 * 3600 + 59 * 60 + 59) / 86400.0, "2024-02-29 23:59:59"},
        {-1.25, "1899-12-29 06:00:00"},          // before the epoch the time counts outwards
        {-693593.0, "0001-01-01"},
        {2958465.0, "9999-12-31"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatDateTime(c.days), c.text);
        const auto back = ParseDateTime(c.text);
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(*back, c.days, 1e-9);
    }
}

TEST(DateTimeText, SecondsSurviveTheRoundTrip) {
    // A time that is not a whole second is written to the second; reading it
    // back gives the same text again.
    const double t = *EncodeDateTime(2024, 5, 6, 7, 8, 9) + 0.4 / 86400;
    const std::string text = FormatDateTime(t);
    EXPECT_EQ(text, "2024-05-06 07:08:09");
    EXPECT_EQ(FormatDateTime(*ParseDateTime(text)), text);
}

TEST(DateTimeText, StrictParsing) {
    for (const char* bad :
         {"", "2024-1-02", "2024-01-2", "02/01/2024", "2024/01/02", "2024-01-02 3:04:05",
          "2024-01-02T03:04:05", "2024-01-02 03:04", "2024-01-02 03:04:05 ", " 2024-01-02",
          "2024-02-30", "2023-02-29", "2024-13-01", "2024-00-10", "0000-01-01",
          "2024-01-02 24:00:00", "2024-01-02 23:60:00", "2024-01-02 23:59:60", "+024-01-02",
          "2024-01-02 0x:00:00"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseDateTime(bad).has_value());
    }
}

TEST(DateTimeText, UnwritableValuesAreRefused) {
    for (double v : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -1e9, 3e6}) {
        SCOPED_TRACE(v);
        try {
            FormatDateTime(v);
            FAIL() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.code(), FileErrorCode::BadDate);
        }
    }
}

} // namespace
} // namespace rugolens
