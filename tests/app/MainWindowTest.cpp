/*
 * Drives the main window end to end under GoogleTest, either over a pseudo-terminal tester
 * simulator on the first serial device slot or with no device behind any slot. The fixture builds
 * the simulator, the serial port, the link object and the window in that order, each taking a
 * reference to the one before, and tears them down in reverse. A box hook on the shared
 * TApplicationUi records every message box, so tests count and inspect boxes instead of clicking
 * them. Work sent to the link thread is awaited with Settle or OnLink, and file dialogs, save
 * questions and document opening are answered through the window's hooks. The tests cover action
 * enabling, the measuring poll and its failures, saving and opening, exports, chart readouts,
 * layout, units and recent files, and save screenshots for a person to look at.
 */
#include "app/MainWindow.h"
#include "app/CalibrationDialog.h"
#include "app/ConfigureDialog.h"
#include "app/DownloadDialog.h"
#include "app/OnlineDialog.h"
#include "app/PickupWindow.h"
#include "charts/ChartReadouts.h"
#include "charts/RkBaselineWindow.h"
#include "charts/RoughnessChart.h"
#include "report/ReportWindow.h"

#include "app/ApplicationUi.h"
#include "app/LinkWorker.h"
#include "app/PromptUnit.h"
#include "app/UpDown.h"
#include "app/ValueIndicator.h"
#include "files/MeasurementFile.h"
#include "instrument/MeasuringCycle.h"
#include "platform/DataDir.h"
#include "platform/PosixSerialPort.h"
#include "simulator/PtySimulator.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QAbstractButton>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>

#include "tests/app/QtPrinters.h"

#include "tests/app/WindowParts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <memory>
#include <optional>

namespace rugolens::app {
namespace {

namespace fs = std::filesystem;

// One message box the window raised, as the box hook installed by Start saw it; tests read these
// records instead of interacting with real dialogs.
struct Box {
    // Which kind of box it was, so a test can tell an error from an information box or a question.
    BoxKind kind;
    // The box's message, compared whole or by substring; CountBoxes matches it exactly.
    QString text;
    bool promptVisible;  // the always-on-top prompt, when the box opened
};

// The main window over the simulator on COM port 1 (or over no tester at all).
class MainWindowTest : public ::testing::Test {
protected:
    // Each test gets its own empty data directory. mkdtemp replaces the trailing XXXXXX in place
    // with a unique suffix and creates the folder, so pattern holds the real path afterwards; a
    // null result fails the ASSERT, which ends the test before Start can run.
    void SetUp() override {
        char pattern[] = "/tmp/rugolens-app-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dataDir = pattern;
    }

    // Resets in reverse order of construction. The window holds a reference to the link object and
    // the link object one to the serial port, so each is destroyed before what it refers to; the
    // simulator goes last, after the port that had its pseudo-terminal open.
    void TearDown() override {
        form.reset();
        kx.reset();
        serial.reset();
        sim.reset();
        // The error_code overload keeps remove_all from throwing when the directory cannot be
        // removed, so teardown itself never fails a test.
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }

    // Simulator options with a fixed seed of 7, so the simulated measurements repeat from run to
    // run, and a measurement time in milliseconds. Tests pass short times such as Quick(150) to
    // keep cycles quick, or 20000 to keep a measurement running while they act in the middle of
    // it.
    static sim::SimOptions Quick(int measureMs = 800) {
        sim::SimOptions o;
        o.seed = 7;
        o.measureMs = measureMs;
        return o;
    }

    // Builds the link stack for one test. Only the first of the eight device slots gets a path,
    // the simulator's slave pseudo-terminal; with withTester false every slot stays empty and a
    // connect finds nothing that answers. The ASSERT inside returns only from Start, so a
    // simulator that fails to start leaves the port, link and window unbuilt.
    void Start(bool withTester = true, sim::SimOptions options = Quick()) {
        std::array<std::string, 8> devices{};
        if (withTester) {
            sim = std::make_unique<sim::PtySimulator>(options);
            ASSERT_TRUE(sim->Start()) << sim->Error();
            devices[0] = sim->SlavePath();
        }
        // The port is handed the whole table of eight device paths; the empty entries are slots
        // with no device behind them.
        serial = std::make_unique<PosixSerialPort>(devices);
        kx = std::make_unique<TComToKX150>(*serial, ui);
        // Installed before the window is constructed, so boxes raised during construction are
        // recorded too. The form check is needed because form stays null until make_unique
        // returns; only after that can the prompt window be looked up to record whether it was
        // visible when the box opened.
        ui.SetBoxHook([this](BoxKind kind, const QString& text) {
            boxes.push_back({kind, text, form && Find<PromptWindow>(*form, "fmPromptUnit")->isVisible()});
        });
        // The window gets the temporary data directory; later tests show it creating its file/
        // folder there and looking for help/guide.html in it.
        form = std::make_unique<MainWindow>(*kx, ui, dataDir);
        // The poll's period is not critical; a short one keeps the tests quick.
        Find<QTimer>(*form, "TimergetState")->setInterval(50);
        // The display timer gets the same short period, so data is shown soon after it is fetched
        // and the waits below stay short.
        Find<QTimer>(*form, "Timer2")->setInterval(50);
    }

    // Until the link thread has answered every request.
    void Settle(int timeoutMs = 10000) {
        // Polls until the session reports no outstanding link jobs. qWaitFor keeps processing
        // events while it waits, so results posted back from the link thread reach the window
        // during the wait; a timeout fails the ASSERT and ends the calling helper.
        ASSERT_TRUE(QTest::qWaitFor([&] { return Session(*form).PendingJobs() == 0; }, timeoutMs));
    }

    // Connects through the window's own action, as a user would, waits for the probe and requires
    // the idle state. The Connected information box is then cleared, so later box counts only see
    // what the test itself provokes.
    void Connect() {
        Action(*form, "StartConnect")->trigger();
        Settle();
        ASSERT_EQ(kx->State, kStateIdle);
        boxes.clear();
    }

    // Runs `job` on the link thread and waits for its result.
    template <class R>
    R OnLink(std::function<R(TComToKX150&)> job) {
        // Empty until the result callback runs; the callback writes it through a reference, which
        // is why the wait below has to end before this function returns.
        std::optional<R> result;
        // The job receives the link object; the callback only stores the result, which the test
        // reads once the wait is over.
        Session(*form).Link().Submit<R>(form.get(), std::move(job), [&](R r) { result = r; });
        // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a function
        // that returns a value. On timeout the failure is recorded and the caller gets R{}, false
        // for bool or 0 for int, which the callers' own checks then reject.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(R{});
    }

    // The status bar's panes, left to right.
    std::vector<QLabel*> StatusPanels() const {
        // Looks the six panes up by their object names StatusPanel0 to StatusPanel5; Find is given
        // a Latin-1 C string built from the number.
        std::vector<QLabel*> panels;
        for (int i = 0; i < 6; ++i)
            panels.push_back(Find<QLabel>(*form, QStringLiteral("StatusPanel%1").arg(i).toLatin1().constData()));
        return panels;
    }

    // Counts recorded boxes whose text matches exactly; the error test waits on this count rather
    // than on any box, so an unrelated box would not end its wait.
    int CountBoxes(const QString& text) const {
        int n = 0;
        for (const Box& b : boxes) n += b.text == text;
        return n;
    }

