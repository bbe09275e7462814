#include "app/MainWindow.h"

#include "analysis/UnitTexts.h"
#include "app/AboutUnit.h"
#include "app/ApplicationUi.h"
#include "app/DialogLinks.h"
#include "app/LinkWorker.h"
#include "app/PromptUnit.h"
#include "app/RecentFiles.h"
#include "app/TolerancePanel.h"
#include "app/ToolIcons.h"
#include "app/UpDown.h"
#include "app/ValueIndicator.h"
#include "charts/ChartReadouts.h"
#include "charts/RkBaselineWindow.h"
#include "database/DataManager.h"
#include "database/QuietFileDialog.h"
#include "database/InputInformation.h"
#include "database/MeasurementDatabase.h"
#include "database/ParameterOutput.h"
#include "database/SpreadsheetExport.h"
#include "files/DateTimeText.h"
#include "files/MeasurementFile.h"
#include "files/TextExport.h"
#include "instrument/MeasuringCycle.h"
#include "platform/DataDir.h"
#include "platform/IniFile.h"
#include "report/ReportWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace rugolens::app {
namespace {

const QString kSrtFilter = QStringLiteral("Roughness data (*.SRT);;All files (*)");
const QString kTxtFilter = QStringLiteral("Text files (*.txt);;All files (*)");

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The widest of `texts` in `metrics`, in pixels.
int WidestText(const QFontMetrics& metrics, const QStringList& texts) {
    int widest = 0;
    for (const QString& t : texts) widest = std::max(widest, metrics.horizontalAdvance(t));
    return widest;
}

// The exports append ".txt" unless the name ends in exactly that.
QString TxtTarget(const QString& chosen) {
    return Text(TxtFileName(chosen.toStdString()));
}

}  // namespace

QString SrtFileName(const QString& chosen) {
    return QFileInfo(chosen).fileName().endsWith(QStringLiteral(".SRT"), Qt::CaseSensitive)
               ? chosen
               : chosen + QStringLiteral(".SRT");
}

Tform1::Tform1(TComToKX150& instrument, TApplicationUi& ui, std::filesystem::path programDir, QWidget* parent)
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
    CreateActions();
    CreateMenus();
    CreateToolBars();
    CreateCentralArea();
    CreateStatusBar();

    TimergetState = new QTimer(this);
    TimergetState->setObjectName(QStringLiteral("TimergetState"));
    TimergetState->setInterval(1000);
    connect(TimergetState, &QTimer::timeout, this, [this] { Guarded([this] { TimergetStateTimer(); }); });
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(1000);
    connect(Timer2, &QTimer::timeout, this, [this] { Guarded([this] { Timer2Timer(); }); });
    // Actions follow the link state and the record as they change.
    ActionListTimer = new QTimer(this);
    ActionListTimer->setInterval(150);
    connect(ActionListTimer, &QTimer::timeout, this, &Tform1::ActionList1Update);
    ActionListTimer->start();

    fmPromptUnit = new TfmPromptUnit(this);
    // Cancel on the prompt stops the tester and the cycle, as Reset does.
    connect(fmPromptUnit, &TfmPromptUnit::Cancelled, this, [this] {
        Guarded([this] { ResetExecute(); });
        ActionList1Update();
    });
    AboutBox = new TAboutBox(this);
    ui_.SetBoxParent(this);
    // No box may open behind the always-on-top prompt.
    ui_.SetBeforeBox([this] {
        if (fmPromptUnit->isVisible()) fmPromptUnit->hide();
    });

    link_ = std::make_unique<TLinkWorker>(Instrument.Serial(), ProgramDirectory);
    connect(link_.get(), &TLinkWorker::ErrorRaised, this, [this](const QString& text) { ui_.Error(text); });
    connect(link_.get(), &TLinkWorker::HungUp, this, &Tform1::LinkHungUp);
    connect(link_.get(), &TLinkWorker::Announced, this, [this] {
        if (!loading_) cycle_->Announced();  // the load sequence's fetch takes it
    });
    CreateCycle();

    Instrument.ClearMeasurement();
    Guarded([this] { RoughnessCurve->trigger(); });
    ActionList1Update();
}

// ---------------------------------------------------------------------------
// Recent files and the window's place (app/RecentFiles)

void Tform1::PlaceWindow() {
    QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = shown ? shown->availableGeometry() : QRect(0, 0, 1180, 800);
    // Room for the frame a window manager puts around the window.
    constexpr int kFrameWidth = 16, kFrameHeight = 48;
    const QByteArray kept = recent_.Geometry();
    if (!kept.isEmpty() && restoreGeometry(kept) && area.intersects(geometry()))
        return;
    const QSize size(std::min(1180, area.width() - kFrameWidth), std::min(760, area.height() - kFrameHeight));
    resize(size);
    move(area.left() + (area.width() - size.width() - kFrameWidth) / 2,
         area.top() + (area.height() - size.height() - kFrameHeight) / 2);
}


void Tform1::RememberRecentFile(const QString& path) {
    if (!recent_.Remember(path)) return;
    FillRecentFilesMenu();
    recent_.Store();
}

void Tform1::FillRecentFilesMenu() {
    // The list changes from inside one of its items' handlers: the old items
    // go once that has returned.
    for (QAction* old : RecentFilesMenu->actions()) {
        RecentFilesMenu->removeAction(old);
        old->deleteLater();
    }
    const QStringList& files = recent_.Files();
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        // "&1 name  (folder)"; the && keeps an ampersand of the name a character.
        QString caption = QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path).replace(
                                                                 QLatin1Char('&'), QStringLiteral("&&")));
        QAction* a = RecentFilesMenu->addAction(caption);
        a->setData(path);
        connect(a, &QAction::triggered, this, [this, path] {
            Guarded([this, path] { OpenRecentFile(path); });
            ActionList1Update();
        });
    }
    RecentFilesMenu->setEnabled(!files.isEmpty());
}

void Tform1::OpenRecentFile(const QString& path) {
    if (!MayReplaceMeasurement()) return;
    if (!QFileInfo(path).isFile()) {
        recent_.Forget(path);
        FillRecentFilesMenu();
        recent_.Store();
        ui_.Error(QStringLiteral("%1 no longer exists; it is taken off the list of recent files.")
                      .arg(QDir::toNativeSeparators(path)));
        return;
    }
    OpenMeasurementFile(path);
}

QString Tform1::FileDialogFolder() const {
    return recent_.DialogFolder();
}

Tform1::~Tform1() {
    // The dialogs hand their last jobs (leaving pickup mode) to the link
    // thread, which carries them out before it stops.
    DeleteInstrumentDialogs();
    // A pickup entered whose answer had not come back yet is left as well:
    // the link's jobs run in order, so this one comes after it.
    link_->Submit<bool>(
        this,
        [](TComToKX150& link) { return link.State == kStatePickup && link.LeavePickup(); },
        [](bool) {});
    // The link thread first: its answers must not reach a window half gone.
    link_.reset();
    ui_.SetBeforeBox({});
    ui_.SetBoxParent(nullptr);
}

// ---------------------------------------------------------------------------
// Building the window

QAction* Tform1::NewAction(const char* name, const QString& caption, void (Tform1::*handler)()) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    if (handler)
        connect(action, &QAction::triggered, this, [this, handler] {
            Guarded([this, handler] { (this->*handler)(); });
            ActionList1Update();
        });
    return action;
}

// The report window, made at its first showing; it keeps its book for the
// rest of the run.
void Tform1::PrintViewExecute() {
    if (!Form4) {
        Form4 = new report::TForm4(ProgramDirectory, this);
        Form4->Source().Record = &Instrument;
    }
    FillReportRow();
    // The Rk text item shows what the 0.5-baseline window evaluated last.
    Form4->Source().RkText = Form11 ? Form11->Memo1->toPlainText() : QString();
    Form4->Source().Part = Tolerances->Judgement();  // Tolerances: the verdict and statistics items
    Form4->setWindowState(Form4->windowState() | Qt::WindowMaximized);
    Form4->exec();
}

