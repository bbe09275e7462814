/*
 * Builds the Qt dialogs and messages a print job uses: a non-native save-as dialog that can open a
 * document-properties form, a confirm dialog for an existing target PDF, and warning boxes.
 * QtDocumentDialogs puts these behind one interface and converts between the job's UTF-16 strings
 * and QString. DocumentPropertiesDialog edits a DocumentProperties in place and writes back only
 * on OK. installTranslation swaps the single English translator in or out by locale, and registers
 * the compiled translation resource before loading it.
 */
#include "printer/settings-ui/JobDialogs.h"
#include "printer/settings-ui/Translation.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <memory>

// The compiled translations are a resource of this static library.
static void loadTranslationResources() { Q_INIT_RESOURCE(scrivex_translations); }

namespace scrivex::settings {

namespace {

// Both helpers copy UTF-16 code units as they are, with lengths counted in code units, so neither
// direction re-encodes.
QString qstring(std::u16string_view s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string u16(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

QLineEdit* field(const QString& value, int maxLength, int id, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    // The control is named "c" followed by its id, and maxLength caps its text both when first
    // shown and as typed.
    e->setObjectName(QStringLiteral("c%1").arg(id));
    e->setMaxLength(maxLength);
    e->setText(value.left(maxLength));
    return e;
}

}  // namespace

DocumentPropertiesDialog::DocumentPropertiesDialog(DocumentProperties& p, QWidget* parent)
    : QDialog(parent), properties_(p) {
    setWindowTitle(ScrivexSettings::tr("文档属性"));
    auto* form = new QFormLayout(this);
    title_ = field(qstring(p.title), TitleUnits, 1003, this);
    subject_ = field(qstring(p.subject), SubjectUnits, 1004, this);
    author_ = field(qstring(p.author), AuthorUnits, 1005, this);
    // A QPlainTextEdit has no length limit, so the keywords are cut to KeywordsUnits only when OK
    // is pressed.
    keywords_ = new QPlainTextEdit(qstring(p.keywords), this);
    keywords_->setObjectName(QStringLiteral("c1006"));
    keywords_->setFixedHeight(60);
    creator_ = field(qstring(p.creator), CreatorUnits, 1007, this);
    form->addRow(ScrivexSettings::tr("标题:"), title_);
    form->addRow(ScrivexSettings::tr("主题:"), subject_);
    form->addRow(ScrivexSettings::tr("作者:"), author_);
    form->addRow(ScrivexSettings::tr("关键字:"), keywords_);
    form->addRow(ScrivexSettings::tr("创建者:"), creator_);
    form->addRow(QStringLiteral("PDF &Producer:"), new QLabel(qstring(ProducerName), this));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ScrivexSettings::tr("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(ScrivexSettings::tr("取消"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    // Fields are copied back only on accept; cancelling leaves the caller's properties untouched.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        properties_.title = u16(title_->text());
        properties_.subject = u16(subject_->text());
        properties_.author = u16(author_->text());
        properties_.keywords = u16(keywords_->toPlainText().left(KeywordsUnits));
        properties_.creator = u16(creator_->text());
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

ConfirmDialog::ConfirmDialog(bool mergeAvailable, QWidget* parent) : QDialog(parent) {
    setWindowTitle(ScrivexSettings::tr("确认"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(ScrivexSettings::tr("目标PDF文件已存在, 请选择:"), this));
    insert_ = new QRadioButton(ScrivexSettings::tr("插入到当前文件的开头"), this);
    append_ = new QRadioButton(ScrivexSettings::tr("附加到当前文件的结尾"), this);
    overwrite_ = new QRadioButton(ScrivexSettings::tr("覆盖当前文件"), this);
    insert_->setObjectName(QStringLiteral("c1007"));
    append_->setObjectName(QStringLiteral("c1001"));
    overwrite_->setObjectName(QStringLiteral("c1000"));
    // Without merging, only Overwrite can be picked. It is checked by default, so action() then
    // returns Overwrite.
    insert_->setEnabled(mergeAvailable);
    append_->setEnabled(mergeAvailable);
    overwrite_->setChecked(true);
    for (QRadioButton* b : {insert_, append_, overwrite_}) layout->addWidget(b);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ScrivexSettings::tr("确定(&O)"), QDialogButtonBox::AcceptRole);
    buttons->addButton(ScrivexSettings::tr("取消(&C)"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Anything other than Append or Insert, including no choice, maps to Overwrite.
ExistingFileAction ConfirmDialog::action() const {
    if (append_->isChecked()) return ExistingFileAction::Append;
    if (insert_->isChecked()) return ExistingFileAction::Insert;
    return ExistingFileAction::Overwrite;
}

QFileDialog* makeSaveAsDialog(const QString& suggestedName, DocumentProperties* properties, QWidget* parent,
                              const QString& folder, QFileIconProvider* icons) {
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);  // the advanced button lives in our own dialog
    if (icons != nullptr) dialog->setIconProvider(icons);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilters({ScrivexSettings::tr("PDF File(*.pdf)"), ScrivexSettings::tr("All Files(*.*)")});
    if (!folder.isEmpty()) dialog->setDirectory(folder);
    dialog->selectFile(suggestedName);
    if (properties != nullptr) {
        auto* advanced = new QPushButton(ScrivexSettings::tr("高级选项(&A)..."), dialog);
        advanced->setObjectName(QStringLiteral("c1008"));
        // The button goes in a new row under the dialog's own grid, across all its columns. If the
        // layout is not a grid, the button is created but not placed.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
            grid->addWidget(advanced, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignLeft);
        // The lambda keeps the raw properties pointer, so that object must outlive the dialog. The
        // properties form opens modally over the file dialog.
        QObject::connect(advanced, &QPushButton::clicked, dialog, [dialog, properties] {
            DocumentPropertiesDialog(*properties, dialog).exec();
        });
    }
    // The dialog is returned unshown; the caller runs it and decides when to delete it.
    return dialog;
}

std::optional<std::u16string> QtDocumentDialogs::saveAs(std::u16string_view suggestedName) {
    // unique_ptr deletes the dialog when this function returns, even though owner_ is also its
    // parent.
    std::unique_ptr<QFileDialog> dialog(makeSaveAsDialog(qstring(suggestedName), properties_, owner_, startFolder_, icons_));
    // Cancel or an empty selection yields nullopt; otherwise the first selected path is returned.
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return u16(dialog->selectedFiles().front());
}

std::optional<ExistingFileAction> QtDocumentDialogs::confirmExisting(std::u16string_view) {
    // The target path is not used; which choices are offered depends only on mergeAvailable_.
    ConfirmDialog dialog(mergeAvailable_, owner_);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.action();
}

void QtDocumentDialogs::reportUnusable(std::u16string_view target) {
    QMessageBox::warning(owner_, ScrivexSettings::tr("出现了一个未知错误"), ScrivexSettings::tr("打开输入的PDF文件失败") + "\n" + qstring(target));
}

bool QtDocumentDialogs::documentProperties(DocumentProperties& properties) {
    return DocumentPropertiesDialog(properties, owner_).exec() == QDialog::Accepted;
}

void QtDocumentDialogs::reportMergeFailed(std::u16string_view target, std::u16string_view kept) {
    QMessageBox::warning(owner_, ScrivexSettings::tr("错误"),
                         ScrivexSettings::tr("新页面无法合并到 %1，已保存在 %2。").arg(qstring(target), qstring(kept)));
}

void installTranslation(const QString& locale) {
    // A single static pointer tracks the translator this function installed. Each call removes and
    // frees it first, so repeated calls never stack translators.
    static QTranslator* installed = nullptr;
    if (installed != nullptr) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
        installed = nullptr;
    }
    // An empty locale string means the system locale.
    const QLocale chosen = locale.isEmpty() ? QLocale::system() : QLocale(locale);
    // Chinese locales return with no translator installed, so the source strings are shown as
    // written.
    if (chosen.language() == QLocale::Chinese) return;  // the texts are written in Chinese
    // The resource must be registered before the ":/" path below can be read. If loading fails,
    // the translator is freed and none stays installed.
    loadTranslationResources();
    auto* translator = new QTranslator;
    if (translator->load(QStringLiteral(":/scrivex/translations/scrivex_en.qm"))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

}  // namespace scrivex::settings
