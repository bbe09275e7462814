// The inside of MeasurementDatabase, shared by the files that implement it,
// one concern each:
//   MeasurementDatabase.cpp         opening and closing, the reads and deletes
//   MeasurementDatabaseColumns.cpp  the column list and the mapping of rows
//   MeasurementDatabaseIds.cpp      ID arithmetic, the checks of the texts, storing
//   MeasurementDatabaseErrors.cpp   the engines' errors as ours, statements, transactions
//   MeasurementDatabaseSchema.cpp   creating, adopting and migrating the tables
//   MeasurementDatabaseCopy.cpp     copying every row into another database
#pragma once

#include "analysis/Parameters.h"
#include "database/MeasurementDatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace rugolens {
namespace database_detail {

// A column of Data with its type on each engine.
struct Column {
    const char* name;
    const char* sqlite;
    const char* postgres;
    int since = 1;  // the schema version that added it
};
extern const std::vector<Column> kColumns;

// The tester's parameter behind each parameter column.
extern const ParameterKind kParameterKinds[kParameterColumns.size()];

// The columns a stored measurement writes, in the order RowValues gives them.
std::string WrittenColumns();
inline constexpr int kWrittenColumnCount = 2 + 20 + 5 + 5 + 5 + 1;
inline constexpr int kWrittenIdIndex = kWrittenColumnCount - 6;
inline constexpr int kWrittenToleranceIndex = kWrittenColumnCount - 2;
// What the lists read: every column but the image, the dates as text.
std::string RowColumns();

bool EqualNoCase(std::string_view a, std::string_view b);
// SQL text or our own texts; never used for the user's.
QString Q(std::string_view s);
// A text the user gave, exactly as given: refused (BadText) unless it is
// UTF-8 without NUL, so no two different inputs become one stored text.
QString UserText(const std::string& text, const char* what);
std::optional<std::string> Text(const QVariant& v);
DataRow ReadRow(const QSqlQuery& q);
std::vector<DataRow> ReadRows(QSqlQuery& q);
// Characters, as the columns count them.
int TextLength(const std::string& s);
void CheckLength(const std::string& text, const char* what);
// A tolerance as it will be stored: trimmed, readable, not too long; else
// DatabaseError(BadTolerance) with the item that cannot be read.
std::string CheckedTolerance(const std::string& text);
// The values a stored measurement writes, in the order of WrittenColumns.
std::vector<QVariant> RowValues(TMeasurementRecord& record, const MeasurementTexts& texts, double now);
std::string Placeholders(int n);
DatabaseError NotOpen();

// Gives up on a server that stops answering. libpq waits on its socket for
// as long as it takes, and a network that silently stops forwarding keeps it
// waiting for ever (keepalives see a healthy connection). Every statement on
// the server runs armed: past the deadline the watchdog shuts the socket
// down, the waiting call fails at once, and the server, which hears nothing
// more, rolls the open transaction back when its idle time-out ends it.
class StatementWatchdog {
public:
    StatementWatchdog() = default;
    ~StatementWatchdog();
    StatementWatchdog(const StatementWatchdog&) = delete;
    StatementWatchdog& operator=(const StatementWatchdog&) = delete;

    void Start(int socket, std::chrono::milliseconds limit);
    void Stop();
    void Arm();
    void Disarm();
    // The last armed call ran out of time (the connection is then gone).
    bool Fired() const;
    std::chrono::milliseconds Limit() const { return limit_; }

private:
    void Watch();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    int socket_ = -1;
    std::chrono::milliseconds limit_{0};
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool fired_ = false;
    bool stopping_ = false;
};

}  // namespace database_detail

struct MeasurementDatabase::Impl {
    QString connection;
    bool open = false;
    bool sqlite = true;
    std::string where;  // describes the database in messages
    mutable bool inTransaction = false;
    mutable database_detail::StatementWatchdog watchdog;  // the server's connection only

    // Runs one call that talks to the server under the watchdog.
    template <class F>
    auto Timed(F&& call) const {
        watchdog.Arm();
        struct Disarm {
            database_detail::StatementWatchdog& w;
            ~Disarm() { w.Disarm(); }
        } disarm{watchdog};
        return call();
    }

    QSqlDatabase Db() const { return QSqlDatabase::database(connection, false); }

    // The engine's error as one of ours, with the database named.
    DatabaseError Error(const QSqlError& e, const std::string& doing) const;
    static bool IsUniqueViolation(const QSqlError& e);

    QSqlQuery Prepare(const std::string& sql) const;
    // Runs a prepared query; false only for a unique violation when allowed.
    bool Run(QSqlQuery& q, const std::string& doing, bool uniqueViolationAllowed = false) const;
    void Exec(const std::string& sql, const std::string& doing) const;

    // A writing transaction. SQLite takes the write lock at once, so two
    // programs never deadlock on upgrading a read lock; the busy time-out
    // lets the second one wait for the first.
    void Begin() const;
    void Commit() const;
    void Rollback() const;

    // Runs the work in one transaction: committed when it returns a value
    // (or nothing), rolled back when it throws or returns an empty optional.
    template <class F>
    auto InTransaction(F&& work) const {
        Begin();
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                Commit();
            } else {
                auto result = work();
                if constexpr (std::is_same_v<decltype(result), std::optional<std::string>>) {
                    if (!result) {
                        Rollback();
                        return result;
                    }
                }
                Commit();
                return result;
            }
        } catch (...) {
            Rollback();
            throw;
        }
    }

    // The schema (MeasurementDatabaseSchema.cpp).
    std::vector<QString> Tables() const;
    // The table Data (when `withData`), its index and SchemaVersion at `version`.
    void CreateTables(bool withData, int version = MeasurementDatabase::kSchemaVersion) const;
    // Creates what is missing, adopts a table Data made elsewhere, migrates
    // an older schema and refuses what it cannot use.
    void EnsureSchema() const;
    // The tables are there and of this version: nothing to create or migrate.
    bool SchemaIsCurrent() const;
    // The step from schema v - 1 to v. Schema 1 is the first.
    void Migrate(int v) const;
    // The columns schema `version` has are all there; else Foreign.
    void CheckColumns(int version) const;
    // The columns added after schema `from`, at once: on the server added to
    // the table; on SQLite the table made again with them before the image
    // (a column behind the image would slow every listing down).
    void AddColumnsSince(int from) const;
    void RebuildDataTable(int from) const;
    // The tolerance of each work name (schema 3).
    void CreateWorkToleranceTable() const;
    // Notes a stored measurement's tolerance as its work name's.
    void NoteWorkpieceTolerance(const std::string& workName, const std::string& tolerance) const;

    // IDs (MeasurementDatabaseIds.cpp).
    std::optional<std::string> LastId() const;
    bool Exists(const std::string& id) const;

    // The row's version now; nullopt when the row is gone.
    std::optional<int64_t> VersionOf(int64_t autoId) const;
    // After an UPDATE or DELETE of one row guarded by its version changed
    // nothing: Changed when the row is still there, else Vanished.
    [[noreturn]] void ThrowChangedOrVanished(int64_t autoId) const;
};

}  // namespace rugolens