    // Temporary directory made in SetUp, handed to the window as its data directory and removed in
    // TearDown.
    fs::path dataDir;
    // Shared UI services; their hooks stand in for message boxes, questions and save choices for
    // the whole test.
    TApplicationUi ui;
    // Every box raised since the last clear, in the order raised.
    std::vector<Box> boxes;
    // Null in tests started without a tester; the tests that call into it all start with one.
    std::unique_ptr<sim::PtySimulator> sim;
    std::unique_ptr<PosixSerialPort> serial;
    // The link object the window drives; tests also write its State, DataValid, unit and
    // measurement fields directly to put the window into a chosen case.
    std::unique_ptr<TComToKX150> kx;
    // Reset first in TearDown, and replaced in the recent-files test to stand for a new start of
    // the program.
    std::unique_ptr<MainWindow> form;
};

// Table-driven check of the actions UpdateActions enables for each link state and DataValid value,
// with no tester attached. In the table Connect is on only for state 1, the tester actions only
// for states 0 and 2, Pickup for states 0, 2 and 3, and the two save actions follow a non-zero
// DataValid, except that DataValid 2 enables the file save but not SaveData.
TEST_F(MainWindowTest, ActionsFollowTheLinkStateAndTheRecord) {
    Start(false);
    struct Row {
        int state;
        uint8_t dataValid;
        bool connect, testerActions, pickup, saveFile, saveData;
    };
    // testerActions: Disconnect, Measuring, Loaddata, Configure, calibration, DownloadData.
    const Row rows[] = {
        {0, 0, false, true, true, false, false},   {1, 0, true, false, false, false, false},
        {2, 1, false, true, true, true, true},     {3, 1, false, false, true, true, true},
        {4, 0, false, false, false, false, false}, {5, 0, false, false, false, false, false},
        {6, 0, false, false, false, false, false}, {7, 1, false, false, false, true, true},
        {1, 2, true, false, false, true, false},
    };
    for (const Row& r : rows) {
        // Names the row in any failure below, since one loop covers all nine rows.
        SCOPED_TRACE(testing::Message() << "State " << r.state << ", DataValid " << int(r.dataValid));
        // Written straight into the link object, then UpdateActions is called by hand, since no
        // probe or poll runs in this test to call it.
        kx->State = static_cast<uint8_t>(r.state);
        kx->DataValid = r.dataValid;
        form->UpdateActions();
        EXPECT_EQ(Action(*form, "StartConnect")->isEnabled(), r.connect);
        for (QAction* a : {Action(*form, "StopConnect"), Action(*form, "RunMeasure"), Action(*form, "LoadData"), Action(*form, "PreferenceConfig"),
                           Action(*form, "Calibration"), Action(*form, "DownloadData")})
            EXPECT_EQ(a->isEnabled(), r.testerActions) << a->objectName().toStdString();
        EXPECT_EQ(Action(*form, "PickUpPosition")->isEnabled(), r.pickup);
        EXPECT_EQ(Action(*form, "ExportDataToFile")->isEnabled(), r.saveFile);
        EXPECT_EQ(Action(*form, "SaveData")->isEnabled(), r.saveData);
        // These actions do not depend on the link or the record: every row expects them enabled.
        for (QAction* a : {Action(*form, "Reset"), Action(*form, "ImportDataFromFile"), Action(*form, "OutPutTxtfile"), Action(*form, "OutputWavedata"),
                           Action(*form, "online"), Action(*form, "OpenDataManager"), Action(*form, "outputexcel"), Action(*form, "PrintView"),
                           Action(*form, "UnfilterCurve"), Action(*form, "RoughnessCurve"), Action(*form, "RAndUnfCurve"), Action(*form, "TPCurve"), Action(*form, "Rkmr"),
                           Action(*form, "Rk05curve"), Action(*form, "limit"), Action(*form, "OpenHelp"), Action(*form, "About")})
            EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(Action(*form, "exitpro")->isEnabled());
    }
}

TEST_F(MainWindowTest, ConnectReadsTheConditionsIntoTheStatusBarAndDisconnectEndsTheLink) {
    Start();
    // Sets the simulator's measuring conditions before the connect, so the status bar texts
    // checked below come from these codes: cutoff 2 shows as 2.5mm, access 2 as 3, range 0 as
    // ±20μm and filter 3 as D-P.
    sim->With([](sim::TesterSimulator& t) {
        sim::Conditions c;
        c.cutoff = 2;
        c.access = 2;
        c.range = 0;
        c.filter = 3;
        t.SetConditions(c);
    });
    EXPECT_TRUE(Action(*form, "StartConnect")->isEnabled());
    EXPECT_FALSE(Action(*form, "RunMeasure")->isEnabled());

    Action(*form, "StartConnect")->trigger();
    EXPECT_FALSE(Action(*form, "StartConnect")->isEnabled());  // one probe at a time
    Settle();

    // Exactly one box, the information box of a successful connect; nothing else is raised during
    // the probe.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Information);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Connected to the tester."));
    EXPECT_EQ(Find<QLabel>(*form, "LinkStatus")->text(), QStringLiteral("Connected"));
    EXPECT_EQ(kx->State, kStateIdle);
    EXPECT_FALSE(Action(*form, "StartConnect")->isEnabled());
    for (QAction* a : {Action(*form, "StopConnect"), Action(*form, "RunMeasure"), Action(*form, "LoadData"), Action(*form, "PickUpPosition"),
                       Action(*form, "PreferenceConfig"), Action(*form, "Calibration"), Action(*form, "DownloadData")})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    // Panes 1 to 4 carry the conditions read from the tester during the connect, each as caption,
    // colon and value.
    EXPECT_EQ(form->StatusText(1), QStringLiteral("Cutoff:2.5mm"));
    EXPECT_EQ(form->StatusText(2), QStringLiteral("Access:3"));
    EXPECT_EQ(form->StatusText(3), QStringLiteral("Range:±20μm"));
    EXPECT_EQ(form->StatusText(4), QStringLiteral("Filter:D-P"));
    // The unit pane is not pinned to one text, only required to name something after its Unit:
    // prefix; a size above five means characters follow the prefix.
    EXPECT_TRUE(form->StatusText(5).startsWith(QStringLiteral("Unit:"))) << form->StatusText(5).toStdString();
    EXPECT_GT(form->StatusText(5).size(), 5);

    // Disconnect takes effect at once: the state, the actions and the link status panel are
    // checked without Settle.
    Action(*form, "StopConnect")->trigger();
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_TRUE(Action(*form, "StartConnect")->isEnabled());
    EXPECT_FALSE(Action(*form, "RunMeasure")->isEnabled());
    EXPECT_EQ(Find<QLabel>(*form, "LinkStatus")->text(), QStringLiteral("Not connected"));
}

// Without a tester the probe gets no answer: one box with the advice text, the state stays
// disconnected, the cutoff pane keeps its bare caption and Connect is offered again.
TEST_F(MainWindowTest, ConnectWithoutATesterSaysSoAndLeavesTheStatusBar) {
    Start(false);
    Action(*form, "StartConnect")->trigger();
    Settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("The tester does not answer. Check that it is switched on and connected to a serial port."));
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_EQ(form->StatusText(1), QStringLiteral("Cutoff"));
    EXPECT_TRUE(Action(*form, "StartConnect")->isEnabled());
}

// What `rugolens-cli show` prints for a file: "date" and the values of a
// standard's set (ISO unless named) by label.
std::map<std::string, std::string> CliShow(const fs::path& file, const QString& standard = {}) {
    // Runs the command-line tool whose path is given by RUGOLENS_CLI and waits up to ten seconds;
    // a nonzero exit code reports the tool's standard error in the failure.
    QProcess cli;
    QStringList arguments{QStringLiteral("show"), QString::fromStdString(file.string())};
    if (!standard.isEmpty()) arguments << QStringLiteral("--standard") << standard;
    cli.start(QStringLiteral(RUGOLENS_CLI), arguments);
    EXPECT_TRUE(cli.waitForFinished(10000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    std::map<std::string, std::string> shown;
    std::istringstream lines(cli.readAllStandardOutput().toStdString());
    // Keeps two kinds of output line: the one starting date:, whose value is the rest after the
    // spaces following the colon, and lines indented by two spaces in the form key = value. For
    // example a line '  Ra = 0.8120' gives shown["Ra"] = "0.8120"; other lines are dropped and a
    // value keeps only its first word.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key, sign, value;
        // rfind from position 0 can only match at the start of the line, so it serves as a prefix
        // test.
        if (line.rfind("date:", 0) == 0) shown["date"] = line.substr(line.find_first_not_of(' ', 5));
        else if (line.rfind("  ", 0) == 0 && (words >> key >> sign >> value) && sign == "=") shown[key] = value;
    }
    return shown;
}

// Processes pending events so the latest state is painted, grabs the window and saves it under the
// directory named by RUGOLENS_SCREENSHOT_DIR; a centre pixel equal to one near the bottom-left
// corner fails the check.
void SaveScreenshot(QWidget& window, const char* name) {
    QCoreApplication::processEvents();
    const QImage shot = window.grab().toImage();
    // Something was drawn: a window of one colour is no picture of it.
    EXPECT_NE(shot.pixel(shot.width() / 2, shot.height() / 2), shot.pixel(2, shot.height() - 2)) << name;
    EXPECT_TRUE(shot.save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/") + QString::fromLatin1(name))) << name;
}

// A full measuring cycle through the window; the same measurement is then saved and read back by
// the command-line tool, so the panel can be compared with it value by value.
TEST_F(MainWindowTest, MeasuringPollsFetchesAndShowsWhatTheCommandLineToolShowsForTheSameMeasurement) {
    // A 1.2 second measurement leaves time to see the Measuring hint before the fetch begins.
    Start(true, Quick(1200));
    form->show();
    Connect();
    Action(*form, "RunMeasure")->trigger();
    // The display timer is already running right after the trigger, before the start request has
    // been answered.
    EXPECT_TRUE(Find<QTimer>(*form, "Timer2")->isActive());
    Settle();
    // After Settle the start request has been answered: the link is measuring and the status poll
    // timer runs.
    EXPECT_EQ(kx->State, kStateMeasuring);
    EXPECT_TRUE(Find<QTimer>(*form, "TimergetState")->isActive());

    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Find<PromptWindow>(*form, "fmPromptUnit")->isVisible() &&
               Find<PromptWindow>(*form, "fmPromptUnit")->Hint() == QStringLiteral("Measuring, please wait...");
    }, 5000));
    // The hint changes to Loading once the poll sees the measurement finished and the fetch
    // begins; eight seconds cover the rest of the 1.2 second measurement and the polling.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Find<PromptWindow>(*form, "fmPromptUnit")->Hint() == QStringLiteral("Loading, please wait...");
    }, 8000));
    // Fetched, then shown by the display timer, which then stops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Find<QTimer>(*form, "Timer2")->isActive(); }, 10000));
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(Find<QTimer>(*form, "TimergetState")->isActive());
    EXPECT_FALSE(Find<PromptWindow>(*form, "fmPromptUnit")->isVisible());
    // The fetch leaves DataReady at 0 and DataValid at 1, the values that enable the save actions
    // checked next.
    EXPECT_EQ(kx->DataReady, 0);
    EXPECT_EQ(kx->DataValid, 1);
    EXPECT_EQ(kx->State, kStateTransferred);
    // A fetched measurement does not count as stored until it is written to a file; the export
    // below turns Stored on.
    EXPECT_FALSE(form->Stored());
    EXPECT_NE(Find<QLabel>(*form, "VrLabel_date")->text(), QStringLiteral("No measurement"));
    EXPECT_TRUE(Action(*form, "ExportDataToFile")->isEnabled());
    EXPECT_TRUE(Action(*form, "SaveData")->isEnabled());
    EXPECT_TRUE(Action(*form, "RunMeasure")->isEnabled());  // state 2 counts as idle
    // The profile series holds samples, which is what the screenshot that follows shows.
    EXPECT_GT(Find<TRoughnessChart>(*form, "RoughnessChart1")->Series(TRoughnessChart::ProfileSeries).Count(), 0u);
    SaveScreenshot(*form, "main-window-profile.png");

    // The same measurement as a file, read by the command-line tool.
    form->fileNameHook = [&](const QString&, const QString&, bool) {
        return QString::fromStdString((dataDir / "measured").string());
    };
    Action(*form, "ExportDataToFile")->trigger();
    ASSERT_TRUE(fs::exists(dataDir / "measured.SRT"));
    EXPECT_TRUE(form->Stored());
    const auto shown = CliShow(dataDir / "measured.SRT");
    // The tool's date line must equal the window's date label exactly.
    EXPECT_EQ(QString::fromStdString(shown.at("date")), Find<QLabel>(*form, "VrLabel_date")->text());
    // Pairs each name the tool prints with the indicator that shows it; the tool prints RS and
    // RzJIS where the indicators are named Rs and Rzjis.
    const std::pair<const char*, TAbValueInd*> pairs[] = {
        {"Ra", Find<TAbValueInd>(*form, "AbValueInd_Ra")},     {"Rq", Find<TAbValueInd>(*form, "AbValueInd_Rq")},     {"Rz", Find<TAbValueInd>(*form, "AbValueInd_Rz")},
        {"Rt", Find<TAbValueInd>(*form, "AbValueInd_Rt")},     {"Rp", Find<TAbValueInd>(*form, "AbValueInd_Rp")},     {"Rv", Find<TAbValueInd>(*form, "AbValueInd_Rv")},
        {"RS", Find<TAbValueInd>(*form, "AbValueInd_Rs")},     {"Rsm", Find<TAbValueInd>(*form, "AbValueInd_Rsm")},   {"Rsk", Find<TAbValueInd>(*form, "AbValueInd_Rsk")},
        {"R3z", Find<TAbValueInd>(*form, "AbValueInd_R3z")},   {"R3y", Find<TAbValueInd>(*form, "AbValueInd_R3y")},   {"RzJIS", Find<TAbValueInd>(*form, "AbValueInd_Rzjis")},
        {"Rku", Find<TAbValueInd>(*form, "AbValueInd_Rku")},   {"Rpc", Find<TAbValueInd>(*form, "AbValueInd_Rpc")},   {"Rk", Find<TAbValueInd>(*form, "AbValueInd_Rk")},
        {"Rpk", Find<TAbValueInd>(*form, "AbValueInd_Rpk")},   {"Rvk", Find<TAbValueInd>(*form, "AbValueInd_Rvk")},   {"mr1", Find<TAbValueInd>(*form, "AbValueInd_Mr1")},
        {"mr2", Find<TAbValueInd>(*form, "AbValueInd_Mr2")},
    };
    for (const auto& [name, indicator] : pairs) {
        SCOPED_TRACE(name);
        // ASSERT so that a name the tool did not print stops the case before at() throws.
        ASSERT_TRUE(shown.count(name));
        // The tool prints four decimals, the panel three or one.
        EXPECT_NEAR(indicator->Value(), std::stod(shown.at(name)), 0.00005);
        // The text must be the value formatted with the panel's own decimals: one for mr1, mr2 and
        // Rpc, three for the rest, so 14.26 shows as 14.3 and 1.2344 as 1.234.
        EXPECT_EQ(indicator->ValueText(), TAbValueInd::FormatValue(indicator->Value(), name[0] == 'm' || std::string(name) == "Rpc" ? 1 : 3));
    }
    // Guards against passing with every value zero on both sides.
    EXPECT_NE(Find<TAbValueInd>(*form, "AbValueInd_Ra")->Value(), 0.0);
    // Ry and Rmax are the tester's values of them, wherever they are shown:
    // its own set (which the report prints), and the sets that name them.
    const auto tester = CliShow(dataDir / "measured.SRT", QStringLiteral("kx160"));
    // The tester's own set, kx160, prints both Rmax and RyJIS; the other sets are compared against
    // it below.
    ASSERT_TRUE(tester.count("Rmax") && tester.count("RyJIS"));
    EXPECT_NEAR(Find<TAbValueInd>(*form, "AbValueInd_Rmax")->Value(), std::stod(tester.at("Rmax")), 0.00005);
    EXPECT_NEAR(Find<TAbValueInd>(*form, "AbValueInd_RyJIS")->Value(), std::stod(tester.at("RyJIS")), 0.00005);
    // The din and ansi sets print Rmax with the same text as the tester's set, and jis prints its
    // Ry with the same text as the tester's RyJIS.
    for (const QString& standard : {QStringLiteral("din"), QStringLiteral("ansi")})
        EXPECT_EQ(CliShow(dataDir / "measured.SRT", standard).at("Rmax"), tester.at("Rmax")) << standard.toStdString();
    EXPECT_EQ(CliShow(dataDir / "measured.SRT", QStringLiteral("jis")).at("Ry"), tester.at("RyJIS"));
    // The parameter text the link object produces contains the Rmax indicator's formatted value as
    // a substring.
    EXPECT_NE(kx->ParameterText(2, 21).find(Find<TAbValueInd>(*form, "AbValueInd_Rmax")->ValueText().toStdString()), std::string::npos);

    // Every curve view of the measurement, for a person to look at.
    Action(*form, "RoughnessCurve")->trigger();
    SaveScreenshot(*form, "main-window-roughness.png");
    Action(*form, "RAndUnfCurve")->trigger();
    // The assist line is shown in the combined view, so that screenshot includes the assist
    // points.
    Action(*form, "ShowAssistLine")->trigger();
    SaveScreenshot(*form, "main-window-both.png");
    Action(*form, "TPCurve")->trigger();
    SaveScreenshot(*form, "main-window-mr.png");
    // None of the view switches raised a box.
    EXPECT_TRUE(boxes.empty());
}

