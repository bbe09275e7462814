/*
 * Builds the two evaluations that the baseline window shows, and writes their results into the
 * measurement record. BuildBaseline cuts the Rk profile into BaselineProfile and BaselineCurve.
 * BuildTorranceCurve rebuilds MrCurve from the roughness samples. The remaining functions only
 * read those arrays back as chart points, memo text, readouts or pixel geometry, so each Build
 * call must come before its matching points or readout call. Sample counts are clamped to the
 * record's array sizes before any loop runs.
 */
#include "charts/RkBaseline.h"

#include "analysis/FilterUnit.h"
#include "analysis/MeasurementRecord.h"
#include "charts/ChartReadouts.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>

namespace rugolens {

namespace {

int EvaluatedCount(const TMeasurementRecord& r) {
    return std::clamp<int>(r.EvaluationCount, 0, TMeasurementRecord::kProfileCapacity);
}

// At least one point, because BaselineCurvePoints divides by this count; at most the curve array's
// length.
int CurveCount(int32_t count) { return std::clamp<int>(count, 1, TMeasurementRecord::kCurveLength); }

// CurveSpan fills both ends, which start at 0.0, and the result is their difference.
double SpanOf(std::span<const double> samples, int n) {
    double smallest = 0.0, largest = 0.0;
    CurveSpan(smallest, largest, samples, n);
    return largest - smallest;
}

}  // namespace

// --- Rk-0.5 baseline ---

std::optional<TBaselineResult> BuildBaseline(TMeasurementRecord& r) {
    if (!r.DataValid) return std::nullopt;
    const int n = EvaluatedCount(r);
    TBaselineResult result;
    TFilter::MinMax(r.RkProfile, n, result.Top, result.Bottom);
    // Example: Top 300 and Bottom -200 give h 500.
    const double h = std::fabs(result.Top) + std::fabs(result.Bottom);
    // A curve that never reaches 5 % above its lowest point leaves nothing to
    // cut: the baseline is the Rk profile itself.
    const std::optional<double> q = HeightAtRatio5(r.RkProfile, n);
    // Example: with q 0.123, CutLevel is 300 - 0.123 * 500 = 238.5, so every sample of 238.5 or
    // more becomes trunc(238.5) = 238.
    result.CutLevel = q ? result.Top - *q * h : result.Top;
    const double cut = std::trunc(result.CutLevel);
    // The whole array is copied, so entries past n stay equal to the Rk profile.
    r.BaselineProfile = r.RkProfile;
    if (q) {
        for (int i = 0; i < n; ++i) {
            double& v = r.BaselineProfile[static_cast<size_t>(i)];
            if (v >= result.CutLevel) v = cut;
        }
    }
    BuildRkCurve(r.BaselineProfile, n, r.BaselineCurve, CurveCount(r.RkCurveCount));
    result.Span = SpanOf(r.BaselineProfile, n);
    return result;
}

std::vector<TChartPoint> BaselineCurvePoints(const TMeasurementRecord& r) {
    // Rebuilt from RkCurveCount, the same count BuildBaseline used, so the points match what was
    // built.
    const int count = CurveCount(r.RkCurveCount);
    std::vector<TChartPoint> points;
    points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The y value runs in steps of 100 / count and never reaches 100. Example: count 200 and i
        // 50 give 25.
        points.push_back({r.BaselineCurve[static_cast<size_t>(i)], static_cast<double>(i) / count * 100.0});
    }
    return points;
}

RkEvaluation EvaluateBaseline(const TMeasurementRecord& r) {
    return EvaluateRk(r.BaselineProfile, EvaluatedCount(r), HeightUnitOf(r.UnitSystem));
}

std::string MemoNumber(double value) {
    // The caller's rounding mode is saved and put back, so the floating-point environment is
    // unchanged afterwards.
    const int previous = std::fegetround();
    std::fesetround(FE_TONEAREST);  // ties to even
    double rounded = std::nearbyint(value * 1000.0) / 1000.0;
    std::fesetround(previous);
    // Example: -0.0004 becomes -0.4, then nearbyint gives -0.0, and this line turns that into +0.
    if (rounded == 0.0) rounded = 0.0;  // no "-0"
    char text[64];
    // With %.15g trailing zeros are dropped, so 1.5 prints as "1.5" and not as "1.500".
    std::snprintf(text, sizeof text, "%.15g", rounded);
    return text;
}

