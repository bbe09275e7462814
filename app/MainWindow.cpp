/*
 * Builds the main window from its parts and wires them together: the actions, chart panel, value
 * panel, status bar, tester session, measurement files, database windows and instrument dialogs.
 * The Connect methods join action triggers and the signals of the session, files and database to
 * handlers. Each action handler runs through Guarded, so a std::exception becomes an error box,
 * and is followed by UpdateActions. A 150 ms timer also calls UpdateActions, so enabling, the link
 * pane and the title follow the record. Stored_ and fromTester_ decide whether the shown
 * measurement is unsaved, and MayReplaceMeasurement asks about it before anything loads over it or
 * the window closes.
 */
#include "app/MainWindow.h"

#include "app/AboutUnit.h"
#include "app/ApplicationUi.h"
#include "app/ChartPanel.h"
#include "app/MainStatusBar.h"
#include "app/DatabaseWindows.h"
#include "app/DialogLinks.h"
#include "app/InstrumentDialogs.h"
#include "app/MainActions.h"
#include "app/PromptUnit.h"
#include "app/TesterSession.h"
#include "app/TolerancePanel.h"
#include "app/ValuePanel.h"
#include "database/QuietFileDialog.h"
#include "platform/DataDir.h"
#include "report/ReportWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <exception>