// Loads a measurement that has already finished in the tester, without a Measuring run, and checks
// the tester actions and the standard toolbar are off while the fetch is in flight.
TEST_F(MainWindowTest, LoadDataFetchesAgainWithTheTesterActionsHeldOff) {
    Start(true, Quick(200));
    Connect();
    // Start, status and reset go straight through the link thread, around the window, so the
    // window's state does not follow; State and the actions are set by hand afterwards.
    ASSERT_TRUE(OnLink<bool>([](TComToKX150& link) { return link.StartMeasurement(); }));
    // Each attempt submits one status query and waits for its answer; qWaitFor retries until the
    // status reads finished or five seconds pass.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return OnLink<int>([](TComToKX150& link) { return link.QueryStatus(); }) == kx150::kStatusFinished;
    }, 5000));
    // Idle again, with the finished measurement still in the tester.
    ASSERT_TRUE(OnLink<bool>([](TComToKX150& link) { return link.ResetTester(); }));
    kx->State = kStateIdle;
    form->UpdateActions();

    // Looks at the window while the fetch runs on the link thread.
    bool runMeasure = true, standardBar = true;
    Action(*form, "LoadData")->trigger();
    // A zero-delay single shot runs on a later pass of the event loop, which happens inside
    // Settle's wait while the fetch is still pending, so it samples the window mid-fetch.
    QTimer::singleShot(0, form.get(), [&] {
        runMeasure = Action(*form, "RunMeasure")->isEnabled() || Action(*form, "StopConnect")->isEnabled() ||
                     Action(*form, "LoadData")->isEnabled() || Action(*form, "PreferenceConfig")->isEnabled() ||
                     Action(*form, "PickUpPosition")->isEnabled();
        standardBar = Find<QToolBar>(*form, "suiToolBar1")->isEnabled();
    });
    Settle();
    EXPECT_FALSE(runMeasure);
    EXPECT_FALSE(standardBar);

    EXPECT_EQ(kx->DataValid, 1);
    EXPECT_FALSE(form->Stored());
    EXPECT_NE(Find<QLabel>(*form, "VrLabel_date")->text(), QStringLiteral("No measurement"));
    // An Ra text other than the 0.000 placeholder shows the fetched values reached the panel.
    EXPECT_NE(Find<TAbValueInd>(*form, "AbValueInd_Ra")->ValueText(), QStringLiteral("0.000"));
    // With the fetch done the tester actions and the standard toolbar are enabled again.
    EXPECT_TRUE(Action(*form, "RunMeasure")->isEnabled());
    EXPECT_TRUE(Find<QToolBar>(*form, "suiToolBar1")->isEnabled());
    EXPECT_TRUE(boxes.empty());
}

// Each error outcome of the simulator must end the poll with its own message in an error box,
// opened after the prompt is hidden, and leave the tester waiting for a reset.
TEST_F(MainWindowTest, MotorAndRangeErrorsEndThePollWithTheirMessage) {
    const std::pair<sim::Outcome, QString> cases[] = {
        {sim::Outcome::MotorError, QStringLiteral("Motor Error!   Please Reset Tester!")},
        {sim::Outcome::OutOfRange, QStringLiteral("Out of Range!   Please Reset Tester!")},
    };
    // One connection serves both cases; each case ends with Reset, which brings the tester back to
    // idle for the next.
    Start(true, Quick(300));
    Connect();
    for (const auto& [outcome, message] : cases) {
        SCOPED_TRACE(message.toStdString());
        boxes.clear();
        // The outcome is set through the simulator's With call, which hands over the tester model;
        // the next measurement ends with it.
        sim->With([o = outcome](sim::TesterSimulator& t) { t.SetOutcome(o); });
        form->show();
        Action(*form, "RunMeasure")->trigger();
        Settle();
        // Settle covers only the start request, so the poll has to be running at this point.
        ASSERT_TRUE(Find<QTimer>(*form, "TimergetState")->isActive());
        // Waits for this exact message rather than any box, allowing six seconds for the 300 ms
        // measurement and the poll that reports it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return CountBoxes(message) > 0; }, 6000));
        EXPECT_FALSE(Find<QTimer>(*form, "TimergetState")->isActive());
        EXPECT_FALSE(Find<PromptWindow>(*form, "fmPromptUnit")->isVisible());
        // Nothing polls any more: the message stays the only one.
        const uint64_t frames = sim->FramesReceived();
        // 300 ms is six periods of the 50 ms poll set in Start, so a poll still running would have
        // sent frames.
        QTest::qWait(300);
        EXPECT_EQ(sim->FramesReceived(), frames);
        ASSERT_EQ(boxes.size(), 1u);
        // An error, and not behind the always-on-top prompt.
        EXPECT_EQ(boxes[0].kind, BoxKind::Error);
        EXPECT_FALSE(boxes[0].promptVisible);
        // The tester still counts as measuring until the user resets it as
        // told; then Measuring starts the poll again.
        EXPECT_FALSE(Action(*form, "RunMeasure")->isEnabled());
        Action(*form, "Reset")->trigger();
        Settle();
        EXPECT_EQ(kx->State, kStateIdle);
        EXPECT_TRUE(Action(*form, "RunMeasure")->isEnabled());
    }
}

// The tester says "s" exactly when the poll asks, right before or right
// behind the status reply that says "finished": one fetch per measurement,
// and the window shows the measurement the tester took, which is what Save
// writes. Repeated: the old cycle fetched twice in about one run in three.
TEST_F(MainWindowTest, AnnouncementDuringThePollGivesOneFetchAndTheWindowShowsTheNewMeasurement) {
    // Eight runs of a short measurement, each with a fault that makes the simulator send its
    // announcement next to the finished status reply; every run must start exactly one fetch,
    // raise no box, and show and save the measurement the simulator took.
    Start(true, Quick(150));
    form->show();
    Connect();
    form->fileNameHook = [&](const QString&, const QString&, bool) {
        return QString::fromStdString((dataDir / "race").string());
    };
    constexpr int kRuns = 8;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        // A fresh fault per run, its third field alternating between 0 and 1 as the run number
        // goes even and odd.
        sim->AddFault({sim::FaultKind::AnnounceWithReply, sim::kQueryStatus, run % 2, 1});
        // Read before the trigger, so the run's fetches are counted as a difference.
        const int fetches = Session(*form).Cycle().FetchesStarted();
        Action(*form, "RunMeasure")->trigger();
        // Waits until the cycle has stopped, the record is valid and the link queue is empty, so
        // the checks below do not run while a fetch is still under way.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Session(*form).Cycle().Running() && kx->DataValid == 1 &&
                                                 Session(*form).PendingJobs() == 0; }, 10000));
        QTest::qWait(150);  // anything still on its way
        Settle();
        EXPECT_EQ(Session(*form).Cycle().FetchesStarted(), fetches + 1);
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text.toStdString());
        // With returns what the lambda returns, here a copy of the simulator's last measurement.
        const sim::Measurement taken = sim->With([](sim::TesterSimulator& t) { return *t.LastMeasurement(); });
        EXPECT_NEAR(Find<TAbValueInd>(*form, "AbValueInd_Ra")->Value(), taken.parameters.Ra, 0.0006);
        // Every run must end with the same raw byte count, 16384.
        EXPECT_EQ(kx->RawByteCount, 16384);
        fs::remove(dataDir / "race.SRT");  // no overwrite question in the way
        Action(*form, "ExportDataToFile")->trigger();
        // The saved file is read back by the tool; its date and its four-decimal Ra must equal
        // what the window shows, so Save writes the measurement on screen.
        EXPECT_EQ(QString::fromStdString(CliShow(dataDir / "race.SRT").at("date")), Find<QLabel>(*form, "VrLabel_date")->text());
        EXPECT_EQ(QString::fromStdString(CliShow(dataDir / "race.SRT").at("Ra")),
                  QString::number(Find<TAbValueInd>(*form, "AbValueInd_Ra")->Value(), 'f', 4));
    }
}

TEST_F(MainWindowTest, ResetMidMeasurementEndsTheCycleAndClosesThePrompt) {
    // A Reset during a 20 second measurement must close the prompt and stop the poll at once,
    // which is checked before Settle, and nothing may poll afterwards.
    Start(true, Quick(20000));
    form->show();
    Connect();
    Action(*form, "RunMeasure")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return Find<PromptWindow>(*form, "fmPromptUnit")->isVisible() && Find<PromptWindow>(*form, "fmPromptUnit")->Hint() == QStringLiteral("Measuring, please wait...");
    }, 5000));
    Action(*form, "Reset")->trigger();
    EXPECT_FALSE(Find<PromptWindow>(*form, "fmPromptUnit")->isVisible());
    EXPECT_FALSE(Find<QTimer>(*form, "TimergetState")->isActive());
    Settle();
    EXPECT_EQ(kx->State, kStateIdle);
    // Nothing polls any more and the prompt stays away.
    const uint64_t frames = sim->FramesReceived();
    // 400 ms is eight poll periods with no frame sent.
    QTest::qWait(400);
    EXPECT_EQ(sim->FramesReceived(), frames);
    EXPECT_FALSE(Find<PromptWindow>(*form, "fmPromptUnit")->isVisible());
    EXPECT_TRUE(boxes.empty());
}

// A tester that stops answering mid-measurement: after a few silent polls
// the cycle ends with a message, and Connect is the way back.
TEST_F(MainWindowTest, SilentTesterEndsThePoll) {
    Start(true, Quick(20000));
    Connect();
    Action(*form, "RunMeasure")->trigger();
    Settle();
    // Added only after Settle, so the connect and the start request are answered and from then on
    // status queries alone go unanswered, with no end.
    sim->AddFault({sim::FaultKind::Silence, sim::kQueryStatus, 0, sim::kForever});
    // Fifteen seconds cover the unanswered polls that come before the cycle gives up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 15000));
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    // The message is the cycle's own constant, compared as std::string.
    EXPECT_EQ(boxes[0].text.toStdString(), TMeasuringCycle::kSilentText);
    EXPECT_FALSE(Find<QTimer>(*form, "TimergetState")->isActive());
    EXPECT_FALSE(Find<PromptWindow>(*form, "fmPromptUnit")->isVisible());
    Settle();
    // After silence the link counts as disconnected, unlike after the motor and range errors,
    // which leave it measuring until a reset.
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_TRUE(Action(*form, "StartConnect")->isEnabled());
}

// A lost profile block: the measurement is shown, marked incomplete in the
// window and in the status bar, and a save of it does not count as stored.
TEST_F(MainWindowTest, DroppedBlockMarksTheMeasurementIncomplete) {
    Start(true, Quick(150));
    form->show();
    Connect();
    // Only profile block reads are affected; the link object then counts one lost block.
    sim->AddFault({sim::FaultKind::DropBlock, sim::kReadProfileBlock, 9, 1});
    Action(*form, "RunMeasure")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Session(*form).Cycle().Running() && kx->DataValid == 1; }, 10000));
    Settle();
    EXPECT_EQ(kx->LostBlocks, 1);
    EXPECT_TRUE(Find<QLabel>(*form, "IncompleteWarning")->isVisible());
    // The warning names the lost count against the sixteen blocks of a profile.
    EXPECT_TRUE(Find<QLabel>(*form, "IncompleteWarning")->text().contains(QStringLiteral("1 of 16 profile blocks")));
    // Panel 0 of the status bar carries the warning as well.
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Incomplete measurement"));
    SaveScreenshot(*form, "main-window-dropped-block.png");
    form->fileNameHook = [&](const QString&, const QString&, bool) {
        return QString::fromStdString((dataDir / "partial").string());
    };
    Action(*form, "ExportDataToFile")->trigger();
    EXPECT_FALSE(form->Stored());
    // The save of the partial measurement raises no box.
    EXPECT_TRUE(boxes.empty());

    // A complete measurement takes the warning away; the partial one goes
    // unsaved when the user says so.
    ui.SetSaveChoiceHook([](const QString&) { return SaveChoice::Discard; });
    Action(*form, "RunMeasure")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Session(*form).Cycle().Running() && kx->DataValid == 1; }, 10000));
    EXPECT_FALSE(Find<QLabel>(*form, "IncompleteWarning")->isVisible());
}

