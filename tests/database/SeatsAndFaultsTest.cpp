// Several seats on one database, hostile inputs and network faults, on both
// engines: generated IDs never collide or modify a row, an edit of a row
// changed elsewhere is refused, IDs are stored exactly or refused, the
// workbook's temporary file cannot be redirected, a stalled network ends a
// store within the time-out, and a reader does not wait for a writer.
#include "database/MeasurementDatabasePrivate.h"
#include "files/MeasurementFile.h"
#include "tests/database/DatabaseTestSupport.h"
#include "tests/database/TestMeasurements.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace rugolens::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads the whole file in binary. A missing file gives an empty string, which the checks then
// compare against.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Wraps s in single quotes for /bin/sh, writing each embedded quote as close, escaped quote,
// reopen. Paths with blanks and raw ID bytes thus reach the tool unchanged.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Answers every question with yes, so a store that replaces a row goes ahead without waiting.
struct Yes final : DatabaseQuestions {
    bool AskYesNo(const std::string&) override { return true; }
};

class Seats : public EngineTest {
protected:
    struct Result {
        int exitCode = -1;
        std::string out, err;
        double seconds = 0;
    };
    // Runs the tool through the shell against this case's database, or against url when it is
    // given. Standard input comes from /dev/null so no prompt can wait, and both outputs go to
    // scratch files that are read back. A death by signal gives exit code -1, and seconds includes
    // the shell's own start.
    Result Cli(const std::string& arguments, const std::string& url = "") {
        const fs::path out = Scratch() / "stdout", err = Scratch() / "stderr";
        const std::string command = Quote(RUGOLENS_CLI) + " --data-dir " + Quote(Scratch().string()) +
                                    " --database " + Quote(url.empty() ? Url() : url) + " " + arguments +
                                    " < /dev/null > " + Quote(out.string()) + " 2> " + Quote(err.string());
        const auto start = Clock::now();
        const int status = std::system(command.c_str());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err), seconds};
    }
    // Writes the measurement made from seed to mSEED.SRT, so calling again with the same seed
    // overwrites the same file.
    fs::path Srt(uint64_t seed) {
        auto m = MakeMeasurement(seed);
        const fs::path p = Scratch() / ("m" + std::to_string(seed) + ".SRT");
        SaveMeasurementFile(*m, p.string());
        return p;
    }
    // Uses EXPECT, because an ASSERT cannot return from a function that returns a value.
    DatabaseSettings Settings() {
        DatabaseSettings s;
        std::string error;
        EXPECT_TRUE(ParseDatabaseUrl(Url(), Scratch(), s, error)) << error;
        return s;
    }
};

// ---------------------------------------------------------------------------
// Generated IDs

// Seats store at once with the command-line tool, each its own measurement
// under generated IDs; every store adds a row of its own.
TEST_P(Seats, GeneratedIdsNeverCollideNorModify) {
    struct Case {
        const char* name;
        int seats, stores;
    };
    // Both cases run on the same database and share the ids set, so the second case is also
    // checked against the first case's IDs.
    const Case cases[] = {{"two seats, 30 stores each", 2, 30}, {"four seats, 50 stores each", 4, 50}};
    uint64_t seed = 100;
    std::set<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fs::path> files, outputs;
        std::vector<pid_t> pids;
        for (int s = 0; s < c.seats; ++s) {
            // Each seat stores its own measurement, so a row's image tells which seat wrote it.
            files.push_back(Srt(++seed));
            outputs.push_back(Scratch() / ("seat" + std::to_string(seed) + ".out"));
            const std::string store = Quote(RUGOLENS_CLI) + " --data-dir " + Quote(Scratch().string()) +
                                      " --database " + Quote(Url()) + " store " + Quote(files.back().string()) +
                                      " --yes --operator seat";
            // Each seat is a shell loop that runs the tool `stores` times, one after another. A
            // failed run prints "failed" and its exit code; that line does not start with "added
            // ", so the check below reports it.
            const std::string script = "i=0; while [ $i -lt " + std::to_string(c.stores) + " ]; do " + store +
                                       " </dev/null || echo \"failed $?\"; i=$((i+1)); done > " +
                                       Quote(outputs.back().string()) + " 2>&1";
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            pids.push_back(pid);
        }
        // The seats run in parallel, so their stores interleave on the database. Every seat is
        // reaped before any output is read.
        for (const pid_t pid : pids) waitpid(pid, nullptr, 0);

        size_t added = 0;
        for (int s = 0; s < c.seats; ++s) {
            const std::string image = ReadFile(files[s]);
            std::istringstream lines(ReadFile(outputs[s]));
            std::string line;
            while (std::getline(lines, line)) {
                if (line.rfind("added ", 0) != 0) {
                    ADD_FAILURE() << "seat " << s << ": " << line;
                    continue;
                }
                // The text after "added " (6 characters) is the generated ID.
                const std::string id = line.substr(6);
                ++added;
                // insert returns false when another store already reported the same ID, which is a
                // collision.
                EXPECT_TRUE(ids.insert(id).second) << id << " was reported twice";
                // A generated ID that overwrote another seat's row would show that seat's image
                // here.
                EXPECT_EQ(Db().MeasurementImage(id), image) << "the row " << id << " is not seat " << s << "'s";
            }
        }
        // E.g. four seats with 50 stores each must report 200 "added" lines.
        EXPECT_EQ(added, static_cast<size_t>(c.seats * c.stores));
        // The row count must equal the number of distinct IDs so far, across both cases, so no
        // store replaced an existing row.
        EXPECT_EQ(Db().AllRows().size(), ids.size());
    }
}

