#include "charts/MagnifyDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace rugolens {

std::optional<int> MagnifyFactor(const QString& text) {
    const QString t = text.trimmed();
    if (t.size() < 2) return std::nullopt;
    const QString digits = t.mid(1);
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    bool ok = false;
    const int v = digits.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return v;
}

MagnifyDialog::MagnifyDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("magnifyfrm"));
    setWindowTitle(QStringLiteral("Magnify"));
    resize(303, 188);
    suiComboBox1 = new QComboBox(this);
    suiComboBox1->setObjectName(QStringLiteral("suiComboBox1"));
    suiComboBox1->addItems({"x1", "x10", "x20", "x50", "x100", "x200", "x500", "x1000", "x2000", "x5000", "x10000"});
    suiComboBox2 = new QComboBox(this);
    suiComboBox2->setObjectName(QStringLiteral("suiComboBox2"));
    suiComboBox2->addItems({"x1", "x10", "x20", "x50", "x100", "x200", "x500", "x1000"});
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Magnification:"), this), 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Y axis:"), this), 1, 0);
    grid->addWidget(suiComboBox1, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("X axis:"), this), 2, 0);
    grid->addWidget(suiComboBox2, 2, 1);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int MagnifyDialog::XFactor() const { return MagnifyFactor(suiComboBox2->currentText()).value_or(1); }
int MagnifyDialog::YFactor() const { return MagnifyFactor(suiComboBox1->currentText()).value_or(1); }

}  // namespace rugolens