namespace rugolens::app {

// The order of construction matters: the status bar needs the actions' hints, and ConnectActions
// dereferences session_ at once. ConnectSession connects to promptWindow_, so both must exist
// before the Connect calls.
MainWindow::MainWindow(TComToKX150& instrument, TApplicationUi& ui, std::filesystem::path programDir, QWidget* parent)
    : QMainWindow(parent),
      ProgramDirectory(std::move(programDir)),
      Instrument(instrument),
      ui_(ui),
      recent_(ProgramDirectory) {
    setObjectName(QStringLiteral("form1"));
    ShowTitle();
    // The toolbars are switched from the Tool menu only.
    setContextMenuPolicy(Qt::NoContextMenu);
    PlaceWindow();

    actions_ = new TMainActions(*this);
    actions_->FillRecentFiles(recent_.Files());
    chart_ = new TChartPanel(&Instrument, [this](const QString& text) { ui_.Error(text); });
    values_ = new TValuePanel(ProgramDirectory);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("Splitter2"));
    splitter->setChildrenCollapsible(false);
    auto* scroll = new QScrollArea;
    scroll->setWidget(values_);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the horizontal scroll bar off, this minimum width (the value panel's hinted width plus
    // 20) is what keeps the panel from being cut at the right.
    scroll->setMinimumWidth(values_->sizeHint().width() + 20);
    splitter->addWidget(chart_);
    splitter->addWidget(scroll);
    // Only the chart grows when the window is resized; the value column keeps its width.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    setCentralWidget(splitter);
    status_ = new TMainStatusBar(*statusBar(), actions_->Hints());

    session_ = new TTesterSession(Instrument, ProgramDirectory, this);
    files_ = new TMeasurementFiles(Instrument, recent_, ui_, this);
    database_ = new TDatabaseWindows(Instrument, ProgramDirectory, this);
    // Before the database stores a record, the tolerance panel fills its part of the input dialog.
    database_->beforeStore = [this](InputInformationDialog& input) { values_->Tolerances().HandToInputWindow(input); };
    // Made before dialogs_, which is given a reference to it.
    dialogLinks_ = std::make_unique<TDialogLinks>(*this);
    dialogs_ = new TInstrumentDialogs(
        *this, *dialogLinks_, *session_, Instrument, [this](const QString& text) { ui_.Error(text); },
        [this](const QString& text) { ui_.Inform(text); });
    promptWindow_ = new PromptWindow(this);
    aboutBox_ = new TAboutBox(this);
    ConnectActions();
    ConnectSession();
    ConnectFiles();

    // Actions follow the link state and the record as they change.
    auto* actionTimer = new QTimer(this);
    // The window polls instead of waiting on the tester: every 150 ms the actions, link pane and
    // title are brought up to date.
    actionTimer->setInterval(150);
    connect(actionTimer, &QTimer::timeout, this, &MainWindow::UpdateActions);
    actionTimer->start();
    ui_.SetBoxParent(this);
    // No box may open behind the always-on-top prompt.
    ui_.SetBeforeBox([this] { if (promptWindow_->isVisible()) promptWindow_->hide(); });

    // Starts with no measurement and the roughness view checked. The trigger runs that action's
    // connected handler, and UpdateActions then sets the first enabling.
    Instrument.ClearMeasurement();
    Guarded([this] { actions_->RoughnessCurve->trigger(); });
    UpdateActions();
}

MainWindow::~MainWindow() {
    // The dialogs hand their last jobs (leaving pickup mode) to the link
    // thread, which carries them out before it stops with the session.
    delete dialogs_;
    delete session_;
    session_ = nullptr;  // what the parts signal while they go finds no session
    // ui_ outlives the window, so its hook into this window's prompt and its box parent are
    // cleared. Otherwise a later box would call into a destroyed window.
    ui_.SetBeforeBox({});
    ui_.SetBoxParent(nullptr);
}

void MainWindow::ConnectActions() {
    TMainActions& a = *actions_;
    TRoughnessChart& chart = chart_->Chart();
    TTesterSession& s = *session_;
    // Each action is paired with its handler. The actions that load over the measurement (measure,
    // load, import, online, a recent file) do nothing when MayReplaceMeasurement answers false.
    const std::pair<QAction*, std::function<void()>> handlers[] = {
        {a.StartConnect, [&s] { s.Connect(); }},
        {a.StopConnect, [&s] { s.Disconnect(); }},
        {a.RunMeasure, [this] { if (MayReplaceMeasurement()) session_->StartMeasuring(); }},
        {a.LoadData, [this] { if (!session_->Loading() && MayReplaceMeasurement()) session_->Load(); }},
        {a.PickUpPosition, [this] { dialogs_->Pickup(); }},
        {a.Calibration, [this] { dialogs_->Calibrate(); }},
        {a.DownloadData, [this] { dialogs_->Download(); }},
        {a.Reset, [&s] { s.Reset(); }},
        {a.PreferenceConfig, [this] { dialogs_->Configure(); }},
        {a.ImportDataFromFile, [this] { if (MayReplaceMeasurement()) files_->Open(); }},
        {a.ExportDataToFile, [this] { files_->Save(); }},
        {a.ExportTextFile, [this] { files_->ExportText(); }},
        {a.OutputWavedata, [this] { files_->ExportWave(); }},
        // The series replaces the measurement shown with its own.
        {a.online, [this] { if (MayReplaceMeasurement()) dialogs_->Online(OnlineIntervalUnitMs); }},
        {a.OpenDataManager, [this] { database_->OpenDataManager(); }},
        {a.SaveData, [this] { Stored_ = database_->StoreMeasurement() ? 1 : 0; }},
        {a.ExportSpreadsheet, [this] { database_->OutputParameters(); }},
        {a.PrintView, [this] { PrintViewExecute(); }},
        {a.UnfilterCurve, [&chart] { chart.UnfilterCurve(); }},
        {a.RoughnessCurve, [&chart] { chart.RoughnessCurve(); }},
        {a.RAndUnfCurve, [&chart] { chart.RAndUnfCurve(); }},
        {a.TPCurve, [this] { chart_->ShowMrCurve(); }},
        {a.Rkmr, [this] { chart_->ShowRkmr(); }},
        {a.ShowAssistLine, [&chart] { chart.ShowAssistLine(); }},
        {a.HideAssistLine, [&chart] { chart.HideAssistLine(); }},
        {a.ZoomScale, [&chart] { chart.ZoomScale(); }},
        {a.CancelAutoScale, [&chart] { chart.CancelAutoScale(); }},
        {a.ScreenAll, [&chart] { chart.ScreenAll(); }},
        {a.DefaultViewPort, [&chart] { chart.DefaultViewPort(); }},
        {a.Rk05curve, [this] { dialogs_->OpenRkWindow(false); }},
        {a.limit, [this] { dialogs_->OpenRkWindow(true); }},
        {a.OpenHelp, [this] { OpenHelpExecute(); }},
        {a.About, [this] { aboutBox_->show(); aboutBox_->raise(); }},
        // Exit closes the window the way its close box does.
        {a.ExitProgram, [this] { close(); }},
    };
    for (const auto& [action, handler] : handlers)
        connect(action, &QAction::triggered, this, [this, handler] {
            Guarded(handler);
            UpdateActions();
        });
    // A recent file gets the same guard and update as the table's actions.
    connect(&a, &TMainActions::RecentFileChosen, this, [this](const QString& path) {
        Guarded([this, path] { if (MayReplaceMeasurement()) files_->OpenRecent(path); });
        UpdateActions();
    });
    // Menu and chart hints both end up in status pane 0.
    connect(&a, &TMainActions::Hint, status_, &TMainStatusBar::SetHint);
    connect(chart_, &TChartPanel::Hint, status_, &TMainStatusBar::SetHint);
    connect(chart_, &TChartPanel::ChartChanged, this, &MainWindow::UpdateActions);
}

void MainWindow::ConnectSession() {
    TTesterSession& s = *session_;
    connect(&s, &TTesterSession::Error, this, [this](const QString& text) { ui_.Error(text); });
    connect(&s, &TTesterSession::Answered, this, &MainWindow::UpdateActions);
    connect(&s, &TTesterSession::Prompt, this, &MainWindow::ShowPrompt);
    connect(&s, &TTesterSession::PromptEnded, promptWindow_, &QWidget::close);
    connect(&s, &TTesterSession::MeasurementTaken, this, &MainWindow::TookTesterMeasurement);
    connect(&s, &TTesterSession::MeasurementReady, this, [this] { Guarded([this] { ShowMeasurement(); }); });
    // While the session loads, the whole standard toolbar is disabled, on top of the per-action
    // enabling.
    connect(&s, &TTesterSession::LoadingChanged, this, [this](bool loading) {
        actions_->StandardBar->setEnabled(!loading);
        UpdateActions();
    });
    // Hint first, then the link pane through UpdateActions, so both show the hang-up before the
    // error box opens.
    connect(&s, &TTesterSession::HungUp, this, [this](const QString& message) {
        status_->SetHint(QStringLiteral("Tester disconnected"));
        UpdateActions();
        ui_.Error(message);
    });
    connect(&s, &TTesterSession::Connected, this, [this](bool ok, bool converted) {
        // On failure only the box is shown; the timer's next tick updates the actions.
        if (!ok) {
            ui_.Inform(QStringLiteral(
                "The tester does not answer. Check that it is switched on and connected to a serial port."));
            return;
        }
        UpdateActions();
        // The hint pane's "Tester disconnected" of a hang-up is over too.
        status_->SetHint(QStringLiteral("Connected"));
        ui_.Inform(QStringLiteral("Connected to the tester."));
        // The measurement held was converted to the tester's unit: shown again in it.
        if (converted) ShowMeasurement();
        // The condition panes are refreshed even when nothing was converted.
        RefreshStatusBar();
    });
    // Cancel on the prompt stops the tester and the cycle, as Reset does.
    connect(promptWindow_, &PromptWindow::Cancelled, this, [this] {
        Guarded([this] { session_->Reset(); });
        UpdateActions();
    });
}

void MainWindow::ConnectFiles() {
    // A test's fileNameHook wins. Otherwise the quiet dialog does not confirm an overwrite on
    // save, because AskSaveTarget asks about the name that is really written.
    files_->askName = [this](const QString& title, const QString& filter, bool save) {
        return fileNameHook ? fileNameHook(title, filter, save)
                            : AskFileNameQuietly(this, title, FileDialogFolder(), filter, save,
                                                 save ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    };
    connect(files_, &TMeasurementFiles::RecentChanged, this, [this] { actions_->FillRecentFiles(recent_.Files()); });
    connect(files_, &TMeasurementFiles::Written, status_, &TMainStatusBar::ShowWritten);
    // An opened file is titled by its file name and counts as saved, since ShowOther clears both
    // flags.
    connect(files_, &TMeasurementFiles::Opened, this,
            [this](const QString& path) { ShowOther(QFileInfo(path).fileName()); });
    connect(files_, &TMeasurementFiles::Saved, this, [this](const QString& path) {
        // An incomplete measurement in a file is not the measurement taken.
        Stored_ = Instrument.Incomplete() ? 0 : 1;
        // The title picks up the new name on the next UpdateActions, which the save action's
        // handler runs right after.
        shownName_ = QFileInfo(path).fileName();
    });

    database_->mayReplaceMeasurement = [this] { return MayReplaceMeasurement(); };
    database_->chooseWorkbook = [this](QWidget* over, const QString& name) {
        // The workbook dialog starts at the given default name inside the last folder used, and
        // the folder chosen is remembered for the next dialog.
        const QString chosen = AskFileNameQuietly(over, QStringLiteral("Output parameters"),
                                                  QDir(FileDialogFolder()).filePath(name),
                                                  QStringLiteral("Workbook (*.xlsx)"), true);
        recent_.RememberFolder(chosen);
        return chosen;
    };
    database_->workbookWritten = [this](const QString& path) {
        status_->ShowWritten(QStringLiteral("Spreadsheet"), path);
        const QUrl url = QUrl::fromLocalFile(path);
        // A written workbook is announced in the status bar and then opened with the hook, or else
        // the desktop's program for it.
        openDocumentHook ? openDocumentHook(url) : QDesktopServices::openUrl(url);
    };
    connect(database_, &TDatabaseWindows::Loaded, this,
            [this](const QString& id) { ShowOther(QStringLiteral("Record %1").arg(id)); });
}

// A file or database record is never unsaved: Stored_ 0 with fromTester_ false makes
// UnsavedMeasurement false.
void MainWindow::ShowOther(const QString& name) {
    Stored_ = 0;
    fromTester_ = false;  // it is in its file or the database
    shownName_ = name;
    ShowMeasurement();
}

void MainWindow::PlaceWindow() {
    // Without any screen, a 1180 x 800 area stands in for the free area.
    QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = shown ? shown->availableGeometry() : QRect(0, 0, 1180, 800);
    // Room for the frame a window manager puts around the window.
    constexpr int kFrameWidth = 16, kFrameHeight = 48;
    const QByteArray kept = recent_.Geometry();
    // A kept geometry is used only if it overlaps the free area, so a window left on another
    // screen is centred again.
    if (!kept.isEmpty() && restoreGeometry(kept) && area.intersects(geometry())) return;
    // E.g. a free area of 1366 x 768 gives width min(1180, 1350) = 1180 and height min(760, 720) =
    // 720. The window then moves to x = left + (1366 - 1180 - 16) / 2 = left + 85, y = top + (768
    // - 720 - 48) / 2 = top.
    const QSize size(std::min(1180, area.width() - kFrameWidth), std::min(760, area.height() - kFrameHeight));
    resize(size);
    move(area.left() + (area.width() - size.width() - kFrameWidth) / 2,
         area.top() + (area.height() - size.height() - kFrameHeight) / 2);
}

QString MainWindow::StatusText(int i) const {
    return status_->Text(i);
}

void MainWindow::RefreshStatusBar() {
    std::string access, filter;
    // Access and filter come as text from the instrument; cutoff, range and unit are formatted by
    // the status bar from the record.
    Instrument.AccessText(access);
    Instrument.FilterText(filter);
    // In the unit system the measurement's numbers are in, which a loaded
    // file or a conversion may have made differ from the tester's setting.
    status_->ShowConditions(Instrument, access, filter);
}

void MainWindow::SetDatabaseOption(std::optional<std::string> option) {
    database_->Option = std::move(option);
}

// Only std::exception is caught; anything else still propagates.
void MainWindow::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ui_.Error(QString::fromUtf8(e.what()));
    }
}