void Tform1::CreateActions() {
    StartConnect = NewAction("StartConnect", QStringLiteral("&Connect"), &Tform1::StartConnectExecute);
    StopConnect = NewAction("StopConnect", QStringLiteral("&Disconnect"), &Tform1::StopConnectExecute);
    RunMeasure = NewAction("RunMeasure", QStringLiteral("&Measuring"), &Tform1::RunMeasureExecute);
    LoadData = NewAction("LoadData", QStringLiteral("&Load data"), &Tform1::LoadDataExecute);
    PickUpPosition = NewAction("PickUpPosition", QStringLiteral("&Pickup"), &Tform1::PickUpPositionExecute);
    Calibration = NewAction("Calibration", QStringLiteral("Ca&libration..."), &Tform1::CalibrationExecute);
    DownloadData = NewAction("DownloadData", QStringLiteral("Do&wnload record..."), &Tform1::DownloadDataExecute);
    Reset = NewAction("Reset", QStringLiteral("&Reset tester"), &Tform1::ResetExecute);
    PreferenceConfig = NewAction("PreferenceConfig", QStringLiteral("&Configure..."), &Tform1::PreferenceConfigExecute);
    ImportDataFromFile =
        NewAction("ImportDataFromFile", QStringLiteral("&Open file..."), &Tform1::ImportDataFromFileExecute);
    ExportDataToFile = NewAction("ExportDataToFile", QStringLiteral("&Save file..."), &Tform1::ExportDataToFileExecute);
    OutPutTxtfile = NewAction("OutPutTxtfile", QStringLiteral("Export to &text file..."), &Tform1::OutPutTxtfileExecute);
    OutputWavedata = NewAction("OutputWavedata", QStringLiteral("Export &wave data..."), &Tform1::OutputWavedataExecute);
    online = NewAction("online", QStringLiteral("O&nline series..."), &Tform1::onlineExecute);
    OpenDataManager = NewAction("OpenDataManager", QStringLiteral("Open &database..."), &Tform1::OpenDataManagerExecute);
    SaveData = NewAction("SaveData", QStringLiteral("Store in d&atabase..."), &Tform1::SaveDataExecute);
    outputexcel = NewAction("outputexcel", QStringLiteral("Parameters to &spreadsheet..."), &Tform1::outputexcelExecute);
    PrintView = NewAction("PrintView", QStringLiteral("&Print preview..."), &Tform1::PrintViewExecute);
    UnfilterCurve = NewAction("UnfilterCurve", QStringLiteral("&Profile curve"), &Tform1::UnfilterCurveExecute);
    RoughnessCurve = NewAction("RoughnessCurve", QStringLiteral("&Roughness curve"), &Tform1::RoughnessCurveExecute);
    RAndUnfCurve = NewAction("RAndUnfCurve", QStringLiteral("Roughness &and profile curve"), &Tform1::RAndUnfCurveExecute);
    TPCurve = NewAction("TPCurve", QStringLiteral("&MR curve"), &Tform1::TPCurveExecute);
    Rkmr = NewAction("Rkmr", QStringLiteral("MR curve"), &Tform1::RkmrExecute);
    ShowAssistLine = NewAction("ShowAssistLine", QStringLiteral("Show assist lines"), &Tform1::ShowAssistLineExecute);
    HideAssistLine = NewAction("HideAssistLine", QStringLiteral("Hide assist lines"), &Tform1::HideAssistLineExecute);
    ZoomScale = NewAction("ZoomScale", QStringLiteral("Zoom scale"), &Tform1::ZoomScaleExecute);
    CancelAutoScale = NewAction("CancelAutoScale", QStringLiteral("Cancel zoom"), &Tform1::CancelAutoScaleExecute);
    ScreenAll = NewAction("ScreenAll", QStringLiteral("Fit to window"), &Tform1::ScreenAllExecute);
    DefaultViewPort = NewAction("DefaultViewPort", QStringLiteral("Default view"), &Tform1::DefaultViewPortExecute);
    Rk05curve = NewAction("Rk05curve", QStringLiteral("Rk 0.5 baseline curve..."), &Tform1::Rk05curveExecute);
    limit = NewAction("limit", QStringLiteral("Torrance zone..."), &Tform1::limitExecute);
    OpenHelp = NewAction("OpenHelp", QStringLiteral("&User guide"), &Tform1::OpenHelpExecute);
    About = NewAction("About", QStringLiteral("&About"), &Tform1::AboutExecute);
    // Exit closes the window the way its close box does.
    exitpro = NewAction("exitpro", QStringLiteral("E&xit"), &Tform1::exitproExecute);

    StartConnect->setShortcut(QKeySequence(Qt::Key_F5));
    RunMeasure->setShortcut(QKeySequence(Qt::Key_F9));
    PrintView->setShortcut(QKeySequence::Print);
    ImportDataFromFile->setShortcut(QKeySequence::Open);
    ExportDataToFile->setShortcut(QKeySequence::Save);
    // Some keyboard schemes bind nothing to Quit; Ctrl+Q then.
    exitpro->setShortcuts(QKeySequence::Quit);
    if (exitpro->shortcuts().isEmpty()) exitpro->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The views: one checked, the chart's. Rkmr, the toolbar's own way to
    // the material-ratio view, is checked along with "MR curve".
    CurveViews = new QActionGroup(this);
    CurveViews->setExclusive(true);
    for (QAction* a : {UnfilterCurve, RoughnessCurve, RAndUnfCurve, TPCurve}) {
        a->setCheckable(true);
        CurveViews->addAction(a);
    }
    Rkmr->setCheckable(true);
}

void Tform1::exitproExecute() {
    close();
}

void Tform1::CreateMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu* manage = bar->addMenu(QStringLiteral("&Manage"));
    manage->addAction(ImportDataFromFile);
    RecentFilesMenu = manage->addMenu(QStringLiteral("&Recent files"));
    RecentFilesMenu->setObjectName(QStringLiteral("RecentFilesMenu"));
    FillRecentFilesMenu();
    manage->addAction(ExportDataToFile);
    manage->addSeparator();
    manage->addAction(OpenDataManager);
    manage->addAction(SaveData);
    manage->addAction(PrintView);
    manage->addSeparator();
    manage->addAction(exitpro);

    QMenu* operate = bar->addMenu(QStringLiteral("&Operate"));
    for (QAction* a : {StartConnect, StopConnect, RunMeasure, LoadData, PickUpPosition}) operate->addAction(a);
    // The online series has no other place a user could reach it from.
    operate->addAction(online);

    QMenu* tool = bar->addMenu(QStringLiteral("&Tool"));
    Standard1 = tool->addAction(QStringLiteral("&Standard"));
    communication1 = tool->addAction(QStringLiteral("C&ommunication"));
    for (QAction* a : {Standard1, communication1}) {
        a->setCheckable(true);
        a->setChecked(true);
    }

    QMenu* configure = bar->addMenu(QStringLiteral("&Configure"));
    configure->addAction(PreferenceConfig);

    QMenu* analysis = bar->addMenu(QStringLiteral("&Analysis"));
    QAction* excel = analysis->addAction(QStringLiteral("&Parameters to spreadsheet..."));
    connect(excel, &QAction::triggered, outputexcel, &QAction::trigger);
    QAction* original = analysis->addAction(QStringLiteral("Original data output"));
    original->setEnabled(false);

    QMenu* curve = bar->addMenu(QStringLiteral("C&urve"));
    for (QAction* a : {UnfilterCurve, RoughnessCurve, RAndUnfCurve, TPCurve}) curve->addAction(a);
    Rk05curve1 = curve->addAction(QStringLiteral("Rk 0.5 baseline curve..."));
    limit1 = curve->addAction(QStringLiteral("Torrance zone..."));
    connect(Rk05curve1, &QAction::triggered, Rk05curve, &QAction::trigger);
    connect(limit1, &QAction::triggered, limit, &QAction::trigger);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(OpenHelp);
    help->addAction(About);
}

void Tform1::AddToolButton(QToolBar* bar, QAction* action, const QString& hint, const QString& status) {
    bar->addAction(action);
    QWidget* button = bar->widgetForAction(action);
    button->setToolTip(hint);
    if (!status.isEmpty()) {
        statusTexts_.emplace_back(button, status);
        button->installEventFilter(this);
    }
}

