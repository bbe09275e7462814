// The measurement database on a real SQLite file and on a real PostgreSQL
// server: one table of cases, run against both engines.
#include "database/MeasurementDatabase.h"
#include "files/DateTimeText.h"
#include "files/MeasurementFile.h"
#include "platform/IniFile.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/TestMeasurements.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace rugolens::testing {
namespace {

namespace fs = std::filesystem;

// Answers the questions from a script and keeps what was asked.
struct ScriptedAnswers final : DatabaseQuestions {
    std::vector<bool> answers;
    std::vector<std::string> asked;
    explicit ScriptedAnswers(std::vector<bool> a) : answers(std::move(a)) {}
    bool AskYesNo(const std::string& question) override {
        asked.push_back(question);
        if (answers.empty()) throw std::logic_error("unexpected question: " + question);
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

double Day(int y, int m, int d, int h = 0, int mi = 0, int s = 0) { return *EncodeDateTime(y, m, d, h, mi, s); }

MeasurementTexts Texts(std::string id, std::string work = "shaft", std::string op = "Lena", std::string remark = "") {
    return {std::move(id), std::move(work), std::move(op), std::move(remark)};
}

class DatabaseCases : public EngineTest {};

TEST_P(DatabaseCases, StoreAsksToAddOrModifyAndOnlyYesChangesTheTable) {
    MeasurementDatabase& db = Db();
    db.SetClock([] { return Day(2026, 12, 1, 8, 0, 0); });
    auto m1 = MakeMeasurement(1, {2026, 3, 14, 9, 26, 53});
    auto m2 = MakeMeasurement(2, {2026, 4, 1, 10, 0, 0});

    ScriptedAnswers no{{false}};
    EXPECT_EQ(db.StoreMeasurement(*m1, Texts("A1"), no), -1);
    EXPECT_EQ(no.asked, std::vector<std::string>{std::string(kAskAddRecord)});
    EXPECT_TRUE(db.ShownRows().empty());

    ScriptedAnswers yes{{true, true}};
    EXPECT_EQ(db.StoreMeasurement(*m1, Texts("A1", "shaft", "Lena", "first"), yes), 1);
    EXPECT_EQ(db.StoreMeasurement(*m2, Texts("B7", "gear", "Ole"), yes), 1);

    // The same ID again: the modify question; No leaves the row as it was.
    db.SetClock([] { return Day(2026, 12, 2, 17, 30, 5); });
    ScriptedAnswers declineModify{{false}};
    EXPECT_EQ(db.StoreMeasurement(*m2, Texts("A1", "bolt"), declineModify), -1);
    EXPECT_EQ(declineModify.asked, std::vector<std::string>{std::string(kAskModifyRecord)});
    EXPECT_EQ(db.RowById("A1")->workName, "shaft");

    ScriptedAnswers modify{{true}};
    EXPECT_EQ(db.StoreMeasurement(*m2, Texts("A1", "bolt", "Kai", "again"), modify), 0);
    const auto rows = db.ShownRows();
    ASSERT_EQ(rows.size(), 2u);
    const DataRow& a1 = rows[0];
    EXPECT_EQ(a1.id, "A1");
    EXPECT_EQ(a1.workName, "bolt");
    EXPECT_EQ(a1.operatorName, "Kai");
    EXPECT_EQ(a1.other, "again");
    // datetime is the measurement's own time, editdatetime the time of storing.
    EXPECT_EQ(FormatDateTime(*a1.dateTime), "2026-04-01 10:00:00");
    EXPECT_EQ(FormatDateTime(*a1.editDateTime), "2026-12-02 17:30:05");
    EXPECT_EQ(FormatDateTime(*rows[1].editDateTime), "2026-12-01 08:00:00");
    EXPECT_EQ(rows[1].workName, "gear");  // the other row is untouched
}

TEST_P(DatabaseCases, RowHoldsTheTesterValuesAndConditionsAndLeavesSixColumnsNull) {
    MeasurementDatabase& db = Db();
    auto m = MakeMeasurement(7, {}, 1);
    ScriptedAnswers yes{{true}};
    ASSERT_EQ(db.StoreMeasurement(*m, Texts("R1"), yes), 1);
    const DataRow row = *db.RowById("R1");
    const auto value = [&](ParameterKind k) { return m->KX160Set.Find(k)->value; };
    EXPECT_EQ(row.Parameter("ra"), value(ParameterKind::Ra));
    EXPECT_EQ(row.Parameter("ry"), value(ParameterKind::Ryy));
    EXPECT_EQ(row.Parameter("rmax"), value(ParameterKind::Rmax));
    EXPECT_EQ(row.Parameter("rs"), value(ParameterKind::S));
    EXPECT_EQ(row.Parameter("rsm"), value(ParameterKind::Sm));
    EXPECT_EQ(row.Parameter("rsk"), value(ParameterKind::Sk));
    EXPECT_EQ(row.Parameter("Rku"), value(ParameterKind::Rku));
    EXPECT_EQ(row.Parameter("mr2"), value(ParameterKind::mr2));
    EXPECT_EQ(row.unitSystem, "Metric System");
    EXPECT_EQ(row.range, "±40μm");
    EXPECT_EQ(row.filter, "GAUSS");
    EXPECT_EQ(row.access, std::to_string(m->Conditions.Access + 1));
    EXPECT_EQ(row.iAccess, m->Conditions.Access);
    EXPECT_EQ(row.iRange, 1);

    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(db.ConnectionName())));
    ASSERT_TRUE(q.exec("SELECT Stander, RealRange, RealCutoff, istander, irealrange, irealcutoff FROM Data"))
        << q.lastError().text().toStdString();
    ASSERT_TRUE(q.next());
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(q.value(i).isNull()) << "column " << i;
}

TEST_P(DatabaseCases, RowLoadsBackByteEqualToTheSrtFile) {
    MeasurementDatabase& db = Db();
    auto m = MakeMeasurement(11);
    const fs::path file = Scratch() / "m.SRT";
    SaveMeasurementFile(*m, file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string fileBytes((std::istreambuf_iterator<char>(in)), {});

    ScriptedAnswers yes{{true}};
    ASSERT_EQ(db.StoreMeasurement(*m, Texts("S1"), yes), 1);
    EXPECT_EQ(db.MeasurementImage("S1"), fileBytes);

    auto loaded = std::make_unique<TMeasurementRecord>();
    ASSERT_TRUE(db.LoadMeasurement(std::string("S1"), *loaded));
    EXPECT_EQ(loaded->StoredId, "S1");
    EXPECT_EQ(loaded->DataValid, 1);
    EXPECT_EQ(SrtImage(*loaded), fileBytes);
    EXPECT_EQ(loaded->EvaluationCount, m->EvaluationCount);
    EXPECT_EQ(loaded->ISOSet.Find(ParameterKind::Rz)->value, m->ISOSet.Find(ParameterKind::Rz)->value);

    // A row without an image loads nothing and leaves the record alone.
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(db.ConnectionName())));
    ASSERT_TRUE(q.exec("INSERT INTO Data (ID) VALUES ('empty')")) << q.lastError().text().toStdString();
    loaded->StoredId = "before";
    EXPECT_FALSE(db.LoadMeasurement(std::string("empty"), *loaded));
    EXPECT_FALSE(db.LoadMeasurement(std::string("missing"), *loaded));
    EXPECT_EQ(loaded->StoredId, "before");
}