// The tester vanishes while the poll runs: the cycle ends with the message,
// the link state says the tester is gone, and Connect is offered again.
TEST_F(MainWindowTest, HangUpMidMeasurementEndsTheCycle) {
    Start(true, Quick(20000));
    form->show();
    Connect();
    Action(*form, "RunMeasure")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Find<PromptWindow>(*form, "fmPromptUnit")->isVisible(); }, 5000));
    // The simulator hangs up while the prompt is visible, so the link is lost during the poll.
    sim->HangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 5000));
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("hung up"))) << boxes[0].text.toStdString();
    // The prompt was already hidden when the error box opened.
    EXPECT_FALSE(boxes[0].promptVisible);
    Settle();
    EXPECT_FALSE(Session(*form).Cycle().Running());
    EXPECT_FALSE(Find<QTimer>(*form, "TimergetState")->isActive());
    EXPECT_FALSE(Find<PromptWindow>(*form, "fmPromptUnit")->isVisible());
    EXPECT_EQ(kx->State, kStateDisconnected);
    EXPECT_TRUE(Action(*form, "StartConnect")->isEnabled());
    EXPECT_FALSE(Action(*form, "RunMeasure")->isEnabled());
    // Panel 0 also says the tester is gone once the cycle ends.
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Tester disconnected"));
    // The permanent panel keeps saying so while panel 0 shows hints.
    Find<QLabel>(*form, "StatusPanel0")->setText(QStringLiteral("Open file"));
    QTest::qWait(200);
    // LinkStatus is a separate panel, so overwriting panel 0 with a hint leaves it as it was.
    EXPECT_EQ(Find<QLabel>(*form, "LinkStatus")->text(), QStringLiteral("Tester disconnected"));
    SaveScreenshot(*form, "main-window-hang-up.png");
    // The hang-up raised exactly one box over the whole sequence.
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainWindowTest, ShowMeasurementFillsThePanelFromTheIsoSetOnlyForAValidRecord) {
    // Fills the tester's KX160 set by hand, propagates it, and checks that ShowMeasurement leaves
    // the panel empty while DataValid is 0 and fills every value, name and unit once it is 1.
    Start(false);
    using K = ParameterKind;
    // Every entry a value of its own, so a crossed wire shows.
    const std::pair<K, double> values[] = {
        {K::Ra, 1.2344},  {K::Rz, 2.5},     {K::Rt, 3.75},   {K::Rq, 4.0},    {K::Rp, 5.0},   {K::Rv, 6.0},
        {K::R3z, 7.0},    {K::Ryy, 8.0},    {K::RzJIS, 9.0}, {K::S, 0.0626},  {K::Sm, 0.125}, {K::Sk, -0.25},
        {K::Rku, 3.5},    {K::Rpc, 42.24},  {K::Rk, 11.0},   {K::Rpk, 12.0},  {K::Rvk, 13.0}, {K::mr1, 14.26},
        {K::mr2, 85.74},  {K::Ryi, 99.0},   {K::Rmax, 98.0},
    };
    // Every kind in the table must exist in the set: Find's result is dereferenced unchecked.
    for (const auto& [kind, v] : values) kx->KX160Set.Find(kind)->value = v;
    // Unit system 1 gives the English units expected below; the unit labels are refreshed before
    // the set is propagated.
    kx->UnitSystem = 1;
    kx->RefreshUnitLabels();
    kx->PropagateStandards();
    kx->MeasuredAt = 45367.5 + 1.0 / 86400;  // 2024-03-16 12:00:01
    // Cutoff code 0 shows below as 0.01inch in this unit system.
    kx->Conditions.Cutoff = 0;

    // With DataValid 0 the values set above are not shown: the date keeps its placeholder, Ra
    // shows 0.000 and the cutoff pane only its caption.
    kx->DataValid = 0;
    form->ShowMeasurement();
    EXPECT_EQ(Find<QLabel>(*form, "VrLabel_date")->text(), QStringLiteral("No measurement"));
    EXPECT_EQ(Find<TAbValueInd>(*form, "AbValueInd_Ra")->ValueText(), QStringLiteral("0.000"));
    EXPECT_EQ(form->StatusText(1), QStringLiteral("Cutoff"));

    kx->DataValid = 1;
    form->ShowMeasurement();
    EXPECT_EQ(Find<QLabel>(*form, "VrLabel_date")->text(), QStringLiteral("2024-03-16 12:00:01"));
    struct Expect {
        TAbValueInd* indicator;
        const char* name;
        const char* value;
        const char* unit;
    };
    // Every unit is the record's: microinches, mils, peaks per mil, percent.
    const Expect expected[] = {
        {Find<TAbValueInd>(*form, "AbValueInd_Ra"), "Ra", "1.234", "μin"},      {Find<TAbValueInd>(*form, "AbValueInd_Rz"), "Rz", "2.500", "μin"},
        {Find<TAbValueInd>(*form, "AbValueInd_Rt"), "Rt", "3.750", "μin"},      {Find<TAbValueInd>(*form, "AbValueInd_Rq"), "Rq", "4.000", "μin"},
        {Find<TAbValueInd>(*form, "AbValueInd_Rp"), "Rp", "5.000", "μin"},      {Find<TAbValueInd>(*form, "AbValueInd_Rv"), "Rv", "6.000", "μin"},
        {Find<TAbValueInd>(*form, "AbValueInd_R3z"), "R3z", "7.000", "μin"},    {Find<TAbValueInd>(*form, "AbValueInd_R3y"), "R3y", "8.000", "μin"},
        {Find<TAbValueInd>(*form, "AbValueInd_Rzjis"), "Rz(JIS)", "9.000", "μin"}, {Find<TAbValueInd>(*form, "AbValueInd_Rs"), "Rs", "0.063", "mil"},
        {Find<TAbValueInd>(*form, "AbValueInd_Rsm"), "Rsm", "0.125", "mil"},    {Find<TAbValueInd>(*form, "AbValueInd_Rsk"), "Rsk", "-0.250", ""},
        {Find<TAbValueInd>(*form, "AbValueInd_Rku"), "Rku", "3.500", ""},
        {Find<TAbValueInd>(*form, "AbValueInd_Rpc"), "Rpc", "42.2", "pks/mil"}, {Find<TAbValueInd>(*form, "AbValueInd_Rk"), "Rk", "11.000", "μin"},
        {Find<TAbValueInd>(*form, "AbValueInd_Rpk"), "Rpk", "12.000", "μin"},   {Find<TAbValueInd>(*form, "AbValueInd_Rvk"), "Rvk", "13.000", "μin"},
        {Find<TAbValueInd>(*form, "AbValueInd_Mr1"), "Mr1", "14.3", "%"},       {Find<TAbValueInd>(*form, "AbValueInd_Mr2"), "Mr2", "85.7", "%"},
        // Ry and Rmax are the tester's RyJIS and Rmax, as the report prints
        // them, not Rz and Rt.
        {Find<TAbValueInd>(*form, "AbValueInd_RyJIS"), "Ry", "99.000", "μin"},  {Find<TAbValueInd>(*form, "AbValueInd_Rmax"), "Rmax", "98.000", "μin"},
    };
    // Worked roundings from the table: Ra 1.2344 shows 1.234, S 0.0626 shows 0.063, Rpc 42.24 with
    // one decimal shows 42.2, mr1 14.26 and mr2 85.74 show 14.3 and 85.7; Ryy lands in R3y and Ryi
    // in the Ry indicator.
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.name);
        // The name is checked as well, so an indicator bound to the wrong parameter shows even
        // where two values happen to agree.
        EXPECT_EQ(e.indicator->Name(), QString::fromUtf8(e.name));
        EXPECT_EQ(e.indicator->ValueText(), QString::fromUtf8(e.value));
        EXPECT_EQ(e.indicator->Unit(), QString::fromUtf8(e.unit));
    }
    EXPECT_EQ(form->StatusText(1), QStringLiteral("Cutoff:0.01inch"));  // in the record's unit system

    form->show();
    QCoreApplication::processEvents();
    SaveScreenshot(*form, "main-window-values.png");
}

TEST_F(MainWindowTest, SaveAndOpenGoThroughTheDialogsAndKeepTheMeasurement) {
    // Save and Open through the file name hook: the extension rule, a cancelled and a missing
    // file, a round trip of two values and the date, and a write that fails.
    Start(false);
    QStringList titles;
    QString answer;
    // Records every dialog title the window asks with and answers with the current answer; an
    // empty answer stands for Cancel.
    form->fileNameHook = [&](const QString& title, const QString&, bool) {
        titles << title;
        return answer;
    };
    EXPECT_FALSE(Action(*form, "ExportDataToFile")->isEnabled());  // nothing to save yet

    // Only Ra and Rmax get values, then the set is propagated as in the panel test, so the save
    // has something to write.
    kx->KX160Set.Find(ParameterKind::Ra)->value = 0.812;
    kx->KX160Set.Find(ParameterKind::Rmax)->value = 6.5;
    kx->PropagateStandards();
    kx->MeasuredAt = 45367.25;  // 2024-03-16 06:00:00
    kx->DataValid = 1;
    form->UpdateActions();

    // A lower-case extension is not the one the program writes.
    answer = QString::fromStdString((dataDir / "first.srt").string());
    Action(*form, "ExportDataToFile")->trigger();
    // The lower-case .srt is not the exact extension, so .SRT is appended to the whole name.
    EXPECT_TRUE(fs::exists(dataDir / "first.srt.SRT"));
    EXPECT_TRUE(form->Stored());

    // Cancelled and missing files change nothing.
    kx->KX160Set.Find(ParameterKind::Ra)->value = 0;
    kx->PropagateStandards();
    // An empty answer and a path that does not exist: neither changes the Stored flag left by the
    // save nor the placeholder date, and neither raises a box, as checked after the real open.
    for (const QString& a : {QString(), QString::fromStdString((dataDir / "missing.SRT").string())}) {
        answer = a;
        Action(*form, "ImportDataFromFile")->trigger();
        EXPECT_TRUE(form->Stored());
        EXPECT_EQ(Find<QLabel>(*form, "VrLabel_date")->text(), QStringLiteral("No measurement"));
    }

    answer = QString::fromStdString((dataDir / "first.srt.SRT").string());
    Action(*form, "ImportDataFromFile")->trigger();
    EXPECT_TRUE(boxes.empty());
    // A measurement opened from a file has Stored false.
    EXPECT_FALSE(form->Stored());
    EXPECT_EQ(Find<QLabel>(*form, "VrLabel_date")->text(), QStringLiteral("2024-03-16 06:00:00"));
    EXPECT_EQ(Find<TAbValueInd>(*form, "AbValueInd_Ra")->ValueText(), QStringLiteral("0.812"));
    EXPECT_EQ(Find<TAbValueInd>(*form, "AbValueInd_Rmax")->ValueText(), QStringLiteral("6.500"));
    // One save title and three open titles: the cancelled, the missing and the real open each
    // asked once.
    EXPECT_EQ(titles, QStringList({"Save measurement file", "Open measurement file", "Open measurement file", "Open measurement file"}));

    // A file that cannot be written reaches the error box; the flag stays.
    answer = QString::fromStdString((dataDir / "no-such-dir" / "x.SRT").string());
    // The directory does not exist, so the write fails with one error box and Stored stays false
    // from the open.
    Action(*form, "ExportDataToFile")->trigger();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_FALSE(form->Stored());
}