void Tform1::CreateToolBars() {
    using I = ToolIcon;
    const std::pair<QAction*, I> icons[] = {
        {ImportDataFromFile, I::Open},    {ExportDataToFile, I::Save},        {OutPutTxtfile, I::Text},
        {OpenDataManager, I::Database},   {SaveData, I::StoreDatabase},       {outputexcel, I::Spreadsheet},
        {PrintView, I::Preview},          {PreferenceConfig, I::Configure},   {UnfilterCurve, I::ProfileCurve},
        {RoughnessCurve, I::RoughnessCurve}, {RAndUnfCurve, I::ProfileAndRoughness}, {TPCurve, I::MrCurve},
        {Rkmr, I::MrCurve},               {ShowAssistLine, I::ShowAssist},     {HideAssistLine, I::HideAssist},
        {ZoomScale, I::Zoom},             {CancelAutoScale, I::CancelZoom},   {DefaultViewPort, I::DefaultView},
        {ScreenAll, I::Screen},           {StartConnect, I::Connect},         {RunMeasure, I::Measure},
        {LoadData, I::LoadData},          {PickUpPosition, I::Pickup},        {Calibration, I::Calibration},
        {DownloadData, I::Download},      {StopConnect, I::Disconnect},       {online, I::Online},
        {OutputWavedata, I::Wave},        {Reset, I::Reset},
    };
    for (const auto& [action, icon] : icons) action->setIcon(MakeToolIcon(icon));

    suiToolBar1 = addToolBar(QStringLiteral("Standard"));
    suiToolBar1->setObjectName(QStringLiteral("suiToolBar1"));
    suiToolBar3 = addToolBar(QStringLiteral("Communication"));
    suiToolBar3->setObjectName(QStringLiteral("suiToolBar3"));
    for (QToolBar* bar : {suiToolBar1, suiToolBar3}) {
        bar->setMovable(false);
        bar->setIconSize(QSize(24, 24));
    }

    QToolBar* b = suiToolBar1;
    AddToolButton(b, ImportDataFromFile, QStringLiteral("Open SRT file"), QStringLiteral("Open file"));
    AddToolButton(b, ExportDataToFile, QStringLiteral("Save data to .SRT file"), QStringLiteral("Save file"));
    AddToolButton(b, OutPutTxtfile, QStringLiteral("Export to a text file"), QStringLiteral("Export to a text file"));
    AddToolButton(b, OpenDataManager, QStringLiteral("Open the database"), QStringLiteral("Open the database"));
    AddToolButton(b, SaveData, QStringLiteral("Store in the database"), QStringLiteral("Store in the database"));
    AddToolButton(b, outputexcel, QStringLiteral("Parameters to a spreadsheet"), QStringLiteral("Parameters to a spreadsheet"));
    AddToolButton(b, PrintView, QStringLiteral("Print preview"), QStringLiteral("Print preview"));
    AddToolButton(b, PreferenceConfig, QStringLiteral("Configure the tester"), QStringLiteral("Configure the tester"));
    b->addSeparator();
    AddToolButton(b, UnfilterCurve, QStringLiteral("Profile curve"), QStringLiteral("Profile curve"));
    AddToolButton(b, RoughnessCurve, QStringLiteral("Roughness curve"), QStringLiteral("Roughness curve"));
    AddToolButton(b, RAndUnfCurve, QStringLiteral("Profile and roughness curve"),
                  QStringLiteral("Profile and roughness curve"));
    AddToolButton(b, Rkmr, QStringLiteral("Material-ratio curve"), QStringLiteral("Material-ratio curve"));
    b->addSeparator();
    AddToolButton(b, ShowAssistLine, QStringLiteral("Show assist lines"), QStringLiteral("Show assist lines"));
    AddToolButton(b, HideAssistLine, QStringLiteral("Hide assist lines"), QStringLiteral("Hide assist lines"));
    AddToolButton(b, ZoomScale, QStringLiteral("Zoom scale"), QStringLiteral("Zoom scale"));
    AddToolButton(b, CancelAutoScale, QStringLiteral("Cancel zoom"), QStringLiteral("Cancel zoom"));
    AddToolButton(b, DefaultViewPort, QStringLiteral("Default view"), QStringLiteral("Default view"));
    AddToolButton(b, ScreenAll, QStringLiteral("Fit to window"), QStringLiteral("Fit to window"));

    b = suiToolBar3;
    AddToolButton(b, StartConnect, QStringLiteral("Connect (F5)"), QStringLiteral("Connect"));
    AddToolButton(b, RunMeasure, QStringLiteral("Measure (F9)"), QStringLiteral("Measure"));
    AddToolButton(b, LoadData, QStringLiteral("Load the last measurement again"), QStringLiteral("Load data"));
    AddToolButton(b, PickUpPosition, QStringLiteral("Pickup position"), QStringLiteral("Pickup"));
    AddToolButton(b, Calibration, QStringLiteral("Calibration"), QStringLiteral("Calibration"));
    AddToolButton(b, DownloadData, QStringLiteral("Download a stored record"), QStringLiteral("Download record"));
    AddToolButton(b, StopConnect, QStringLiteral("Disconnect"), QStringLiteral("Disconnect"));
    // Two buttons the toolbar holds but never shows.
    auto hiddenButton = [&](QAction* action, const QString& hint, const char* name) {
        auto* button = new QToolButton(b);
        button->setObjectName(QString::fromLatin1(name));
        button->setDefaultAction(action);
        button->setToolTip(hint);
        QAction* place = b->addWidget(button);
        place->setVisible(false);
        return place;
    };
    ToolButton8 = hiddenButton(online, QStringLiteral("Online"), "ToolButton8");
    ToolButton19 = hiddenButton(OutputWavedata, QStringLiteral("Export wave data"), "ToolButton19");
    AddToolButton(b, Reset, QStringLiteral("Reset the tester"), QStringLiteral("Reset the tester"));

    connect(Standard1, &QAction::triggered, this, [this](bool on) { suiToolBar1->setVisible(on); });
    connect(communication1, &QAction::triggered, this, [this](bool on) { suiToolBar3->setVisible(on); });
}

