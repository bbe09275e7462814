#include "app/AboutUnit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace rugolens::app {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setModal(false);

    auto* name = new QLabel(QStringLiteral("Rugolens of Surface Roughness Tester"), this);
    name->setObjectName(QStringLiteral("ProductName"));
    QFont f = name->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    name->setFont(f);
    auto* version = new QLabel(QStringLiteral("Version:1.1"), this);
    version->setObjectName(QStringLiteral("Version"));
    auto* comments = new QLabel(
        QStringLiteral("Companion program of the hand-held surface roughness tester:\n"
                       "measuring, analysis, files, database, charts and reports."),
        this);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(10);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(comments);
    layout->addWidget(buttons);
}

}  // namespace rugolens::app