TEST_P(DatabaseCases, NextIdCountsOnFromTheLastRowStored) {
    MeasurementDatabase& db = Db();
    EXPECT_EQ(db.NextMeasurementID().id, "id0");
    auto m = MakeMeasurement(3);
    ScriptedAnswers yes{{true, true, true}};
    db.StoreMeasurement(*m, Texts("Z5"), yes);
    db.StoreMeasurement(*m, Texts("A009"), yes);
    EXPECT_EQ(db.NextMeasurementID().id, "A10");  // the last added, not the largest
    db.StoreMeasurement(*m, Texts("R19"), yes);
    EXPECT_EQ(db.NextMeasurementID().id, "R20");
}

TEST_P(DatabaseCases, AutoStoreTakesTheNextFreeId) {
    MeasurementDatabase& db = Db();
    auto m = MakeMeasurement(4);
    EXPECT_EQ(db.AutoStoreMeasurement(*m, Texts("ignored", "disc", "Ada", "online")), "id0");
    EXPECT_EQ(db.AutoStoreMeasurement(*m, Texts("")), "id1");
    ScriptedAnswers yes{{true, true}};
    db.StoreMeasurement(*m, Texts("ID0"), yes);
    db.StoreMeasurement(*m, Texts("plain"), yes);
    // "plain" has no number: the proposal is ID0, which is taken, so ID1.
    EXPECT_EQ(db.NextMeasurementID().id, "ID0");
    EXPECT_EQ(db.AutoStoreMeasurement(*m, Texts("")), "ID1");
    const auto row = db.RowById("id0");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->workName, "disc");
    EXPECT_EQ(row->operatorName, "Ada");
    EXPECT_EQ(row->other, "online");
}

