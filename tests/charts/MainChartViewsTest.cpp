// The main chart's views as plain functions on the chart model: what each
// view shows, and what a record with damaged counts gives the series.
#include "charts/MainChartViews.h"

#include "tests/charts/SyntheticMeasurement.h"

#include <gtest/gtest.h>

#include <string>

namespace rugolens {
namespace {

TEST(MainChartViews, EachViewShowsItsOwnSeriesAndReadouts) {
    const auto record = testing::MakeSyntheticMeasurement();
    TChartModel model;
    ConfigureMainChart(model);
    LoadMainSeries(model, *record);
    struct Row {
        const char* name;
        bool profile, roughness, mrCurve;  // the view asked for
        bool materialRatio;
    };
    const Row rows[] = {
        {"profile", true, false, false, false},
        {"roughness", false, true, false, false},
        {"both", true, true, false, false},
        {"material ratio", false, false, true, true},
        // back from the material-ratio view: its guide, axes and strip go
        {"profile again", true, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TReadoutControls strip = r.materialRatio ? ApplyMaterialRatioView(model, record.get())
                                                       : ApplyCurveView(model, record.get(), r.profile, r.roughness);
        EXPECT_EQ(model.Series[kProfileSeries].Visible, r.profile);
        EXPECT_EQ(model.Series[kRoughnessSeries].Visible, r.roughness);
        EXPECT_EQ(model.Series[kMrCurveSeries].Visible, r.mrCurve);
        EXPECT_EQ(model.Series[kMrGuideSeries].Visible, r.materialRatio);
        EXPECT_EQ(model.Series[kZeroLineSeries].Visible, !r.materialRatio);
        EXPECT_FALSE(model.Series[kRkCurveSeries].Visible);
        EXPECT_EQ(MaterialRatioView(model), r.materialRatio);
        EXPECT_EQ(strip.LevelEdit && strip.RatioEdit && strip.StepUpDown, r.materialRatio);
        EXPECT_EQ(model.Axis(TAxisId::Right).Visible, r.materialRatio);
        EXPECT_EQ(model.Axis(TAxisId::Left).Inverted, r.materialRatio);
        EXPECT_EQ(model.Axis(TAxisId::Left).Title, r.materialRatio ? "c (%)" : "\u03bcm");
    }
}

TEST(MainChartViews, CountsBeyondTheRecordsArraysAreCutToThem) {
    auto record = testing::MakeSyntheticMeasurement();
    record->EvaluationCount = TMeasurementRecord::kProfileCapacity + 1000;
    record->MrCurveCount = -5;
    record->RkCurveCount = TMeasurementRecord::kCurveLength * 2;
    record->UnitSystem = 1;
    TChartModel model;
    ConfigureMainChart(model);
    EXPECT_EQ(LoadMainSeries(model, *record), "C:\u03bcin");
    EXPECT_EQ(model.Series[kRoughnessSeries].Count(), size_t{TMeasurementRecord::kProfileCapacity});
    EXPECT_EQ(model.Series[kMrCurveSeries].Count(), 0u);
    EXPECT_EQ(model.Series[kRkCurveSeries].Count(), size_t{TMeasurementRecord::kCurveLength});
    EXPECT_EQ(model.Axis(TAxisId::Bottom).Title, "mil");
}

TEST(MainChartViews, TheDefaultViewSpansRtOrTheWholePercentRange) {
    const auto record = testing::MakeSyntheticMeasurement({.rt = 4.2});
    TChartModel model;
    ConfigureMainChart(model);
    LoadMainSeries(model, *record);
    ApplyCurveView(model, record.get(), true, false);
    EXPECT_TRUE(ApplyDefaultView(model, record.get()));
    EXPECT_DOUBLE_EQ(model.Axis(TAxisId::Left).Minimum, -4.2);
    EXPECT_DOUBLE_EQ(model.Axis(TAxisId::Left).Maximum, 4.2);
    ApplyMaterialRatioView(model, record.get());
    model.Axis(TAxisId::Left).Maximum = 50.0;  // zoomed
    EXPECT_FALSE(ApplyDefaultView(model, record.get()));
    EXPECT_DOUBLE_EQ(model.Axis(TAxisId::Left).Maximum, 100.0);
    EXPECT_DOUBLE_EQ(model.Axis(TAxisId::Bottom).Maximum, 100.0);
}

}  // namespace
}  // namespace rugolens
