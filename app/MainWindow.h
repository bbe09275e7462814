// The main window: the current measurement (value panel, date, chart and
// status bar) and every user action, from the menu and two toolbars. It
// also drives the measuring cycle (instrument/MeasuringCycle): the status
// poll `TimergetState` ticks the cycle, whose status queries and fetch run on
// the link thread (app/LinkWorker); a fetched measurement is taken into the
// record and shown at once. The window never waits on the serial line.
#pragma once

#include "charts/RoughnessChart.h"
#include "app/RecentFiles.h"
#include "instrument/ComToKX150.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QUrl;

namespace rugolens {
class MeasurementDatabase;
class TForm2;
class TForm7;
class Texcelform;
class TForm11;
class TMeasuringCycle;
}  // namespace rugolens

namespace rugolens::app {

class TAboutBox;
class TAbValueInd;
class TApplicationUi;
class TCalForm;
class TDialogLinks;
class TDownloadForm;
class TForm3;
class TForm5;
class Tonlinefrm;
class TLinkWorker;
class TfmPromptUnit;
class TUpDown;
class TolerancePanel;
}  // namespace rugolens::app

namespace rugolens::report {
class TForm4;
}  // namespace rugolens::report

namespace rugolens::app {

// The name a measurement file is saved under: ".SRT" is appended unless the
// name already ends in exactly that (so "a.srt" becomes "a.srt.SRT").
QString SrtFileName(const QString& chosen);

class Tform1 final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Rugolens of Surface Roughness Tester  V1.1";
    static constexpr int kStatusPanels = 6;

    // `programDir` is the data directory: SysCfg.ini, file/, paper/, help/.
    Tform1(TComToKX150& instrument, TApplicationUi& ui, std::filesystem::path programDir,
           QWidget* parent = nullptr);
    ~Tform1() override;

    // Fields.
    std::filesystem::path ProgramDirectory;
    TComToKX150& Instrument;
    // 1 after the current measurement was saved or stored; 0 after a new one
    // was loaded, fetched or downloaded.
    uint8_t Stored = 0;
    // The --database option: the database to use instead of SysCfg.ini's.
    std::optional<std::string> DatabaseOption;

