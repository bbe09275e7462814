/*
 * Creates every main-window action as a child of this object, then places them into a menu bar and
 * two fixed toolbars. The constructor must build all actions before CreateMenus and CreateToolBars
 * run, because those only place the pointers. Several menu items are separate actions that forward
 * their trigger to a shared action, so the window needs only one handler per command. Toolbar
 * buttons given a status text are watched by this object's event filter, which emits Hint while
 * the pointer is over them. Enable and ShowActiveView are called from outside to follow the link
 * state and the chart.
 */
#include "app/MainActions.h"

#include "app/ToolIcons.h"
#include "charts/RoughnessChart.h"
#include "instrument/ComToKX150.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

namespace rugolens::app {

// Parented to this object, so each action lives as long as it does.
QAction* TMainActions::NewAction(const char* name, const QString& caption) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// The main window is the parent, so Qt deletes this object, and with it every action, when the
// window goes.
TMainActions::TMainActions(QMainWindow& window) : QObject(&window) {
    setObjectName(QStringLiteral("MainActions"));
    StartConnect = NewAction("StartConnect", QStringLiteral("&Connect"));
    StopConnect = NewAction("StopConnect", QStringLiteral("&Disconnect"));
    RunMeasure = NewAction("RunMeasure", QStringLiteral("&Measuring"));
    LoadData = NewAction("LoadData", QStringLiteral("&Load data"));
    PickUpPosition = NewAction("PickUpPosition", QStringLiteral("&Pickup"));
    Calibration = NewAction("Calibration", QStringLiteral("Ca&libration..."));
    DownloadData = NewAction("DownloadData", QStringLiteral("Do&wnload record..."));
    Reset = NewAction("Reset", QStringLiteral("&Reset tester"));
    PreferenceConfig = NewAction("PreferenceConfig", QStringLiteral("&Configure..."));
    ImportDataFromFile =
        NewAction("ImportDataFromFile", QStringLiteral("&Open file..."));
    ExportDataToFile = NewAction("ExportDataToFile", QStringLiteral("&Save file..."));
    // The object name here is not the member's name; a lookup by name needs the string given.
    ExportTextFile = NewAction("OutPutTxtfile", QStringLiteral("Export to &text file..."));
    OutputWavedata = NewAction("OutputWavedata", QStringLiteral("Export &wave data..."));
    online = NewAction("online", QStringLiteral("O&nline series..."));
    OpenDataManager = NewAction("OpenDataManager", QStringLiteral("Open &database..."));
    SaveData = NewAction("SaveData", QStringLiteral("Store in d&atabase..."));
    ExportSpreadsheet = NewAction("outputexcel", QStringLiteral("Parameters to &spreadsheet..."));
    PrintView = NewAction("PrintView", QStringLiteral("&Print preview..."));
    UnfilterCurve = NewAction("UnfilterCurve", QStringLiteral("&Profile curve"));
    RoughnessCurve = NewAction("RoughnessCurve", QStringLiteral("&Roughness curve"));
    RAndUnfCurve = NewAction("RAndUnfCurve", QStringLiteral("Roughness &and profile curve"));
    TPCurve = NewAction("TPCurve", QStringLiteral("&MR curve"));
    // Rkmr shares the MR caption and icon with TPCurve but stays out of the view group.
    Rkmr = NewAction("Rkmr", QStringLiteral("MR curve"));
    ShowAssistLine = NewAction("ShowAssistLine", QStringLiteral("Show assist lines"));
    HideAssistLine = NewAction("HideAssistLine", QStringLiteral("Hide assist lines"));
    ZoomScale = NewAction("ZoomScale", QStringLiteral("Zoom scale"));
    CancelAutoScale = NewAction("CancelAutoScale", QStringLiteral("Cancel zoom"));
    ScreenAll = NewAction("ScreenAll", QStringLiteral("Fit to window"));
    DefaultViewPort = NewAction("DefaultViewPort", QStringLiteral("Default view"));
    Rk05curve = NewAction("Rk05curve", QStringLiteral("Rk 0.5 baseline curve..."));
    limit = NewAction("limit", QStringLiteral("Torrance zone..."));
    OpenHelp = NewAction("OpenHelp", QStringLiteral("&User guide"));
    About = NewAction("About", QStringLiteral("&About"));
    // Exit closes the window the way its close box does.
    ExitProgram = NewAction("exitpro", QStringLiteral("E&xit"));

    StartConnect->setShortcut(QKeySequence(Qt::Key_F5));
    RunMeasure->setShortcut(QKeySequence(Qt::Key_F9));
    PrintView->setShortcut(QKeySequence::Print);
    ImportDataFromFile->setShortcut(QKeySequence::Open);
    ExportDataToFile->setShortcut(QKeySequence::Save);
    // Some keyboard schemes bind nothing to Quit; Ctrl+Q then.
    ExitProgram->setShortcuts(QKeySequence::Quit);
    if (ExitProgram->shortcuts().isEmpty()) ExitProgram->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The views: one checked, the chart's. Rkmr, the toolbar's own way to
    // the material-ratio view, is checked along with "MR curve".
    CurveViews = new QActionGroup(this);
    // Exclusive: checking one view unchecks the previous one, and clicking the checked view does
    // not uncheck it.
    CurveViews->setExclusive(true);
    for (QAction* a : {UnfilterCurve, RoughnessCurve, RAndUnfCurve, TPCurve}) {
        a->setCheckable(true);
        CurveViews->addAction(a);
    }
    // Rkmr is checkable but outside the group, so checking it leaves the others alone;
    // ShowActiveView sets its check by hand.
    Rkmr->setCheckable(true);
    CreateMenus(window);
    CreateToolBars(window);
}

void TMainActions::CreateMenus(QMainWindow& window) {
    // menuBar creates an empty bar if the window has none yet.
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));

    QMenu* manage = bar->addMenu(QStringLiteral("&Manage"));
    manage->addAction(ImportDataFromFile);
    RecentFilesMenu = manage->addMenu(QStringLiteral("&Recent files"));
    RecentFilesMenu->setObjectName(QStringLiteral("RecentFilesMenu"));
    // It stays disabled until FillRecentFiles receives at least one path.
    RecentFilesMenu->setEnabled(false);
    manage->addAction(ExportDataToFile);
    manage->addSeparator();
    manage->addAction(OpenDataManager);
    manage->addAction(SaveData);
    manage->addAction(PrintView);
    manage->addSeparator();
    manage->addAction(ExitProgram);

    QMenu* operate = bar->addMenu(QStringLiteral("&Operate"));
    for (QAction* a : {StartConnect, StopConnect, RunMeasure, LoadData, PickUpPosition}) operate->addAction(a);
    // The online series has no other place a user could reach it from.
    operate->addAction(online);

    QMenu* tool = bar->addMenu(QStringLiteral("&Tool"));
    // These two items are local actions, not members. Each one toggles its toolbar's visibility,
    // and both start checked to match the bars.
    QAction* Standard1 = tool->addAction(QStringLiteral("&Standard"));
    QAction* communication1 = tool->addAction(QStringLiteral("C&ommunication"));
    Standard1->setObjectName(QStringLiteral("Standard1"));
    communication1->setObjectName(QStringLiteral("communication1"));
    for (QAction* a : {Standard1, communication1}) {
        a->setCheckable(true);
        a->setChecked(true);
    }

    // The lambdas read StandardBar and CommunicationBar only when triggered. Both are set in
    // CreateToolBars, which the constructor runs right after this, before any trigger can arrive.
    connect(Standard1, &QAction::triggered, this, [this](bool on) { StandardBar->setVisible(on); });
    connect(communication1, &QAction::triggered, this, [this](bool on) { CommunicationBar->setVisible(on); });

    QMenu* configure = bar->addMenu(QStringLiteral("&Configure"));
    configure->addAction(PreferenceConfig);

    QMenu* analysis = bar->addMenu(QStringLiteral("&Analysis"));
    QAction* excel = analysis->addAction(QStringLiteral("&Parameters to spreadsheet..."));
    // Forwarding to ExportSpreadsheet's trigger lets one handler on that action serve both the
    // toolbar and this menu item.
    connect(excel, &QAction::triggered, ExportSpreadsheet, &QAction::trigger);
    QAction* original = analysis->addAction(QStringLiteral("Original data output"));
    // Shown but disabled, with no handler connected.
    original->setEnabled(false);

    QMenu* curve = bar->addMenu(QStringLiteral("C&urve"));
    // The same four view actions sit in this menu and on the toolbar, so a check in one shows in
    // the other.
    for (QAction* a : {UnfilterCurve, RoughnessCurve, RAndUnfCurve, TPCurve}) curve->addAction(a);
    QAction* Rk05curve1 = curve->addAction(QStringLiteral("Rk 0.5 baseline curve..."));
    QAction* limit1 = curve->addAction(QStringLiteral("Torrance zone..."));
    Rk05curve1->setObjectName(QStringLiteral("Rk05curve1"));
    limit1->setObjectName(QStringLiteral("limit1"));
    // Rk05curve and limit are placed in no menu or toolbar themselves; these forwarding items are
    // their only routes.
    connect(Rk05curve1, &QAction::triggered, Rk05curve, &QAction::trigger);
    connect(limit1, &QAction::triggered, limit, &QAction::trigger);

    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->addAction(OpenHelp);
    help->addAction(About);
}