// Typing a name without its extension must not replace the file that has it
// without asking: the question names the file the save writes.
TEST_F(MainWindowTest, SavesAskBeforeReplacingTheFileTheyWrite) {
    // Each save-like action meets a file that already exists under the name it would write: the
    // first try, answered No, must keep the content; the second, answered Yes, must replace it.
    Start(false);
    kx->MeasuredAt = 45367.25;
    kx->DataValid = 1;
    form->UpdateActions();
    QString answer;
    form->fileNameHook = [&](const QString&, const QString&, bool) { return answer; };
    struct Case {
        QAction* action;
        const char* typed;
        const char* written;
    };
    // Typed names and the files written: victim gains .SRT, values.TXT becomes values.TXT.txt, and
    // wave gains .txt.
    const Case cases[] = {
        {Action(*form, "ExportDataToFile"), "victim", "victim.SRT"},
        {Action(*form, "OutPutTxtfile"), "values.TXT", "values.TXT.txt"},
        {Action(*form, "OutputWavedata"), "wave", "wave.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const fs::path written = dataDir / c.written;
        // Eight bytes of content, so a replaced file shows by a size above 8.
        std::ofstream(written, std::ios::binary) << "precious";
        answer = QString::fromStdString((dataDir / c.typed).string());

        boxes.clear();
        c.action->trigger();  // the box hook alone answers No
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, BoxKind::Question);
        // The question names the full written path with its added extension, not the name typed.
        EXPECT_EQ(boxes[0].text, QString::fromStdString(written.string()) +
                                     QStringLiteral(" already exists.\nDo you want to replace it?"));
        std::ifstream kept(written, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "precious");

        // A question hook answering true takes the place of the box; it is removed again, so the
        // next case starts with the box hook answering No.
        ui.SetQuestionHook([](const QString&) { return true; });
        c.action->trigger();
        ui.SetQuestionHook(nullptr);
        EXPECT_GT(fs::file_size(written), 8u);
        // Still one box: with the question hook set, the question did not reach the box hook.
        EXPECT_EQ(boxes.size(), 1u);
    }
}

TEST_F(MainWindowTest, TextAndWaveExportsWriteTheirFiles) {
    // Both exports run with no measurement loaded, since nothing sets DataValid in this test.
    Start(false);
    QString answer;
    form->fileNameHook = [&](const QString&, const QString&, bool) { return answer; };
    answer = QString::fromStdString((dataDir / "values.TXT").string());
    Action(*form, "OutPutTxtfile")->trigger();
    std::string first;
    // getline keeps the carriage return, so the text export's first line ends in CR LF.
    std::getline(std::ifstream(dataDir / "values.TXT.txt"), first);
    EXPECT_EQ(first, "[TXTPDA]\r");

    answer = QString::fromStdString((dataDir / "wave").string());
    Action(*form, "OutputWavedata")->trigger();
    std::ifstream wave(dataDir / "wave.txt");
    int lines = 0;
    for (std::string line; std::getline(wave, line);) ++lines;
    // The wave export writes 4096 lines even with no measurement loaded.
    EXPECT_EQ(lines, 4096);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, ChartActionsEnableByTheChartsStateAndTheReadoutFollowsTheView) {
    Start(false);
    form->show();
    // Zoom and CancelAutoScale take turns: triggering zoom swaps which of the two is enabled.
    EXPECT_TRUE(Action(*form, "ZoomScale")->isEnabled());
    EXPECT_FALSE(Action(*form, "CancelAutoScale")->isEnabled());
    Action(*form, "ZoomScale")->trigger();
    EXPECT_FALSE(Action(*form, "ZoomScale")->isEnabled());
    EXPECT_TRUE(Action(*form, "CancelAutoScale")->isEnabled());
    EXPECT_TRUE(Action(*form, "ShowAssistLine")->isEnabled());
    Action(*form, "ShowAssistLine")->trigger();  // also ends zoom mode
    EXPECT_FALSE(Action(*form, "ShowAssistLine")->isEnabled());
    EXPECT_TRUE(Action(*form, "ZoomScale")->isEnabled());
    Action(*form, "HideAssistLine")->trigger();
    EXPECT_TRUE(Action(*form, "ShowAssistLine")->isEnabled());

    // The readout strip belongs to the material-ratio view only.
    EXPECT_FALSE(Find<QLineEdit>(*form, "LevelEdit")->isVisible());
    Action(*form, "TPCurve")->trigger();
    for (QWidget* w : std::initializer_list<QWidget*>{Find<QLabel>(*form, "LevelLabel"), Find<QLineEdit>(*form, "LevelEdit"), Find<QLabel>(*form, "RatioLabel"), Find<QLineEdit>(*form, "RatioEdit"),
                                                      Find<QLabel>(*form, "StepLabel"), Find<QLineEdit>(*form, "StepEdit"), Find<TUpDown>(*form, "LevelUpDown"), Find<TUpDown>(*form, "StepUpDown")})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    // The depth label and field stay hidden in this view.
    EXPECT_FALSE(Find<QLabel>(*form, "DepthLabel")->isVisible());
    EXPECT_FALSE(Find<QLineEdit>(*form, "DepthEdit")->isVisible());
    // The strip keeps its place at the right of the chart.
    EXPECT_EQ(Find<QLineEdit>(*form, "LevelEdit")->x(), Find<TRoughnessChart>(*form, "RoughnessChart1")->width() - 180);
    // LevelEdit sits 180 and LevelUpDown 130 pixels in from the chart's right edge, so the strip
    // moves with the chart's width.
    EXPECT_EQ(Find<TUpDown>(*form, "LevelUpDown")->x(), Find<TRoughnessChart>(*form, "RoughnessChart1")->width() - 130);

    Find<QLineEdit>(*form, "LevelEdit")->setText(QStringLiteral("98"));
    emit Find<TUpDown>(*form, "LevelUpDown")->Click(true);
    // 98 plus one step up reads 100.00: with the step of 5 seen in the level test it would be 103,
    // so the level is held at 100.
    EXPECT_EQ(Find<QLineEdit>(*form, "LevelEdit")->text(), QStringLiteral("100.00"));
    emit Find<TUpDown>(*form, "StepUpDown")->Click(false);
    // The step's own arrows change it by a tenth: a down click from 5 gives 4.90.
    EXPECT_EQ(Find<QLineEdit>(*form, "StepEdit")->text(), QStringLiteral("4.90"));
    EXPECT_FALSE(Find<QLineEdit>(*form, "RatioEdit")->text().isEmpty());
    Find<QLineEdit>(*form, "LevelEdit")->setText(QStringLiteral("x"));  // reported when committed, nothing else changes
    EXPECT_TRUE(boxes.empty());
    // The edit is committed by emitting editingFinished directly: one error box, and the last good
    // level is restored.
    emit Find<QLineEdit>(*form, "LevelEdit")->editingFinished();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(Find<QLineEdit>(*form, "LevelEdit")->text(), QStringLiteral("100.00"));

    Action(*form, "RAndUnfCurve")->trigger();
    EXPECT_FALSE(Find<QLineEdit>(*form, "LevelEdit")->isVisible());
    EXPECT_FALSE(Find<TUpDown>(*form, "StepUpDown")->isVisible());

    // The chart's position readout lands in the labels under it and the status bar.
    Find<QLabel>(*form, "StatusPanel0")->setText(QStringLiteral("Open file"));
    const TPlotRect plot = Find<TRoughnessChart>(*form, "RoughnessChart1")->PlotRect();
    // A plain hover over the middle of the plot area, with no button held.
    Find<TRoughnessChart>(*form, "RoughnessChart1")->MouseMoveAt({(plot.Left + plot.Right) / 2, (plot.Top + plot.Bottom) / 2}, Qt::NoButton,
                                       Qt::NoModifier);
    EXPECT_TRUE(Find<QLabel>(*form, "LBMousePositionX")->text().startsWith(QStringLiteral("X=")));
    EXPECT_NE(Find<QLabel>(*form, "LBMousePositionX")->text(), QStringLiteral("X=0mm"));
    // Show assist line placed the points and said where; a move without a
    // drag leaves that.
    EXPECT_EQ(Find<QLabel>(*form, "LBPosition1X")->text(), Find<TRoughnessChart>(*form, "RoughnessChart1")->AssistReadout().Point1X);
    EXPECT_NE(Find<QLabel>(*form, "LBPosition1X")->text(), QStringLiteral("X=0mm"));
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Ready"));
}

TEST_F(MainWindowTest, ToolButtonsWriteTheirStatusTextAndTheToolMenuSwitchesTheToolbars) {
    Start(false);
    form->show();
    // Sends an Enter event to the action's tool button, as a mouse hover would, looking in the
    // standard toolbar first and then in suiToolBar3.
    auto hover = [&](QAction* action) {
        QWidget* button = Find<QToolBar>(*form, "suiToolBar1")->widgetForAction(action);
        if (!button) button = Find<QToolBar>(*form, "suiToolBar3")->widgetForAction(action);
        EXPECT_NE(button, nullptr);
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(button, &enter);
        return button;
    };
    EXPECT_EQ(hover(Action(*form, "ImportDataFromFile"))->toolTip(), QStringLiteral("Open SRT file"));
    // Hovering writes the button's status text into panel 0.
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Open file"));
    hover(Action(*form, "Reset"));
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Reset the tester"));
    EXPECT_EQ(hover(Action(*form, "OutPutTxtfile"))->toolTip(), QStringLiteral("Export to a text file"));
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Export to a text file"));

    // The online and wave-data buttons exist but are never shown.
    EXPECT_FALSE(Find<QWidget>(*form, "ToolButton8")->isVisible());
    EXPECT_FALSE(Find<QWidget>(*form, "ToolButton19")->isVisible());
    // The Rk05 curve stays reachable through its menu action.
    EXPECT_TRUE(Action(*form, "Rk05curve1")->isVisible());  // in the Curve menu

    // Standard1 starts checked; a trigger unchecks it and hides the standard toolbar while
    // suiToolBar3 stays, and a second trigger brings it back.
    Action(*form, "Standard1")->trigger();
    EXPECT_FALSE(Action(*form, "Standard1")->isChecked());
    EXPECT_FALSE(Find<QToolBar>(*form, "suiToolBar1")->isVisible());
    EXPECT_TRUE(Find<QToolBar>(*form, "suiToolBar3")->isVisible());
    Action(*form, "Standard1")->trigger();
    EXPECT_TRUE(Find<QToolBar>(*form, "suiToolBar1")->isVisible());
}

