/*
 * Shows the rows of the Data table in a grid and lets the user filter, find, edit, delete and load
 * them, with a profile preview and statistics of the selected rows. Requery builds the SQL from
 * GridSql plus the database's own WHERE clause and bindings, and hands the query to
 * VerdictGridModel. That model adds a computed verdict column; VerdictProxy filters on the
 * verdict, and the grid shows the proxy. The grid's current row drives the text fields and the
 * preview, while selection changes restart a 150 ms timer that ends in UpdateStatistics. Edits and
 * deletes pass the version recorded by ShowTexts through ChangedElsewhere, so a change made
 * elsewhere in the meantime is detected.
 */
#include "database/DataManager.h"

#include "analysis/MeasurementRecord.h"
#include "database/MeasurementDatabase.h"
#include "database/SelectionCharts.h"
#include "database/WindowBoxes.h"
#include "files/DateTimeText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSignalBlocker>
#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace rugolens {
namespace {

// The grid's columns: the key (hidden), then those shown, with their titles;
// behind them, hidden, the unit system and the parameter values a verdict
// needs. The verdict itself is a column of the model's own, the last.
std::string GridSql() {
    // The column constants below index this SELECT by position: DateTime is 4, Tolerance 12,
    // iunitsystem 13 and the parameters start at 14. Inserting a column here shifts every one of
    // them. Dates come back as 19-character text.
    std::string sql = "SELECT AutoID, ID, WorkName, Operator, CAST(DateTime AS VARCHAR(19)), Ra, "
                      "CAST(EditDateTime AS VARCHAR(19)), Cutoff, Access, Range, Filter, unitsystem, Tolerance, "
                      "iunitsystem";
    // Parameters follow in kParameterColumns order, so entry i of that list is SQL column 14 + i.
    // ValuesAt and Judge both rely on this.
    for (std::string_view c : kParameterColumns) sql += ", " + std::string(c);
    return sql + " FROM Data";
}
// Requery reads titles 0 to kShownColumns - 1 from this array, so it must hold at least
// kShownColumns entries, in SELECT order.
const char* const kGridTitles[] = {"AutoID", "ID",     "Workpiece", "Operator", "DateTime", "Ra",
                                   "Edit Datetime", "Cutoff", "Access", "Range", "Filter", "unitsystem",
                                   "Tolerance"};
// The shown "unitsystem" is SQL column 11. kUnitColumn is column 13, the hidden iunitsystem, and
// that is the one ValuesAt reads.
constexpr int kShownColumns = 13;
constexpr int kDateColumn = 4, kToleranceColumn = 12, kUnitColumn = 13, kFirstParameterColumn = 14;
// This is the number of SQL columns. The model's verdict column gets this index, because the model
// adds one column after them. For example, with 5 parameters there are 19 SQL columns and the
// verdict is column 19.
constexpr int kSqlColumns = kFirstParameterColumn + static_cast<int>(kParameterColumns.size());

// The fallback colour covers a value outside the three named verdicts.
QColor VerdictColour(Verdict v) {
    switch (v) {
    case Verdict::Pass: return QColor(0, 130, 0);
    case Verdict::Fail: return QColor(200, 0, 0);
    case Verdict::More: return QColor(190, 120, 0);
    }
    return Qt::black;
}

// "0.8123", or "-" for what is undefined.
QString Number(double v) {
    if (!std::isfinite(v)) return QStringLiteral("-");
    char text[48];
    std::snprintf(text, sizeof text, "%.4f", v);
    return QString::fromLatin1(text);
}

}  // namespace

// The rows of the query and, as its last column, each row's verdict against
// the tolerance stored with it.
class VerdictGridModel : public QSqlQueryModel {
public:
    using QSqlQueryModel::QSqlQueryModel;