TEST_P(DatabaseCases, AllClearWithTheDateFilterDeletesOnlyTheFilteredRows) {
    MeasurementDatabase& db = Db();
    ScriptedAnswers yes{{true, true, true, true, true}};
    const char* ids[] = {"d1-a", "d2-a", "d2-b", "d3-a", "d2-c"};
    const int days[] = {1, 2, 2, 3, 2};
    for (int i = 0; i < 5; ++i) {
        auto m = MakeMeasurement(20 + i, {2026, 5, days[i], 12, 0, 0});
        db.StoreMeasurement(*m, Texts(ids[i], i == 2 ? "ABrasive" : "cam"), yes);
    }
    db.FilterByDate(Day(2026, 5, 2), Day(2026, 5, 2, 23, 59, 59));
    ASSERT_EQ(db.ShownRows().size(), 3u);
    // The search runs in the view, case-insensitively, as a prefix.
    EXPECT_EQ(db.FindRow(FindColumn::WorkName, "ab"), db.RowById("d2-b")->autoId);
    EXPECT_EQ(db.FindRow(FindColumn::Id, "D2-"), db.RowById("d2-a")->autoId);
    EXPECT_FALSE(db.FindRow(FindColumn::Id, "d1"));
    EXPECT_FALSE(db.FindRow(FindColumn::Operator, "%"));

    ScriptedAnswers no{{false}};
    EXPECT_EQ(db.DeleteAllShown(no), -1);
    EXPECT_EQ(no.asked, std::vector<std::string>{std::string(kAskDeleteAll)});
    ScriptedAnswers sure{{true}};
    EXPECT_EQ(db.DeleteAllShown(sure), 3);
    EXPECT_TRUE(db.ShownRows().empty());
    db.ClearFilter();
    std::vector<std::string> left;
    for (const DataRow& r : db.ShownRows()) left.push_back(*r.id);
    EXPECT_EQ(left, (std::vector<std::string>{"d1-a", "d3-a"}));
}

