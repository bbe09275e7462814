#include "app/ValueIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

#include <cmath>

namespace rugolens::app {

TAbValueInd::TAbValueInd(const QString& name, const QString& unit, int decimals, QWidget* parent)
    : QFrame(parent), decimals_(decimals) {
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(16, 32, 48));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    setPalette(p);

    name_ = new QLabel(name, this);
    value_label_ = new QLabel(this);
    unit_ = new QLabel(unit, this);

    QFont nameFont = name_->font();
    nameFont.setBold(true);
    name_->setFont(nameFont);
    name_->setMinimumWidth(name_->fontMetrics().horizontalAdvance(QStringLiteral("Rz(JIS)")) + 4);

    QFont valueFont(QStringLiteral("monospace"));
    valueFont.setStyleHint(QFont::Monospace);
    valueFont.setPointSizeF(font().pointSizeF() * 1.25);
    valueFont.setBold(true);
    value_label_->setFont(valueFont);
    value_label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    value_label_->setMinimumWidth(value_label_->fontMetrics().horizontalAdvance(QStringLiteral("-0000.000")) + 4);
    QPalette vp = value_label_->palette();
    vp.setColor(QPalette::WindowText, QColor(80, 255, 120));
    value_label_->setPalette(vp);

    unit_->setMinimumWidth(unit_->fontMetrics().horizontalAdvance(QStringLiteral("pks/mil")) + 4);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(6);
    layout->addWidget(name_);
    layout->addWidget(value_label_, 1);
    layout->addWidget(unit_);

    SetValue(0.0);
}

void TAbValueInd::SetName(const QString& name) {
    name_->setText(name);
}

void TAbValueInd::SetUnit(const QString& unit) {
    unit_->setText(unit);
}

void TAbValueInd::SetValue(double value) {
    value_ = value;
    value_label_->setText(FormatValue(value, decimals_));
}

void TAbValueInd::SetMarked(bool marked, const QString& note) {
    marked_ = marked;
    QPalette vp = value_label_->palette();
    vp.setColor(QPalette::WindowText, marked ? QColor(255, 80, 80) : QColor(80, 255, 120));
    value_label_->setPalette(vp);
    setToolTip(note);
}

QString TAbValueInd::Name() const {
    return name_->text();
}

QString TAbValueInd::Unit() const {
    return unit_->text();
}

QString TAbValueInd::ValueText() const {
    return value_label_->text();
}

QString TAbValueInd::FormatValue(double value, int decimals) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // A value that rounds to zero is written without a sign.
    const double scale = std::pow(10.0, decimals);
    if (std::round(value * scale) == 0.0) value = 0.0;
    return locale.toString(value, 'f', decimals);
}

}  // namespace rugolens::app
