// What the desktop program remembers between runs, kept in Recent.ini of the
// data directory (SysCfg.ini is the configuration a person edits; the
// program leaves it alone): the measurement files opened or saved last, the
// most recent first; the folder the file dialogs used last; the main
// window's size and place. Paths are stored as the file system's bytes.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>

namespace rugolens::app {

class RecentFiles {
public:
    static constexpr int kMaximum = 8;

    // Reads Recent.ini of `dataDir`; a missing or unreadable one is empty.
    explicit RecentFiles(std::filesystem::path dataDir);

    const QStringList& Files() const { return files_; }
    // `path` made absolute and put first; false (and nothing kept) when an
    // INI line could not give it back unchanged.
    bool Remember(const QString& path);
    void Forget(const QString& path);

    // The folder the next file dialog starts in: the last one used, else the
    // data directory's file/ (made when missing).
    QString DialogFolder() const;
    // The folder of a file chosen in a dialog; an empty choice changes nothing.
    void RememberFolder(const QString& chosen);

    QByteArray Geometry() const { return geometry_; }
    void SetGeometry(const QByteArray& geometry) { geometry_ = geometry; }

    // Writes Recent.ini, after reading it again so that what another copy of
    // the program wrote meanwhile stays. A data directory that cannot be
    // written only loses the list.
    void Store() const;

private:
    std::filesystem::path dataDir_;
    QStringList files_;
    QString folder_;
    QByteArray geometry_;
};

}  // namespace rugolens::app
