/*
 * Asks which printer to use. The list passed in fills a combo box, and once exec() has returned
 * Accepted the caller reads the chosen name from Printer(). OK and Cancel end the dialog through
 * accept and reject.
 */
#include "report/PrinterChoiceDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>

namespace rugolens::report {

PrinterChoiceDialog::PrinterChoiceDialog(const QStringList& printers, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("PrinterChoice"));
    setWindowTitle(QStringLiteral("Print"));
    printers_ = new QComboBox(this);
    printers_->setObjectName(QStringLiteral("printers"));
    printers_->addItems(printers);
    printers_->setMinimumContentsLength(24);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Printer:"), printers_);
    form->addRow(buttons);
}

// The combo box's current text, which is an empty string when the printer list was empty.
QString PrinterChoiceDialog::Printer() const { return printers_->currentText(); }

}  // namespace rugolens::report
