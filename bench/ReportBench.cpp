// The report designer on the offscreen platform:
//  - a book of 20 measurements, one landscape page each (profile and
//    roughness chart, material-ratio chart, parameter table), built and
//    written as a PDF;
//  - one step of dragging a chart item across a portrait page in the
//    preview, with the repaint it causes; it must stay under 16 ms (a frame).
#include "report/ReportWindow.h"
#include "report/ReportBook.h"
#include "tests/charts/SyntheticMeasurement.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace rugolens;
using namespace rugolens::report;
namespace fs = std::filesystem;

std::unique_ptr<TMeasurementRecord> FullMeasurement(int i) {
    testing::SyntheticOptions o;
    o.pointsPerTwoCutoffs = 2730;  // 8190 profile points
    o.samplingLengths = 5;
    o.evaluationCount = 8192;
    o.amplitude = 1.0 + 0.1 * i;
    return testing::MakeSyntheticMeasurement(o);
}

fs::path DataDirectory() { return fs::path(RUGOLENS_SOURCE_DIR) / "data"; }

void BM_BookOf20MeasurementsToPdf(benchmark::State& state) {
    std::vector<std::unique_ptr<TMeasurementRecord>> records;
    for (int i = 0; i < 20; ++i) records.push_back(FullMeasurement(i));
    const TStyle style = ReadStyle(IniFile(DataDirectory() / "paper" / "StyleDefault.ini")).Style;
    const fs::path out = fs::temp_directory_path() / ("report-bench-" + std::to_string(::getpid()) + ".pdf");
    for (auto _ : state) {
        TReportSource source;
        source.ProgramDirectory = DataDirectory();
        TBookCanvas book(source);
        book.SetLayoutWidth(kStyleBookWidth);
        for (const auto& record : records) {
            source.Record = record.get();
            TpageCanvas* page = book.AddLandscapePage(kLandscapeKind);
            page->FixedTexts = source.FrameTexts();
            for (const TStyleItem& s : style.Items) {
                TReportItem* item = book.CreateItem(s.ClassId);
                page->InsertItem(item);
                item->SetBounds({s.Left, s.Top, s.Width, s.Height});
            }
        }
        const QString problem = ExportBookToPdf(book, kLandscapeKind, out);
        if (!problem.isEmpty()) state.SkipWithError(problem.toStdString().c_str());
    }
    state.counters["pdf_bytes"] = static_cast<double>(fs::file_size(out));
    fs::remove(out);
}
BENCHMARK(BM_BookOf20MeasurementsToPdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PreviewDragStep(benchmark::State& state) {
    const auto record = FullMeasurement(0);
    TForm4 form(DataDirectory());
    form.Source().Record = record.get();
    form.resize(1000, 750);
    form.show();
    for (int i = 0; i < 100 && !(form.windowHandle() && form.windowHandle()->isExposed()); ++i)
        QApplication::processEvents();
    form.BookPageKind = kPortraitKind;
    form.defaultstyleExecute();
    TpageCanvas* page = form.BookView->PageAt(0);
    QWidget* chart = page->Items()[0]->Widget();
    QApplication::processEvents();
    const QPointF grip(chart->width() / 2.0, chart->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, grip, chart->mapToGlobal(grip), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(chart, &press);
    const QPoint startGlobal = chart->mapToGlobal(grip.toPoint());
    int step = 0;
    for (auto _ : state) {
        // back and forth over 40 pixels
        const int t = step++ % 80;
        const QPoint global = startGlobal + QPoint(t < 40 ? t : 80 - t, 0);
        QMouseEvent move(QEvent::MouseMove, chart->mapFromGlobal(QPointF(global)), QPointF(global), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
        page->repaint();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, grip, chart->mapToGlobal(grip), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(chart, &release);
    state.counters["moved_px"] = chart->x() - 25;
}
BENCHMARK(BM_PreviewDragStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