    // Controls.
    QToolBar* suiToolBar1;  // "standard"
    QToolBar* suiToolBar3;  // "communication"
    QSplitter* Splitter2;
    QWidget* Panel3;        // the value panel
    QLabel* VrLabel_date;
    TAbValueInd* AbValueInd_Ra;
    TAbValueInd* AbValueInd_Rz;
    TAbValueInd* AbValueInd_Rt;
    TAbValueInd* AbValueInd_Rq;
    TAbValueInd* AbValueInd_Rp;
    TAbValueInd* AbValueInd_Rv;
    TAbValueInd* AbValueInd_R3z;
    TAbValueInd* AbValueInd_R3y;
    TAbValueInd* AbValueInd_Rzjis;
    TAbValueInd* AbValueInd_Rs;
    TAbValueInd* AbValueInd_Rsm;
    TAbValueInd* AbValueInd_Rsk;
    TAbValueInd* AbValueInd_Rku;
    TAbValueInd* AbValueInd_Rpc;
    TAbValueInd* AbValueInd_Rk;
    TAbValueInd* AbValueInd_Rpk;
    TAbValueInd* AbValueInd_Rvk;
    TAbValueInd* AbValueInd_Mr1;
    TAbValueInd* AbValueInd_Mr2;
    TAbValueInd* AbValueInd_RyJIS;
    TAbValueInd* AbValueInd_Rmax;
    TRoughnessChart* RoughnessChart1;
    // The material-ratio readout, a strip at the right of the chart.
    QLabel* LevelLabel;      // "c: %Rt"
    QLineEdit* LevelEdit;    // level c in percent
    QLabel* DepthLabel;      // "C:" and the height unit
    QLineEdit* DepthEdit;
    QLabel* RatioLabel;      // "Rmr: %"
    QLineEdit* RatioEdit;    // material ratio at c
    QLabel* StepLabel;     // "step:"
    QLineEdit* StepEdit;    // step of LevelUpDown
    TUpDown* LevelUpDown = nullptr;
    TUpDown* StepUpDown = nullptr;
    QWidget* Panel4;  // mouse-position and assist-point readouts
    QLabel* LBMousePositionX;
    QLabel* LBMousePositionY;
    QLabel* LBPosition1X;
    QLabel* LBPosition1Y;
    QLabel* LBPosition2X;
    QLabel* LBPosition2Y;
    QLabel* LBSpaceDx;
    QLabel* LBSpaceDy;
    std::array<QLabel*, kStatusPanels> suiStatusBar1{};  // panel 0 hints, 1-5 conditions
    QTimer* TimergetState;  // status poll
    QTimer* Timer2;         // display refresh
    QTimer* ActionListTimer;  // re-evaluates the actions' enabling
    TfmPromptUnit* fmPromptUnit;
    TAboutBox* AboutBox;
    report::TForm4* Form4 = nullptr;  // the report window "Preview"
    // The instrument dialogs and the Rk 0.5-baseline window, made at their
    // first showing.
    TForm3* Form3 = nullptr;              // Configure
    TCalForm* CalForm = nullptr;          // calibration
    TDownloadForm* DownloadForm = nullptr;
    TForm5* Form5 = nullptr;              // pickup
    Tonlinefrm* onlinefrm = nullptr;
    TForm11* Form11 = nullptr;
    // Milliseconds per unit of the online dialog's interval (a minute).
    int OnlineIntervalUnitMs = 60000;
    // Tolerances: the workpiece's tolerance and the part's verdict, under the date.
    TolerancePanel* Tolerances = nullptr;
    // Over the chart while the measurement shown is incomplete.
    QLabel* IncompleteWarning;
    // Manage | Recent files: the measurement files opened or saved last, the
    // most recent first, kept in Recent.ini of the data directory.
    QMenu* RecentFilesMenu = nullptr;
    static constexpr int kRecentFiles = RecentFiles::kMaximum;
    // The Curve menu's views (and their tool buttons): the one checked is
    // the chart's view.
    QActionGroup* CurveViews = nullptr;
    // The status bar's permanent panel: "Connected", "Not connected" or
    // "Tester disconnected" (the port hung up).
    QLabel* LinkStatus = nullptr;

    // Actions (ActionList1).
    QAction* StartConnect;
    QAction* StopConnect;
    QAction* RunMeasure;
    QAction* LoadData;
    QAction* PickUpPosition;
    QAction* Calibration;
    QAction* DownloadData;
    QAction* Reset;
    QAction* PreferenceConfig;
    QAction* ImportDataFromFile;
    QAction* ExportDataToFile;
    QAction* OutPutTxtfile;
    QAction* OutputWavedata;
    QAction* online;
    QAction* OpenDataManager;
    QAction* SaveData;
    QAction* outputexcel;
    QAction* PrintView;
    QAction* UnfilterCurve;
    QAction* RoughnessCurve;
    QAction* RAndUnfCurve;
    QAction* TPCurve;
    QAction* Rkmr;
    QAction* ShowAssistLine;
    QAction* HideAssistLine;
    QAction* ZoomScale;
    QAction* CancelAutoScale;
    QAction* ScreenAll;
    QAction* DefaultViewPort;
    QAction* Rk05curve;
    QAction* limit;
    QAction* OpenHelp;
    QAction* About;
    QAction* exitpro;
    // Menu items that are not plain action items.
    QAction* Standard1;        // Tool | Standard (the standard toolbar)
    QAction* communication1;   // Tool | communication
    QAction* Rk05curve1;       // Curve | Rk05curve
    QAction* limit1;           // Curve | limit
    QAction* ToolButton8;      // hidden tool button of `online`
    QAction* ToolButton19;     // hidden tool button of `OutputWavedata`

