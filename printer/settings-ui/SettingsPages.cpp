/*
 * Builds the six editable settings pages and the tabbed dialog that holds them, plus a preview
 * that draws the chosen paper. Each page constructor fills its widgets from a PdfDevMode record,
 * connects signals to an updateState-style method that enables only the controls the current
 * choices make meaningful, and calls it once so the first view agrees with the record. Each page's
 * save() writes its widgets back into a record. SettingsDialog keeps its own copy of the record,
 * hands that copy to every page, and on OK calls save() only on pages whose tab was opened.
 */
#include "printer/settings-ui/SettingsPages.h"

#include "printer/interface/PaperTable.h"
#include "printer/settings-ui/SettingsRules.h"
#include "printer/settings-ui/Translation.h"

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

namespace {

// Translation happens when this is called, in the ScrivexSettings context, so texts marked earlier
// with QT_TRANSLATE_NOOP are looked up here.
QString text(const char* source) { return ScrivexSettings::tr(source); }

template <typename W>
W* named(W* widget, int id) {
    // A widget's name is "c" plus its control number, so 1038 becomes "c1038". The same number can
    // appear on more than one page, so a lookup by name should start from the page.
    widget->setObjectName(QStringLiteral("c%1").arg(id));
    return widget;
}

QLineEdit* edit(int id, int maxLength, QWidget* parent) {
    // Qt also cuts text set from code to maxLength, not only what is typed.
    auto* e = named(new QLineEdit(parent), id);
    e->setMaxLength(maxLength);
    return e;
}

// Both directions copy UTF-16 code units unchanged, and the sizes count code units, not
// characters.
QString qstring(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }
std::u16string u16(const QString& s) { return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())}; }

// The items of a multi-string entry.
QStringList listOf(const PdfSettings& s, PoolEntry entry) {
    // The pool holds NUL-terminated items, and an empty item ends the list. For "a\0bc\0\0", "a"
    // and "bc" are read, then the NUL at index 5 equals start and stops the loop. Text after the
    // last NUL is never read.
    QStringList items;
    const std::u16string all = PoolMultiString(s, entry);
    std::size_t start = 0;
    for (std::size_t at = 0; at < all.size(); ++at) {
        if (all[at] != u'\0') continue;
        // A NUL right after the previous one, or at index 0, marks the end, so an entry that
        // starts with NUL gives an empty list.
        if (at == start) break;
        items << qstring(all.substr(start, at - start));
        start = at + 1;
    }
    return items;
}

void storeList(PdfSettings& s, PoolEntry entry, const QListWidget* list) {
    std::vector<std::u16string> items;
    // The items are written in the order shown and replace the entry's old contents. An empty list
    // widget writes zero items.
    for (int i = 0; i < list->count(); ++i) items.push_back(u16(list->item(i)->text()));
    SetPoolMultiString(s, entry, items.data(), items.size());
}

// Lengths are kept as tenths of a millimetre. Showing them and parsing typed text go through the
// shared rules, so every page formats and reads millimetres the same way.
QString tenthsText(std::int32_t tenths) { return QString::fromStdString(millimetresText(tenths)); }
std::int32_t tenthsOf(const QLineEdit* e) { return tenthsOfTyped(e->text().toStdString()); }

QComboBox* combo(int id, const QStringList& items, QWidget* parent) {
    auto* c = named(new QComboBox(parent), id);
    c->addItems(items);
    return c;
}

// The position of each method is the stored downsampling value. Index 0 is "off", and updateColumn
// tests for it.
QStringList downsamplingMethods() {
    return {ScrivexSettings::tr("关闭"), ScrivexSettings::tr("平均向下采样"), ScrivexSettings::tr("向下采样"), ScrivexSettings::tr("双三次向下采样")};
}

}  // namespace

// ---- Paper preview ----

void PaperPreview::setPage(double widthMm, double heightMm, double marginMm) {
    // The sizes are in millimetres, and the caller has already swapped them for landscape.
    // update() only schedules a repaint.
    width_ = widthMm;
    height_ = heightMm;
    margin_ = marginMm;
    update();
}

void PaperPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    // A zero or negative side leaves just the white box, which also keeps the scale below from
    // dividing by zero.
    if (width_ <= 0 || height_ <= 0) return;
    // The larger relative dimension fills 60% of the box.
    const double scale = std::min(0.6 * width() / width_, 0.6 * height() / height_);
    // For a 200x150 px box and 210x297 mm paper, the scales are 0.6*200/210 ≈ 0.571 and
    // 0.6*150/297 ≈ 0.303. The smaller one wins, so the page is drawn about 64x90 px, centred.
    const double w = width_ * scale, h = height_ * scale;
    const QRectF page((width() - w) / 2, (height() - h) / 2, w, h);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(page);
    // The margin is capped at half the shorter drawn side, so an oversized margin shrinks the
    // dashed rectangle to a line instead of turning it inside out.
    const double m = std::min(margin_ * scale, std::min(w, h) / 2);
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.drawRect(page.adjusted(m, m, -m, -m));

    // Dimension lines with arrowheads above the page and to its left.
    p.setPen(QPen(Qt::black, 1));
    // A fixed 12-pixel font keeps the labels inside the 14-pixel text bands used below, whatever
    // the widget's size.
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(12);
    p.setFont(font);
    auto arrow = [&](QPointF a, QPointF b) {
        p.drawLine(a, b);
        // d is the unit vector from a to b, and the max with 1 keeps a zero-length line from
        // dividing by zero. n is d turned a quarter turn, for the sideways part of each head.
        QPointF d = (b - a) / std::max(1.0, std::hypot(b.x() - a.x(), b.y() - a.y()));
        QPointF n(-d.y(), d.x());
        // At each end, two strokes run 6 px back along the line and 3 px to either side, making a
        // V whose point is the end itself.
        for (auto [tip, dir] : {std::pair{a, d}, std::pair{b, -d}}) {
            p.drawLine(tip, tip + dir * 6 + n * 3);
            p.drawLine(tip, tip + dir * 6 - n * 3);
        }
    };
    const double top = page.top() - 12, left = page.left() - 12;
    arrow({page.left(), top}, {page.right(), top});
    arrow({left, page.top()}, {left, page.bottom()});
    // The labels give the drawn sides in millimetres to one decimal place, for example "210.0".
    // These are the values after any landscape swap.
    const QString across = QString::number(width_, 'f', 1), down = QString::number(height_, 'f', 1);
    QRectF acrossBox(page.left(), top - 14, page.width(), 14);
    p.drawText(acrossBox, Qt::AlignCenter, across);
    p.save();
    // Once the painter is translated just left of the vertical line and turned by -90 degrees,
    // local x runs up the screen and negative local y runs left. The band from y -14 to 0
    // therefore puts the text beside the line, reading bottom to top.
    p.translate(left - 2, page.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-page.height() / 2, -14, page.height(), 14), Qt::AlignCenter, down);
    // restore() undoes the translate and rotate, so anything painted afterwards is not turned.
    p.restore();
}

// ---- General ----

