// The pages for the colour space and for the document's security.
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

// ---- Colour space ----

ColourPage::ColourPage(const PdfDevMode& r, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent) {
    // Builds the controls, fills the profile lists from the environment and selects the stored
    // values. updateState runs once at the end so the enabled controls match the stored mode.
    auto* grid = new QGridLayout(this);
    mode_ = combo(1049,
                  {ScrivexSettings::tr("保持设备颜色为 RGB"), ScrivexSettings::tr("保持系统颜色为 sRGB"), ScrivexSettings::tr("转换到 sRGB 颜色空间"),
                   ScrivexSettings::tr("转换到 CMYK 颜色空间")},
                  this);
    intent_ = combo(1003,
                    {ScrivexSettings::tr("Perceptual - Perceive as natural to the human eye"),
                     ScrivexSettings::tr("Saturation - Produce vivid colors with accuracy"),
                     ScrivexSettings::tr("Absolute Colorimetric - Leave colors falling inside target gamut unchanged"),
                     ScrivexSettings::tr("Relative Colorimetric - Shift all colors accordingly as per two color spaces")},
                    this);
    rgb_ = named(new QComboBox(this), 1050);
    cmyk_ = named(new QComboBox(this), 1006);
    for (const std::string& p : environment.rgbProfiles) rgb_->addItem(QString::fromLocal8Bit(p.c_str()));
    for (const std::string& p : environment.cmykProfiles) cmyk_->addItem(QString::fromLocal8Bit(p.c_str()));
    // A stored profile selects the first entry that starts with it, so a description cut to 260
    // characters on save still finds its full entry. With no match, the first entry is chosen.
    auto select = [](QComboBox* c, const std::string& stored) {
        int i = c->findText(QString::fromLocal8Bit(stored.c_str()), Qt::MatchStartsWith);
        c->setCurrentIndex(i >= 0 ? i : 0);
    };
    select(rgb_, PoolAnsi(r.settings, PoolEntry::RgbProfile));
    select(cmyk_, PoolAnsi(r.settings, PoolEntry::CmykProfile));
    // Out-of-range stored values are clamped, so a colour mode of 7 shows as index 3.
    mode_->setCurrentIndex(std::clamp<int>(r.settings.colourMode, 0, 3));
    intent_->setCurrentIndex(std::clamp<int>(r.settings.renderingIntent, 0, 3));
    grid->addWidget(new QLabel(ScrivexSettings::tr("颜色空间:"), this), 0, 0);
    grid->addWidget(mode_, 0, 1);
    grid->addWidget(new QLabel(ScrivexSettings::tr("调整颜色:"), this), 1, 0);
    grid->addWidget(intent_, 1, 1);
    grid->addWidget(new QLabel(ScrivexSettings::tr("RGB 配置:"), this), 2, 0);
    grid->addWidget(rgb_, 2, 1);
    grid->addWidget(new QLabel(ScrivexSettings::tr("CMYK 配置:"), this), 3, 0);
    grid->addWidget(cmyk_, 3, 1);
    grid->setRowStretch(4, 1);
    connect(mode_, &QComboBox::currentIndexChanged, this, [this] { updateState(); });
    updateState();
}

void ColourPage::updateState() {
    // The rendering intent applies only when converting (index 2 to sRGB, index 3 to CMYK), and
    // each profile list is enabled only for its own conversion.
    const int mode = mode_->currentIndex();
    intent_->setEnabled(mode == 2 || mode == 3);
    rgb_->setEnabled(mode == 2);
    cmyk_->setEnabled(mode == 3);
}

void ColourPage::save(PdfDevMode& r) const {
    // Combo indexes are stored directly, so the order of the items is the stored encoding.
    r.settings.colourMode = static_cast<std::uint8_t>(mode_->currentIndex());
    r.settings.renderingIntent = static_cast<std::uint8_t>(intent_->currentIndex());
    // An empty list (no engine) keeps the stored descriptions.
    if (rgb_->count() > 0) SetPoolAnsi(r.settings, PoolEntry::RgbProfile, rgb_->currentText().left(260).toStdString());
    if (cmyk_->count() > 0)
        SetPoolAnsi(r.settings, PoolEntry::CmykProfile, cmyk_->currentText().left(260).toStdString());
}

// ---- Document security ----