// ---------------------------------------------------------------------------
// Row versions

TEST_P(Seats, AnEditOrDeleteOfARowChangedSinceItWasShownIsRefused) {
    // A second MeasurementDatabase on the same settings acts as another seat, changing rows behind
    // Db()'s back.
    MeasurementDatabase otherSeat;
    otherSeat.Open(Settings());
    Yes yes;
    const fs::path srt = Srt(7);
    auto m = MakeMeasurement(7);
    // Passes only if f throws a DatabaseError with the given code; returning normally counts as a
    // failure.
    const auto expectCode = [](DatabaseErrorCode code, const std::function<void()>& f) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.code(), code) << e.what();
        }
    };
    struct Case {
        const char* name;
        std::function<void(int64_t autoId)> change;  // what the other seat does
    };
    const Case cases[] = {
        {"texts edited in another seat's data manager",
         [&](int64_t autoId) { otherSeat.UpdateTexts(autoId, {"A1", "bolt", "Kai", "theirs"}); }},
        {"the measurement stored again by another program",
         [&](int64_t) { EXPECT_EQ(Cli("store " + Quote(srt.string()) + " --id A1 --yes").out, "modified A1\n"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a freshly stored A1, so no versions carry over from the previous
        // case.
        Db().DeleteById("A1");
        ASSERT_EQ(Db().StoreMeasurement(*m, {"A1", "shaft", "Lena", "mine"}, yes), 1);
        // shown is the row as a data manager would have displayed it, version included.
        const DataRow shown = *Db().RowById("A1");
        c.change(shown.autoId);
        const DataRow now = *Db().RowById("A1");
        // The other seat's change must raise the version, since the refusals below depend on it.
        EXPECT_GT(now.version, shown.version);
        expectCode(DatabaseErrorCode::Changed,
                   [&] { Db().UpdateTexts(shown.autoId, {"A1", "shaft", "Lena", "mine again"}, shown.version); });
        expectCode(DatabaseErrorCode::Changed, [&] { Db().DeleteRow(shown.autoId, shown.version); });
        // The refused edit and delete left the row as the other seat wrote it.
        EXPECT_EQ(Db().RowById("A1")->other, now.other);  // nothing of ours went in
        // Against the version there is now, the edit goes through.
        Db().UpdateTexts(shown.autoId, {"A1", "shaft", "Lena", "mine again"}, now.version);
        EXPECT_EQ(Db().RowById("A1")->other, "mine again");
    }
    // Deleted by the other seat: the edit reports the row gone.
    const DataRow shown = *Db().RowById("A1");
    otherSeat.DeleteById("A1");
    // Once the other seat has deleted the row, an edit against the old version is refused as
    // Vanished.
    expectCode(DatabaseErrorCode::Vanished, [&] { Db().UpdateTexts(shown.autoId, {"A1", "", "", ""}, shown.version); });
    // A delete of the vanished row does not throw; it just returns false.
    EXPECT_FALSE(Db().DeleteRow(shown.autoId, shown.version));
}

// Turns the closed database back into schema `version`, as the previous
// versions of the program made it: without the columns and tables added since.
void BackToSchema(const DatabaseSettings& s, Engine engine, int version) {
    {
        // A named connection of its own, which the block closes together with its query before
        // removeDatabase.
        QSqlDatabase raw = QSqlDatabase::addDatabase(engine == Engine::SQLite ? "QSQLITE" : "QPSQL", "old-schema");
        if (engine == Engine::SQLite) {
            raw.setDatabaseName(QString::fromStdString(s.file.string()));
        } else {
            raw.setHostName(QString::fromStdString(s.host));
            raw.setPort(s.port);
            raw.setUserName(QString::fromStdString(s.user));
            raw.setDatabaseName(QString::fromStdString(s.databaseName));
        }
        ASSERT_TRUE(raw.open()) << raw.lastError().text().toStdString();
        QSqlQuery q(raw);
        std::vector<std::string> steps;
        if (engine == Engine::SQLite) {
            // SQLite gets a new table holding only the columns whose since is at most version. The
            // rows are copied into it, and it replaces Data.
            std::string columns, sql = "CREATE TABLE Old (";
            for (const database_detail::Column& c : database_detail::kColumns)
                if (c.since <= version) {
                    sql += std::string(columns.empty() ? "" : ", ") + c.name + " " + c.sqlite;
                    columns += std::string(columns.empty() ? "" : ", ") + c.name;
                }
            // Copying Data's sqlite_sequence counter to Old keeps the AutoID counter after the
            // rename, so deleted AutoIDs are not handed out again. The UPDATE must come before
            // DROP TABLE Data, which removes Data's entry from sqlite_sequence.
            steps = {sql + ")", "INSERT INTO Old (" + columns + ") SELECT " + columns + " FROM Data",
                     "UPDATE sqlite_sequence SET seq = (SELECT seq FROM sqlite_sequence WHERE name = 'Data') "
                     "WHERE name = 'Old'",
                     "DROP TABLE Data", "ALTER TABLE Old RENAME TO Data"};
        } else {
            // On PostgreSQL, the newer columns are dropped in place, so the table and its sequence
            // stay as they are.
            for (const database_detail::Column& c : database_detail::kColumns)
                if (c.since > version) steps.push_back(std::string("ALTER TABLE Data DROP COLUMN ") + c.name);
        }
        // WorkTolerance came with schema 3, so schemas 1 and 2 lose it.
        if (version < 3) steps.push_back("DROP TABLE WorkTolerance");
        // The version recorded in SchemaVersion is what makes the next Open treat the database as
        // the older schema.
        steps.push_back("UPDATE SchemaVersion SET version = " + std::to_string(version));
        for (const std::string& step : steps)
            ASSERT_TRUE(q.exec(QString::fromStdString(step))) << step << ": " << q.lastError().text().toStdString();
        raw.close();
    }
    QSqlDatabase::removeDatabase("old-schema");
}

// A database of an earlier schema opened by this program: the rows, their
// images, their versions and the AutoIDs handed out stay as they were; the
// rows gain row versions (from schema 1) and an empty tolerance (from 1 and 2).
TEST_P(Seats, AnEarlierSchemaIsUpgradedInPlaceKeepingEveryRow) {
    // The fixture's connection is closed first, so the rewrite and the reopening work on a
    // database no other connection of this test holds.
    Db().Close();
    // Both schemas run in turn on the same database. Each pass deletes its rows at the end, so the
    // next pass starts without them.
    for (const int from : {1, 2}) {
        SCOPED_TRACE("schema " + std::to_string(from));
        Yes yes;
        auto m = MakeMeasurement(9);
        MeasurementDatabase db;
        db.Open(Settings());
        for (const char* id : {"K1", "K2", "K3"}) db.StoreMeasurement(*m, {id, "w", "o", ""}, yes);
        // Storing K2 again raises its version to 2, and deleting K3 leaves a gap in the AutoIDs.
        db.StoreMeasurement(*m, {"K2", "w", "o", "again"}, yes);  // K2 at version 2
        db.DeleteById("K3");
        const std::vector<DataRow> before = db.AllRows();
        const std::string image = *db.MeasurementImage("K2");
        db.Close();
        BackToSchema(Settings(), GetParam(), from);
        // BackToSchema's failed ASSERTs only return from it, so the test must end here itself.
        if (HasFatalFailure()) return;

        MeasurementDatabase reopened;
        reopened.Open(Settings());
        const std::vector<DataRow> after = reopened.AllRows();
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].autoId, before[i].autoId);
            EXPECT_EQ(after[i].id, before[i].id);
            EXPECT_EQ(after[i].other, before[i].other);
            EXPECT_EQ(after[i].parameters, before[i].parameters);
            // Schema 1 had no version column, so every row is expected back at version 1; from
            // schema 2, the stored versions must survive.
            EXPECT_EQ(after[i].version, from == 1 ? 1 : before[i].version);
            EXPECT_EQ(after[i].tolerance, std::nullopt);
        }
        EXPECT_EQ(reopened.MeasurementImage("K2"), image);
        EXPECT_EQ(reopened.WorkpieceTolerance("w"), "");
        reopened.StoreMeasurement(*m, {"K4", "w", "o", "", "Ra 0.8"}, yes);
        // before.back() is the last row kept, so K4 must skip at least the AutoID that K3 took.
        // E.g. with K1=1, K2=2 and K3=3 deleted, K4 needs more than 3.
        EXPECT_GT(reopened.RowById("K4")->autoId, before.back().autoId + 1) << "the deleted row's AutoID came back";
        EXPECT_EQ(reopened.RowById("K4")->tolerance, "Ra 0.8");
        EXPECT_EQ(reopened.WorkpieceTolerance("w"), "Ra 0.8");
        for (const char* id : {"K1", "K2", "K4"}) reopened.DeleteById(id);
    }
}

