/*
 * Stores and reads measurement rows through Qt SQL, on either an SQLite file or a PostgreSQL
 * server. Open closes any earlier connection and registers a newly named Qt connection with
 * driver-specific options. It then starts a socket watchdog for a server, or switches SQLite to
 * WAL, and ensures the schema; any failure closes again and rethrows. The other methods throw
 * NotOpen while closed, run prepared statements through Impl's Prepare and Run, and bind user text
 * through UserText. The date filter set by FilterByDate is shared by ShownRows, DeleteAllShown and
 * FindRow through ShownRowsWhere and ShownRowsBindings. Changes to one row can be guarded by its
 * RowVersion.
 */
#include "database/MeasurementDatabasePrivate.h"

#include "analysis/MeasurementRecord.h"
#include "files/DateTimeText.h"
#include "files/MeasurementFile.h"

#include <QSqlDriver>

#include <libpq-fe.h>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace rugolens {
namespace {

// Numbers the Qt connection names, so each Open in the process gets a name not used before, even
// with several database objects.
std::atomic<int> connectionCounter{0};

// The connection options for the server: the user's, and the time-outs that
// keep a dead or stalled network from hanging a store. The server ends a
// statement that runs longer than the limit and a session left in an open
// transaction (its rows are rolled back); keepalives find a peer that is gone.
std::string ServerOptions(const DatabaseSettings& settings) {
    // With statementTimeoutMs 30000 this gives tcp_user_timeout=30000, statement_timeout=30000 and
    // idle_in_transaction_session_timeout=60000.
    const int ms = settings.statementTimeoutMs;
    std::string options = settings.connectOptions;
    const auto add = [&](const std::string& option) { options += (options.empty() ? "" : ";") + option; };
    add("keepalives=1");
    add("keepalives_idle=10");
    add("keepalives_interval=5");
    add("keepalives_count=3");
    add("tcp_user_timeout=" + std::to_string(ms));
    // The -c settings travel in libpq's options key as server parameters for the session, quoted
    // so the space between them stays inside one value.
    add("options='-c statement_timeout=" + std::to_string(ms) + " -c idle_in_transaction_session_timeout=" +
        std::to_string(2 * ms) + "'");
    return options;
}

// The socket of the server's connection, for the watchdog; -1 when unknown.
int ServerSocket(const QSqlDatabase& db) {
    // The handle is only trusted after its type name is checked; any other driver or type gives -1
    // instead of a wrong cast.
    const QVariant handle = db.driver()->handle();
    // The driver names the type by libpq's struct tag or by its typedef.
    const char* type = handle.typeName();
    if (!handle.isValid() || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0)) return -1;
    // Reads the PGconn pointer out of the variant's storage; a null connection also gives -1.
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    return connection ? PQsocket(connection) : -1;
}

}  // namespace

using namespace database_detail;

double LocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Seconds are capped at 59 so a leap second still encodes; if encoding fails the result is
    // 0.0.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59))
        .value_or(0.0);
}

MeasurementDatabase::MeasurementDatabase() : impl_(std::make_unique<Impl>()), now_(LocalNow) {}

MeasurementDatabase::~MeasurementDatabase() { Close(); }

bool MeasurementDatabase::IsOpen() const { return impl_->open; }

