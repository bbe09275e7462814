/*
 * Works out the next measurement ID from the last stored one, and stores measurements into the
 * table Data. NextMeasurementIDAfter counts on the trailing digits of an ID as text. LastId,
 * Exists and VersionOf are each one read through Impl's Prepare and Run. StoreMeasurement asks the
 * user first, then inserts or updates inside one transaction; AutoStoreMeasurement picks a free ID
 * itself and tries again when the unique constraint refuses it. Both note the workpiece tolerance
 * in the same transaction as the row, so the two are written together or not at all.
 */
#include "database/MeasurementDatabasePrivate.h"

#include <QSqlQuery>

#include <algorithm>
#include <set>
#include <sstream>

namespace rugolens {
namespace {

// A digit string plus one, as text: no length limit.
std::string Increment(std::string digits) {
    // Walks from the last digit to the first: each '9' becomes '0' and carries, and the first
    // other digit is raised and ends the walk, so "129" gives "130".
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '9') {
            digits[i] = '0';
        } else {
            ++digits[i];
            return digits;
        }
    }
    // Every digit was a 9, or there were none, so the carry goes out in front: "99" gives "100"
    // and "" gives "1".
    return "1" + digits;
}

}  // namespace

using namespace database_detail;

NextId NextMeasurementIDAfter(const std::optional<std::string>& last) {
    if (!last) return {"id0", {}};
    std::string id = *last;
    // Only spaces at the two ends are trimmed. An all-space ID becomes empty here, and the next
    // erase then gets npos + 1, which wraps to 0 and removes nothing.
    id.erase(0, id.find_first_not_of(' '));
    id.erase(id.find_last_not_of(' ') + 1);
    if (id.empty())
        return {"id0", "The last stored ID is empty, so the IDs start again at id0."};
    // Moves start back to the first digit of the trailing run: for "AB12", start is 2.
    size_t start = id.size();
    while (start > 0 && id[start - 1] >= '0' && id[start - 1] <= '9') --start;
    if (start == id.size())
        return {"ID0", "The last stored ID \"" + id + "\" ends in no number to count on, so ID0 is proposed."};
    std::string digits = id.substr(start);
    // Strips leading zeros but keeps at least one digit ("000" gives "0"), so the zeros are not
    // carried over: "id009" is followed by "id10".
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    NextId next{id.substr(0, start) + Increment(digits), {}};
    // More than nine digits after the zeros are gone only adds a note; Increment counts the same
    // way at any length.
    if (digits.size() > 9)
        next.note = "The number at the end of the last stored ID has " + std::to_string(digits.size()) +
                    " digits; it was counted on as text.";
    return next;
}

// Takes the row added last by AutoID, not the largest ID. It is nullopt for an empty table, and
// Text's result is passed on as it is.
std::optional<std::string> MeasurementDatabase::Impl::LastId() const {
    QSqlQuery q = Prepare("SELECT ID FROM Data ORDER BY AutoID DESC LIMIT 1");
    Run(q, "reading the last ID");
    if (!q.next()) return std::nullopt;
    return Text(q.value(0));
}

bool MeasurementDatabase::Impl::Exists(const std::string& id) const {
    QSqlQuery q = Prepare("SELECT ID FROM Data WHERE ID = ?");
    // UserText refuses an ID that is not UTF-8 or holds a NUL, so only an exact match counts as
    // existing.
    q.addBindValue(UserText(id, "ID"));
    Run(q, "looking up an ID");
    return q.next();
}

std::optional<int64_t> MeasurementDatabase::Impl::VersionOf(int64_t autoId) const {
    QSqlQuery q = Prepare("SELECT RowVersion FROM Data WHERE AutoID = ?");
    q.addBindValue(static_cast<qlonglong>(autoId));
    Run(q, "reading a row's version");
    if (!q.next()) return std::nullopt;
    return q.value(0).toLongLong();
}

void MeasurementDatabase::Impl::ThrowChangedOrVanished(int64_t autoId) const {
    // The row still being there tells a concurrent change (Changed) apart from a deletion
    // (Vanished).
    if (VersionOf(autoId))
        throw DatabaseError(DatabaseErrorCode::Changed,
                            "The row was changed from another seat after it was shown here.");
    throw DatabaseError(DatabaseErrorCode::Vanished, "The row was deleted in the meantime.");
}

