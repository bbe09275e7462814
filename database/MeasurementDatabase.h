// The measurement database: one row of the table Data per stored measurement,
// holding the texts the user typed, the dates, the conditions, the main
// parameter values and the whole measurement as its .SRT image.
//
// One code path serves both engines (Qt SQL's QSQLITE and QPSQL): the same
// table, the same queries with bound parameters. Only the table's creation
// and the way a writing transaction starts differ.
//
// IDs are unique: the column ID carries a unique constraint. Seats that
// generate IDs at the same time (AutoStoreMeasurement) retry with the next ID
// when the constraint refuses theirs.
//
// Every operation runs on the thread that opened the database. Errors are
// DatabaseError with a message fit for the user's error box; a database that
// cannot be opened leaves the object closed, and the program carries on
// without it.
#pragma once

#include "database/DatabaseSettings.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace rugolens {

class TMeasurementRecord;

enum class DatabaseErrorCode {
    NotOpen,      // no database: opening failed earlier or was never tried
    NoDriver,     // the Qt SQL driver of the engine is not installed
    Unreachable,  // the server did not answer or refused the connection
    TimedOut,     // the server stopped answering in the middle; the work was given up
    Locked,       // another program holds the file longer than we wait
    ReadOnly,     // the file or its folder cannot be written
    Corrupt,      // the file is no database or a damaged one
    Foreign,      // the table Data is not one this program made or can use
    Newer,        // the schema was made by a newer version of the program
    IdTaken,      // the ID is in use by another row
    TooLong,      // a text does not fit its column
    BadText,      // a text is not UTF-8 (or holds a NUL), so it cannot be stored exactly
    BadTolerance, // the tolerance cannot be read, so no verdict could be given from it
    Vanished,     // the row was deleted by another seat in the meantime
    Changed,      // the row was changed by another seat since it was shown
    Failed,       // any other refusal of the database
};

class DatabaseError : public std::runtime_error {
public:
    DatabaseError(DatabaseErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
    DatabaseErrorCode code() const noexcept { return code_; }

private:
    DatabaseErrorCode code_;
};

// The questions the database asks before it changes rows. The windows answer
// with a warning box (Yes and No), the command-line tool on the terminal.
class DatabaseQuestions {
public:
    virtual ~DatabaseQuestions() = default;
    // True only for Yes.
    virtual bool AskYesNo(const std::string& question) = 0;
};

// The texts the program asks and shows.
inline constexpr std::string_view kAskAddRecord = "Add the measurement as a new record?";
inline constexpr std::string_view kAskModifyRecord = "A record with this ID exists. Replace it with the measurement?";
inline constexpr std::string_view kAskDeleteAll = "This deletes every record shown. Delete them?";
inline constexpr std::string_view kIdRepeated = "The ID is repeat,please rename it!";
inline constexpr std::string_view kRowNotFound = "Not find the record,please input it again!";

// The texts typed into the input dialog (or the online dialog).
struct MeasurementTexts {
    std::string id;
    std::string workName;
    std::string operatorName;
    std::string remark;  // the column other
    // As a drawing writes it ("Ra 0.8", "U Rz max 6.3; L Ra 0.2"), in the
    // unit the measurement shows; empty for none.
    std::string tolerance = {};
};

inline constexpr int kTextColumnLength = 50;  // ID, WorkName, Operator
inline constexpr int kToleranceLength = 200;  // characters of a tolerance

// The twenty parameter columns in the order they are written, and the
// condition columns.
inline constexpr std::array<std::string_view, 20> kParameterColumns = {
    "ra", "rq", "rz", "r3z", "rt", "rp", "rv", "rzjis", "ry", "rmax",
    "rpc", "rk", "rpk", "rvk", "mr1", "mr2", "rs", "rsm", "rsk", "Rku"};

// A row as the lists show it: everything but the measurement image.
// Dates are days since 1899-12-30; a Null column is an empty optional.
struct DataRow {
    int64_t autoId = 0;
    std::optional<std::string> id, workName, operatorName, other;
    std::optional<double> dateTime, editDateTime;
    std::array<std::optional<double>, kParameterColumns.size()> parameters;
    std::optional<std::string> unitSystem, cutoff, access, range, filter;
    std::optional<int> iUnitSystem, iCutoff, iAccess, iRange, iFilter;
    bool hasData = false;  // the measurement image is there
    int64_t version = 0;   // counts the row's changes; an edit names the version it saw
    std::optional<std::string> tolerance;  // stored with the measurement; Null before schema 3

    // The value of a parameter column by its name (case-insensitive).
    std::optional<double> Parameter(std::string_view column) const;
};

// The columns FindRow can search.
enum class FindColumn { Id, WorkName, Operator };

// The result of NextMeasurementID: the proposed ID and, when the last ID
// could not be counted on as usual, why the proposal looks the way it does.
struct NextId {
    std::string id;
    std::string note;
};

// The ID that follows `last`, the ID of the last row stored (nullopt for an
// empty table or a Null ID): the trailing decimal digits counted up by one,
// without leading zeros (A009 -> A10, R19 -> R20, 7 -> 8); "id0" for no row.
// Sound results where counting on is not possible: an ID empty after trimming
// starts again at "id0"; an ID without trailing digits gives "ID0"; a digit
// run of any length is counted on as text.
NextId NextMeasurementIDAfter(const std::optional<std::string>& last);

// What a copy of every row into another database did.
struct CopyReport {
    int total = 0;         // rows in the source
    int copied = 0;        // added to the target under their own IDs
    int alreadyThere = 0;  // the target had the ID with the same contents
    int conflicts = 0;     // the target had the ID with other contents: left alone
    int withoutId = 0;     // rows without an ID cannot be matched, so are not copied
    std::vector<std::string> conflictIds;
    bool Complete() const { return conflicts == 0 && withoutId == 0; }
};

class MeasurementDatabase {
public:
    static constexpr int kSchemaVersion = 3;

