#include "app/DatabaseWindows.h"

#include "analysis/MeasurementRecord.h"
#include "database/DataManager.h"
#include "database/InputInformation.h"
#include "database/MeasurementDatabase.h"
#include "database/ParameterOutput.h"
#include "database/SpreadsheetExport.h"
#include "platform/IniFile.h"

#include <QWidget>

namespace rugolens::app {

TDatabaseWindows::TDatabaseWindows(TMeasurementRecord& record, std::filesystem::path programDir, QWidget* window)
    : QObject(window), record_(record), programDir_(std::move(programDir)), window_(window) {}

TDatabaseWindows::~TDatabaseWindows() {
    parameterOutput_.reset();
    inputInformation_.reset();
    dataManager_.reset();
    database_.reset();
}

void TDatabaseWindows::Ensure() {
    if (!database_) database_ = std::make_unique<MeasurementDatabase>();
    if (database_->IsOpen()) return;
    DatabaseSettings settings;
    std::string error;
    if (!ChooseDatabase(Option, IniFile(programDir_ / "SysCfg.ini"), programDir_, settings, error))
        throw DatabaseError(DatabaseErrorCode::Failed, error);
    database_->Open(settings);  // a failure reaches the error box; the program carries on
    dataManager_ = std::make_unique<DataManagerWindow>(*database_, record_, window_);
    dataManager_->mayReplaceMeasurement = [this] { return !mayReplaceMeasurement || mayReplaceMeasurement(); };
    connect(dataManager_.get(), &DataManagerWindow::measurementLoaded, this,
            [this] { emit Loaded(QString::fromStdString(record_.StoredId)); });
    inputInformation_ = std::make_unique<InputInformationDialog>(*database_, record_, window_);
    parameterOutput_ = std::make_unique<ParameterOutputDialog>(*database_, window_);
    // The workbook's dialog starts where the others do and moves them on.
    parameterOutput_->chooseFile = [this] {
        const QString name = QString::fromUtf8(kWorkbookTitle.data(), kWorkbookTitle.size()) + QStringLiteral(".xlsx");
        return chooseWorkbook ? chooseWorkbook(parameterOutput_.get(), name) : QString();
    };
    parameterOutput_->openFile = [this](const QString& path) {
        if (workbookWritten) workbookWritten(path);
    };
}

void TDatabaseWindows::OpenDataManager() {
    Ensure();
    dataManager_->Requery();
    dataManager_->exec();
}

bool TDatabaseWindows::StoreMeasurement() {
    Ensure();
    if (beforeStore) beforeStore(*inputInformation_);
    inputInformation_->Prefill(dataManager_->HasCurrentRow());
    inputInformation_->exec();
    const bool stored = inputInformation_->Stored();
    if (stored) dataManager_->Requery();
    return stored;
}

void TDatabaseWindows::OutputParameters() {
    Ensure();
    parameterOutput_->exec();
}

void TDatabaseWindows::AutoStore(const MeasurementTexts& texts) {
    Ensure();
    database_->AutoStoreMeasurement(record_, texts);
    dataManager_->Requery();
}

report::TReportRow TDatabaseWindows::CurrentRow() const {
    report::TReportRow row;
    // The frame shows the data manager's current row; none before the database was opened.
    if (dataManager_ && database_ && database_->IsOpen())
        if (const std::optional<int64_t> key = dataManager_->CurrentRow())
            if (const std::optional<DataRow> current = database_->RowByAutoId(*key)) {
                row.Operator = current->operatorName.value_or("");
                row.Workpiece = current->workName.value_or("");
                if (current->dateTime) row.Date = MeasurementDatabase::FormatDbDateTime(*current->dateTime);
            }
    return row;
}

}  // namespace rugolens::app
