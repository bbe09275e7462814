// The main window: the current measurement (value panel, date, chart and
// status bar) and every user action, from the menu and two toolbars. It
// also runs the measuring cycle: the status poll `TimergetState` fetches a
// finished measurement and sets DataReady, the display timer `Timer2` shows
// it.
#pragma once

#include "charts/RoungnessChart.h"
#include "instrument/ComToKX150.h"

#include <QMainWindow>
#include <QString>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTimer;
class QToolBar;
class QUrl;

namespace rugolens::app {

class TAboutBox;
class TAbValueInd;
class TApplicationUi;
class TfmPromptUnit;
class TUpDown;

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
    TRoungnessChart* RoungnessChart1;
    // The material-ratio readout, a strip at the right of the chart.
    QLabel* Label6;      // "c: %Rt"
    QLineEdit* Edit1;    // level c in percent
    QLabel* Label9;      // "C:" and the height unit
    QLineEdit* Edit3;
    QLabel* Label7;      // "Rmr: %"
    QLineEdit* Edit2;    // material ratio at c
    QLabel* Label10;     // "step:"
    QLineEdit* Edit5;    // step of UpDown1
    TUpDown* UpDown1 = nullptr;
    TUpDown* UpDown2 = nullptr;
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
    QAction* InportDataFromFile;
    QAction* ExportDataToFile;
    QAction* OutPutTxtfile;
    QAction* OutputWavedata;
    QAction* online;
    QAction* OpenDataManager;
    QAction* SaveData;
    QAction* outputexcel;
    QAction* PrintView;
    QAction* UnfilterCurve;
    QAction* RounessCurve;
    QAction* RAndUnfCurve;
    QAction* TPCurve;
    QAction* Rkmr;
    QAction* ShowAsistLine;
    QAction* HideAsistLine;
    QAction* ZoomScale;
    QAction* CancleAutoScale;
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
    QAction* Rk05curve1;       // hidden
    QAction* limit1;           // hidden
    QAction* ToolButton8;      // hidden tool button of `online`
    QAction* ToolButton19;     // hidden tool button of `OutputWavedata`

    // Handlers.
    void StartConnectExecute();
    void StopConnectExecute();
    void RunMeasureExecute();
    void LoadDataExecute();
    void ResetExecute();
    void InportDataFromFileExecute();
    void ExportDataToFileExecute();
    void OutPutTxtfileExecute();
    void OutputWavedataExecute();
    void OpenHelpExecute();
    void AboutExecute();
    void UnfilterCurveExecute();
    void RounessCurveExecute();
    void RAndUnfCurveExecute();
    void TPCurveExecute();
    void RkmrExecute();
    void ShowAsistLineExecute();
    void HideAsistLineExecute();
    void ZoomScaleExecute();
    void CancleAutoScaleExecute();
    void ScreenAllExecute();
    void DefaultViewPortExecute();
    void Edit1Change();
    void UpDown1Click(bool up);
    void UpDown2Click(bool up);
    void RoungnessChart1PositionReadout(const TPositionReadout& readout);
    void TimergetStateTimer();
    void Timer2Timer();
    void ActionList1Update();

    // The display step: chart, date, value panel and status bar, when the
    // record holds a valid measurement.
    void ShowMeasurement();
    void RefreshStatusBar();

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
    void CreateActions();
    void CreateMenus();
    void CreateToolBars();
    void CreateCentralArea();
    void CreateStatusBar();
    void CreateReadout();
    // Shows the readout controls the chart's view asks for, at the right of
    // the chart area.
    void PlaceReadout();
    QAction* NewAction(const char* name, const QString& caption, void (Tform1::*handler)());
    // An action whose window is not part of this program yet.
    QAction* PendingAction(const char* name, const QString& caption);
    void NotAvailable(const QString& what);
    void AddToolButton(QToolBar* bar, QAction* action, const QString& hint, const QString& status);
    QString AskFileName(const QString& title, const QString& filter, bool save);
    // The file a save will write (`written` of the name chosen), empty when
    // cancelled or when the user keeps an existing file of that name.
    QString AskSaveTarget(const QString& title, const QString& filter,
                          const std::function<QString(const QString&)>& written);
    // Runs a handler so that an error it raises reaches the error box and
    // the program carries on.
    void Guarded(const std::function<void()>& handler);

    TApplicationUi& ui_;
    bool loading_ = false;  // the load sequence holds some actions disabled
    std::vector<std::pair<QWidget*, QString>> statusTexts_;
};

}  // namespace rugolens::app