std::array<std::string, 2> RkMemoLines(const RkEvaluation& rk, const std::string& unit) {
    if (rk.Outcome == RkOutcome::NoSecant) return {"Rk parameters:", ""};  // a curve without a core
    // Mr1 and Mr2 are fractions, so they are multiplied by 100 to print as percent.
    const std::string gap = "         ";
    return {"Rk parameters:", "             Rk=" + MemoNumber(rk.Rk) + unit + gap + "Rpk=" + MemoNumber(rk.Rpk) +
                                  unit + gap + "Rvk=" + MemoNumber(rk.Rvk) + unit + gap +
                                  "mr1=" + MemoNumber(rk.Mr1 * 100) + "%" + gap + "mr2=" +
                                  MemoNumber(rk.Mr2 * 100) + "%"};
}

std::optional<TRkConstruction> RkConstruction(const TChartLayout& layout, const RkEvaluation& rk, double rt) {
    const double depth = rk.Depth;
    // These negated comparisons also reject NaN, since every comparison with NaN is false. An Rt
    // of 0 from a missing parameter fails here as well.
    if (!(rt >= 1.0) || !(rk.Mr1 >= 0.05) || depth == 0.0) return std::nullopt;
    // Rvk and Rpk become fractions of the depth, which must lie in 0 .. 1 for the triangles to
    // stay within the level scale.
    const double rvk = rk.Rvk / depth;
    const double rpk = rk.Rpk / depth;
    if (!(rvk >= 0.0 && rvk <= 1.0) || !(rpk >= 0.0 && rpk <= 1.0)) return std::nullopt;

    const TAxisMapping& bottom = layout.Axis(TAxisId::Bottom).Mapping;
    const TAxisMapping& left = layout.Axis(TAxisId::Left).Mapping;
    const int x0 = bottom.ToPixelRounded(0.0);
    const int x100 = bottom.ToPixelRounded(100.0);
    const int yb = left.ToPixelRounded(100.0);
    const int yt = left.ToPixelRounded(0.0);
    const int x1 = bottom.ToPixelRounded(rk.Mr1 * 100.0);
    const int x2 = bottom.ToPixelRounded(rk.Mr2 * 100.0);
    // Levels are percent of the depth on the inverted left axis: ya marks the core's top, yc its
    // bottom, ye the top of the peak zone and yg the bottom of the valley zone.
    const int ya = left.ToPixelRounded(rk.CoreTop / depth * 100.0);
    const int yc = left.ToPixelRounded(rk.CoreBottom / depth * 100.0);
    const int ye = left.ToPixelRounded((rk.CoreTop - rk.Rpk) / depth * 100.0);
    int yg = left.ToPixelRounded((rk.CoreBottom + rk.Rvk) / depth * 100.0);
    // The valley triangle ends at the plot's bottom while the peaks fit under its top.
    if (ye >= yt) yg = std::min(yg, yb);

    TRkConstruction c;
    // The Rpk triangle sits against the left axis and the Rvk triangle against the 100 % edge.
    c.Triangles[0] = {TPixel{x0, ya}, TPixel{x1, ya}, TPixel{x0, ye}};
    c.Triangles[1] = {TPixel{x2, yc}, TPixel{x100, yc}, TPixel{x100, yg}};
    c.Dots = {{{x1, ya}, {x2, yc}, {x0, ye}}};
    c.Labels = {{{"Rpk", {x0 - 40, ye}},
                 {"Rvk", {x100 + 10, (yc + yg) / 2}},
                 {"Mr1", {x1, yb + 20}},
                 {"Mr2", {x2, yb + 20}},
                 {"Rk", {x0 - 40, (ya + yc) / 2}}}};
    c.BlueLines = {{{{x1, yb}, {x1, ya}}, {{x2, yb}, {x2, yc}}, {{x2, yc}, {x0, yc}}}};
    // A dimension bracket 20 pixels left of the axis spans Rpk (ya to ye) and Rk (ya to yc). A
    // bracket 10 pixels right of x100 spans Rvk.
    c.RedLines = {{{{x0 - 20, ya}, {x0 - 20, ye}},
                   {{x0 - 20, ya}, {x0 - 20, yc}},
                   {{x0, ye}, {x0 - 20, ye}},
                   {{x0, ya}, {x0 - 20, ya}},
                   {{x0, yc}, {x0 - 20, yc}},
                   {{x100, yc}, {x100 + 10, yc}},
                   {{x100, yg}, {x100 + 10, yg}},
                   {{x100 + 10, yg}, {x100 + 10, yc}}}};
    return c;
}