void MainWindow::UpdateActions() {
    // Calls made after the destructor has cleared session_, by the timer or by parts signalling,
    // return here.
    if (!session_) return;
    TRoughnessChart& chart = chart_->Chart();
    // A link counts as present in any state other than kStateDisconnected.
    actions_->Enable({Instrument.State, session_->Connecting(), session_->Loading(), Instrument.DataValid,
                      chart.ShowAssistLineEnabled(), chart.ZoomScaleEnabled(), chart.CancelAutoScaleEnabled()});
    actions_->ShowActiveView(chart);
    status_->ShowLink(Instrument.State != kStateDisconnected, session_->TesterGone());
    ShowTitle();
}

void MainWindow::ShowTitle() {
    // "[*]" is where the unsaved mark goes.
    const QString caption = QString::fromLatin1(kCaption).simplified();
    const QString title = shownName_.isEmpty() ? caption : shownName_ + QStringLiteral("[*] - ") + caption;
    // Set only on change, since the timer calls this every 150 ms.
    if (windowTitle() != title) setWindowTitle(title);
    setWindowModified(UnsavedMeasurement());
}

TConditions MainWindow::TesterConditions() const {
    return session_->TesterConditions();
}

bool MainWindow::UnsavedMeasurement() const {
    // Only a valid measurement from the tester that neither Save nor SaveData has marked stored
    // counts as unsaved.
    return fromTester_ && Instrument.DataValid != 0 && Stored_ == 0;
}

