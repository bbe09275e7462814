// What the main window shows is what was measured, and nothing is thrown
// away unasked: the window over its link thread, against the simulator on a
// pseudo-terminal.
#include "app/MainWindow.h"
#include "app/CalibrationDialog.h"
#include "app/PickupWindow.h"
#include "app/UpDown.h"
#include "app/ValueIndicator.h"
#include "charts/ChartReadouts.h"
#include "charts/RoughnessChart.h"
#include "report/ReportWindow.h"

#include "app/ApplicationUi.h"
#include "app/ConfigureDialog.h"
#include "app/DownloadDialog.h"
#include "app/OnlineDialog.h"
#include "app/PromptUnit.h"
#include "charts/RkBaselineWindow.h"
#include "instrument/MeasuringCycle.h"
#include "platform/PosixSerialPort.h"
#include "simulator/PtySimulator.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>
#include <QTest>

#include "tests/app/QtPrinters.h"

#include "tests/app/WindowParts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace rugolens::app {
namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p) {
    return QString::fromStdString(p.string());
}

QByteArray Bytes(const fs::path& p) {
    QFile f(Q(p));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class MeasurementShown : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rugolens-shown-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataDir = pattern;
    }

    void TearDown() override {
        form.reset();
        kx.reset();
        serial.reset();
        sim.reset();
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }

    static sim::SimOptions Quick(int measureMs = 200) {
        sim::SimOptions o;
        o.seed = 11;
        o.measureMs = measureMs;
        return o;
    }

    // The window connected to the simulator, whose tester measures at 0.8 mm
    // over five sampling lengths.
    void Start(sim::SimOptions options = Quick(200)) {
        sim = std::make_unique<sim::PtySimulator>(options);
        ASSERT_TRUE(sim->Start()) << sim->Error();
        sim->With([](sim::TesterSimulator& t) {
            sim::Conditions c;
            c.cutoff = 1;
            c.access = 4;
            t.SetConditions(c);
        });
        std::array<std::string, 8> devices{};
        devices[0] = sim->SlavePath();
        serial = std::make_unique<PosixSerialPort>(devices);
        kx = std::make_unique<TComToKX150>(*serial, ui);
        ui.SetBoxHook([this](BoxKind, const QString& text) { boxes << text; });
        ui.SetSaveChoiceHook([this](const QString& text) {
            asked << text;
            return choice;
        });
        form = std::make_unique<MainWindow>(*kx, ui, dataDir);
        Find<QTimer>(*form, "TimergetState")->setInterval(50);
        Find<QTimer>(*form, "Timer2")->setInterval(50);
        form->fileNameHook = [this](const QString& title, const QString&, bool) {
            titles << title;
            return answer;
        };
        form->show();
        Action(*form, "StartConnect")->trigger();
        Settle();
        ASSERT_EQ(kx->State, kStateIdle);
        boxes.clear();
    }

    void Settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return Session(*form).PendingJobs() == 0; }, 10000)); }

    // Measuring, as the user starts it, until the measurement is shown.
    void Measure() {
        Action(*form, "RunMeasure")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return kx->State == kStateTransferred && !Find<QTimer>(*form, "Timer2")->isActive(); },
                                    10000));
        Settle();
        ASSERT_EQ(kx->DataValid, 1);
    }

    void Configure(int cutoff, int access) {
        Action(*form, "PreferenceConfig")->trigger();
        ConfigureDialog* dialog = Opened<ConfigureDialog>(*form);
        ASSERT_NE(dialog, nullptr);
        dialog->CutoffChoice.Buttons->button(cutoff)->click();
        dialog->AccessChoice.Buttons->button(access)->click();
        dialog->suiButton1->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Writing(); }, 5000));
        Settle();
        ASSERT_EQ(boxes, QStringList{QStringLiteral("Configure succeeded!")});
        boxes.clear();
    }

    double ProfileEnd() const {
        const TChartSeries& s = Find<TRoughnessChart>(*form, "RoughnessChart1")->Series(TRoughnessChart::ProfileSeries);
        return s.Count() ? s.X(s.Count() - 1) : 0.0;
    }

    fs::path dataDir;
    TApplicationUi ui;
    QStringList boxes, asked, titles;
    SaveChoice choice = SaveChoice::Cancel;
    QString answer;
    std::unique_ptr<sim::PtySimulator> sim;
    std::unique_ptr<PosixSerialPort> serial;
    std::unique_ptr<TComToKX150> kx;
    std::unique_ptr<MainWindow> form;
};

