#include "simulator/RoughnessMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace rugolens::sim;

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(RoughnessMath, SineOfKnownAmplitude) {
    // Ten whole periods of 200 samples, 1 µm apart: amplitude A has
    // Ra = 2A/pi, Rq = A/sqrt 2, Rp = Rv = A, Rku = 1.5, spacing one period.
    const double a = 2.5, dx = 0.001;
    std::vector<double> z(2000);
    for (size_t i = 0; i < z.size(); ++i) z[i] = a * std::sin(2 * kPi * static_cast<double>(i) / 200);
    const auto r = EvaluateRoughness(z, 5, dx);
    EXPECT_NEAR(r.Ra, 2 * a / kPi, 5e-4);
    EXPECT_NEAR(r.Rq, a / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(r.Rp, a, 1e-9);
    EXPECT_NEAR(r.Rv, a, 1e-9);
    EXPECT_NEAR(r.Rz, 2 * a, 1e-9);
    EXPECT_NEAR(r.Rt, 2 * a, 1e-9);
    EXPECT_NEAR(r.Rmax, 2 * a, 1e-9);
    EXPECT_NEAR(r.R3z, 2 * a, 1e-9);
    EXPECT_NEAR(r.RzJIS, 2 * a, 1e-9);
    EXPECT_NEAR(r.Sk, 0, 1e-9);
    EXPECT_NEAR(r.Rku, 1.5, 1e-9);
    EXPECT_NEAR(r.Sm, 0.2, 1e-9);
    EXPECT_NEAR(r.S, 0.2, 1e-9);
    EXPECT_NEAR(r.Rpc, 5, 1e-9);
}

TEST(RoughnessMath, PeaksAndValleysPerSamplingLength) {
    // Two sampling lengths: {3, -1} and {1, -2}.
    const std::vector<double> z = {3, -1, 1, -2};
    const auto r = EvaluateRoughness(z, 2, 0.001);
    EXPECT_DOUBLE_EQ(r.Rp, 2);     // (3 + 1) / 2
    EXPECT_DOUBLE_EQ(r.Rv, 1.5);   // (1 + 2) / 2
    EXPECT_DOUBLE_EQ(r.Rz, 3.5);
    EXPECT_DOUBLE_EQ(r.Rmax, 4);   // the first sampling length
    EXPECT_DOUBLE_EQ(r.Rt, 5);     // over both
    EXPECT_DOUBLE_EQ(r.Ra, 7.0 / 4);
    // One peak and one valley per sampling length: R3z falls back to them.
    EXPECT_DOUBLE_EQ(r.R3z, 3.5);
    EXPECT_DOUBLE_EQ(r.R3y, 4);

    // Empty and flat profiles give zeros, not NaN.
    EXPECT_EQ(EvaluateRoughness({}, 5, 0.001).Ra, 0);
    const std::vector<double> flat(100, 0.0);
    const auto f = EvaluateRoughness(flat, 5, 0.001);
    EXPECT_EQ(f.Sk, 0);
    EXPECT_EQ(f.Rku, 0);
    EXPECT_EQ(f.Rpc, 0);
}

TEST(RoughnessMath, MaterialRatioCurveOfAnEvenRamp) {
    std::vector<double> z(100);
    for (int i = 0; i < 100; ++i) z[i] = i;
    const auto c = MaterialRatioCurve(z);
    EXPECT_DOUBLE_EQ(c[0], 1);    // only the highest sample at the top
    EXPECT_DOUBLE_EQ(c[50], 50);  // level 49.5
    EXPECT_DOUBLE_EQ(c[99], 99);  // level 0.99
}

TEST(RoughnessMath, CoreOfAPlateauSurface) {
    // A flat core of ±1 µm with 5 % high peaks and 10 % deep valleys.
    std::vector<double> z;
    for (int i = 0; i < 850; ++i) z.push_back(-1 + 2.0 * i / 849);
    for (int i = 0; i < 50; ++i) z.push_back(1.5 + 3.5 * i / 49);
    for (int i = 0; i < 100; ++i) z.push_back(-1.5 - 6.5 * i / 99);
    const auto c = EvaluateCore(z);
    EXPECT_NEAR(c.Rk, 2 * 1000.0 / 850, 0.15);  // the core line spans 100 % at the core's slope
    EXPECT_GT(c.mr1, 2);
    EXPECT_LT(c.mr1, 8);
    EXPECT_GT(c.mr2, 85);
    EXPECT_LT(c.mr2, 95);
    EXPECT_GT(c.Rpk, 1);
    EXPECT_GT(c.Rvk, c.Rpk);

    // An even ramp is all core.
    std::vector<double> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[i] = i / 100.0;
    const auto e = EvaluateCore(ramp);
    EXPECT_NEAR(e.Rk, 10, 0.05);
    EXPECT_LT(e.Rpk, 0.05);
    EXPECT_LT(e.Rvk, 0.05);
}

}  // namespace
