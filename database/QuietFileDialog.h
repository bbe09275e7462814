// File dialogs that never open the files they list.
//
// SQLite guards the database file with POSIX record locks, and such a lock
// belongs to the whole process: closing *any* descriptor of the file in the
// process releases it. Qt's own file dialog opens every file of the folder it
// shows to guess its type from the first bytes (for the icon and the Type
// column), so showing file/ once left the program without its locks; another
// program then took the database for unused, checkpointed it and removed the
// -wal and -shm files the program still wrote to, and rows stored afterwards
// were lost.
//
// These dialogs tell file types by the name alone and never use the
// platform's native dialog (which would sniff the files just the same from
// inside this process). Every dialog of a program that holds the database
// open goes through here.
#pragma once

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QString>

namespace rugolens {

// Icons and type names from the file name; a file's contents are never read.
class NameOnlyIconProvider final : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        return QFileIconProvider::icon(info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QStringLiteral("Folder");
        const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.isDefault() ? QStringLiteral("File") : mime.comment();
    }
};

// One provider for every dialog of the program.
inline QFileIconProvider* NameOnlyIcons() {
    static NameOnlyIconProvider provider;
    return &provider;
}

// Prepares a dialog made elsewhere: name-only types, never the native dialog.
inline void MakeQuiet(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(NameOnlyIcons());
}

// QFileDialog::getOpenFileName and getSaveFileName without reading any file
// of the folder shown. Empty when cancelled. The icon provider is set before
// the folder, so not even the first listing reads a file.
inline QString AskFileNameQuietly(QWidget* parent, const QString& title, const QString& folderOrFile,
                                  const QString& filter, bool save,
                                  QFileDialog::Options options = QFileDialog::Options()) {
    QFileDialog dialog(parent, title);
    MakeQuiet(dialog);
    dialog.setOptions(dialog.options() | options);
    dialog.setNameFilter(filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QFileInfo start(folderOrFile);
    if (!folderOrFile.isEmpty() && !start.isDir()) {
        dialog.setDirectory(start.absolutePath());
        dialog.selectFile(start.fileName());
    } else {
        dialog.setDirectory(folderOrFile);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.first();
}

}  // namespace rugolens