// The button is registered for status hints only when a status text is given. widgetForAction
// returns the tool button the bar just made for the action.
void TMainActions::AddToolButton(QToolBar* bar, QAction* action, const QString& hint, const QString& status) {
    bar->addAction(action);
    QWidget* button = bar->widgetForAction(action);
    button->setToolTip(hint);
    if (!status.isEmpty()) {
        hints_.emplace_back(button, status);
        // One filter on this object serves every registered button; eventFilter finds the button
        // in hints_.
        button->installEventFilter(this);
    }
}

void TMainActions::CreateToolBars(QMainWindow& window) {
    using I = ToolIcon;
    // TPCurve and Rkmr share the MR icon. ExitProgram, OpenHelp, About, Rk05curve and limit get no
    // icon.
    const std::pair<QAction*, I> icons[] = {
        {ImportDataFromFile, I::Open},    {ExportDataToFile, I::Save},        {ExportTextFile, I::Text},
        {OpenDataManager, I::Database},   {SaveData, I::StoreDatabase},       {ExportSpreadsheet, I::Spreadsheet},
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

    StandardBar = window.addToolBar(QStringLiteral("Standard"));
    StandardBar->setObjectName(QStringLiteral("suiToolBar1"));
    CommunicationBar = window.addToolBar(QStringLiteral("Communication"));
    CommunicationBar->setObjectName(QStringLiteral("suiToolBar3"));
    // Neither bar can be dragged, and both use 24-pixel icons.
    for (QToolBar* bar : {StandardBar, CommunicationBar}) {
        bar->setMovable(false);
        bar->setIconSize(QSize(24, 24));
    }

    // The order of the calls is the order of the buttons; separators split the file, view and
    // chart-tool groups.
    QToolBar* b = StandardBar;
    AddToolButton(b, ImportDataFromFile, QStringLiteral("Open SRT file"), QStringLiteral("Open file"));
    AddToolButton(b, ExportDataToFile, QStringLiteral("Save data to .SRT file"), QStringLiteral("Save file"));
    AddToolButton(b, ExportTextFile, QStringLiteral("Export to a text file"), QStringLiteral("Export to a text file"));
    AddToolButton(b, OpenDataManager, QStringLiteral("Open the database"), QStringLiteral("Open the database"));
    AddToolButton(b, SaveData, QStringLiteral("Store in the database"), QStringLiteral("Store in the database"));
    AddToolButton(b, ExportSpreadsheet, QStringLiteral("Parameters to a spreadsheet"), QStringLiteral("Parameters to a spreadsheet"));
    AddToolButton(b, PrintView, QStringLiteral("Print preview"), QStringLiteral("Print preview"));
    AddToolButton(b, PreferenceConfig, QStringLiteral("Configure the tester"), QStringLiteral("Configure the tester"));
    b->addSeparator();
    AddToolButton(b, UnfilterCurve, QStringLiteral("Profile curve"), QStringLiteral("Profile curve"));
    AddToolButton(b, RoughnessCurve, QStringLiteral("Roughness curve"), QStringLiteral("Roughness curve"));
    AddToolButton(b, RAndUnfCurve, QStringLiteral("Profile and roughness curve"),
                  QStringLiteral("Profile and roughness curve"));
    // The MR view reaches the toolbar through Rkmr; TPCurve appears only in the Curve menu.
    AddToolButton(b, Rkmr, QStringLiteral("Material-ratio curve"), QStringLiteral("Material-ratio curve"));
    b->addSeparator();
    AddToolButton(b, ShowAssistLine, QStringLiteral("Show assist lines"), QStringLiteral("Show assist lines"));
    AddToolButton(b, HideAssistLine, QStringLiteral("Hide assist lines"), QStringLiteral("Hide assist lines"));
    AddToolButton(b, ZoomScale, QStringLiteral("Zoom scale"), QStringLiteral("Zoom scale"));
    AddToolButton(b, CancelAutoScale, QStringLiteral("Cancel zoom"), QStringLiteral("Cancel zoom"));
    AddToolButton(b, DefaultViewPort, QStringLiteral("Default view"), QStringLiteral("Default view"));
    AddToolButton(b, ScreenAll, QStringLiteral("Fit to window"), QStringLiteral("Fit to window"));

    b = CommunicationBar;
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
    // These buttons are not in hints_, so they emit no status hint and Hints leaves them out.
    hiddenButton(online, QStringLiteral("Online"), "ToolButton8");
    hiddenButton(OutputWavedata, QStringLiteral("Export wave data"), "ToolButton19");
    AddToolButton(b, Reset, QStringLiteral("Reset the tester"), QStringLiteral("Reset the tester"));

}

void TMainActions::FillRecentFiles(const QStringList& files) {
    // The list changes from inside one of its items' handlers: the old items
    // go once that has returned.
    for (QAction* old : RecentFilesMenu->actions()) {
        RecentFilesMenu->removeAction(old);
        old->deleteLater();
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        // "&1 name  (folder)"; the && keeps an ampersand of the name a character.
        QString caption = QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(path).replace(
                                                                 QLatin1Char('&'), QStringLiteral("&&")));
        QAction* a = RecentFilesMenu->addAction(caption);
        a->setData(path);
        // The lambda captures the path by value, so the signal carries the unescaped path, not the
        // caption.
        connect(a, &QAction::triggered, this, [this, path] { emit RecentFileChosen(path); });
    }
    // With no files the submenu is disabled rather than shown empty.
    RecentFilesMenu->setEnabled(!files.isEmpty());
}