void Tform1::CreateCentralArea() {
    Splitter2 = new QSplitter(Qt::Horizontal, this);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);

    // Chart area: the chart over the readout panel.
    auto* chartArea = new QWidget(Splitter2);
    auto* chartLayout = new QVBoxLayout(chartArea);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(0);

    IncompleteWarning = new QLabel(chartArea);
    IncompleteWarning->setObjectName(QStringLiteral("IncompleteWarning"));
    IncompleteWarning->setWordWrap(true);
    IncompleteWarning->setStyleSheet(
        QStringLiteral("QLabel { background: #fff3cd; color: #8a1c00; border: 1px solid #d9a300; padding: 4px; }"));
    IncompleteWarning->hide();
    chartLayout->addWidget(IncompleteWarning);

    RoughnessChart1 = new TRoughnessChart(chartArea);
    RoughnessChart1->setObjectName(QStringLiteral("RoughnessChart1"));
    // Small enough for a window of 640 x 480 beside the value panel.
    RoughnessChart1->setMinimumSize(320, 200);
    RoughnessChart1->ConfigureAsMainChart();
    RoughnessChart1->SetRecord(&Instrument);
    RoughnessChart1->SetErrorReporter([this](const QString& text) { ui_.Error(text); });
    connect(RoughnessChart1, &TRoughnessChart::PositionReadoutChanged, this,
            &Tform1::RoughnessChart1PositionReadout);
    connect(RoughnessChart1, &TRoughnessChart::StateChanged, this, [this] {
        PlaceReadout();
        // shown points are read in the units of the view now on
        if (RoughnessChart1->ShowPoint1) RoughnessChart1AssistPoints();
        ActionList1Update();
    });
    // Placed by Show assist line, a double click or a drag: the labels follow.
    connect(RoughnessChart1, &TRoughnessChart::AssistPointsChanged, this, &Tform1::RoughnessChart1AssistPoints);
    connect(RoughnessChart1, &TRoughnessChart::Zoomed, this, &Tform1::ActionList1Update);
    chartLayout->addWidget(RoughnessChart1, 1);

    Panel4 = new QFrame(chartArea);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    static_cast<QFrame*>(Panel4)->setFrameShape(QFrame::StyledPanel);
    auto* readouts = new QGridLayout(Panel4);
    readouts->setContentsMargins(10, 4, 10, 4);
    readouts->setHorizontalSpacing(24);
    readouts->setVerticalSpacing(2);
    auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, Panel4);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    const QString x0 = QStringLiteral("X=0mm"), y0 = QStringLiteral("Y=0μm");
    LBMousePositionX = label("LBMousePositionX", x0);
    LBMousePositionY = label("LBMousePositionY", y0);
    LBPosition1X = label("LBPosition1X", x0);
    LBPosition1Y = label("LBPosition1Y", y0);
    LBPosition2X = label("LBPosition2X", x0);
    LBPosition2Y = label("LBPosition2Y", y0);
    LBSpaceDx = label("LBSpaceDx", QStringLiteral("DX=0mm"));
    LBSpaceDy = label("LBSpaceDy", QStringLiteral("DY=0μm"));
    const std::array<std::tuple<QString, QLabel*, QLabel*>, 4> groups{{
        {QStringLiteral("Mouse Position:"), LBMousePositionX, LBMousePositionY},
        {QStringLiteral("Assist Point1:"), LBPosition1X, LBPosition1Y},
        {QStringLiteral("Assist Point2:"), LBPosition2X, LBPosition2Y},
        {QStringLiteral("Distance of P1 and P2:"), LBSpaceDx, LBSpaceDy},
    }};
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto& [caption, x, y] = groups[g];
        auto* c = new QLabel(caption, Panel4);
        QFont f = c->font();
        f.setBold(true);
        c->setFont(f);
        readoutGroups_[g] = {c, x, y};
    }
    // The panel takes the width the chart area gives it (its groups are
    // arranged to fit, ArrangeReadouts) rather than widening the window.
    readouts->setSizeConstraint(QLayout::SetNoConstraint);
    Panel4->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    Panel4->installEventFilter(this);
    // The labels keep their width whatever number they show, so that nothing
    // beside them moves with the mouse: the width of the widest text, a
    // five-digit negative number in the widest unit.
    QStringList widest;
    for (const TUnitTexts* units : {&kMetricUnitTexts, &kEnglishUnitTexts}) {
        for (std::string_view unit : {units->Length, units->Height, units->Percent}) {
            widest << QStringLiteral("X=") + Text(FormatFixed(-99999.99, 8, 2)) + Text(unit)
                   << QStringLiteral("Y=") + Text(FormatFixed(-99999.99, 8, 2)) + Text(unit);
        }
    }
    for (QLabel* l : {LBMousePositionX, LBMousePositionY, LBPosition1X, LBPosition1Y, LBPosition2X, LBPosition2Y,
                      LBSpaceDx, LBSpaceDy})
        l->setFixedWidth(WidestText(l->fontMetrics(), widest) + 4);
    ArrangeReadouts();
    chartLayout->addWidget(Panel4);

    // Value panel: the date over the 21 indicators.
    Panel3 = new QWidget;
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* values = new QVBoxLayout(Panel3);
    values->setContentsMargins(6, 6, 6, 6);
    values->setSpacing(3);
    VrLabel_date = new QLabel(QStringLiteral("No measurement"), Panel3);
    VrLabel_date->setObjectName(QStringLiteral("VrLabel_date"));
    VrLabel_date->setAlignment(Qt::AlignCenter);
    QFont df = VrLabel_date->font();
    df.setBold(true);
    df.setPointSizeF(df.pointSizeF() * 1.15);
    VrLabel_date->setFont(df);
    values->addWidget(VrLabel_date);

    const QString um = QStringLiteral("μm");
    auto indicator = [&](const char* name, const QString& shown, const QString& unit, int decimals) {
        auto* v = new TAbValueInd(shown, unit, decimals, Panel3);
        v->setObjectName(QString::fromLatin1(name));
        values->addWidget(v);
        return v;
    };
    AbValueInd_Ra = indicator("AbValueInd_Ra", QStringLiteral("Ra"), um, 3);
    AbValueInd_Rz = indicator("AbValueInd_Rz", QStringLiteral("Rz"), um, 3);
    AbValueInd_Rt = indicator("AbValueInd_Rt", QStringLiteral("Rt"), um, 3);
    AbValueInd_Rq = indicator("AbValueInd_Rq", QStringLiteral("Rq"), um, 3);
    AbValueInd_Rp = indicator("AbValueInd_Rp", QStringLiteral("Rp"), um, 3);
    AbValueInd_Rv = indicator("AbValueInd_Rv", QStringLiteral("Rv"), um, 3);
    AbValueInd_R3z = indicator("AbValueInd_R3z", QStringLiteral("R3z"), um, 3);
    AbValueInd_R3y = indicator("AbValueInd_R3y", QStringLiteral("R3y"), um, 3);
    AbValueInd_Rzjis = indicator("AbValueInd_Rzjis", QStringLiteral("Rz(JIS)"), um, 3);
    AbValueInd_Rs = indicator("AbValueInd_Rs", QStringLiteral("Rs"), QStringLiteral("mm"), 3);
    AbValueInd_Rsm = indicator("AbValueInd_Rsm", QStringLiteral("Rsm"), QStringLiteral("mm"), 3);
    AbValueInd_Rsk = indicator("AbValueInd_Rsk", QStringLiteral("Rsk"), {}, 3);
    AbValueInd_Rku = indicator("AbValueInd_Rku", QStringLiteral("Rku"), {}, 3);
    AbValueInd_Rpc = indicator("AbValueInd_Rpc", QStringLiteral("Rpc"), QStringLiteral("/mm"), 1);
    AbValueInd_Rk = indicator("AbValueInd_Rk", QStringLiteral("Rk"), um, 3);
    AbValueInd_Rpk = indicator("AbValueInd_Rpk", QStringLiteral("Rpk"), um, 3);
    AbValueInd_Rvk = indicator("AbValueInd_Rvk", QStringLiteral("Rvk"), um, 3);
    AbValueInd_Mr1 = indicator("AbValueInd_Mr1", QStringLiteral("Mr1"), QStringLiteral("%"), 1);
    AbValueInd_Mr2 = indicator("AbValueInd_Mr2", QStringLiteral("Mr2"), QStringLiteral("%"), 1);
    AbValueInd_RyJIS = indicator("AbValueInd_RyJIS", QStringLiteral("Ry"), um, 3);
    AbValueInd_Rmax = indicator("AbValueInd_Rmax", QStringLiteral("Rmax"), um, 3);
    values->addStretch(1);
    // Tolerances: under the date, marking the indicators beyond a limit.
    Tolerances = new TolerancePanel(ProgramDirectory, Panel3, Panel3);
    values->insertWidget(1, Tolerances);

    auto* scroll = new QScrollArea(Splitter2);
    scroll->setWidget(Panel3);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(Panel3->sizeHint().width() + 20);

    CreateReadout();
    connect(Splitter2, &QSplitter::splitterMoved, this, &Tform1::PlaceReadout);
    RoughnessChart1->installEventFilter(this);

    Splitter2->addWidget(chartArea);
    Splitter2->addWidget(scroll);
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);
    setCentralWidget(Splitter2);
}

void Tform1::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("suiStatusBar1"));
    bar->setSizeGripEnabled(true);
    const char* const initial[kStatusPanels] = {"Ready", "Cutoff", "Access", "Range", "Filter", "Unit"};
    // The panels keep their widths; in a narrow window the last ones are cut
    // off at the right rather than the window kept wide.
    // They are placed side by side by hand: a layout would squeeze them over
    // one another once the bar is narrower than their widths together.
    auto* panels = new QWidget(bar);
    panels->setObjectName(QStringLiteral("StatusPanels"));
    panels->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    bar->addWidget(panels, 1);
    int x = 0;
    for (int i = 0; i < kStatusPanels; ++i) {
        auto* panel = new QLabel(QString::fromLatin1(initial[i]), panels);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        const int width = StatusPanelWidth(i, *panel);
        panel->setGeometry(x, 0, width, panel->sizeHint().height());
        x += width + 2;
        suiStatusBar1[i] = panel;
    }
    panels->setFixedHeight(suiStatusBar1[0]->height());
    LinkStatus = new QLabel(bar);
    LinkStatus->setObjectName(QStringLiteral("LinkStatus"));
    LinkStatus->setFrameShape(QFrame::Panel);
    LinkStatus->setFrameShadow(QFrame::Sunken);
    LinkStatus->setAlignment(Qt::AlignCenter);
    // Wide enough for the longest of its texts, so the panels never move.
    LinkStatus->setText(QStringLiteral("Tester disconnected"));
    LinkStatus->setFixedWidth(LinkStatus->sizeHint().width() + 12);
    bar->addPermanentWidget(LinkStatus);
    ShowLinkState();
}

void Tform1::ShowLinkState() {
    if (!LinkStatus) return;  // still being built
    const QString text = testerGone_                                ? QStringLiteral("Tester disconnected")
                         : Instrument.State == kStateDisconnected ? QStringLiteral("Not connected")
                                                                  : QStringLiteral("Connected");
    if (LinkStatus->text() != text) LinkStatus->setText(text);
}

int Tform1::StatusPanelWidth(int i, const QLabel& panel) const {
    // Every text a panel shows fits, so that no panel changes its width and
    // none moves its neighbours: the hints of panel 0 and the conditions in
    // both unit systems.
    QStringList texts;
    if (i == 0) {
        texts << QStringLiteral("Ready") << QStringLiteral("Incomplete measurement")
              << QStringLiteral("Tester disconnected") << QStringLiteral("Connected");
        for (const auto& [button, text] : statusTexts_) texts << text;
    }
    for (int u : {0, 1}) {
        for (int code = 0; code < 3; ++code) {
            if (i == 1) texts << QStringLiteral("Cutoff:") + Text(CutoffDisplayText(code, u));
            if (i == 3) texts << QStringLiteral("Range:") + Text(RangeDisplayText(code, u));
        }
        if (i == 5) texts << QStringLiteral("Unit:") + Text(UnitTextsFor(u).System);
    }
    if (i == 2) texts << QStringLiteral("Access:5");
    if (i == 4) texts << QStringLiteral("Filter:PC-RC") << QStringLiteral("Filter:GAUSS");
    const int frame = 2 * panel.frameWidth() + panel.margin() * 2 + 8;
    return std::max(i == 0 ? 130 : 150, WidestText(panel.fontMetrics(), texts) + frame);
}