// ---------------------------------------------------------------------------
// Hostile IDs

TEST_P(Seats, AnIdIsStoredExactlyOrRefused) {
    const fs::path srt = Srt(3);
    std::string fifty;
    // Fifty copies of a three-byte UTF-8 character make 150 bytes but 50 characters, which sits at
    // the limit that the 51-character case goes past.
    for (int i = 0; i < 50; ++i) fifty += "\xe6\xb5\x8b";  // 测
    struct Case {
        const char* name;
        std::string typed;  // the bytes of --id
        int exitCode;
        std::string stored;  // the ID the row has; empty when refused
    };
    // Expected exit codes: 0 when stored, 2 for the two byte sequences read as neither encoding, 7
    // for the byte-order-mark and 51-character cases. A refused case must print nothing on
    // standard output.
    const Case cases[] = {
        {"GBK bytes of 测试", "\xb2\xe2\xca\xd4", 0, "\xe6\xb5\x8b\xe8\xaf\x95"},
        {"GBK bytes of 数据", "\xca\xfd\xbe\xdd", 0, "\xe6\x95\xb0\xe6\x8d\xae"},
        {"UTF-8 测试 is the same ID as its GBK bytes", "\xe6\xb5\x8b\xe8\xaf\x95", 0, "\xe6\xb5\x8b\xe8\xaf\x95"},
        {"neither UTF-8 nor GBK", "\xff\xfe\xfd", 2, ""},
        {"a lone GBK lead byte", "A\x81", 2, ""},
        {"A", "A", 0, "A"},
        {"A after a byte-order mark", "\xef\xbb\xbf" "A", 7, ""},
        {"A with a trailing blank", "A ", 0, "A "},
        {"fifty Chinese characters", fifty, 0, fifty},
        {"51 characters", std::string(51, 'x'), 7, ""},
    };
    std::map<std::string, std::string> expected;  // stored ID -> the case that stored it
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = Cli("store " + Quote(srt.string()) + " --yes --id " + Quote(c.typed));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        if (c.stored.empty()) {
            EXPECT_EQ(r.out, "") << r.err;
            continue;
        }
        // The UTF-8 case stores the same ID as an earlier GBK case, so the tool must report it as
        // modified rather than added.
        const bool again = expected.count(c.stored) != 0;
        EXPECT_EQ(r.out, (again ? "modified " : "added ") + c.stored + "\n") << r.err;
        expected[c.stored] = c.name;
    }
    const std::vector<DataRow> rows = Db().AllRows();
    std::set<std::string> stored;
    // A row without an ID is counted as "(null)", so it would show up as an extra entry.
    for (const DataRow& row : rows) stored.insert(row.id.value_or("(null)"));
    std::set<std::string> wanted;
    for (const auto& [id, name] : expected) wanted.insert(id);
    // Exactly the IDs the cases stored, so no refused input left a row behind.
    EXPECT_EQ(stored, wanted);

    // Looked up by the same bytes, the GBK ID is found; the library refuses
    // what is not text rather than match a row with it.
    EXPECT_EQ(Cli("delete " + Quote("\xca\xfd\xbe\xdd")).out, "deleted \xe6\x95\xb0\xe6\x8d\xae\n");
    // Byte strings the library must refuse as BadText. The explicit length 3 keeps the embedded
    // NUL, which the const char* constructor would cut off.
    for (const std::string& bad : {std::string("\xff"), std::string("A\0B", 3), std::string("\xed\xa0\x80")}) {
        SCOPED_TRACE(bad);
        Yes yes;
        auto m = MakeMeasurement(3);
        try {
            Db().StoreMeasurement(*m, {bad, "w", "o", ""}, yes);
            ADD_FAILURE() << "stored";
        } catch (const DatabaseError& e) {
            EXPECT_EQ(e.code(), DatabaseErrorCode::BadText) << e.what();
        }
        // Looking up and deleting by the same bytes must throw too, rather than quietly match
        // nothing.
        EXPECT_THROW(Db().RowById(bad), DatabaseError);
        EXPECT_THROW(Db().DeleteById(bad), DatabaseError);
    }
}