// Returns 1 when a row was added, 0 when one was modified, and -1 when the user declines.
int MeasurementDatabase::StoreMeasurement(TMeasurementRecord& record, const MeasurementTexts& texts,
                                          DatabaseQuestions& questions) {
    if (!IsOpen()) throw NotOpen();
    const std::vector<QVariant> values = RowValues(record, texts, now_());
    const std::string tolerance = values[kWrittenToleranceIndex].toString().toStdString();
    // The existence check runs before the transaction, so another seat can change it in between.
    // The insert then fails on the unique constraint (IdTaken) and the update finds no row
    // (Vanished).
    const bool exists = impl_->Exists(texts.id);
    if (!questions.AskYesNo(std::string(exists ? kAskModifyRecord : kAskAddRecord))) return -1;
    const Impl& d = *impl_;
    return d.InTransaction([&] {
        if (!exists) {
            QSqlQuery q = d.Prepare("INSERT INTO Data (" + WrittenColumns() + ") VALUES (" +
                                    Placeholders(kWrittenColumnCount) + ")");
            for (const QVariant& v : values) q.addBindValue(v);
            // Passing true makes Run return false on a unique violation instead of throwing, which
            // is what turns it into IdTaken.
            if (!d.Run(q, "storing the measurement", true))
                throw DatabaseError(DatabaseErrorCode::IdTaken,
                                    "The ID " + texts.id + " was stored from another seat in the meantime; store "
                                    "again to modify that row.");
            d.NoteWorkpieceTolerance(texts.workName, tolerance);
            return 1;
        }
        // Builds "UPDATE Data SET RowVersion = RowVersion + 1, A = ?, B = ?, …" from
        // WrittenColumns, split at the commas with leading spaces trimmed. Raising RowVersion lets
        // updates guarded by the old version detect this change.
        std::string sql = "UPDATE Data SET RowVersion = RowVersion + 1";
        std::istringstream columns(WrittenColumns());
        std::string column;
        while (std::getline(columns, column, ',')) {
            column.erase(0, column.find_first_not_of(' '));
            sql += ", " + column + " = ?";
        }
        QSqlQuery q = d.Prepare(sql + " WHERE ID = ?");
        // The values bind in WrittenColumns order, and the ID goes last for the WHERE.
        for (const QVariant& v : values) q.addBindValue(v);
        q.addBindValue(UserText(texts.id, "ID"));
        d.Run(q, "storing the measurement");
        if (q.numRowsAffected() < 1)
            throw DatabaseError(DatabaseErrorCode::Vanished,
                                "The row with the ID " + texts.id + " was deleted in the meantime; store again to add it.");
        d.NoteWorkpieceTolerance(texts.workName, tolerance);
        return 0;
    });
}

std::string MeasurementDatabase::WorkpieceTolerance(const std::string& workName) {
    if (!IsOpen()) throw NotOpen();
    // An empty name returns an empty tolerance without a query, and so does a name with no row.
    if (workName.empty()) return {};
    QSqlQuery q = impl_->Prepare("SELECT Tolerance FROM WorkTolerance WHERE WorkName = ?");
    q.addBindValue(UserText(workName, "workpiece name"));
    impl_->Run(q, "reading the workpiece's tolerance");
    return q.next() ? q.value(0).toString().toStdString() : std::string();
}

NextId MeasurementDatabase::NextMeasurementID() {
    if (!IsOpen()) throw NotOpen();
    return NextMeasurementIDAfter(impl_->LastId());
}

std::string MeasurementDatabase::AutoStoreMeasurement(TMeasurementRecord& record, const MeasurementTexts& texts) {
    if (!IsOpen()) throw NotOpen();
    MeasurementTexts t = texts;
    // The ID is cleared for RowValues; each attempt writes its own candidate into the ID slot.
    t.id.clear();
    std::vector<QVariant> values = RowValues(record, t, now_());
    const std::string tolerance = values[kWrittenToleranceIndex].toString().toStdString();
    const Impl& d = *impl_;
    // IDs the unique constraint refused in earlier attempts, so no candidate is tried twice.
    std::set<std::string> refused;
    // Another seat may take the same ID between our look-up and our insert;
    // the unique constraint refuses the second, which then tries again.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const std::optional<std::string> id = d.InTransaction([&]() -> std::optional<std::string> {
            std::string candidate = NextMeasurementIDAfter(d.LastId()).id;
            while (refused.count(candidate) || d.Exists(candidate)) candidate = NextMeasurementIDAfter(candidate).id;
            CheckLength(candidate, "ID");
            values[kWrittenIdIndex] = Q(candidate);
            QSqlQuery q = d.Prepare("INSERT INTO Data (" + WrittenColumns() + ") VALUES (" +
                                    Placeholders(kWrittenColumnCount) + ")");
            for (const QVariant& v : values) q.addBindValue(v);
            if (!d.Run(q, "storing the measurement", true)) {
                refused.insert(candidate);
                // An empty optional makes InTransaction roll back, and the loop tries again.
                return std::nullopt;
            }
            d.NoteWorkpieceTolerance(t.workName, tolerance);
            return candidate;
        });
        if (id) return *id;
    }
    // Reached only after 200 attempts, each of which was refused.
    throw DatabaseError(DatabaseErrorCode::Failed, "No free ID was found for the measurement in " + d.where + ".");
}

}  // namespace rugolens