void Tform1::ArrangeReadouts() {
    auto* grid = static_cast<QGridLayout*>(Panel4->layout());
    const QMargins m = grid->contentsMargins();
    const int spacing = grid->horizontalSpacing();
    const int labelWidth = LBMousePositionX->width();
    int groupWidth = labelWidth;
    for (const auto& group : readoutGroups_) groupWidth = std::max(groupWidth, group[0]->sizeHint().width());
    // Four groups in a row, each its caption over X and Y side by side; where
    // that does not fit, X under Y, four or two groups a row.
    const int sideBySide = m.left() + m.right() + 4 * (2 * labelWidth + spacing) + 3 * spacing;
    const int fourStacked = m.left() + m.right() + 4 * groupWidth + 3 * spacing;
    const int width = Panel4->width();
    const int columns = width >= sideBySide ? 8 : width >= fourStacked ? 4 : 2;
    if (columns == readoutColumns_) return;
    readoutColumns_ = columns;
    for (const auto& [caption, x, y] : readoutGroups_)
        for (QWidget* w : {caption, x, y}) grid->removeWidget(w);
    for (int c = 0; c <= 8; ++c) grid->setColumnStretch(c, 0);
    for (int g = 0; g < static_cast<int>(readoutGroups_.size()); ++g) {
        const auto& [caption, x, y] = readoutGroups_[static_cast<size_t>(g)];
        if (columns == 8) {
            grid->addWidget(caption, 0, 2 * g, 1, 2);
            grid->addWidget(x, 1, 2 * g);
            grid->addWidget(y, 1, 2 * g + 1);
        } else {
            const int row = g / columns * 3, column = g % columns;
            grid->addWidget(caption, row, column);
            grid->addWidget(x, row + 1, column);
            grid->addWidget(y, row + 2, column);
        }
    }
    grid->setColumnStretch(columns, 1);
    Panel4->setMinimumWidth(m.left() + m.right() + 2 * groupWidth + spacing);
    grid->invalidate();
    Panel4->setFixedHeight(grid->sizeHint().height());
}

void Tform1::CreateReadout() {
    QWidget* strip = RoughnessChart1;
    auto label = [&](const char* name, const QString& text) {
        auto* l = new QLabel(text, strip);
        l->setObjectName(QString::fromLatin1(name));
        l->setAttribute(Qt::WA_TranslucentBackground);
        return l;
    };
    auto edit = [&](const char* name, const QString& text) {
        auto* e = new QLineEdit(text, strip);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(kReadoutEditOffset - kReadoutUpDownOffset - 2);
        return e;
    };
    LevelLabel = label("LevelLabel", QString::fromUtf8(kLevelCaption.data(), kLevelCaption.size()));
    LevelEdit = edit("LevelEdit", QString::fromUtf8(kInitialLevelText.data(), kInitialLevelText.size()));
    DepthLabel = label("DepthLabel", QStringLiteral("C:"));
    DepthEdit = edit("DepthEdit", {});
    RatioLabel = label("RatioLabel", QString::fromUtf8(kRatioCaption.data(), kRatioCaption.size()));
    RatioEdit = edit("RatioEdit", {});
    StepLabel = label("StepLabel", QString::fromUtf8(kStepCaption.data(), kStepCaption.size()));
    StepEdit = edit("StepEdit", QString::fromUtf8(kInitialStepText.data(), kInitialStepText.size()));
    LevelUpDown = new TUpDown(strip);
    LevelUpDown->setObjectName(QStringLiteral("LevelUpDown"));
    StepUpDown = new TUpDown(strip);
    StepUpDown->setObjectName(QStringLiteral("StepUpDown"));
    // The level is taken when it is committed, not at every keystroke.
    levelText_ = LevelEdit->text();
    connect(LevelEdit, &QLineEdit::editingFinished, this, [this] { Guarded([this] { CommitLevel(); }); });
    LevelEdit->installEventFilter(this);
    connect(LevelUpDown, &TUpDown::Click, this, [this](bool up) { Guarded([this, up] { LevelUpDownClick(up); }); });
    connect(StepUpDown, &TUpDown::Click, this, [this](bool up) { Guarded([this, up] { StepUpDownClick(up); }); });
    PlaceReadout();
}

void Tform1::PlaceReadout() {
    if (!StepUpDown) return;  // still being built
    // The strip keeps its distance from the splitter, that is from the
    // chart's right edge.
    const int edge = RoughnessChart1->width();
    const int left = edge - kReadoutEditOffset, arrows = edge - kReadoutUpDownOffset;
    const TReadoutControls shown = RoughnessChart1->ReadoutVisibility();
    const int rowHeight = LevelEdit->sizeHint().height();
    int y = 40;
    auto row = [&](QLabel* caption, QLineEdit* edit, TUpDown* updown, bool captionShown, bool editShown,
                   bool updownShown) {
        caption->setVisible(captionShown);
        edit->setVisible(editShown);
        if (updown) updown->setVisible(updownShown);
        if (!captionShown && !editShown) return;  // hidden rows leave no gap
        caption->adjustSize();
        caption->move(left, y);
        y += caption->height() + 2;
        edit->move(left, y);
        if (updown) updown->move(arrows, y + (rowHeight - updown->height()) / 2);
        y += rowHeight + 8;
    };
    row(LevelLabel, LevelEdit, LevelUpDown, shown.LevelLabel, shown.LevelEdit, shown.LevelUpDown);
    row(DepthLabel, DepthEdit, nullptr, shown.DepthLabel, shown.DepthEdit, false);
    row(RatioLabel, RatioEdit, nullptr, shown.RatioLabel, shown.RatioEdit, false);
    row(StepLabel, StepEdit, StepUpDown, shown.StepLabel, shown.StepEdit, shown.StepUpDown);
}

bool Tform1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == RoughnessChart1 && event->type() == QEvent::Resize) PlaceReadout();
    if (watched == Panel4 && event->type() == QEvent::Resize) ArrangeReadouts();
    // The arrow keys in the level edit step it like the arrows beside it.
    if (watched == LevelEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            Guarded([this, key] { LevelUpDownClick(key == Qt::Key_Up); });
            return true;
        }
    }
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        for (const auto& [button, text] : statusTexts_)
            if (button == watched) suiStatusBar1[0]->setText(text);
    }
    return QMainWindow::eventFilter(watched, event);
}

bool Tform1::MayReplaceMeasurement() {
    if (!UnsavedMeasurement()) return true;
    const SaveChoice choice =
        ui_.AskToSave(QStringLiteral("The measurement has not been saved.\nDo you want to save it to a file?"));
    bool saved = false;
    if (choice == SaveChoice::Save) Guarded([&] { saved = SaveMeasurementToFile(); });
    // Cancelled here or in the file dialog, or the save failed: it stays.
    return choice == SaveChoice::Discard || saved;
}

void Tform1::closeEvent(QCloseEvent* event) {
    if (!MayReplaceMeasurement()) {
        event->ignore();
        ActionList1Update();
        return;
    }
    CloseInstrumentDialogs();
    cycle_->Stop();
    TimergetState->stop();
    Timer2->stop();
    recent_.SetGeometry(saveGeometry());
    recent_.Store();
    fmPromptUnit->hide();
    AboutBox->hide();
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------
// State

void Tform1::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ui_.Error(QString::fromUtf8(e.what()));
    }
}

void Tform1::ActionList1Update() {
    const int s = Instrument.State;
    const bool idle = s == kStateIdle || s == kStateTransferred;
    StartConnect->setEnabled(s == kStateDisconnected && !connecting_);
    // The load sequence keeps these off while it fetches, whatever the state.
    StopConnect->setEnabled(idle && !loading_);
    RunMeasure->setEnabled(idle && !loading_);
    LoadData->setEnabled(idle && !loading_);
    PreferenceConfig->setEnabled(idle && !loading_);
    PickUpPosition->setEnabled((idle || s == kStateAnnounced) && !loading_);
    Calibration->setEnabled(idle);
    DownloadData->setEnabled(idle);
    ShowAssistLine->setEnabled(RoughnessChart1->ShowAssistLineEnabled());
    ZoomScale->setEnabled(RoughnessChart1->ZoomScaleEnabled());
    CancelAutoScale->setEnabled(RoughnessChart1->CancelAutoScaleEnabled());
    ExportDataToFile->setEnabled(Instrument.DataValid != 0);
    SaveData->setEnabled(Instrument.DataValid == 1);
    ShowActiveView();
    ShowLinkState();
    ShowTitle();
}

