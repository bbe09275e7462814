#include "database/MeasurementDatabasePrivate.h"

#include <QByteArray>
#include <QSqlQuery>

namespace rugolens {

using namespace database_detail;

namespace {

// The columns a copy carries: all but the key and the row version, which
// belong to the database the row is in. Dates go as their texts.
std::vector<const Column*> CopiedColumns() {
    std::vector<const Column*> columns;
    for (const Column& c : kColumns)
        if (std::string_view(c.name) != "AutoID" && std::string_view(c.name) != "RowVersion") columns.push_back(&c);
    return columns;
}

std::string SelectList(const std::vector<const Column*>& columns) {
    std::string s;
    for (const Column* c : columns) {
        const std::string name = c->name;
        const bool date = name == "DateTime" || name == "EditDateTime";
        s += (s.empty() ? "" : ", ") + (date ? "CAST(" + name + " AS VARCHAR(19))" : name);
    }
    return s;
}

std::vector<QVariant> ReadValues(const QSqlQuery& q, size_t count) {
    std::vector<QVariant> values;
    for (size_t i = 0; i < count; ++i) values.push_back(q.value(static_cast<int>(i)));
    return values;
}

// The same contents: every column equal, the image byte for byte.
bool SameContents(const std::vector<QVariant>& a, const std::vector<QVariant>& b,
                  const std::vector<const Column*>& columns) {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (a[i].isNull() != b[i].isNull()) return false;
        if (a[i].isNull()) continue;
        const std::string_view type = columns[i]->sqlite;
        if (type == "BLOB") {
            if (a[i].toByteArray() != b[i].toByteArray()) return false;
        } else if (type == "DOUBLE PRECISION") {
            if (a[i].toDouble() != b[i].toDouble()) return false;
        } else if (type.rfind("INTEGER", 0) == 0) {
            if (a[i].toLongLong() != b[i].toLongLong()) return false;
        } else if (a[i].toString().left(19) != b[i].toString().left(19)) {
            return false;
        }
    }
    return true;
}

}  // namespace

CopyReport MeasurementDatabase::CopyInto(MeasurementDatabase& target,
                                         const std::function<void(int done, int total)>& progress) {
    if (!IsOpen() || !target.IsOpen()) throw NotOpen();
    const Impl& from = *impl_;
    const Impl& to = *target.impl_;
    const std::vector<const Column*> columns = CopiedColumns();
    const std::string select = SelectList(columns);
    size_t idIndex = 0;
    while (std::string_view(columns[idIndex]->name) != "ID") ++idIndex;

    CopyReport report;
    QSqlQuery count = from.Prepare("SELECT COUNT(*) FROM Data");
    from.Run(count, "counting the measurements");
    report.total = count.next() ? count.value(0).toInt() : 0;

    std::string insert = "INSERT INTO Data (", placeholders;
    for (const Column* c : columns) {
        insert += std::string(placeholders.empty() ? "" : ", ") + c->name;
        placeholders += placeholders.empty() ? "?" : ", ?";
    }
    insert += ") VALUES (" + placeholders + ")";

    // One row at a time from the source, in the order stored; each row
    // either goes in under its own ID or is compared with the row there.
    QSqlQuery rows = from.Prepare("SELECT " + select + " FROM Data ORDER BY AutoID");
    from.Run(rows, "reading the measurements");
    int done = 0;
    while (rows.next()) {
        const std::vector<QVariant> values = ReadValues(rows, columns.size());
        ++done;
        if (values[idIndex].isNull() || values[idIndex].toString().isEmpty()) {
            ++report.withoutId;
        } else {
            const QString id = values[idIndex].toString();
            to.InTransaction([&] {
                QSqlQuery there = to.Prepare("SELECT " + select + " FROM Data WHERE ID = ?");
                there.addBindValue(id);
                to.Run(there, "looking up an ID");
                if (there.next()) {
                    if (SameContents(values, ReadValues(there, columns.size()), columns)) {
                        ++report.alreadyThere;
                    } else {
                        ++report.conflicts;
                        report.conflictIds.push_back(id.toStdString());
                    }
                    return;
                }
                QSqlQuery q = to.Prepare(insert);
                for (const QVariant& v : values) q.addBindValue(v);
                if (!to.Run(q, "copying a measurement", true)) {
                    // Stored from another seat this very moment: left alone.
                    ++report.conflicts;
                    report.conflictIds.push_back(id.toStdString());
                    return;
                }
                ++report.copied;
            });
        }
        if (progress) progress(done, report.total);
    }
    return report;
}

}  // namespace rugolens