// Configure changes the tester's conditions for the next measurement; the one
// on screen keeps those it was taken with: in the status bar, on the chart's
// axis and in the file Save writes.
TEST_F(MeasurementShown, ConfigureLeavesTheConditionsOfTheMeasurementShown) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(Measure());
    // The title says where the measurement came from and that it is unsaved;
    // after the save, the file's name and where it was written.
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("Measurement from the tester[*] - ")));
    EXPECT_TRUE(form->isWindowModified());
    answer = Q(dataDir / "before");
    Action(*form, "ExportDataToFile")->trigger();
    EXPECT_TRUE(form->windowTitle().startsWith(QStringLiteral("before.SRT[*] - ")));
    EXPECT_FALSE(form->isWindowModified());
    EXPECT_TRUE(form->statusBar()->currentMessage().contains(QDir::toNativeSeparators(Q(dataDir / "before.SRT"))))
        << form->statusBar()->currentMessage().toStdString();
    const QString cutoff = form->StatusText(1), access = form->StatusText(2);
    const double end = ProfileEnd();
    EXPECT_EQ(cutoff, QStringLiteral("Cutoff:0.8mm"));
    EXPECT_EQ(access, QStringLiteral("Access:5"));

    ASSERT_NO_FATAL_FAILURE(Configure(2, 2));  // 2.5 mm, three lengths
    EXPECT_EQ(sim->With([](sim::TesterSimulator& t) { return t.CurrentConditions().cutoff; }), 2);
    EXPECT_EQ(form->TesterConditions().Cutoff, 2);
    EXPECT_EQ(form->TesterConditions().Access, 2);
    EXPECT_EQ(form->StatusText(1), cutoff);
    EXPECT_EQ(form->StatusText(2), access);
    EXPECT_DOUBLE_EQ(ProfileEnd(), end);
    answer = Q(dataDir / "after");
    Action(*form, "ExportDataToFile")->trigger();
    EXPECT_EQ(Bytes(dataDir / "after.SRT"), Bytes(dataDir / "before.SRT"));

    // Opening the file again shows its own conditions, not the tester's.
    answer = Q(dataDir / "before.SRT");
    Action(*form, "ImportDataFromFile")->trigger();
    EXPECT_EQ(form->StatusText(1), cutoff);
    EXPECT_EQ(kx->Conditions.Cutoff, 1);
    EXPECT_EQ(kx->Conditions.Access, 4);

    // The next measurement is taken with the new conditions.
    ASSERT_NO_FATAL_FAILURE(Measure());
    EXPECT_EQ(form->StatusText(1), QStringLiteral("Cutoff:2.5mm"));
    EXPECT_EQ(form->StatusText(2), QStringLiteral("Access:3"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// Opening a file, a recent file, fetching again or downloading a record asks
// about an unsaved measurement first, as closing does.
TEST_F(MeasurementShown, ReplacingAnUnsavedMeasurementAsksFirst) {
    ASSERT_NO_FATAL_FAILURE(Start());
    answer = QStringLiteral(RUGOLENS_FIXTURE_SRT);
    Action(*form, "ImportDataFromFile")->trigger();  // nothing to lose yet: no question
    EXPECT_TRUE(asked.isEmpty());
    const QString fileDate = Find<QLabel>(*form, "VrLabel_date")->text();
    ASSERT_NO_FATAL_FAILURE(Measure());
    const QString measuredDate = Find<QLabel>(*form, "VrLabel_date")->text();
    ASSERT_NE(measuredDate, fileDate);
    ASSERT_TRUE(form->UnsavedMeasurement());
    QAction* recent = Find<QMenu>(*form, "RecentFilesMenu")->actions().value(0);
    ASSERT_NE(recent, nullptr);

    // Cancel keeps the measurement, whichever way it was to be replaced.
    choice = SaveChoice::Cancel;
    titles.clear();
    Action(*form, "ImportDataFromFile")->trigger();
    EXPECT_TRUE(titles.isEmpty());  // not even the file dialog
    recent->trigger();
    Action(*form, "LoadData")->trigger();
    Settle();
    Action(*form, "DownloadData")->trigger();
    ASSERT_NE(Opened<TDownloadForm>(*form), nullptr);
    Opened<TDownloadForm>(*form)->suiButton_download->click();
    Settle();
    Opened<TDownloadForm>(*form)->reject();
    Settle();
    EXPECT_EQ(asked.size(), 4);
    EXPECT_EQ(Find<QLabel>(*form, "VrLabel_date")->text(), measuredDate);
    EXPECT_TRUE(form->UnsavedMeasurement());

    // Save writes it first; Discard lets it go.
    choice = SaveChoice::Save;
    answer = Q(dataDir / "kept");
    recent->trigger();
    EXPECT_TRUE(fs::exists(dataDir / "kept.SRT"));
    EXPECT_EQ(Find<QLabel>(*form, "VrLabel_date")->text(), fileDate);
    ASSERT_NO_FATAL_FAILURE(Measure());
    choice = SaveChoice::Discard;
    answer = QStringLiteral(RUGOLENS_FIXTURE_SRT);
    Action(*form, "ImportDataFromFile")->trigger();
    EXPECT_EQ(Find<QLabel>(*form, "VrLabel_date")->text(), fileDate);
    EXPECT_EQ(asked.size(), 6);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// The tester refuses a record it does not have: the message says so in one
// script, and the link stays up.
TEST_F(MeasurementShown, DownloadingAMissingRecordKeepsTheLink) {
    sim::SimOptions options = Quick();
    options.storedRecords = 2;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    Action(*form, "DownloadData")->trigger();
    TDownloadForm* dialog = Opened<TDownloadForm>(*form);
    ASSERT_NE(dialog, nullptr);
    dialog->suiSpinEdit_Num->setValue(5);
    dialog->suiButton_download->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->suiButton_download->isEnabled(); }, 8000));
    Settle();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Roughness Tester Error: Data record does not exist!")});
    EXPECT_EQ(kx->State, kStateIdle);
    EXPECT_EQ(Find<QLabel>(*form, "LinkStatus")->text(), QStringLiteral("Connected"));
    EXPECT_TRUE(Action(*form, "RunMeasure")->isEnabled());
    EXPECT_FALSE(Action(*form, "StartConnect")->isEnabled());

    // The next download goes through on the same link.
    dialog->suiSpinEdit_Num->setValue(2);
    dialog->suiButton_download->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->suiButton_download->isEnabled(); }, 8000));
    Settle();
    EXPECT_EQ(kx->DataValid, 1);
    EXPECT_EQ(boxes.size(), 1);
    dialog->reject();
    Settle();
}