void Tform1::ShowActiveView() {
    // The chart's series say which view it shows; a load, for one, switches
    // to the profile view by itself.
    auto shown = [this](int series) { return RoughnessChart1->Series(series).Visible; };
    QAction* view = nullptr;
    if (shown(TRoughnessChart::MrCurveSeries))
        view = TPCurve;
    else if (shown(TRoughnessChart::ProfileSeries) && shown(TRoughnessChart::RoughnessSeries))
        view = RAndUnfCurve;
    else if (shown(TRoughnessChart::ProfileSeries))
        view = UnfilterCurve;
    else if (shown(TRoughnessChart::RoughnessSeries))
        view = RoughnessCurve;
    if (view && !view->isChecked()) view->setChecked(true);
    if (Rkmr->isChecked() != (view == TPCurve)) Rkmr->setChecked(view == TPCurve);
}

TConditions Tform1::TesterConditions() const {
    return testerConditions_.value_or(Instrument.Conditions);
}

bool Tform1::UnsavedMeasurement() const {
    return fromTester_ && Instrument.DataValid != 0 && Stored == 0;
}

std::vector<TAbValueInd*> Tform1::Indicators() const {
    return {AbValueInd_Ra,  AbValueInd_Rz,  AbValueInd_Rt,    AbValueInd_Rq,  AbValueInd_Rp,  AbValueInd_Rv,
            AbValueInd_R3z, AbValueInd_R3y, AbValueInd_Rzjis, AbValueInd_Rs,  AbValueInd_Rsm, AbValueInd_Rsk,
            AbValueInd_Rku, AbValueInd_Rpc, AbValueInd_Rk,    AbValueInd_Rpk, AbValueInd_Rvk, AbValueInd_Mr1,
            AbValueInd_Mr2, AbValueInd_RyJIS, AbValueInd_Rmax};
}

QString Tform1::StatusText(int i) const {
    return suiStatusBar1.at(static_cast<size_t>(i))->text();
}

void Tform1::RefreshStatusBar() {
    std::string access, filter;
    Instrument.AccessText(access);
    Instrument.FilterText(filter);
    // Cutoff, range and unit in the unit system the measurement's numbers are
    // in, which a loaded file or a conversion may have made differ from the
    // tester's setting.
    const int u = Instrument.UnitSystem;
    suiStatusBar1[1]->setText(QStringLiteral("Cutoff:") + Text(CutoffDisplayText(Instrument.Conditions.Cutoff, u)));
    suiStatusBar1[2]->setText(QStringLiteral("Access:") + Text(access));
    suiStatusBar1[3]->setText(QStringLiteral("Range:") + Text(RangeDisplayText(Instrument.Conditions.Range, u)));
    suiStatusBar1[4]->setText(QStringLiteral("Filter:") + Text(filter));
    suiStatusBar1[5]->setText(QStringLiteral("Unit:") + Text(UnitTextsFor(u).System));
}

void Tform1::ShowMeasurement() {
    if (Instrument.DataValid != 1) return;
    ShowIncomplete();

    // A new measurement is shown in the view the user chose for the last one.
    QAction* view = measurementShown_ ? CurveViews->checkedAction() : nullptr;
    RoughnessChart1->LoadMeasurement();
    measurementShown_ = true;
    if (view && view != UnfilterCurve) view->trigger();
    ShowActiveView();
    DepthLabel->setText(RoughnessChart1->DepthLabelText());
    // The readouts start over in the units of this measurement.
    const TUnitTexts& shown = UnitTextsFor(Instrument.UnitSystem);
    for (QLabel* x : {LBMousePositionX, LBPosition1X, LBPosition2X}) x->setText(QStringLiteral("X=0") + Text(shown.Length));
    for (QLabel* y : {LBMousePositionY, LBPosition1Y, LBPosition2Y}) y->setText(QStringLiteral("Y=0") + Text(shown.Height));
    LBSpaceDx->setText(QStringLiteral("DX=0") + Text(shown.Length));
    LBSpaceDy->setText(QStringLiteral("DY=0") + Text(shown.Height));
    if (RoughnessChart1->ShowPoint1) RoughnessChart1AssistPoints();
    PlaceReadout();
    VrLabel_date->setText(Text(FormatDateTime(Instrument.MeasuredAt)));

    using K = ParameterKind;
    const TISOparameters& iso = Instrument.ISOSet;
    // Every unit is that of the record's numbers: heights, lengths, peak
    // density, ratios; the shape parameters have none.
    const TUnitTexts& units = UnitTextsFor(Instrument.UnitSystem);
    const QString height = Text(units.Height), length = Text(units.Length), none;
    struct Row {
        TAbValueInd* indicator;
        K kind;
        QString unit;
    };
    const Row rows[] = {
        {AbValueInd_Ra, K::Ra, height},        {AbValueInd_Rv, K::Rv, height},     {AbValueInd_Rp, K::Rp, height},
        {AbValueInd_Rt, K::Rt, height},        {AbValueInd_Rz, K::Rz, height},     {AbValueInd_Rs, K::S, length},
        {AbValueInd_Rsk, K::Sk, none},         {AbValueInd_Rku, K::Rku, none},     {AbValueInd_Rsm, K::Sm, length},
        {AbValueInd_Rq, K::Rq, height},        {AbValueInd_R3z, K::R3z, height},   {AbValueInd_R3y, K::Ryy, height},
        {AbValueInd_Rzjis, K::RzJIS, height},  {AbValueInd_Rpc, K::Rpc, Text(units.PeakDensity)},
        {AbValueInd_Rk, K::Rk, height},        {AbValueInd_Rpk, K::Rpk, height},   {AbValueInd_Rvk, K::Rvk, height},
        {AbValueInd_Mr1, K::mr1, Text(units.Percent)}, {AbValueInd_Mr2, K::mr2, Text(units.Percent)},
        // Ry and Rmax are the tester's own values of them, as the report,
        // the file and the database hold them; the ISO set has neither.
        {AbValueInd_RyJIS, K::Ryi, height},    {AbValueInd_Rmax, K::Rmax, height},
    };
    for (const Row& row : rows) {
        const Tparameter* p = iso.Find(row.kind);
        if (!p) p = Instrument.KX160Set.Find(row.kind);
        if (!p) continue;
        row.indicator->SetValue(p->value);
        row.indicator->SetUnit(row.unit);
    }
    if (const Tparameter* ra = iso.Find(K::Ra)) AbValueInd_Ra->SetName(Text(ra->label));
    Tolerances->MeasurementShown(Instrument);  // Tolerances: the part's series and its verdict

    RefreshStatusBar();
}

// ---------------------------------------------------------------------------
// The chart

void Tform1::UnfilterCurveExecute() {
    RoughnessChart1->UnfilterCurve();
}

void Tform1::RoughnessCurveExecute() {
    RoughnessChart1->RoughnessCurve();
}

void Tform1::RAndUnfCurveExecute() {
    RoughnessChart1->RAndUnfCurve();
}

// The views read the last level committed, not what is being typed.
void Tform1::TPCurveExecute() {
    if (const std::optional<QString> ratio = RoughnessChart1->TPCurve(levelText_)) RatioEdit->setText(*ratio);
}

void Tform1::RkmrExecute() {
    if (const std::optional<QString> ratio = RoughnessChart1->Rkmr(levelText_)) RatioEdit->setText(*ratio);
}

void Tform1::ShowAssistLineExecute() {
    RoughnessChart1->ShowAssistLine();
}

void Tform1::HideAssistLineExecute() {
    RoughnessChart1->HideAssistLine();
}

void Tform1::ZoomScaleExecute() {
    RoughnessChart1->ZoomScale();
}

void Tform1::CancelAutoScaleExecute() {
    RoughnessChart1->CancelAutoScale();
}

void Tform1::ScreenAllExecute() {
    RoughnessChart1->ScreenAll();
}

void Tform1::DefaultViewPortExecute() {
    RoughnessChart1->DefaultViewPort();
}

bool Tform1::CommitLevel() {
    // The error box takes the focus, which ends the editing once more.
    if (committingLevel_) return false;
    const QString text = LevelEdit->text();
    if (text == levelText_) return true;
    committingLevel_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{committingLevel_};
    const std::optional<double> c = ParseNumber(text.toStdString());
    const bool inRange = c && *c >= 0.0 && *c <= 100.0;
    // The view changed under the typing: the field went away, and with it
    // what was typed unless it is a level.
    if (!inRange && LevelEdit->isHidden()) {
        LevelEdit->setText(levelText_);
        return false;
    }
    if (c && !inRange) {
        LevelEdit->setText(levelText_);
        ui_.Error(QStringLiteral("The level %1 is out of range: c goes from 0 to 100 %.").arg(text));
        return false;
    }
    // The chart reports a text that is not a number.
    const std::optional<QString> ratio = RoughnessChart1->LevelEditChange(text);
    if (!ratio) {
        LevelEdit->setText(levelText_);
        return false;
    }
    levelText_ = text;
    RatioEdit->setText(*ratio);
    return true;
}

