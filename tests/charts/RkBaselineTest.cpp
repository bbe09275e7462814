// The Rk 0.5-baseline and Torrance-zone window on a fixed measurement file,
// checked against values worked out here the slow way.
#include "charts/RkBaselineWindow.h"

#include "analysis/MeasurementRecord.h"
#include "files/MeasurementFile.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace rugolens {
namespace {

constexpr double kMicroinchesPerMicrometre = 39.370078740157480317;

// --- slow references ---

struct Span {
    double top = 0, bottom = 0;
};

Span SpanOf(const double* v, int n) {
    Span s{-9999999.0, 99999999.0};
    for (int i = 0; i < n; ++i) s.top = std::max(s.top, v[i]), s.bottom = std::min(s.bottom, v[i]);
    return s;
}

double Ratio(const double* v, int n, double level) {
    int count = 0;
    for (int i = 0; i < n; ++i) count += v[i] >= level;
    return static_cast<double>(count) / n;
}

// The normalised curve: ratio at k % of the span below the top, cut to thousandths.
std::array<double, 101> Normalised(const double* v, int n) {
    const Span s = SpanOf(v, n);
    std::array<double, 101> r{};
    for (int k = 1; k <= 100; ++k) r[k] = std::trunc(Ratio(v, n, s.top - k * (s.top - s.bottom) / 100) * 1000) / 1000;
    return r;
}

// Rk, Rpk, Rvk (profile units), Mr1, Mr2 by the flattest 40 % secant.
struct RefRk {
    double rk = 0, rpk = 0, rvk = 0, mr1 = 0, mr2 = 0, depth = 0;
};
RefRk ReferenceRk(const double* v, int n) {
    const std::array<double, 101> r = Normalised(v, n);
    auto first = [&](double x) {
        for (int k = 0; k <= 100; ++k)
            if (r[k] >= x) return k;
        return 0;
    };
    double best = 1e300;
    int f = 0, h = 0;
    for (int i = 1; i <= 99; ++i) {
        const int a = first(r[i]), b = first(r[i] + 0.4);
        if (b <= a) break;
        const double slope = std::fabs((b - a) / 100.0 / (r[b] - r[a]));
        if (slope < best) best = slope, f = a, h = b;
    }
    const double g = (h - f) / 100.0 / (r[h] - r[f]);
    auto index = [](double t) {
        t = std::trunc(std::clamp(t, 0.0, 1.0) * 100) / 100;
        for (int k = 1; k <= 100; ++k)
            if ((k - 1) / 100.0 < t && t <= k / 100.0) return k;
        return 1;
    };
    const int k1 = index(g * -r[f] + f / 100.0), k2 = index(g * (1 - r[f]) + f / 100.0);
    RefRk out;
    const Span s = SpanOf(v, n);
    out.depth = s.top - s.bottom;
    out.mr1 = r[k1];
    out.mr2 = r[k2];
    out.rk = (k2 - k1) / 100.0 * out.depth;
    // trapezoid sums with the end points counted once and the inner points
    // twice (a core limit at point 1 or 100 counts that point twice)
    double inner1 = 0, inner2 = 0;
    for (int k = 2; k < k1; ++k) inner1 += r[k];
    for (int k = k2 + 1; k < 100; ++k) inner2 += 1 - r[k];
    const double area1 = (r[1] + 2 * inner1 + r[k1]) / 2 / 100;
    const double area2 = ((1 - r[k2]) + 2 * inner2 + (1 - r[100])) / 2 / 100;
    out.rpk = 2 * area1 / out.mr1 * out.depth;
    out.rvk = 2 * area2 / (1 - out.mr2) * out.depth;
    return out;
}

class RkBaselineWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        record = std::make_unique<TMeasurementRecord>();
        LoadMeasurementFile(*record, RK_FIXTURE);
        ASSERT_EQ(record->DataValid, 1);
        n = record->EvaluationCount;
        ASSERT_GT(n, 1000);
        form = std::make_unique<RkBaselineWindow>();
        form->SetRecord(record.get());
        form->SetErrorReporter([this](const QString& text) { errors.push_back(text); });
    }

    void Screenshot(const char* name) {
        form->show();
        QDir().mkpath(CHART_SCREENSHOT_DIR);
        form->grab().save(QStringLiteral(CHART_SCREENSHOT_DIR "/%1.png").arg(name));
    }

    std::unique_ptr<TMeasurementRecord> record;
    std::unique_ptr<RkBaselineWindow> form;
    std::vector<QString> errors;
    int n = 0;
};

