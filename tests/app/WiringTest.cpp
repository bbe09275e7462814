// The main window's instrument dialogs over its own link thread, against
// the simulator on a pseudo-terminal, and the online series stored in a
// real SQLite file.
#include "app/MainWindow.h"
#include "app/PromptUnit.h"
#include "app/UpDown.h"
#include "charts/ChartReadouts.h"
#include "charts/RoughnessChart.h"

#include "app/ApplicationUi.h"
#include "app/CalibrationDialog.h"
#include "app/ConfigureDialog.h"
#include "app/DownloadDialog.h"
#include "app/OnlineDialog.h"
#include "app/PickupWindow.h"
#include "app/ValueIndicator.h"
#include "charts/RkBaselineWindow.h"
#include "database/DatabaseSettings.h"
#include "database/MeasurementDatabase.h"
#include "platform/PosixSerialPort.h"
#include "report/ReportWindow.h"
#include "simulator/PtySimulator.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include "tests/app/WindowParts.h"

#include <QApplication>
#include <QPrinter>
#include <QTest>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace rugolens::app {
namespace {

namespace fs = std::filesystem;

class Wiring : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/rugolens-wire-XXXXXX";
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

    void Start(sim::SimOptions options = {}) {
        sim = std::make_unique<sim::PtySimulator>(options);
        ASSERT_TRUE(sim->Start()) << sim->Error();
        std::array<std::string, 8> devices{};
        devices[0] = sim->SlavePath();
        serial = std::make_unique<PosixSerialPort>(devices);
        kx = std::make_unique<TComToKX150>(*serial, ui);
        ui.SetBoxHook([this](BoxKind, const QString& text) { boxes << text; });
        form = std::make_unique<MainWindow>(*kx, ui, dataDir);
        Find<QTimer>(*form, "TimergetState")->setInterval(50);
        Find<QTimer>(*form, "Timer2")->setInterval(50);
        form->show();
        Action(*form, "StartConnect")->trigger();
        Settle();
        ASSERT_EQ(kx->State, kStateIdle);
        boxes.clear();
    }

    void Settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return Session(*form).PendingJobs() == 0; }, 10000)); }

    template <class F>
    auto OnSim(F f) {
        return sim->With(f);
    }

    void LoadFixture() {
        form->fileNameHook = [](const QString&, const QString&, bool) { return QStringLiteral(RUGOLENS_FIXTURE_SRT); };
        Action(*form, "ImportDataFromFile")->trigger();
        ASSERT_EQ(kx->DataValid, 1);
    }

    fs::path dataDir;
    TApplicationUi ui;
    QStringList boxes;
    std::unique_ptr<sim::PtySimulator> sim;
    std::unique_ptr<PosixSerialPort> serial;
    std::unique_ptr<TComToKX150> kx;
    std::unique_ptr<MainWindow> form;
};

