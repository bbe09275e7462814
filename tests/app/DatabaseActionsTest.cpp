// The main window's database actions: Save data stores the measurement
// through the input dialog, Open database loads it back through the data
// manager. The modal windows and boxes are answered as a user would.
#include "app/ApplicationUi.h"
#include "app/MainWindow.h"
#include "app/CalibrationDialog.h"
#include "app/ConfigureDialog.h"
#include "app/DownloadDialog.h"
#include "app/OnlineDialog.h"
#include "app/PickupWindow.h"
#include "app/PromptUnit.h"
#include "app/UpDown.h"
#include "app/ValueIndicator.h"
#include "charts/ChartReadouts.h"
#include "charts/RkBaselineWindow.h"
#include "charts/RoughnessChart.h"
#include "report/ReportWindow.h"
#include "database/DataManager.h"
#include "database/InputInformation.h"
#include "files/MeasurementFile.h"
#include "platform/PosixSerialPort.h"
#include "tests/database/TestMeasurements.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "tests/app/WindowParts.h"
#include "tests/support/ModalAnswers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace rugolens::app {
namespace {

namespace fs = std::filesystem;

using testsupport::ModalAnswers;

// Only a message box is answered; any other widget passes through untouched, so this can follow
// other handlers in the same answer.
void ClickYes(QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(QMessageBox::Yes)->click();
}

TEST(DatabaseActions, SaveDataStoresAndOpenDatabaseLoadsBack) {
    // mkdtemp fills in the XXXXXX, creates the directory and returns null on failure.
    char pattern[] = "/tmp/rugolens-appdb-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    {
        TApplicationUi ui;
        QStringList errors;
        ui.SetBoxHook([&](BoxKind, const QString& text) { errors << text; });
        PosixSerialPort serial(std::array<std::string, 8>{});
        TComToKX150 kx(serial, ui);
        auto m = testing::MakeMeasurement(5);
        // The measurement is written to m.SRT in the temporary directory so the import has a file
        // to read.
        SaveMeasurementFile(*m, (dir / "m.SRT").string());
        MainWindow form(kx, ui, dir);
        form.show();
        // The hook takes the place of the file dialog and always returns the file written above.
        form.fileNameHook = [&](const QString&, const QString&, bool) {
            return QString::fromStdString((dir / "m.SRT").string());
        };
        Action(form, "ImportDataFromFile")->trigger();
        ASSERT_TRUE(Action(form, "SaveData")->isEnabled());

        {
            // The handler runs for each modal widget that appears while `answers` is in scope: the
            // input dialog is filled in and accepted, and any message box is answered Yes.
            ModalAnswers answers([](QWidget* w) {
                if (auto* input = qobject_cast<InputInformationDialog*>(w)) {
                    input->IdEdit()->setText("W1");
                    input->WorkNameEdit()->setText("shaft");
                    input->OperatorEdit()->setText("Lena");
                    // Later, so the question it asks comes up while this timer can fire.
                    QTimer::singleShot(0, input, &InputInformationDialog::Accept);
                }
                ClickYes(w);
            });
            Action(form, "SaveData")->trigger();
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
        EXPECT_TRUE(form.Stored());
        // Saving creates the database under the window's directory, in its file subfolder.
        EXPECT_TRUE(fs::exists(dir / "file" / "RugolensDB.sqlite"));

        // Clearing the id means a matching id after the load can only have come from the database.
        kx.StoredId.clear();
        {
            ModalAnswers answers([](QWidget* w) {
                if (auto* manager = qobject_cast<DataManagerWindow*>(w)) {
                    EXPECT_EQ(manager->RowCount(), 1);
                    manager->LoadData();
                }
            });
            Action(form, "OpenDataManager")->trigger();
        }
        EXPECT_EQ(kx.StoredId, "W1");
        EXPECT_FALSE(form.Stored());
        EXPECT_TRUE(errors.isEmpty()) << errors.join("|").toStdString();
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing.
    fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace rugolens::app
