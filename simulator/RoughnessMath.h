// The roughness parameters the simulated tester evaluates on its own
// roughness profile, with plain textbook definitions. Pure functions.
//
// Conventions of every function here:
// - z: heights of the roughness profile in micrometres, measured from the
//   mean line (the filter has removed form and waviness), over the
//   evaluation length, in tracing order;
// - samplingLengths: the evaluation length is cut into this many equal
//   sampling lengths (1 to 5); samples left over at the end are ignored by
//   the per-sampling-length parameters;
// - spacingMm: distance between two samples in millimetres.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace rugolens::sim {

struct CoreRoughness {
    double Rk = 0, Rpk = 0, Rvk = 0;  // micrometres
    double mr1 = 0, mr2 = 0;          // percent
};

struct RoughnessParameters {
    double Ra = 0, Rq = 0, Rz = 0, Rt = 0, Rp = 0, Rv = 0;  // micrometres
    double R3z = 0, R3y = 0, RzJIS = 0, RyJIS = 0, Rmax = 0;  // micrometres
    double Sk = 0, Rku = 0;  // dimensionless
    double Sm = 0, S = 0;    // millimetres
    double Rpc = 0;          // peaks per millimetre
    CoreRoughness core;
    // Material ratio in percent at level i % of Rt below the highest peak, i = 0..99.
    std::array<double, 100> mrCurve{};
};

// Mean of |z|.
double ArithmeticMean(std::span<const double> z);
// Root of the mean of z².
double RootMeanSquare(std::span<const double> z);

// Material ratio (percent of samples at or above the level) at the 100
// levels zmax - i/100 (zmax - zmin), i = 0..99.
std::array<double, 100> MaterialRatioCurve(std::span<const double> z);

// Rk, Rpk, Rvk, mr1, mr2 from the material-ratio curve of z: the 40 % secant
// of least gradient picks the core; a least-squares line through the
// points of that window, extended to 0 % and 100 %, bounds the core; Rpk and
// Rvk are the heights of triangles with the areas of the peaks above and the
// valleys below the core.
CoreRoughness EvaluateCore(std::span<const double> z);

// Every parameter the tester sends.
// - Rp, Rv, Rz: means over the sampling lengths of the highest peak, the
//   deepest valley and their sum; Rmax the largest of those sums; RyJIS the
//   same mean peak-to-valley height as Rz (the older JIS definition on the
//   same sampling lengths); Rt the peak-to-valley height of the whole profile.
// - Peaks and valleys for R3z and RzJIS are the extremes of the profile
//   elements between mean-line crossings that reach at least 10 % of the
//   sampling length's peak-to-valley height. R3z: mean over the sampling
//   lengths of third highest peak + third deepest valley, R3y their largest;
//   RzJIS: mean of (mean of the five highest peaks + mean of the five
//   deepest valleys). Fewer elements than asked use the lowest available.
// - Sm: mean distance between successive rising crossings of the band
//   ±5 % of Rz around the mean line (an element must cross both bounds);
//   Rpc: elements per millimetre, 1 / Sm; S: mean distance between
//   adjacent local peaks (samples higher than both neighbours).
// - Sk, Rku: third and fourth moments of z over Rq³ and Rq⁴.
RoughnessParameters EvaluateRoughness(std::span<const double> z, int samplingLengths,
                                      double spacingMm);

}  // namespace rugolens::sim
