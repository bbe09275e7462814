// The Rk 0.5-baseline and Torrance-zone evaluations of the current
// measurement, as plain functions: what the window computes, writes into the
// record, shows in its memo and edits and draws over its chart. The window
// (RkBaselineWindow.h) only puts these on screen.
//
// Units: the Rk and baseline profiles are in hundredths of a micrometre;
// lengths shown to the user are in the record's height unit (μm, or μin when
// UnitSystem is 1). Curve points are (material ratio %, depth %) on the
// baseline chart and (material ratio %, depth in the height unit) on the
// Torrance-zone chart.
#pragma once

#include "analysis/MaterialRatioCurves.h"
#include "charts/ChartGeometry.h"
#include "charts/ChartModel.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace rugolens {

class TMeasurementRecord;

// The window's two evaluations.
enum class TRkWindowMode { TorranceZone = 0, RkBaseline = 1 };

// --- Rk-0.5 baseline ---

struct TBaselineResult {
    double Top = 0.0;       // highest and lowest of the Rk profile (profile units)
    double Bottom = 0.0;
    double CutLevel = 0.0;  // samples at or above it are cut down to Trunc(CutLevel)
    double Span = 0.0;      // largest minus smallest of the baseline profile (profile units)
};

// Builds BaselineProfile from the first EvaluationCount entries of RkProfile:
// peaks at or above the level where the material ratio reaches 5 % are cut to
// that level (truncated toward zero). When the curve never crosses 5 % above
// its lowest point the profile is taken uncut. Then BaselineCurve: point i is
// the material ratio (percent) of the baseline profile at i % of its span
// below its top (RkCurveCount points). Nothing is written, and nothing is
// returned, unless the record holds a valid measurement.
std::optional<TBaselineResult> BuildBaseline(TMeasurementRecord& record);

// The points of the baseline curve: (BaselineCurve[i], i / RkCurveCount * 100).
std::vector<TChartPoint> BaselineCurvePoints(const TMeasurementRecord& record);

// The Rk family of the baseline profile, lengths in the record's height unit.
RkEvaluation EvaluateBaseline(const TMeasurementRecord& record);

// A number as the memo writes it: rounded to three decimals (half to even),
// then in general format with up to 15 significant digits, "." as separator.
std::string MemoNumber(double value);

// The memo's two lines: "Rk parameters:" and the values with `unit` (the
// record's height unit text).
std::array<std::string, 2> RkMemoLines(const RkEvaluation& rk, const std::string& unit);

// The Rk construction drawn over the baseline curve, in the chart's pixels.
struct TRkConstruction {
    struct Segment {
        TPixel From, To;
    };
    struct Label {
        std::string Text;
        TPixel At;  // top-left corner of the text
    };
    std::array<std::array<TPixel, 3>, 2> Triangles;  // filled olive, blue dotted outline: Rpk, Rvk
    std::array<TPixel, 3> Dots;                      // 2 x 2 pixels each
    std::array<Label, 5> Labels;                     // blue: Rpk, Rvk, Mr1, Mr2, Rk
    std::array<Segment, 3> BlueLines;                // dotted
    std::array<Segment, 8> RedLines;                 // dotted dimension lines and ticks
};

// The construction for `rk` on a chart laid out as `layout` (left axis 0 .. 100
// inverted, bottom axis 0 .. 100). Nothing when the tester's Rt is below 1,
// Mr1 is below 0.05, the depth is 0, or Rpk or Rvk are not within the depth.
std::optional<TRkConstruction> RkConstruction(const TChartLayout& layout, const RkEvaluation& rk, double rt);

// --- Torrance zone ---

struct TTorranceResult {
    double Top = 0.0;     // highest and lowest roughness sample (height unit)
    double Bottom = 0.0;
    double Span = 0.0;    // Top - Bottom
};

// Recomputes MrCurve from the first EvaluationCount roughness samples: point i
// is the material ratio (percent) at i % of the span below the highest sample.
// This replaces the tester's curve for every view from then on. Nothing is
// written unless the record holds a valid measurement.
std::optional<TTorranceResult> BuildTorranceCurve(TMeasurementRecord& record);

// The recomputed curve on the depth scale: (MrCurve[j], j * span / 100).
std::vector<TChartPoint> TorranceCurvePoints(const TMeasurementRecord& record, double span);

// The two limit lines of the zone (ratio %, depth): "up" and "down", in μm
// for "Metric System" and μin for "English System"; none for any other text.
struct TTorranceLimits {
    std::vector<TChartPoint> Up;
    std::vector<TChartPoint> Down;
};
std::optional<TTorranceLimits> TorranceLimits(const std::string& unitSystemText);

// --- Readout at level c (percent of the depth) ---

struct TRkReadout {
    std::string Ratio;   // RatioEdit: "%.2f" of the material ratio (percent)
    std::string Height;  // DepthEdit: "%.2f" of the depth at c in the height unit
    std::array<TChartPoint, 3> Guide;  // GuideSeries: across to the curve and down
};

// Mode 1: the ratio interpolated in BaselineCurve, the depth c % of the
// baseline profile's span.
TRkReadout BaselineReadout(const TMeasurementRecord& record, double c);
// Mode 0: the ratio read off MrCurve, the depth c % of the roughness span.
TRkReadout TorranceReadout(const TMeasurementRecord& record, double c);

}  // namespace rugolens
