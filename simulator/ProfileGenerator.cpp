#include "simulator/ProfileGenerator.h"

#include <algorithm>
#include <cmath>

namespace rugolens::sim {

uint64_t SimRandom::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double SimRandom::Uniform(double lo, double hi) {
    const double unit = static_cast<double>(Next() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * unit;
}

double CutoffMm(int cutoffCode) {
    switch (cutoffCode) {
    case 0: return 0.25;
    case 2: return 2.5;
    default: return 0.8;
    }
}

int RangeHundredths(int rangeCode) {
    switch (rangeCode) {
    case 0: return 2000;
    case 2: return 8000;
    default: return 4000;
    }
}

GeneratedProfile GenerateProfile(const ProfileSpec& recipe) {
    constexpr double kPi = 3.14159265358979323846;
    const int n = kPointsPerTwoCutoffs;
    const int half = n / 2;  // one cutoff length in samples
    const double cutoff = CutoffMm(recipe.cutoff);
    const double dx = 2.0 * cutoff / n;
    // The trace goes on for a cutoff beyond the last roughness sample so that
    // the mean line is defined everywhere.
    const int total = kChannelSamples + n;
    const double length = total * dx;

    SimRandom rnd(recipe.seed);
    std::vector<double> z(total, 0.0);

    // Roughness: a band of sines between cutoff/40 and cutoff/5.
    std::vector<double> rough(total, 0.0);
    double power = 0;
    for (int k = 0; k < 24; ++k) {
        const double wavelength = cutoff * rnd.Uniform(1.0 / 40, 1.0 / 5);
        const double phase = rnd.Uniform(0, 2 * kPi);
        const double amp = rnd.Uniform(0.3, 1.0);
        power += amp * amp / 2;
        for (int j = 0; j < total; ++j) rough[j] += amp * std::sin(2 * kPi * j * dx / wavelength + phase);
    }
    const double targetRq = rnd.Uniform(0.25, 1.6);  // µm
    const double gain = targetRq / std::sqrt(power);
    for (int j = 0; j < total; ++j) z[j] = gain * rough[j];

    // Deep, narrow valleys, as on honed or porous surfaces.
    for (double c = rnd.Uniform(0, n / 6.0); c < total; c += rnd.Uniform(n / 10.0, n / 3.0)) {
        const double depth = targetRq * rnd.Uniform(2.5, 4.5);
        const double width = rnd.Uniform(3, 10);
        const int from = std::max(0, static_cast<int>(c - 4 * width));
        const int to = std::min(total - 1, static_cast<int>(c + 4 * width));
        for (int j = from; j <= to; ++j) {
            const double u = (j - c) / width;
            z[j] -= depth * std::exp(-u * u);
        }
    }

    // Waviness: a few cutoffs long.
    const double waveLength = cutoff * rnd.Uniform(2.5, 5.0);
    const double waveAmp = rnd.Uniform(0.3, 1.5);
    const double wavePhase = rnd.Uniform(0, 2 * kPi);
    // Form: the part sits slightly tilted and slightly curved.
    const double tilt = rnd.Uniform(-4.0, 4.0);       // µm from the middle to either end
    const double curvature = rnd.Uniform(-3.0, 3.0);  // µm at the ends
    for (int j = 0; j < total; ++j) {
        const double x = j * dx;
        const double u = (x - length / 2) / (length / 2);  // -1 .. 1
        z[j] += waveAmp * std::sin(2 * kPi * x / waveLength + wavePhase) +
                0.3 * waveAmp * std::sin(4 * kPi * x / waveLength + 2 * wavePhase);
        z[j] += tilt * u + curvature * u * u;
    }

    // Keep the trace well within the range.
    const double limit = 0.85 * RangeHundredths(recipe.range) / 100.0;
    double peak = 0;
    for (double v : z) peak = std::max(peak, std::fabs(v));
    if (peak > limit)
        for (double& v : z) v *= limit / peak;

    // The Gaussian mean line, weights alpha = sqrt(ln 2 / pi), one cutoff each side.
    const double alphaLc = std::sqrt(std::log(2.0) / kPi) * half;  // in samples
    std::vector<double> weight(2 * half + 1);
    double sum = 0;
    for (int k = -half; k <= half; ++k) {
        const double u = k / alphaLc;
        weight[k + half] = std::exp(-kPi * u * u);
        sum += weight[k + half];
    }
    for (double& w : weight) w /= sum;

    const int rangeH = RangeHundredths(recipe.range);
    const auto quantize = [rangeH](double um) {
        const long v = std::lround(um * 100.0);
        return static_cast<int16_t>(std::clamp<long>(v, -rangeH, rangeH));
    };

    GeneratedProfile out;
    out.pointsPerTwoCutoffs = n;
    out.spacingMm = dx;
    out.traced.resize(kChannelSamples);
    out.roughness.resize(kChannelSamples);
    for (int j = 0; j < kChannelSamples; ++j) out.traced[j] = quantize(z[j]);
    for (int i = 0; i < kChannelSamples; ++i) {
        const int j = i + half;
        double mean = 0;
        for (int k = -half; k <= half; ++k) mean += weight[k + half] * z[j + k];
        out.roughness[i] = quantize(z[j] - mean);
    }
    return out;
}

}  // namespace rugolens::sim