SecurityPage::SecurityPage(const PdfDevMode& r, QWidget* parent) : QWidget(parent) {
    const SecuritySettings& s = r.settings.security;
    // Reads the stored security settings into the controls and lays them out. It then wires the
    // three check boxes that decide which controls are editable.
    auto* grid = new QGridLayout(this);
    userEnabled_ = named(new QCheckBox(ScrivexSettings::tr("用户密码:"), this), 1013);
    user_ = edit(1003, 32, this);
    ownerEnabled_ = named(new QCheckBox(ScrivexSettings::tr("所有者密码:"), this), 1014);
    owner_ = edit(1004, 32, this);
    for (QLineEdit* e : {user_, owner_}) e->setEchoMode(QLineEdit::Password);
    printing_ = combo(1002, {ScrivexSettings::tr("无"), ScrivexSettings::tr("低解析度 (150 dpi)"), ScrivexSettings::tr("高解析度")}, this);
    changes_ = combo(1005,
                     {ScrivexSettings::tr("无"), ScrivexSettings::tr("插入、删除和旋转页面"), ScrivexSettings::tr("填写窗体域和签名"), ScrivexSettings::tr("注释、 填写窗体域和签名"),
                      ScrivexSettings::tr("所有，除了提取页面")},
                     this);
    copy_ = named(new QCheckBox(ScrivexSettings::tr("可以复制文件、图像和其它内容"), this), 1020);
    accessibility_ = named(new QCheckBox(ScrivexSettings::tr("为视觉障碍者启用屏幕阅读器设备的文本访问功能"), this), 1027);
    printingLabel_ = named(new QLabel(ScrivexSettings::tr("允许打印:"), this), 1075);
    changesLabel_ = named(new QLabel(ScrivexSettings::tr("允许修改:"), this), 1076);

    userEnabled_->setChecked(s.userPasswordFlag != 0);
    // A password slot may lack a terminator, so strnlen stops at 32 bytes, and the bytes are read
    // as Latin-1.
    user_->setText(QString::fromLatin1(s.userPassword, static_cast<qsizetype>(strnlen(s.userPassword, 32))));
    ownerEnabled_->setChecked(s.ownerPasswordFlag != 0);
    owner_->setText(QString::fromLatin1(s.ownerPassword, static_cast<qsizetype>(strnlen(s.ownerPassword, 32))));
    // Out-of-range stored permissions are clamped to the last item, so a printing value of 5 shows
    // as index 2.
    printing_->setCurrentIndex(std::clamp<int>(s.printing, 0, 2));
    changes_->setCurrentIndex(std::clamp<int>(s.changes, 0, 4));
    copy_->setChecked(s.copyAllowed != 0);
    accessibility_->setChecked(s.accessibilityAllowed != 0);

    grid->addWidget(userEnabled_, 0, 0);
    grid->addWidget(user_, 0, 1);
    grid->addWidget(ownerEnabled_, 1, 0);
    grid->addWidget(owner_, 1, 1);
    grid->addWidget(printingLabel_, 2, 0);
    grid->addWidget(printing_, 2, 1);
    grid->addWidget(changesLabel_, 3, 0);
    grid->addWidget(changes_, 3, 1);
    // The two permission check boxes span both grid columns.
    grid->addWidget(copy_, 4, 0, 1, 2);
    grid->addWidget(accessibility_, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    for (QCheckBox* c : {userEnabled_, ownerEnabled_, copy_})
        connect(c, &QCheckBox::toggled, this, [this] { updateState(); });
    updateState();
}

void SecurityPage::updateState() {
    user_->setEnabled(userEnabled_->isChecked());
    const bool owner = ownerEnabled_->isChecked();
    // Every permission control follows the owner password box and is disabled while that box is
    // unchecked.
    for (QWidget* w : std::initializer_list<QWidget*>{owner_, printing_, changes_, copy_, printingLabel_, changesLabel_})
        w->setEnabled(owner);
    // The accessibility box can be changed only while the owner password is on and copying is not
    // allowed.
    accessibility_->setEnabled(owner && !copy_->isChecked());
}

void SecurityPage::save(PdfDevMode& r) const {
    SecuritySettings& s = r.settings.security;
    // Passwords are stored as single-byte text; other characters cannot be typed into a PDF password here.
    auto put = [](char* slot, std::size_t size, const QString& value) {
        std::memset(slot, 0, size);
        QByteArray bytes = value.toLatin1().left(32);
        std::memcpy(slot, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    };
    // Both passwords are saved even when their box is unchecked; the flag alone records whether
    // each applies.
    s.userPasswordFlag = userEnabled_->isChecked() ? 1 : 0;
    put(s.userPassword, sizeof s.userPassword, user_->text());
    s.ownerPasswordFlag = ownerEnabled_->isChecked() ? 1 : 0;
    put(s.ownerPassword, sizeof s.ownerPassword, owner_->text());
    // Indexes are stored as they are, within the ranges the constructor clamps to when reading
    // them back.
    s.printing = static_cast<std::uint8_t>(printing_->currentIndex());
    s.changes = static_cast<std::uint8_t>(changes_->currentIndex());
    s.copyAllowed = copy_->isChecked() ? 1 : 0;
    s.accessibilityAllowed = accessibility_->isChecked() ? 1 : 0;
}

}  // namespace scrivex::settings
