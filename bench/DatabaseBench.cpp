// database_bench [--postgres] [ROWS]: stores ROWS measurements (10,000 by
// default) one transaction each, as the program stores them, then times
// listing every row and a one-day date filter. SQLite in a temporary folder;
// with --postgres a throwaway PostgreSQL server (as the tests start it).
#include "analysis/MeasurementRecord.h"
#include "database/MeasurementDatabase.h"
#include "tests/database/PostgresServer.h"
#include "tests/database/TestMeasurements.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

using namespace rugolens;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

struct Yes final : DatabaseQuestions {
    bool AskYesNo(const std::string&) override { return true; }
};

// The best of five runs of `work`, in milliseconds.
template <class F>
double Best(F&& work) {
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, Ms(start));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bool postgres = false;
    int rows = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--postgres") == 0) postgres = true;
        else rows = std::atoi(argv[i]);
    }
    if (rows < 1) {
        std::fprintf(stderr, "usage: database_bench [--postgres] [ROWS]\n");
        return 2;
    }
    testing::PostgresServer server;
    std::string tmpl = (std::filesystem::temp_directory_path() / "rugolens-bench-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(tmpl.data());
    int rc = 0;
    try {
        DatabaseSettings settings;
        std::string error;
        if (postgres) server.Start();
        if (!ParseDatabaseUrl(postgres ? server.Url() : "", dir, settings, error)) throw std::runtime_error(error);
        MeasurementDatabase db;
        db.Open(settings);

        // Ten different measurements, 100 a day over 100 days.
        std::vector<std::unique_ptr<TMeasurementRecord>> records;
        for (int i = 0; i < 10; ++i) records.push_back(testing::MakeMeasurement(static_cast<uint64_t>(i + 1)));
        const double firstDay = records[0]->MeasuredAt;
        Yes yes;
        auto start = Clock::now();
        for (int i = 0; i < rows; ++i) {
            TMeasurementRecord& r = *records[static_cast<size_t>(i % 10)];
            r.MeasuredAt = firstDay + (i / 100) + (i % 100) * 60.0 / 86400.0;
            db.StoreMeasurement(r, {"M" + std::to_string(i), "bench", "seat", ""}, yes);
        }
        const double store = Ms(start);

        size_t listed = 0, filtered = 0;
        const double list = Best([&] { listed = db.ShownRows().size(); });
        db.FilterByDate(firstDay + 50, firstDay + 50 + 86399.0 / 86400.0);
        const double filter = Best([&] { filtered = db.ShownRows().size(); });
        db.ClearFilter();
        const double next = Best([&] { db.NextMeasurementID(); });

        std::printf("%s, %d rows\n", postgres ? "PostgreSQL" : "SQLite", rows);
        std::printf("  store:        %9.1f ms  (%.3f ms a row)\n", store, store / rows);
        std::printf("  list all:     %9.1f ms  (%zu rows)\n", list, listed);
        std::printf("  date filter:  %9.1f ms  (%zu rows)\n", filter, filtered);
        std::printf("  next ID:      %9.3f ms\n", next);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "database_bench: %s\n", e.what());
        rc = 1;
    }
    server.Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