TEST_F(MainWindowTest, HelpOpensTheUserGuideOfTheDataDirectoryElseTheInstalledOne) {
    // Help opens help/guide.html in the data directory when there is one, else the installed one;
    // the hook records the URL instead of opening a browser.
    Start(false);
    QUrl opened;
    form->openDocumentHook = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    // The guide the program ships, when this build has it beside it.
    Action(*form, "OpenHelp")->trigger();
    const fs::path installed = InstalledDefaultsDirectory() / "help" / "guide.html";
    // Whether the installed guide exists depends on the build, so both outcomes are accepted.
    if (fs::exists(installed)) {
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(opened.toLocalFile().toStdString(), installed.string());
    } else {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, BoxKind::Error);
        EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("guide.html"))) << boxes[0].text.toStdString();
    }
    boxes.clear();

    fs::create_directories(dataDir / "help");
    std::ofstream(dataDir / "help" / "guide.html") << "<p>guide</p>";
    // A guide placed in the data directory is opened in preference to the installed one.
    Action(*form, "OpenHelp")->trigger();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(opened.toLocalFile().toStdString(), (dataDir / "help" / "guide.html").string());

    // The guide in the sources is a page a browser can show, in one script.
    std::ifstream source(fs::path(RUGOLENS_SOURCE_DIR) / "data" / "help" / "guide.html");
    const std::string page((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    // The source page must carry its title and the bold Save and Discard wording.
    EXPECT_NE(page.find("<title>rugolens user guide</title>"), std::string::npos);
    EXPECT_NE(page.find("Save</b>, <b>Discard</b>"), std::string::npos);
}

// Shows the window and makes it the one keys go to.
void Activate(QWidget& window) {
    // Uses ASSERT in a void helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to end the test
    // as well.
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Converts a path to a QString for comparison with what the window reports.
QString Q(const fs::path& path) {
    return QString::fromStdString(path.string());
}

TEST_F(MainWindowTest, StandardKeysMenuMnemonicsAndClosingWithAnUnsavedMeasurement) {
    Start(true, Quick(200));
    ASSERT_NO_FATAL_FAILURE(Activate(*form));
    // Every top-level menu title carries an & mnemonic.
    for (QAction* top : form->menuBar()->actions())
        EXPECT_TRUE(top->text().contains(QLatin1Char('&'))) << top->text().toStdString();
    EXPECT_EQ(Action(*form, "ImportDataFromFile")->shortcut(), QKeySequence(QKeySequence::Open));
    EXPECT_EQ(Action(*form, "ExportDataToFile")->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_FALSE(Action(*form, "exitpro")->shortcut().isEmpty());

    QStringList titles;
    QString answer;
    form->fileNameHook = [&](const QString& title, const QString&, bool) {
        titles << title;
        return answer;
    };
    // Ctrl+O reaches the Open action through the standard key; the empty answer cancels the
    // dialog.
    QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(titles, QStringList{QStringLiteral("Open measurement file")});

    // A measurement from the tester, not saved anywhere yet.
    Connect();
    ASSERT_TRUE(OnLink<bool>([](TComToKX150& link) { return link.StartMeasurement(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return OnLink<int>([](TComToKX150& link) { return link.QueryStatus(); }) == kx150::kStatusFinished;
    }, 5000));
    ASSERT_TRUE(OnLink<bool>([](TComToKX150& link) { return link.ResetTester(); }));
    // Set by hand, since the reset went around the window.
    kx->State = kStateIdle;
    Action(*form, "LoadData")->trigger();
    Settle();
    ASSERT_EQ(kx->DataValid, 1);
    ASSERT_TRUE(form->UnsavedMeasurement());

    QStringList asked;
    SaveChoice choice = SaveChoice::Cancel;
    // Records every question the close raises; choice decides the answer.
    ui.SetSaveChoiceHook([&](const QString& text) {
        asked << text;
        return choice;
    });
    // Cancel keeps the window; so does Save when its file dialog is cancelled.
    Action(*form, "exitpro")->trigger();
    EXPECT_TRUE(form->isVisible());
    choice = SaveChoice::Save;
    answer.clear();
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);  // Exit's key
    EXPECT_TRUE(form->isVisible());
    // Two questions so far, one per close attempt.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("not been saved"))) << asked[0].toStdString();

    // Save writes the file the normal way and the window closes.
    answer = Q(dataDir / "kept");
    titles.clear();
    // Third question, answered Save with a real name: the file is written the normal way and the
    // window hides.
    Action(*form, "exitpro")->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(titles, QStringList{QStringLiteral("Save measurement file")});
    EXPECT_TRUE(fs::exists(dataDir / "kept.SRT"));
    EXPECT_TRUE(form->Stored());

    // Saved: no question. Opened from a file: nothing to lose either.
    ASSERT_NO_FATAL_FAILURE(Activate(*form));
    // A stored measurement closes without a question.
    Action(*form, "exitpro")->trigger();
    EXPECT_FALSE(form->isVisible());
    answer = Q(dataDir / "kept.SRT");
    Action(*form, "ImportDataFromFile")->trigger();
    ASSERT_NO_FATAL_FAILURE(Activate(*form));
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
    // Still three: neither the close after saving nor the one after opening a file asked.
    EXPECT_EQ(asked.size(), 3);

    // A new fetch is unsaved again; Discard closes without a file.
    Action(*form, "LoadData")->trigger();
    Settle();
    ASSERT_TRUE(form->UnsavedMeasurement());
    ASSERT_NO_FATAL_FAILURE(Activate(*form));
    choice = SaveChoice::Discard;
    titles.clear();
    // close() takes the same path as Exit: the fourth question, answered Discard, closes without a
    // file dialog.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(titles.isEmpty());
    EXPECT_EQ(asked.size(), 4);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainWindowTest, RecentFilesAndTheDialogFolderOutliveTheWindow) {
    Start(false);
    // The first dialog starts in the data directory's file/ folder.
    EXPECT_EQ(form->FileDialogFolder(), Q(dataDir / "file"));
    EXPECT_TRUE(fs::is_directory(dataDir / "file"));
    // With no recent files the menu is disabled.
    EXPECT_FALSE(Find<QMenu>(*form, "RecentFilesMenu")->isEnabled());

    kx->MeasuredAt = 45367.25;
    kx->DataValid = 1;
    form->UpdateActions();
    QString answer;
    form->fileNameHook = [&](const QString&, const QString&, bool) { return answer; };
    // A folder name with an ampersand and a space, to check how menu texts escape it.
    const fs::path folder = dataDir / "runs & more";
    fs::create_directories(folder);
    auto name = [&](int i) { return Q(folder / ("m" + std::to_string(i) + ".SRT")); };
    // Ten saves into that folder; the list keeps the eight newest, m10 first down to m3.
    for (int i = 1; i <= 10; ++i) {
        answer = name(i);
        Action(*form, "ExportDataToFile")->trigger();
    }
    ASSERT_TRUE(boxes.empty());
    EXPECT_EQ(form->FileDialogFolder(), Q(folder));
    // The most recent first, at most eight.
    QStringList expected;
    for (int i = 10; i >= 3; --i) expected << name(i);
    EXPECT_EQ(form->RecentFileList(), expected);
    const QList<QAction*> items = Find<QMenu>(*form, "RecentFilesMenu")->actions();
    // One menu item per list entry, kRecentFiles of them.
    ASSERT_EQ(items.size(), MainWindow::kRecentFiles);
    EXPECT_EQ(items[0]->data().toString(), name(10));
    // Item texts start with a numbered mnemonic, &1 for the first.
    EXPECT_TRUE(items[0]->text().startsWith(QStringLiteral("&1 ")));
    // The folder's & is doubled in the item text, so Qt shows a literal ampersand instead of
    // taking it as a mnemonic.
    EXPECT_TRUE(items[0]->text().contains(QStringLiteral("runs && more"))) << items[0]->text().toStdString();

    // A picture of the list: every item a row of its own.
    form->show();
    Find<QMenu>(*form, "RecentFilesMenu")->popup(form->mapToGlobal(QPoint(60, 30)));
    QTest::qWait(50);
    const QImage list = Find<QMenu>(*form, "RecentFilesMenu")->grab().toImage();
    Find<QMenu>(*form, "RecentFilesMenu")->hide();
    EXPECT_TRUE(list.save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/menu-recent-files.png")));
    // The grabbed menu is at least eight rows high, and the eighth row lies below the seventh.
    EXPECT_GE(list.height(), MainWindow::kRecentFiles * Find<QMenu>(*form, "RecentFilesMenu")->actionGeometry(items[0]).height());
    EXPECT_GT(Find<QMenu>(*form, "RecentFilesMenu")->actionGeometry(items[7]).top(),
              Find<QMenu>(*form, "RecentFilesMenu")->actionGeometry(items[6]).top());

    // Choosing one opens it and brings it to the front.
    kx->DataValid = 0;
    // Index 4 is m6 in the list m10, m9, m8, m7, m6; opening it moves it to the front and the
    // count stays at eight.
    items[4]->trigger();  // m6
    EXPECT_EQ(kx->DataValid, 1);
    EXPECT_EQ(form->RecentFileList().front(), name(6));
    EXPECT_EQ(form->RecentFileList().size(), MainWindow::kRecentFiles);

    // One that is gone is said so and dropped.
    fs::remove(folder / "m9.SRT");
    // m9 was removed from disk; its item is found by the path stored in its data and triggered.
    for (QAction* a : Find<QMenu>(*form, "RecentFilesMenu")->actions())
        if (a->data().toString() == name(9)) {
            a->trigger();
            break;
        }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("m9.SRT"))) << boxes[0].text.toStdString();
    EXPECT_FALSE(form->RecentFileList().contains(name(9)));
    // The missing file is dropped from the list: seven items remain.
    EXPECT_EQ(Find<QMenu>(*form, "RecentFilesMenu")->actions().size(), MainWindow::kRecentFiles - 1);

    // A new window (the next start) has the same list and folder.
    const QStringList before = form->RecentFileList();
    // A new window on the same data directory stands for the next start of the program.
    form = std::make_unique<MainWindow>(*kx, ui, dataDir);
    EXPECT_EQ(form->RecentFileList(), before);
    EXPECT_EQ(form->FileDialogFolder(), Q(folder));
    // A remembered folder that is gone gives way to file/.
    fs::remove_all(folder);
    EXPECT_EQ(form->FileDialogFolder(), Q(dataDir / "file"));
}

TEST_F(MainWindowTest, TheCurveMenuChecksTheViewShown) {
    Start(false);
    ASSERT_NO_FATAL_FAILURE(Activate(*form));
    // The views share one exclusive action group, and the roughness curve is the one checked at
    // start.
    QActionGroup* views = Action(*form, "TPCurve")->actionGroup();
    ASSERT_NE(views, nullptr);
    EXPECT_TRUE(views->isExclusive());
    EXPECT_EQ(views->checkedAction(), Action(*form, "RoughnessCurve"));
    // Checks the group's checked view and the separate Rkmr action's check; the message names the
    // checked action, or none.
    auto checkedIs = [&](QAction* view, bool rkmr) {
        EXPECT_EQ(views->checkedAction(), view) << (views->checkedAction() ? views->checkedAction()->objectName().toStdString() : "none");
        EXPECT_EQ(Action(*form, "Rkmr")->isChecked(), rkmr);
    };
    Action(*form, "UnfilterCurve")->trigger();
    checkedIs(Action(*form, "UnfilterCurve"), false);
    // The toolbar's own MR button checks the menu's MR curve too.
    Find<QToolBar>(*form, "suiToolBar1")->widgetForAction(Action(*form, "Rkmr"))->setFocus();
    // The toolbar button is clicked rather than the action triggered, to cover the button's own
    // path.
    static_cast<QAbstractButton*>(Find<QToolBar>(*form, "suiToolBar1")->widgetForAction(Action(*form, "Rkmr")))->click();
    checkedIs(Action(*form, "TPCurve"), true);
    Action(*form, "Rkmr")->trigger();  // again: the view stays, so do the checks
    checkedIs(Action(*form, "TPCurve"), true);
    static_cast<QAbstractButton*>(Find<QToolBar>(*form, "suiToolBar1")->widgetForAction(Action(*form, "RAndUnfCurve")))->click();
    checkedIs(Action(*form, "RAndUnfCurve"), false);
    // A load switches the chart to the profile view by itself.
    form->fileNameHook = [](const QString&, const QString&, bool) { return QStringLiteral(RUGOLENS_FIXTURE_SRT); };
    // Opening the sample file switches the view to the unfiltered profile and clears the Rkmr
    // check.
    Action(*form, "ImportDataFromFile")->trigger();
    ASSERT_EQ(kx->DataValid, 1);
    checkedIs(Action(*form, "UnfilterCurve"), false);
    Action(*form, "TPCurve")->trigger();

    // A picture of the menu over the window, and of the status bar.
    Find<QLabel>(*form, "StatusPanel0")->setText(QStringLiteral("Ready"));
    QMenu* curve = nullptr;
    for (QAction* top : form->menuBar()->actions())
        if (top->text() == QStringLiteral("C&urve")) curve = top->menu();
    ASSERT_NE(curve, nullptr);
    curve->popup(form->mapToGlobal(QPoint(300, 30)));
    QTest::qWait(50);
    const QImage menu = curve->grab().toImage();
    curve->hide();
    EXPECT_TRUE(menu.save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/menu-curve-checked.png")));
    // The rows of the views checked and not are drawn differently: the same
    // menu after a switch to the profile view differs in exactly those rows.
    Action(*form, "UnfilterCurve")->trigger();
    curve->popup(form->mapToGlobal(QPoint(300, 30)));
    QTest::qWait(50);
    const QImage after = curve->grab().toImage();
    curve->hide();
    ASSERT_EQ(after.size(), menu.size());
    // Cuts one action's row out of a grab using the menu's geometry for it; both grabs have the
    // same size, so rows compare pixel for pixel.
    auto row = [&](const QImage& image, QAction* a) { return image.copy(curve->actionGeometry(a)); };
    // Only the rows whose check changed differ, TP and Unfilter; the roughness row, unchecked in
    // both grabs, is identical.
    EXPECT_NE(row(menu, Action(*form, "TPCurve")), row(after, Action(*form, "TPCurve")));
    EXPECT_NE(row(menu, Action(*form, "UnfilterCurve")), row(after, Action(*form, "UnfilterCurve")));
    EXPECT_EQ(row(menu, Action(*form, "RoughnessCurve")), row(after, Action(*form, "RoughnessCurve")));
    Action(*form, "TPCurve")->trigger();
    SaveScreenshot(*form, "main-window-status.png");
    const QImage bar = form->statusBar()->grab().toImage();
    EXPECT_TRUE(bar.save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/status-bar.png")));
    EXPECT_EQ(Find<QLabel>(*form, "LinkStatus")->text(), QStringLiteral("Not connected"));
    EXPECT_TRUE(Find<QLabel>(*form, "LinkStatus")->isVisible());
    // The panel sits at the bar's right end.
    EXPECT_GT(Find<QLabel>(*form, "LinkStatus")->geometry().right(), form->statusBar()->width() - 40);
}

// The level c is taken when committed: Enter, leaving the field, the
// arrows. Nothing is said while typing; a bad level is said once and the
// field goes back to the last good one.
TEST_F(MainWindowTest, TheMaterialRatioLevelIsCheckedWhenCommitted) {
    Start(false);
    form->fileNameHook = [](const QString&, const QString&, bool) { return QStringLiteral(RUGOLENS_FIXTURE_SRT); };
    Action(*form, "ImportDataFromFile")->trigger();
    ASSERT_NO_FATAL_FAILURE(Activate(*form));
    Action(*form, "TPCurve")->trigger();
    QLineEdit* level = Find<QLineEdit>(*form, "LevelEdit");
    ASSERT_TRUE(level->isVisible());
    // The level starts at 50; the ratio shown for it is the reference every refused case must
    // leave unchanged.
    const QString ratioAt50 = Find<QLineEdit>(*form, "RatioEdit")->text();
    ASSERT_FALSE(ratioAt50.isEmpty());

    // Replaces the field's text by keystrokes, select all and backspace then the new text, so the
    // field sees real edits with the focus in it.
    auto type = [&](const QString& text) {
        level->setFocus();
        level->selectAll();
        QTest::keyClick(level, Qt::Key_Backspace);
        QTest::keyClicks(level, text);
    };
    struct Case {
        const char* typed;
        Qt::Key commit;  // Enter, or Tab to leave the field
        const char* message;
    };
    // Two levels outside the range and two texts that are not numbers, one of them empty, each
    // committed with Enter or Tab.
    const Case refused[] = {
        {"150", Qt::Key_Return, "out of range"},
        {"-1", Qt::Key_Tab, "out of range"},
        {"5x", Qt::Key_Return, "not a valid number"},
        {"", Qt::Key_Tab, "not a valid number"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        type(QString::fromLatin1(c.typed));
        EXPECT_TRUE(boxes.empty());  // nothing while typing
        EXPECT_EQ(Find<QLineEdit>(*form, "RatioEdit")->text(), ratioAt50);
        QTest::keyClick(level, c.commit);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, BoxKind::Error);
        EXPECT_TRUE(boxes[0].text.contains(QLatin1String(c.message))) << boxes[0].text.toStdString();
        // The field goes back to the last good level, 50, and the ratio keeps its value.
        EXPECT_EQ(level->text(), QStringLiteral("50"));
        EXPECT_EQ(Find<QLineEdit>(*form, "RatioEdit")->text(), ratioAt50);
        // Committing the restored level again says nothing more.
        level->setFocus();
        QTest::keyClick(level, Qt::Key_Return);
        EXPECT_EQ(boxes.size(), 1u);
    }

    boxes.clear();
    // A good level, 20, is taken without a box and changes the ratio.
    type(QStringLiteral("20"));
    QTest::keyClick(level, Qt::Key_Return);
    EXPECT_TRUE(boxes.empty());
    const QString ratioAt20 = Find<QLineEdit>(*form, "RatioEdit")->text();
    EXPECT_NE(ratioAt20, ratioAt50);
    // The arrow keys step it as the arrows beside it do, from the level typed.
    type(QStringLiteral("30"));
    // Up adds the step of 5 to the typed 30, giving 35.00; two Downs give 25.00.
    QTest::keyClick(level, Qt::Key_Up);
    EXPECT_EQ(level->text(), QStringLiteral("35.00"));
    QTest::keyClick(level, Qt::Key_Down);
    QTest::keyClick(level, Qt::Key_Down);
    EXPECT_EQ(level->text(), QStringLiteral("25.00"));
    // The arrows beside the field commit what was typed first; a bad text
    // is said once and no step is made.
    type(QStringLiteral("abc"));
    // abc is committed by the arrow before stepping, refused with one box, and no step follows:
    // the field is back at 25.00.
    emit Find<TUpDown>(*form, "LevelUpDown")->Click(true);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(level->text(), QStringLiteral("25.00"));
    // A view switched while a bad text is typed uses the level taken.
    type(QStringLiteral("zz"));
    // Switching away and back uses the level last taken, 25, and the typed zz raises no further
    // box.
    Action(*form, "RAndUnfCurve")->trigger();
    Action(*form, "TPCurve")->trigger();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST(FileNames, MeasurementExtensionIsAppendedUnlessExactlyPresent) {
    // Only an exact .SRT ending counts: other letter cases are kept and extended, and .SRT in a
    // directory name does not count.
    const std::pair<const char*, const char*> srt[] = {
        {"/tmp/a", "/tmp/a.SRT"},         {"/tmp/a.SRT", "/tmp/a.SRT"},
        {"/tmp/a.srt", "/tmp/a.srt.SRT"}, {"/tmp/a.Srt", "/tmp/a.Srt.SRT"},
        {"/tmp/x.SRT/a", "/tmp/x.SRT/a.SRT"},
    };
    for (const auto& [chosen, saved] : srt) EXPECT_EQ(SrtFileName(chosen), QString::fromUtf8(saved)) << chosen;
}

// The sample measurement converted to English units and saved by the file
// writer: a real .SRT whose numbers are microinches and mils.
fs::path WriteEnglishSample(const fs::path& dir) {
    // Loads the fixture into a fresh record, converts it with SwitchUnits(1) and writes it as
    // english.SRT in the given directory; the path is returned for the open dialog hook.
    auto record = std::make_unique<TMeasurementRecord>();
    LoadMeasurementFile(*record, RUGOLENS_FIXTURE_SRT);
    record->SwitchUnits(1);
    const fs::path path = dir / "english.SRT";
    SaveMeasurementFile(*record, path.string());
    return path;
}

// The highest roughness sample the chart holds over the left axis' maximum:
// the same for a measurement in either unit when the profile is drawn in the
// unit of the values (the default view's range is Rt).
double PeakOverRange(TRoughnessChart& chart) {
    // Largest absolute roughness sample divided by the left axis maximum; a peak of 2 on an axis
    // up to 4 gives 0.5, and the ratio stays the same when samples and axis are both scaled into
    // another unit.
    double peak = 0.0;
    for (double v : chart.Series(TRoughnessChart::RoughnessSeries).YValues()) peak = std::max(peak, std::fabs(v));
    return peak / chart.Axis(TAxisId::Left).Maximum;
}

TEST_F(MainWindowTest, AnEnglishFileShowsMicroinchesAndMilsEverywhere) {
    Start(false);
    const QString english = QString::fromStdString(WriteEnglishSample(dataDir).string());
    QString answer = QStringLiteral(RUGOLENS_FIXTURE_SRT);
    form->fileNameHook = [&](const QString&, const QString&, bool) { return answer; };
    form->show();
    Action(*form, "ImportDataFromFile")->trigger();
    Action(*form, "RAndUnfCurve")->trigger();
    // The metric peak ratio and Ra text are kept for comparison with the English file.
    const double metricPeak = PeakOverRange(*Find<TRoughnessChart>(*form, "RoughnessChart1"));
    const QString metricRa = Find<TAbValueInd>(*form, "AbValueInd_Ra")->ValueText();

    answer = english;
    Action(*form, "ImportDataFromFile")->trigger();
    // The streamed message is only evaluated when the assertion fails, which is exactly when
    // boxes[0] exists.
    ASSERT_TRUE(boxes.empty()) << boxes[0].text.toStdString();
    ASSERT_EQ(kx->UnitSystem, 1);

    // the value panel: every unit that of the numbers beside it
    const QString uin = QString::fromUtf8("\u03bcin");
    const std::map<TAbValueInd*, QString> units = {
        {Find<TAbValueInd>(*form, "AbValueInd_Ra"), uin},     {Find<TAbValueInd>(*form, "AbValueInd_Rz"), uin},    {Find<TAbValueInd>(*form, "AbValueInd_Rt"), uin},
        {Find<TAbValueInd>(*form, "AbValueInd_Rq"), uin},     {Find<TAbValueInd>(*form, "AbValueInd_Rp"), uin},    {Find<TAbValueInd>(*form, "AbValueInd_Rv"), uin},
        {Find<TAbValueInd>(*form, "AbValueInd_R3z"), uin},    {Find<TAbValueInd>(*form, "AbValueInd_R3y"), uin},   {Find<TAbValueInd>(*form, "AbValueInd_Rzjis"), uin},
        {Find<TAbValueInd>(*form, "AbValueInd_Rs"), "mil"},   {Find<TAbValueInd>(*form, "AbValueInd_Rsm"), "mil"}, {Find<TAbValueInd>(*form, "AbValueInd_Rsk"), ""},
        {Find<TAbValueInd>(*form, "AbValueInd_Rku"), ""},     {Find<TAbValueInd>(*form, "AbValueInd_Rpc"), "pks/mil"}, {Find<TAbValueInd>(*form, "AbValueInd_Rk"), uin},
        {Find<TAbValueInd>(*form, "AbValueInd_Rpk"), uin},    {Find<TAbValueInd>(*form, "AbValueInd_Rvk"), uin},   {Find<TAbValueInd>(*form, "AbValueInd_Mr1"), "%"},
        {Find<TAbValueInd>(*form, "AbValueInd_Mr2"), "%"},    {Find<TAbValueInd>(*form, "AbValueInd_RyJIS"), uin}, {Find<TAbValueInd>(*form, "AbValueInd_Rmax"), uin},
    };
    for (const auto& [indicator, unit] : units) EXPECT_EQ(indicator->Unit(), unit) << indicator->Name().toStdString();
    // The English Ra must be the metric text times 39.37007874, micrometres to microinches, within
    // 0.04; rounding the metric text to three decimals alone allows 0.0005 times 39.37, about
    // 0.02.
    EXPECT_NEAR(Find<TAbValueInd>(*form, "AbValueInd_Ra")->Value(), metricRa.toDouble() * 39.37007874, 0.04);

    // the status bar says the unit the numbers are in
    EXPECT_EQ(form->StatusText(5), QStringLiteral("Unit:English System"));
    EXPECT_TRUE(form->StatusText(3).endsWith(uin)) << form->StatusText(3).toStdString();
    EXPECT_TRUE(form->StatusText(1).endsWith(QStringLiteral("inch"))) << form->StatusText(1).toStdString();

    // the readouts start over in the measurement's units
    EXPECT_EQ(Find<QLabel>(*form, "LBMousePositionX")->text(), QStringLiteral("X=0mil"));
    EXPECT_EQ(Find<QLabel>(*form, "LBSpaceDy")->text(), QStringLiteral("DY=0") + uin);

    // the chart: the profile in microinches on a microinch axis
    TRoughnessChart& chart = *Find<TRoughnessChart>(*form, "RoughnessChart1");
    Action(*form, "RAndUnfCurve")->trigger();
    EXPECT_EQ(chart.Axis(TAxisId::Left).Title, "\u03bcin");
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Title, "mil");
    // The same peak ratio as the metric file to within 1e-6, so the profile is drawn in the unit
    // of the values.
    EXPECT_NEAR(PeakOverRange(chart), metricPeak, 1e-6);
    EXPECT_EQ(Find<QLabel>(*form, "DepthLabel")->text(), QStringLiteral("C:") + uin);

    // the readouts under it, after Show assist line and after a mouse move
    Action(*form, "ShowAssistLine")->trigger();
    // The expected labels are built from the chart's points with FormatFixed, in mil for X and μin
    // for Y.
    EXPECT_EQ(Find<QLabel>(*form, "LBPosition1X")->text(),
              QString::fromStdString("X=" + FormatFixed(chart.Point1.x, 6, 2) + "mil"));
    EXPECT_EQ(Find<QLabel>(*form, "LBPosition2Y")->text(),
              QString::fromStdString("Y=" + FormatFixed(chart.Point2.y, 8, 2)) + uin);
    EXPECT_EQ(Find<QLabel>(*form, "LBSpaceDx")->text(),
              QString::fromStdString("X=" + FormatFixed(std::fabs(chart.Point2.x - chart.Point1.x), 6, 2) + "mil"));
    const TPlotRect plot = chart.PlotRect();
    // A hover 40 pixels in from the plot's top-left corner.
    chart.MouseMoveAt({plot.Left + 40, plot.Top + 40}, Qt::NoButton, Qt::NoModifier);
    EXPECT_TRUE(Find<QLabel>(*form, "LBMousePositionX")->text().endsWith(QStringLiteral("mil")));
    EXPECT_TRUE(Find<QLabel>(*form, "LBMousePositionY")->text().endsWith(uin));
    SaveScreenshot(*form, "main-window-english.png");

    // the material-ratio view: percent on its axes and readouts, the height
    // span on the right in microinches
    Action(*form, "TPCurve")->trigger();
    // In the material-ratio view both main axes are in percent; only the right axis shows height,
    // in μin.
    EXPECT_EQ(chart.Axis(TAxisId::Left).Title, "c (%)");
    EXPECT_EQ(chart.Axis(TAxisId::Bottom).Title, "Rmr (%)");
    EXPECT_EQ(chart.Axis(TAxisId::Right).Title, "\u03bcin");
    EXPECT_TRUE(Find<QLabel>(*form, "LBPosition1X")->text().endsWith(QStringLiteral("%"))) << Find<QLabel>(*form, "LBPosition1X")->text().toStdString();
    SaveScreenshot(*form, "main-window-english-mr.png");
}

TEST_F(MainWindowTest, ReadoutsFollowShowAssistLineAndADoubleClick) {
    Start(false);
    form->fileNameHook = [](const QString&, const QString&, bool) { return QStringLiteral(RUGOLENS_FIXTURE_SRT); };
    form->show();
    Action(*form, "ImportDataFromFile")->trigger();
    TRoughnessChart& chart = *Find<TRoughnessChart>(*form, "RoughnessChart1");
    // Every assist readout label must equal the chart's own readout, and LBPosition1X also Point1
    // formatted by hand in mm.
    auto labelsSay = [&](const char* what) {
        SCOPED_TRACE(what);
        const TPositionReadout r = chart.AssistReadout();
        EXPECT_EQ(Find<QLabel>(*form, "LBPosition1X")->text(), QString::fromStdString("X=" + FormatFixed(chart.Point1.x, 6, 2) + "mm"));
        EXPECT_EQ(Find<QLabel>(*form, "LBPosition1Y")->text(), r.Point1Y);
        EXPECT_EQ(Find<QLabel>(*form, "LBPosition2X")->text(), r.Point2X);
        EXPECT_EQ(Find<QLabel>(*form, "LBPosition2Y")->text(), r.Point2Y);
        EXPECT_EQ(Find<QLabel>(*form, "LBSpaceDx")->text(), r.SpaceDx);
        EXPECT_EQ(Find<QLabel>(*form, "LBSpaceDy")->text(), r.SpaceDy);
    };
    // Before the assist line is shown the span readout is zero.
    EXPECT_EQ(Find<QLabel>(*form, "LBSpaceDx")->text(), QStringLiteral("DX=0mm"));
    Action(*form, "ShowAssistLine")->trigger();
    EXPECT_GT(chart.Point1.x, 0.0);
    labelsSay("show assist line");

    const TPlotRect plot = chart.PlotRect();
    const QPoint at(plot.Left + 120, plot.Top + 60);
    // A left double click 120 and 60 pixels inside the plot, sent straight to the chart.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), chart.mapToGlobal(QPointF(at)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&chart, &dbl);
    // Point1 maps back to exactly the pixel clicked.
    EXPECT_EQ(chart.ValueToPixel(chart.Point1), (TPixel{at.x(), at.y()}));
    labelsSay("double click");
    // ten pixels apart in both directions
    EXPECT_EQ(Find<QLabel>(*form, "LBSpaceDx")->text(),
              QString::fromStdString("X=" + FormatFixed(std::fabs(chart.Point2.x - chart.Point1.x), 6, 2) + "mm"));
}

// A small window: the readout strip clear of the chart's axes and legend,
// labels and status panels that keep their places whatever they say.
TEST_F(MainWindowTest, SmallWindowKeepsReadoutsClearAndPanelsInPlace) {
    Start(false);
    const QString english = QString::fromStdString(WriteEnglishSample(dataDir).string());
    form->fileNameHook = [&](const QString&, const QString&, bool) { return english; };
    // 640 by 480 is asked for; the check below allows a width up to 700.
    form->resize(640, 480);
    form->show();
    Action(*form, "ImportDataFromFile")->trigger();
    QCoreApplication::processEvents();
    TRoughnessChart& chart = *Find<TRoughnessChart>(*form, "RoughnessChart1");
    // Prints the sizes reached, for reading in the test log.
    std::cout << "small window " << form->width() << "x" << form->height() << ", chart " << chart.width() << "x"
              << chart.height() << "\n";
    EXPECT_LE(form->width(), 700);

    Action(*form, "TPCurve")->trigger();
    QCoreApplication::processEvents();
    // Collects every rectangle the chart draws: tick labels and titles of the visible axes, the
    // plot area, and the legend when it is shown.
    const TChartLayout l = chart.Layout();
    std::vector<std::pair<std::string, QRectF>> drawn;
    auto box = [](const TRectD& r) { return QRectF(r.Left, r.Top, r.Width, r.Height); };
    for (const TAxisLayout& a : l.Axes) {
        if (!a.Visible) continue;
        for (const TTick& t : a.Major) drawn.emplace_back("tick label " + t.Label, box(t.LabelBox));
        if (!a.Title.empty()) drawn.emplace_back("axis title " + a.Title, box(a.TitleBox));
    }
    drawn.emplace_back("plot", QRectF(l.Plot.Left, l.Plot.Top, l.Plot.Width(), l.Plot.Height()));
    if (l.Legend.Visible) drawn.emplace_back("legend", box(l.Legend.Frame));
    // Each strip widget must be a child of the chart, end within its width and overlap none of
    // those rectangles.
    for (QWidget* w : std::initializer_list<QWidget*>{Find<QLabel>(*form, "LevelLabel"), Find<QLineEdit>(*form, "LevelEdit"), Find<QLabel>(*form, "RatioLabel"), Find<QLineEdit>(*form, "RatioEdit"),
                                                      Find<QLabel>(*form, "StepLabel"), Find<QLineEdit>(*form, "StepEdit"), Find<TUpDown>(*form, "LevelUpDown"), Find<TUpDown>(*form, "StepUpDown")}) {
        ASSERT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_EQ(w->parentWidget(), &chart);
        EXPECT_LE(w->geometry().right(), chart.width()) << w->objectName().toStdString();
        for (const auto& [what, r] : drawn)
            EXPECT_FALSE(QRectF(w->geometry()).intersects(r)) << w->objectName().toStdString() << " covers " << what;
    }
    SaveScreenshot(*form, "main-window-small-mr.png");

    // The readout labels keep their places whatever the numbers' widths.
    Action(*form, "RAndUnfCurve")->trigger();
    Action(*form, "ShowAssistLine")->trigger();
    QCoreApplication::processEvents();
    const std::vector<QLabel*> labels{Find<QLabel>(*form, "LBMousePositionX"), Find<QLabel>(*form, "LBMousePositionY"), Find<QLabel>(*form, "LBPosition1X"),
                                      Find<QLabel>(*form, "LBPosition1Y"),     Find<QLabel>(*form, "LBPosition2X"),     Find<QLabel>(*form, "LBPosition2Y"),
                                      Find<QLabel>(*form, "LBSpaceDx"),        Find<QLabel>(*form, "LBSpaceDy")};
    auto places = [&] {
        QCoreApplication::processEvents();
        std::vector<QRect> g;
        for (QLabel* label : labels) g.push_back(label->geometry());
        return g;
    };
    const std::vector<QRect> before = places();
    const TPlotRect plot = chart.PlotRect();
    // Axis ranges of 1 and 99999 make the readouts print numbers of one and of five digits; a
    // hover near the bottom-left corner and a double click update all eight labels.
    for (const char* range : {"1", "99999"}) {  // numbers of one digit and of five
        chart.ApplyAxisValue(TAxisId::Left, QString::fromLatin1(range));
        chart.ApplyAxisValue(TAxisId::Bottom, QString::fromLatin1(range));
        chart.MouseMoveAt({plot.Left + 1, plot.Bottom - 2}, Qt::NoButton, Qt::NoModifier);
        chart.DoubleClickAt({plot.Left + 2, plot.Bottom - 12});
        // The label geometry must not move with the text's width, and every text must fit its
        // label's contents rect.
        EXPECT_EQ(places(), before) << "numbers up to " << range;
        for (QLabel* label : labels)
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
    }
    SaveScreenshot(*form, "main-window-small.png");

    // Status panels keep their widths and show their whole texts.
    auto panels = [&] {
        QCoreApplication::processEvents();
        std::vector<QRect> g;
        for (QLabel* panel : StatusPanels()) g.push_back(panel->geometry());
        return g;
    };
    const std::vector<QRect> panelsBefore = panels();
    // A long hint in panel 0 and a switch back to metric units change the texts but not the panel
    // geometry.
    Find<QLabel>(*form, "StatusPanel0")->setText(QStringLiteral("Profile and Roughness curve"));
    kx->UnitSystem = 0;
    form->RefreshStatusBar();
    EXPECT_EQ(panels(), panelsBefore);
    for (QLabel* panel : StatusPanels())
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width())
            << panel->text().toStdString();
}

// Connecting to a tester set to English converts the measurement held,
// rather than relabelling its metric numbers as microinches.
TEST_F(MainWindowTest, ConnectingToAnEnglishTesterConvertsTheMeasurementShown) {
    Start();
    // The simulated tester reports unit system 1, the English one.
    sim->With([](sim::TesterSimulator& t) {
        sim::Conditions c;
        c.unit = 1;
        t.SetConditions(c);
    });
    form->fileNameHook = [](const QString&, const QString&, bool) { return QStringLiteral(RUGOLENS_FIXTURE_SRT); };
    Action(*form, "ImportDataFromFile")->trigger();
    // The fixture file is metric, unit system 0.
    ASSERT_EQ(kx->UnitSystem, 0);
    const double ra = kx->ISOSet.Find(ParameterKind::Ra)->value;
    // One profile sample is kept as well, to check that the profile is converted along with the
    // parameters.
    const double sample = kx->RoughnessSamples[100];

    Connect();
    EXPECT_EQ(kx->UnitSystem, 1);
    // Ra and the sample are multiplied by kMmToMil, within 1e-9, rather than kept and relabelled.
    EXPECT_NEAR(kx->ISOSet.Find(ParameterKind::Ra)->value, ra * kMmToMil, 1e-9);
    EXPECT_NEAR(kx->RoughnessSamples[100], sample * kMmToMil, 1e-9);
    EXPECT_EQ(Find<TAbValueInd>(*form, "AbValueInd_Ra")->Unit(), QString::fromUtf8("\u03bcin"));
    // The converted Ra is shown with the panel's three decimals.
    EXPECT_EQ(Find<TAbValueInd>(*form, "AbValueInd_Ra")->ValueText(), TAbValueInd::FormatValue(ra * kMmToMil, 3));
    EXPECT_EQ(Find<TRoughnessChart>(*form, "RoughnessChart1")->Axis(TAxisId::Left).Title, "\u03bcin");
    EXPECT_EQ(form->StatusText(5), QStringLiteral("Unit:English System"));
}

}  // namespace
}  // namespace rugolens::app