GeneralPage::GeneralPage(const PdfDevMode& r, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    paperRadio_ = named(new QRadioButton(ScrivexSettings::tr("纸张尺寸:"), this), 1030);
    customRadio_ = named(new QRadioButton(ScrivexSettings::tr("自定义尺寸:"), this), 1031);
    paper_ = named(new QComboBox(this), 1029);
    for (std::size_t i = 0; i + 1 < PaperCount; ++i)  // every paper but "User Define"
        paper_->addItem(QString::fromUtf16(PaperTable[i].name), PaperTable[i].code);
    // The width, length and margin edits each hold up to 6 characters of millimetre text.
    width_ = edit(1032, 6, this);
    length_ = edit(1033, 6, this);
    margin_ = edit(1034, 6, this);
    openAfter_ = named(new QCheckBox(ScrivexSettings::tr("自动打开生成的PDF文件"), this), 1053);
    // save() indexes Resolutions by this combo's position, so the five items must stay in the same
    // order as that table.
    resolution_ = combo(1038, {"150 DPI", "300 DPI", "600 DPI", "1200 DPI", "2400 DPI"}, this);
    scale_ = edit(1012, 3, this);
    portrait_ = named(new QRadioButton(ScrivexSettings::tr("竖向"), this), 1035);
    landscape_ = named(new QRadioButton(ScrivexSettings::tr("横向"), this), 1036);
    preview_ = named(new PaperPreview(this), 1039);

    auto* paperBox = new QGroupBox(ScrivexSettings::tr("纸张"), this);
    auto* pg = new QGridLayout(paperBox);
    pg->addWidget(paperRadio_, 0, 0);
    pg->addWidget(paper_, 0, 1, 1, 2);
    pg->addWidget(customRadio_, 1, 0);
    pg->addWidget(new QLabel(ScrivexSettings::tr("宽度:"), paperBox), 2, 0);
    pg->addWidget(width_, 2, 1);
    pg->addWidget(new QLabel(QStringLiteral("mm"), paperBox), 2, 2);
    pg->addWidget(new QLabel(ScrivexSettings::tr("长度:"), paperBox), 3, 0);
    pg->addWidget(length_, 3, 1);
    pg->addWidget(new QLabel(QStringLiteral("mm"), paperBox), 3, 2);
    pg->addWidget(new QLabel(ScrivexSettings::tr("边距:"), paperBox), 4, 0);
    pg->addWidget(margin_, 4, 1);
    pg->addWidget(new QLabel(QStringLiteral("mm"), paperBox), 4, 2);
    grid->addWidget(paperBox, 0, 0);
    grid->addWidget(preview_, 0, 1);

    auto* orientationBox = new QGroupBox(ScrivexSettings::tr("方向"), this);
    auto* ol = new QHBoxLayout(orientationBox);
    ol->addWidget(portrait_);
    ol->addWidget(landscape_);
    grid->addWidget(orientationBox, 1, 0);

    auto* other = new QGridLayout;
    other->addWidget(new QLabel(ScrivexSettings::tr("分辨率:"), this), 0, 0);
    other->addWidget(resolution_, 0, 1);
    other->addWidget(new QLabel(ScrivexSettings::tr("缩放:"), this), 1, 0);
    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(scale_);
    scaleRow->addWidget(new QLabel(QStringLiteral("%"), this));
    other->addLayout(scaleRow, 1, 1);
    grid->addLayout(other, 1, 1);
    grid->addWidget(openAfter_, 2, 0, 1, 2);
    grid->setRowStretch(3, 1);

    // A paper counts as listed only if the record flags a size that is neither 0 nor DMPAPER_USER.
    // Any other record opens with the custom choice checked.
    const bool listed = (r.dm.dmFields & DM_PAPERSIZE) && r.dm.dmPaperSize != 0 && r.dm.dmPaperSize != DMPAPER_USER;
    (listed ? paperRadio_ : customRadio_)->setChecked(true);
    int index = listed ? paper_->findData(static_cast<int>(r.dm.dmPaperSize)) : -1;
    // When the code is not in the combo, or the paper is custom, the third entry is selected, so
    // switching to the list always shows a real paper.
    paper_->setCurrentIndex(index >= 0 ? index : 2);
    // The custom size is kept apart from the edits, because a listed paper overwrites them.
    // Without a flagged, positive size, the texts start at "210" and "297".
    customWidth_ = (r.dm.dmFields & DM_PAPERWIDTH) && r.dm.dmPaperWidth > 0 ? tenthsText(r.dm.dmPaperWidth)
                                                                            : QStringLiteral("210");
    customLength_ = (r.dm.dmFields & DM_PAPERLENGTH) && r.dm.dmPaperLength > 0 ? tenthsText(r.dm.dmPaperLength)
                                                                               : QStringLiteral("297");
    width_->setText(customWidth_);
    length_->setText(customLength_);
    margin_->setText(tenthsText(r.settings.margin));
    openAfter_->setChecked(r.settings.openAfterPrinting != 0);
    resolution_->setCurrentIndex(resolutionIndex(r.dm.dmFields & DM_PRINTQUALITY, r.dm.dmPrintQuality));
    // Without the DM_SCALE flag the field starts at 100.
    scale_->setText((r.dm.dmFields & DM_SCALE) ? QString::number(r.dm.dmScale) : QStringLiteral("100"));
    (r.dm.dmOrientation == DMORIENT_LANDSCAPE ? landscape_ : portrait_)->setChecked(true);

    // Leaving the field replaces its text with clampedScale's result, so the value shown is the
    // value save() stores.
    connect(scale_, &QLineEdit::editingFinished, this,
            [this] { scale_->setText(QString::number(clampedScale(scale_->text().toStdString()))); });
    // Orientation buttons also go through updateState, because the preview swaps its sides for
    // landscape.
    for (QRadioButton* b : {paperRadio_, customRadio_, portrait_, landscape_})
        connect(b, &QRadioButton::toggled, this, [this] { updateState(); });
    connect(paper_, &QComboBox::currentIndexChanged, this, [this] { updateState(); });
    // textEdited fires only on typing, not on setText, so when updateState fills in a listed
    // paper's size it must refresh the preview itself.
    for (QLineEdit* e : {width_, length_, margin_})
        connect(e, &QLineEdit::textEdited, this, [this] { updatePreview(); });
    updateState();
}