    // Handlers.
    void StartConnectExecute();
    void StopConnectExecute();
    void RunMeasureExecute();
    void LoadDataExecute();
    void ResetExecute();
    void ImportDataFromFileExecute();
    void ExportDataToFileExecute();
    void OutPutTxtfileExecute();
    void OutputWavedataExecute();
    void OpenHelpExecute();
    void AboutExecute();
    void UnfilterCurveExecute();
    void RoughnessCurveExecute();
    void RAndUnfCurveExecute();
    void TPCurveExecute();
    void RkmrExecute();
    void ShowAssistLineExecute();
    void HideAssistLineExecute();
    void ZoomScaleExecute();
    void CancelAutoScaleExecute();
    void ScreenAllExecute();
    void DefaultViewPortExecute();
    void OpenDataManagerExecute();
    void SaveDataExecute();
    void outputexcelExecute();
    void LevelUpDownClick(bool up);
    void StepUpDownClick(bool up);
    void RoughnessChart1PositionReadout(const TPositionReadout& readout);
    // The assist-point and distance labels, from the points as they are.
    void RoughnessChart1AssistPoints();
    void TimergetStateTimer();
    void Timer2Timer();
    void ActionList1Update();
    void PrintViewExecute();
    void PreferenceConfigExecute();
    void CalibrationExecute();
    void DownloadDataExecute();
    void PickUpPositionExecute();
    void onlineExecute();
    void Rk05curveExecute();
    void limitExecute();
    void exitproExecute();
    // Opens a measurement file of the recent list; one that is gone is
    // reported and dropped from the list.
    void OpenRecentFile(const QString& path);
    QStringList RecentFileList() const { return recent_.Files(); }
    // The folder the next file dialog starts in: the last one used, else the
    // data directory's file/.
    QString FileDialogFolder() const;
    // A measurement from the tester that was neither saved to a file nor
    // stored in the database; closing the window asks about it.
    bool UnsavedMeasurement() const;
    // Before anything replaces the measurement shown: an unsaved one is
    // offered for saving (Save / Discard / Cancel, as on closing). False
    // when the user keeps it: cancelled, or the save did not happen.
    bool MayReplaceMeasurement();

    // The conditions the tester is set to: read at connect, changed by
    // Configure. They are the next measurement's; the measurement shown
    // keeps its own (the record's Conditions) until another replaces it.
    TConditions TesterConditions() const;

    // The display step: chart, date, value panel and status bar, when the
    // record holds a valid measurement.
    void ShowMeasurement();
    void RefreshStatusBar();

    // The link thread (the port's one owner) and the measuring cycle.
    TLinkWorker& Link() const { return *link_; }
    const TMeasuringCycle& Cycle() const { return *cycle_; }
    // Link jobs submitted whose answers have not come back yet.
    int PendingLinkJobs() const { return linkJobs_; }

    // The indicators in panel order (Ra .. Rmax).
    std::vector<TAbValueInd*> Indicators() const;
    // The text of the status bar panel `i`.
    QString StatusText(int i) const;

    // Asks for a file name; an empty result means cancelled. Tests replace it.
    using FileNameHook = std::function<QString(const QString& title, const QString& filter, bool save)>;
    FileNameHook fileNameHook;
    // Opens a document with the desktop's program for it. Tests replace it.
    std::function<bool(const QUrl&)> openDocumentHook;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing the main window ends the program, whatever else is open.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TDialogLinks;
    TDialogLinks& DialogLinks();
    // The measuring action as the online dialog starts it.
    void StartMeasuringFromDialog();
    // Starts the tester and the cycle that brings the measurement in.
    void StartMeasuring();
    void OpenRkWindow(bool torranceZone);
    // Every way out: dialogs dismissed (pickup mode left), then gone before the link.
    void CloseInstrumentDialogs();
    void DeleteInstrumentDialogs();
    // The data manager's current row, as the report's frame shows it.
    void FillReportRow();

    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void CreateCentralArea();
    void CreateStatusBar();
    void CreateReadout();
    // Arranges the mouse-position and assist-point groups of Panel4 for its
    // width: one row when they fit, two groups a row otherwise.
    void ArrangeReadouts();
    std::array<std::array<QLabel*, 3>, 4> readoutGroups_{};  // caption, X, Y
    int readoutColumns_ = 0;
    // The fixed width of status panel `i`: its own width or, if wider, that
    // of the widest text it shows.
    int StatusPanelWidth(int i, const QLabel& panel) const;
    // Shows the readout controls the chart's view asks for, at the right of
    // the chart area.
    void PlaceReadout();
    QAction* NewAction(const char* name, const QString& caption, void (Tform1::*handler)());
    void AddToolButton(QToolBar* bar, QAction* action, const QString& hint, const QString& status);
    QString AskFileName(const QString& title, const QString& filter, bool save);
    // The file a save will write (`written` of the name chosen), empty when
    // cancelled or when the user keeps an existing file of that name.
    QString AskSaveTarget(const QString& title, const QString& filter,
                          const std::function<QString(const QString&)>& written);
    // Runs a handler so that an error it raises reaches the error box and
    // the program carries on.
    void Guarded(const std::function<void()>& handler);