bool MainWindow::MayReplaceMeasurement() {
    if (!UnsavedMeasurement()) return true;
    const SaveChoice choice =
        ui_.AskToSave(QStringLiteral("The measurement has not been saved.\nDo you want to save it to a file?"));
    bool saved = false;
    // If the save throws, Guarded shows the error and saved stays false, so the measurement is
    // kept.
    if (choice == SaveChoice::Save) Guarded([&] { saved = files_->Save(); });
    // Cancelled here or in the file dialog, or the save failed: it stays.
    return choice == SaveChoice::Discard || saved;
}

// Once the user lets the measurement go: the dialogs close, the session stops, the window's
// geometry is stored with the recent files, and the helper windows are hidden before the base
// class closes the window.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!MayReplaceMeasurement()) {
        event->ignore();
        UpdateActions();
        return;
    }
    dialogs_->CloseAll();
    session_->Stop();
    recent_.SetGeometry(saveGeometry());
    recent_.Store();
    promptWindow_->hide();
    aboutBox_->hide();
    QMainWindow::closeEvent(event);
}

void MainWindow::ShowMeasurement() {
    // Only a DataValid of exactly 1 is shown; any other value leaves the display as it was.
    if (Instrument.DataValid != 1) return;
    const QString incomplete =
        Instrument.Incomplete()
            ? QStringLiteral("Incomplete measurement: %1 of %2 profile blocks did not arrive; their samples read as zero.")
                  .arg(Instrument.LostBlocks)
                  .arg(TComToKX150::kProfileBlocks)
            : QString();
    // A new measurement is shown in the view the user chose for the last one.
    QAction* view = measurementShown_ ? actions_->CurveViews->checkedAction() : nullptr;
    chart_->LoadMeasurement(Instrument.UnitSystem, incomplete);
    measurementShown_ = true;
    if (view && view != actions_->UnfilterCurve) view->trigger();
    actions_->ShowActiveView(chart_->Chart());
    values_->Show(Instrument);
    RefreshStatusBar();
}

