// The texts and numbers of the chart's readouts: the cursor and assist-point
// labels under the chart, the material-ratio readout (level, ratio, step) and
// the default view's range. Pure functions; numbers always use "." as the
// decimal separator, so that what the readout edits show reads back the same
// on every locale.
#pragma once

#include "charts/ChartModel.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace rugolens {

// printf-style "%<width>.<decimals>f": right-aligned, "." as separator.
std::string FormatFixed(double value, int width, int decimals);

// A number typed by the user: optional blanks around an optionally signed
// decimal number with "." and an optional exponent. Anything else, and
// infinities or NaN, give nothing.
std::optional<double> ParseNumber(std::string_view text);

// Captions over the readout labels under the chart.
inline constexpr std::string_view kMousePositionCaption = "Mouse Position:";
inline constexpr std::string_view kAssistPoint1Caption = "Assist Point1:";
inline constexpr std::string_view kAssistPoint2Caption = "Assist Point2:";
inline constexpr std::string_view kDistanceCaption = "Distance of P1 and P2:";

// Captions of the readout labels before the first update.
inline constexpr std::string_view kInitialX = "X=0mm";
inline constexpr std::string_view kInitialY = "Y=0\u03bcm";
inline constexpr std::string_view kInitialDx = "DX=0mm";
inline constexpr std::string_view kInitialDy = "DY=0\u03bcm";
inline constexpr std::string_view kReadyText = "Ready";

// The labels of the bottom panel after a mouse move at data position
// `mouse`. The assist-point and distance labels are filled only while a
// point is being dragged (`dragging`); otherwise they stay empty and the
// caller leaves its labels as they are.
struct TPositionTexts {
    std::string MouseX, MouseY;  // LBMousePositionX, LBMousePositionY
    bool AssistUpdated = false;
    std::string Point1X, Point1Y;  // LBPosition1X, LBPosition1Y
    std::string Point2X, Point2Y;  // LBPosition2X, LBPosition2Y
    std::string SpaceDx, SpaceDy;  // LBSpaceDx, LBSpaceDy
    std::string Status;            // first status-bar panel
};
TPositionTexts FormatPositionTexts(TChartPoint mouse, bool dragging, TChartPoint p1, TChartPoint p2,
                                   std::string_view xUnit, std::string_view yUnit);

// Material-ratio readout. Levels and ratios are percent.
inline constexpr std::string_view kInitialLevelText = "50";  // LevelEdit
inline constexpr std::string_view kInitialStepText = "5";    // StepEdit
inline constexpr std::string_view kLevelCaption = "c: %Rt";  // LevelLabel
inline constexpr std::string_view kRatioCaption = "Rmr: %";  // RatioLabel
inline constexpr std::string_view kStepCaption = "Step:";    // StepLabel
// The level c moved by one step: up is capped at 100, down floored at 0.
double StepLevel(double c, double step, bool up);
// The step itself moved by 0.1, kept within 0 .. 100.
double StepStep(double step, bool up);
// The readout controls stand in a strip at the right of the chart area: the
// labels and edits this many pixels left of the right splitter's left edge,
// the up-down buttons that many.
inline constexpr int kReadoutEditOffset = 180;
inline constexpr int kReadoutUpDownOffset = 130;
// While the strip shows, the chart keeps this many pixels at its right free
// of its axis, labels and title, so that the edits never cover them.
inline constexpr int kReadoutReserve = kReadoutEditOffset + 8;
// The material-ratio view's axis titles: both axes are percent.
inline constexpr std::string_view kLevelAxisTitle = "c (%)";
inline constexpr std::string_view kRatioAxisTitle = "Rmr (%)";
// The guide from the left axis across to the curve and down to 100 %.
std::array<TChartPoint, 3> MaterialRatioGuide(double c, double rmr);

// The default view of the profile: the left axis from -max to max with max
// the roughness depth Rt, at least 1 (also when Rt is not a finite number).
struct TRange {
    double Minimum = 0.0;
    double Maximum = 0.0;
    bool operator==(const TRange&) const = default;
};
TRange DefaultProfileRange(double rt);

// The range an axis gets from a value typed into the axis dialog: the left
// axis -v .. v, the bottom axis 0 .. v; nothing for other axes.
std::optional<TRange> AxisRangeFromValue(TAxisId axis, double v);

}  // namespace rugolens