    // The verdict column is added only when the query has columns, so a cleared model reports 0
    // columns rather than a lone verdict column.
    int columnCount(const QModelIndex& parent = {}) const override {
        const int n = QSqlQueryModel::columnCount(parent);
        return n > 0 ? n + 1 : 0;
    }
    // Every column except the last is passed straight to the query model. The last column answers
    // only the display role (the verdict's name) and the foreground role (its colour), and it
    // stays empty for a row without a verdict.
    QVariant data(const QModelIndex& index, int role) const override {
        if (index.column() != columnCount() - 1 || index.column() < 0) return QSqlQueryModel::data(index, role);
        const std::optional<Verdict> v = VerdictAt(index.row());
        if (!v) return {};
        if (role == Qt::DisplayRole) return QString::fromLatin1(VerdictName(*v));
        if (role == Qt::ForegroundRole) return VerdictColour(*v);
        return {};
    }
    // Only the added last section gets a title here. The query columns keep the titles set in
    // Requery.
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section == columnCount() - 1)
            return QStringLiteral("Verdict");
        return QSqlQueryModel::headerData(section, o, role);
    }

    // The row is a source-model row, not a proxy row. A NULL date leaves dateTime unset, and a
    // NULL parameter leaves that parameter unset rather than zero. The date text is cut to its
    // first 19 characters before parsing.
    StoredValues ValuesAt(int row) const {
        StoredValues v;
        const auto at = [&](int column) { return QSqlQueryModel::data(QSqlQueryModel::index(row, column)); };
        v.autoId = at(0).toLongLong();
        const QVariant date = at(kDateColumn);
        if (!date.isNull()) v.dateTime = ParseDateTime(date.toString().left(19).toStdString());
        v.tolerance = at(kToleranceColumn).toString().toStdString();
        v.unitSystem = at(kUnitColumn).toInt();
        for (size_t i = 0; i < kParameterColumns.size(); ++i) {
            const QVariant p = at(kFirstParameterColumn + static_cast<int>(i));
            if (!p.isNull()) v.parameters[i] = p.toDouble();
        }
        return v;
    }
    // Worked out once per row: the filter and the painting ask again and again.
    std::optional<Verdict> VerdictAt(int row) const {
        if (row < 0) return std::nullopt;
        if (static_cast<size_t>(row) >= verdicts_.size()) verdicts_.resize(static_cast<size_t>(row) + 1, kUnknown);
        int8_t& known = verdicts_[static_cast<size_t>(row)];
        if (known == kUnknown) known = Judge(row);
        if (known == kNone) return std::nullopt;
        return static_cast<Verdict>(known);
    }

protected:
    // Called whenever the query changes: the verdicts and parsed tolerances belong to the old
    // rows, so both caches are emptied.
    void queryChange() override {
        verdicts_.clear();
        tolerances_.clear();
    }

private:
    // These are markers kept in verdicts_ beside the cast Verdict values: one means "not judged
    // yet", the other "judged, no verdict".
    static constexpr int8_t kUnknown = -2, kNone = -1;

    // Only the columns the row's tolerance names are read.
    int8_t Judge(int row) const {
        const QString text = QSqlQueryModel::data(QSqlQueryModel::index(row, kToleranceColumn)).toString();
        if (text.isEmpty()) return kNone;
        auto it = tolerances_.find(text.toStdString());
        if (it == tolerances_.end())
            it = tolerances_.emplace(text.toStdString(), ReadStoredTolerance(text.toStdString())).first;
        if (!it->second) return kNone;
        StoredValues v;
        for (size_t column : it->second->columns) {
            const QVariant p = QSqlQueryModel::data(QSqlQueryModel::index(row, kFirstParameterColumn + static_cast<int>(column)));
            if (!p.isNull()) v.parameters[column] = p.toDouble();
        }
        return static_cast<int8_t>(JudgeRow(*it->second, v).Result);
    }

    // Keyed by the tolerance text exactly as stored, so rows sharing a text share one parse.
    mutable std::unordered_map<std::string, std::optional<ReadTolerance>> tolerances_;
    mutable std::vector<int8_t> verdicts_;
};

namespace {

// The rows whose verdict is the one chosen (index 0 of the filter: all).
class VerdictProxy : public QSortFilterProxyModel {
public:
    VerdictProxy(VerdictGridModel* source, QObject* parent) : QSortFilterProxyModel(parent), source_(source) {
        setSourceModel(source);
    }
    // The index follows the verdict combo box: 0 all, 1 pass, 2 fail, 3 more, and anything else
    // means rows without a verdict.
    void SetWanted(int wanted) {
        wanted_ = wanted;
        // Only rows already fetched from the query are filtered. That is why the callers read all
        // rows before changing the wanted verdict.
        invalidateFilter();
    }
    int Wanted() const { return wanted_; }

protected:
    // This row is a source row, the same index VerdictAt caches under.
    bool filterAcceptsRow(int row, const QModelIndex&) const override {
        if (wanted_ == 0) return true;
        const std::optional<Verdict> v = source_->VerdictAt(row);
        switch (wanted_) {
        case 1: return v == Verdict::Pass;
        case 2: return v == Verdict::Fail;
        case 3: return v == Verdict::More;
        default: return !v;
        }
    }

private:
    VerdictGridModel* source_;
    int wanted_ = 0;
};

// An EncodeDateTime that yields nothing turns into 0.0 here.
double DaysOf(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second()).value_or(0.0);
}

// A missing text shows as an empty field.
QString Text(const std::optional<std::string>& s) { return QString::fromStdString(s.value_or("")); }

}  // namespace