// The numbers of the memo's second line, in order.
std::vector<double> MemoNumbers(const QString& memo) {
    const std::string line = memo.split('\n').value(1).toStdString();
    std::vector<double> numbers;
    static const std::regex number(R"((Rk|Rpk|Rvk|mr1|mr2)=(-?[0-9.]+))");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
        numbers.push_back(std::stod((*it)[2]));
    return numbers;
}

TEST_F(RkBaselineWindowTest, BaselineProfileCurveMemoAndReadoutInBothUnits) {
    // The peaks are cut where the material ratio of the Rk profile reaches 5 %.
    const double* rk = record->RkProfile.data();
    const Span s = SpanOf(rk, n);
    const std::array<double, 101> r = Normalised(rk, n);
    double q = -1;
    for (int k = 0; k <= 98 && q < 0; ++k) {
        if (r[k] == 0.05) q = k / 100.0;
        else if (r[k] < 0.05 && 0.05 < r[k + 1]) q = (k + (0.05 - r[k]) / (r[k + 1] - r[k])) / 100.0;
    }
    ASSERT_GT(q, 0);
    const double cut = s.top - q * (std::fabs(s.top) + std::fabs(s.bottom));

    form->PrepareRk05curve();
    EXPECT_EQ(form->windowTitle(), "Rk curve of 0.5 baseline");
    form->ToolButton1Click();
    EXPECT_EQ(form->Mode(), TRkWindowMode::RkBaseline);
    int cutCount = 0;
    for (int i = 0; i < n; ++i) {
        const double expected = rk[i] >= cut ? std::trunc(cut) : rk[i];
        cutCount += rk[i] >= cut;
        ASSERT_EQ(record->BaselineProfile[i], expected) << i;
    }
    EXPECT_NEAR(cutCount, 0.05 * n, 0.01 * n);
    const double* base = record->BaselineProfile.data();
    const Span b = SpanOf(base, n);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(record->BaselineCurve[i], 100 * Ratio(base, n, b.top - (b.top - b.bottom) * i / 100)) << i;
    const TChartSeries& curve = form->Chart1->Series(RkBaselineWindow::BaselineSeries);
    ASSERT_EQ(curve.Count(), 100);
    EXPECT_EQ(curve.X(30), record->BaselineCurve[30]);
    EXPECT_EQ(curve.Y(30), 30);

    // The memo: the Rk family of the baseline profile in micrometres
    // (hundredths of a micrometre / 100, whatever the tester's range).
    const RefRk ref = ReferenceRk(base, n);
    const QString memo = form->Memo1->toPlainText();
    EXPECT_TRUE(memo.startsWith("Rk parameters:\n             Rk=")) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QString::fromUtf8("μm         Rpk="))) << memo.toStdString();
    std::vector<double> v = MemoNumbers(memo);
    ASSERT_EQ(v.size(), 5u) << memo.toStdString();
    EXPECT_NEAR(v[0], ref.rk / 100, 0.0006);
    EXPECT_NEAR(v[1], ref.rpk / 100, 0.0006);
    EXPECT_NEAR(v[2], ref.rvk / 100, 0.0006);
    EXPECT_NEAR(v[3], ref.mr1 * 100, 0.0006);
    EXPECT_NEAR(v[4], ref.mr2 * 100, 0.0006);

    // The readout at c = 50: the line through curve points 51 and 52, and half
    // the baseline's depth.
    form->LevelEdit->setText("50.0");
    const double rmr = 2 * record->BaselineCurve[51] - record->BaselineCurve[52];
    EXPECT_EQ(form->RatioEdit->text(), QString::asprintf("%.2f", rmr));
    EXPECT_EQ(form->DepthEdit->text(), QString::asprintf("%.2f", (b.top - b.bottom) / 100 * 0.5));
    EXPECT_EQ(form->DepthLabel->text(), QString::fromUtf8("C:μm"));
    const TChartSeries& guide = form->Chart1->Series(RkBaselineWindow::GuideSeries);
    ASSERT_EQ(guide.Count(), 3);
    EXPECT_EQ(guide.Y(0), 50);
    EXPECT_EQ(guide.X(2), guide.X(1));
    EXPECT_EQ(guide.Y(2), 100);
    EXPECT_DOUBLE_EQ(form->Chart1->Model().Axis(TAxisId::Right).Maximum, (b.top - b.bottom) / 100);
    Screenshot("rk-baseline");

    // The construction sits on the curve's core limits.
    const auto construction = form->Chart1->Construction();
    ASSERT_TRUE(construction.has_value());
    const TChartLayout layout = form->Chart1->Layout();
    const RkEvaluation e = EvaluateBaseline(*record);
    EXPECT_EQ(construction->Dots[0], ValueToPixel(layout, {ref.mr1 * 100, e.CoreTop / e.Depth * 100}));
    EXPECT_EQ(construction->Labels[2].Text, "Mr1");

    // In English units the same profile reads in microinches.
    record->SwitchUnits(1);
    form->ToolButton1Click();
    v = MemoNumbers(form->Memo1->toPlainText());
    ASSERT_EQ(v.size(), 5u);
    EXPECT_NEAR(v[0], ref.rk / 100 * kMicroinchesPerMicrometre, 0.0006);
    EXPECT_NEAR(v[3], ref.mr1 * 100, 0.0006);
    EXPECT_TRUE(form->Memo1->toPlainText().contains(QString::fromUtf8("μin         Rpk=")));
    form->LevelEdit->setText("20");
    EXPECT_EQ(form->DepthEdit->text(),
              QString::asprintf("%.2f", (b.top - b.bottom) / 100 * kMicroinchesPerMicrometre * 0.2));
    EXPECT_TRUE(errors.empty());
}

