/*
 * Creates, checks and upgrades the tables of a measurement database on SQLite or the server.
 * EnsureSchema is the entry point. It first checks through SchemaIsCurrent, which only reads. Only
 * when that fails does it open one transaction to create the tables of an empty database, adopt a
 * Data table that has no SchemaVersion, or lift an older schema with AddColumnsSince followed by
 * Migrate for each step. kColumns, with each column's since version, drives CreateTables,
 * CheckColumns and the column additions.
 */
#include "database/MeasurementDatabasePrivate.h"

#include <QSqlRecord>

#include <algorithm>

namespace rugolens {

using namespace database_detail;

std::vector<QString> MeasurementDatabase::Impl::Tables() const {
    std::vector<QString> names;
    const QStringList tables = Timed([&] { return Db().tables(QSql::Tables); });
    // Drops any schema prefix and lower-cases the name ("public.Data" gives "data"), so every
    // lookup uses lower-case names.
    for (const QString& t : tables) names.push_back(t.section('.', -1).toLower());
    return names;
}

void MeasurementDatabase::Impl::CreateTables(bool withData, int version) const {
    if (withData) {
        std::string sql = "CREATE TABLE Data (";
        bool first = true;
        for (const Column& c : kColumns) {
            // Each column takes its type for the engine in use.
            sql += std::string(first ? "" : ", ") + c.name + " " + (sqlite ? c.sqlite : c.postgres);
            first = false;
        }
        Exec(sql + ")", "creating the table Data");
    }
    Exec("CREATE INDEX IF NOT EXISTS DataDateTime ON Data (DateTime)", "creating an index");
    // WorkTolerance exists only from schema 3 on. An adopted table created at version 1 gets it
    // later, from Migrate(3).
    if (version >= 3) CreateWorkToleranceTable();
    // SchemaVersion holds a single row, which Migrate later updates in place.
    Exec("CREATE TABLE SchemaVersion (version INTEGER NOT NULL)", "creating the table SchemaVersion");
    QSqlQuery q = Prepare("INSERT INTO SchemaVersion (version) VALUES (?)");
    q.addBindValue(version);
    Run(q, "noting the schema version");
}

// Creates what is missing, adopts a table Data made elsewhere, migrates
// an older schema and refuses what it cannot use.
void MeasurementDatabase::Impl::EnsureSchema() const {
    // The usual case needs nothing written, so it takes no write lock: a
    // program that only reads is not kept waiting by another one storing.
    if (SchemaIsCurrent()) return;
    InTransaction([&] {
        if (!sqlite) {
            // Seats that open an empty server database at the same time
            // create the tables once.
            QSqlQuery lock = Prepare("SELECT pg_advisory_xact_lock(7405176)");
            // The lock is held until the transaction ends, so a second seat waits here and then
            // finds the tables the first one made.
            Run(lock, "waiting for the schema");
        }
        // The table list is read after the lock, so it reflects what a seat that held the lock
        // before created.
        const std::vector<QString> tables = Tables();
        const auto has = [&](const char* name) {
            return std::find(tables.begin(), tables.end(), QString(name)) != tables.end();
        };
        const bool hasData = has("data"), hasVersion = has("schemaversion");
        if (!hasData && !hasVersion) {
            // SQLite's own tables, which start with "sqlite_", do not count as other tables.
            const bool otherTables = std::any_of(tables.begin(), tables.end(),
                                                 [](const QString& t) { return !t.startsWith("sqlite_"); });
            if (otherTables)
                throw DatabaseError(DatabaseErrorCode::Foreign,
                                    "The database " + where + " holds other tables and no table Data; it is not a "
                                    "measurement database, and nothing was added to it.");
            CreateTables(true);
            return;
        }
        int version = 1;
        if (!hasVersion) {
            // A table Data from elsewhere (an older program's file): take
            // it over when its IDs are unique.
            CheckColumns(1);
            QSqlQuery q(Db());
            // The unique index can only be built when no ID repeats. The query runs directly
            // rather than through Run so that its error text can be put into the message.
            if (!Timed([&] { return q.exec("CREATE UNIQUE INDEX DataIdUnique ON Data (ID)"); }))
                throw DatabaseError(DatabaseErrorCode::Foreign,
                                    "The table Data of " + where + " holds repeated IDs, so it cannot be used "
                                    "as it is (" + q.lastError().text().toStdString() + ").");
            // Adds the index and a SchemaVersion at 1; the steps below bring it up to date.
            CreateTables(false, 1);
        } else {
            QSqlQuery q = Prepare("SELECT MAX(version) FROM SchemaVersion");
            Run(q, "reading the schema version");
            // An empty SchemaVersion reads as 0, and it is then checked and lifted as if it were
            // schema 1.
            version = q.next() ? q.value(0).toInt() : 0;
            if (version > kSchemaVersion)
                throw DatabaseError(DatabaseErrorCode::Newer,
                                    "The database " + where + " was made by a newer version of the program (schema " +
                                        std::to_string(version) + "); install that version to use it.");
            CheckColumns(std::max(version, 1));
        }
        // All columns newer than the stored schema are added in one go. A database at version 2,
        // for example, gets every column whose since is 3 or more, and then Migrate(3) and any
        // later steps run.
        if (version < kSchemaVersion) AddColumnsSince(std::max(version, 1));
        for (int v = version + 1; v <= kSchemaVersion; ++v) Migrate(v);
    });
}

bool MeasurementDatabase::Impl::SchemaIsCurrent() const {
    const std::vector<QString> tables = Tables();
    const auto has = [&](const char* name) {
        return std::find(tables.begin(), tables.end(), QString(name)) != tables.end();
    };
    if (!has("data") || !has("schemaversion")) return false;
    QSqlQuery q = Prepare("SELECT MAX(version) FROM SchemaVersion");
    Run(q, "reading the schema version");
    // Only reads, so a current database needs no write lock. CheckColumns can still throw Foreign
    // here.
    if (!q.next() || q.value(0).toInt() != kSchemaVersion) return false;
    CheckColumns(kSchemaVersion);
    return true;
}

// The step from schema v - 1 to v. Schema 1 is the first. The columns a
// step adds are already there (AddColumnsSince).
void MeasurementDatabase::Impl::Migrate(int v) const {
    // Each step writes v into the single SchemaVersion row; only step 3 adds a table.
    if (v == 3) CreateWorkToleranceTable();
    QSqlQuery q = Prepare("UPDATE SchemaVersion SET version = ?");
    q.addBindValue(v);
    Run(q, "noting the schema version");
}

void MeasurementDatabase::Impl::CreateWorkToleranceTable() const {
    // IF NOT EXISTS lets both CreateTables and Migrate(3) call this without clashing.
    Exec("CREATE TABLE IF NOT EXISTS WorkTolerance (WorkName VARCHAR(50) PRIMARY KEY, Tolerance TEXT NOT NULL)",
         "creating the table WorkTolerance");
}

void MeasurementDatabase::Impl::NoteWorkpieceTolerance(const std::string& workName,
                                                       const std::string& tolerance) const {
    // Nothing is noted for an empty name or tolerance, so the earlier tolerance of that name
    // stays.
    if (workName.empty() || tolerance.empty()) return;
    // One statement on both engines: the row of the work name is added or
    // replaced.
    QSqlQuery q = Prepare("INSERT INTO WorkTolerance (WorkName, Tolerance) VALUES (?, ?) "
                          "ON CONFLICT (WorkName) DO UPDATE SET Tolerance = excluded.Tolerance");
    q.addBindValue(UserText(workName, "workpiece name"));
    q.addBindValue(Q(tolerance));
    Run(q, "noting the workpiece's tolerance");
}

void MeasurementDatabase::Impl::AddColumnsSince(int from) const {
    // A table with columns of its own (adopted from elsewhere) keeps them:
    // it gets the new columns added at the end instead.
    bool foreign = !sqlite;
    if (sqlite) {
        const QSqlRecord record = Timed([&] { return Db().record("Data"); });
        for (int i = 0; i < record.count() && !foreign; ++i) {
            const std::string name = record.fieldName(i).toStdString();
            const auto ours = [&](const Column& c) { return EqualNoCase(c.name, name); };
            foreign = std::none_of(kColumns.begin(), kColumns.end(), ours);
        }
    }
    // Only when every column is one of ours is the table rebuilt, so the columns stand in kColumns
    // order.
    if (!foreign) return RebuildDataTable(from);
    for (const Column& c : kColumns)
        if (c.since > from)
            Exec(std::string("ALTER TABLE Data ADD COLUMN ") + c.name + " " + (sqlite ? c.sqlite : c.postgres),
                 std::string("adding the column ") + c.name);
}

void MeasurementDatabase::Impl::RebuildDataTable(int from) const {
    std::string oldColumns, sql = "CREATE TABLE DataRebuilt (";
    for (const Column& c : kColumns) {
        // Always uses the SQLite types; only the SQLite path reaches here.
        sql += std::string(&c == &kColumns.front() ? "" : ", ") + c.name + " " + c.sqlite;
        // Only the columns that exist at schema `from` are copied; the new ones start empty.
        if (c.since <= from) oldColumns += (oldColumns.empty() ? "" : ", ") + std::string(c.name);
    }
    Exec(sql + ")", "rebuilding the table Data");
    // Copying in AutoID order keeps each row's AutoID and the order of the rows.
    Exec("INSERT INTO DataRebuilt (" + oldColumns + ") SELECT " + oldColumns + " FROM Data ORDER BY AutoID",
         "rebuilding the table Data");
    // The AutoIDs of deleted rows are never handed out again.
    Exec("UPDATE sqlite_sequence SET seq = (SELECT MAX(seq) FROM sqlite_sequence WHERE name IN ('Data', "
         "'DataRebuilt')) WHERE name = 'DataRebuilt'",
         "rebuilding the table Data");
    // The old table is dropped only after its rows are copied.
    Exec("DROP TABLE Data", "rebuilding the table Data");
    Exec("ALTER TABLE DataRebuilt RENAME TO Data", "rebuilding the table Data");
    // The index went away with the dropped table, so it is made again.
    Exec("CREATE INDEX IF NOT EXISTS DataDateTime ON Data (DateTime)", "creating an index");
}

void MeasurementDatabase::Impl::CheckColumns(int version) const {
    // The server folds unquoted names to lower case, so it is asked for "data".
    const QSqlRecord record = Timed([&] { return Db().record(sqlite ? "Data" : "data"); });
    std::string missing;
    // Only columns with since up to `version` must be there; extra columns are allowed.
    for (const Column& c : kColumns)
        if (c.since <= version && record.indexOf(c.name) < 0)
            missing += (missing.empty() ? "" : ", ") + std::string(c.name);
    if (!missing.empty())
        throw DatabaseError(DatabaseErrorCode::Foreign, "The table Data of " + where +
                                                            " is not a measurement table (it lacks " + missing +
                                                            "), so the database is not used.");
}

}  // namespace rugolens