// The preview loads into its own previewRecord_, so browsing rows never touches measurement_; only
// LoadData writes there. Without a boxes argument, the standard boxes are used.
DataManagerWindow::DataManagerWindow(MeasurementDatabase& db, TMeasurementRecord& measurement, QWidget* parent, WindowBoxes* boxes)
    : QDialog(parent), db_(db), measurement_(measurement), boxes_(boxes ? *boxes : WindowBoxes::Standard()),
      previewRecord_(std::make_unique<TMeasurementRecord>()) {
    setObjectName("Form2");
    setWindowTitle(QStringLiteral("Data manager"));
    resize(1040, 680);

    model_ = new VerdictGridModel(this);
    view_ = new VerdictProxy(model_, this);
    // With dynamic filtering off, the proxy re-filters only when invalidateFilter or
    // setSourceModel asks it to.
    view_->setDynamicSortFilter(false);
    grid_ = new QTableView;
    grid_->setObjectName("DBGrid1");
    grid_->setModel(view_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows may be selected: the statistics summarise them.
    grid_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    // Rows of one height: reading 10,000 of them lays nothing out row by row.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->hide();
    preview_ = new ProfilePreview;
    preview_->setObjectName("Chart1");

    // Filter time
    auto* filterGroup = new QGroupBox(QStringLiteral("Filter time"));
    // By default the range covers all of today, 00:00:00 to 23:59:59.
    const QDate today = QDate::currentDate();
    from_ = new QDateTimeEdit(QDateTime(today, QTime(0, 0, 0)));
    to_ = new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59)));
    for (QDateTimeEdit* e : {from_, to_}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setCalendarPopup(true);
    }
    filter_ = new QCheckBox(QStringLiteral("Filter"));
    auto* fl = new QGridLayout(filterGroup);
    fl->addWidget(new QLabel(QStringLiteral("Datetime:")), 0, 0);
    fl->addWidget(from_, 0, 1);
    fl->addWidget(to_, 0, 2);
    fl->addWidget(filter_, 0, 3);
    verdictFilter_ = new QComboBox;
    verdictFilter_->setObjectName("verdictFilter");
    verdictFilter_->addItems({QStringLiteral("All"), QStringLiteral("pass"), QStringLiteral("fail"),
                              QStringLiteral("more"), QStringLiteral("no tolerance")});
    fl->addWidget(new QLabel(QStringLiteral("Verdict:")), 0, 4);
    fl->addWidget(verdictFilter_, 0, 5);

    // Find
    auto* findGroup = new QGroupBox(QStringLiteral("Find"));
    findField_ = new QComboBox;
    findField_->addItems({QStringLiteral("ID"), QStringLiteral("Workpiece"), QStringLiteral("Operator")});
    findText_ = new QLineEdit;
    findText_->setMinimumWidth(90);
    auto* go = new QPushButton(QStringLiteral("GO"));
    auto* gl = new QGridLayout(findGroup);
    gl->addWidget(new QLabel(QStringLiteral("field")), 0, 0);
    gl->addWidget(findField_, 0, 1);
    gl->addWidget(new QLabel(QStringLiteral("＝")), 0, 2);
    gl->addWidget(findText_, 0, 3);
    gl->addWidget(go, 0, 4);

    // Information
    auto* infoGroup = new QGroupBox(QStringLiteral("Information"));
    id_ = new QLineEdit;
    workName_ = new QLineEdit;
    operator_ = new QLineEdit;
    created_ = new QLineEdit;
    edited_ = new QLineEdit;
    created_->setReadOnly(true);
    edited_->setReadOnly(true);
    // The three editable texts are capped at kTextColumnLength characters.
    for (QLineEdit* e : {id_, workName_, operator_}) e->setMaxLength(kTextColumnLength);
    remark_ = new QPlainTextEdit;
    remark_->setMaximumHeight(56);
    auto* load = new QPushButton(QStringLiteral("Load Data"));
    auto* clear = new QPushButton(QStringLiteral("All Clear"));
    auto* il = new QGridLayout(infoGroup);
    il->addWidget(new QLabel(QStringLiteral("ID:")), 0, 0);
    il->addWidget(id_, 0, 1);
    il->addWidget(new QLabel(QStringLiteral("Workpiece:")), 1, 0);
    il->addWidget(workName_, 1, 1);
    il->addWidget(new QLabel(QStringLiteral("Operator:")), 2, 0);
    il->addWidget(operator_, 2, 1);
    il->addWidget(new QLabel(QStringLiteral("Create Date:")), 0, 2);
    il->addWidget(created_, 0, 3);
    il->addWidget(new QLabel(QStringLiteral("Edit Date:")), 1, 2);
    il->addWidget(edited_, 1, 3);
    il->addWidget(new QLabel(QStringLiteral("Remark:")), 2, 2);
    il->addWidget(remark_, 2, 3, 2, 1);
    auto* navigator = new QHBoxLayout;
    // The order of these seven buttons matters: the connections below tie indexes 0–3 to Move(i),
    // 4 to delete, 5 to post and 6 to cancel.
    const struct {
        const char* text;
        const char* hint;
    } buttons[] = {{"|<", "first record"}, {"<", "last record"},   {">", "next record"},  {">|", "end record"},
                   {"-", "delete record"}, {"✓", "post edit"},     {"✗", "cancel edit"}};
    std::vector<QPushButton*> nav;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text));
        button->setToolTip(QString::fromUtf8(b.hint));
        button->setFixedWidth(28);
        navigator->addWidget(button);
        nav.push_back(button);
    }
    navigator->addStretch();
    navigator->addWidget(load);
    navigator->addWidget(clear);
    il->addLayout(navigator, 4, 0, 1, 4);

    // Statistics of the selected rows
    auto* statisticsPage = new QWidget;
    statisticsPage->setObjectName("statisticsPage");
    selectionNote_ = new QLabel;
    selectionNote_->setObjectName("selectionNote");
    selectionNote_->setWordWrap(true);
    partVerdict_ = new QLabel;
    partVerdict_->setObjectName("partVerdict");
    partVerdict_->setWordWrap(true);
    // The seven columns match the seven cells UpdateStatistics writes for each parameter.
    statistics_ = new QTableWidget(0, 7);
    statistics_->setObjectName("selectionStatistics");
    statistics_->setHorizontalHeaderLabels({"n", "mean", "s", "min", "max", "Cp", "Cpk"});
    statistics_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    statistics_->verticalHeader()->setDefaultSectionSize(20);
    statistics_->horizontalHeader()->setDefaultSectionSize(62);
    statistics_->setMaximumHeight(92);
    chartParameter_ = new QComboBox;
    chartParameter_->setObjectName("chartParameter");
    individuals_ = new SelectionChart(SelectionChart::Kind::Individuals);
    individuals_->setObjectName("individualsChart");
    histogram_ = new SelectionChart(SelectionChart::Kind::Histogram);
    histogram_->setObjectName("histogramChart");
    auto* selectAll = new QPushButton(QStringLiteral("Select all"));
    selectAll->setToolTip(QStringLiteral("every row shown, for the statistics"));
    auto* chartRow = new QHBoxLayout;
    chartRow->addWidget(new QLabel(QStringLiteral("Chart of:")));
    chartRow->addWidget(chartParameter_);
    chartRow->addStretch();
    chartRow->addWidget(selectAll);
    auto* charts = new QHBoxLayout;
    charts->addWidget(individuals_, 3);
    charts->addWidget(histogram_, 2);
    auto* sl = new QVBoxLayout(statisticsPage);
    sl->addWidget(selectionNote_);
    sl->addWidget(partVerdict_);
    sl->addWidget(statistics_);
    sl->addLayout(chartRow);
    sl->addLayout(charts, 1);
    tabs_ = new QTabWidget;
    tabs_->addTab(preview_, QStringLiteral("Profile"));
    tabs_->addTab(statisticsPage, QStringLiteral("Statistics"));
    // The timer is single-shot and each selection change restarts it. A drag across many rows
    // therefore computes statistics once, 150 ms after the last change.
    statisticsTimer_ = new QTimer(this);
    statisticsTimer_->setSingleShot(true);
    statisticsTimer_->setInterval(150);

    auto* top = new QHBoxLayout;
    top->addWidget(grid_, 1);
    top->addWidget(tabs_, 1);
    auto* searches = new QHBoxLayout;
    searches->addWidget(filterGroup, 3);
    searches->addWidget(findGroup, 2);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(searches);
    main->addWidget(infoGroup);

    connect(filter_, &QCheckBox::toggled, this, &DataManagerWindow::FilterChanged);
    // A date changed while Filter is ticked applies at once.
    for (QDateTimeEdit* picker : {from_, to_})
        connect(picker, &QDateTimeEdit::dateTimeChanged, this, [this] {
            if (filter_->isChecked()) FilterChanged();
        });
    connect(go, &QPushButton::clicked, this, &DataManagerWindow::Find);
    connect(load, &QPushButton::clicked, this, &DataManagerWindow::LoadData);
    connect(clear, &QPushButton::clicked, this, &DataManagerWindow::AllClear);
    connect(id_, &QLineEdit::editingFinished, this, &DataManagerWindow::IdEdited);
    // Move takes 0 first, 1 previous, 2 next, 3 last, matching the first four buttons.
    for (int i = 0; i < 4; ++i) connect(nav[i], &QPushButton::clicked, this, [this, i] { Move(i); });
    connect(nav[4], &QPushButton::clicked, this, &DataManagerWindow::DeleteCurrent);
    connect(nav[5], &QPushButton::clicked, this, &DataManagerWindow::PostEdit);
    connect(nav[6], &QPushButton::clicked, this, &DataManagerWindow::CancelEdit);
    // A change of current row refreshes the text fields and the preview. A change of selection
    // only restarts the statistics timer.
    connect(grid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { CurrentChanged(); });
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, statisticsTimer_,
            qOverload<>(&QTimer::start));
    connect(statisticsTimer_, &QTimer::timeout, this, &DataManagerWindow::UpdateStatistics);
    connect(verdictFilter_, &QComboBox::currentIndexChanged, this, [this](int wanted) {
        // The filter judges every row, so all of them are read first.
        RowCount();
        static_cast<VerdictProxy*>(view_)->SetWanted(wanted);
        // If the previously current row is filtered out, the first shown row becomes current.
        if (!CurrentRow() && view_->rowCount() > 0) grid_->setCurrentIndex(view_->index(0, 1));
        ShowTexts();
        UpdateStatistics();
    });
    connect(chartParameter_, &QComboBox::currentIndexChanged, this, &DataManagerWindow::ShowChartsOf);
    connect(selectAll, &QPushButton::clicked, this, &DataManagerWindow::SelectAllShown);

    // Fills the grid once the window is built.
    Requery();
}

