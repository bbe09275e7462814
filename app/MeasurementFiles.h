// The main window's files: opening and saving .SRT measurement files, the
// text and wave-data exports, and the recent files they make. Each file
// dialog starts in the folder the last one was left in. A save that would
// replace a file asks first; nothing is written when the user keeps it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace rugolens {
class TMeasurementRecord;
}

namespace rugolens::app {

class RecentFiles;
class TApplicationUi;

// The name a measurement file is saved under: ".SRT" is appended unless the
// name already ends in exactly that (so "a.srt" becomes "a.srt.SRT").
QString SrtFileName(const QString& chosen);

class TMeasurementFiles final : public QObject {
    Q_OBJECT
public:
    TMeasurementFiles(TMeasurementRecord& record, RecentFiles& recent, TApplicationUi& ui, QWidget* window);

    // Asks for a file name; an empty result means cancelled. The file dialog
    // unless set.
    std::function<QString(const QString& title, const QString& filter, bool save)> askName;

    // Asks for a file and opens it.
    void Open();
    // Opens a file of the recent list; one that is gone is reported and
    // dropped from the list.
    void OpenRecent(const QString& path);
    // Asks for a name and saves; true when the file was written.
    bool Save();
    void ExportText();
    void ExportWave();
    QString AskFileName(const QString& title, const QString& filter, bool save);

signals:
    void Opened(const QString& path);
    void Saved(const QString& path);
    // A file was written: a measurement, an export.
    void Written(const QString& what, const QString& path);
    void RecentChanged();

private:
    void OpenPath(const QString& path);
    void Remember(const QString& path);
    // The file a save will write (`written` of the name chosen), empty when
    // cancelled or when the user keeps an existing file of that name.
    QString AskSaveTarget(const QString& title, const QString& filter,
                          const std::function<QString(const QString&)>& written);

    TMeasurementRecord& record_;
    RecentFiles& recent_;
    TApplicationUi& ui_;
    QWidget* window_;
};

}  // namespace rugolens::app
