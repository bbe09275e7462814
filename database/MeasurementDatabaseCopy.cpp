#include "database/MeasurementDatabasePrivate.h"

#include <QByteArray>
#include <QSqlQuery>

#include <limits>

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

bool IsDate(const Column& c) {
    const std::string_view name = c.name;
    return name == "DateTime" || name == "EditDateTime";
}

std::string SelectList(const std::vector<const Column*>& columns) {
    std::string s;
    for (const Column* c : columns) {
        const std::string name = c->name;
        const bool date = IsDate(*c);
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
        } else if (IsDate(*columns[i])) {
            // The engines give the date texts with or without fractions.
            if (a[i].toString().left(19) != b[i].toString().left(19)) return false;
        } else if (a[i].toString() != b[i].toString()) {
            // Texts whole: a remark or a tolerance may differ only near its end.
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

    // One row into the target: under its own ID, or compared with the row there.
    const auto copyRow = [&](const std::vector<QVariant>& values) {
        if (values[idIndex].isNull() || values[idIndex].toString().isEmpty()) {
            ++report.withoutId;
            return;
        }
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
    };

    // The source is read a page at a time, in the order stored: one long
    // read would outlast the server's statement time-out on a large table.
    constexpr int kPage = 200;
    qlonglong after = std::numeric_limits<qlonglong>::min();
    int done = 0;
    for (bool more = true; more;) {
        QSqlQuery rows = from.Prepare("SELECT " + select + ", AutoID FROM Data WHERE AutoID > ? ORDER BY AutoID LIMIT " +
                                      std::to_string(kPage));
        rows.addBindValue(after);
        from.Run(rows, "reading the measurements");
        std::vector<std::vector<QVariant>> page;
        while (rows.next()) {
            page.push_back(ReadValues(rows, columns.size()));
            after = rows.value(static_cast<int>(columns.size())).toLongLong();
        }
        more = static_cast<int>(page.size()) == kPage;
        for (const std::vector<QVariant>& values : page) {
            ++done;
            copyRow(values);
            if (progress) progress(done, report.total);
        }
    }
    return report;
}

}  // namespace rugolens