DataManagerWindow::~DataManagerWindow() = default;

template <class F>
bool DataManagerWindow::Guard(F&& work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        boxes_.Error(this, QString::fromStdString(e.what()));
        return false;
    }
}

// The current AutoID is kept before the query is replaced, so the same record can be selected
// again afterwards. If the database is closed, the grid is emptied. If the query fails, the error
// is shown and the old rows stay. Bindings are added positionally, in the order the database
// returns them.
void DataManagerWindow::Requery() {
    const std::optional<int64_t> keep = CurrentRow();
    if (!db_.IsOpen()) {
        model_->clear();
        return;
    }
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(db_.ConnectionName())));
    q.prepare(QString::fromStdString(GridSql() + db_.ShownRowsWhere() + " ORDER BY AutoID"));
    for (const std::string& b : db_.ShownRowsBindings()) q.addBindValue(QString::fromStdString(b));
    if (!q.exec()) {
        boxes_.Error(this, q.lastError().text());
        return;
    }
    // setQuery calls queryChange, which empties the verdict and tolerance caches.
    model_->setQuery(std::move(q));
    for (int c = 0; c < kShownColumns; ++c) model_->setHeaderData(c, Qt::Horizontal, kGridTitles[c]);
    ArrangeColumns();
    // The verdict filter judges every row, so with it all rows are read.
    if (static_cast<VerdictProxy*>(view_)->Wanted() != 0) FetchAll();
    SelectRow(keep);
    // If the kept row is gone or hidden, the first shown row becomes current.
    if (!CurrentRow() && view_->rowCount() > 0) grid_->setCurrentIndex(view_->index(0, 1));
    // When no row is current, nothing else refreshes the fields, so they are cleared here.
    if (!CurrentRow()) ShowTexts();
    UpdateStatistics();
}