void GeneralPage::updateState() {
    const bool listed = paperRadio_->isChecked();
    paper_->setEnabled(listed);
    // The margin is editable only together with the custom size.
    for (QLineEdit* e : {width_, length_, margin_}) e->setEnabled(!listed);
    if (listed) {
        // A listed paper shows its own size; the typed custom size comes back with the custom choice.
        if (width_->isEnabled() == false && width_->property("listed").toBool() == false) {
            // The "listed" property is true while the edits show a listed paper's size. Only while
            // it is false do they hold typed values, so changing from one listed paper to another
            // never saves a listed size as custom.
            customWidth_ = width_->text();
            customLength_ = length_->text();
        }
        // If the code is not found in the paper table, the edits keep whatever they held.
        const PaperRow* row = findPaper(paper_->currentData().toInt());
        if (row) {
            width_->setText(tenthsText(row->width));
            length_->setText(tenthsText(row->height));
        }
        width_->setProperty("listed", true);
    } else if (width_->property("listed").toBool()) {
        width_->setText(customWidth_);
        length_->setText(customLength_);
        width_->setProperty("listed", false);
    }
    updatePreview();
}

void GeneralPage::updatePreview() {
    // tenthsOf returns tenths of a millimetre, so dividing by 10 gives millimetres for the
    // preview.
    double w = tenthsOf(width_) / 10.0, h = tenthsOf(length_) / 10.0;
    if (landscape_->isChecked()) std::swap(w, h);
    preview_->setPage(w, h, tenthsOf(margin_) / 10.0);
}

void GeneralPage::save(PdfDevMode& r) const {
    // All six flags are set first. A listed paper then clears the width and length flags, so only
    // the paper code describes the size.
    r.dm.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_ORIENTATION | DM_PRINTQUALITY | DM_SCALE;
    if (paperRadio_->isChecked()) {
        // The combo's item data holds the paper table's code, which is stored as 16 bits.
        r.dm.dmPaperSize = static_cast<std::int16_t>(paper_->currentData().toInt());
        r.dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    } else {
        r.dm.dmPaperSize = DMPAPER_USER;
        // A size of nothing cannot be printed: the last usable values stay.
        if (std::int32_t w = tenthsOf(width_); w > 0) r.dm.dmPaperWidth = static_cast<std::int16_t>(w);
        if (std::int32_t l = tenthsOf(length_); l > 0) r.dm.dmPaperLength = static_cast<std::int16_t>(l);
        r.settings.margin = tenthsOf(margin_);
    }
    r.dm.dmOrientation = landscape_->isChecked() ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // The combo position picks the DPI from Resolutions. The combo offers exactly five entries, in
    // the table's order.
    r.dm.dmPrintQuality = static_cast<std::int16_t>(Resolutions[resolution_->currentIndex()]);
    // The same clamp as on editingFinished is applied here, so text still mid-edit when OK is
    // pressed is stored clamped.
    r.dm.dmScale = static_cast<std::int16_t>(clampedScale(scale_->text().toStdString()));
    r.settings.openAfterPrinting = openAfter_->isChecked() ? 1 : 0;
}

