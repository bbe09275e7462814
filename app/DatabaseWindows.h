// The measurement database and the windows over it (the data manager, the
// input window that stores the measurement, the spreadsheet export), opened
// on first use. A database that cannot be opened is reported then (an
// exception) and tried again on the next use. The windows go before the
// database.
#pragma once

#include "report/PageFrame.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace rugolens {
class MeasurementDatabase;
class TMeasurementRecord;
class DataManagerWindow;
class InputInformationDialog;
class ParameterOutputDialog;
struct MeasurementTexts;
}  // namespace rugolens

namespace rugolens::app {

class TDatabaseWindows final : public QObject {
    Q_OBJECT
public:
    // `record` is the measurement shown; the windows open over `window`.
    TDatabaseWindows(TMeasurementRecord& record, std::filesystem::path programDir, QWidget* window);
    ~TDatabaseWindows() override;

    // The --database option: the database to use instead of SysCfg.ini's.
    std::optional<std::string> Option;
    // Asked before the data manager loads a record over the measurement.
    std::function<bool()> mayReplaceMeasurement;
    // Asks for the workbook's file name, starting at `suggested`.
    std::function<QString(QWidget* over, const QString& suggested)> chooseWorkbook;
    // Before the input window shows: gives it what the window knows of the
    // measurement (the workpiece's tolerance).
    std::function<void(InputInformationDialog& input)> beforeStore;
    // A workbook was written.
    std::function<void(const QString& path)> workbookWritten;

    void OpenDataManager();
    // The input window; true when it stored the measurement.
    bool StoreMeasurement();
    void OutputParameters();
    // Stores the measurement with `texts` under the next free ID.
    void AutoStore(const MeasurementTexts& texts);
    // The data manager's current row; empty before the database was opened.
    report::TReportRow CurrentRow() const;

signals:
    // The data manager loaded a stored measurement into the record.
    void Loaded(const QString& id);

private:
    void Ensure();

    TMeasurementRecord& record_;
    std::filesystem::path programDir_;
    QWidget* window_;
    std::unique_ptr<MeasurementDatabase> database_;
    std::unique_ptr<DataManagerWindow> dataManager_;
    std::unique_ptr<InputInformationDialog> inputInformation_;
    std::unique_ptr<ParameterOutputDialog> parameterOutput_;
};

}  // namespace rugolens::app
