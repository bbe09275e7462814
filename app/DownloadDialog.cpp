/*
 * Builds the download dialog and runs one fetch at a time. The button stays off while the link's
 * DownloadRecord is pending. Accept, reject and the close box all end in done, which tells the
 * link Closed before the base class closes the dialog.
 */
#include "app/DownloadDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace rugolens::app {

TDownloadForm::TDownloadForm(TDownloadLink& link, QWidget* parent) : QDialog(parent), link_(link) {
    setObjectName(QStringLiteral("DownloadForm"));
    setWindowTitle(QStringLiteral("Download"));
    Label1 = new QLabel(QStringLiteral("Number of the record to download:"), this);
    suiSpinEdit_Num = new QSpinBox(this);
    suiSpinEdit_Num->setObjectName(QStringLiteral("suiSpinEdit_Num"));
    suiSpinEdit_Num->setRange(1, 99);
    suiSpinEdit_Num->setSingleStep(1);
    suiSpinEdit_Num->setValue(1);
    suiButton_download = new QPushButton(QStringLiteral("Download"), this);
    suiButton_download->setObjectName(QStringLiteral("suiButton_download"));

    auto* row = new QHBoxLayout;
    row->addWidget(suiSpinEdit_Num, 1);
    row->addWidget(suiButton_download);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addLayout(row);

    connect(suiButton_download, &QPushButton::clicked, this, [this] { suiButton_downloadClick(); });
}

void TDownloadForm::suiButton_downloadClick() {
    suiButton_download->setEnabled(false);
    // The answer may arrive after the dialog was deleted; the guarded pointer then makes the
    // callback do nothing.
    QPointer<TDownloadForm> self(this);
    // Spin value 1 goes out as index 0 and 99 as 98. The button comes back on whether or not the
    // record arrived.
    link_.DownloadRecord(suiSpinEdit_Num->value() - 1, [self](bool arrived) {
        if (!self) return;
        if (arrived) self->link_.Downloaded();
        self->suiButton_download->setEnabled(true);
    });
}

void TDownloadForm::done(int result) {
    link_.Closed();
    QDialog::done(result);
}

}  // namespace rugolens::app