// Returns the AutoID of the current row (hidden column 0), not its position. It is empty when no
// index is current.
std::optional<int64_t> DataManagerWindow::CurrentRow() const {
    const QModelIndex i = grid_->currentIndex();
    if (!i.isValid()) return std::nullopt;
    return view_->data(view_->index(i.row(), 0)).toLongLong();
}

// Fetches every remaining row first, so the count covers the whole query, not just the batches
// read so far. The const_cast is needed because fetching changes the model.
int DataManagerWindow::RowCount() const {
    const_cast<DataManagerWindow*>(this)->FetchAll();
    return view_->rowCount();
}

// Hides the key and the helper columns 13 to kSqlColumns - 1, leaving the verdict column visible.
// This has to run again whenever the proxy is given its source anew.
void DataManagerWindow::ArrangeColumns() {
    grid_->hideColumn(0);
    for (int c = kShownColumns; c < kSqlColumns; ++c) grid_->hideColumn(c);
    grid_->setColumnWidth(4, 140);
    grid_->setColumnWidth(5, 100);
    // The verdict beside the ID, where it is seen without scrolling.
    QHeaderView* header = grid_->horizontalHeader();
    // The verdict > 0 test skips an empty model, where VerdictColumn is -1.
    if (const int verdict = VerdictColumn(); verdict > 0 && header->visualIndex(verdict) != 2)
        header->moveSection(header->visualIndex(verdict), 2);
}

void DataManagerWindow::FetchAll() {
    if (!model_->canFetchMore()) return;
    // Read with the grid looking away: told of every batch of rows, it
    // would lay itself out again for each (most of the time of 10,000 rows).
    const std::optional<int64_t> keep = CurrentRow();
    // Detaching the source loses the current index and the column layout, so both are restored
    // below.
    view_->setSourceModel(nullptr);
    while (model_->canFetchMore()) model_->fetchMore();
    view_->setSourceModel(model_);
    ArrangeColumns();
    SelectRow(keep);
}

// This is -1 for a model with no columns.
int DataManagerWindow::VerdictColumn() const { return model_->columnCount() - 1; }

// Scans the shown rows for the AutoID, fetching further batches as the scan reaches the end. It
// stops when nothing is left to fetch or a fetch adds no shown row. If the AutoID is not found,
// the current row is left as it was.
void DataManagerWindow::SelectRow(std::optional<int64_t> autoId) {
    if (!autoId) return;
    for (int r = 0;; ++r) {
        if (r >= view_->rowCount()) {
            if (!model_->canFetchMore()) return;
            model_->fetchMore();
            if (r >= view_->rowCount()) return;
        }
        if (view_->data(view_->index(r, 0)).toLongLong() == *autoId) {
            grid_->setCurrentIndex(view_->index(r, 1));
            grid_->scrollTo(view_->index(r, 1));
            return;
        }
    }
}

// The preview reads its measurement from the database by AutoID. Errors are shown, and the
// previous preview stays.
void DataManagerWindow::CurrentChanged() {
    ShowTexts();
    const std::optional<int64_t> row = CurrentRow();
    if (!row) return;
    // A row without a measurement keeps the previous preview.
    try {
        if (db_.LoadMeasurement(*row, *previewRecord_)) preview_->ShowProfile(*previewRecord_);
    } catch (const std::exception& e) {
        boxes_.Error(this, QString::fromStdString(e.what()));
    }
}

