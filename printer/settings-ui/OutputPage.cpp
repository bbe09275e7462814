// The Output options page: where files go and what happens to an existing file.
#include "printer/settings-ui/SettingsPages.h"

#include "printer/settings-ui/SettingsPageParts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace scrivex::settings {

using namespace parts;

// ---- Output options ----

OutputPage::OutputPage(const PdfDevMode& r, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    // The ids 0, 1 and 2 passed to addButton are what outputDestination stores and what
    // updateState tests, so their order must stay fixed.
    destination_ = new QButtonGroup(this);
    auto* ask = named(new QRadioButton(ScrivexSettings::tr("提示文件名(显示另存为对话框)"), this), 1000);
    auto* toFolder = named(new QRadioButton(ScrivexSettings::tr("输出PDF到文件夹"), this), 1001);
    auto* toFile = named(new QRadioButton(ScrivexSettings::tr("输出PDF到文件:"), this), 1007);
    destination_->addButton(ask, 0);
    destination_->addButton(toFolder, 1);
    destination_->addButton(toFile, 2);
    // Both path edits take at most 259 characters. The browse buttons cut a chosen path to the
    // same length, so a picked path fits what could be typed.
    folder_ = edit(1051, 259, this);
    file_ = edit(1052, 259, this);
    folderButton_ = named(new QPushButton(QStringLiteral("..."), this), 1016);
    fileButton_ = named(new QPushButton(QStringLiteral("..."), this), 1017);
    folderNote_ = named(new QLabel(ScrivexSettings::tr("输出的PDF文件名将与来源文档相同，除了扩展名 .PDF"), this), 1077);
    fileNote_ = named(new QLabel(ScrivexSettings::tr("PDF文件将用以上目录和文件名输出。"), this), 1078);

    auto* destinationBox = new QGroupBox(ScrivexSettings::tr("输出"), this);
    auto* dg = new QGridLayout(destinationBox);
    dg->addWidget(ask, 0, 0, 1, 2);
    dg->addWidget(toFolder, 1, 0, 1, 2);
    dg->addWidget(folder_, 2, 0);
    dg->addWidget(folderButton_, 2, 1);
    dg->addWidget(folderNote_, 3, 0, 1, 2);
    dg->addWidget(toFile, 4, 0, 1, 2);
    dg->addWidget(file_, 5, 0);
    dg->addWidget(fileButton_, 5, 1);
    dg->addWidget(fileNote_, 6, 0, 1, 2);
    layout->addWidget(destinationBox);

    existing_ = new QButtonGroup(this);
    auto* existingBox = new QGroupBox(ScrivexSettings::tr("覆盖选项"), this);
    auto* eg = new QGridLayout(existingBox);
    // QT_TRANSLATE_NOOP only marks the texts for the translation tools, and text() translates each
    // one when its button is made. The position in the array is the value stored in
    // existingFileAction.
    const std::pair<int, const char*> choices[] = {{1008, QT_TRANSLATE_NOOP("ScrivexSettings", "显示覆盖确认选项")},
        {1090, QT_TRANSLATE_NOOP("ScrivexSettings", "直接覆盖文件不予提示")},
        {1014, QT_TRANSLATE_NOOP("ScrivexSettings", "附加到当前文件的结尾")},
        {1028, QT_TRANSLATE_NOOP("ScrivexSettings", "插入到当前文件的开头")}};
    for (int i = 0; i < 4; ++i) {
        auto* b = named(new QRadioButton(text(choices[i].second), existingBox), choices[i].first);
        existing_->addButton(b, i);
        // The four ids fill a two-by-two grid. For example, id 2 goes to row 1, column 0.
        eg->addWidget(b, i / 2, i % 2);
        // Append and insert, ids 2 and 3, need the merge library, so without it they are greyed
        // out.
        if (i >= 2) b->setEnabled(environment.mergeAvailable);
    }
    layout->addWidget(existingBox);

    auto* attachBox = new QGroupBox(ScrivexSettings::tr("附加文件到PDF"), this);
    auto* ag = new QGridLayout(attachBox);
    attachments_ = named(new QListWidget(attachBox), 1021);
    auto* add = named(new QPushButton(ScrivexSettings::tr("添加(&A)..."), attachBox), 1018);
    auto* remove = named(new QPushButton(ScrivexSettings::tr("删除（&D）"), attachBox), 1093);
    auto* note = new QLabel(ScrivexSettings::tr("附加文件可以是任何类型的文件，对于敏感或商业内容，PDF也可以充当安全传递媒体。"), attachBox);
    note->setWordWrap(true);
    ag->addWidget(attachments_, 0, 0, 3, 1);
    ag->addWidget(add, 0, 1);
    ag->addWidget(remove, 1, 1);
    ag->addWidget(note, 3, 0, 1, 2);
    layout->addWidget(attachBox);

    // Only the low byte of the stored destination is read. Any value above 2 falls back to asking
    // for a file name.
    const int destination = r.settings.outputDestination & 0xFF;
    if (auto* b = destination_->button(destination <= 2 ? destination : 0)) b->setChecked(true);
    const int action = r.settings.existingFileAction;
    QAbstractButton* actionButton = existing_->button(action <= 3 ? action : 0);
    // A stored append or insert that cannot be offered now falls back to the confirm choice, so a
    // disabled button is never the checked one.
    if (!actionButton->isEnabled()) actionButton = existing_->button(0);
    actionButton->setChecked(true);
    folder_->setText(qstring(PoolString(r.settings, PoolEntry::OutputFolder)));
    file_->setText(qstring(PoolString(r.settings, PoolEntry::OutputFile)));
    attachments_->addItems(listOf(r.settings, PoolEntry::Attachments));

    // idToggled fires for the button turned off as well as for the one turned on. updateState
    // reads only the checked id, so the second call changes nothing.
    connect(destination_, &QButtonGroup::idToggled, this, [this] { updateState(); });
    connect(folderButton_, &QPushButton::clicked, this, [this] {
        QString chosen = QFileDialog::getExistingDirectory(this, ScrivexSettings::tr("输出PDF到文件夹"), folder_->text());
        if (!chosen.isEmpty()) folder_->setText(chosen.left(259));
    });
    connect(fileButton_, &QPushButton::clicked, this, [this] {
        QString chosen = QFileDialog::getSaveFileName(this, ScrivexSettings::tr("输出PDF到文件:"), file_->text(),
                                                      ScrivexSettings::tr("PDF Files(*.pdf)") + ";;" + ScrivexSettings::tr("All Files(*.*)"));
        if (!chosen.isEmpty()) file_->setText(chosen.left(259));
    });
    connect(add, &QPushButton::clicked, this, [this] {
        QString chosen = QFileDialog::getOpenFileName(this, ScrivexSettings::tr("附加文件到PDF"), {}, ScrivexSettings::tr("All Files(*.*)"));
        if (!chosen.isEmpty()) attachments_->addItem(chosen);
    });
    // With no item selected, currentItem() is null and deleting it does nothing.
    connect(remove, &QPushButton::clicked, this, [this] { delete attachments_->currentItem(); });
    // This one call makes the folder and file rows match the destination read from the record,
    // before any toggle happens.
    updateState();
}

void OutputPage::updateState() {
    // Only the checked destination's row is enabled. With "ask", id 0, both rows are grey.
    const int destination = destination_->checkedId();
    for (QWidget* w : std::initializer_list<QWidget*>{folder_, folderButton_, folderNote_})
        w->setEnabled(destination == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{file_, fileButton_, fileNote_}) w->setEnabled(destination == 2);
}

void OutputPage::save(PdfDevMode& r) const {
    // checkedId() is -1 when no button is checked, and max turns that into 0, the ask choice.
    r.settings.outputDestination = std::max(0, destination_->checkedId());
    r.settings.existingFileAction = static_cast<std::uint8_t>(std::max(0, existing_->checkedId()));
    SetPoolString(r.settings, PoolEntry::OutputFolder, u16(folder_->text()));
    SetPoolString(r.settings, PoolEntry::OutputFile, u16(file_->text()));
    // The list is written from the widget's items in the order shown, replacing whatever the
    // record held.
    storeList(r.settings, PoolEntry::Attachments, attachments_);
}

}  // namespace scrivex::settings
