// The longest stall of the window's event loop during full measuring cycles:
// the main window on the simulator (a real pseudo-terminal), Connect, then
// Measuring until the measurement is fetched and shown, while a 1 ms timer
// notes every gap between its ticks. The poll runs at its real period (1 s)
// and the exchanges at their real waits.
//
//   cycle_bench [cycles]      (default 3; QT_QPA_PLATFORM defaults to offscreen)
#include "app/ApplicationUi.h"
#include "app/MainWindow.h"
#include "app/TesterSession.h"
#include "instrument/MeasuringCycle.h"
#include "platform/PosixSerialPort.h"
#include "simulator/PtySimulator.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The window is driven through its actions; its session with the tester
// says when the link is quiet.
QAction* Action(const QObject& window, const char* name) {
    return window.findChild<QAction*>(QString::fromLatin1(name));
}

rugolens::app::TTesterSession& Session(const QObject& window) {
    return *window.findChild<rugolens::app::TTesterSession*>();
}

// Runs the event loop itself (not a wait that sleeps between rounds) until
// `done` or the time is up.
template <class F>
bool RunUntil(F done, int timeoutMs) {
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || elapsed.elapsed() > timeoutMs) loop.quit();
    });
    check.start(5);
    loop.exec();
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace rugolens;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    char pattern[] = "/tmp/rugolens-cycle-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::filesystem::path dataDir = pattern;

    sim::SimOptions options;
    options.measureMs = 2500;
    options.announceFinish = true;  // the "s" as well as the status word
    sim::PtySimulator tester(options);
    if (!tester.Start()) {
        std::fprintf(stderr, "cycle_bench: %s\n", tester.Error().c_str());
        return 1;
    }
    std::array<std::string, 8> devices{};
    devices[0] = tester.SlavePath();
    PosixSerialPort serial(devices);
    app::TApplicationUi ui;
    std::vector<QString> boxes;
    ui.SetBoxHook([&](app::BoxKind, const QString& text) { boxes.push_back(text); });
    TComToKX150 instrument(serial, ui);
    int status = 0;
    {
        app::MainWindow form(instrument, ui, dataDir);
        form.show();
        Action(form, "StartConnect")->trigger();
        if (!RunUntil([&] { return Session(form).PendingJobs() == 0; }, 10000) ||
            instrument.State != kStateIdle) {
            std::fprintf(stderr, "cycle_bench: no connection\n");
            return 1;
        }
        boxes.clear();

        // The probe: a 1 ms timer; a gap between ticks is time the event loop
        // could not run.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        std::vector<qint64> gaps;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last) longest = std::max(longest, now - last);
            last = now;
        });

        std::printf("%-6s %12s %16s\n", "cycle", "duration s", "longest stall ms");
        qint64 worst = 0;
        for (int c = 0; c < cycles; ++c) {
            instrument.DataValid = 0;
            clock.start();
            last = 0;
            longest = 0;
            probe.start();
            Action(form, "RunMeasure")->trigger();
            const bool done = RunUntil(
                [&] {
                    return instrument.DataValid == 1 && !Session(form).Cycle().Running() &&
                           Session(form).PendingJobs() == 0;
                },
                30000);
            probe.stop();
            if (!done || !boxes.empty()) {
                std::fprintf(stderr, "cycle_bench: cycle %d did not end with a measurement\n", c + 1);
                status = 1;
                break;
            }
            worst = std::max(worst, longest);
            gaps.push_back(longest);
            std::printf("%-6d %12.2f %16.2f\n", c + 1, clock.nsecsElapsed() / 1e9, longest / 1e6);
        }
        std::printf("longest GUI-thread stall over %zu cycles: %.2f ms\n", gaps.size(), worst / 1e6);
        // For comparison, the display step alone (chart, panel, repaint).
        QElapsedTimer step;
        step.start();
        instrument.DataReady = 1;
        Session(form).DisplayTick();
        form.repaint();
        std::printf("display step with repaint alone: %.2f ms\n", step.nsecsElapsed() / 1e6);
    }
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
    return status;
}