// filling_ is raised while the fields are filled, and IdEdited does nothing while it is set. The
// row is read again from the database by its key, not from the grid. If the read fails, the fields
// are cleared.
void DataManagerWindow::ShowTexts() {
    filling_ = true;
    std::optional<DataRow> row;
    if (const auto key = CurrentRow()) Guard([&] { row = db_.RowByAutoId(*key); });
    id_->setText(row ? Text(row->id) : QString());
    workName_->setText(row ? Text(row->workName) : QString());
    operator_->setText(row ? Text(row->operatorName) : QString());
    remark_->setPlainText(row ? Text(row->other) : QString());
    // The version shown is recorded here; PostEdit and DeleteCurrent hand it to ChangedElsewhere
    // as the version the user saw.
    shownVersion_ = row ? std::optional<int64_t>(row->version) : std::nullopt;
    created_->setText(row && row->dateTime ? QString::fromStdString(FormatDateTime(*row->dateTime)) : QString());
    edited_->setText(row && row->editDateTime ? QString::fromStdString(FormatDateTime(*row->editDateTime))
                                              : QString());
    filling_ = false;
}

// Checks the typed ID against every other row. If another row already has it, a warning is shown
// and the fields go back to the stored row. If the check itself fails, the typed text stays.
void DataManagerWindow::IdEdited() {
    const auto key = CurrentRow();
    if (filling_ || !key) return;
    bool taken = false;
    if (!Guard([&] { taken = db_.IdTakenByOther(id_->text().toStdString(), *key); })) return;
    if (taken) {
        boxes_.Warn(this, QStringLiteral("Warning"), QString::fromUtf8(kIdRepeated.data(), kIdRepeated.size()),
                    QStringLiteral("Yes"));
        CancelEdit();
    }
}

void DataManagerWindow::FilterChanged() {
    // The range is handed to the database as day counts. It supplies the WHERE clause and bindings
    // that Requery then uses.
    if (filter_->isChecked()) db_.FilterByDate(DaysOf(from_->dateTime()), DaysOf(to_->dateTime()));
    else db_.ClearFilter();
    Requery();
}

void DataManagerWindow::Find() {
    // Same order as the items of findField_, which indexes this array.
    static constexpr FindColumn columns[] = {FindColumn::Id, FindColumn::WorkName, FindColumn::Operator};
    std::optional<int64_t> found;
    if (!Guard([&] { found = db_.FindRow(columns[findField_->currentIndex()], findText_->text().toStdString()); }))
        return;
    if (!found) {
        boxes_.Warn(this, QStringLiteral("Warning"), QString::fromUtf8(kRowNotFound.data(), kRowNotFound.size()),
                    QStringLiteral("OK"));
        return;
    }
    // A row found in the database but hidden by the verdict filter is not selected.
    SelectRow(found);
}

void DataManagerWindow::LoadData() {
    const auto key = CurrentRow();
    if (!key) return;
    // The optional callback may refuse to replace the measurement already in memory.
    if (mayReplaceMeasurement && !mayReplaceMeasurement()) return;
    bool loaded = false;
    Guard([&] { loaded = db_.LoadMeasurement(*key, measurement_); });
    if (!loaded) return;  // no measurement in the row: the window stays
    emit measurementLoaded();
    // On success the signal comes first, then the dialog closes.
    accept();
}

void DataManagerWindow::AllClear() {
    BoxQuestions questions(boxes_, this);
    int deleted = -1;
    // deleted stays -1 if an exception was caught, so the grid is requeried only when the deletion
    // ran.
    Guard([&] { deleted = db_.DeleteAllShown(questions); });
    if (deleted >= 0) Requery();
}

// Optimistic update loop. change is called with the expected version. If the database reports the
// row as changed, the user chooses: Reload (0) requeries and shows the row as stored, Overwrite or
// Delete (1) retries against the version the row has now, and Cancel or closing the box keeps the
// typed texts. Returns true only when change succeeded.
bool DataManagerWindow::ChangedElsewhere(const std::function<void(std::optional<int64_t>)>& change, const QString& overwrite) {
    std::optional<int64_t> version = shownVersion_;
    for (;;) {
        try {
            change(version);
            return true;
        } catch (const DatabaseError& e) {
            if (e.code() != DatabaseErrorCode::Changed) {
                boxes_.Error(this, QString::fromStdString(e.what()));
                return false;
            }
            const int choice = boxes_.Choose(
                this,
                QStringLiteral("The row was changed from another seat after it was shown here.\n"
                               "Reload shows it as it is now; %1 puts your change over the other one; Cancel "
                               "leaves the row as it is and keeps your change here.")
                    .arg(overwrite),
                {QStringLiteral("Reload"), overwrite, QStringLiteral("Cancel")});
            if (choice == 0) {
                Requery();
                ShowTexts();
                return false;
            }
            if (choice != 1) return false;
            // Over the version there is now; a change after this one asks again.
            std::optional<DataRow> now;
            // Re-reads the row to get its present version. If the row changes again before the
            // retry, the retry raises Changed and the user is asked again.
            if (!Guard([&] { now = db_.RowByAutoId(*CurrentRow()); })) return false;
            if (!now) {
                boxes_.Error(this, QStringLiteral("The row was deleted in the meantime."));
                Requery();
                return false;
            }
            version = now->version;
        } catch (const std::exception& e) {
            boxes_.Error(this, QString::fromStdString(e.what()));
            return false;
        }
    }
}

