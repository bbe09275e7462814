// store_worker URL COUNT FILE.SRT: stores the measurement COUNT times with
// generated IDs, as a seat measuring online does. For the concurrency test.
#include "analysis/MeasurementRecord.h"
#include "database/MeasurementDatabase.h"
#include "files/MeasurementFile.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    try {
        rugolens::DatabaseSettings settings;
        std::string error;
        if (!rugolens::ParseDatabaseUrl(argv[1], ".", settings, error)) throw std::runtime_error(error);
        rugolens::MeasurementDatabase db;
        db.Open(settings);
        auto record = std::make_unique<rugolens::TMeasurementRecord>();
        rugolens::LoadMeasurementFile(*record, argv[3]);
        const int count = std::atoi(argv[2]);
        for (int i = 0; i < count; ++i) db.AutoStoreMeasurement(*record, {"", "worker", "seat", ""});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_worker: %s\n", e.what());
        return 1;
    }
    return 0;
}
