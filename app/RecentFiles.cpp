/*
 * Keeps the recent-file list, the file dialogs' last folder and a window geometry in Recent.ini
 * under the data directory. The constructor loads them. Remember and Forget change only the list
 * in memory, so Store must be called to keep those changes. RememberFolder writes at once whenever
 * the folder changes.
 */
#include "app/RecentFiles.h"

#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>
#include <string>

namespace rugolens::app {
namespace {

// A path an INI line can hold and give back unchanged.
bool Storable(const QString& path) {
    return !path.isEmpty() && path.trimmed() == path && !path.contains(QLatin1Char('\n')) &&
           !path.contains(QLatin1Char('\r'));
}

}  // namespace

RecentFiles::RecentFiles(std::filesystem::path dataDir) : dataDir_(std::move(dataDir)) {
    const IniFile ini(dataDir_ / "Recent.ini");
    for (int i = 1; i <= kMaximum; ++i) {
        const std::optional<std::string> v = ini.Find("Recent", "File" + std::to_string(i));
        // Empty and repeated entries are skipped, so the loaded list has no duplicates.
        if (!v || v->empty()) continue;
        const QString path = QFile::decodeName(QByteArray::fromStdString(*v));
        if (!files_.contains(path)) files_.append(path);
    }
    if (const std::optional<std::string> v = ini.Find("Dialogs", "Folder"))
        folder_ = QFile::decodeName(QByteArray::fromStdString(*v));
    if (const std::optional<std::string> v = ini.Find("Window", "Geometry"))
        geometry_ = QByteArray::fromBase64(QByteArray::fromStdString(*v));
}

bool RecentFiles::Remember(const QString& path) {
    // Paths are stored in absolute form, so a relative name for a listed file matches its entry.
    // Opening a listed file moves it to the front, and one more than kMaximum drops the oldest.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (!Storable(absolute)) return false;
    files_.removeAll(absolute);
    files_.prepend(absolute);
    while (files_.size() > kMaximum) files_.removeLast();
    return true;
}

void RecentFiles::Forget(const QString& path) {
    // This matches the exact text, and the list holds absolute paths.
    files_.removeAll(path);
}

QString RecentFiles::DialogFolder() const {
    // A remembered folder that no longer exists falls back to dataDir/file, created if needed, and
    // then to the data directory itself.
    if (!folder_.isEmpty() && QFileInfo(folder_).isDir()) return folder_;
    const QString files = QString::fromStdString((dataDir_ / "file").string());
    if (QDir().mkpath(files)) return files;
    return QString::fromStdString(dataDir_.string());
}

void RecentFiles::RememberFolder(const QString& chosen) {
    if (chosen.isEmpty()) return;
    const QString used = QFileInfo(chosen).absolutePath();
    if (used == folder_ || !Storable(used)) return;
    folder_ = used;
    Store();
}

void RecentFiles::Store() const {
    IniFile ini(dataDir_ / "Recent.ini");
    for (int i = 1; i <= kMaximum; ++i) {
        const std::string key = "File" + std::to_string(i);
        // Keys beyond the list are erased, so a shorter list leaves no old entries to load.
        if (i <= files_.size())
            ini.WriteString("Recent", key, QFile::encodeName(files_[i - 1]).toStdString());
        else
            ini.EraseKey("Recent", key);
    }
    if (!folder_.isEmpty()) ini.WriteString("Dialogs", "Folder", QFile::encodeName(folder_).toStdString());
    if (!geometry_.isEmpty()) ini.WriteString("Window", "Geometry", geometry_.toBase64().toStdString());
    ini.Save();
}

}  // namespace rugolens::app