// ---------------------------------------------------------------------------
// The workbook's temporary file

// Another account plants links under the names the export could use in a
// shared folder; the export never writes through one.
TEST_P(Seats, TheWorkbookNeverWritesThroughAPlantedLink) {
    Yes yes;
    auto m = MakeMeasurement(4);
    Db().StoreMeasurement(*m, {"X1", "w", "o", ""}, yes);
    const fs::path shared = Scratch() / "shared folder", victim = Scratch() / "victim.txt";
    fs::create_directories(shared);
    std::ofstream(victim) << "precious";
    // Plants links for the 2000 process IDs starting at this one. Whichever of them the export's
    // process gets, its temporary name already exists as a link to victim.
    const pid_t next = getpid();
    for (pid_t pid = next; pid < next + 2000; ++pid)
        fs::create_symlink(victim, shared / (".book.xlsx.tmp-" + std::to_string(pid)));
    const Result r = Cli("export-xlsx X1 X1 " + Quote((shared / "book.xlsx").string()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // victim is unchanged, so nothing was written through a link.
    EXPECT_EQ(ReadFile(victim), "precious");
    // symlink_status does not follow links, so this proves the workbook is a real file and not a
    // link.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(shared / "book.xlsx")));
    // A workbook is a ZIP archive, and ZIP files begin with PK.
    EXPECT_EQ(ReadFile(shared / "book.xlsx").substr(0, 2), "PK");
    // Nothing of the export is left behind but the workbook.
    size_t entries = 0;
    // Links are not counted, so the one entry must be the workbook, with no temporary file left
    // behind.
    for (const auto& e : fs::directory_iterator(shared)) entries += fs::is_symlink(e.symlink_status()) ? 0 : 1;
    EXPECT_EQ(entries, 1u);
}

// ---------------------------------------------------------------------------
// Network faults and waiting

// A TCP proxy on 127.0.0.1 to the server that stops forwarding, without
// closing anything, once `limit` bytes have gone from the client to the
// server: a network that silently stalls.
class StallingProxy {
public:
    // Listens on a loopback port chosen by the kernel, with a backlog of 8. Forwarding runs on a
    // background thread, so the test can connect as soon as the constructor returns.
    StallingProxy(int serverPort, size_t limit) : serverPort_(serverPort), limit_(limit) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        listen(listener_, 8);
        thread_ = std::thread([this] { Run(); });
    }
    // stop_ ends Run within one 50 ms poll, and join waits for that, so the sockets are closed
    // only once the thread no longer uses them.
    ~StallingProxy() {
        stop_ = true;
        thread_.join();
        for (int fd : open_) close(fd);
        close(listener_);
    }
    int Port() const { return port_; }
    bool Stalled() const { return stalled_; }

private:
    void Run() {
        struct Pair {
            int client, server;
            bool closed = false;
        };
        std::vector<Pair> pairs;
        size_t forwarded = 0;
        while (!stop_) {
            // Entry 0 is always the listener. owners[i] gives, for each later entry, its pair and
            // whether it is the client side.
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            std::vector<std::pair<size_t, bool>> owners{{0, false}};  // pair, from the client
            // Once stalled, no connection socket is polled any more, so the peers meet silence
            // rather than a closed connection.
            if (!stalled_)
                for (size_t k = 0; k < pairs.size(); ++k)
                    if (!pairs[k].closed) {
                        fds.push_back({pairs[k].client, POLLIN, 0});
                        owners.emplace_back(k, true);
                        fds.push_back({pairs[k].server, POLLIN, 0});
                        owners.emplace_back(k, false);
                    }
            // The 50 ms time-out makes the loop check stop_ regularly.
            if (poll(fds.data(), fds.size(), 50) <= 0) continue;
            // A new client gets its own connection to the server. The poll set is rebuilt in the
            // next round before any forwarding, since this round's entries lack the new pair.
            if (fds[0].revents & POLLIN) {
                const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(static_cast<uint16_t>(serverPort_));
                connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a);
                pairs.push_back({client, server});
                open_.push_back(client);
                open_.push_back(server);
                continue;
            }
            for (size_t i = 1; i < fds.size() && !stalled_; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Pair& p = pairs[owners[i].first];
                const bool fromClient = owners[i].second;
                char buffer[4096];
                // Reads from the client are capped at what is left of limit_, so exactly limit_
                // bytes get through. E.g. with a limit of 12288 and 12000 forwarded, at most 288
                // bytes are read; replies from the server are not capped.
                const size_t room = fromClient ? std::min(sizeof buffer, limit_ - forwarded) : sizeof buffer;
                const ssize_t n = read(fds[i].fd, buffer, room);
                // End of file or an error marks the pair closed. Its sockets stay open until the
                // destructor.
                if (n <= 0) {
                    p.closed = true;
                    continue;
                }
                send(fromClient ? p.server : p.client, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
                // stalled_ is set once limit_ client bytes have gone through, which also ends this
                // loop.
                if (fromClient && (forwarded += static_cast<size_t>(n)) >= limit_) stalled_ = true;
            }
        }
    }

    int serverPort_;
    size_t limit_;
    int listener_ = -1, port_ = 0;
    std::vector<int> open_;
    // These are atomic because the test thread sets stop_ and reads stalled_ while Run uses them.
    std::atomic<bool> stop_{false}, stalled_{false};
    std::thread thread_;
};

TEST_P(Seats, AStalledNetworkEndsAStoreWithinTheTimeOutAndTheServerRollsItBack) {
    if (GetParam() == Engine::SQLite) GTEST_SKIP() << "a SQLite file has no network to stall";
    const DatabaseSettings s = Settings();
    const fs::path srt = Srt(5);
    // The file must be larger than the 12 KiB the proxy forwards, so the store cannot finish
    // before the stall.
    ASSERT_GT(fs::file_size(srt), 16u * 1024) << "the measurement must not fit in what the proxy lets through";
    StallingProxy proxy(s.port, 12 * 1024);
    // timeout=2 sets the limit the tool is expected to give up after, and the test allows 15 s of
    // wall time in all.
    const std::string url = "postgresql://" + s.user + "@127.0.0.1:" + std::to_string(proxy.Port()) + "/" +
                            s.databaseName + "?timeout=2";
    const Result r = Cli("store " + Quote(srt.string()) + " --id S1 --yes", url);
    EXPECT_TRUE(proxy.Stalled()) << "the proxy never stalled, so nothing was tested";
    EXPECT_EQ(r.exitCode, 7) << r.out << r.err;
    EXPECT_NE(r.err.find("did not answer within"), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, 15.0);
    EXPECT_FALSE(Db().IdExists("S1"));

    // The server ends the session it was left with, rolling it back.
    int waiting = -1;
    // Allows up to 60 × 250 ms = 15 s for the server to end the abandoned session, checked through
    // the fixture's connection.
    for (int i = 0; i < 60 && waiting != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        QSqlQuery q(QSqlDatabase::database(QString::fromStdString(Db().ConnectionName())));
        // The LIKE prefix also counts sessions shown as idle in transaction (aborted).
        ASSERT_TRUE(q.exec("SELECT count(*) FROM pg_stat_activity WHERE state LIKE 'idle in transaction%'"));
        waiting = q.next() ? q.value(0).toInt() : -1;
    }
    EXPECT_EQ(waiting, 0) << "a session stayed idle in transaction";
    EXPECT_FALSE(Db().IdExists("S1"));
}

// Another program holds a write transaction open: listing and loading read
// what was committed at once, as both engines allow.
TEST_P(Seats, AReaderDoesNotWaitForAWriter) {
    Yes yes;
    auto m = MakeMeasurement(6);
    Db().StoreMeasurement(*m, {"R1", "w", "o", ""}, yes);
    const DatabaseSettings s = Settings();
    // A plain Qt connection outside the library keeps the transaction open while the tool runs.
    QSqlDatabase writer = QSqlDatabase::addDatabase(GetParam() == Engine::SQLite ? "QSQLITE" : "QPSQL", "writer");
    if (GetParam() == Engine::SQLite) {
        writer.setDatabaseName(QString::fromStdString(s.file.string()));
    } else {
        writer.setHostName(QString::fromStdString(s.host));
        writer.setPort(s.port);
        writer.setUserName(QString::fromStdString(s.user));
        writer.setDatabaseName(QString::fromStdString(s.databaseName));
    }
    ASSERT_TRUE(writer.open());
    {
        QSqlQuery q(writer);
        // BEGIN IMMEDIATE takes SQLite's write lock at once. On PostgreSQL, the EXCLUSIVE table
        // lock below blocks other writers but not plain reads.
        ASSERT_TRUE(q.exec(GetParam() == Engine::SQLite ? "BEGIN IMMEDIATE" : "BEGIN"));
        ASSERT_TRUE(q.exec("INSERT INTO Data (ID) VALUES ('uncommitted')")) << q.lastError().text().toStdString();
        if (GetParam() == Engine::PostgreSQL) {
            ASSERT_TRUE(q.exec("LOCK TABLE Data IN EXCLUSIVE MODE"));
        }
    }
    Result r = Cli("list");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("R1"), std::string::npos);
    EXPECT_EQ(r.out.find("uncommitted"), std::string::npos);
    // Finishing in under 5 s shows the listing did not wait for the writer's lock.
    EXPECT_LT(r.seconds, 5.0);
    r = Cli("load R1 --out " + Quote((Scratch() / "r1.SRT").string()));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.seconds, 5.0);
    // The rollback discards the uncommitted row. Assigning an empty QSqlDatabase drops the last
    // handle, so removeDatabase does not warn about a connection still in use.
    QSqlQuery(writer).exec("ROLLBACK");
    writer.close();
    writer = QSqlDatabase();
    QSqlDatabase::removeDatabase("writer");
}

