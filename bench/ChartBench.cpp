// The main chart with a full measurement (8190 profile and 8192 roughness
// points) in a typical chart area of 1000 x 600 pixels on the offscreen
// platform: loading and the first paint must stay under 50 ms, one step of
// dragging an assist point with its repaint under 16 ms (one frame).
#include "charts/RoughnessChart.h"
#include "tests/charts/SyntheticMeasurement.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <cstdio>
#include <memory>

namespace {

using namespace rugolens;

std::unique_ptr<TMeasurementRecord> FullMeasurement() {
    testing::SyntheticOptions o;
    o.pointsPerTwoCutoffs = 2730;  // (5 + 1) * 2730 / 2 = 8190 profile points
    o.samplingLengths = 5;
    o.evaluationCount = 8192;
    return testing::MakeSyntheticMeasurement(o);
}

// Counts the paints that really happen, so that a platform which skips
// painting hidden windows cannot make the figures look good.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};
PaintCounter g_paints;

void MainChartFor(TRoughnessChart& chart, const TMeasurementRecord& record) {
    chart.resize(1000, 600);
    chart.ConfigureAsMainChart();
    chart.SetRecord(&record);
    chart.installEventFilter(&g_paints);
    chart.show();
    // repaint() paints nothing until the platform has exposed the window
    for (int i = 0; i < 100 && !(chart.windowHandle() && chart.windowHandle()->isExposed()); ++i) {
        QApplication::processEvents();
    }
}

void CountPaints(benchmark::State& state, int before) {
    state.counters["paints_per_iteration"] =
        benchmark::Counter(g_paints.paints - before, benchmark::Counter::kAvgIterations);
}

// A chart made, loaded and painted for the first time, as after start-up.
void BM_NewChartLoadAndFirstPaint(benchmark::State& state) {
    const auto record = FullMeasurement();
    const int before = g_paints.paints;
    for (auto _ : state) {
        TRoughnessChart chart;
        MainChartFor(chart, *record);
        chart.LoadMeasurement();
        chart.repaint();
    }
    CountPaints(state, before);
}
BENCHMARK(BM_NewChartLoadAndFirstPaint)->Unit(benchmark::kMillisecond);

// A new measurement into the existing chart, and its first paint.
void BM_LoadAndPaint(benchmark::State& state) {
    const auto record = FullMeasurement();
    TRoughnessChart chart;
    MainChartFor(chart, *record);
    const int before = g_paints.paints;
    for (auto _ : state) {
        chart.LoadMeasurement();
        chart.repaint();
    }
    CountPaints(state, before);
}
BENCHMARK(BM_LoadAndPaint)->Unit(benchmark::kMillisecond);

// One mouse-move step of dragging the first assist point along the profile
// (hit test, snapping against 8190 + 8192 + 100 points, readout texts) and
// the repaint it causes. Both curves are shown.
void BM_DragStep(benchmark::State& state) {
    const auto record = FullMeasurement();
    TRoughnessChart chart;
    MainChartFor(chart, *record);
    chart.LoadMeasurement();
    chart.RAndUnfCurve();
    chart.ShowAssistLine();
    chart.repaint();
    const TPlotRect plot = chart.PlotRect();
    int step = 0;
    chart.Point1 = chart.PixelToValue({plot.Left + 100, (plot.Top + plot.Bottom) / 2});
    const int before = g_paints.paints;
    for (auto _ : state) {
        // back and forth over 200 pixels, so that the point stays in reach
        const int t = step++ % 400;
        const QPointF pos(plot.Left + 100 + (t < 200 ? t : 400 - t), (plot.Top + plot.Bottom) / 2);
        QMouseEvent move(QEvent::MouseMove, pos, chart.mapToGlobal(pos), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&chart, &move);
        chart.repaint();
    }
    state.counters["dragging"] = chart.SelectedPoint == 1 ? 1 : 0;
    CountPaints(state, before);
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // The very first chart of the process: platform, fonts and glyph
        // caches are set up while the empty window is shown; then the first
        // measurement is loaded and painted.
        const auto record = FullMeasurement();
        QElapsedTimer timer;
        timer.start();
        TRoughnessChart chart;
        MainChartFor(chart, *record);
        chart.repaint();
        const double shown = timer.nsecsElapsed() / 1e6;
        timer.restart();
        chart.LoadMeasurement();
        chart.repaint();
        std::printf("cold start: empty chart shown in %.1f ms, first measurement loaded and painted in %.1f ms\n",
                    shown, timer.nsecsElapsed() / 1e6);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
