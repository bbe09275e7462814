// A throwaway PostgreSQL server for the tests: initdb in a temporary folder,
// a free port on 127.0.0.1, password authentication, stopped and removed at
// the end. PostgreSQL refuses to run as root, so under root the server runs
// as the unprivileged user "nobody".
//
// Start() throws with the server's log when anything fails: a test that
// needs the server must fail loudly, never pass without it.
#pragma once

#include <filesystem>
#include <string>

namespace rugolens::testing {

class PostgresServer {
public:
    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Starts the server, creates the user and the database, and sets
    // PGPASSWORD in this process (children inherit it).
    void Start();
    void Stop();

    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    const std::string& Database() const { return database_; }
    // postgresql://USER@127.0.0.1:PORT/DATABASE
    std::string Url() const;

private:
    std::filesystem::path bin_, dir_;
    int port_ = 0;
    std::string user_ = "rugolens";
    std::string password_ = "pg-test-secret";
    std::string database_ = "rugolens";
    bool running_ = false;
};

}  // namespace rugolens::testing