TEST_P(DatabaseCases, AnIdCanBeHeldByOneRowOnly) {
    MeasurementDatabase& db = Db();
    auto m = MakeMeasurement(5);
    ScriptedAnswers yes{{true, true}};
    db.StoreMeasurement(*m, Texts("P1"), yes);
    db.StoreMeasurement(*m, Texts("P2"), yes);
    const int64_t p2 = db.RowById("P2")->autoId;
    EXPECT_TRUE(db.IdTakenByOther("P1", p2));
    EXPECT_FALSE(db.IdTakenByOther("P2", p2));  // re-typing a row's own ID is no repeat
    try {
        db.UpdateTexts(p2, Texts("P1"));
        ADD_FAILURE() << "a second row took the ID P1";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), DatabaseErrorCode::IdTaken);
        EXPECT_EQ(std::string(e.what()), kIdRepeated);
    }
    db.UpdateTexts(p2, Texts("P3", "hub", "Eve", "renamed"));
    EXPECT_EQ(db.RowByAutoId(p2)->id, "P3");
    EXPECT_EQ(db.RowByAutoId(p2)->other, "renamed");
    // Texts longer than their column are refused with a message, not cut.
    ScriptedAnswers unused{{}};
    try {
        db.StoreMeasurement(*m, Texts(std::string(51, 'x')), unused);
        ADD_FAILURE() << "a 51-character ID was stored";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), DatabaseErrorCode::TooLong);
    }
    EXPECT_TRUE(db.DeleteById("P1"));
    EXPECT_FALSE(db.DeleteById("P1"));
}

TEST_P(DatabaseCases, ReopeningKeepsTheRowsAndANewerSchemaIsRefused) {
    MeasurementDatabase& db = Db();
    auto m = MakeMeasurement(6);
    ScriptedAnswers yes{{true}};
    db.StoreMeasurement(*m, Texts("K1"), yes);
    const DatabaseSettings settings = db.Settings();
    db.Close();
    db.Open(settings);
    EXPECT_EQ(db.ShownRows().size(), 1u);
    {
        QSqlQuery q(QSqlDatabase::database(QString::fromStdString(db.ConnectionName())));
        ASSERT_TRUE(q.exec("UPDATE SchemaVersion SET version = 99"));
    }
    db.Close();
    try {
        db.Open(settings);
        ADD_FAILURE() << "a newer schema was opened";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), DatabaseErrorCode::Newer);
    }
    EXPECT_FALSE(db.IsOpen());
    EXPECT_THROW(db.ShownRows(), DatabaseError);
}

// Two programs store 200 rows each into the same database at the same time,
// generating their IDs as the online measuring does.
// The tolerance goes with the row and, when one is given, becomes the work
// name's; one that cannot be read is refused before anything is written.
TEST_P(DatabaseCases, TheToleranceIsStoredWithTheRowAndTheWorkName) {
    MeasurementDatabase& db = Db();
    auto m = MakeMeasurement(4);
    ScriptedAnswers yes{{true, true, true, true, true}};
    EXPECT_EQ(db.WorkpieceTolerance("shaft"), "");
    db.StoreMeasurement(*m, {"T1", "shaft", "Lena", "", "  U Rz max 6.3; L Ra 0.2 "}, yes);
    EXPECT_EQ(db.RowById("T1")->tolerance, "U Rz max 6.3; L Ra 0.2");
    EXPECT_EQ(db.WorkpieceTolerance("shaft"), "U Rz max 6.3; L Ra 0.2");
    // Without a tolerance the work name keeps the last one given.
    db.StoreMeasurement(*m, {"T2", "shaft", "Lena", ""}, yes);
    EXPECT_EQ(db.RowById("T2")->tolerance, "");
    EXPECT_EQ(db.WorkpieceTolerance("shaft"), "U Rz max 6.3; L Ra 0.2");
    // A modified row and a generated ID note theirs too, per work name.
    db.StoreMeasurement(*m, {"T2", "shaft", "Lena", "", "Ra 0.8"}, yes);
    EXPECT_EQ(db.WorkpieceTolerance("shaft"), "Ra 0.8");
    const std::string id = db.AutoStoreMeasurement(*m, {"", "gear", "Ole", "", "Rz 4"});
    EXPECT_EQ(db.RowById(id)->tolerance, "Rz 4");
    EXPECT_EQ(db.WorkpieceTolerance("gear"), "Rz 4");
    EXPECT_EQ(db.WorkpieceTolerance("shaft"), "Ra 0.8");
    // Editing the texts leaves the tolerance as stored.
    db.UpdateTexts(db.RowById("T2")->autoId, {"T2", "shaft", "Lena", "edited"});
    EXPECT_EQ(db.RowById("T2")->tolerance, "Ra 0.8");

    const size_t rows = db.AllRows().size();
    for (const std::string& bad : {std::string("Rx 3"), std::string("Ra 0.8;"), std::string(201, 'R')}) {
        SCOPED_TRACE(bad);
        try {
            db.StoreMeasurement(*m, {"T9", "shaft", "Lena", "", bad}, yes);
            ADD_FAILURE() << "stored";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.code(), DatabaseErrorCode::BadTolerance) << e.what();
        }
        EXPECT_THROW(db.AutoStoreMeasurement(*m, {"", "shaft", "Lena", "", bad}), DatabaseError);
    }
    EXPECT_EQ(db.AllRows().size(), rows);
    EXPECT_EQ(db.WorkpieceTolerance("shaft"), "Ra 0.8");
}

