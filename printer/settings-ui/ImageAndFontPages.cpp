// The pages for images (compression and downsampling per kind of image) and for font embedding.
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

// ---- Image compression ----

ImagePage::Column ImagePage::column(const ImageOptions& o, bool mono, const QString& title, int compressionId,
                                    int methodId, int targetId, int thresholdId, int qualityId, QGridLayout* grid,
                                    int gc) {
    // Value-initialised, so quality and qualityLabel stay null for a mono column. updateColumn and
    // saveColumn test quality before using it.
    Column c{};
    // Each column spans two grid columns starting at gc: the fields go in gc and their units in gc
    // + 1.
    grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(title), this), 0, gc, 1, 2);
    // The mono list has five codecs and the others four, so a stored index is clamped against
    // whichever list this column has.
    QStringList compressions = mono ? QStringList{ScrivexSettings::tr("关闭"), "CCITT Group 3", "CCITT Group 4", "Run Length", "ZIP"}
                                    : QStringList{ScrivexSettings::tr("关闭"), "ZIP", "JPEG", "JPEG2000 (PDF 1.5)"};
    c.compression = combo(compressionId, compressions, this);
    c.method = combo(methodId, downsamplingMethods(), this);
    c.target = edit(targetId, 4, this);
    c.threshold = edit(thresholdId, 4, this);
    c.targetLabel = new QLabel(ScrivexSettings::tr("向下采样到:"), this);
    c.thresholdLabel = new QLabel(ScrivexSettings::tr("对于以上图像:"), this);
    c.targetUnit = new QLabel(ScrivexSettings::tr("像素/英寸"), this);
    c.thresholdUnit = new QLabel(ScrivexSettings::tr("像素/英寸"), this);
    grid->addWidget(new QLabel(ScrivexSettings::tr("压缩算法:"), this), 1, gc, 1, 2);
    grid->addWidget(c.compression, 2, gc, 1, 2);
    grid->addWidget(new QLabel(ScrivexSettings::tr("向下采样方法:"), this), 3, gc, 1, 2);
    grid->addWidget(c.method, 4, gc, 1, 2);
    grid->addWidget(c.targetLabel, 5, gc, 1, 2);
    grid->addWidget(c.target, 6, gc);
    grid->addWidget(c.targetUnit, 6, gc + 1);
    grid->addWidget(c.thresholdLabel, 7, gc, 1, 2);
    grid->addWidget(c.threshold, 8, gc);
    grid->addWidget(c.thresholdUnit, 8, gc + 1);
    // Only colour and grey columns get a quality slider, so the qualityId passed for mono is never
    // used.
    if (!mono) {
        c.qualityLabel = new QLabel(ScrivexSettings::tr("图像质量:"), this);
        c.quality = named(new QSlider(Qt::Horizontal, this), qualityId);
        c.quality->setRange(0, 100);
        c.quality->setTickInterval(10);
        c.quality->setTickPosition(QSlider::TicksBelow);
        // Set after setRange, so a stored value above 100 shows as 100 and is saved that way.
        c.quality->setValue(o.quality);
        grid->addWidget(c.qualityLabel, 9, gc, 1, 2);
        grid->addWidget(c.quality, 10, gc, 1, 2);
    }
    c.compression->setCurrentIndex(std::clamp<int>(o.compression, 0, c.compression->count() - 1));
    // The downsampling method index is clamped to 0–3 before it is shown.
    c.method->setCurrentIndex(std::clamp<int>(o.downsampling, 0, 3));
    c.target->setText(QString::number(o.targetResolution));
    c.threshold->setText(QString::number(o.thresholdResolution));
    // The validator accepts only integers from 0 to 9999, so saveColumn's toInt reads a number. An
    // emptied field still reads as 0.
    for (QLineEdit* e : {c.target, c.threshold}) e->setValidator(new QIntValidator(0, 9999, e));
    // The lambdas capture the Column by value. It holds only widget pointers, so the copy refers
    // to the same widgets as the returned one.
    connect(c.compression, &QComboBox::currentIndexChanged, this, [c] { updateColumn(c); });
    connect(c.method, &QComboBox::currentIndexChanged, this, [c] { updateColumn(c); });
    updateColumn(c);
    return c;
}