void DataManagerWindow::PostEdit() {
    const auto key = CurrentRow();
    if (!key) return;
    const MeasurementTexts texts{id_->text().toStdString(), workName_->text().toStdString(),
                                 operator_->text().toStdString(), remark_->toPlainText().toStdString()};
    // The texts are taken before the first try, so a retry after "Overwrite" writes the same
    // values.
    if (ChangedElsewhere([&](std::optional<int64_t> version) { db_.UpdateTexts(*key, texts, version); },
                         QStringLiteral("Overwrite")))
        Requery();
}

// Re-reads the stored row, dropping any unsaved changes in the fields.
void DataManagerWindow::CancelEdit() { ShowTexts(); }

void DataManagerWindow::DeleteCurrent() {
    const auto key = CurrentRow();
    if (!key || !boxes_.Ask(this, QStringLiteral("Delete record?"))) return;
    // The row position is remembered so selection can stay at the same place after the delete. For
    // example, deleting position 9 of 10 shown rows leaves 9 rows, and position 8 becomes current.
    const int row = grid_->currentIndex().row();
    if (!ChangedElsewhere([&](std::optional<int64_t> version) { db_.DeleteRow(*key, version); },
                          QStringLiteral("Delete")))
        return;
    // Requery cannot find the deleted key, so it falls back to the first row; the next line then
    // moves to the remembered position.
    Requery();
    if (view_->rowCount() > 0) grid_->setCurrentIndex(view_->index(std::min(row, view_->rowCount() - 1), 1));
}

// Only "last" reads every row. "Next" at the last loaded row fetches one more batch before moving.
// Without a current index, counting starts from row 0, so "next" goes to row 1.
void DataManagerWindow::Move(int where) {
    const int count = where == 3 ? RowCount() : view_->rowCount();
    if (count == 0) return;
    int row = grid_->currentIndex().isValid() ? grid_->currentIndex().row() : 0;
    if (where == 0) row = 0;
    else if (where == 1) row = std::max(0, row - 1);
    else if (where == 2) {
        if (row + 1 >= view_->rowCount() && model_->canFetchMore()) model_->fetchMore();
        row = std::min(row + 1, view_->rowCount() - 1);
    } else row = count - 1;
    grid_->setCurrentIndex(view_->index(row, 1));
    grid_->scrollTo(view_->index(row, 1));
}

void DataManagerWindow::SelectAllShown() {
    // All rows are read first so the selection covers the whole query. The statistics are then
    // computed at once instead of after the timer.
    RowCount();
    grid_->selectAll();
    UpdateStatistics();
}

void DataManagerWindow::UpdateStatistics() {
    // Stopping the timer prevents a second run when a queued selection change would trigger one.
    statisticsTimer_->stop();
    std::vector<StoredValues> rows;
    const QModelIndexList selected = grid_->selectionModel()->selectedRows();
    rows.reserve(static_cast<size_t>(selected.size()));
    // Selected indexes are proxy rows and have to be mapped to source rows, which ValuesAt uses.
    for (const QModelIndex& i : selected) rows.push_back(model_->ValuesAt(view_->mapToSource(i).row()));
    summary_ = SummariseSelection(std::move(rows));

    QString note = QString::fromStdString(summary_.note);
    if (summary_.rows == 0) note = QStringLiteral("Select rows for their statistics.");
    else note = QStringLiteral("%1 row%2 selected. ").arg(summary_.rows).arg(summary_.rows == 1 ? "" : "s") + note;
    selectionNote_->setText(note);
    if (summary_.verdict) {
        const PartVerdict& v = *summary_.verdict;
        QString text = QStringLiteral("Part: %1").arg(QString::fromLatin1(VerdictName(v.Result)));
        // v.More is the number of further measurements the verdict asks for.
        if (v.Result == Verdict::More) text += QStringLiteral(" (measure %1 more)").arg(v.More);
        QStringList items;
        // Pairs each item verdict with its limit text, stopping at the shorter of the two lists.
        for (size_t i = 0; i < v.Items.size() && i < summary_.limits.Items.size(); ++i)
            items << QString::fromStdString(summary_.limits.Items[i].Text) + ": " +
                         QString::fromLatin1(VerdictName(v.Items[i].Result));
        // The label shows rich text, so the texts are escaped. The colour name is for example
        // "#c80000" for a fail.
        partVerdict_->setText(QStringLiteral("<b><font color=\"%1\">%2</font></b> &nbsp; %3")
                                  .arg(VerdictColour(v.Result).name(), text.toHtmlEscaped(),
                                       items.join(QStringLiteral("; ")).toHtmlEscaped()));
    } else {
        partVerdict_->clear();
    }

    statistics_->setRowCount(static_cast<int>(summary_.parameters.size()));
    QStringList names;
    for (size_t r = 0; r < summary_.parameters.size(); ++r) {
        const ParameterSummary& p = summary_.parameters[r];
        names << QString::fromStdString(p.parameter);
        const QString cells[] = {QString::number(p.summary.N), Number(p.summary.Mean), Number(p.summary.S),
                                 Number(p.summary.Min), Number(p.summary.Max), Number(p.capability.Cp),
                                 Number(p.capability.Cpk)};
        for (int c = 0; c < 7; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            statistics_->setItem(static_cast<int>(r), c, item);
        }
    }
    statistics_->setVerticalHeaderLabels(names);
    // Signals are blocked while the list is refilled so clearing it does not redraw the charts for
    // every change. The previously chosen parameter is kept if it is still listed; otherwise
    // indexOf gives -1 and the first parameter is chosen.
    const QString chosen = chartParameter_->currentText();
    {
        const QSignalBlocker quiet(chartParameter_);
        chartParameter_->clear();
        chartParameter_->addItems(names);
        chartParameter_->setCurrentIndex(std::max<int>(0, static_cast<int>(names.indexOf(chosen))));
    }
    ShowChartsOf(chartParameter_->currentIndex());
}

