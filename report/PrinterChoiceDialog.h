// The first step of printing the report: which printer.
#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;

namespace rugolens::report {

// The first step of printing: which printer, "Scrivex PDF" (printed inside
// this program) or one of the system's queues.
class PrinterChoiceDialog : public QDialog {
    Q_OBJECT
public:
    PrinterChoiceDialog(const QStringList& printers, QWidget* parent = nullptr);
    QString Printer() const;

private:
    QComboBox* printers_;
};

}  // namespace rugolens::report