void ImagePage::updateColumn(const Column& c) {
    // Method index 0 means no downsampling. The resolution fields and their labels are greyed out
    // but keep their values, which are still saved.
    const bool resample = c.method->currentIndex() != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{c.target, c.threshold, c.targetLabel, c.thresholdLabel,
                                                      c.targetUnit, c.thresholdUnit})
        w->setEnabled(resample);
    if (c.quality) {
        // Indices 2 and 3 are JPEG and JPEG2000 in the colour and grey list, the codecs that use a
        // quality. Off and ZIP hide the slider.
        const bool lossy = c.compression->currentIndex() == 2 || c.compression->currentIndex() == 3;
        c.quality->setVisible(lossy);
        c.qualityLabel->setVisible(lossy);
    }
}

void ImagePage::saveColumn(const Column& c, ImageOptions& o) {
    // Combo indices are stored directly, so the order of the codec and method lists is part of the
    // saved settings.
    o.compression = static_cast<std::uint8_t>(c.compression->currentIndex());
    o.downsampling = c.method->currentIndex();
    o.targetResolution = c.target->text().toInt();
    o.thresholdResolution = c.threshold->text().toInt();
    // A mono column has no slider, so its stored quality is left as it was.
    if (c.quality) o.quality = static_cast<std::uint8_t>(c.quality->value());
}

ImagePage::ImagePage(const PdfDevMode& r, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    // Columns start at grid columns 0, 2 and 4, each taking two. The numbers are the control names
    // for compression, method, target, threshold and quality.
    colour_ = column(r.settings.colourImages, false, ScrivexSettings::tr("彩色图像"), 1011, 1040, 1043, 1044, 1018, grid, 0);
    grey_ = column(r.settings.greyImages, false, ScrivexSettings::tr("灰度图像"), 1012, 1042, 1006, 1007, 1019, grid, 2);
    mono_ = column(r.settings.monoImages, true, ScrivexSettings::tr("单色图像"), 1013, 1008, 1009, 1010, 0, grid, 4);
    objectStreams_ = named(new QCheckBox(ScrivexSettings::tr("使用超压缩"), this), 1054);
    objectStreams_->setChecked(r.settings.objectStreams != 0);
    outer->addWidget(objectStreams_);
    outer->addStretch();
}

void ImagePage::save(PdfDevMode& r) const {
    saveColumn(colour_, r.settings.colourImages);
    saveColumn(grey_, r.settings.greyImages);
    saveColumn(mono_, r.settings.monoImages);
    r.settings.objectStreams = objectStreams_->isChecked() ? 1 : 0;
}

// ---- Font embedding ----

