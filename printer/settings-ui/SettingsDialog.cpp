// The settings dialog: the pages in tabs, applied to the record together.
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

// ---- The dialog ----

SettingsDialog::SettingsDialog(const PdfDevMode& record, const QString& printerName,
                               const SettingsEnvironment& environment, QWidget* parent)
    : QDialog(parent), record_(record) {
    // The pages below get record_, the dialog's own copy made in the initializer, so editing never
    // touches the caller's record until it reads record().
    setWindowTitle(printerName);
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    tabs_->setUsesScrollButtons(false);  // every tab name stays readable
    general_ = named(new GeneralPage(record_, tabs_), 101);
    image_ = named(new ImagePage(record_, tabs_), 102);
    font_ = named(new FontPage(record_, tabs_), 103);
    colour_ = named(new ColourPage(record_, environment, tabs_), 104);
    security_ = named(new SecurityPage(record_, tabs_), 105);
    output_ = named(new OutputPage(record_, environment, tabs_), 106);
    auto* about = named(new QWidget(tabs_), 107);
    auto* aboutBox = new QGroupBox(ScrivexSettings::tr("关于"), about);
    auto* al = new QVBoxLayout(aboutBox);
    al->addWidget(new QLabel(QStringLiteral("<b>Scrivex PDF</b>"), aboutBox));
    al->addWidget(new QLabel(ScrivexSettings::tr("版本: 1.0.2195.1000"), aboutBox));
    al->addStretch();
    (new QVBoxLayout(about))->addWidget(aboutBox);
    tabs_->addTab(general_, ScrivexSettings::tr("常规设置"));
    tabs_->addTab(image_, ScrivexSettings::tr("图像压缩"));
    tabs_->addTab(font_, ScrivexSettings::tr("嵌入字体"));
    tabs_->addTab(colour_, ScrivexSettings::tr("颜色空间"));
    tabs_->addTab(security_, ScrivexSettings::tr("文档安全"));
    tabs_->addTab(output_, ScrivexSettings::tr("输出选项"));
    tabs_->addTab(about, ScrivexSettings::tr("关于..."));
    layout->addWidget(tabs_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(ScrivexSettings::tr("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(ScrivexSettings::tr("取消"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    // Index 6 is the about tab, which has nothing to save, so it is not tracked. Tab 0 starts
    // marked because it is the tab showing when the dialog opens.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < 6) shown_[index] = true;
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // apply runs before accept, so record() already holds the edits when exec() returns.
        apply();
        accept();
    });
    // Cancel skips apply, so record_ stays as it was copied unless apply is called from outside.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SettingsDialog::apply() {
    // An unvisited page is skipped. The fields its save() would rewrite, such as embed lists
    // dropping fonts that are not installed, keep the record's values.
    if (shown_[0]) general_->save(record_);
    if (shown_[1]) image_->save(record_);
    if (shown_[2]) font_->save(record_);
    if (shown_[3]) colour_->save(record_);
    if (shown_[4]) security_->save(record_);
    if (shown_[5]) output_->save(record_);
}

}  // namespace scrivex::settings