void Tform1::LevelUpDownClick(bool up) {
    // What was typed is committed first; the step starts from the level taken.
    if (!CommitLevel()) return;
    if (const std::optional<QString> level = RoughnessChart1->LevelUpDownClick(up, levelText_, StepEdit->text())) {
        LevelEdit->setText(*level);
        CommitLevel();
    }
}

void Tform1::StepUpDownClick(bool up) {
    if (const std::optional<QString> step = RoughnessChart1->StepUpDownClick(up, StepEdit->text())) StepEdit->setText(*step);
}

void Tform1::RoughnessChart1AssistPoints() {
    const TPositionReadout r = RoughnessChart1->AssistReadout();
    LBPosition1X->setText(r.Point1X);
    LBPosition1Y->setText(r.Point1Y);
    LBPosition2X->setText(r.Point2X);
    LBPosition2Y->setText(r.Point2Y);
    LBSpaceDx->setText(r.SpaceDx);
    LBSpaceDy->setText(r.SpaceDy);
}

void Tform1::RoughnessChart1PositionReadout(const TPositionReadout& r) {
    LBMousePositionX->setText(r.MouseX);
    LBMousePositionY->setText(r.MouseY);
    if (r.AssistUpdated) {
        LBPosition1X->setText(r.Point1X);
        LBPosition1Y->setText(r.Point1Y);
        LBPosition2X->setText(r.Point2X);
        LBPosition2Y->setText(r.Point2Y);
        LBSpaceDx->setText(r.SpaceDx);
        LBSpaceDy->setText(r.SpaceDy);
    }
    suiStatusBar1[0]->setText(r.Status);
}

// ---------------------------------------------------------------------------
// The link to the tester

void Tform1::SubmitLink(std::function<LinkReply(TComToKX150&)> job, std::function<void(LinkReply&)> done) {
    ++linkJobs_;
    link_->Submit<LinkReply>(
        this,
        [job = std::move(job)](TComToKX150& link) {
            link.LastExchange = ExchangeResult::Ok;  // what this job's exchanges make of it
            LinkReply reply = job(link);
            // A tester that answers with an error (no such record, busy) is
            // still there: the link stays up and the user can go on.
            if (link.State == kStateDisconnected && link.LastExchange == ExchangeResult::TesterError && !link.HungUp)
                link.State = kStateIdle;
            reply.state = link.State;
            return reply;
        },
        [this, done = std::move(done)](LinkReply reply) {
            --linkJobs_;
            Instrument.State = reply.state;
            Guarded([&] { done(reply); });
            ActionList1Update();
        });
}

Tform1::LinkReply Tform1::FetchJob(TComToKX150& link) {
    LinkReply reply;
    reply.ok = link.FetchMeasurement();
    if (reply.ok) {
        reply.record = std::make_shared<TMeasurementRecord>();
        reply.record->CopyMeasurementFrom(link);
    }
    return reply;
}

void Tform1::TakeMeasurement(const LinkReply& reply) {
    Instrument.CopyMeasurementFrom(*reply.record);
    TookTesterMeasurement();
}

void Tform1::TookTesterMeasurement() {
    Stored = 0;
    fromTester_ = true;
    shownName_ = QStringLiteral("Measurement from the tester");
}

void Tform1::ShowTitle() {
    // "[*]" is where the unsaved mark goes.
    const QString caption = QString::fromLatin1(kCaption).simplified();
    const QString title = shownName_.isEmpty() ? caption : shownName_ + QStringLiteral("[*] - ") + caption;
    if (windowTitle() != title) setWindowTitle(title);
    setWindowModified(UnsavedMeasurement());
}

void Tform1::ShowWritten(const QString& what, const QString& path) {
    statusBar()->showMessage(QStringLiteral("%1 written to %2").arg(what, QDir::toNativeSeparators(path)), 15000);
}

void Tform1::CreateCycle() {
    TMeasuringCycle::Effects fx;
    fx.QueryStatus = [this](int cycle) {
        SubmitLink(
            [](TComToKX150& link) {
                LinkReply reply;
                reply.word = link.QueryStatus();
                reply.ok = link.LastExchange == ExchangeResult::Ok;
                return reply;
            },
            [this, cycle](LinkReply& reply) { cycle_->StatusReplied(cycle, reply.ok, reply.word); });
    };
    fx.Fetch = [this](int cycle) {
        SubmitLink(&Tform1::FetchJob, [this, cycle](LinkReply& reply) {
            if (reply.ok) TakeMeasurement(reply);
            cycle_->FetchEnded(cycle, reply.ok);
        });
    };
    fx.Prompt = [this](const std::string& text) { ShowPrompt(Text(text)); };
    fx.ClosePrompt = [this] { ClosePrompt(); };
    fx.Ended = [this](TMeasuringCycle::Outcome outcome, const std::string& message) {
        TimergetState->stop();
        using O = TMeasuringCycle::Outcome;
        if (outcome == O::Fetched) {
            // Shown now: the window always shows what Save would write.
            Instrument.DataReady = 1;
            Timer2Timer();
        }
        if (outcome == O::Silent) {
            // Nobody answers on the port: Connect is the way back.
            SubmitLink([](TComToKX150& link) {
                link.State = kStateDisconnected;
                return LinkReply{};
            }, [](LinkReply&) {});
            Instrument.State = kStateDisconnected;
        }
        if (!message.empty()) ui_.Error(Text(message));
    };
    cycle_ = std::make_unique<TMeasuringCycle>(std::move(fx));
}

void Tform1::ShowPrompt(const QString& text) {
    fmPromptUnit->SetHint(text);
    // Not over a box that waits for its OK; the next tick brings it back.
    if (ui_.BoxesOpen() > 0) return;
    if (!fmPromptUnit->isVisible()) fmPromptUnit->show();
}

void Tform1::ClosePrompt() {
    fmPromptUnit->close();
}

void Tform1::ShowIncomplete() {
    if (!Instrument.Incomplete()) {
        IncompleteWarning->hide();
        return;
    }
    const QString text =
        QStringLiteral("Incomplete measurement: %1 of %2 profile blocks did not arrive; their samples read as zero.")
            .arg(Instrument.LostBlocks)
            .arg(TComToKX150::kProfileBlocks);
    IncompleteWarning->setText(text);
    IncompleteWarning->show();
    suiStatusBar1[0]->setText(QStringLiteral("Incomplete measurement"));
}

void Tform1::LinkHungUp(const QString& message) {
    cycle_->Stop();
    TimergetState->stop();
    Instrument.State = kStateDisconnected;
    suiStatusBar1[0]->setText(QStringLiteral("Tester disconnected"));
    testerGone_ = true;
    ActionList1Update();
    ui_.Error(message);
}

void Tform1::StartConnectExecute() {
    if (connecting_) return;
    connecting_ = true;
    SubmitLink(
        [](TComToKX150& link) {
            LinkReply reply;
            reply.ok = link.Connect();
            if (reply.ok) {
                reply.conditionsRead = link.ReadConditions();
                if (reply.conditionsRead) link.ApplyConditions();
            }
            reply.conditions = link.Conditions;
            reply.unitSystem = link.UnitSystem;
            return reply;
        },
        [this](LinkReply& reply) {
            connecting_ = false;
            if (!reply.ok) {
                ui_.Inform(QStringLiteral(
                    "The tester does not answer. Check that it is switched on and connected to a serial port."));
                return;
            }
            testerGone_ = false;
            ShowLinkState();
            // The hint pane's "Tester disconnected" of a hang-up is over too.
            suiStatusBar1[0]->setText(QStringLiteral("Connected"));
            ui_.Inform(QStringLiteral("Connected to the tester."));
            if (reply.conditionsRead) {
                testerConditions_ = reply.conditions;
                // A measurement shown keeps the conditions it was taken with.
                if (Instrument.DataValid == 0) Instrument.Conditions = reply.conditions;
                // The measurement held is converted to the tester's unit, not
                // merely relabelled, and shown again in it.
                const bool converts = Instrument.UnitSystem != reply.unitSystem;
                Instrument.SwitchUnits(reply.unitSystem);
                if (converts) ShowMeasurement();
                RefreshStatusBar();
            }
        });
}

void Tform1::StopConnectExecute() {
    cycle_->Stop();
    TimergetState->stop();
    Instrument.State = kStateDisconnected;
    SubmitLink(
        [](TComToKX150& link) {
            LinkReply reply;
            reply.ok = link.Disconnect();
            return reply;
        },
        [](LinkReply&) {});
}

void Tform1::ResetExecute() {
    // The tester leaves whatever it does; so does the cycle.
    cycle_->Stop();
    TimergetState->stop();
    SubmitLink(
        [](TComToKX150& link) {
            LinkReply reply;
            reply.ok = link.ResetTester();
            return reply;
        },
        [](LinkReply&) {});
}

