// Verdicts and process statistics over 10,000 stored measurements with
// tolerances, on a real SQLite file and on a throwaway PostgreSQL server
// (started as the tests start it), the engine chosen by the argument (0
// SQLite, 1 PostgreSQL):
//   BM_ReadJudgeAndSummarise  every row read from the database, each judged
//                             against its own tolerance, and all of them
//                             summarised (statistics, the part's verdict,
//                             the individuals chart's limits)
//   BM_DataManagerSelectAll   the data manager's "Select all": every row read
//                             into its grid (with the verdict column) and the
//                             selection summarised for its statistics tab
//   BM_DataManagerVerdictFilter  the verdict filter chosen in a data manager
//                             just opened: every row read and judged
// Both must stay under 200 ms. The rows are made once per engine: ten stored
// measurements (with two tolerances), doubled by SQL to 10,240 and cut to
// 10,000, so the set-up takes seconds rather than one transaction a row.
#include "database/DataManager.h"
#include "database/MeasurementDatabasePrivate.h"
#include "database/ToleranceVerdicts.h"
#include "tests/database/PostgresServer.h"
#include "tests/database/TestMeasurements.h"

#include <QApplication>
#include <QComboBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

using namespace rugolens;

constexpr int kRows = 10000;

void Exec(QSqlQuery& q, const std::string& sql) {
    if (!q.exec(QString::fromStdString(sql)))
        throw std::runtime_error(sql + ": " + q.lastError().text().toStdString());
}

struct Yes final : DatabaseQuestions {
    bool AskYesNo(const std::string&) override { return true; }
};

class StoredRows;
// Each engine's database, made on first use, gone before the application.
std::unique_ptr<StoredRows> made[2];

// One engine's database of 10,000 rows.
class StoredRows {
public:
    static StoredRows& Of(int engine) {
        if (!made[engine]) made[engine] = std::make_unique<StoredRows>(engine == 1);
        return *made[engine];
    }

    explicit StoredRows(bool postgres) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rugolens-bench-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
        dir_ = tmpl;
        if (postgres) server_.Start();
        DatabaseSettings settings;
        std::string error;
        if (!ParseDatabaseUrl(postgres ? server_.Url() : "", dir_, settings, error)) throw std::runtime_error(error);
        db_.Open(settings);

        Yes yes;
        for (int i = 0; i < 10; ++i) {
            auto m = testing::MakeMeasurement(static_cast<uint64_t>(i + 1), {2026, 3, 1 + i, 9, 0, 0});
            db_.StoreMeasurement(*m, {"T" + std::to_string(i), "bench", "seat", "",
                                      i % 2 ? "Ra 0.8; L Ra 0.1" : "U Rz max 6.3; Ra 1.2"},
                                 yes);
        }
        std::string columns;
        for (const database_detail::Column& c : database_detail::kColumns) {
            const std::string name = c.name;
            if (name != "AutoID" && name != "RowVersion" && name != "ID") columns += ", " + name;
        }
        QSqlQuery q(QSqlDatabase::database(QString::fromStdString(db_.ConnectionName())));
        // Doubling: each round copies every row under its ID with the round's
        // number added, ten days later; 10 x 2^10 = 10,240 rows.
        for (int round = 0; round < 10; ++round) {
            const std::string later = postgres ? "DateTime + INTERVAL '10 days'" : "datetime(DateTime, '+10 days')";
            std::string select = "SELECT ID || '-" + std::to_string(round) + "'" + columns;
            const size_t at = select.find(", DateTime");
            select.replace(at, std::string(", DateTime").size(), ", " + later);
            Exec(q, "SELECT MAX(AutoID) FROM Data");
            const std::string last = q.next() ? q.value(0).toString().toStdString() : "0";
            Exec(q, "INSERT INTO Data (ID" + columns + ") " + select + " FROM Data WHERE AutoID <= " + last +
                        " ORDER BY AutoID");
        }
        Exec(q, "DELETE FROM Data WHERE AutoID > (SELECT MIN(AutoID) FROM Data) + " + std::to_string(kRows - 1));
        Exec(q, "SELECT COUNT(*) FROM Data");
        if (!q.next() || q.value(0).toInt() != kRows) throw std::runtime_error("the rows were not made");
        if (postgres) Exec(q, "ANALYZE Data");
    }
    ~StoredRows() {
        db_.Close();
        server_.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    MeasurementDatabase& Db() { return db_; }

private:
    testing::PostgresServer server_;
    std::filesystem::path dir_;
    MeasurementDatabase db_;
};

void BM_ReadJudgeAndSummarise(benchmark::State& state) {
    MeasurementDatabase& db = StoredRows::Of(static_cast<int>(state.range(0))).Db();
    int judged = 0;
    for (auto _ : state) {
        const std::vector<DataRow> rows = db.ShownRows();
        std::vector<StoredValues> values;
        values.reserve(rows.size());
        judged = 0;
        for (const DataRow& r : rows) {
            values.push_back(ValuesOf(r));
            judged += RowVerdict(values.back()) ? 1 : 0;
        }
        const SelectionSummary s = SummariseSelection(std::move(values));
        if (s.used != kRows || judged != kRows) state.SkipWithError("not every row was summarised");
        benchmark::DoNotOptimize(s);
    }
    state.counters["rows"] = judged;
}
BENCHMARK(BM_ReadJudgeAndSummarise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataManagerSelectAll(benchmark::State& state) {
    MeasurementDatabase& db = StoredRows::Of(static_cast<int>(state.range(0))).Db();
    TMeasurementRecord record;
    for (auto _ : state) {
        DataManagerWindow form(db, record);
        form.SelectAllShown();
        if (form.Summary().rows != kRows) state.SkipWithError("not every row was selected");
    }
}
BENCHMARK(BM_DataManagerSelectAll)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataManagerVerdictFilter(benchmark::State& state) {
    MeasurementDatabase& db = StoredRows::Of(static_cast<int>(state.range(0))).Db();
    TMeasurementRecord record;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = std::make_unique<DataManagerWindow>(db, record);
        state.ResumeTiming();
        form->VerdictFilter()->setCurrentIndex(3);  // more: every row read and judged
        if (form->RowCount() == 0) state.SkipWithError("no row needs more");
        state.PauseTiming();
        form.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DataManagerVerdictFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The data manager without a display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& rows : made) rows.reset();
    return 0;
}
