// The main window: the current measurement (value panel, chart and status
// bar) and every user action. It assembles parts it owns privately: the
// actions, menus and toolbars (app/MainActions), the chart area
// (app/ChartPanel), the value panel (app/ValuePanel), the session with the
// tester (app/TesterSession: the link thread and the measuring cycle, which
// only signal the window) and the recent files (app/RecentFiles). The window
// never waits on the serial line.
#pragma once

#include "app/MeasurementFiles.h"
#include "app/RecentFiles.h"
#include "instrument/ComToKX150.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QUrl;

namespace rugolens::report {
class TForm4;
}  // namespace rugolens::report

namespace rugolens::app {

class TAboutBox;
class TApplicationUi;
class TChartPanel;
class TDatabaseWindows;
class TDialogLinks;
class TInstrumentDialogs;
class TMainActions;
class TMainStatusBar;
class TTesterSession;
class TValuePanel;
class PromptWindow;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Rugolens of Surface Roughness Tester  V1.1";
    static constexpr int kStatusPanels = 6;
    static constexpr int kRecentFiles = RecentFiles::kMaximum;

    // `programDir` is the data directory: SysCfg.ini, file/, paper/, help/.
    MainWindow(TComToKX150& instrument, TApplicationUi& ui, std::filesystem::path programDir,
           QWidget* parent = nullptr);
    ~MainWindow() override;

    // The --database option: the database to use instead of SysCfg.ini's.
    void SetDatabaseOption(std::optional<std::string> option);
    // Milliseconds per unit of the online dialog's interval (a minute).
    int OnlineIntervalUnitMs = 60000;
    // Asks for a file name; an empty result means cancelled. Tests replace it.
    using FileNameHook = std::function<QString(const QString& title, const QString& filter, bool save)>;
    FileNameHook fileNameHook;
    // Opens a document with the desktop's program for it. Tests replace it.
    std::function<bool(const QUrl&)> openDocumentHook;

    // The current measurement was saved to a file or stored in the database
    // since it was loaded, fetched or downloaded.
    bool Stored() const { return Stored_ != 0; }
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
    // The actions' enabling, the checked view, the link pane and the title,
    // from the link state and the record as they are now.
    void UpdateActions();

    // The text of the status bar panel `i`.
    QString StatusText(int i) const;
    QStringList RecentFileList() const { return recent_.Files(); }
    // The folder the next file dialog starts in: the last one used, else the
    // data directory's file/.
    QString FileDialogFolder() const { return recent_.DialogFolder(); }

protected:
    // Closing the main window ends the program, whatever else is open.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class TDialogLinks;
    void ConnectActions();
    void ConnectSession();
    void ConnectFiles();
    void ShowTitle();
    // The window's size and place: the last ones kept in Recent.ini, else
    // 1180 x 760 made to fit the screen's free area with its frame.
    void PlaceWindow();
    // Runs a handler so that an error it raises reaches the error box and
    // the program carries on.
    void Guarded(const std::function<void()>& handler);

    // The handlers of the actions.
    void PrintViewExecute();
    void OpenHelpExecute();
    void ShowPrompt(const QString& text);
    // A measurement fetched or downloaded from the tester is now the record's.
    void TookTesterMeasurement();
    // Something other than the tester's measurement is shown: `name` in the title.
    void ShowOther(const QString& name);

    std::filesystem::path ProgramDirectory;
    TComToKX150& Instrument;
    TApplicationUi& ui_;
    RecentFiles recent_;  // recent files, the dialogs' folder, the window's place
    // 1 after the current measurement was saved or stored; 0 after a new one
    // was loaded, fetched or downloaded.
    uint8_t Stored_ = 0;
    bool fromTester_ = false;        // the record holds a measurement from the tester
    bool measurementShown_ = false;  // the chart has shown a measurement: its view stays
    // What the title bar names: the file the measurement was opened from or
    // saved to, else where it came from.
    QString shownName_;

    TMainActions* actions_;
    TChartPanel* chart_;
    TValuePanel* values_;
    TMainStatusBar* status_;
    TTesterSession* session_;
    TMeasurementFiles* files_;
    TDatabaseWindows* database_;
    PromptWindow* promptWindow_;
    TAboutBox* aboutBox_;
    report::TForm4* reportWindow_ = nullptr;  // the report window "Preview"
    std::unique_ptr<TDialogLinks> dialogLinks_;
    TInstrumentDialogs* dialogs_;
};

}  // namespace rugolens::app
