// The engines the database cases run against, and their fixture: a fresh,
// empty database for every case (a new SQLite file, or the PostgreSQL test
// server's tables dropped). The server is started once per test program, on
// the first case that needs it.
#pragma once

#include "database/MeasurementDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace rugolens::testing {

enum class Engine { SQLite, PostgreSQL };
std::string EngineName(Engine e);

struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::filesystem::path path;
};

// A port on 127.0.0.1 that nothing listens on (at the moment of asking).
int UnusedPort();

class EngineTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override;
    void TearDown() override;

    MeasurementDatabase& Db() { return db_; }
    const std::filesystem::path& Scratch() const { return scratch_.path; }
    // The --database URL of this case's database.
    std::string Url() const;
    // Runs `programs` store workers at once, each storing `rows` copies of the
    // measurement file with generated IDs; fails the test when one fails.
    void RunStoreWorkers(int programs, int rows, const std::filesystem::path& srt);
    // Starts one store worker on endless rows and kills it (SIGKILL) once it
    // has stored at least `rows`.
    void KillStoreWorkerAfter(int rows, const std::filesystem::path& srt);

private:
    ScratchDir scratch_;
    MeasurementDatabase db_;
};

}  // namespace rugolens::testing