void Tform1::RunMeasureExecute() {
    if (!MayReplaceMeasurement()) return;
    StartMeasuring();
}

void Tform1::StartMeasuring() {
    Instrument.ClearMeasurement();
    // The display timer runs in any case; a fetched measurement is shown
    // by it, also one the tester announces by itself.
    Timer2->start();
    SubmitLink(
        [](TComToKX150& link) {
            LinkReply reply;
            link.ClearMeasurement();
            reply.ok = link.StartMeasurement();
            return reply;
        },
        [this](LinkReply& reply) {
            if (!reply.ok) return;
            cycle_->Start();
            TimergetState->start();
        });
}

void Tform1::TimergetStateTimer() {
    // Asks the status unless an answer is outstanding: ticks never overlap.
    cycle_->Tick();
    if (!cycle_->Running()) TimergetState->stop();
}

void Tform1::Timer2Timer() {
    if (Instrument.DataReady != 1) return;
    ShowMeasurement();
    Timer2->stop();
    Instrument.DataReady = 0;
}

void Tform1::LoadDataExecute() {
    if (loading_ || !MayReplaceMeasurement()) return;
    loading_ = true;
    ActionList1Update();
    suiToolBar1->setEnabled(false);
    SubmitLink(&Tform1::FetchJob, [this](LinkReply& reply) {
        loading_ = false;
        suiToolBar1->setEnabled(true);
        if (reply.ok) {
            TakeMeasurement(reply);
            ShowMeasurement();
        }
    });
}

// ---------------------------------------------------------------------------
// Files

QString Tform1::AskFileName(const QString& title, const QString& filter, bool save) {
    const QString folder = FileDialogFolder();
    // The dialog cannot know the extension the save adds; AskSaveTarget asks
    // about the file that is really written.
    const QString chosen =
        fileNameHook ? fileNameHook(title, filter, save)
                     : AskFileNameQuietly(this, title, folder, filter, save,
                                          save ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    RememberDialogFolder(chosen);
    return chosen;
}

void Tform1::RememberDialogFolder(const QString& chosen) {
    recent_.RememberFolder(chosen);
}

QString Tform1::AskSaveTarget(const QString& title, const QString& filter,
                              const std::function<QString(const QString&)>& written) {
    const QString chosen = AskFileName(title, filter, true);
    if (chosen.isEmpty()) return {};
    const QString path = written(chosen);
    if (QFileInfo::exists(path) &&
        !ui_.Ask(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path))))
        return {};
    return path;
}

void Tform1::ImportDataFromFileExecute() {
    if (!MayReplaceMeasurement()) return;
    const QString name = AskFileName(QStringLiteral("Open measurement file"), kSrtFilter, false);
    if (name.isEmpty() || !QFileInfo::exists(name)) return;
    OpenMeasurementFile(name);
}

void Tform1::OpenMeasurementFile(const QString& path) {
    LoadMeasurementFile(Instrument, QFile::encodeName(path).toStdString());
    Stored = 0;
    fromTester_ = false;  // it is in its file
    shownName_ = QFileInfo(path).fileName();
    RememberRecentFile(path);
    ShowMeasurement();
}

void Tform1::ExportDataToFileExecute() {
    SaveMeasurementToFile();
}

bool Tform1::SaveMeasurementToFile() {
    const QString path = AskSaveTarget(QStringLiteral("Save measurement file"), kSrtFilter, SrtFileName);
    if (path.isEmpty()) return false;
    SaveMeasurementFile(Instrument, QFile::encodeName(path).toStdString());
    // An incomplete measurement in a file is not the measurement taken.
    Stored = Instrument.Incomplete() ? 0 : 1;
    shownName_ = QFileInfo(path).fileName();
    RememberRecentFile(path);
    ShowWritten(QStringLiteral("Measurement"), path);
    return true;
}

void Tform1::OutPutTxtfileExecute() {
    const QString path = AskSaveTarget(QStringLiteral("Export to a text file"), kTxtFilter, TxtTarget);
    if (path.isEmpty()) return;
    SaveTxtExport(Instrument, path.toStdString());
    ShowWritten(QStringLiteral("Text export"), path);
}

void Tform1::OutputWavedataExecute() {
    const QString path = AskSaveTarget(QStringLiteral("Export wave data"), kTxtFilter, TxtTarget);
    if (path.isEmpty()) return;
    SaveWaveData(Instrument, path.toStdString());
    ShowWritten(QStringLiteral("Wave data"), path);
}

// ---------------------------------------------------------------------------
// Help

void Tform1::OpenHelpExecute() {
    // The data directory's own guide first, else the one installed with the
    // program.
    const std::filesystem::path places[] = {ProgramDirectory / "help" / "guide.html",
                                            InstalledDefaultsDirectory() / "help" / "guide.html"};
    QString path;
    for (const std::filesystem::path& place : places) {
        std::error_code ec;
        if (!place.empty() && std::filesystem::is_regular_file(place, ec)) {
            path = QString::fromStdString(place.string());
            break;
        }
    }
    if (path.isEmpty()) {
        ui_.Error(QStringLiteral("The user guide %1 is missing.").arg(QString::fromStdString(places[0].string())));
        return;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = openDocumentHook ? openDocumentHook(url) : QDesktopServices::openUrl(url);
    if (!opened) ui_.Error(QStringLiteral("No program to open %1 was found.").arg(path));
}

void Tform1::AboutExecute() {
    AboutBox->show();
    AboutBox->raise();
}

// ---------------------------------------------------------------------------
// The measurement database

void Tform1::EnsureDatabase() {
    if (!database_) database_ = std::make_unique<MeasurementDatabase>();
    if (database_->IsOpen()) return;
    DatabaseSettings settings;
    std::string error;
    if (!ChooseDatabase(DatabaseOption, IniFile(ProgramDirectory / "SysCfg.ini"), ProgramDirectory, settings, error))
        throw DatabaseError(DatabaseErrorCode::Failed, error);
    database_->Open(settings);  // a failure reaches the error box; the program carries on
    dataManager_ = std::make_unique<TForm2>(*database_, Instrument, this);
    dataManager_->mayReplaceMeasurement = [this] { return MayReplaceMeasurement(); };
    connect(dataManager_.get(), &TForm2::measurementLoaded, this, [this] {
        Stored = 0;
        fromTester_ = false;  // it is in the database
        shownName_ = QStringLiteral("Record %1").arg(QString::fromStdString(Instrument.StoredId));
        ShowMeasurement();
    });
    inputInformation_ = std::make_unique<TForm7>(*database_, Instrument, this);
    parameterOutput_ = std::make_unique<Texcelform>(*database_, this);
    // The workbook's dialog starts where the others do and moves them on.
    parameterOutput_->chooseFile = [this] {
        const QString name = QString::fromUtf8(kWorkbookTitle.data(), kWorkbookTitle.size()) + QStringLiteral(".xlsx");
        const QString chosen = AskFileNameQuietly(parameterOutput_.get(), QStringLiteral("Output parameters"),
                                                  QDir(FileDialogFolder()).filePath(name),
                                                  QStringLiteral("Workbook (*.xlsx)"), true);
        RememberDialogFolder(chosen);
        return chosen;
    };
    parameterOutput_->openFile = [this](const QString& path) {
        ShowWritten(QStringLiteral("Spreadsheet"), path);
        const QUrl url = QUrl::fromLocalFile(path);
        openDocumentHook ? openDocumentHook(url) : QDesktopServices::openUrl(url);
    };
}

void Tform1::FillReportRow() {
    report::TReportRow row;
    // The frame shows the data manager's current row; none before the database was opened.
    if (dataManager_ && database_ && database_->IsOpen())
        if (const std::optional<int64_t> key = dataManager_->CurrentRow())
            if (const std::optional<DataRow> current = database_->RowByAutoId(*key)) {
                row.Operator = current->operatorName.value_or("");
                row.Workpiece = current->workName.value_or("");
                if (current->dateTime) row.Date = MeasurementDatabase::FormatDbDateTime(*current->dateTime);
            }
    Form4->Source().Row = row;
}

void Tform1::OpenDataManagerExecute() {
    EnsureDatabase();
    dataManager_->Requery();
    dataManager_->exec();
}

void Tform1::SaveDataExecute() {
    EnsureDatabase();
    Tolerances->HandToInputWindow(*inputInformation_);  // Tolerances: stored with the measurement
    inputInformation_->Prefill(dataManager_->HasCurrentRow());
    inputInformation_->exec();
    Stored = static_cast<uint8_t>(inputInformation_->Stored());
    if (Stored) dataManager_->Requery();
}

void Tform1::outputexcelExecute() {
    EnsureDatabase();
    parameterOutput_->exec();
}

}  // namespace rugolens::app