TEST_F(Wiring, TheDialogsHaveAPlaceInTheMenus) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto inMenus = [&](QAction* wanted) {
        for (QAction* top : form->menuBar()->actions())
            if (top->menu())
                for (QAction* a : top->menu()->actions())
                    if (a == wanted && a->isVisible()) return true;
        return false;
    };
    for (QAction* a : {Action(*form, "online"), Action(*form, "Rk05curve1"), Action(*form, "limit1"), Action(*form, "PreferenceConfig"), Action(*form, "PickUpPosition")})
        EXPECT_TRUE(inMenus(a)) << a->text().toStdString();
    LoadFixture();
    QDir().mkpath(RUGOLENS_SCREENSHOT_DIR);
    form->grab().save(RUGOLENS_SCREENSHOT_DIR "/main-wired.png");
    for (const char* name : {"Operate", "Curve"}) {
        for (QAction* top : form->menuBar()->actions())
            if (QString(top->text()).remove(QLatin1Char('&')) == QLatin1String(name)) {
                top->menu()->popup(form->mapToGlobal(QPoint(40, 40)));
                QTest::qWait(50);
                top->menu()->grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/menu-%1.png").arg(name));
                top->menu()->hide();
            }
    }

    // The 0.5-baseline window evaluates the measurement shown.
    Action(*form, "limit1")->trigger();
    ASSERT_NE(Opened<RkBaselineWindow>(*form), nullptr);
    EXPECT_TRUE(Opened<RkBaselineWindow>(*form)->isVisible());
    EXPECT_EQ(Opened<RkBaselineWindow>(*form)->windowTitle(), QStringLiteral("Torrance zone"));
    Opened<RkBaselineWindow>(*form)->ToolButton2Click();
    EXPECT_EQ(Opened<RkBaselineWindow>(*form)->Mode(), TRkWindowMode::TorranceZone);
    Opened<RkBaselineWindow>(*form)->reject();
    Action(*form, "Rk05curve1")->trigger();
    EXPECT_EQ(Opened<RkBaselineWindow>(*form)->windowTitle(), QStringLiteral("Rk curve of 0.5 baseline"));
    Opened<RkBaselineWindow>(*form)->ToolButton1Click();
    Opened<RkBaselineWindow>(*form)->grab().save(RUGOLENS_SCREENSHOT_DIR "/rk-baseline-from-menu.png");
    EXPECT_EQ(Opened<RkBaselineWindow>(*form)->Mode(), TRkWindowMode::RkBaseline);
    EXPECT_FALSE(Opened<RkBaselineWindow>(*form)->Memo1->toPlainText().isEmpty());
    Opened<RkBaselineWindow>(*form)->reject();
    // The report's Rk text is what the window evaluated.
    QString rkText;
    QTimer::singleShot(0, form.get(), [&] {
        rkText = Opened<report::TForm4>(*form)->Source().RkText;
        Opened<report::TForm4>(*form)->reject();
    });
    Action(*form, "PrintView")->trigger();
    EXPECT_EQ(rkText, Opened<RkBaselineWindow>(*form)->Memo1->toPlainText());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