// ---- Image compression ----

ImagePage::Column ImagePage::column(const ImageOptions& o, bool mono, const QString& title, int compressionId,
                                    int methodId, int targetId, int thresholdId, int qualityId, QGridLayout* grid,
                                    int gc) {
    // Builds one image kind's column in grid columns gc and gc+1 and returns its widget pointers
    // for updateColumn and saveColumn. Column{} leaves quality and qualityLabel null unless they
    // are made below.
    Column c{};
    grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(title), this), 0, gc, 1, 2);
    // The mono list has five entries and the other lists four. The combo index is the stored
    // value, so the same number names different algorithms in mono and in colour.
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
    // Only colour and grey columns get a quality slider, so mono's qualityId is never used.
    if (!mono) {
        c.qualityLabel = new QLabel(ScrivexSettings::tr("图像质量:"), this);
        c.quality = named(new QSlider(Qt::Horizontal, this), qualityId);
        c.quality->setRange(0, 100);
        c.quality->setTickInterval(10);
        c.quality->setTickPosition(QSlider::TicksBelow);
        c.quality->setValue(o.quality);
        grid->addWidget(c.qualityLabel, 9, gc, 1, 2);
        grid->addWidget(c.quality, 10, gc, 1, 2);
    }
    // A stored value past the end of the list selects the last entry. For example, compression 7
    // in a colour column gives index 3.
    c.compression->setCurrentIndex(std::clamp<int>(o.compression, 0, c.compression->count() - 1));
    c.method->setCurrentIndex(std::clamp<int>(o.downsampling, 0, 3));
    c.target->setText(QString::number(o.targetResolution));
    c.threshold->setText(QString::number(o.thresholdResolution));
    // The validators accept only whole numbers from 0 to 9999, so toInt in saveColumn reads what
    // was typed. An empty field saves as 0.
    for (QLineEdit* e : {c.target, c.threshold}) e->setValidator(new QIntValidator(0, 9999, e));
    // The lambdas hold copies of the Column's pointers. The widgets are children of the page, so
    // the pointers stay valid for as long as the page can emit.
    connect(c.compression, &QComboBox::currentIndexChanged, this, [c] { updateColumn(c); });
    connect(c.method, &QComboBox::currentIndexChanged, this, [c] { updateColumn(c); });
    updateColumn(c);
    return c;
}

void ImagePage::updateColumn(const Column& c) {
    // Method index 0 means no resampling, so the target and threshold fields and their labels are
    // greyed.
    const bool resample = c.method->currentIndex() != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{c.target, c.threshold, c.targetLabel, c.thresholdLabel,
                                                      c.targetUnit, c.thresholdUnit})
        w->setEnabled(resample);
    if (c.quality) {
        // Indices 2 and 3 are JPEG and JPEG2000 in the colour and grey lists. Only those columns
        // have a slider, so mono's differently ordered list never reaches this test.
        const bool lossy = c.compression->currentIndex() == 2 || c.compression->currentIndex() == 3;
        c.quality->setVisible(lossy);
        c.qualityLabel->setVisible(lossy);
    }
}

void ImagePage::saveColumn(const Column& c, ImageOptions& o) {
    o.compression = static_cast<std::uint8_t>(c.compression->currentIndex());
    o.downsampling = c.method->currentIndex();
    o.targetResolution = c.target->text().toInt();
    o.thresholdResolution = c.threshold->text().toInt();
    // A column without a slider leaves the stored quality as it was read.
    if (c.quality) o.quality = static_cast<std::uint8_t>(c.quality->value());
}

