/*
 * Turns Qt SQL errors into DatabaseError with messages for the user, and wraps preparing, running
 * and transactions for both engines. Prepare, Exec and Begin throw on failure; Run can instead
 * return false on a unique violation when the caller allows it, which is how CopyInto counts a row
 * stored by another seat as a conflict. A StatementWatchdog thread shuts the connection's socket
 * down once an armed deadline passes, so a blocked call returns with an error. Error asks the
 * watchdog first, and it stays fired until Start runs again.
 */
#include "database/MeasurementDatabasePrivate.h"

#include <sys/socket.h>

namespace rugolens {

using namespace database_detail;

DatabaseError MeasurementDatabase::Impl::Error(const QSqlError& e, const std::string& doing) const {
    // Checked before the engine's own code, because after the watchdog's shutdown the driver would
    // report some other failure instead.
    if (watchdog.Fired()) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(watchdog.Limit()).count();
        return DatabaseError(DatabaseErrorCode::TimedOut,
                             "The database server of " + where + " did not answer within " + std::to_string(seconds) +
                                 " s while " + doing + ", so the program gave up; nothing of it was kept (the "
                                 "server rolls the unfinished transaction back).");
    }
    const std::string text = e.text().toStdString();
    const QString native = e.nativeErrorCode();
    if (sqlite) {
        // Extended SQLite codes reduce to their primary code in the low byte, for example 2067 &
        // 0xFF = 19.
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
    } else if (native == "57014" || native == "25P03") {
        // The server's own statement or idle-in-transaction time-out.
        return DatabaseError(DatabaseErrorCode::TimedOut, "The database " + where + " took too long while " + doing +
                                                              " and stopped it; nothing of it was kept (" + text + ").");
    } else if (native.startsWith("08") || native.startsWith("57P") || native == "53300") {
        // SQLSTATE class 08 marks connection failures, 57P an operator or server shutdown, and
        // 53300 too many connections.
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
    // True when either engine reports a uniqueness breach, whether by native code or by message
    // text.
    return native == "23505" || native == "2067" || native == "1555" ||
           e.text().contains("UNIQUE constraint failed", Qt::CaseInsensitive);
}

QSqlQuery MeasurementDatabase::Impl::Prepare(const std::string& sql) const {
    QSqlQuery q(Db());
    // Forward-only queries keep no copy of rows already read, and every caller walks its rows once
    // with next().
    q.setForwardOnly(true);
    // Numeric columns come back as double rather than as text, so the exact double comparisons in
    // SameContents see the same type from both engines.
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    if (!Timed([&] { return q.prepare(Q(sql)); })) throw Error(q.lastError(), "a query");
    return q;
}

bool MeasurementDatabase::Impl::Run(QSqlQuery& q, const std::string& doing, bool uniqueViolationAllowed) const {
    if (Timed([&] { return q.exec(); })) return true;
    // The server has aborted the transaction; end it now, so the
    // statement can still be freed when the query goes.
    if (!sqlite) Rollback();
    // Only a unique violation is turned into a return value; every other failure throws.
    if (uniqueViolationAllowed && IsUniqueViolation(q.lastError())) return false;
    throw Error(q.lastError(), doing);
}

void MeasurementDatabase::Impl::Exec(const std::string& sql, const std::string& doing) const {
    QSqlQuery q(Db());
    if (!Timed([&] { return q.exec(Q(sql)); })) throw Error(q.lastError(), doing);
}

void MeasurementDatabase::Impl::Begin() const {
    // IMMEDIATE takes SQLite's write lock at once, so a busy file fails when the transaction
    // begins and not halfway through its writes.
    Exec(sqlite ? "BEGIN IMMEDIATE" : "BEGIN", "starting a transaction");
    inTransaction = true;
}

void MeasurementDatabase::Impl::Commit() const {
    Exec("COMMIT", "finishing a transaction");
    inTransaction = false;
}

void MeasurementDatabase::Impl::Rollback() const {
    // Does nothing outside a transaction begun here, so Run's rollback and a later one never issue
    // ROLLBACK twice; its result is ignored.
    if (!inTransaction) return;
    inTransaction = false;
    QSqlQuery q(Db());
    Timed([&] { return q.exec("ROLLBACK"); });
}

namespace database_detail {

StatementWatchdog::~StatementWatchdog() { Stop(); }

void StatementWatchdog::Start(int socket, std::chrono::milliseconds limit) {
    // Any earlier watch thread is joined before the fields are reset, and the new thread starts
    // only after they are set under the lock.
    Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    socket_ = socket;
    limit_ = limit;
    fired_ = false;
    stopping_ = false;
    deadline_.reset();
    thread_ = std::thread([this] { Watch(); });
}

void StatementWatchdog::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // With no thread running, Stop returns at once, so the destructor's call after an explicit
        // Stop does nothing.
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    // Written after join, when no watch thread can read it any more.
    socket_ = -1;
}

void StatementWatchdog::Arm() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once fired, no new deadline is set until the next Start.
    if (!thread_.joinable() || fired_) return;
    deadline_ = std::chrono::steady_clock::now() + limit_;
    changed_.notify_all();
}

void StatementWatchdog::Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sends no notify: Watch wakes at the old deadline, finds none set, and waits again.
    deadline_.reset();
}

bool StatementWatchdog::Fired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

void StatementWatchdog::Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (!deadline_) {
            changed_.wait(lock);
            continue;
        }
        // Waking early, whether spuriously or from a new Arm, loops back to check the deadline
        // again.
        if (std::chrono::steady_clock::now() < *deadline_) {
            changed_.wait_until(lock, *deadline_);
            continue;
        }
        // Out of time: the call waiting on the socket returns with an error.
        fired_ = true;
        deadline_.reset();
        // Shutting down both directions makes the blocked read or write on the connection fail
        // instead of waiting on.
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    }
}

}  // namespace database_detail

}  // namespace rugolens
