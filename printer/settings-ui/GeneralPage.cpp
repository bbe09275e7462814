// The General page: paper, orientation, resolution, margin and scale, with the paper drawn to scale.
#include "printer/settings-ui/SettingsPages.h"

#include "printer/interface/PaperTable.h"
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

// ---- Paper preview ----

void PaperPreview::setPage(double widthMm, double heightMm, double marginMm) {
    // Sizes are in millimetres. update() only schedules a repaint, so paintEvent reads these
    // fields later rather than during this call.
    width_ = widthMm;
    height_ = heightMm;
    margin_ = marginMm;
    update();
}

void PaperPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::white);
    // A zero or negative size leaves a blank white box, which also keeps the scale below from
    // dividing by zero.
    if (width_ <= 0 || height_ <= 0) return;
    // The larger relative dimension fills 60% of the box.
    const double scale = std::min(0.6 * width() / width_, 0.6 * height() / height_);
    // Worked example: a 300×200 px box and a 210×297 mm page give min(0.857, 0.404) = 0.404 px per
    // mm. The page is then drawn at about 85×120 px, with its height taking 60% of the box.
    const double w = width_ * scale, h = height_ * scale;
    const QRectF page((width() - w) / 2, (height() - h) / 2, w, h);
    p.setPen(QPen(Qt::black, 2));
    p.drawRect(page);
    // The margin is capped at half the shorter side so the dashed inner rectangle never turns
    // inside out. On an 85×120 px page, a 200 mm margin becomes about 42 px.
    const double m = std::min(margin_ * scale, std::min(w, h) / 2);
    p.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    p.drawRect(page.adjusted(m, m, -m, -m));

    // Dimension lines with arrowheads above the page and to its left.
    p.setPen(QPen(Qt::black, 1));
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(12);
    p.setFont(font);
    auto arrow = [&](QPointF a, QPointF b) {
        p.drawLine(a, b);
        // Unit direction from a to b. The max with 1 keeps a zero-length line from dividing by
        // zero.
        QPointF d = (b - a) / std::max(1.0, std::hypot(b.x() - a.x(), b.y() - a.y()));
        // n is d turned by 90°; it sets how far each arrowhead spreads to the side.
        QPointF n(-d.y(), d.x());
        // Each end gets a head of two 6 px strokes running back along the line and spread 3 px to
        // each side, so the heads point outward at both ends.
        for (auto [tip, dir] : {std::pair{a, d}, std::pair{b, -d}}) {
            p.drawLine(tip, tip + dir * 6 + n * 3);
            p.drawLine(tip, tip + dir * 6 - n * 3);
        }
    };
    // The dimension lines sit 12 px outside the page's top and left edges, and the labels sit in a
    // 14 px band beyond them.
    const double top = page.top() - 12, left = page.left() - 12;
    arrow({page.left(), top}, {page.right(), top});
    arrow({left, page.top()}, {left, page.bottom()});
    // The labels show the sizes with one decimal, after any landscape swap made by updatePreview,
    // so they match the drawn shape.
    const QString across = QString::number(width_, 'f', 1), down = QString::number(height_, 'f', 1);
    QRectF acrossBox(page.left(), top - 14, page.width(), 14);
    p.drawText(acrossBox, Qt::AlignCenter, across);
    // save/restore keeps the rotation from leaking into later painting.
    p.save();
    // The origin moves to just left of the vertical line at the page's mid-height. After turning
    // by -90°, the text rectangle is centred on that origin along its length, so the label reads
    // bottom to top.
    p.translate(left - 2, page.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-page.height() / 2, -14, page.height(), 14), Qt::AlignCenter, down);
    p.restore();
}

// ---- General ----