// --- Torrance zone ---

std::optional<TTorranceResult> BuildTorranceCurve(TMeasurementRecord& r) {
    if (!r.DataValid) return std::nullopt;
    const int n = EvaluatedCount(r);
    TTorranceResult result;
    TFilter::MinMax(r.RoughnessSamples, n, result.Top, result.Bottom);
    result.Span = result.Top - result.Bottom;
    // This overwrites the record's MrCurve with MrCurveCount points.
    BuildRkCurve(r.RoughnessSamples, n, r.MrCurve, CurveCount(r.MrCurveCount));
    return result;
}

std::vector<TChartPoint> TorranceCurvePoints(const TMeasurementRecord& r, double span) {
    const int count = CurveCount(r.MrCurveCount);
    std::vector<TChartPoint> points;
    points.reserve(static_cast<size_t>(count));
    // Example: span 4 and j 50 give a depth of 2, in the roughness samples' units.
    for (int j = 0; j < count; ++j) points.push_back({r.MrCurve[static_cast<size_t>(j)], j * span / 100.0});
    return points;
}

std::optional<TTorranceLimits> TorranceLimits(const std::string& unitSystemText) {
    double k = 0.0;
    // k scales the limits. One micrometre is 39.37 microinches, so the English limits are the
    // metric ones converted.
    if (unitSystemText == "Metric System") k = 1.0;
    else if (unitSystemText == "English System") k = 39.37007874015748;
    else return std::nullopt;
    return TTorranceLimits{{{5, 0}, {90, 2 * k}, {100, 4 * k}}, {{5, 0}, {10, k}, {70, 4 * k}, {100, 8 * k}}};
}

// --- readouts ---

TRkReadout BaselineReadout(const TMeasurementRecord& r, double c) {
    TRkReadout out;
    // Gives the x of the guide's corner on the curve, in percent.
    const double rmr = RkCurveAt(r.BaselineCurve, CurveCount(r.MrCurveCount), c);
    const double span = std::fabs(SpanOf(r.BaselineProfile, EvaluatedCount(r)));
    const double height = ProfileUnitsToHeight(span, HeightUnitOf(r.UnitSystem)) * c / 100.0;
    out.Ratio = FormatFixed(rmr, 0, 2);
    out.Height = FormatFixed(height, 0, 2);
    // The guide runs in the baseline chart's percent coordinates: level c across to the curve,
    // then down to 100 %.
    out.Guide = {{{0.0, c}, {rmr, c}, {rmr, 100.0}}};
    return out;
}

TRkReadout TorranceReadout(const TMeasurementRecord& r, double c) {
    TRkReadout out;
    const double rmr = MrCurveAt(r.MrCurve, CurveCount(r.MrCurveCount), c);
    const double span = SpanOf(r.RoughnessSamples, EvaluatedCount(r));
    // Example: span 4 and c 50 give depth 2, which is also the guide's y, because this chart's
    // left axis is in depth.
    const double depth = span * c / 100.0;
    out.Ratio = FormatFixed(rmr, 0, 2);
    out.Height = FormatFixed(depth, 0, 2);
    out.Guide = {{{0.0, depth}, {rmr, depth}, {rmr, span}}};
    return out;
}

}  // namespace rugolens