ImagePage::ImagePage(const PdfDevMode& r, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    // The three columns sit at grid columns 0, 2 and 4, each two columns wide.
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
        // The bracket must come after the first character and the name must end in ']'. For
        // example, "Sans [Foundry]" becomes "Sans".
        if (qsizetype bracket = family.indexOf(QLatin1String(" [")); bracket > 0 && family.endsWith(']'))
            family.truncate(bracket);
        // Names that start with '@' and the name "System" are left out of the list.
        if (family.startsWith('@') || family == QLatin1String("System")) continue;
        families << family;
    }
    // Stripping foundries can give two entries the same name, so duplicates are removed only after
    // the loop.
    families.removeDuplicates();
    installed_->addItems(families);
    auto installed = [this](const QString& name) { return !installed_->findItems(name, Qt::MatchExactly).isEmpty(); };
    // Only installed fonts are listed; the others drop out at the next save.
    for (const QString& name : listOf(r.settings, PoolEntry::AlwaysEmbedFonts))
        if (installed(name)) embedded_->addItem(name);
    for (const QString& name : listOf(r.settings, PoolEntry::NeverEmbedFonts))
        if (installed(name)) notEmbedded_->addItem(name);

    // Makes the add/remove pair for one target list. `other` is the opposite list, which loses any
    // font added to `to`.
    auto mover = [this](QListWidget* to, QListWidget* other, int addId, int removeId) {
        auto* add = named(new QPushButton(QStringLiteral("→"), this), addId);
        auto* remove = named(new QPushButton(QStringLiteral("←"), this), removeId);
        connect(add, &QPushButton::clicked, this, [this, to, other] {
            QListWidgetItem* item = installed_->currentItem();
            if (!item) return;
            // The font comes from the installed list's selection and is added only if missing. Any
            // copy in the opposite list is then deleted, so a font never sits in both lists.
            if (to->findItems(item->text(), Qt::MatchExactly).isEmpty()) to->addItem(item->text());
            for (QListWidgetItem* found : other->findItems(item->text(), Qt::MatchExactly)) delete found;
        });
        // Remove deletes the target list's selected item. With nothing selected, it deletes a null
        // pointer and nothing happens.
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
    // The embed pair sits in row 1 beside the embedded list, and the not-embedded pair sits in row
    // 3.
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
    connect(subset_, &QCheckBox::toggled, percent_, &QLineEdit::setEnabled);
    // setChecked ran before the connection existed, so the percent field's first enabled state is
    // set here by hand.
    percent_->setEnabled(subset_->isChecked());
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
    // The same clamp as on editingFinished is applied at save, so an unfinished edit cannot store
    // an out-of-range percent.
    r.settings.subsetPercent = clampedPercent(percent_->text().toStdString());
}

// ---- Colour space ----

ColourPage::ColourPage(const PdfDevMode& r, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    // The combo index is stored as colourMode. updateState relies on index 2 being the sRGB
    // conversion and index 3 the CMYK conversion.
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
    // The descriptions arrive as local 8-bit text. A list can be empty, and save() then leaves the
    // stored description alone.
    for (const std::string& p : environment.rgbProfiles) rgb_->addItem(QString::fromLocal8Bit(p.c_str()));
    for (const std::string& p : environment.cmykProfiles) cmyk_->addItem(QString::fromLocal8Bit(p.c_str()));
    auto select = [](QComboBox* c, const std::string& stored) {
        // The stored description is matched as the start of a listed one, so a description cut at
        // 260 characters on save still finds its entry. With no match, the first entry is chosen.
        int i = c->findText(QString::fromLocal8Bit(stored.c_str()), Qt::MatchStartsWith);
        c->setCurrentIndex(i >= 0 ? i : 0);
    };
    select(rgb_, PoolAnsi(r.settings, PoolEntry::RgbProfile));
    select(cmyk_, PoolAnsi(r.settings, PoolEntry::CmykProfile));
    // The mode and intent are clamped to the four entries each combo has.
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
    const int mode = mode_->currentIndex();
    // The intent applies only to the two conversion modes, and each profile list applies only to
    // its own conversion.
    intent_->setEnabled(mode == 2 || mode == 3);
    rgb_->setEnabled(mode == 2);
    cmyk_->setEnabled(mode == 3);
}

