#include "app/StartOptions.h"
#include "app/ValueIndicator.h"

#include <QLocale>

#include "tests/app/QtPrinters.h"

#include <gtest/gtest.h>

namespace rugolens::app {
namespace {

TEST(ValueIndicator, FixedDecimalsWithoutGrouping) {
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(TAbValueInd::FormatValue(1234.5678, 3), QStringLiteral("1234.568"));
    EXPECT_EQ(TAbValueInd::FormatValue(0.0, 3), QStringLiteral("0.000"));
    EXPECT_EQ(TAbValueInd::FormatValue(-0.0004, 3), QStringLiteral("0.000"));
    EXPECT_EQ(TAbValueInd::FormatValue(-2.25, 3), QStringLiteral("-2.250"));
    EXPECT_EQ(TAbValueInd::FormatValue(99.96, 1), QStringLiteral("100.0"));
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(TAbValueInd::FormatValue(1234.5, 1), QStringLiteral("1234,5"));
    QLocale::setDefault(QLocale::c());
}

TEST(StartOptions, SimulatorAndDataDirectory) {
    std::string error;
    auto o = ParseStartOptions({"--sim", "--data-dir", "/tmp/d", "--sim-measure-ms=500"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->simulator);
    EXPECT_EQ(o->dataDir, "/tmp/d");
    EXPECT_EQ(o->simMeasureMs, 500);

    o = ParseStartOptions({}, error);
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->simulator);
    EXPECT_FALSE(o->dataDir);

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--data-dir"}, {"--bogus"}, {"--sim-seed", "3"}, {"--sim", "--sim-seed", "-1"},
             {"--sim", "--sim-measure-ms", "1e3"}, {"--data-dir="}}) {
        error.clear();
        EXPECT_FALSE(ParseStartOptions(bad, error)) << bad[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace rugolens::app
