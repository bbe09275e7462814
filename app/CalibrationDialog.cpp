#include "app/CalibrationDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

namespace rugolens::app {

namespace {
constexpr int kStatusIdle = 0;
constexpr int kStatusCalibrating = 5;
}  // namespace

CalibrationDialog::CalibrationDialog(TCalibrationLink& link, QWidget* parent) : QDialog(parent), link_(link) {
    setObjectName(QStringLiteral("CalForm"));
    setWindowTitle(QStringLiteral("Calibration"));
    Label1 = new QLabel(QStringLiteral("Ra of the calibration block:"), this);
    Edit1 = new QLineEdit(QStringLiteral("158"), this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setVisible(false);
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setReadOnly(true);
    Edit2->setFixedWidth(80);
    // The arrows of the up-down; its own number stays out of sight behind Edit2.
    UpDown1 = new QSpinBox(this);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setRange(20, 1000);
    UpDown1->setValue(158);
    UpDown1->setFixedWidth(18);
    UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    Label2 = new QLabel(QStringLiteral("μm"), this);
    suiButton3 = new QPushButton(QStringLiteral("Start calibration"), this);
    suiButton3->setObjectName(QStringLiteral("suiButton3"));
    StatusLabel = new QLabel(this);
    StatusLabel->setObjectName(QStringLiteral("LabelTishi"));
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0, 1, 4);
    grid->addWidget(Edit2, 1, 0);
    grid->addWidget(UpDown1, 1, 1);
    grid->addWidget(Label2, 1, 2);
    grid->addWidget(suiButton3, 2, 0, 1, 4);
    grid->addWidget(StatusLabel, 3, 0, 1, 4);

    connect(UpDown1, &QSpinBox::valueChanged, this, [this](int v) { Edit1->setText(QString::number(v)); });
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(suiButton3, &QPushButton::clicked, this, [this] { suiButton3Click(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Edit1Change();
}

void CalibrationDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void CalibrationDialog::FormShow() {
    Timer1->stop();
    StatusLabel->clear();
    suiButton3->setEnabled(true);
}

void CalibrationDialog::Edit1Change() {
    Edit2->setText(QString::number(Edit1->text().toInt() / 100.0, 'g', 15));
}

void CalibrationDialog::suiButton3Click() {
    const double ra = Edit1->text().toInt() / 100.0;
    suiButton3->setEnabled(false);  // one request at a time
    QPointer<CalibrationDialog> self(this);
    link_.SendCalibration(ra, [self](bool accepted) {
        if (!self) return;
        if (accepted) {
            self->StatusLabel->setText(QStringLiteral("Calibrating, please wait..."));
            self->Timer1->start();
        } else {
            self->suiButton3->setEnabled(true);
        }
    });
}

void CalibrationDialog::Timer1Timer() {
    Timer1->stop();
    QPointer<CalibrationDialog> self(this);
    link_.QueryStatus([self](int word) {
        if (!self) return;
        if (word == kStatusCalibrating) {
            self->suiButton3->setEnabled(false);
            self->StatusLabel->setText(QStringLiteral("Calibrating, please wait..."));
            self->Timer1->start();
        } else if (word == kStatusIdle) {
            self->StatusLabel->setText(QStringLiteral("Calibration finished."));
            self->suiButton3->setEnabled(true);
        } else {
            // Any other word ends the poll: the tester did not finish it.
            self->StatusLabel->setText(
                QStringLiteral("Calibration did not finish: the tester reports status %1.").arg(word));
            self->suiButton3->setEnabled(true);
        }
    });
}

}  // namespace rugolens::app
