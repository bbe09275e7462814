// Where the measurements are kept: the SQLite file of this machine, or a
// PostgreSQL server that the seats of a lab share.
//
// The choice is the --database option, else the key URL of the section
// [DATABASE] in SysCfg.ini, else the file file/RugolensDB.sqlite in the data
// directory. Accepted forms:
//   postgresql://USER@HOST[:PORT]/DATABASE[?sslmode=...&connect_timeout=...&timeout=SECONDS]
//   postgres://...            (the same)
//   sqlite:PATH               (another SQLite file; relative to the data directory)
// A password is never taken from the URL or kept by us: the server's password
// comes from PGPASSWORD or ~/.pgpass, as for every PostgreSQL client.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace rugolens {

class IniFile;

enum class DatabaseEngine { SQLite, PostgreSQL };

struct DatabaseSettings {
    DatabaseEngine engine = DatabaseEngine::SQLite;
    std::filesystem::path file;  // SQLite
    int busyTimeoutMs = 10000;   // SQLite: how long a write waits for another program's
    std::string host;            // PostgreSQL
    int port = 5432;
    std::string user;
    std::string databaseName;
    std::string connectOptions;  // libpq options, "key=value" joined by ';'
    // PostgreSQL: how long one statement may take, on the server and on the
    // way there and back, before the program gives up on it (URL: timeout=).
    int statementTimeoutMs = 30000;

    // The database as the user named it, for messages (never a password).
    std::string Describe() const;
};

// The default SQLite file of a data directory.
std::filesystem::path DefaultDatabaseFile(const std::filesystem::path& dataDir);

// Reads a URL of the forms above; an empty URL is the default SQLite file.
// False with a message for a URL that cannot be used.
bool ParseDatabaseUrl(std::string_view url, const std::filesystem::path& dataDir, DatabaseSettings& settings,
                      std::string& error);

// The option when given, else SysCfg.ini's [DATABASE] URL, else the default.
bool ChooseDatabase(const std::optional<std::string>& option, const IniFile& sysCfg,
                    const std::filesystem::path& dataDir, DatabaseSettings& settings, std::string& error);

}  // namespace rugolens
