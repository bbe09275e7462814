// Tolerances: reading them, the verdict of the 16 % and max rules over one
// part's values, and the process statistics, worked by hand.
#include "analysis/ProcessStatistics.h"
#include "analysis/Tolerance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace rugolens {
namespace {

// Builds the ISO label list once and shares it with every test.
const std::vector<std::string>& Labels() {
    static const std::vector<std::string> labels = IsoParameterLabels();
    return labels;
}

// Parses text expected to hold one item. On a failed parse it returns a default item, so the
// caller's checks fail instead of at(0) throwing on an empty list.
ToleranceItem Item(const std::string& text) {
    const ToleranceParse p = ParseTolerance(text, Labels());
    EXPECT_TRUE(p.Ok()) << p.Message;
    EXPECT_EQ(p.Limits.Items.size(), 1u) << text;
    return p.Ok() ? p.Limits.Items.at(0) : ToleranceItem{};
}

TEST(Tolerance, TheIsoSetNamesWhatATolerancePicks) {
    const auto& labels = Labels();
    // Labels are spelt as the set spells them, Rsm with a lower-case m.
    for (const char* expected : {"Ra", "Rq", "Rz", "Rt", "Rsm", "Rsk", "RzJIS", "Rpk", "mr1"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), expected), labels.end()) << expected;
}

TEST(Tolerance, ReadsItemsAsADrawingWritesThem) {
    // Items are separated by semicolons and read as an optional side, the parameter, an optional
    // max and the limit; without max the rule is the 16 % rule.
    ToleranceParse p = ParseTolerance("U Rz max 6.3; L Ra 0.2", Labels());
    ASSERT_TRUE(p.Ok()) << p.Message;
    ASSERT_EQ(p.Limits.Items.size(), 2u);
    EXPECT_EQ(p.Limits.Items[0].Side, LimitSide::Upper);
    EXPECT_EQ(p.Limits.Items[0].Parameter, "Rz");
    EXPECT_EQ(p.Limits.Items[0].Rule, ToleranceRule::Max);
    EXPECT_EQ(p.Limits.Items[0].Limit, 6.3);
    // Text keeps each item as written, without its separator.
    EXPECT_EQ(p.Limits.Items[0].Text, "U Rz max 6.3");
    EXPECT_EQ(p.Limits.Items[1].Side, LimitSide::Lower);
    EXPECT_EQ(p.Limits.Items[1].Rule, ToleranceRule::SixteenPercent);
    EXPECT_EQ(p.Limits.Items[1].Limit, 0.2);

    // Upper by default; words in any case; a parameter spelt in another case
    // takes the set's spelling; tabs and blanks; a signed limit.
    p = ParseTolerance("\tRa 0.8 ;  l RSm MAX 0.05;Rsk -0.5;RZ +1e1", Labels());
    ASSERT_TRUE(p.Ok()) << p.Message;
    ASSERT_EQ(p.Limits.Items.size(), 4u);
    EXPECT_EQ(p.Limits.Items[0].Side, LimitSide::Upper);
    EXPECT_EQ(p.Limits.Items[0].Text, "Ra 0.8");
    EXPECT_EQ(p.Limits.Items[1].Parameter, "Rsm");
    EXPECT_EQ(p.Limits.Items[1].Side, LimitSide::Lower);
    EXPECT_EQ(p.Limits.Items[1].Rule, ToleranceRule::Max);
    EXPECT_EQ(p.Limits.Items[2].Limit, -0.5);
    EXPECT_EQ(p.Limits.Items[3].Parameter, "Rz");
    EXPECT_EQ(p.Limits.Items[3].Limit, 10.0);
}

