// A measurement made up in the record directly, the way post-processing
// leaves it: a primary profile and a roughness profile of sines, and
// material-ratio curves rising from 0 to 100 %.
#pragma once

#include "analysis/MeasurementRecord.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace rugolens::testing {

struct SyntheticOptions {
    int pointsPerTwoCutoffs = 1302;  // N: 0.8 mm cutoff, 3906 profile points with M = 5
    int samplingLengths = 5;         // M
    int evaluationCount = 3255;
    double amplitude = 2.0;          // μm
    double rt = 4.2;                 // the ISO set's Rt
};

inline std::unique_ptr<TMeasurementRecord> MakeSyntheticMeasurement(const SyntheticOptions& o = {}) {
    auto r = std::make_unique<TMeasurementRecord>();
    r->Conditions.Cutoff = 1;
    r->Conditions.Unit = 0;
    r->UnitSystem = 0;
    r->RawByteCount = 16384;
    r->SampleCount = 4096;
    r->PointsPerTwoCutoffs = o.pointsPerTwoCutoffs;
    r->SamplingLengths = o.samplingLengths;
    r->ProfileOriginX = 0.0;
    r->RoughnessOriginX = r->CutoffLength();
    r->EvaluationCount = o.evaluationCount;
    const double pi = std::numbers::pi;
    for (int i = 0; i < TMeasurementRecord::kProfileCapacity; ++i) {
        const double t = i / 80.0;
        // a slow waviness under the roughness, as a levelled primary profile shows it
        r->PrimaryProfile[static_cast<size_t>(i)] = o.amplitude * std::sin(2 * pi * t) + 0.8 * std::sin(pi * i / 2000.0);
        r->RoughnessSamples[static_cast<size_t>(i)] = o.amplitude * std::sin(2 * pi * t) * (1.0 + 0.2 * std::sin(i / 300.0));
    }
    for (int i = 0; i < TMeasurementRecord::kCurveLength; ++i) {
        // the material ratio of a sine: acos-shaped, 0 % at the top, 100 % at the bottom
        const double level = i / 100.0;
        r->MrCurve[static_cast<size_t>(i)] = 100.0 * std::acos(1.0 - 2.0 * level) / pi;
        r->RkCurve[static_cast<size_t>(i)] = 100.0 * level * level * (3.0 - 2.0 * level);
    }
    r->ISOSet.Find(ParameterKind::Rt)->value = o.rt;
    r->DataValid = 1;
    return r;
}

}  // namespace rugolens::testing
