/*
 * Backs the engine-parameterised database fixture. Each case gets its own scratch folder, and for
 * SQLite a database file inside it. PostgreSQL cases share one server, which Server() starts on
 * first use and which is emptied by dropping the tables before each case. SetUp parses the case's
 * URL into settings and opens the fixture's database; TearDown closes it. The worker helpers fork
 * the store-worker program with the same URL, so they reach the database from separate processes
 * while the fixture's own connection stays open.
 */
#include "tests/database/DatabaseTestSupport.h"

#include "tests/database/PostgresServer.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <vector>

namespace rugolens::testing {
namespace {

namespace fs = std::filesystem;

// The server of this test program, started on first use.
PostgresServer* Server(std::string& error) {
    // Both statics live until static destruction, so the server is stopped and its folder removed
    // only when the program ends. A failed start is kept in startError, so later cases get the
    // same error instead of another attempt.
    static std::unique_ptr<PostgresServer> server;
    static std::string startError;
    if (!server && startError.empty()) {
        auto s = std::make_unique<PostgresServer>();
        try {
            s->Start();
            // The server is kept only once Start returns. On a throw, s is destroyed, and its
            // destructor calls Stop, which removes whatever Start had created.
            server = std::move(s);
        } catch (const std::exception& e) {
            startError = e.what();
        }
    }
    // When the server is unavailable, callers get a null pointer together with the start error.
    error = startError;
    return server.get();
}

// Drops our tables so the next case starts on an empty server database.
void EmptyServerDatabase(PostgresServer& server) {
    {
        // A separate named connection keeps the drop away from the fixture's own connection. The
        // inner block ends admin and the query before removeDatabase, because Qt warns when a
        // connection still in use is removed.
        QSqlDatabase admin = QSqlDatabase::addDatabase("QPSQL", "test-admin");
        admin.setHostName("127.0.0.1");
        admin.setPort(server.Port());
        admin.setUserName(QString::fromStdString(server.User()));
        admin.setDatabaseName(QString::fromStdString(server.Database()));
        // An ASSERT here only returns from this function, so the caller has to check
        // HasFatalFailure.
        ASSERT_TRUE(admin.open()) << admin.lastError().text().toStdString();
        QSqlQuery q(admin);
        // IF EXISTS keeps the first case, on a database that has no tables yet, from failing.
        ASSERT_TRUE(q.exec("DROP TABLE IF EXISTS Data, SchemaVersion, WorkTolerance")) << q.lastError().text().toStdString();
        admin.close();
    }
    QSqlDatabase::removeDatabase("test-admin");
}

}  // namespace

std::string EngineName(Engine e) { return e == Engine::SQLite ? "SQLite" : "PostgreSQL"; }

ScratchDir::ScratchDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so the string's own buffer receives the real
    // folder name.
    std::string tmpl = (fs::temp_directory_path() / "rugolens-db-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("no temporary folder");
    path = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the folder is already gone
    // or cannot be removed.
    fs::remove_all(path, ec);
}

int UnusedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding to port 0 lets the kernel pick a free port, which getsockname then reports. The
    // socket is closed at once, so the port is free only at the moment of asking.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

std::string EngineTest::Url() const {
    // Each case's SQLite file lies under file/ in its own scratch folder, so every case starts on
    // a new file.
    if (GetParam() == Engine::SQLite) return "sqlite:" + (Scratch() / "file" / "RugolensDB.sqlite").string();
    std::string error;
    return Server(error)->Url();
}

void EngineTest::SetUp() {
    // The server is started (on the first call) and emptied before this case's connection opens,
    // so no case sees rows from an earlier one.
    if (GetParam() == Engine::PostgreSQL) {
        std::string error;
        PostgresServer* server = Server(error);
        ASSERT_TRUE(server) << "the PostgreSQL test server did not start:\n" << error;
        EmptyServerDatabase(*server);
        // EmptyServerDatabase's failed ASSERTs only return from that function, so SetUp must stop
        // here itself.
        if (HasFatalFailure()) return;
    }
    DatabaseSettings settings;
    std::string error;
    ASSERT_TRUE(ParseDatabaseUrl(Url(), Scratch(), settings, error)) << error;
    db_.Open(settings);
}

void EngineTest::TearDown() { db_.Close(); }

void EngineTest::RunStoreWorkers(int programs, int rows, const fs::path& srt) {
    std::vector<pid_t> pids;
    // The URL and the row count are built before forking, so each child only needs their c_str
    // pointers for execl.
    const std::string url = Url(), count = std::to_string(rows);
    for (int i = 0; i < programs; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child replaces itself with the worker program. _exit(127) runs only when execl
            // fails, and it skips the parent's exit handlers and test state.
            execl(RUGOLENS_STORE_WORKER, RUGOLENS_STORE_WORKER, url.c_str(), count.c_str(), srt.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        pids.push_back(pid);
    }
    // All workers are started before any is waited for, so they run at once. A signal or a
    // non-zero exit from any of them fails the test.
    for (const pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a store worker failed, status " << status;
    }
}

void EngineTest::KillStoreWorkerAfter(int rows, const fs::path& srt) {
    const std::string url = Url();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A row count the test never reaches keeps the worker storing until it is killed.
        execl(RUGOLENS_STORE_WORKER, RUGOLENS_STORE_WORKER, url.c_str(), "1000000", srt.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // The loop polls every 20 ms for at most 30 s. If the deadline passes, the worker is killed
    // anyway, having stored fewer rows.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        try {
            if (static_cast<int>(db_.ShownRows().size()) >= rows) break;
        } catch (const DatabaseError&) {
            // the worker holds the lock for a moment
        }
    }
    // SIGKILL leaves the worker no chance to finish or roll back, so the database is left as a
    // crashed program would leave it.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A worker that exited on its own stopped before the kill, so the crash was never exercised.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the store worker ended by itself, status " << status;
}

}  // namespace rugolens::testing

#ifndef RUGOLENS_DATABASE_TESTS_OWN_MAIN
// Qt SQL loads its drivers through the application object.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
#endif
