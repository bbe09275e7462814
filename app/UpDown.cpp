#include "app/UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

namespace rugolens::app {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent) {
    UpButton = new QToolButton(this);
    DownButton = new QToolButton(this);
    UpButton->setArrowType(Qt::UpArrow);
    DownButton->setArrowType(Qt::DownArrow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* b : {UpButton, DownButton}) {
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
        layout->addWidget(b);
    }
    connect(UpButton, &QToolButton::clicked, this, [this] { emit Click(true); });
    connect(DownButton, &QToolButton::clicked, this, [this] { emit Click(false); });
    setFixedSize(18, 24);
}

}  // namespace rugolens::app