void MainWindow::TookTesterMeasurement() {
    // Only the flags and the title's name change here; the display follows on MeasurementReady.
    Stored_ = 0;
    fromTester_ = true;
    shownName_ = QStringLiteral("Measurement from the tester");
}

void MainWindow::ShowPrompt(const QString& text) {
    // The text is updated even while the prompt stays hidden, so a later show has it current.
    promptWindow_->SetHint(text);
    // Not over a box that waits for its OK; the next tick brings it back.
    if (ui_.BoxesOpen() > 0) return;
    if (!promptWindow_->isVisible()) promptWindow_->show();
}

// The report window, made at its first showing; it keeps its book for the
// rest of the run.
void MainWindow::PrintViewExecute() {
    // The report window is made once and keeps a pointer to the record. Each showing refreshes the
    // database row, the Rk text and the tolerance judgement before the modal, maximized exec.
    if (!reportWindow_) {
        reportWindow_ = new report::TForm4(ProgramDirectory, this);
        reportWindow_->Source().Record = &Instrument;
    }
    reportWindow_->Source().Row = database_->CurrentRow();
    // The Rk text item shows what the 0.5-baseline window evaluated last.
    reportWindow_->Source().RkText = dialogs_->RkText();
    reportWindow_->Source().Part = values_->Tolerances().Judgement();
    reportWindow_->setWindowState(reportWindow_->windowState() | Qt::WindowMaximized);
    reportWindow_->exec();
}

void MainWindow::OpenHelpExecute() {
    // The data directory's own guide first, else the one installed with the
    // program.
    const std::filesystem::path places[] = {ProgramDirectory / "help" / "guide.html",
                                            InstalledDefaultsDirectory() / "help" / "guide.html"};
    QString path;
    for (const std::filesystem::path& place : places) {
        std::error_code ec;
        // The error_code form of is_regular_file reports failure without throwing, and an empty
        // path is skipped.
        if (!place.empty() && std::filesystem::is_regular_file(place, ec)) {
            path = QString::fromStdString(place.string());
            break;
        }
    }
    if (path.isEmpty()) {
        // When neither place has a guide, the message names the data directory's one.
        ui_.Error(QStringLiteral("The user guide %1 is missing.").arg(QString::fromStdString(places[0].string())));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = openDocumentHook ? openDocumentHook(url) : QDesktopServices::openUrl(url);
    // An open that fails, with the hook or the desktop, gets its own error box.
    if (!opened) ui_.Error(QStringLiteral("No program to open %1 was found.").arg(path));
}

}  // namespace rugolens::app