TEST_F(RkBaselineWindowTest, TorranceZoneReplacesTheMaterialRatioCurve) {
    form->PrepareLimit();
    EXPECT_EQ(form->windowTitle(), "Torrance zone");
    EXPECT_FALSE(form->Memo1->isVisibleTo(form.get()));
    form->ToolButton2Click();
    EXPECT_EQ(form->Mode(), TRkWindowMode::TorranceZone);
    const double* z = record->RoughnessSamples.data();
    const Span s = SpanOf(z, n);
    const double span = s.top - s.bottom;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(record->MrCurve[i], 100 * Ratio(z, n, s.top - span * i / 100)) << i;
    const TChartSeries& curve = form->Chart1->Series(RkBaselineWindow::TorranceSeries);
    ASSERT_EQ(curve.Count(), 100);
    EXPECT_DOUBLE_EQ(curve.Y(40), 40 * span / 100);
    EXPECT_EQ(form->Chart1->Model().Axis(TAxisId::Left).Maximum, span);
    EXPECT_EQ(form->Chart1->Model().Axis(TAxisId::Left).Title, "C(\u03bcm)");
    const TChartSeries& up = form->Chart1->Series(RkBaselineWindow::UpperLimitSeries);
    const TChartSeries& down = form->Chart1->Series(RkBaselineWindow::LowerLimitSeries);
    ASSERT_EQ(up.Count(), 3);
    ASSERT_EQ(down.Count(), 4);
    EXPECT_EQ(up.Y(2), 4);
    EXPECT_EQ(down.Y(3), 8);

    // Readout at 50 %: the curve point at or above 49, half the depth.
    form->LevelEdit->setText("50.0");
    EXPECT_EQ(form->RatioEdit->text(), QString::asprintf("%.2f", record->MrCurve[49]));
    EXPECT_EQ(form->DepthEdit->text(), QString::asprintf("%.2f", span * 0.5));
    Screenshot("torrance-zone");

    // The tester set to English: the limits end at 4 and 8 times 39.37 microinches.
    record->Conditions.Unit = 1;
    form->ToolButton2Click();
    EXPECT_EQ(form->Chart1->Model().Axis(TAxisId::Left).Title, "C(\u03bcin)");
    EXPECT_DOUBLE_EQ(form->Chart1->Series(RkBaselineWindow::UpperLimitSeries).Y(2), 4 * 39.37007874015748);
    EXPECT_DOUBLE_EQ(form->Chart1->Series(RkBaselineWindow::LowerLimitSeries).Y(3), 8 * 39.37007874015748);
}

