/*
 * Opens, saves and exports measurement files for the main window. Each file name comes through
 * AskFileName, from the askName hook or a quiet dialog in the last folder, which remembers the
 * folder chosen. Saves and exports then go through AskSaveTarget, which adds the extension the
 * write will add and asks before replacing an existing file. An open or save that returns normally
 * adds the path to the recent list, signals RecentChanged and stores the list, then signals Opened
 * or Saved. Each write signals Written with a label for the status bar.
 */
#include "app/MeasurementFiles.h"

#include "analysis/MeasurementRecord.h"
#include "app/ApplicationUi.h"
#include "app/RecentFiles.h"
#include "database/QuietFileDialog.h"
#include "files/MeasurementFile.h"
#include "files/TextExport.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace rugolens::app {
namespace {

const QString kSrtFilter = QStringLiteral("Roughness data (*.SRT);;All files (*)");
const QString kTxtFilter = QStringLiteral("Text files (*.txt);;All files (*)");

// The exports append ".txt" unless the name ends in exactly that.
QString TxtTarget(const QString& chosen) {
    return QString::fromStdString(TxtFileName(chosen.toStdString()));
}

}  // namespace

// Only the file name part is checked, and with case: "run1.SRT" stays as it is, while "run1.srt"
// becomes "run1.srt.SRT".
QString SrtFileName(const QString& chosen) {
    return QFileInfo(chosen).fileName().endsWith(QStringLiteral(".SRT"), Qt::CaseSensitive)
               ? chosen
               : chosen + QStringLiteral(".SRT");
}

TMeasurementFiles::TMeasurementFiles(TMeasurementRecord& record, RecentFiles& recent, TApplicationUi& ui,
                                     QWidget* window)
    : QObject(window), record_(record), recent_(recent), ui_(ui), window_(window) {}

QString TMeasurementFiles::AskFileName(const QString& title, const QString& filter, bool save) {
    // The dialog cannot know the extension the save adds; AskSaveTarget asks
    // about the file that is really written.
    const QString chosen =
        askName ? askName(title, filter, save)
                : AskFileNameQuietly(window_, title, recent_.DialogFolder(), filter, save,
                                     save ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
    recent_.RememberFolder(chosen);
    return chosen;
}

// Returns an empty string when the dialog is cancelled or the user declines to replace the file.
// E.g. "run1" with SrtFileName is checked and returned as "run1.SRT".
QString TMeasurementFiles::AskSaveTarget(const QString& title, const QString& filter,
                                         const std::function<QString(const QString&)>& written) {
    const QString chosen = AskFileName(title, filter, true);
    if (chosen.isEmpty()) return {};
    const QString path = written(chosen);
    if (QFileInfo::exists(path) &&
        !ui_.Ask(QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(QDir::toNativeSeparators(path))))
        return {};
    return path;
}

void TMeasurementFiles::Remember(const QString& path) {
    // Nothing is signalled or stored when the recent list did not change.
    if (!recent_.Remember(path)) return;
    emit RecentChanged();
    recent_.Store();
}

void TMeasurementFiles::Open() {
    const QString name = AskFileName(QStringLiteral("Open measurement file"), kSrtFilter, false);
    // A typed name that does not exist is ignored without a message.
    if (name.isEmpty() || !QFileInfo::exists(name)) return;
    OpenPath(name);
}

void TMeasurementFiles::OpenRecent(const QString& path) {
    // A recent entry that is no longer a file is dropped from the list, and the list is stored at
    // once, before the error is shown.
    if (!QFileInfo(path).isFile()) {
        recent_.Forget(path);
        emit RecentChanged();
        recent_.Store();
        ui_.Error(QStringLiteral("%1 no longer exists; it is taken off the list of recent files.")
                      .arg(QDir::toNativeSeparators(path)));
        return;
    }
    OpenPath(path);
}

void TMeasurementFiles::OpenPath(const QString& path) {
    // If loading throws, the path is neither remembered nor signalled as opened.
    LoadMeasurementFile(record_, QFile::encodeName(path).toStdString());
    Remember(path);
    emit Opened(path);
}

bool TMeasurementFiles::Save() {
    const QString path = AskSaveTarget(QStringLiteral("Save measurement file"), kSrtFilter, SrtFileName);
    if (path.isEmpty()) return false;
    SaveMeasurementFile(record_, QFile::encodeName(path).toStdString());
    Remember(path);
    emit Saved(path);
    emit Written(QStringLiteral("Measurement"), path);
    return true;
}

void TMeasurementFiles::ExportText() {
    const QString path = AskSaveTarget(QStringLiteral("Export to a text file"), kTxtFilter, TxtTarget);
    if (path.isEmpty()) return;
    // Unlike the .SRT save, text exports are neither remembered as recent files nor signalled as
    // Saved.
    SaveTxtExport(record_, path.toStdString());
    emit Written(QStringLiteral("Text export"), path);
}

void TMeasurementFiles::ExportWave() {
    const QString path = AskSaveTarget(QStringLiteral("Export wave data"), kTxtFilter, TxtTarget);
    if (path.isEmpty()) return;
    SaveWaveData(record_, path.toStdString());
    emit Written(QStringLiteral("Wave data"), path);
}

}  // namespace rugolens::app
