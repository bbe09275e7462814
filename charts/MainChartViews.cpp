#include "charts/MainChartViews.h"

#include "analysis/MaterialRatioCurves.h"
#include "analysis/MeasurementRecord.h"
#include "analysis/UnitTexts.h"
#include "charts/ChartReadouts.h"

#include <algorithm>

namespace rugolens {
namespace {

int UnitSystemOf(const TMeasurementRecord* record) {
    return record ? record->UnitSystem : 0;
}

TChartSeries MakeSeries(const char* name, TSeriesKind kind, const char* title, TRgb colour, bool inLegend) {
    TChartSeries s;
    s.Name = name;
    s.Kind = kind;
    s.Title = title;
    s.Colour = colour;
    s.ShowInLegend = inLegend;
    return s;
}

}  // namespace

void ConfigureMainChart(TChartModel& model) {
    TChartAppearance& look = model.Appearance;
    look.Colour = kWhite;
    look.Gradient = true;
    look.GradientEnd = TRgb{215, 215, 255};
    look.Bevels = true;
    look.Title.clear();
    look.Margins = {10.0, 5.0, 35.0, 0.0};
    model.Legend.Visible = true;
    model.Legend.ShadowSize = 0;

    TChartAxis& bottom = model.Axis(TAxisId::Bottom);
    bottom.Automatic = false;
    bottom.Minimum = 0.0;
    bottom.Maximum = 25.0;
    bottom.MinorTickCount = 4;
    bottom.Grid = true;
    bottom.GridColour = kBlack;
    TChartAxis& left = model.Axis(TAxisId::Left);
    left.Automatic = false;
    left.Minimum = 0.0;
    left.Maximum = 526.0;
    left.MinorTickCount = 4;
    left.Grid = true;
    left.GridColour = kBlack;
    left.MinorGrid = true;
    TChartAxis& right = model.Axis(TAxisId::Right);
    right.Automatic = false;
    right.Visible = false;
    right.Grid = false;

    model.Series.clear();
    model.Series.push_back(MakeSeries("Series1", TSeriesKind::FastLine, "Profile curve", kRed, true));
    model.Series.push_back(MakeSeries("Series2", TSeriesKind::FastLine, "Roughness curve", kOlive, true));
    model.Series.push_back(MakeSeries("Series3", TSeriesKind::FastLine, "MR curve", TRgb{0, 64, 128}, true));
    model.Series.push_back(MakeSeries("Series4", TSeriesKind::Line, "", kFuchsia, false));
    model.Series.push_back(MakeSeries("Series5", TSeriesKind::Line, "", kBlue, false));
    model.Series.push_back(MakeSeries("Series6", TSeriesKind::FastLine, "Rk curve", TRgb{128, 0, 64}, true));
}

bool IsMainChartModel(const TChartModel& model) {
    return model.Series.size() >= kMainSeriesCount;
}

std::string LoadMainSeries(TChartModel& model, const TMeasurementRecord& r) {
    for (TChartSeries& s : model.Series) s.Clear();
    // Counts come from the tester or a file; they never index past the arrays.
    constexpr int cap = TMeasurementRecord::kProfileCapacity;
    constexpr int curveCap = TMeasurementRecord::kCurveLength;
    const double dx = r.SampleSpacing();
    const int total = std::clamp(r.TotalPointCount(), 0, cap);
    TChartSeries& profile = model.Series[kProfileSeries];
    profile.Reserve(static_cast<size_t>(total));
    for (int i = 0; i < total; ++i) profile.Add(r.ProfileOriginX + i * dx, r.PrimaryProfile[static_cast<size_t>(i)]);
    const int evaluated = std::clamp(r.EvaluationCount, 0, cap);
    TChartSeries& roughness = model.Series[kRoughnessSeries];
    roughness.Reserve(static_cast<size_t>(evaluated));
    for (int i = 0; i < evaluated; ++i) roughness.Add(r.RoughnessOriginX + i * dx, r.RoughnessSamples[static_cast<size_t>(i)]);
    auto loadCurve = [](TChartSeries& series, const std::array<double, curveCap>& curve, int count) {
        const int n = std::clamp(count, 0, int{TMeasurementRecord::kCurveLength});
        for (int i = 0; i < n; ++i) series.Add(curve[static_cast<size_t>(i)], static_cast<double>(i) / n * 100.0);
    };
    loadCurve(model.Series[kMrCurveSeries], r.MrCurve, r.MrCurveCount);
    loadCurve(model.Series[kRkCurveSeries], r.RkCurve, r.RkCurveCount);

    const TUnitTexts& units = UnitTextsFor(r.UnitSystem);
    model.Axis(TAxisId::Bottom).Title = units.Length;
    return "C:" + std::string(units.Height);
}

TReadoutControls ApplyCurveView(TChartModel& model, const TMeasurementRecord* record, bool profile, bool roughness) {
    auto& series = model.Series;
    series[kProfileSeries].Visible = profile;
    series[kRoughnessSeries].Visible = roughness;
    series[kMrCurveSeries].Visible = false;
    series[kRkCurveSeries].Visible = false;
    series[kMrGuideSeries].Visible = false;
    TChartAxis& left = model.Axis(TAxisId::Left);
    left.Inverted = false;
    // The profile is drawn in the unit its numbers are in.
    const TUnitTexts& units = UnitTextsFor(UnitSystemOf(record));
    left.Title = units.Height;
    TChartAxis& bottom = model.Axis(TAxisId::Bottom);
    bottom.Title = units.Length;
    model.Appearance.Margins.Left = 5.0;
    model.Appearance.Margins.Right = 5.0;
    model.Appearance.ReservedRight = 0.0;
    bottom.Automatic = true;
    // the height span on the right belongs to the material-ratio view only
    model.Axis(TAxisId::Right).Visible = false;

    const TChartSeries& primary = series[kProfileSeries];
    if (primary.Count() > 0) {
        TChartSeries& zero = series[kZeroLineSeries];
        zero.Clear();
        zero.Visible = true;
        zero.Add(primary.X(0), 0.0);
        zero.Add(primary.X(primary.Count() - 1), 0.0);
    }
    return TReadoutControls{};
}

TReadoutControls ApplyMaterialRatioView(TChartModel& model, const TMeasurementRecord* record) {
    auto& series = model.Series;
    series[kProfileSeries].Visible = false;
    series[kRoughnessSeries].Visible = false;
    series[kRkCurveSeries].Visible = false;
    series[kMrCurveSeries].Visible = true;
    series[kZeroLineSeries].Visible = false;
    series[kMrGuideSeries].Visible = true;
    TChartAxis& left = model.Axis(TAxisId::Left);
    left.Inverted = true;
    left.Title = kLevelAxisTitle;
    TChartAxis& bottom = model.Axis(TAxisId::Bottom);
    bottom.Title = kRatioAxisTitle;
    model.Appearance.Margins.Left = 20.0;
    model.Appearance.Margins.Right = 30.0;
    // the readout strip stands at the right: the right axis keeps clear of it
    model.Appearance.ReservedRight = kReadoutReserve;

    double smallest = 0.0, largest = 0.0;
    if (record) {
        const int n = std::clamp(record->EvaluationCount, 0, TMeasurementRecord::kProfileCapacity);
        CurveSpan(smallest, largest, record->RoughnessSamples, n);
    }
    TChartAxis& right = model.Axis(TAxisId::Right);
    right.Automatic = false;
    right.Minimum = 0.0;
    right.Maximum = largest - smallest;
    right.Visible = true;
    // the height span of the roughness profile, in its own unit
    right.Title = UnitTextsFor(UnitSystemOf(record)).Height;
    left.Automatic = false;
    left.Minimum = 0.0;
    left.Maximum = 100.0;
    bottom.Automatic = false;
    bottom.Minimum = 0.0;
    bottom.Maximum = 100.0;

    TReadoutControls shown;
    shown.LevelLabel = shown.RatioLabel = shown.StepLabel = true;
    shown.LevelEdit = shown.RatioEdit = shown.StepEdit = true;
    shown.LevelUpDown = shown.StepUpDown = true;
    return shown;
}

bool MaterialRatioView(const TChartModel& model) {
    return IsMainChartModel(model) && model.Series[kMrCurveSeries].Visible;
}

double RatioAtLevel(const TMeasurementRecord* record, double c) {
    if (!record) return 0.0;
    const int count = std::clamp(record->MrCurveCount, 1, TMeasurementRecord::kCurveLength);
    return MrCurveAt(record->MrCurve, count, c);
}

void SetMaterialRatioGuide(TChartModel& model, double c, double rmr) {
    TChartSeries& guide = model.Series[kMrGuideSeries];
    guide.Clear();
    for (const TChartPoint& p : MaterialRatioGuide(c, rmr)) guide.Add(p.x, p.y);
}

bool ApplyDefaultView(TChartModel& model, const TMeasurementRecord* record) {
    if (model.Series.size() > kMrCurveSeries && model.Series[kMrCurveSeries].Visible) {
        for (TAxisId id : {TAxisId::Left, TAxisId::Bottom}) {
            TChartAxis& axis = model.Axis(id);
            axis.Automatic = false;
            axis.Minimum = 0.0;
            axis.Maximum = 100.0;
        }
        return false;
    }
    double rt = 0.0;
    if (record)
        if (const Tparameter* p = record->ISOSet.Find(ParameterKind::Rt)) rt = p->value;
    const TRange range = DefaultProfileRange(rt);
    TChartAxis& left = model.Axis(TAxisId::Left);
    left.Automatic = false;
    left.Maximum = range.Maximum;
    left.Minimum = range.Minimum;
    model.Axis(TAxisId::Bottom).Automatic = true;
    return true;
}

}  // namespace rugolens