// The watchdog is stopped even when no connection is open.
void MeasurementDatabase::Close() {
    impl_->watchdog.Stop();
    if (connectionName_.empty()) return;
    {
        // The QSqlDatabase copy lives only inside these braces, so no handle to the connection
        // remains when removeDatabase runs; Qt warns of a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::database(impl_->connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(impl_->connection);
    connectionName_.clear();
    impl_->open = false;
    impl_->inTransaction = false;
}

void MeasurementDatabase::Open(const DatabaseSettings& settings) {
    Close();
    settings_ = settings;
    // The date filter is dropped so a newly opened database starts with all rows shown.
    filter_.reset();
    Impl& d = *impl_;
    d.sqlite = settings.engine == DatabaseEngine::SQLite;
    d.where = settings.Describe();
    const QString driver = d.sqlite ? "QSQLITE" : "QPSQL";
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw DatabaseError(DatabaseErrorCode::NoDriver, "The Qt SQL driver " + driver.toStdString() +
                                                             " is not installed, so " + d.where + " cannot be used.");
    if (d.sqlite) {
        std::error_code ec;
        // The error_code overload turns a failure into a DatabaseError instead of a filesystem
        // exception.
        std::filesystem::create_directories(settings.file.parent_path(), ec);
        if (ec)
            throw DatabaseError(DatabaseErrorCode::ReadOnly, "The folder of the database file " + d.where +
                                                                 " cannot be made (" + ec.message() + ").");
        if (std::filesystem::is_directory(settings.file))
            throw DatabaseError(DatabaseErrorCode::Foreign, "The database file " + d.where + " is a folder.");
    }
    // The pre-increment gives names rugolens-db-1, rugolens-db-2 and so on. connectionName_ is set
    // before anything can throw, so the Close in the catch can remove the connection.
    d.connection = QString("rugolens-db-%1").arg(++connectionCounter);
    connectionName_ = d.connection.toStdString();
    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, d.connection);
        if (d.sqlite) {
            db.setDatabaseName(QString::fromStdString(settings.file.string()));
            // With the default busyTimeoutMs this reads "QSQLITE_BUSY_TIMEOUT=10000", the wait in
            // milliseconds for a locked file.
            db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(settings.busyTimeoutMs));
        } else {
            db.setHostName(Q(settings.host));
            db.setPort(settings.port);
            db.setUserName(Q(settings.user));
            db.setDatabaseName(Q(settings.databaseName));
            db.setConnectOptions(Q(ServerOptions(settings)));
        }
        if (!db.open()) {
            const QSqlError e = db.lastError();
            // An SQLite failure is classified by Impl::Error; any server failure to open is
            // reported as Unreachable.
            if (d.sqlite) throw d.Error(e, "opening it");
            throw DatabaseError(DatabaseErrorCode::Unreachable, "The database " + d.where + " cannot be opened (" +
                                                                    e.text().toStdString() + ").");
        }
        if (!d.sqlite) {
            // The client's own limit comes a little after the server's, so a
            // server that answers gives its own message first.
            d.watchdog.Start(ServerSocket(db), std::chrono::milliseconds(settings.statementTimeoutMs + 2000));
        }
        if (d.sqlite) {
            // Readers and a writer at once, and a stored row survives a kill
            // of the program the moment its transaction has ended.
            QSqlQuery q(db);
            if (!q.exec("PRAGMA journal_mode=WAL")) throw d.Error(q.lastError(), "opening it");
            if (!q.exec("PRAGMA synchronous=NORMAL")) throw d.Error(q.lastError(), "opening it");
        }
        // open becomes true only after the schema is in place, so a failure at any earlier step
        // leaves the object closed.
        d.EnsureSchema();
        d.open = true;
    } catch (...) {
        Close();
        throw;
    }
}

bool MeasurementDatabase::LoadMeasurement(int64_t autoId, TMeasurementRecord& record) {
    if (!IsOpen()) throw NotOpen();
    QSqlQuery q = impl_->Prepare("SELECT ID, data FROM Data WHERE AutoID = ?");
    q.addBindValue(static_cast<qlonglong>(autoId));
    impl_->Run(q, "reading a measurement");
    // False when no row has that AutoID or its data column is NULL.
    if (!q.next() || q.value(1).isNull()) return false;
    const QByteArray bytes = q.value(1).toByteArray();
    std::istringstream image(std::string(bytes.constData(), static_cast<size_t>(bytes.size())), std::ios::binary);
    ReadMeasurement(record, image);
    // After decoding, the record is marked valid and takes the row's ID as StoredId, or an empty
    // text when the ID is NULL.
    record.DataValid = 1;
    record.StoredId = Text(q.value(0)).value_or("");
    return true;
}

bool MeasurementDatabase::LoadMeasurement(const std::string& id, TMeasurementRecord& record) {
    const std::optional<DataRow> row = RowById(id);
    // The ID is resolved to its AutoID first; an unknown ID gives false without a second query.
    return row && LoadMeasurement(row->autoId, record);
}