void ColourPage::save(PdfDevMode& r) const {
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
    // A password slot is a 32-byte field that need not end in NUL. strnlen stops at 32, so a full
    // slot reads as exactly 32 Latin-1 characters.
    user_->setText(QString::fromLatin1(s.userPassword, static_cast<qsizetype>(strnlen(s.userPassword, 32))));
    ownerEnabled_->setChecked(s.ownerPasswordFlag != 0);
    owner_->setText(QString::fromLatin1(s.ownerPassword, static_cast<qsizetype>(strnlen(s.ownerPassword, 32))));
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
    grid->addWidget(copy_, 4, 0, 1, 2);
    grid->addWidget(accessibility_, 5, 0, 1, 2);
    grid->setRowStretch(6, 1);
    // The copy box is wired as well, because it decides whether the accessibility box is editable.
    for (QCheckBox* c : {userEnabled_, ownerEnabled_, copy_})
        connect(c, &QCheckBox::toggled, this, [this] { updateState(); });
    updateState();
}

void SecurityPage::updateState() {
    user_->setEnabled(userEnabled_->isChecked());
    const bool owner = ownerEnabled_->isChecked();
    // Without an owner password the permission controls are greyed, but their values are still
    // saved.
    for (QWidget* w : std::initializer_list<QWidget*>{owner_, printing_, changes_, copy_, printingLabel_, changesLabel_})
        w->setEnabled(owner);
    // Accessibility is editable only while there is an owner password and copying is not allowed.
    // Once copying is allowed the box is greyed and keeps its state.
    accessibility_->setEnabled(owner && !copy_->isChecked());
}

void SecurityPage::save(PdfDevMode& r) const {
    SecuritySettings& s = r.settings.security;
    // Passwords are stored as single-byte text; other characters cannot be typed into a PDF password here.
    auto put = [](char* slot, std::size_t size, const QString& value) {
        // Zeroing the whole slot first means a shorter new password leaves no bytes of the old
        // one. At most 32 bytes are then copied in.
        std::memset(slot, 0, size);
        QByteArray bytes = value.toLatin1().left(32);
        std::memcpy(slot, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    };
    s.userPasswordFlag = userEnabled_->isChecked() ? 1 : 0;
    // The text is saved even when its box is unchecked. The flag alone says whether the password
    // is used.
    put(s.userPassword, sizeof s.userPassword, user_->text());
    s.ownerPasswordFlag = ownerEnabled_->isChecked() ? 1 : 0;
    put(s.ownerPassword, sizeof s.ownerPassword, owner_->text());
    s.printing = static_cast<std::uint8_t>(printing_->currentIndex());
    s.changes = static_cast<std::uint8_t>(changes_->currentIndex());
    s.copyAllowed = copy_->isChecked() ? 1 : 0;
    s.accessibilityAllowed = accessibility_->isChecked() ? 1 : 0;
}

// ---- Output options ----

OutputPage::OutputPage(const PdfDevMode& r, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    destination_ = new QButtonGroup(this);
    auto* ask = named(new QRadioButton(ScrivexSettings::tr("提示文件名(显示另存为对话框)"), this), 1000);
    auto* toFolder = named(new QRadioButton(ScrivexSettings::tr("输出PDF到文件夹"), this), 1001);
    auto* toFile = named(new QRadioButton(ScrivexSettings::tr("输出PDF到文件:"), this), 1007);
    // The ids 0, 1 and 2 are the stored outputDestination values, and updateState tests for them,
    // so they must not be renumbered.
    destination_->addButton(ask, 0);
    destination_->addButton(toFolder, 1);
    destination_->addButton(toFile, 2);
    // Both paths take at most 259 characters. The browse handlers below cut chosen paths to the
    // same length.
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
    // QT_TRANSLATE_NOOP only marks the texts for extraction, and text() translates each one as its
    // button is made. The array's position is the existingFileAction value.
    const std::pair<int, const char*> choices[] = {{1008, QT_TRANSLATE_NOOP("ScrivexSettings", "显示覆盖确认选项")},
        {1090, QT_TRANSLATE_NOOP("ScrivexSettings", "直接覆盖文件不予提示")},
        {1014, QT_TRANSLATE_NOOP("ScrivexSettings", "附加到当前文件的结尾")},
        {1028, QT_TRANSLATE_NOOP("ScrivexSettings", "插入到当前文件的开头")}};
    for (int i = 0; i < 4; ++i) {
        auto* b = named(new QRadioButton(text(choices[i].second), existingBox), choices[i].first);
        existing_->addButton(b, i);
        // The four choices fill a two-by-two grid. For example, i = 3 lands at row 1, column 1.
        eg->addWidget(b, i / 2, i % 2);
        // Append and insert need the merge library, so without it they are greyed.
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

    // Only the low byte of the stored destination is used. A value above 2 falls back to asking
    // for a name.
    const int destination = r.settings.outputDestination & 0xFF;
    if (auto* b = destination_->button(destination <= 2 ? destination : 0)) b->setChecked(true);
    const int action = r.settings.existingFileAction;
    QAbstractButton* actionButton = existing_->button(action <= 3 ? action : 0);
    // A stored append or insert that cannot be offered falls back to the confirm choice, so the
    // checked button is never a disabled one.
    if (!actionButton->isEnabled()) actionButton = existing_->button(0);
    actionButton->setChecked(true);
    folder_->setText(qstring(PoolString(r.settings, PoolEntry::OutputFolder)));
    file_->setText(qstring(PoolString(r.settings, PoolEntry::OutputFile)));
    attachments_->addItems(listOf(r.settings, PoolEntry::Attachments));

    // idToggled fires both for the button turned off and for the one turned on. updateState reads
    // only the checked id, so the repeat call is harmless.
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
        // Adding does not check for duplicates, so the same file can be listed twice.
        if (!chosen.isEmpty()) attachments_->addItem(chosen);
    });
    connect(remove, &QPushButton::clicked, this, [this] { delete attachments_->currentItem(); });
    // The path rows are synced to the destination read from the record.
    updateState();
}