// An index out of range, including -1 from an empty combo box, clears both charts.
void DataManagerWindow::ShowChartsOf(int parameter) {
    if (parameter < 0 || parameter >= static_cast<int>(summary_.parameters.size())) {
        individuals_->Clear();
        histogram_->Clear();
        return;
    }
    individuals_->Show(summary_.parameters[static_cast<size_t>(parameter)]);
    histogram_->Show(summary_.parameters[static_cast<size_t>(parameter)]);
}

// --- Preview chart ---------------------------------------------------------

ProfilePreview::ProfilePreview(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 180);
    setAutoFillBackground(false);
}

// Copies at most kChannelLength samples, and none for a negative count; sample i sits at x = i ×
// spacing. limit_ is three times the largest magnitude, so a peak of 0.5 gives ±1.5. A flat or
// empty profile gives ±1.
void ProfilePreview::ShowProfile(const TMeasurementRecord& record) {
    x_.clear();
    y_.clear();
    const double spacing = record.SampleSpacing();
    const int count = std::clamp(record.SampleCount, 0, TMeasurementRecord::kChannelLength);
    double extreme = 0.0;
    for (int i = 0; i < count; ++i) {
        x_.push_back(i * spacing);
        y_.push_back(record.ProfileSamples[static_cast<size_t>(i)]);
        extreme = std::max(extreme, std::fabs(y_.back()));
    }
    limit_ = extreme > 0 ? 3.0 * extreme : 1.0;
    update();
}

// The plot is inset 48 px on the left for the value labels and 24 px at the bottom for the length.
// The grey line marks zero, and the labels mark +limit_, 0 and −limit_. With fewer than two
// samples, only the frame and labels are drawn.
void ProfilePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QRectF plot = QRectF(rect()).adjusted(48, 10, -10, -24);
    p.setPen(Qt::black);
    p.drawRect(plot);
    p.setPen(QColor(200, 200, 200));
    p.drawLine(QPointF(plot.left(), plot.center().y()), QPointF(plot.right(), plot.center().y()));
    p.setPen(Qt::black);
    const auto label = [&](double v, double y) {
        p.drawText(QRectF(0, y - 8, 44, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'g', 3));
    };
    label(limit_, plot.top());
    label(0.0, plot.center().y());
    label(-limit_, plot.bottom());
    if (x_.size() < 2) return;
    // If the last x is not past the first (a spacing of zero, say), x1 is set to x0 + 1 to avoid a
    // division by zero below.
    const double x0 = x_.front(), x1 = x_.back() > x0 ? x_.back() : x0 + 1;
    p.drawText(QRectF(plot.left(), plot.bottom() + 4, plot.width(), 16), Qt::AlignRight,
               QString::number(x1, 'g', 4));
    QPainterPath path;
    for (size_t i = 0; i < x_.size(); ++i) {
        // Maps x linearly across the plot width. y is scaled so that ±limit_ reaches the top and
        // bottom; y = limit_/2 lands a quarter of the height above the centre.
        const QPointF pt(plot.left() + (x_[i] - x0) / (x1 - x0) * plot.width(),
                         plot.center().y() - y_[i] / limit_ * plot.height() / 2);
        // The first point starts the path; each later one adds a line segment.
        i ? path.lineTo(pt) : path.moveTo(pt);
    }
    p.setRenderHint(QPainter::Antialiasing);
    // The clip keeps any part of the line outside ±limit_ within the frame.
    p.setClipRect(plot);
    p.setPen(QPen(Qt::red, 1));
    p.drawPath(path);
}

}  // namespace rugolens
