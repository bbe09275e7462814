#include "database/MeasurementDatabasePrivate.h"

namespace rugolens {

using namespace database_detail;

DatabaseError MeasurementDatabase::Impl::Error(const QSqlError& e, const std::string& doing) const {
    const std::string text = e.text().toStdString();
    const QString native = e.nativeErrorCode();
    if (sqlite) {
        switch (native.toInt() & 0xFF) {
        case 5:   // busy
        case 6:   // locked
            return DatabaseError(DatabaseErrorCode::Locked,
                                 "The database file " + where + " is in use by another program and stayed locked "
                                 "while " + doing + " (" + text + ").");
        case 8:   // read-only
        case 14:  // cannot open
            return DatabaseError(DatabaseErrorCode::ReadOnly, "The database file " + where +
                                                                  " cannot be written or opened while " + doing +
                                                                  " (" + text + ").");
        case 11:  // corrupt
        case 26:  // not a database
            return DatabaseError(DatabaseErrorCode::Corrupt, "The file " + where +
                                                                 " is not a measurement database or is damaged (" +
                                                                 text + "). It was left as it is.");
        default: break;
        }
    } else if (native.startsWith("08") || native.startsWith("57P") || native == "53300") {
        return DatabaseError(DatabaseErrorCode::Unreachable,
                             "The database server of " + where + " cannot be reached (" + text + ").");
    } else if (native == "25006") {
        return DatabaseError(DatabaseErrorCode::ReadOnly,
                             "The database " + where + " is read-only (" + text + ").");
    }
    return DatabaseError(DatabaseErrorCode::Failed,
                         "The database " + where + " refused " + doing + " (" + text + ").");
}

bool MeasurementDatabase::Impl::IsUniqueViolation(const QSqlError& e) {
    const QString native = e.nativeErrorCode();
    return native == "23505" || native == "2067" || native == "1555" ||
           e.text().contains("UNIQUE constraint failed", Qt::CaseInsensitive);
}

QSqlQuery MeasurementDatabase::Impl::Prepare(const std::string& sql) const {
    QSqlQuery q(Db());
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!q.prepare(Q(sql))) throw Error(q.lastError(), "a query");
    return q;
}

bool MeasurementDatabase::Impl::Run(QSqlQuery& q, const std::string& doing, bool uniqueViolationAllowed) const {
    if (q.exec()) return true;
    // The server has aborted the transaction; end it now, so the
    // statement can still be freed when the query goes.
    if (!sqlite) Rollback();
    if (uniqueViolationAllowed && IsUniqueViolation(q.lastError())) return false;
    throw Error(q.lastError(), doing);
}

void MeasurementDatabase::Impl::Exec(const std::string& sql, const std::string& doing) const {
    QSqlQuery q(Db());
    if (!q.exec(Q(sql))) throw Error(q.lastError(), doing);
}

void MeasurementDatabase::Impl::Begin() const {
    Exec(sqlite ? "BEGIN IMMEDIATE" : "BEGIN", "starting a transaction");
    inTransaction = true;
}

void MeasurementDatabase::Impl::Commit() const {
    Exec("COMMIT", "finishing a transaction");
    inTransaction = false;
}

void MeasurementDatabase::Impl::Rollback() const {
    if (!inTransaction) return;
    inTransaction = false;
    QSqlQuery q(Db());
    q.exec("ROLLBACK");
}


}  // namespace rugolens
