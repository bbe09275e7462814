/*
 * The dialog that writes a range of stored measurements, chosen by their first and end ID, to a
 * workbook. The constructor builds the layout and installs the default chooseFile and openFile.
 * showEvent fills the two lists again each time the dialog is shown. The Output button asks for a
 * path, runs Output and closes the dialog only when the workbook was written, so a cancel or a
 * failure leaves it open.
 */
#include "database/ParameterOutput.h"

#include "database/MeasurementDatabase.h"
#include "database/QuietFileDialog.h"
#include "database/SpreadsheetExport.h"
#include "database/WindowBoxes.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace rugolens {

ParameterOutputDialog::ParameterOutputDialog(MeasurementDatabase& db, QWidget* parent, WindowBoxes* boxes)
    : QDialog(parent), db_(db), boxes_(boxes ? *boxes : WindowBoxes::Standard()) {
    setObjectName("excelform");
    setWindowTitle(QStringLiteral("Output parameters"));
    first_ = new QComboBox;
    end_ = new QComboBox;
    for (QComboBox* c : {first_, end_}) {
        c->setEditable(true);
        c->setMinimumWidth(200);
    }
    progress_ = new QProgressBar;
    progress_->setMinimum(0);
    progress_->setValue(0);
    progress_->setTextVisible(true);
    auto* output = new QPushButton(QStringLiteral("Output"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Select the first ID:")), 0, 0);
    grid->addWidget(first_, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Select the end ID:")), 1, 0);
    grid->addWidget(end_, 1, 1);
    grid->addWidget(progress_, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(output);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 3, 0, 1, 2);

    chooseFile = [this] {
        // Opens a save dialog that suggests the workbook title plus ".xlsx" as the file name.
        return AskFileNameQuietly(this, QStringLiteral("Output parameters"),
                                  QString::fromUtf8(kWorkbookTitle.data(), kWorkbookTitle.size()) + ".xlsx",
                                  QStringLiteral("Workbook (*.xlsx)"), true);
    };
    openFile = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    connect(output, &QPushButton::clicked, this, [this] {
        const QString path = chooseFile();
        // An empty path means the user cancelled, and nothing is written.
        if (!path.isEmpty() && Output(path)) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ParameterOutputDialog::showEvent(QShowEvent* event) {
    // Refreshing on each show makes the lists include rows stored since the last time.
    Refresh();
    QDialog::showEvent(event);
}

void ParameterOutputDialog::Refresh() {
    first_->clear();
    end_->clear();
    // A closed database leaves both lists empty without a message.
    if (!db_.IsOpen()) return;
    try {
        QStringList ids;
        for (const DataRow& row : db_.AllRows())
            if (row.id) ids << QString::fromStdString(*row.id);
        first_->addItems(ids);
        end_->addItems(ids);
    } catch (const std::exception& e) {
        // The lists are filled only after every row was read, so a read error leaves them empty.
        boxes_.Error(this, QString::fromStdString(e.what()));
    }
}

bool ParameterOutputDialog::Output(const QString& path) {
    progress_->setValue(0);
    ExportResult result;
    try {
        // currentText also takes an ID that was typed rather than chosen from the list.
        result = ExportParameters(db_, first_->currentText().toStdString(), end_->currentText().toStdString(),
                                  path.toStdString(), [this](int done, int total) {
                                      progress_->setMaximum(total);
                                      progress_->setValue(done);
                                      // Every 50th row lets the bar repaint. User input is left
                                      // out so that no click reaches the dialog during the export.
                                      if (done % 50 == 0) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                                  });
    } catch (const std::exception& e) {
        boxes_.Error(this, QString::fromStdString(e.what()));
        return false;
    }
    if (!result.ok) {
        // Resets the bar so that a partial count does not stay on screen.
        progress_->setValue(0);
        boxes_.Warn(this, QStringLiteral("Warning"), QString::fromStdString(result.message), QStringLiteral("OK"));
        return false;
    }
    openFile(path);
    return true;
}

}  // namespace rugolens