// An online series refuses an interval of zero, can be stopped (also by
// Escape) and says when it is done and how many it stored.
TEST_F(MeasurementShown, AnOnlineSeriesCanBeStoppedAndSaysWhenItIsDone) {
    sim::SimOptions options = Quick(100);
    ASSERT_NO_FATAL_FAILURE(Start(options));
    form->OnlineIntervalUnitMs = 900;
    Action(*form, "online")->trigger();
    OnlineDialog* dialog = Opened<OnlineDialog>(*form);
    ASSERT_NE(dialog, nullptr);
    dialog->StateWatch->setInterval(30);
    dialog->Edit1->setText("0");
    dialog->Edit4->setText("3");
    dialog->suiButton1->click();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("The interval must be at least 1 min.")});
    EXPECT_FALSE(dialog->Running());
    EXPECT_TRUE(dialog->Panel1->isVisible());
    boxes.clear();

    dialog->Edit1->setText("1");
    dialog->Edit4->setText("2");
    dialog->suiButton1->click();
    EXPECT_TRUE(dialog->StopButton->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 15000));
    EXPECT_EQ(dialog->Label4->text(), QStringLiteral("Done: 2 of 2 measurements stored."));
    EXPECT_EQ(dialog->Label3->text(), QStringLiteral("0"));
    EXPECT_EQ(dialog->StoredCount(), 2);
    EXPECT_EQ(dialog->StopButton->text(), QStringLiteral("Close"));
    QDir().mkpath(RUGOLENS_SCREENSHOT_DIR);
    dialog->grab().save(RUGOLENS_SCREENSHOT_DIR "/online-finished.png");
    Settle();

    // Stopped after the first of three: nothing more is started.
    form->OnlineIntervalUnitMs = 2500;
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Stop");
        dialog->reject();
        Action(*form, "online")->trigger();
        dialog->StateWatch->setInterval(30);
        dialog->Edit4->setText("3");
        dialog->suiButton1->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->StoredCount() == 1; }, 8000));
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            dialog->StopButton->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Running(); }, 5000));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->Label4->text(), QStringLiteral("Stopped: 1 of 3 measurements stored."));
        const uint64_t frames = sim->FramesReceived();
        QTest::qWait(2800);  // past the next start
        Settle();
        EXPECT_EQ(dialog->StoredCount(), 1);
        EXPECT_EQ(sim->FramesReceived(), frames);
    }
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// Cancel on the measuring prompt stops the measurement and the poll.
TEST_F(MeasurementShown, CancelOnTheMeasuringPromptStopsTheMeasurement) {
    ASSERT_NO_FATAL_FAILURE(Start(Quick(20000)));
    Action(*form, "RunMeasure")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find<PromptWindow>(*form, "fmPromptUnit")->isVisible(); }, 5000));
    ASSERT_TRUE(Find<PromptWindow>(*form, "fmPromptUnit")->CancelButton->isVisible());
    Find<PromptWindow>(*form, "fmPromptUnit")->CancelButton->click();
    Settle();
    EXPECT_FALSE(Find<PromptWindow>(*form, "fmPromptUnit")->isVisible());
    EXPECT_FALSE(Session(*form).Cycle().Running());
    EXPECT_FALSE(Find<QTimer>(*form, "TimergetState")->isActive());
    EXPECT_TRUE(Action(*form, "RunMeasure")->isEnabled());
    EXPECT_EQ(sim->With([](sim::TesterSimulator& t) { return t.Status(); }), sim::kStatusIdle);
    QTest::qWait(300);
    EXPECT_FALSE(Find<PromptWindow>(*form, "fmPromptUnit")->isVisible());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// The Rk 0.5-baseline and Torrance-zone windows open showing the measurement.