// Inside the report window Ctrl+P prints; its PDF export asks for a file as
// an action of that name and says where the PDF went.
TEST_F(Wiring, TheReportWindowPrintsWithCtrlPAndSaysWhereThePdfWent) {
    ASSERT_NO_FATAL_FAILURE(Start());
    LoadFixture();
    bool printAsked = false, active = false;
    QString tip, title, filter, message;
    const QString pdf = QString::fromStdString((dataDir / "report").string());
    QTimer::singleShot(0, form.get(), [&] {
        report::TForm4* report = Opened<report::TForm4>(*form);
        report->PrinterChoiceHook = [](const QStringList&) { return QStringLiteral("any"); };
        report->PrintDialogHook = [&](QPrinter&) {
            printAsked = true;
            return false;  // cancelled: nothing printed
        };
        // The report window opens over the main window and takes the keys.
        active = QTest::qWaitFor([&] {
            if (report->isVisible() && QApplication::activeWindow() != report) report->activateWindow();
            return QApplication::activeWindow() == report;
        }, 3000);
        QTest::keySequence(report, QKeySequence::Print);
        report->FileNameHook = [&](const QString& t, const QString&, const QString& f, bool) {
            title = t;
            filter = f;
            return pdf;
        };
        tip = report->exportpdf->toolTip();
        report->exportpdf->trigger();
        message = report->StatusBar->currentMessage();
        report->reject();
    });
    Action(*form, "PrintView")->trigger();
    ASSERT_TRUE(active);
    EXPECT_TRUE(printAsked);
    EXPECT_EQ(tip, QStringLiteral("Export to PDF..."));
    EXPECT_EQ(title, QStringLiteral("Export to PDF"));
    EXPECT_EQ(filter, QStringLiteral("PDF file (*.pdf)"));
    EXPECT_EQ(message, QStringLiteral("The PDF was written to %1.pdf").arg(pdf));
    EXPECT_TRUE(fs::exists(dataDir / "report.pdf"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();
}

TEST_F(Wiring, ConfigureChangesTheTestersConditionsAndInchConvertsTheMeasurementShown) {
    ASSERT_NO_FATAL_FAILURE(Start());
    LoadFixture();
    const double raMetric = Find<TAbValueInd>(*form, "AbValueInd_Ra")->Value();
    ASSERT_GT(raMetric, 0);

    Action(*form, "PreferenceConfig")->trigger();
    ConfigureDialog* dialog = Opened<ConfigureDialog>(*form);
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->isVisible());
    // A new unit puts range and cutoff back to the tester's: it goes first.
    dialog->UnitChoice.Buttons->button(1)->click();
    dialog->RangeChoice.Buttons->button(2)->click();
    dialog->CutoffChoice.Buttons->button(2)->click();
    dialog->suiButton1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Writing(); }, 5000));
    Settle();
    EXPECT_EQ(boxes, QStringList{QStringLiteral("Configure succeeded!")});

    const auto now = OnSim([](sim::TesterSimulator& t) { return t.CurrentConditions(); });
    EXPECT_EQ(now.range, 2);
    EXPECT_EQ(now.cutoff, 2);
    EXPECT_EQ(now.unit, 1);
    // The tester measures with them from now on; the measurement shown keeps
    // its own, only converted to the unit chosen.
    EXPECT_EQ(form->TesterConditions().Range, 2);
    EXPECT_EQ(kx->Conditions.Range, 1);
    EXPECT_EQ(kx->UnitSystem, 1);
    EXPECT_NEAR(Find<TAbValueInd>(*form, "AbValueInd_Ra")->Value(), raMetric / 0.0254, raMetric * 1e-3);
    EXPECT_TRUE(form->StatusText(5).startsWith(QStringLiteral("Unit:")));
    EXPECT_NE(form->StatusText(5), QStringLiteral("Unit:"));

    // A tester that rejects the write: the conditions stay.
    sim->AddFault({sim::FaultKind::TesterError, 0x21, 4});
    Action(*form, "PreferenceConfig")->trigger();
    dialog->RangeChoice.Buttons->button(0)->click();
    dialog->suiButton1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Writing(); }, 5000));
    Settle();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Configure failed!"))) << boxes.join('|').toStdString();
    EXPECT_EQ(OnSim([](sim::TesterSimulator& t) { return t.CurrentConditions().range; }), 2);
    EXPECT_EQ(form->TesterConditions().Range, 2);
}

TEST_F(Wiring, CalibrationPollsUntilTheTesterIsIdle) {
    sim::SimOptions options;
    options.calibrateMs = 600;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    Action(*form, "Calibration")->trigger();
    CalibrationDialog* dialog = Opened<CalibrationDialog>(*form);
    ASSERT_NE(dialog, nullptr);
    dialog->Timer1->setInterval(50);
    dialog->suiButton3->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->StatusLabel->text() == "Calibrating, please wait..."; }, 3000));
    EXPECT_EQ(OnSim([](sim::TesterSimulator& t) { return t.CalibrationValue(); }), 158);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->suiButton3->isEnabled(); }, 5000));
    EXPECT_EQ(dialog->StatusLabel->text(), "Calibration finished.");
    EXPECT_FALSE(dialog->Timer1->isActive());
}

TEST_F(Wiring, DownloadOfRecordOneLoadsTheFirstStoredRecord) {
    sim::SimOptions options;
    options.storedRecords = 3;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    Action(*form, "DownloadData")->trigger();
    TDownloadForm* dialog = Opened<TDownloadForm>(*form);
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->suiSpinEdit_Num->value(), 1);
    dialog->suiButton_download->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->suiButton_download->isEnabled(); }, 8000));
    Settle();
    EXPECT_EQ(kx->DataValid, 1);
    EXPECT_FALSE(form->Stored());
    // The first stored record is shown: its Ra on the panel.
    const auto first = OnSim([](sim::TesterSimulator& t) { return t.StoredRecord(0); });
    const auto second = OnSim([](sim::TesterSimulator& t) { return t.StoredRecord(1); });
    ASSERT_TRUE(first && second);
    ASSERT_NE(first->parameters.Ra, second->parameters.Ra);
    EXPECT_NEAR(Find<TAbValueInd>(*form, "AbValueInd_Ra")->Value(), first->parameters.Ra, 0.01);
    dialog->reject();
    Settle();
    EXPECT_EQ(kx->RecordIndex, 0);
}

