// The main chart's views, without Qt: which series the measurement record
// gives the chart (profile, roughness profile, material-ratio curve, its
// readout guide, the zero line, the Rk curve) and what each view (profile,
// roughness, both, material ratio) shows and how its axes are set. The
// chart widget applies these to its model and only draws.
#pragma once

#include "charts/ChartModel.h"

#include <string>

namespace rugolens {

class TMeasurementRecord;

// Which of the main window's material-ratio readout controls are shown.
struct TReadoutControls {
    bool LevelLabel = false, RatioLabel = false, DepthLabel = false, StepLabel = false;
    bool LevelEdit = false, RatioEdit = false, DepthEdit = false, StepEdit = false;
    bool LevelUpDown = false, StepUpDown = false;
    bool operator==(const TReadoutControls&) const = default;
};

// Series positions of the main chart.
enum TMainSeries { kProfileSeries = 0, kRoughnessSeries, kMrCurveSeries, kMrGuideSeries, kZeroLineSeries,
                   kRkCurveSeries, kMainSeriesCount };

// The main chart's look, axes and its six empty series.
void ConfigureMainChart(TChartModel& model);
// True when `model` holds the main chart's series.
bool IsMainChartModel(const TChartModel& model);

// The record's curves in the series (counts from the tester or a file are
// kept within the record's arrays) and the bottom axis titled in its
// length unit. Returns the depth caption: "C:" and the height unit.
std::string LoadMainSeries(TChartModel& model, const TMeasurementRecord& record);

// A curve view: the profile, the roughness profile or both, over a zero
// line, in the record's units (metric without a record). The readout
// controls it shows: none.
TReadoutControls ApplyCurveView(TChartModel& model, const TMeasurementRecord* record, bool profile,
                                bool roughness);
// The material-ratio view: level c (%) down the left axis, Rmr (%) along
// the bottom, the roughness profile's height span on the right.
TReadoutControls ApplyMaterialRatioView(TChartModel& model, const TMeasurementRecord* record);
bool MaterialRatioView(const TChartModel& model);

// The material ratio Rmr (%) at level `c` (%) of the record's curve; 0
// without a record.
double RatioAtLevel(const TMeasurementRecord* record, double c);
// The guide from the left axis across to the curve and down to 100 %.
void SetMaterialRatioGuide(TChartModel& model, double c, double rmr);

// The default view: both axes 0 .. 100 in the material-ratio view; else the
// left axis from -Rt to Rt (at least 1), the bottom automatic. True for the
// curve views, whose zoom is then switched off.
bool ApplyDefaultView(TChartModel& model, const TMeasurementRecord* record);

}  // namespace rugolens