TEST_F(MeasurementShown, TheRkWindowsOpenShowingTheMeasurement) {
    ASSERT_NO_FATAL_FAILURE(Start());
    answer = QStringLiteral(RUGOLENS_FIXTURE_SRT);
    Action(*form, "ImportDataFromFile")->trigger();
    Action(*form, "Rk05curve1")->trigger();
    RkBaselineWindow* window = Opened<RkBaselineWindow>(*form);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_GT(window->Chart1->Series(RkBaselineWindow::BaselineSeries).Count(), 0);
    EXPECT_FALSE(window->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(window->DepthEdit->text().isEmpty());
    EXPECT_FALSE(window->RatioEdit->text().isEmpty());
    QDir().mkpath(RUGOLENS_SCREENSHOT_DIR);
    window->grab().save(RUGOLENS_SCREENSHOT_DIR "/rk-baseline-on-open.png");
    window->reject();

    Action(*form, "limit1")->trigger();
    EXPECT_GT(window->Chart1->Series(RkBaselineWindow::TorranceSeries).Count(), 0);
    EXPECT_EQ(window->Chart1->Series(RkBaselineWindow::BaselineSeries).Count(), 0);
    EXPECT_FALSE(window->DepthEdit->text().isEmpty());
    window->grab().save(RUGOLENS_SCREENSHOT_DIR "/torrance-on-open.png");
    window->reject();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

}  // namespace
}  // namespace rugolens::app