TEST_F(Wiring, PickupLeavesPickupModeWhenTheProgramEnds) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto inPickup = [&] { return OnSim([](sim::TesterSimulator& t) { return t.InPickup(); }); };
    // Closing the main window, then the program going away without a close.
    for (bool closed : {true, false}) {
        SCOPED_TRACE(closed);
        if (!form) {
            // A new start of the program.
            kx->State = kStateDisconnected;
            form = std::make_unique<MainWindow>(*kx, ui, dataDir);
            form->show();
            Action(*form, "StartConnect")->trigger();
            Settle();
        }
        ASSERT_TRUE(Action(*form, "PickUpPosition")->isEnabled()) << kx->State << boxes.join('|').toStdString();
        Action(*form, "PickUpPosition")->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Opened<PickupWindow>(*form) && Opened<PickupWindow>(*form)->isVisible(); }, 5000));
        EXPECT_TRUE(inPickup());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Opened<PickupWindow>(*form)->Chart2->Series(0).Count() == 1; }, 3000));
        if (closed) form->close();
        form.reset();
        EXPECT_FALSE(inPickup());
    }
    // The program ends before the tester's answer to entering pickup mode.
    kx->State = kStateDisconnected;
    form = std::make_unique<MainWindow>(*kx, ui, dataDir);
    Action(*form, "StartConnect")->trigger();
    Settle();
    Action(*form, "PickUpPosition")->trigger();
    form.reset();
    EXPECT_FALSE(inPickup());
}

TEST_F(Wiring, AnOnlineSeriesStoresEveryMeasurementInTheDatabase) {
    sim::SimOptions options;
    options.measureMs = 100;
    ASSERT_NO_FATAL_FAILURE(Start(options));
    form->OnlineIntervalUnitMs = 900;
    Action(*form, "online")->trigger();
    OnlineDialog* dialog = Opened<OnlineDialog>(*form);
    ASSERT_NE(dialog, nullptr);
    dialog->StateWatch->setInterval(30);
    dialog->Edit1->setText("1");
    dialog->Edit2->setText("Lena");
    dialog->Edit3->setText("shaft");
    dialog->Edit4->setText("3");
    dialog->suiButton1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->Timer1->isActive() && form->Stored() &&
                                             kx->State == kStateTransferred && Session(*form).PendingJobs() == 0; },
                                15000));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('|').toStdString();

    // The report's frame shows the data manager's current row.
    report::TReportRow row;
    QTimer::singleShot(0, form.get(), [&] {
        row = Opened<report::TForm4>(*form)->Source().Row;
        Opened<report::TForm4>(*form)->reject();
    });
    Action(*form, "PrintView")->trigger();
    EXPECT_EQ(row.Operator, "Lena");
    EXPECT_EQ(row.Workpiece, "shaft");
    EXPECT_FALSE(row.Date.empty());
    form.reset();

    MeasurementDatabase db;
    DatabaseSettings settings;
    settings.file = DefaultDatabaseFile(dataDir);
    db.Open(settings);
    const std::vector<DataRow> rows = db.AllRows();
    ASSERT_EQ(rows.size(), 3u);
    for (const DataRow& row : rows) {
        EXPECT_EQ(row.operatorName.value_or(""), "Lena");
        EXPECT_EQ(row.workName.value_or(""), "shaft");
        EXPECT_TRUE(row.hasData);
    }
    EXPECT_NE(rows[0].id, rows[2].id);
}

}  // namespace
}  // namespace rugolens::app