TEST(Tolerance, AnItemThatCannotBeReadIsNamed) {
    struct Case {
        const char* name;
        const char* text;
        ToleranceError error;
        int item;
        const char* itemText;
        const char* says;
    };
    // Item numbers count from 1, so the empty item after a trailing semicolon is item 2. "U L Ra
    // 1" takes L as the parameter. "Ra 0.8" is an upper limit by default, so "U Ra max 1" is a
    // second upper limit on Ra even though its rule differs.
    const Case cases[] = {
        {"nothing", "  ", ToleranceError::Empty, 1, "", "empty"},
        {"trailing semicolon", "Ra 0.8;", ToleranceError::Empty, 2, "", "empty"},
        {"unknown parameter", "Ra 0.8; Rx 3", ToleranceError::UnknownParameter, 2, "Rx 3", "Rx is not a parameter"},
        {"no value", "Ra", ToleranceError::BadValue, 1, "Ra", "no limit"},
        {"max without value", "Rz max", ToleranceError::BadValue, 1, "Rz max", "no limit"},
        {"decimal comma", "Ra 0,8", ToleranceError::BadValue, 1, "Ra 0,8", "\"0,8\" is not a number"},
        {"not finite", "Ra inf", ToleranceError::BadValue, 1, "Ra inf", "not a number"},
        {"nan", "Ra nan", ToleranceError::BadValue, 1, "Ra nan", "not a number"},
        {"unit written", "Ra 0.8 um", ToleranceError::Malformed, 1, "Ra 0.8 um", "unexpected \"um\""},
        {"max after value", "Ra 0.8 max", ToleranceError::Malformed, 1, "Ra 0.8 max", "unexpected"},
        {"side alone", "Ra 1; U", ToleranceError::Malformed, 2, "U", "no parameter"},
        {"side twice", "U L Ra 1", ToleranceError::UnknownParameter, 1, "U L Ra 1", "L is not a parameter"},
        {"two upper limits", "Ra 0.8; U Ra max 1", ToleranceError::Duplicate, 2, "U Ra max 1", "second upper"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToleranceParse p = ParseTolerance(c.text, Labels());
        EXPECT_EQ(p.Error, c.error);
        EXPECT_EQ(p.ItemNumber, c.item);
        EXPECT_EQ(p.ItemText, c.itemText);
        // Any error discards every item, including those read before it.
        EXPECT_TRUE(p.Limits.Items.empty());
        // The message quotes the item number and its text, then says what was wrong.
        EXPECT_NE(p.Message.find("item " + std::to_string(c.item) + " \"" + c.itemText + "\""), std::string::npos)
            << p.Message;
        EXPECT_NE(p.Message.find(c.says), std::string::npos) << p.Message;
    }
    // Both sides of one parameter are two limits, not a repetition.
    EXPECT_TRUE(ParseTolerance("U Ra 0.8; L Ra 0.1", Labels()).Ok());
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Tolerance, VerdictOfOneItem) {
    struct Case {
        const char* name;
        const char* item;
        std::vector<double> values;
        Verdict verdict;
        int more;
        int exceeding;
    };
    // In the 16 % cases, three values beyond the limit among the first twelve fail. Otherwise a
    // first value below 70 % of a positive upper limit passes. Otherwise three values are needed,
    // and they pass if none exceeds. One or two exceeding among them call for six, which pass with
    // at most one exceeding; otherwise twelve are needed, which pass with two. More is the count
    // still missing and Exceeding counts the first twelve only. So 0.7, 0.9, 0.9, 0.7, 0.7, 0.7
    // has two of six exceeding and needs twelve: six more.
    const Case cases[] = {
        // The 16 % rule on an upper limit of 0.8 (0.7 x 0.8 = 0.56).
        {"nothing measured yet", "Ra 0.8", {}, Verdict::More, 1, 0},
        {"first value below 70 %", "Ra 0.8", {0.5}, Verdict::Pass, 0, 0},
        {"first value at 70 % needs three", "Ra 0.8", {0.56}, Verdict::More, 2, 0},
        {"shortcut looks at the first value only", "Ra 0.8", {0.5, 0.9}, Verdict::Pass, 0, 1},
        {"two values, neither exceeding", "Ra 0.8", {0.7, 0.75}, Verdict::More, 1, 0},
        {"three within, a value at the limit does not exceed", "Ra 0.8", {0.7, 0.8, 0.79}, Verdict::Pass, 0, 0},
        {"one of three exceeds: six", "Ra 0.8", {0.7, 0.9, 0.7}, Verdict::More, 3, 1},
        {"first three within, the fourth exceeds", "Ra 0.8", {0.7, 0.7, 0.7, 0.9}, Verdict::Pass, 0, 1},
        {"two of five exceed: one more", "Ra 0.8", {0.7, 0.9, 0.9, 0.7, 0.7}, Verdict::More, 1, 2},
        {"one of six", "Ra 0.8", {0.7, 0.9, 0.7, 0.7, 0.7, 0.7}, Verdict::Pass, 0, 1},
        {"two of six: twelve", "Ra 0.8", {0.7, 0.9, 0.9, 0.7, 0.7, 0.7}, Verdict::More, 6, 2},
        {"two of seven: five more", "Ra 0.8", {0.7, 0.9, 0.9, 0.7, 0.7, 0.7, 0.7}, Verdict::More, 5, 2},
        {"two of twelve", "Ra 0.8", {0.7, 0.9, 0.9, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7}, Verdict::Pass, 0, 2},
        {"beyond the twelfth does not count", "Ra 0.8",
         {0.7, 0.9, 0.9, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.7, 0.9, 0.9}, Verdict::Pass, 0, 2},
        {"three of three fail at once", "Ra 0.8", {0.9, 0.9, 0.9}, Verdict::Fail, 0, 3},
        {"third exceeding within twelve fails", "Ra 0.8",
         {0.7, 0.9, 0.7, 0.7, 0.7, 0.7, 0.7, 0.9, 0.7, 0.7, 0.9}, Verdict::Fail, 0, 3},
        {"fail before the shortcut", "Ra 0.8", {0.1, 0.9, 0.9, 0.9}, Verdict::Fail, 0, 3},
        // The max rule.
        {"max: none yet", "Rz max 6.3", {}, Verdict::More, 1, 0},
        {"max: one within", "Rz max 6.3", {6.3}, Verdict::Pass, 0, 0},
        {"max: any exceeding fails", "Rz max 6.3", {5.0, 5.0, 6.31}, Verdict::Fail, 0, 1},
        {"max: counts beyond twelve", "Rz max 6.3",
         {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 7}, Verdict::Fail, 0, 1},
        // Lower limits: no 70 % shortcut, exceeding is falling below.
        {"lower: one value is not enough", "L Ra 0.2", {0.9}, Verdict::More, 2, 0},
        {"lower: three at or above", "L Ra 0.2", {0.3, 0.25, 0.2}, Verdict::Pass, 0, 0},
        {"lower: one below of three", "L Ra 0.2", {0.3, 0.1, 0.3}, Verdict::More, 3, 1},
        {"lower: three below fail", "L Ra 0.2", {0.1, 0.3, 0.1, 0.1}, Verdict::Fail, 0, 3},
        {"lower max", "L Ra max 0.2", {0.3, 0.19}, Verdict::Fail, 0, 1},
        // A limit below zero: 0.7 x the limit lies beyond it, so no shortcut.
        {"negative upper limit", "Rsk -0.1", {-0.09}, Verdict::More, 2, 1},
        {"negative upper limit within", "Rsk -0.1", {-0.5}, Verdict::More, 2, 0},
        // A value that is no number never passes.
        {"max: not a number", "Rz max 6.3", {kNaN}, Verdict::Fail, 0, 1},
        {"16 %: not a number", "Ra 0.8", {kNaN}, Verdict::More, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Item reads the limit through ParseTolerance, so these cases also rest on the parser.
        const ItemVerdict v = JudgeItem(Item(c.item), c.values);
        // Comparing names rather than enum values makes a failure print readable verdicts.
        EXPECT_STREQ(VerdictName(v.Result), VerdictName(c.verdict));
        EXPECT_EQ(v.More, c.more);
        EXPECT_EQ(v.Exceeding, c.exceeding);
    }
}

TEST(Tolerance, VerdictOfThePart) {
    struct Case {
        const char* name;
        const char* tolerance;
        std::map<std::string, std::vector<double>> values;
        Verdict verdict;
        int more;
        std::vector<Verdict> items;
    };
    const Case cases[] = {
        {"both items pass", "U Rz max 6.3; L Ra 0.2", {{"Rz", {5, 5, 5}}, {"Ra", {0.3, 0.3, 0.3}}},
         Verdict::Pass, 0, {Verdict::Pass, Verdict::Pass}},
        {"a failing item decides though another needs more", "Rz max 6.3; L Ra 0.2",
         {{"Rz", {5, 7}}, {"Ra", {0.3, 0.3}}}, Verdict::Fail, 0, {Verdict::Fail, Verdict::More}},
        {"one passes by the shortcut, one needs more", "Ra 0.8; Rz 6.3", {{"Ra", {0.5}}, {"Rz", {5.0}}},
         Verdict::More, 2, {Verdict::Pass, Verdict::More}},
        {"the larger need counts", "Ra 0.8; Rz 6.3", {{"Ra", {0.7, 0.9, 0.7}}, {"Rz", {5.0}}},
         Verdict::More, 3, {Verdict::More, Verdict::More}},
        {"both sides of one parameter", "U Ra 0.8; L Ra 0.2", {{"Ra", {0.1, 0.1, 0.1}}},
         Verdict::Fail, 0, {Verdict::Pass, Verdict::Fail}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToleranceParse p = ParseTolerance(c.tolerance, Labels());
        ASSERT_TRUE(p.Ok()) << p.Message;
        std::vector<std::vector<double>> values;
        // Values are listed per item in the tolerance's order, so both items on Ra in the last
        // case get the same list.
        for (const ToleranceItem& i : p.Limits.Items) values.push_back(c.values.at(i.Parameter));
        // The part fails when any item fails, even while another still needs values. Otherwise it
        // needs more while any item does, and More is the largest need: 3 for Ra's one of three
        // exceeding, against 2 for Rz, whose 5.0 is not below 0.7 x 6.3 = 4.41.
        const PartVerdict v = JudgePart(p.Limits, values);
        EXPECT_STREQ(VerdictName(v.Result), VerdictName(c.verdict));
        EXPECT_EQ(v.More, c.more);
        ASSERT_EQ(v.Items.size(), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_STREQ(VerdictName(v.Items[i].Result), VerdictName(c.items[i])) << "item " << i + 1;
    }
}

// Worked by hand: 1, 2, 3 have mean 2 and s = sqrt((1 + 0 + 1) / 2) = 1;
// against U 5 and L 0.5: Cpu = 3 / 3 = 1, Cpl = 1.5 / 3 = 0.5,
// Cp = 4.5 / 6 = 0.75, Cpk = 0.5.
TEST(ProcessStatistics, SummaryAndCapabilityByHand) {
    const std::vector<double> v{1, 3, 2};
    // S divides by n - 1: (1 + 0 + 1) / 2 = 1.
    const SeriesStatistics s = Summarise(v);
    EXPECT_EQ(s.N, 3);
    EXPECT_DOUBLE_EQ(s.Mean, 2.0);
    EXPECT_DOUBLE_EQ(s.S, 1.0);
    EXPECT_EQ(s.Min, 1.0);
    EXPECT_EQ(s.Max, 3.0);

    Capability c = CapabilityOf(s, 5.0, 0.5);
    EXPECT_DOUBLE_EQ(c.Cpu, 1.0);
    EXPECT_DOUBLE_EQ(c.Cpl, 0.5);
    EXPECT_DOUBLE_EQ(c.Cp, 0.75);
    EXPECT_DOUBLE_EQ(c.Cpk, 0.5);

    // kUndefined marks a missing limit. With one side only, Cp and the missing side's index are
    // NaN, and Cpk is the index of the side given.
    c = CapabilityOf(s, 5.0, kUndefined);  // an upper limit alone
    EXPECT_TRUE(std::isnan(c.Cp));
    EXPECT_TRUE(std::isnan(c.Cpl));
    EXPECT_DOUBLE_EQ(c.Cpk, 1.0);
    c = CapabilityOf(s, kUndefined, 0.5);  // a lower limit alone
    EXPECT_TRUE(std::isnan(c.Cp));
    EXPECT_DOUBLE_EQ(c.Cpk, 0.5);
    c = CapabilityOf(s, 1.0, kUndefined);  // a mean beyond the limit gives a negative index
    // (1 - 2) / (3 x 1) = -1/3.
    EXPECT_DOUBLE_EQ(c.Cpk, -1.0 / 3.0);

    // A small spread around a large mean keeps its digits.
    const SeriesStatistics big = Summarise(std::vector<double>{1e9 + 1, 1e9 + 2, 1e9 + 3});
    // Squares near 1e18 keep no digits for a spread of 1, so S = 1 shows the spread is found
    // without that cancellation.
    EXPECT_DOUBLE_EQ(big.S, 1.0);
}

TEST(ProcessStatistics, UndefinedWithoutSpread) {
    SeriesStatistics s = Summarise(std::vector<double>{});
    // An empty series has N 0 and NaN in every field rather than zeros.
    EXPECT_EQ(s.N, 0);
    EXPECT_TRUE(std::isnan(s.Mean) && std::isnan(s.S) && std::isnan(s.Min) && std::isnan(s.Max));

    s = Summarise(std::vector<double>{0.4});
    EXPECT_EQ(s.Mean, 0.4);
    EXPECT_EQ(s.Min, 0.4);
    EXPECT_EQ(s.Max, 0.4);
    // One value leaves n - 1 = 0, so S is NaN and so is every capability index.
    EXPECT_TRUE(std::isnan(s.S));
    Capability c = CapabilityOf(s, 0.8, 0.1);
    EXPECT_TRUE(std::isnan(c.Cp) && std::isnan(c.Cpu) && std::isnan(c.Cpl) && std::isnan(c.Cpk));

    s = Summarise(std::vector<double>{0.4, 0.4, 0.4});
    EXPECT_EQ(s.Mean, 0.4);
    // Equal values give S = 0, and the indices are NaN rather than infinite.
    EXPECT_EQ(s.S, 0.0);
    c = CapabilityOf(s, 0.8, 0.1);
    EXPECT_TRUE(std::isnan(c.Cp) && std::isnan(c.Cpu) && std::isnan(c.Cpl) && std::isnan(c.Cpk));
}

// Worked by hand: 2, 5, 3, 3 have mean 3.25 and moving ranges 3, 2, 0, so
// the average moving range is 5 / 3 and the limits 3.25 +- 3 x (5 / 3) / 1.128
// = 3.25 +- 5 / 1.128.
TEST(ProcessStatistics, IndividualsChartLimitsByHand) {
    const ControlLimits l = IndividualsLimits(std::vector<double>{2, 5, 3, 3});
    EXPECT_DOUBLE_EQ(l.Centre, 3.25);
    EXPECT_DOUBLE_EQ(l.AverageMovingRange, 5.0 / 3.0);
    EXPECT_NEAR(l.Upper, 3.25 + 5 / 1.128, 1e-12);
    EXPECT_NEAR(l.Lower, 3.25 - 5 / 1.128, 1e-12);
    // The order matters: the same values sorted have smaller moving ranges.
    EXPECT_DOUBLE_EQ(IndividualsLimits(std::vector<double>{2, 3, 3, 5}).AverageMovingRange, 1.0);

    // One value has no moving range, and even the centre is NaN.
    const ControlLimits one = IndividualsLimits(std::vector<double>{2});
    EXPECT_TRUE(std::isnan(one.Centre) && std::isnan(one.Upper) && std::isnan(one.Lower));
}

}  // namespace
}  // namespace rugolens
