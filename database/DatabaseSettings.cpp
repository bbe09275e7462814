/*
 * Turns the user's choice of database into DatabaseSettings: an empty text gives the data
 * directory's default SQLite file, a "sqlite:" prefix gives another file, and a postgresql or
 * postgres URL gives a server. For a server, each query option is checked against a fixed list and
 * joined into libpq's connect options. ChooseDatabase picks the text, the command-line option over
 * the ini key, and hands it to ParseDatabaseUrl. That function writes the caller's settings only
 * on success and otherwise fills the error text. Describe renders settings back for messages.
 */
#include "database/DatabaseSettings.h"

#include "platform/IniFile.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace rugolens {
namespace {

// libpq options a URL may carry. Values are plain words, so nothing can be
// smuggled into the connection string through them.
constexpr std::string_view kAllowedOptions[] = {"sslmode", "connect_timeout", "application_name",
                                                "sslrootcert", "sslcert", "sslkey", "target_session_attrs",
                                                "timeout"};

// An empty value is refused, as is any character other than letters, digits and . _ - / ~; so
// "require" or "/etc/ssl/root.crt" pass, while "a b" or "x;y" fail.
bool PlainWord(const QString& value) {
    if (value.isEmpty()) return false;
    return std::all_of(value.begin(), value.end(), [](QChar c) {
        return c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-' || c == u'/' || c == u'~';
    });
}

}  // namespace

std::string DatabaseSettings::Describe() const {
    if (engine == DatabaseEngine::SQLite) return file.string();
    std::string s = "postgresql://";
    if (!user.empty()) s += user + "@";
    s += host + ":" + std::to_string(port) + "/" + databaseName;
    return s;
}

std::filesystem::path DefaultDatabaseFile(const std::filesystem::path& dataDir) {
    return dataDir / "file" / "RugolensDB.sqlite";
}

bool ParseDatabaseUrl(std::string_view text, const std::filesystem::path& dataDir, DatabaseSettings& settings,
                      std::string& error) {
    // Built fresh and copied into the caller's settings only on the success paths, so a failed
    // parse leaves those settings as they were.
    DatabaseSettings s;
    std::string url(text);
    // An all-blank text ends up empty: find_first_not_of gives npos, which erases everything, and
    // the later npos + 1 wraps to 0, so the default file is chosen.
    url.erase(0, url.find_first_not_of(" \t"));
    url.erase(url.find_last_not_of(" \t") + 1);
    if (url.empty()) {
        s.file = DefaultDatabaseFile(dataDir);
        settings = s;
        return true;
    }
    // rfind at position 0 tests the prefix, and substr(7) drops the seven characters of "sqlite:";
    // a relative path such as "lab/m.sqlite" is then joined to the data directory.
    if (url.rfind("sqlite:", 0) == 0) {
        std::filesystem::path file = url.substr(7);
        if (file.empty()) {
            error = "the database URL sqlite: names no file";
            return false;
        }
        s.file = file.is_absolute() ? file : dataDir / file;
        settings = s;
        return true;
    }
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "postgresql" && scheme != "postgres")) {
        error = "the database URL '" + url + "' is neither postgresql://USER@HOST[:PORT]/DATABASE nor sqlite:PATH";
        return false;
    }
    if (!u.password().isEmpty()) {
        error = "the database URL carries a password; put it in ~/.pgpass or PGPASSWORD instead, "
                "where it is not shown to other users";
        return false;
    }
    s.engine = DatabaseEngine::PostgreSQL;
    s.host = u.host().toStdString();
    // When the URL gives no port, QUrl::port returns the 5432 passed here.
    s.port = u.port(5432);
    s.user = u.userName().toStdString();
    // The path "/m" loses its leading slash to give "m"; an empty name or one with a further
    // slash, as in "/a/b", is refused.
    s.databaseName = u.path().mid(1).toStdString();
    if (s.host.empty()) s.host = "localhost";
    if (s.databaseName.empty() || s.databaseName.find('/') != std::string::npos) {
        error = "the database URL '" + url + "' names no database (postgresql://USER@HOST[:PORT]/DATABASE)";
        return false;
    }
    std::string options;
    bool timeoutGiven = false;
    // Items are fully decoded before the check, so a percent-escape cannot carry a character past
    // PlainWord.
    for (const auto& [key, value] : QUrlQuery(u).queryItems(QUrl::FullyDecoded)) {
        const std::string k = key.toStdString();
        if (std::find(std::begin(kAllowedOptions), std::end(kAllowedOptions), k) == std::end(kAllowedOptions) ||
            !PlainWord(value)) {
            error = "the database URL option '" + k + "=" + value.toStdString() + "' is not one that can be used";
            return false;
        }
        // "timeout" is kept by the program, not passed to libpq: timeout=15 sets
        // statementTimeoutMs to 15000, while a non-number or a value outside 1..86400 is refused.
        if (k == "timeout") {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (!ok || seconds < 1 || seconds > 86400) {
                error = "the database URL option 'timeout=" + value.toStdString() + "' is not a number of seconds";
                return false;
            }
            s.statementTimeoutMs = seconds * 1000;
            continue;
        }
        // Remembered so the default connect_timeout below is added only when the user gave none.
        timeoutGiven = timeoutGiven || k == "connect_timeout";
        // For example "?sslmode=require&timeout=15" ends as connectOptions
        // "sslmode=require;connect_timeout=5" with statementTimeoutMs 15000.
        options += (options.empty() ? "" : ";") + k + "=" + value.toStdString();
    }
    // An unreachable server should be reported in seconds, not minutes.
    if (!timeoutGiven) options += (options.empty() ? "" : ";") + std::string("connect_timeout=5");
    s.connectOptions = options;
    settings = s;
    return true;
}

bool ChooseDatabase(const std::optional<std::string>& option, const IniFile& sysCfg,
                    const std::filesystem::path& dataDir, DatabaseSettings& settings, std::string& error) {
    // A given option wins even when empty, and an empty text selects the default file rather than
    // the ini key.
    const std::string url = option ? *option : sysCfg.ReadString("DATABASE", "URL");
    return ParseDatabaseUrl(url, dataDir, settings, error);
}

}  // namespace rugolens