    // The measurement database and its windows, opened on first use; a
    // database that cannot be opened is reported then, and tried again on
    // the next use. The windows go before the database.
    void EnsureDatabase();
    std::unique_ptr<MeasurementDatabase> database_;
    std::unique_ptr<TForm2> dataManager_;
    std::unique_ptr<TForm7> inputInformation_;
    std::unique_ptr<Texcelform> parameterOutput_;
    // What a link job hands back besides its own result.
    struct LinkReply {
        bool ok = false;
        int word = 0;
        uint8_t state = 0;
        bool conditionsRead = false;
        TConditions conditions;
        uint8_t unitSystem = 0;
        std::shared_ptr<TMeasurementRecord> record;  // a fetched measurement
    };
    // Runs `job` on the link thread; `done` runs here with its reply after
    // the link state has been taken over.
    void SubmitLink(std::function<LinkReply(TComToKX150&)> job, std::function<void(LinkReply&)> done);
    static LinkReply FetchJob(TComToKX150& link);
    void TakeMeasurement(const LinkReply& reply);
    void CreateCycle();
    void ShowPrompt(const QString& text);
    void ClosePrompt();
    void ShowIncomplete();
    void LinkHungUp(const QString& message);
    // A measurement fetched or downloaded from the tester is now the record's.
    void TookTesterMeasurement();
    // The .SRT save; true when the file was written.
    bool SaveMeasurementToFile();
    void OpenMeasurementFile(const QString& path);
    void RememberRecentFile(const QString& path);
    // The folder of a file chosen in a dialog is where the next one starts.
    void RememberDialogFolder(const QString& chosen);
    // The window's size and place: the last ones kept in Recent.ini, else
    // 1180 x 760 made to fit the screen's free area with its frame.
    void PlaceWindow();
    void FillRecentFilesMenu();
    void ShowActiveView();
    void ShowLinkState();
    // LevelEdit's text taken as the level c (Enter, focus out, the arrows); a
    // text that is not a level from 0 to 100 is reported once and replaced
    // by the last good one. False when it was refused.
    bool CommitLevel();

    TApplicationUi& ui_;
    std::unique_ptr<TLinkWorker> link_;
    std::unique_ptr<TDialogLinks> dialogLinks_;
    std::unique_ptr<TMeasuringCycle> cycle_;
    int linkJobs_ = 0;
    bool connecting_ = false;
    bool loading_ = false;  // the load sequence holds some actions disabled
    std::vector<std::pair<QWidget*, QString>> statusTexts_;
    RecentFiles recent_;  // recent files, the dialogs' folder, the window's place
    QString levelText_;        // LevelEdit's last committed level
    bool committingLevel_ = false;
    bool testerGone_ = false;  // the port hung up; cleared by a connect
    bool fromTester_ = false;  // the record holds a measurement from the tester
    bool measurementShown_ = false;  // the chart has shown a measurement: its view stays
    // What the title bar names: the file the measurement was opened from or
    // saved to, else where it came from.
    QString shownName_;
    void ShowTitle();
    // Says in the status bar where something was written.
    void ShowWritten(const QString& what, const QString& path);
    std::optional<TConditions> testerConditions_;  // unknown until a connect read them
};

}  // namespace rugolens::app