std::optional<std::string> MeasurementDatabase::MeasurementImage(const std::string& id) {
    if (!IsOpen()) throw NotOpen();
    QSqlQuery q = impl_->Prepare("SELECT data FROM Data WHERE ID = ?");
    q.addBindValue(UserText(id, "ID"));
    impl_->Run(q, "reading a measurement");
    // The stored bytes as they are, undecoded; nullopt when the ID is unknown or its data is NULL.
    if (!q.next() || q.value(0).isNull()) return std::nullopt;
    const QByteArray bytes = q.value(0).toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Only stores the bounds; every later shown-rows query applies them, inclusive at both ends
// through BETWEEN, until ClearFilter or Open.
void MeasurementDatabase::FilterByDate(double from, double to) { filter_ = std::make_pair(from, to); }
void MeasurementDatabase::ClearFilter() { filter_.reset(); }

std::string MeasurementDatabase::ShownRowsWhere() const {
    // Adds two placeholders, so any query using this clause must bind ShownRowsBindings' two
    // values before its own.
    return filter_ ? " WHERE DateTime BETWEEN ? AND ?" : "";
}

std::vector<std::string> MeasurementDatabase::ShownRowsBindings() const {
    if (!filter_) return {};
    return {FormatDbDateTime(filter_->first), FormatDbDateTime(filter_->second)};
}

std::vector<DataRow> MeasurementDatabase::ShownRows() {
    if (!IsOpen()) throw NotOpen();
    QSqlQuery q = impl_->Prepare("SELECT " + RowColumns() + " FROM Data" + ShownRowsWhere() + " ORDER BY AutoID");
    for (const std::string& b : ShownRowsBindings()) q.addBindValue(Q(b));
    impl_->Run(q, "listing the measurements");
    return ReadRows(q);
}

// Ignores the date filter, unlike ShownRows.
std::vector<DataRow> MeasurementDatabase::AllRows() {
    if (!IsOpen()) throw NotOpen();
    QSqlQuery q = impl_->Prepare("SELECT " + RowColumns() + " FROM Data ORDER BY AutoID");
    impl_->Run(q, "listing the measurements");
    return ReadRows(q);
}

int MeasurementDatabase::DeleteAllShown(DatabaseQuestions& questions) {
    if (!IsOpen()) throw NotOpen();
    // Returns -1 when the user declines. Otherwise it returns the count of rows the filtered
    // DELETE removed in one transaction, which is every row when no filter is set.
    if (!questions.AskYesNo(std::string(kAskDeleteAll))) return -1;
    const Impl& d = *impl_;
    return d.InTransaction([&] {
        QSqlQuery q = d.Prepare("DELETE FROM Data" + ShownRowsWhere());
        for (const std::string& b : ShownRowsBindings()) q.addBindValue(Q(b));
        d.Run(q, "deleting the measurements");
        return q.numRowsAffected();
    });
}

bool MeasurementDatabase::DeleteRow(int64_t autoId, std::optional<int64_t> shownVersion) {
    if (!IsOpen()) throw NotOpen();
    const Impl& d = *impl_;
    return d.InTransaction([&] {
        // With a shown version, only a row still at that version is deleted.
        QSqlQuery q = d.Prepare(std::string("DELETE FROM Data WHERE AutoID = ?") +
                                (shownVersion ? " AND RowVersion = ?" : ""));
        q.addBindValue(static_cast<qlonglong>(autoId));
        if (shownVersion) q.addBindValue(static_cast<qlonglong>(*shownVersion));
        d.Run(q, "deleting a measurement");
        if (q.numRowsAffected() > 0) return true;
        // When nothing was deleted but the row still has a version, another seat changed it and
        // ThrowChangedOrVanished reports that. A row already gone gives false, as does a missing
        // row when no version was given.
        if (shownVersion && d.VersionOf(autoId)) d.ThrowChangedOrVanished(autoId);
        return false;
    });
}

bool MeasurementDatabase::DeleteById(const std::string& id) {
    if (!IsOpen()) throw NotOpen();
    QSqlQuery q = impl_->Prepare("DELETE FROM Data WHERE ID = ?");
    q.addBindValue(UserText(id, "ID"));
    impl_->Run(q, "deleting a measurement");
    return q.numRowsAffected() > 0;
}

std::optional<int64_t> MeasurementDatabase::FindRow(FindColumn column, const std::string& text) {
    if (!IsOpen()) throw NotOpen();
    // The column comes from our own list, never from the user's text.
    const char* name = column == FindColumn::Id ? "ID" : column == FindColumn::WorkName ? "WorkName" : "Operator";
    std::string sql = "SELECT AutoID FROM Data" + ShownRowsWhere();
    // The date clause, when present, already opened the WHERE, so the search condition is joined
    // with AND.
    sql += filter_ ? " AND " : " WHERE ";
    // A case-insensitive prefix match: the column is cut to the text's length and compared
    // lower-cased, so "ab" finds "ABC-1". The first match in AutoID order is returned.
    sql += std::string("lower(substr(") + name + ", 1, ?)) = lower(CAST(? AS VARCHAR(50))) ORDER BY AutoID LIMIT 1";
    QSqlQuery q = impl_->Prepare(sql);
    for (const std::string& b : ShownRowsBindings()) q.addBindValue(Q(b));
    // Bound after the dates and before the text, in the order of the placeholders.
    q.addBindValue(TextLength(text));
    q.addBindValue(UserText(text, "search text"));
    impl_->Run(q, "searching the measurements");
    if (!q.next()) return std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<DataRow> MeasurementDatabase::RowById(const std::string& id) {
    if (!IsOpen()) throw NotOpen();
    QSqlQuery q = impl_->Prepare("SELECT " + RowColumns() + " FROM Data WHERE ID = ?");
    q.addBindValue(UserText(id, "ID"));
    impl_->Run(q, "reading a measurement");
    if (!q.next()) return std::nullopt;
    return ReadRow(q);
}

std::optional<DataRow> MeasurementDatabase::RowByAutoId(int64_t autoId) {
    if (!IsOpen()) throw NotOpen();
    QSqlQuery q = impl_->Prepare("SELECT " + RowColumns() + " FROM Data WHERE AutoID = ?");
    q.addBindValue(static_cast<qlonglong>(autoId));
    impl_->Run(q, "reading a measurement");
    if (!q.next()) return std::nullopt;
    return ReadRow(q);
}

bool MeasurementDatabase::IdExists(const std::string& id) {
    if (!IsOpen()) throw NotOpen();
    return impl_->Exists(id);
}

// True when a row other than autoId already carries this ID.
bool MeasurementDatabase::IdTakenByOther(const std::string& id, int64_t autoId) {
    if (!IsOpen()) throw NotOpen();
    QSqlQuery q = impl_->Prepare("SELECT AutoID FROM Data WHERE ID = ? AND AutoID <> ?");
    q.addBindValue(UserText(id, "ID"));
    q.addBindValue(static_cast<qlonglong>(autoId));
    impl_->Run(q, "looking up an ID");
    return q.next();
}

void MeasurementDatabase::UpdateTexts(int64_t autoId, const MeasurementTexts& texts,
                                      std::optional<int64_t> shownVersion) {
    if (!IsOpen()) throw NotOpen();
    // The three texts are checked before the transaction starts, so an overlong one fails without
    // touching the database.
    CheckLength(texts.id, "ID");
    CheckLength(texts.workName, "workpiece name");
    CheckLength(texts.operatorName, "operator name");
    const Impl& d = *impl_;
    d.InTransaction([&] {
        // Each update raises RowVersion, so another seat's guarded update or delete made against
        // the old version changes no row.
        QSqlQuery q = d.Prepare(std::string("UPDATE Data SET ID = ?, WorkName = ?, Operator = ?, other = ?, "
                                            "RowVersion = RowVersion + 1 WHERE AutoID = ?") +
                                (shownVersion ? " AND RowVersion = ?" : ""));
        q.addBindValue(UserText(texts.id, "ID"));
        q.addBindValue(UserText(texts.workName, "workpiece name"));
        q.addBindValue(UserText(texts.operatorName, "operator name"));
        q.addBindValue(UserText(texts.remark, "remark"));
        q.addBindValue(static_cast<qlonglong>(autoId));
        if (shownVersion) q.addBindValue(static_cast<qlonglong>(*shownVersion));
        // A false result from Run here is reported as the ID already being taken, with the
        // kIdRepeated message.
        if (!d.Run(q, "changing a measurement's texts", true))
            throw DatabaseError(DatabaseErrorCode::IdTaken, std::string(kIdRepeated));
        // No row updated means the guarded version no longer matched or the row is gone;
        // ThrowChangedOrVanished reports which.
        if (q.numRowsAffected() < 1) d.ThrowChangedOrVanished(autoId);
    });
}

}  // namespace rugolens
