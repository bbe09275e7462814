// The dialogs of a print job in Qt: Save As with its advanced options, the
// document properties, the confirm dialog for an existing file, and the
// messages. QtDocumentDialogs plugs them into the interface driver.
#pragma once

#include "printer/interface/Scrivex2.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QFileDialog;
class QFileIconProvider;

namespace scrivex::settings {

// The document-properties dialog on the job's texts; OK copies the edits back.
class DocumentPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    DocumentPropertiesDialog(DocumentProperties& properties, QWidget* parent = nullptr);

private:
    DocumentProperties& properties_;
    QLineEdit* title_;
    QLineEdit* subject_;
    QLineEdit* author_;
    QPlainTextEdit* keywords_;
    QLineEdit* creator_;
};

// The confirm dialog: insert, append or overwrite (checked at start). Append
// and insert are offered only when the merge library is there.
class ConfirmDialog : public QDialog {
    Q_OBJECT
public:
    ConfirmDialog(bool mergeAvailable, QWidget* parent = nullptr);
    ExistingFileAction action() const;

private:
    QRadioButton* insert_;
    QRadioButton* append_;
    QRadioButton* overwrite_;
};

// Save As for the PDF, with "advanced options" opening the document properties.
// Made by the caller so it can be shown, or looked at, before it runs.
// `folder` is where it opens; empty: where the file dialog would. `icons`,
// when given, names the files' icons and types (a program that holds record
// locks on files of the folder passes one that never opens them).
QFileDialog* makeSaveAsDialog(const QString& suggestedName, DocumentProperties* properties, QWidget* parent,
                              const QString& folder = {}, QFileIconProvider* icons = nullptr);

class QtDocumentDialogs final : public DocumentDialogs {
public:
    explicit QtDocumentDialogs(bool mergeAvailable, QWidget* owner = nullptr)
        : mergeAvailable_(mergeAvailable), owner_(owner) {}
    void setDocument(DocumentProperties* properties) override { properties_ = properties; }
    // The folder Save As opens in; empty: the file dialog's own choice.
    void setStartFolder(const QString& folder) { startFolder_ = folder; }
    // The icons and types Save As shows; none: the file dialog's own.
    void setIconProvider(QFileIconProvider* icons) { icons_ = icons; }
    std::optional<std::u16string> saveAs(std::u16string_view suggestedName) override;
    std::optional<ExistingFileAction> confirmExisting(std::u16string_view target) override;
    void reportUnusable(std::u16string_view target) override;
    bool documentProperties(DocumentProperties& properties) override;
    void reportMergeFailed(std::u16string_view target, std::u16string_view kept) override;

private:
    bool mergeAvailable_;
    QWidget* owner_;
    DocumentProperties* properties_ = nullptr;
    QString startFolder_;
    QFileIconProvider* icons_ = nullptr;
};

// Installs the translation the user's locale asks for: the pages' own texts
// for Chinese, English for every other language. `locale` empty: the system's.
void installTranslation(const QString& locale = {});

}  // namespace scrivex::settings