void OutputPage::updateState() {
    // Only the checked destination's row is enabled. With id 0, asking for a name, both rows are
    // grey.
    const int destination = destination_->checkedId();
    for (QWidget* w : std::initializer_list<QWidget*>{folder_, folderButton_, folderNote_})
        w->setEnabled(destination == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{file_, fileButton_, fileNote_}) w->setEnabled(destination == 2);
}

void OutputPage::save(PdfDevMode& r) const {
    // checkedId() is -1 when nothing is checked, and max turns that into 0.
    r.settings.outputDestination = std::max(0, destination_->checkedId());
    r.settings.existingFileAction = static_cast<std::uint8_t>(std::max(0, existing_->checkedId()));
    SetPoolString(r.settings, PoolEntry::OutputFolder, u16(folder_->text()));
    SetPoolString(r.settings, PoolEntry::OutputFile, u16(file_->text()));
    storeList(r.settings, PoolEntry::Attachments, attachments_);
}

// ---- The dialog ----

SettingsDialog::SettingsDialog(const PdfDevMode& record, const QString& printerName,
                               const SettingsEnvironment& environment, QWidget* parent)
    : QDialog(parent), record_(record) {
    // record_ was already copied in the initializer, and every page below reads that copy, so the
    // caller's record is untouched until it calls record().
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
    // The about tab, index 6, has nothing to save and is not tracked. Tab 0 starts marked because
    // it is the tab showing when the dialog opens.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < 6) shown_[index] = true;
    });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // apply runs before accept, so record() already holds the edits by the time exec()
        // returns.
        apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SettingsDialog::apply() {
    // A page never opened is skipped. The fields its save() would rewrite, such as embed lists
    // losing fonts that are not installed, keep the record's values.
    if (shown_[0]) general_->save(record_);
    if (shown_[1]) image_->save(record_);
    if (shown_[2]) font_->save(record_);
    if (shown_[3]) colour_->save(record_);
    if (shown_[4]) security_->save(record_);
    if (shown_[5]) output_->save(record_);
}

}  // namespace scrivex::settings