// kStateIdle and kStateTransferred both count as idle. For example, link = kStateAnnounced with
// loading false turns on only PickUpPosition among the link actions.
void TMainActions::Enable(const State& state) {
    const int s = state.link;
    const bool idle = s == kStateIdle || s == kStateTransferred;
    const bool loading = state.loading;
    // Connect is offered only while disconnected and no attempt is under way, so F5 cannot start a
    // second connection.
    StartConnect->setEnabled(s == kStateDisconnected && !state.connecting);
    // The load sequence keeps these off while it fetches, whatever the state.
    StopConnect->setEnabled(idle && !loading);
    RunMeasure->setEnabled(idle && !loading);
    LoadData->setEnabled(idle && !loading);
    PreferenceConfig->setEnabled(idle && !loading);
    PickUpPosition->setEnabled((idle || s == kStateAnnounced) && !loading);
    // Calibration and Download ignore loading and follow the link state alone.
    Calibration->setEnabled(idle);
    DownloadData->setEnabled(idle);
    ShowAssistLine->setEnabled(state.assistLine);
    ZoomScale->setEnabled(state.zoom);
    CancelAutoScale->setEnabled(state.cancelZoom);
    // Any nonzero dataValid allows saving to a file, but only exactly 1 allows storing in the
    // database; 2 enables Save file but not Store.
    ExportDataToFile->setEnabled(state.dataValid != 0);
    SaveData->setEnabled(state.dataValid == 1);
}