TEST_F(RkBaselineWindowTest, WithoutAMeasurementTheButtonsOnlySetTheMode) {
    record->DataValid = 0;
    record->BaselineProfile.fill(-1);
    const auto mrCurve = record->MrCurve;
    form->ToolButton1Click();
    EXPECT_EQ(form->Mode(), TRkWindowMode::RkBaseline);
    form->ToolButton2Click();
    EXPECT_EQ(form->Mode(), TRkWindowMode::TorranceZone);
    EXPECT_EQ(record->BaselineProfile[0], -1);
    EXPECT_EQ(record->MrCurve, mrCurve);
    EXPECT_EQ(form->Chart1->Series(RkBaselineWindow::BaselineSeries).Count(), 0);
    EXPECT_EQ(form->Chart1->Series(RkBaselineWindow::TorranceSeries).Count(), 0);

    // A level that is not a number is reported; the step buttons keep to 0 .. 100.
    form->LevelEdit->setText("abc");
    ASSERT_EQ(errors.size(), 1u);
    form->LevelEdit->setText("98");
    form->LevelUpDownClick(true);
    EXPECT_EQ(form->LevelEdit->text(), "100.00");
    form->StepEdit->setText("0.05");
    form->StepUpDownClick(false);
    EXPECT_EQ(form->StepEdit->text(), "0.00");
}

TEST(RkConstruction, DrawnOnlyWhenThePlotCanHoldIt) {
    TChartLayout layout;
    layout.Axes[static_cast<size_t>(TAxisId::Bottom)].Mapping = {0, 100, 50, 450};
    layout.Axes[static_cast<size_t>(TAxisId::Left)].Mapping = {0, 100, 20, 320};  // inverted: 0 at the top
    RkEvaluation rk;
    rk.Outcome = RkOutcome::Complete;
    rk.Depth = 10;
    rk.CoreTop = 2;
    rk.CoreBottom = 8;
    rk.Rk = 6;
    rk.Rpk = 1;
    rk.Rvk = 1.5;
    rk.Mr1 = 0.1;
    rk.Mr2 = 0.9;
    const auto c = RkConstruction(layout, rk, 2.0);
    ASSERT_TRUE(c.has_value());
    // Core top at 20 % depth (pixel 80), peaks from 10 % (pixel 50); Mr1 at 10 % ratio (pixel 90).
    EXPECT_EQ(c->Triangles[0][0], (TPixel{50, 80}));
    EXPECT_EQ(c->Triangles[0][1], (TPixel{90, 80}));
    EXPECT_EQ(c->Triangles[0][2], (TPixel{50, 50}));
    EXPECT_EQ(c->Triangles[1][2], (TPixel{450, 305}));  // valleys to 95 %
    EXPECT_EQ(c->Labels[0].At, (TPixel{10, 50}));
    EXPECT_EQ(c->RedLines[7].From, (TPixel{460, 305}));

    struct Case {
        const char* what;
        double rt, mr1, depth, rpk, coreTop;
        bool drawn;
    };
    const Case cases[] = {
        {"Rt below 1", 0.9, 0.1, 10, 1, 2, false},
        {"Mr1 below 5 %", 2, 0.04, 10, 1, 2, false},
        {"no depth", 2, 0.1, 0, 1, 2, false},
        {"Rpk beyond the depth", 2, 0.1, 10, 11, 2, false},
        {"peaks above the plot", 2, 0.1, 10, 3, 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RkEvaluation e = rk;
        e.Mr1 = k.mr1;
        e.Depth = k.depth;
        e.Rpk = k.rpk;
        e.CoreTop = k.coreTop;
        const auto drawn = RkConstruction(layout, e, k.rt);
        ASSERT_EQ(drawn.has_value(), k.drawn);
        // Peaks reaching above the plot leave the valley triangle unlimited.
        if (drawn) {
            EXPECT_EQ(drawn->Triangles[0][2].Y, 20 + 300 * (k.coreTop - k.rpk) / 10);
        }
    }
    rk.CoreBottom = 9;
    rk.Rvk = 2;  // down to 110 %: limited to the plot's bottom
    EXPECT_EQ(RkConstruction(layout, rk, 2.0)->Triangles[1][2].Y, 320);
}

TEST(RkMemo, NumbersRoundHalfToEven) {
    EXPECT_EQ(MemoNumber(1.0), "1");
    EXPECT_EQ(MemoNumber(0.0625), "0.062");   // a tie, to even
    EXPECT_EQ(MemoNumber(2.71828), "2.718");
    EXPECT_EQ(MemoNumber(-0.0001), "0");
    RkEvaluation none;
    EXPECT_EQ(RkMemoLines(none, "μm")[1], "");
}

}  // namespace
}  // namespace rugolens