FontPage::FontPage(const PdfDevMode& r, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    installed_ = named(new QListWidget(this), 1021);
    embedded_ = named(new QListWidget(this), 1022);
    notEmbedded_ = named(new QListWidget(this), 1023);
    // One entry per family: the foundry Qt adds to tell equal names apart is not part of the name.
    QStringList families;
    for (QString family : QFontDatabase::families()) {
        // bracket > 0 keeps a name that begins with " [" whole. For example, "Foo [A]" and "Foo
        // [B]" both become "Foo", and removeDuplicates below leaves a single entry.
        if (qsizetype bracket = family.indexOf(QLatin1String(" [")); bracket > 0 && family.endsWith(']'))
            family.truncate(bracket);
        if (family.startsWith('@') || family == QLatin1String("System")) continue;
        families << family;
    }
    families.removeDuplicates();
    installed_->addItems(families);
    // A font counts as installed when the left-hand list holds an exact match for its name.
    auto installed = [this](const QString& name) { return !installed_->findItems(name, Qt::MatchExactly).isEmpty(); };
    // Only installed fonts are listed; the others drop out at the next save.
    for (const QString& name : listOf(r.settings, PoolEntry::AlwaysEmbedFonts))
        if (installed(name)) embedded_->addItem(name);
    for (const QString& name : listOf(r.settings, PoolEntry::NeverEmbedFonts))
        if (installed(name)) notEmbedded_->addItem(name);

    // mover builds the add and remove buttons for one target list. other is the opposite list, so
    // adding a family to one list takes it out of the other.
    auto mover = [this](QListWidget* to, QListWidget* other, int addId, int removeId) {
        auto* add = named(new QPushButton(QStringLiteral("→"), this), addId);
        auto* remove = named(new QPushButton(QStringLiteral("←"), this), removeId);
        connect(add, &QPushButton::clicked, this, [this, to, other] {
            // Adding always works from the selection in the installed list; with nothing selected,
            // the click does nothing.
            QListWidgetItem* item = installed_->currentItem();
            if (!item) return;
            // A family already in the target is not added twice.
            if (to->findItems(item->text(), Qt::MatchExactly).isEmpty()) to->addItem(item->text());
            // Deleting a QListWidgetItem also removes it from its list widget.
            for (QListWidgetItem* found : other->findItems(item->text(), Qt::MatchExactly)) delete found;
        });
        // With no current item, currentItem() returns null and deleting it does nothing.
        connect(remove, &QPushButton::clicked, this, [to] { delete to->currentItem(); });
        auto* box = new QVBoxLayout;
        box->addStretch();
        box->addWidget(add);
        box->addWidget(remove);
        box->addStretch();
        return box;
    };
    grid->addWidget(new QLabel(ScrivexSettings::tr("已安装的字体"), this), 0, 0);
    grid->addWidget(installed_, 1, 0, 3, 1);
    grid->addWidget(new QLabel(ScrivexSettings::tr("嵌入字体"), this), 0, 2);
    // The embedded list is in row 1 and the non-embedded list in row 3, each with its own pair of
    // buttons in column 1.
    grid->addLayout(mover(embedded_, notEmbedded_, 1026, 1126), 1, 1);
    grid->addWidget(embedded_, 1, 2);
    grid->addWidget(new QLabel(ScrivexSettings::tr("非嵌入字体"), this), 2, 2);
    grid->addLayout(mover(notEmbedded_, embedded_, 1027, 1127), 3, 1);
    grid->addWidget(notEmbedded_, 3, 2);

    embedAll_ = named(new QCheckBox(ScrivexSettings::tr("嵌入所有字体"), this), 1069);
    subset_ = named(new QCheckBox(ScrivexSettings::tr("优化嵌入字体子集，当使用的字体资源未超过 "), this), 1070);
    percent_ = edit(1045, 3, this);
    embedAll_->setChecked(r.settings.embedAllFonts != 0);
    subset_->setChecked(r.settings.subsetFonts != 0);
    percent_->setText(QString::number(r.settings.subsetPercent));
    // The percentage field is enabled only while subsetting is on. The setChecked call above ran
    // before this connect, so the next line sets the starting state by hand.
    connect(subset_, &QCheckBox::toggled, percent_, &QLineEdit::setEnabled);
    percent_->setEnabled(subset_->isChecked());
    // When editing ends, the field is rewritten with the clamped value, so it shows what save will
    // store.
    connect(percent_, &QLineEdit::editingFinished, this,
            [this] { percent_->setText(QString::number(clampedPercent(percent_->text().toStdString()))); });
    grid->addWidget(embedAll_, 4, 0, 1, 3);
    auto* subsetRow = new QHBoxLayout;
    subsetRow->addWidget(subset_);
    subsetRow->addWidget(percent_);
    subsetRow->addWidget(new QLabel(QStringLiteral("%"), this));
    subsetRow->addStretch();
    grid->addLayout(subsetRow, 5, 0, 1, 3);
}

void FontPage::save(PdfDevMode& r) const {
    storeList(r.settings, PoolEntry::AlwaysEmbedFonts, embedded_);
    storeList(r.settings, PoolEntry::NeverEmbedFonts, notEmbedded_);
    r.settings.embedAllFonts = embedAll_->isChecked() ? 1 : 0;
    r.settings.subsetFonts = subset_->isChecked() ? 1 : 0;
    // Clamped here as well, because the field text may never have passed through editingFinished.
    r.settings.subsetPercent = clampedPercent(percent_->text().toStdString());
}

}  // namespace scrivex::settings
