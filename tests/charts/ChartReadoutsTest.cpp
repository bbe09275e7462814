// Readout texts and the small sums behind the readout buttons.
#include "charts/ChartReadouts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rugolens {
namespace {

TEST(Readouts, FixedFormatsPadLikePrintf) {
    EXPECT_EQ(FormatFixed(1.234, 6, 2), "  1.23");
    EXPECT_EQ(FormatFixed(-12.346, 8, 2), "  -12.35");
    EXPECT_EQ(FormatFixed(123456.789, 6, 2), "123456.79");  // wider than the field: not cut
    EXPECT_EQ(FormatFixed(100, 0, 2), "100.00");
    EXPECT_EQ(FormatFixed(0.005, 0, 2), "0.01");
}

TEST(Readouts, PositionLabels) {
    const TPositionTexts moving = FormatPositionTexts({1.5, -0.25}, false, {}, {}, "mm", "\u03bcm");
    EXPECT_EQ(moving.MouseX, "X=    1.50mm");
    EXPECT_EQ(moving.MouseY, "Y=   -0.25\u03bcm");
    EXPECT_EQ(moving.Status, "Ready");
    EXPECT_FALSE(moving.AssistUpdated);
    EXPECT_TRUE(moving.Point1X.empty());

    const TPositionTexts drag = FormatPositionTexts({0, 0}, true, {2.0, 1.0}, {0.5, 3.5}, "mil", "\u03bcin");
    EXPECT_TRUE(drag.AssistUpdated);
    EXPECT_EQ(drag.Point1X, "X=  2.00mil");
    EXPECT_EQ(drag.Point1Y, "Y=    1.00\u03bcin");
    EXPECT_EQ(drag.Point2X, "X=  0.50mil");
    EXPECT_EQ(drag.Point2Y, "Y=    3.50\u03bcin");
    // the distance labels read X= and Y= like the point labels, and are never negative
    EXPECT_EQ(drag.SpaceDx, "X=  1.50mil");
    EXPECT_EQ(drag.SpaceDy, "Y=    2.50\u03bcin");
}

TEST(Readouts, NumbersTypedByTheUser) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"10", 10.0},      {" 2.5 ", 2.5}, {"-3", -3.0},     {"+4", 4.0},      {"1e2", 100.0},
        {".5", 0.5},       {"", {}},       {"   ", {}},       {"abc", {}},      {"1,5", {}},
        {"12abc", {}},     {"inf", {}},    {"nan", {}},       {"--1", {}},      {"+-1", {}},
        {"1e999", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(Readouts, MaterialRatioSteps) {
    EXPECT_EQ(StepLevel(98, 5, true), 100.0);
    EXPECT_EQ(StepLevel(3, 5, false), 0.0);
    EXPECT_EQ(StepLevel(50, 5, true), 55.0);
    EXPECT_EQ(StepLevel(50, 5, false), 45.0);
    EXPECT_EQ(FormatFixed(StepLevel(98, 5, true), 0, 2), "100.00");
    EXPECT_EQ(FormatFixed(StepStep(5, true), 0, 2), "5.10");
    EXPECT_EQ(StepStep(0.05, false), 0.0);
    EXPECT_EQ(StepStep(99.95, true), 100.0);

    const auto guide = MaterialRatioGuide(30, 12.5);
    EXPECT_EQ(guide[0], (TChartPoint{0, 30}));
    EXPECT_EQ(guide[1], (TChartPoint{12.5, 30}));
    EXPECT_EQ(guide[2], (TChartPoint{12.5, 100}));
}

TEST(Readouts, DefaultProfileRangeAndAxisValues) {
    EXPECT_EQ(DefaultProfileRange(0.4), (TRange{-1, 1}));
    EXPECT_EQ(DefaultProfileRange(0.0), (TRange{-1, 1}));
    EXPECT_EQ(DefaultProfileRange(3.5), (TRange{-3.5, 3.5}));
    EXPECT_EQ(DefaultProfileRange(NAN), (TRange{-1, 1}));
    EXPECT_EQ(DefaultProfileRange(INFINITY), (TRange{-1, 1}));

    EXPECT_EQ(AxisRangeFromValue(TAxisId::Left, 10), (TRange{-10, 10}));
    EXPECT_EQ(AxisRangeFromValue(TAxisId::Bottom, 10), (TRange{0, 10}));
    EXPECT_FALSE(AxisRangeFromValue(TAxisId::Right, 10));
}

}  // namespace
}  // namespace rugolens