GeneralPage::GeneralPage(const PdfDevMode& r, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    paperRadio_ = named(new QRadioButton(ScrivexSettings::tr("纸张尺寸:"), this), 1030);
    customRadio_ = named(new QRadioButton(ScrivexSettings::tr("自定义尺寸:"), this), 1031);
    paper_ = named(new QComboBox(this), 1029);
    // Each item carries its paper code as data, which findData below and save both rely on.
    for (std::size_t i = 0; i + 1 < PaperCount; ++i)  // every paper but "User Define"
        paper_->addItem(QString::fromUtf16(PaperTable[i].name), PaperTable[i].code);
    width_ = edit(1032, 6, this);
    length_ = edit(1033, 6, this);
    margin_ = edit(1034, 6, this);
    openAfter_ = named(new QCheckBox(ScrivexSettings::tr("自动打开生成的PDF文件"), this), 1053);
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

    // Adding the radios to the group box layouts reparents them, so the paper pair and the
    // orientation pair form separate auto-exclusive groups.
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

    // A paper counts as listed only when the record flags a paper size that is neither zero nor
    // DMPAPER_USER. Any other record opens on the custom choice.
    const bool listed = (r.dm.dmFields & DM_PAPERSIZE) && r.dm.dmPaperSize != 0 && r.dm.dmPaperSize != DMPAPER_USER;
    (listed ? paperRadio_ : customRadio_)->setChecked(true);
    // An unknown code makes findData return -1, and the combo then falls back to its third entry,
    // index 2.
    int index = listed ? paper_->findData(static_cast<int>(r.dm.dmPaperSize)) : -1;
    paper_->setCurrentIndex(index >= 0 ? index : 2);
    // DEVMODE sizes are in tenths of a millimetre. Without a flagged, positive value, the custom
    // fields start at 210 and 297. These texts are also remembered for switching back from a
    // listed paper.
    customWidth_ = (r.dm.dmFields & DM_PAPERWIDTH) && r.dm.dmPaperWidth > 0 ? tenthsText(r.dm.dmPaperWidth)
                                                                            : QStringLiteral("210");
    customLength_ = (r.dm.dmFields & DM_PAPERLENGTH) && r.dm.dmPaperLength > 0 ? tenthsText(r.dm.dmPaperLength)
                                                                               : QStringLiteral("297");
    width_->setText(customWidth_);
    length_->setText(customLength_);
    margin_->setText(tenthsText(r.settings.margin));
    openAfter_->setChecked(r.settings.openAfterPrinting != 0);
    resolution_->setCurrentIndex(resolutionIndex(r.dm.dmFields & DM_PRINTQUALITY, r.dm.dmPrintQuality));
    scale_->setText((r.dm.dmFields & DM_SCALE) ? QString::number(r.dm.dmScale) : QStringLiteral("100"));
    (r.dm.dmOrientation == DMORIENT_LANDSCAPE ? landscape_ : portrait_)->setChecked(true);

    // When editing ends, the scale text is rewritten with the clamped value, so the field shows
    // what save will store.
    connect(scale_, &QLineEdit::editingFinished, this,
            [this] { scale_->setText(QString::number(clampedScale(scale_->text().toStdString()))); });
    // A switch fires toggled for both buttons of a pair, so updateState may run twice per click.
    // Running it again with the same state sets the same texts.
    for (QRadioButton* b : {paperRadio_, customRadio_, portrait_, landscape_})
        connect(b, &QRadioButton::toggled, this, [this] { updateState(); });
    connect(paper_, &QComboBox::currentIndexChanged, this, [this] { updateState(); });
    // textEdited fires only for typing, not for the setText calls in updateState, so these edits
    // refresh the preview without disturbing the remembered custom size.
    for (QLineEdit* e : {width_, length_, margin_})
        connect(e, &QLineEdit::textEdited, this, [this] { updatePreview(); });
    // Runs once so that the enabled states, the listed size and the preview all match the loaded
    // record.
    updateState();
}

void GeneralPage::updateState() {
    const bool listed = paperRadio_->isChecked();
    paper_->setEnabled(listed);
    for (QLineEdit* e : {width_, length_, margin_}) e->setEnabled(!listed);
    // The "listed" property on width_ records whether the fields currently show a listed paper's
    // size rather than the user's typed one.
    if (listed) {
        // A listed paper shows its own size; the typed custom size comes back with the custom choice.
        if (width_->isEnabled() == false && width_->property("listed").toBool() == false) {
            customWidth_ = width_->text();
            customLength_ = length_->text();
        }
        const PaperRow* row = findPaper(paper_->currentData().toInt());
        // A code with no table row leaves the previous text in place.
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
    // Dividing by 10 turns the tenths of a millimetre that save stores into the millimetres that
    // setPage expects.
    double w = tenthsOf(width_) / 10.0, h = tenthsOf(length_) / 10.0;
    // In landscape the preview swaps the sides, so the drawn page and its labels turn with it.
    if (landscape_->isChecked()) std::swap(w, h);
    preview_->setPage(w, h, tenthsOf(margin_) / 10.0);
}

void GeneralPage::save(PdfDevMode& r) const {
    // All six fields are flagged on every save. For a listed paper, the width and length flags are
    // then cleared again, because flagged DEVMODE width and length override the paper code.
    r.dm.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_ORIENTATION | DM_PRINTQUALITY | DM_SCALE;
    if (paperRadio_->isChecked()) {
        r.dm.dmPaperSize = static_cast<std::int16_t>(paper_->currentData().toInt());
        r.dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH);
    } else {
        r.dm.dmPaperSize = DMPAPER_USER;
        // A size of nothing cannot be printed: the last usable values stay.
        if (std::int32_t w = tenthsOf(width_); w > 0) r.dm.dmPaperWidth = static_cast<std::int16_t>(w);
        if (std::int32_t l = tenthsOf(length_); l > 0) r.dm.dmPaperLength = static_cast<std::int16_t>(l);
        // The margin is stored only in custom mode; with a listed paper, the record keeps its
        // previous margin.
        r.settings.margin = tenthsOf(margin_);
    }
    r.dm.dmOrientation = landscape_->isChecked() ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    // The combo index picks the DPI from Resolutions, so that table's order must match the five
    // combo texts.
    r.dm.dmPrintQuality = static_cast<std::int16_t>(Resolutions[resolution_->currentIndex()]);
    // Scale is clamped again here because the text may never have passed through editingFinished.
    r.dm.dmScale = static_cast<std::int16_t>(clampedScale(scale_->text().toStdString()));
    r.settings.openAfterPrinting = openAfter_->isChecked() ? 1 : 0;
}

}  // namespace scrivex::settings