    MeasurementDatabase();
    ~MeasurementDatabase();
    MeasurementDatabase(const MeasurementDatabase&) = delete;
    MeasurementDatabase& operator=(const MeasurementDatabase&) = delete;

    // Opens the database, creating the SQLite file with its tables when it is
    // missing (and the tables on an empty server database), and migrating an
    // older schema. Throws DatabaseError; the object then stays closed.
    void Open(const DatabaseSettings& settings);
    void Close();
    bool IsOpen() const;
    const DatabaseSettings& Settings() const { return settings_; }

    // The clock of editdatetime (days since 1899-12-30); the local time by default.
    void SetClock(std::function<double()> now) { now_ = std::move(now); }

    // Stores the record with the texts, asking first: the add question when
    // no row has the ID, else the modify question. 1 added, 0 modified, -1
    // declined (nothing changed). One transaction. A tolerance is checked
    // first (BadTolerance when it cannot be read); a non-empty one becomes
    // the tolerance of the work name too.
    int StoreMeasurement(TMeasurementRecord& record, const MeasurementTexts& texts, DatabaseQuestions& questions);

    // The ID that follows the last row stored (in the order rows were added).
    NextId NextMeasurementID();

    // The tolerance last stored with a measurement of that work name (a
    // non-empty one), or empty.
    std::string WorkpieceTolerance(const std::string& workName);

    // Stores the record without asking, as a new row under the next free ID;
    // texts.id is ignored. Returns the ID used.
    std::string AutoStoreMeasurement(TMeasurementRecord& record, const MeasurementTexts& texts);

    // Reads the row's measurement into the record and sets its StoredId.
    // False (record untouched) when the row has no measurement image or is
    // gone. Errors of the image itself are the files layer's FileError.
    bool LoadMeasurement(int64_t autoId, TMeasurementRecord& record);
    bool LoadMeasurement(const std::string& id, TMeasurementRecord& record);
    // The row's .SRT image as stored, or nullopt.
    std::optional<std::string> MeasurementImage(const std::string& id);

    // The rows shown: all, or those measured between the filter's dates, in
    // the order they were added.
    void FilterByDate(double from, double to);
    void ClearFilter();
    bool Filtered() const { return filter_.has_value(); }
    std::vector<DataRow> ShownRows();
    // Every row, in the order added (the spreadsheet export's order).
    std::vector<DataRow> AllRows();

    // Deletes every shown row after asking. The number deleted, -1 declined.
    int DeleteAllShown(DatabaseQuestions& questions);
    // Deletes one row; false when there was none. With `shownVersion`, only
    // that version of it: DatabaseError(Changed) when another seat changed
    // the row since.
    bool DeleteRow(int64_t autoId, std::optional<int64_t> shownVersion = std::nullopt);
    bool DeleteById(const std::string& id);

    // The first shown row whose column starts with the text, case-insensitively.
    std::optional<int64_t> FindRow(FindColumn column, const std::string& text);

    // The row with that ID, if any.
    std::optional<DataRow> RowById(const std::string& id);
    std::optional<DataRow> RowByAutoId(int64_t autoId);
    bool IdExists(const std::string& id);
    // The check while an ID is edited in the data manager: is the ID taken by
    // another row than the one being edited?
    bool IdTakenByOther(const std::string& id, int64_t autoId);

    // Changes the typed texts of a row (the data manager's edits): ID, work
    // name, operator and remark; the tolerance stays as stored. Throws
    // DatabaseError(IdTaken) when another row has the ID, Vanished when the
    // row is gone and, with `shownVersion`, Changed when another seat changed
    // the row since that version was shown.
    void UpdateTexts(int64_t autoId, const MeasurementTexts& texts,
                     std::optional<int64_t> shownVersion = std::nullopt);

    // Copies every row into `target` with its ID, its texts, its date texts,
    // its values and its measurement image. A row whose ID the target has is
    // never overwritten: the same contents count as there already, other
    // contents as a conflict. Running it again copies nothing twice.
    CopyReport CopyInto(MeasurementDatabase& target, const std::function<void(int done, int total)>& progress = {});

    // The connection's Qt name, for models that show the table.
    const std::string& ConnectionName() const { return connectionName_; }
    // The filter of the shown rows as SQL with its bound values, for such models.
    std::string ShownRowsWhere() const;
    std::vector<std::string> ShownRowsBindings() const;

    static std::string FormatDbDateTime(double days);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    DatabaseSettings settings_;
    std::string connectionName_;
    std::optional<std::pair<double, double>> filter_;
    std::function<double()> now_;
};

// The current local date and time in days since 1899-12-30.
double LocalNow();

}  // namespace rugolens
