#include "database/MeasurementDatabasePrivate.h"

#include <QSqlRecord>

#include <algorithm>

namespace rugolens {

using namespace database_detail;

std::vector<QString> MeasurementDatabase::Impl::Tables() const {
    std::vector<QString> names;
    for (const QString& t : Db().tables(QSql::Tables)) names.push_back(t.section('.', -1).toLower());
    return names;
}

void MeasurementDatabase::Impl::CreateTables(bool withData) const {
    if (withData) {
        std::string sql = "CREATE TABLE Data (";
        bool first = true;
        for (const Column& c : kColumns) {
            sql += std::string(first ? "" : ", ") + c.name + " " + (sqlite ? c.sqlite : c.postgres);
            first = false;
        }
        Exec(sql + ")", "creating the table Data");
    }
    Exec("CREATE INDEX IF NOT EXISTS DataDateTime ON Data (DateTime)", "creating an index");
    Exec("CREATE TABLE SchemaVersion (version INTEGER NOT NULL)", "creating the table SchemaVersion");
    QSqlQuery q = Prepare("INSERT INTO SchemaVersion (version) VALUES (?)");
    q.addBindValue(kSchemaVersion);
    Run(q, "noting the schema version");
}

// Creates what is missing, adopts a table Data made elsewhere, migrates
// an older schema and refuses what it cannot use.
void MeasurementDatabase::Impl::EnsureSchema() const {
    InTransaction([&] {
        if (!sqlite) {
            // Seats that open an empty server database at the same time
            // create the tables once.
            QSqlQuery lock = Prepare("SELECT pg_advisory_xact_lock(7405176)");
            Run(lock, "waiting for the schema");
        }
        const std::vector<QString> tables = Tables();
        const auto has = [&](const char* name) {
            return std::find(tables.begin(), tables.end(), QString(name)) != tables.end();
        };
        const bool hasData = has("data"), hasVersion = has("schemaversion");
        if (!hasData && !hasVersion) {
            const bool otherTables = std::any_of(tables.begin(), tables.end(),
                                                 [](const QString& t) { return !t.startsWith("sqlite_"); });
            if (otherTables)
                throw DatabaseError(DatabaseErrorCode::Foreign,
                                    "The database " + where + " holds other tables and no table Data; it is not a "
                                    "measurement database, and nothing was added to it.");
            CreateTables(true);
            return;
        }
        CheckColumns();
        if (!hasVersion) {
            // A table Data from elsewhere (an older program's file): take
            // it over when its IDs are unique.
            QSqlQuery q(Db());
            if (!q.exec("CREATE UNIQUE INDEX DataIdUnique ON Data (ID)"))
                throw DatabaseError(DatabaseErrorCode::Foreign,
                                    "The table Data of " + where + " holds repeated IDs, so it cannot be used "
                                    "as it is (" + q.lastError().text().toStdString() + ").");
            CreateTables(false);
            return;
        }
        QSqlQuery q = Prepare("SELECT MAX(version) FROM SchemaVersion");
        Run(q, "reading the schema version");
        const int version = q.next() ? q.value(0).toInt() : 0;
        if (version > kSchemaVersion)
            throw DatabaseError(DatabaseErrorCode::Newer,
                                "The database " + where + " was made by a newer version of the program (schema " +
                                    std::to_string(version) + "); install that version to use it.");
        for (int v = version + 1; v <= kSchemaVersion; ++v) Migrate(v);
    });
}

// The step from schema v - 1 to v. Schema 1 is the first.
void MeasurementDatabase::Impl::Migrate(int v) const {
    switch (v) {
    default: {
        QSqlQuery q = Prepare("UPDATE SchemaVersion SET version = ?");
        q.addBindValue(v);
        Run(q, "noting the schema version");
    }
    }
}

void MeasurementDatabase::Impl::CheckColumns() const {
    const QSqlRecord record = Db().record(sqlite ? "Data" : "data");
    std::string missing;
    for (const Column& c : kColumns)
        if (record.indexOf(c.name) < 0) missing += (missing.empty() ? "" : ", ") + std::string(c.name);
    if (!missing.empty())
        throw DatabaseError(DatabaseErrorCode::Foreign, "The table Data of " + where +
                                                            " is not a measurement table (it lacks " + missing +
                                                            "), so the database is not used.");
}

}  // namespace rugolens