// ---------------------------------------------------------------------------
// Moving to the lab's server and back

// SQLite -> PostgreSQL -> SQLite with the command-line tool: 1,000 rows
// arrive byte for byte; an ID the server has with other contents is
// reported and left alone; a second run copies nothing twice.
class CopyDatabase : public Seats {};

TEST_P(CopyDatabase, ARoundTripThroughTheServerKeepsEveryRowByteForByte) {
    Yes yes;
    const std::string server = Url();
    // seat and backup are SQLite files in the scratch folder, while server is the case's
    // PostgreSQL URL.
    const std::string seat = "sqlite:" + (Scratch() / "seat.sqlite").string();
    const std::string backup = "sqlite:" + (Scratch() / "backup.sqlite").string();
    DatabaseSettings seatSettings;
    std::string error;
    ASSERT_TRUE(ParseDatabaseUrl(seat, Scratch(), seatSettings, error));
    {
        MeasurementDatabase db;
        db.Open(seatSettings);
        std::vector<std::unique_ptr<TMeasurementRecord>> measurements;
        for (uint64_t seed = 0; seed < 10; ++seed)
            measurements.push_back(MakeMeasurement(seed, {2026, 5, 1 + int(seed)}));
        for (int i = 0; i < 1000; ++i)
            db.StoreMeasurement(*measurements[i % 10], {"C" + std::to_string(i), "work " + std::to_string(i % 7),
                                                        i % 2 ? "Lena" : "\xe6\x9d\x8e", i % 3 ? "" : "remark"},
                                yes);
    }
    // The server already has C500, with another measurement.
    auto other = MakeMeasurement(99);
    // The server's C500 has another measurement, so it must be reported and left alone, not
    // overwritten.
    Db().StoreMeasurement(*other, {"C500", "elsewhere", "Kai", ""}, yes);
    const std::string otherImage = *Db().MeasurementImage("C500");

    const auto start = Clock::now();
    Result r = Cli("copy-database --to " + Quote(server), seat);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << "[ copy    ] 1000 rows SQLite -> PostgreSQL in " << seconds << " s\n";
    // Exit code 1 because one row with other contents was found, while 999 of the 1000 rows were
    // copied.
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out, "999 copied, 0 already there, 1 with other contents, 0 without an ID; 1000 rows in " +
                         seatSettings.Describe() + "\n");
    EXPECT_NE(r.err.find("C500 is in"), std::string::npos) << r.err;
    EXPECT_EQ(Db().MeasurementImage("C500"), otherImage);

    // A second run must recognise the 999 rows already there, copy nothing twice and still report
    // C500.
    r = Cli("copy-database --to " + Quote(server), seat);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(';')), "0 copied, 999 already there, 1 with other contents, 0 without an ID");
    // 999 copied rows plus the server's own C500 make 1000.
    EXPECT_EQ(Db().AllRows().size(), 1000u);

    // Copying back into the empty backup file takes all 1000 server rows, C500 with the server's
    // contents.
    r = Cli("copy-database --from " + Quote(server), backup);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find(';')), "1000 copied, 0 already there, 0 with other contents, 0 without an ID");

    MeasurementDatabase a, b;
    a.Open(seatSettings);
    DatabaseSettings backupSettings;
    ASSERT_TRUE(ParseDatabaseUrl(backup, Scratch(), backupSettings, error));
    b.Open(backupSettings);
    const std::vector<DataRow> rowsA = a.AllRows(), rowsB = b.AllRows();
    ASSERT_EQ(rowsA.size(), rowsB.size());
    for (size_t i = 0; i < rowsA.size(); ++i) {
        const DataRow& x = rowsA[i];
        const std::optional<DataRow> there = b.RowById(*x.id);
        ASSERT_TRUE(there);
        const DataRow& y = *there;
        SCOPED_TRACE(*x.id);
        // The backup's C500 came from the server, so it must carry the other measurement.
        if (x.id == "C500") {
            EXPECT_EQ(b.MeasurementImage("C500"), otherImage);
            continue;
        }
        EXPECT_EQ(x.workName, y.workName);
        EXPECT_EQ(x.operatorName, y.operatorName);
        EXPECT_EQ(x.other, y.other);
        EXPECT_EQ(x.dateTime, y.dateTime);
        EXPECT_EQ(x.editDateTime, y.editDateTime);
        EXPECT_EQ(x.parameters, y.parameters);
        EXPECT_EQ(x.cutoff, y.cutoff);
        EXPECT_EQ(x.iRange, y.iRange);
        EXPECT_EQ(a.MeasurementImage(*x.id), b.MeasurementImage(*x.id));
    }
}

// CopyDatabase needs the server as its far end, so it runs only with PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Server, CopyDatabase, ::testing::Values(Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

// Each Seats case runs on both engines, named by EngineName.
INSTANTIATE_TEST_SUITE_P(Engines, Seats, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto& info) { return EngineName(info.param); });

}  // namespace
}  // namespace rugolens::testing