TEST_P(DatabaseCases, TwoProgramsStoringAtOnceLoseNothingAndShareNoId) {
    auto m = MakeMeasurement(9);
    const std::string image = SrtImage(*m);
    const fs::path srt = Scratch() / "w.SRT";
    SaveMeasurementFile(*m, srt.string());
    RunStoreWorkers(2, 200, srt);

    MeasurementDatabase& db = Db();
    const auto rows = db.ShownRows();
    ASSERT_EQ(rows.size(), 400u);
    std::set<std::string> ids;
    for (const DataRow& r : rows) {
        ASSERT_TRUE(r.id);
        ids.insert(*r.id);
    }
    EXPECT_EQ(ids.size(), 400u);
    for (const std::string& id : ids) ASSERT_EQ(db.MeasurementImage(id), image) << id;
    auto loaded = std::make_unique<TMeasurementRecord>();
    EXPECT_TRUE(db.LoadMeasurement(rows.back().autoId, *loaded));
}

// A program killed while it stores leaves whole rows only, and the database
// opens and takes new rows afterwards.
TEST_P(DatabaseCases, AKillWhileStoringLeavesNoHalfRow) {
    auto m = MakeMeasurement(12);
    const std::string image = SrtImage(*m);
    const fs::path srt = Scratch() / "k.SRT";
    SaveMeasurementFile(*m, srt.string());
    KillStoreWorkerAfter(20, srt);

    MeasurementDatabase& db = Db();
    const DatabaseSettings settings = db.Settings();
    db.Close();
    db.Open(settings);
    const auto rows = db.ShownRows();
    ASSERT_GE(rows.size(), 20u);
    for (const DataRow& r : rows) {
        ASSERT_TRUE(r.hasData && r.dateTime && r.editDateTime && r.Parameter("Rku")) << r.autoId;
        ASSERT_EQ(db.MeasurementImage(*r.id), image) << *r.id;
    }
    EXPECT_EQ(db.AutoStoreMeasurement(*m, Texts("")), "id" + std::to_string(rows.size()));
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseCases, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

// --- What only one engine can show -------------------------------------

TEST(NextIdText, CountsOnTheTrailingDigits) {
    struct Case {
        std::optional<std::string> last;
        std::string next;
        bool note;
    };
    const Case cases[] = {
        {std::nullopt, "id0", false},
        {"id0", "id1", false},
        {"A009", "A10", false},
        {"R19", "R20", false},
        {"7", "8", false},
        {"  B99  ", "B100", false},
        {"X4294967296", "X4294967297", true},  // beyond 32 bits: counted on as text
        {"Q99999999999999999999", "Q100000000000000000000", true},
        {"plain", "ID0", true},
        {"   ", "id0", true},  // empty after trimming
        {"", "id0", true},
    };
    for (const Case& c : cases) {
        const NextId n = NextMeasurementIDAfter(c.last);
        EXPECT_EQ(n.id, c.next) << c.last.value_or("(null)");
        EXPECT_EQ(!n.note.empty(), c.note) << c.last.value_or("(null)");
    }
}

TEST(DatabaseSettingsText, UrlsAndTheSysCfgSection) {
    DatabaseSettings s;
    std::string error;
    ASSERT_TRUE(ChooseDatabase(std::nullopt, IniFile::FromText(""), "/data", s, error));
    EXPECT_EQ(s.file, fs::path("/data/file/RugolensDB.sqlite"));
    ASSERT_TRUE(ChooseDatabase(std::nullopt, IniFile::FromText("[DATABASE]\r\nURL=postgresql://lab@db.example:6543/rugo\r\n"),
                               "/data", s, error));
    EXPECT_EQ(s.engine, DatabaseEngine::PostgreSQL);
    EXPECT_EQ(s.host, "db.example");
    EXPECT_EQ(s.port, 6543);
    EXPECT_EQ(s.user, "lab");
    EXPECT_EQ(s.databaseName, "rugo");
    EXPECT_EQ(s.connectOptions, "connect_timeout=5");
    // The option wins over SysCfg.ini.
    ASSERT_TRUE(ChooseDatabase("sqlite:other.sqlite", IniFile::FromText("[DATABASE]\r\nURL=postgres://x@y/z\r\n"),
                               "/data", s, error));
    EXPECT_EQ(s.file, fs::path("/data/other.sqlite"));
    ASSERT_TRUE(ParseDatabaseUrl("postgres://u@h/d?sslmode=require", "/d", s, error));
    EXPECT_EQ(s.connectOptions, "sslmode=require;connect_timeout=5");
    for (const char* bad : {"postgresql://u:secret@h/d", "postgresql://u@h/", "mysql://u@h/d",
                            "postgresql://u@h/d?password=x", "postgresql://u@h/d?sslmode=a%20host=evil"}) {
        EXPECT_FALSE(ParseDatabaseUrl(bad, "/d", s, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_NE(error.find("sslmode"), std::string::npos);
}

class SqliteFiles : public ::testing::Test {
protected:
    ScratchDir scratch;
    DatabaseSettings Settings() const {
        DatabaseSettings s;
        s.file = scratch.path / "file" / "RugolensDB.sqlite";
        s.busyTimeoutMs = 200;
        return s;
    }
    DatabaseErrorCode OpenFails() {
        MeasurementDatabase db;
        try {
            db.Open(Settings());
        } catch (const DatabaseError& e) {
            EXPECT_FALSE(db.IsOpen());
            EXPECT_NE(std::string(e.what()).find("RugolensDB.sqlite"), std::string::npos) << e.what();
            return e.code();
        }
        ADD_FAILURE() << "the database opened";
        return DatabaseErrorCode::Failed;
    }
    void Write(const std::string& bytes) {
        fs::create_directories(Settings().file.parent_path());
        std::ofstream(Settings().file, std::ios::binary) << bytes;
    }
    std::string Read() const {
        std::ifstream in(Settings().file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // A SQLite file made by another program.
    void MakeForeign(const char* sql) {
        fs::create_directories(Settings().file.parent_path());
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "foreign");
            other.setDatabaseName(QString::fromStdString(Settings().file.string()));
            ASSERT_TRUE(other.open());
            QSqlQuery q(other);
            ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            other.close();
        }
        QSqlDatabase::removeDatabase("foreign");
    }
};

TEST_F(SqliteFiles, CorruptFilesAreReportedAndLeftAlone) {
    const std::string garbage(4096, '\x5a');
    Write(garbage);
    EXPECT_EQ(OpenFails(), DatabaseErrorCode::Corrupt);
    EXPECT_EQ(Read(), garbage);
}

TEST_F(SqliteFiles, ForeignTablesAreRefused) {
    MakeForeign("CREATE TABLE Data (ID TEXT, Ra REAL)");
    EXPECT_EQ(OpenFails(), DatabaseErrorCode::Foreign);
    fs::remove(Settings().file);
    MakeForeign("CREATE TABLE Orders (n INTEGER)");
    EXPECT_EQ(OpenFails(), DatabaseErrorCode::Foreign);
}

// A table Data made elsewhere with every column (an older program's file) is
// taken over when its IDs are unique, and refused when they repeat.
TEST_F(SqliteFiles, AnOlderTableWithEveryColumnIsTakenOver) {
    std::string columns = "AutoID INTEGER PRIMARY KEY";
    for (const char* c : {"ID", "WorkName", "Operator", "other", "DateTime", "EditDateTime", "Ra", "Rq", "Rz",
                          "R3z", "Rt", "Rp", "Rv", "RS", "RSm", "RSk", "Cutoff", "Access", "Stander", "Range",
                          "Filter", "unitsystem", "RealRange", "RealCutoff", "data", "iunitsystem", "icutoff",
                          "iaccess", "istander", "irange", "ifilter", "irealrange", "irealcutoff", "RzJIS", "Ry",
                          "Rmax", "Rpc", "Rk", "Rpk", "Rvk", "mr1", "mr2", "Rku"})
        columns += std::string(", ") + c;
    MakeForeign(("CREATE TABLE Data (" + columns + ")").c_str());
    MakeForeign("INSERT INTO Data (ID, WorkName) VALUES ('old7', 'kept')");
    {
        MeasurementDatabase db;
        db.Open(Settings());
        EXPECT_EQ(db.RowById("old7")->workName, "kept");
        EXPECT_EQ(db.NextMeasurementID().id, "old8");
        auto m = MakeMeasurement(2);
        ScriptedAnswers yes{{true}};
        EXPECT_EQ(db.StoreMeasurement(*m, Texts("old8"), yes), 1);
        EXPECT_THROW(db.UpdateTexts(db.RowById("old8")->autoId, Texts("old7")), DatabaseError);
    }
    fs::remove(Settings().file);
    MakeForeign(("CREATE TABLE Data (" + columns + ")").c_str());
    MakeForeign("INSERT INTO Data (ID) VALUES ('twice'), ('twice')");
    EXPECT_EQ(OpenFails(), DatabaseErrorCode::Foreign);
}

TEST_F(SqliteFiles, ALockedFileIsReportedAfterTheBusyTimeOut) {
    MeasurementDatabase db;
    db.Open(Settings());
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
        other.setDatabaseName(QString::fromStdString(Settings().file.string()));
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
        auto m = MakeMeasurement(8);
        try {
            db.AutoStoreMeasurement(*m, Texts(""));
            ADD_FAILURE() << "stored into a locked file";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.code(), DatabaseErrorCode::Locked) << e.what();
        }
        q.exec("ROLLBACK");
        EXPECT_EQ(db.AutoStoreMeasurement(*m, Texts("")), "id0");
        other.close();
    }
    QSqlDatabase::removeDatabase("holder");
}

TEST(PostgresUnreachable, ANoAnswerIsReportedQuickly) {
    DatabaseSettings s;
    std::string error;
    ASSERT_TRUE(ParseDatabaseUrl("postgresql://nobody@127.0.0.1:" + std::to_string(UnusedPort()) + "/none", "/d", s,
                                 error));
    MeasurementDatabase db;
    try {
        db.Open(s);
        ADD_FAILURE() << "opened a database on a port nobody listens on";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), DatabaseErrorCode::Unreachable) << e.what();
        EXPECT_NE(std::string(e.what()).find("127.0.0.1"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(db.IsOpen());
}

}  // namespace
}  // namespace rugolens::testing
