// The main window's actions, its menu bar and its two toolbars. The actions
// carry no handlers: the window connects them. Hovering a toolbar button
// says what it does in the status bar's first pane (Hint).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;
class QToolBar;
class QWidget;

namespace rugolens {
class TRoughnessChart;
}

namespace rugolens::app {

class TMainActions final : public QObject {
    Q_OBJECT
public:
    // Builds the actions and puts the menus and toolbars into `window`.
    explicit TMainActions(QMainWindow& window);

    // What the actions' enabling follows.
    struct State {
        int link = 0;            // the link state of the instrument
        bool connecting = false;
        bool loading = false;    // the load sequence holds some actions off
        uint8_t dataValid = 0;   // the record's
        bool assistLine = false, zoom = false, cancelZoom = false;  // the chart's
    };
    void Enable(const State& state);
    // Checks the view the chart shows.
    void ShowActiveView(TRoughnessChart& chart);
    // Manage | Recent files, the most recent first.
    void FillRecentFiles(const QStringList& files);
    // The status texts of the toolbar buttons.
    QStringList Hints() const;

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
    QAction* ExportTextFile;
    QAction* OutputWavedata;
    QAction* online;
    QAction* OpenDataManager;
    QAction* SaveData;
    QAction* ExportSpreadsheet;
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
    QAction* ExitProgram;
    // The views: one checked, the chart's.
    QActionGroup* CurveViews;
    QToolBar* StandardBar;  // "Standard"
    QToolBar* CommunicationBar;  // "Communication"

signals:
    void Hint(const QString& text);
    void RecentFileChosen(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* NewAction(const char* name, const QString& caption);
    void CreateMenus(QMainWindow& window);
    void CreateToolBars(QMainWindow& window);
    void AddToolButton(QToolBar* bar, QAction* action, const QString& hint, const QString& status);

    QMenu* RecentFilesMenu = nullptr;
    std::vector<std::pair<QWidget*, QString>> hints_;
};

}  // namespace rugolens::app
