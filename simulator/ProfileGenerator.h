// Synthetic surfaces for the simulated tester: a traced profile made of
// form (tilt and curvature), waviness and roughness with some deep valleys,
// and the roughness profile the tester filters out of it. Deterministic:
// the same seed and conditions give the same bytes on every machine.
#pragma once

#include <cstdint>
#include <vector>

namespace rugolens::sim {

inline constexpr int kChannelSamples = 4096;

// Cutoff code 0/1/2 -> 0.25, 0.8, 2.5 mm (0.8 for an unknown code).
double CutoffMm(int cutoffCode);
// Range code 0/1/2 -> ±20, ±40, ±80 µm, in hundredths of a micrometre.
int RangeHundredths(int rangeCode);
// N, the samples in two cutoff lengths. The tester samples every cutoff
// with the same number of points, so the sample spacing grows with the
// cutoff and M + 1 = 6 cutoffs always fit into the 4096 traced samples.
inline constexpr int kPointsPerTwoCutoffs = 1302;

struct ProfileSpec {
    uint64_t seed = 1;
    int cutoff = 1;  // cutoff code
    int range = 1;   // range code
};

struct GeneratedProfile {
    // Hundredths of a micrometre, within ± the range.
    std::vector<int16_t> traced;     // 4096 samples from the start of the trace
    std::vector<int16_t> roughness;  // 4096 samples from one cutoff length on
    int pointsPerTwoCutoffs = kPointsPerTwoCutoffs;
    double spacingMm = 0;  // distance between two samples
};

// Roughness sample i belongs to traced sample i + N/2, one cutoff length in:
// the Gaussian mean line at a point weighs the profile up to one cutoff on
// either side, so the roughness profile starts one cutoff after the trace.
GeneratedProfile GenerateProfile(const ProfileSpec& recipe);

// Small deterministic generator (splitmix64); the standard distributions
// differ between libraries, so we draw our own numbers.
class SimRandom {
public:
    explicit SimRandom(uint64_t seed) : state_(seed) {}
    uint64_t Next();
    double Uniform(double lo, double hi);  // [lo, hi)

private:
    uint64_t state_;
};

}  // namespace rugolens::sim