// The series are tested in a fixed order. A visible MR series wins over all others, and profile
// and roughness both visible pick the combined view. If none is visible, no view is checked anew,
// the group keeps its current check, and Rkmr is unchecked.
void TMainActions::ShowActiveView(TRoughnessChart& chart) {
    // The chart's series say which view it shows; a load, for one, switches
    // to the profile view by itself.
    auto shown = [&chart](int series) { return chart.Series(series).Visible; };
    QAction* view = nullptr;
    if (shown(TRoughnessChart::MrCurveSeries))
        view = TPCurve;
    else if (shown(TRoughnessChart::ProfileSeries) && shown(TRoughnessChart::RoughnessSeries))
        view = RAndUnfCurve;
    else if (shown(TRoughnessChart::ProfileSeries))
        view = UnfilterCurve;
    else if (shown(TRoughnessChart::RoughnessSeries))
        view = RoughnessCurve;
    // Checking through the exclusive group unchecks the previous view.
    if (view && !view->isChecked()) view->setChecked(true);
    if (Rkmr->isChecked() != (view == TPCurve)) Rkmr->setChecked(view == TPCurve);
}

// The texts come in registration order, which is the toolbar order; buttons added without a status
// text are absent.
QStringList TMainActions::Hints() const {
    QStringList texts;
    for (const auto& [button, text] : hints_) texts << text;
    return texts;
}

// Both Enter and MouseMove emit the hint. The event is never consumed, because the base filter
// returns false, so the button still receives it.
bool TMainActions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::MouseMove) {
        for (const auto& [button, text] : hints_)
            if (button == watched) emit Hint(text);
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace rugolens::app
