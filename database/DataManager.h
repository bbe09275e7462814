// The data manager DataManagerWindow ("Data Manage"): the stored measurements in a grid
// (a model over the query, fetched as it scrolls) with each row's verdict
// against its own tolerance, a preview of the current row's profile, the
// statistics of the selected rows (table, individuals chart, histogram), the
// date and verdict filters, the search, the current row's texts to edit, and
// the buttons that load a row into the main window's measurement or delete
// the rows shown.
#pragma once

#include "database/ToleranceVerdicts.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;
class QTableWidget;
class QTimer;

namespace rugolens {

class MeasurementDatabase;
class TMeasurementRecord;
class WindowBoxes;
class ProfilePreview;
class SelectionChart;
class VerdictGridModel;

class DataManagerWindow : public QDialog {
    Q_OBJECT
public:
    // `measurement` is the main window's record, which "Load Data" fills.
    DataManagerWindow(MeasurementDatabase& db, TMeasurementRecord& measurement, QWidget* parent = nullptr,
           WindowBoxes* boxes = nullptr);
    ~DataManagerWindow() override;

    // Reads the rows again (after the table changed elsewhere).
    void Requery();
    // The current row's key, if there is one.
    std::optional<int64_t> CurrentRow() const;
    bool HasCurrentRow() const { return CurrentRow().has_value(); }
    int RowCount() const;  // rows shown (all fetched)
    QTableView* Grid() const { return grid_; }
    ProfilePreview* Preview() const { return preview_; }

    // The controls, by their roles.
    QDateTimeEdit* FromPicker() const { return from_; }
    QDateTimeEdit* ToPicker() const { return to_; }
    QCheckBox* FilterBox() const { return filter_; }
    QComboBox* FindField() const { return findField_; }
    QLineEdit* FindText() const { return findText_; }
    QLineEdit* IdEdit() const { return id_; }
    QLineEdit* WorkNameEdit() const { return workName_; }
    QLineEdit* OperatorEdit() const { return operator_; }
    QPlainTextEdit* RemarkEdit() const { return remark_; }
    // The verdict filter: all rows, pass, fail, more, or those without a tolerance.
    QComboBox* VerdictFilter() const { return verdictFilter_; }
    QTabWidget* Tabs() const { return tabs_; }
    QLabel* SelectionNote() const { return selectionNote_; }
    QLabel* PartVerdictLabel() const { return partVerdict_; }
    QTableWidget* StatisticsTable() const { return statistics_; }
    QComboBox* ChartParameter() const { return chartParameter_; }
    SelectionChart* IndividualsChart() const { return individuals_; }
    SelectionChart* HistogramChart() const { return histogram_; }
    // The grid's column of the verdicts.
    int VerdictColumn() const;

    // What the statistics tab shows: the selected rows summarised.
    const SelectionSummary& Summary() const { return summary_; }

    // Asked before "Load Data" replaces the measurement shown; false keeps it.
    std::function<bool()> mayReplaceMeasurement;

    // The buttons' actions.
    void FilterChanged();
    void Find();
    void LoadData();
    void AllClear();
    void PostEdit();
    void CancelEdit();
    void DeleteCurrent();
    void Move(int where);  // 0 first, 1 prior, 2 next, 3 last
    // Selects every row shown (reading them all first) for the statistics.
    void SelectAllShown();
    // Summarises the selected rows now (it otherwise follows the selection
    // a moment later, once it stops changing).
    void UpdateStatistics();

signals:
    // A measurement was loaded into the main window's record.
    void measurementLoaded();

private:
    void CurrentChanged();
    void IdEdited();
    void SelectRow(std::optional<int64_t> autoId);
    void ShowTexts();
    void ShowChartsOf(int parameter);
    // The grid's columns as shown: the hidden ones hidden, the verdict beside the ID.
    void ArrangeColumns();
    // Reads every row of the query (keeping the current row).
    void FetchAll();
    template <class F>
    bool Guard(F&& work);
    // Runs an edit or delete of the current row guarded by the version shown;
    // when another seat changed the row since, asks: Reload, `overwrite`
    // (the change over the other one) or Cancel. True when it was done.
    bool ChangedElsewhere(const std::function<void(std::optional<int64_t>)>& change, const QString& overwrite);

    MeasurementDatabase& db_;
    TMeasurementRecord& measurement_;
    WindowBoxes& boxes_;
    std::unique_ptr<TMeasurementRecord> previewRecord_;
    VerdictGridModel* model_ = nullptr;
    QSortFilterProxyModel* view_ = nullptr;  // the rows the verdict filter lets through
    QTableView* grid_ = nullptr;
    ProfilePreview* preview_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QCheckBox* filter_ = nullptr;
    QComboBox* findField_ = nullptr;
    QLineEdit* findText_ = nullptr;
    QLineEdit* id_ = nullptr;
    QLineEdit* workName_ = nullptr;
    QLineEdit* operator_ = nullptr;
    QLineEdit* created_ = nullptr;
    QLineEdit* edited_ = nullptr;
    QPlainTextEdit* remark_ = nullptr;
    QComboBox* verdictFilter_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLabel* selectionNote_ = nullptr;
    QLabel* partVerdict_ = nullptr;
    QTableWidget* statistics_ = nullptr;
    QComboBox* chartParameter_ = nullptr;
    SelectionChart* individuals_ = nullptr;
    SelectionChart* histogram_ = nullptr;
    QTimer* statisticsTimer_ = nullptr;
    SelectionSummary summary_;
    bool filling_ = false;
    std::optional<int64_t> shownVersion_;  // the version of the row the boxes show
};

// The preview chart: the first channel of a measurement, white, no legend,
// one red line, the left axis fixed at three times the larger extreme.
class ProfilePreview : public QWidget {
    Q_OBJECT
public:
    explicit ProfilePreview(QWidget* parent = nullptr);
    // Shows the record's traced profile (i * SampleSpacing, ProfileSamples[i]).
    void ShowProfile(const TMeasurementRecord& record);
    double AxisLimit() const { return limit_; }  // the left axis runs from -limit to +limit
    int PointCount() const { return static_cast<int>(y_.size()); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::vector<double> x_, y_;
    double limit_ = 1.0;
};

}  // namespace rugolens
