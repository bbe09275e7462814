// One part's values picked from records: in the unit asked for, without
// touching the record the window shows.
#include "analysis/MeasurementRecord.h"
#include "analysis/PartCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace rugolens {
namespace {

std::unique_ptr<TMeasurementRecord> Record(int unitSystem, double ra, double rz) {
    auto r = std::make_unique<TMeasurementRecord>();
    r->UnitSystem = static_cast<uint8_t>(unitSystem);
    r->KX160Set.Find(ParameterKind::Ra)->value = ra;
    r->KX160Set.Find(ParameterKind::Rz)->value = rz;
    r->PropagateStandards();
    r->RefreshUnitLabels();
    return r;
}

TEST(PartCheck, ValuesComeInTheUnitAskedForAndTheRecordStaysAsItWas) {
    const auto english = Record(1, 40.0, 200.0);  // μin
    const MeasurementValues metric = ValuesOfMeasurement(*english, 0);
    EXPECT_EQ(metric.UnitSystem, 0);
    EXPECT_NEAR(metric.ValueOf("Ra"), 40.0 * 0.0254, 1e-9);
    EXPECT_EQ(metric.UnitOf("Ra"), "μm");
    EXPECT_EQ(english->UnitSystem, 1);
    EXPECT_EQ(english->ISOSet.Find(ParameterKind::Ra)->value, 40.0);
    EXPECT_EQ(ValuesOfMeasurement(*english).ValueOf("Ra"), 40.0);
    EXPECT_TRUE(std::isnan(metric.ValueOf("Rx")));

    // a part of a metric and an English measurement is judged in one unit:
    // 40 μin is 1.016 μm, beyond Ra max 1
    const auto first = Record(0, 0.5, 3.0);
    const std::vector<MeasurementValues> part{ValuesOfMeasurement(*first), ValuesOfMeasurement(*english, 0)};
    const ToleranceParse t = ParseTolerance("Ra max 1; Rz 10", IsoParameterLabels());
    ASSERT_TRUE(t.Ok());
    const PartJudgement j = JudgeMeasurements(t.Limits, part);
    EXPECT_EQ(j.Verdict.Result, Verdict::Fail);
    EXPECT_EQ(j.Exceeds[0], std::vector<std::string>{});
    EXPECT_EQ(j.Exceeds[1], std::vector<std::string>{"Ra max 1"});
    EXPECT_EQ(j.Statistics[0].Summary.N, 2);
    EXPECT_NEAR(j.Statistics[0].Summary.Mean, (0.5 + 1.016) / 2, 1e-9);
    EXPECT_EQ(j.Parameters, (std::vector<std::string>{"Ra", "Rz"}));
}

}  // namespace
}  // namespace rugolens
