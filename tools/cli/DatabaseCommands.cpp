/*
 * Implements the database commands and a series store on top of MeasurementDatabase.
 * RunDatabaseCommand expects a command named by IsDatabaseCommand and accepted by
 * CheckDatabaseCommand, since its handlers index the arguments without checking their count. It
 * decodes the command's texts to UTF-8, creates the Qt application object, picks the database from
 * --database or SysCfg.ini, opens it and hands it to one handler per command. Each handler prints
 * its result to stdout and its notes to stderr and returns an exit code; database errors are
 * caught in one place and mapped to codes. SeriesStore keeps an application object and an open
 * database between its Open and later Store calls.
 */
#include "tools/cli/DatabaseCommands.h"

#include "analysis/MeasurementRecord.h"
#include "database/MeasurementDatabase.h"
#include "database/SpreadsheetExport.h"
#include "files/DateTimeText.h"
#include "files/MeasurementFile.h"
#include "platform/Encoding.h"
#include "platform/IniFile.h"
#include "tools/cli/FileCommands.h"
#include "tools/cli/JsonWriter.h"

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>

namespace rugolens::cli {
namespace {

// The questions on the terminal: y or yes is Yes, anything else No. With
// --yes every question is answered Yes without asking.
class TerminalQuestions final : public DatabaseQuestions {
public:
    explicit TerminalQuestions(bool yes) : yes_(yes) {}
    // With --yes the question is answered at once; otherwise it goes to stderr and one line is
    // read from stdin.
    bool AskYesNo(const std::string& question) override {
        if (yes_) return true;
        std::cerr << question << " [y/N] " << std::flush;
        std::string answer;
        // End of input counts as No, and the extra newline ends the prompt's line.
        if (!std::getline(std::cin, answer)) {
            std::cerr << "\n";
            return false;
        }
        // Only y, Y, yes and Yes mean Yes, so YES or an answer with spaces counts as No.
        return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
    }

private:
    bool yes_;
};

// An option given with an empty value still counts as present.
bool Has(const DatabaseCommand& c, const char* name) { return c.named.count(name) != 0; }

// An absent option and an empty one both give an empty string, so callers use Has to tell them
// apart.
std::string Named(const DatabaseCommand& c, const char* name) {
    const auto it = c.named.find(name);
    return it == c.named.end() ? std::string() : it->second;
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss"; a date alone as the end of a range
// means the end of that day.
std::optional<double> RangeDate(const std::string& text, bool end) {
    std::optional<double> d = ParseDateTime(text);
    // Only a ten-character date on its own is widened. Adding 86399/86400 of a day moves it from
    // midnight to 23:59:59, so an end date includes its whole day.
    if (d && end && text.size() == 10) *d += 86399.0 / 86400.0;
    return d;
}

// A missing text prints as an empty cell.
std::string Cell(const std::optional<std::string>& s) { return s.value_or(""); }

// JSON mode writes one object per row, each on its own line, with null for every missing value.
// Text mode prints a fixed-width table in which Ra is the only parameter column.
void PrintRows(const std::vector<DataRow>& rows, bool json) {
    if (json) {
        for (const DataRow& r : rows) {
            std::string line;
            JsonWriter w(line);
            w.BeginObject();
            const auto text = [&](const char* key, const std::optional<std::string>& v) {
                w.Key(key);
                if (v) w.String(*v);
                else line += "null";
            };
            const auto date = [&](const char* key, const std::optional<double>& v) {
                text(key, v ? std::optional<std::string>(FormatDateTime(*v)) : std::nullopt);
            };
            text("ID", r.id);
            text("WorkName", r.workName);
            text("Operator", r.operatorName);
            text("other", r.other);
            date("DateTime", r.dateTime);
            date("EditDateTime", r.editDateTime);
            text("Cutoff", r.cutoff);
            text("Access", r.access);
            text("Range", r.range);
            text("Filter", r.filter);
            text("unitsystem", r.unitSystem);
            // One key is written per name in kParameterColumns, in that order, and r.parameters is
            // indexed in step with it.
            for (size_t i = 0; i < kParameterColumns.size(); ++i) {
                w.Key(kParameterColumns[i]);
                if (r.parameters[i]) w.Number(*r.parameters[i]);
                else line += "null";
            }
            // HasData is written as a bare true or false after its key.
            w.Key("HasData");
            line += r.hasData ? "true" : "false";
            text("Tolerance", r.tolerance);
            w.EndObject();
            std::cout << line << '\n';
        }
        return;
    }
    std::printf("%-16s %-16s %-12s %-19s %9s %-19s %-8s %-6s %-9s %-6s %s\n", "ID", "Workpiece", "Operator",
                "DateTime", "Ra", "Edit Datetime", "Cutoff", "Access", "Range", "Filter", "unitsystem");
    for (const DataRow& r : rows) {
        char ra[32] = "";
        // The Ra cell stays blank when the row has no ra value.
        if (const auto v = r.Parameter("ra")) std::snprintf(ra, sizeof ra, "%9.3f", *v);
        // The strings from FormatDateTime are temporaries that live until printf returns, so their
        // c_str pointers stay valid for the call.
        std::printf("%-16s %-16s %-12s %-19s %9s %-19s %-8s %-6s %-9s %-6s %s\n", Cell(r.id).c_str(),
                    Cell(r.workName).c_str(), Cell(r.operatorName).c_str(),
                    r.dateTime ? FormatDateTime(*r.dateTime).c_str() : "",
                    ra, r.editDateTime ? FormatDateTime(*r.editDateTime).c_str() : "", Cell(r.cutoff).c_str(),
                    Cell(r.access).c_str(), Cell(r.range).c_str(), Cell(r.filter).c_str(), Cell(r.unitSystem).c_str());
    }
}

// The file is loaded before any question is asked or anything is written, so an unreadable file
// ends with kFileError and nothing stored.
int Store(MeasurementDatabase& db, const DatabaseCommand& c) {
    auto record = std::make_unique<TMeasurementRecord>();
    try {
        LoadMeasurementFile(*record, c.arguments[0]);
    } catch (const std::exception& e) {
        std::cerr << "rugolens-cli: " << e.what() << '\n';
        return kFileError;
    }
    MeasurementTexts texts{Named(c, "--id"), Named(c, "--workpiece"), Named(c, "--operator"), Named(c, "--remark"),
                           Named(c, "--tolerance")};
    TerminalQuestions questions(Has(c, "--yes"));
    // Without --id the database chooses the ID, and the only confirmation asked is whether to add
    // the record at all; --yes skips it.
    if (!Has(c, "--id")) {
        // A generated ID is never a question: when another seat takes it
        // first, the next free one is used.
        const NextId next = db.NextMeasurementID();
        // The note, when there is one, goes to stderr before the question.
        if (!next.note.empty()) std::cerr << "rugolens-cli: " << next.note << '\n';
        if (!questions.AskYesNo(std::string(kAskAddRecord))) {
            std::cerr << "rugolens-cli: not stored\n";
            return kNothingDone;
        }
        std::cout << "added " << db.AutoStoreMeasurement(*record, texts) << '\n';
        return 0;
    }
    // With an ID, StoreMeasurement may ask its own questions through questions. A negative result
    // means not stored, 1 means added, and any other value means modified.
    const int result = db.StoreMeasurement(*record, texts, questions);
    if (result < 0) {
        std::cerr << "rugolens-cli: not stored\n";
        return kNothingDone;
    }
    std::cout << (result == 1 ? "added " : "modified ") << texts.id << '\n';
    return 0;
}

int List(MeasurementDatabase& db, const DatabaseCommand& c) {
    // When only one bound is given, the other becomes the far end of the whole range, so either
    // option works alone.
    if (Has(c, "--from") || Has(c, "--to")) {
        // The dereference relies on CheckDatabaseCommand having refused any date RangeDate cannot
        // read; the end form accepts the same texts.
        const double from = Has(c, "--from") ? *RangeDate(Named(c, "--from"), false) : -693593.0;  // year 1
        const double to = Has(c, "--to") ? *RangeDate(Named(c, "--to"), true) : 2958465.99999;     // year 9999
        db.FilterByDate(from, to);
    }
    // Without a date option, every row the database shows is printed.
    PrintRows(db.ShownRows(), Has(c, "--json"));
    return 0;
}

int Load(MeasurementDatabase& db, const DatabaseCommand& c) {
    const std::string& id = c.arguments[0];
    auto record = std::make_unique<TMeasurementRecord>();
    // The row is looked up first so that a missing ID gets its own message, kept apart from a row
    // that holds no data.
    if (!db.RowById(id)) {
        std::cerr << "rugolens-cli: no stored measurement has the ID " << id << '\n';
        return kNothingDone;
    }
    try {
        if (!db.LoadMeasurement(id, *record)) {
            std::cerr << "rugolens-cli: the row " << id << " holds no measurement data\n";
            return kNothingDone;
        }
    } catch (const DatabaseError&) {
        // Database errors go up to RunDatabaseCommand, which maps them to exit codes; any other
        // exception means the stored data could not be read.
        throw;
    } catch (const std::exception& e) {
        std::cerr << "rugolens-cli: the measurement stored as " << id << " cannot be read: " << e.what() << '\n';
        return kFileError;
    }
    // A nonzero code from SaveMeasurement becomes the exit code, and nothing is reported as saved.
    if (const int rc = SaveMeasurement(*record, Named(c, "--out")); rc != 0) return rc;
    std::cout << "saved " << Named(c, "--out") << '\n';
    return 0;
}

int Delete(MeasurementDatabase& db, const DatabaseCommand& c) {
    // False means no row has that ID.
    if (!db.DeleteById(c.arguments[0])) {
        std::cerr << "rugolens-cli: no stored measurement has the ID " << c.arguments[0] << '\n';
        return kNothingDone;
    }
    std::cout << "deleted " << c.arguments[0] << '\n';
    return 0;
}

// Every row of one database into the other: this seat's into --to, or
// --from's into this seat's. Exit 0 only when every row is in the target.
int CopyDatabase(MeasurementDatabase& db, const DatabaseCommand& c, const std::filesystem::path& dataDir) {
    // CheckDatabaseCommand lets exactly one of --to and --from through, so this flag also picks
    // which option's URL is read below.
    const bool to = Has(c, "--to");
    DatabaseSettings otherSettings;
    std::string error;
    // A bad URL is for the caller to mend, so it exits 2 like the other argument errors.
    if (!ParseDatabaseUrl(Named(c, to ? "--to" : "--from"), dataDir, otherSettings, error)) {
        std::cerr << "rugolens-cli: " << error << '\n';
        return 2;
    }
    MeasurementDatabase other;
    other.Open(otherSettings);
    MeasurementDatabase& source = to ? db : other;
    MeasurementDatabase& target = to ? other : db;
    // Two databases count as the same when their Describe texts match.
    if (source.Settings().Describe() == target.Settings().Describe()) {
        std::cerr << "rugolens-cli: the source and the target are the same database\n";
        return 2;
    }
    // On a terminal the progress line is rewritten in place with \r; otherwise each report gets
    // its own line.
    const bool terminal = isatty(2);
    const auto start = std::chrono::steady_clock::now();
    auto lastShown = start;
    const CopyReport r = source.CopyInto(target, [&](int done, int total) {
        const auto now = std::chrono::steady_clock::now();
        // Progress is reported at most once a second, plus a last report when done reaches total.
        if (done == total || now - lastShown >= std::chrono::seconds(1)) {
            lastShown = now;
            std::cerr << (terminal ? "\r" : "") << "copied " << done << " of " << total << " rows"
                      << (terminal ? "" : "\n") << std::flush;
        }
    });
    // Ends the rewritten progress line, but only when one was shown.
    if (terminal && r.total) std::cerr << '\n';
    // A row whose ID the target already holds with other contents is reported and left as it is in
    // the target.
    for (const std::string& id : r.conflictIds)
        std::cerr << "rugolens-cli: " << id << " is in " << target.Settings().Describe()
                  << " with other contents; left as it is there\n";
    if (r.withoutId)
        std::cerr << "rugolens-cli: " << r.withoutId << " rows without an ID were not copied\n";
    std::cout << r.copied << " copied, " << r.alreadyThere << " already there, " << r.conflicts
              << " with other contents, " << r.withoutId << " without an ID; " << r.total << " rows in "
              << source.Settings().Describe() << '\n';
    // Returns kNothingDone unless the CopyReport says every row is now in the target.
    return r.Complete() ? 0 : kNothingDone;
}

int Export(MeasurementDatabase& db, const DatabaseCommand& c) {
    const bool terminal = isatty(2);
    // The first two arguments are IDs and the third is the file written.
    const ExportResult r = ExportParameters(db, c.arguments[0], c.arguments[1], c.arguments[2], [&](int done, int total) {
        // Progress goes to a terminal only, every 100 rows and at the end.
        if (terminal && (done == total || done % 100 == 0)) std::cerr << "\r" << done << " / " << total << std::flush;
    });
    // Ends the progress line.
    if (terminal && r.rows) std::cerr << '\n';
    if (!r.ok) {
        std::cerr << "rugolens-cli: " << r.message << '\n';
        return kNothingDone;
    }
    std::cout << "wrote " << r.rows << " rows to " << c.arguments[2] << '\n';
    return 0;
}

}  // namespace

bool IsDatabaseCommand(const std::string& command) {
    return command == "store" || command == "list" || command == "load" || command == "delete" ||
           command == "export-xlsx" || command == "copy-database";
}

// Every command accepts --database, and the other options depend on the command. The argument
// count does too: 1 by default (store, load, delete), 0 for list and copy-database, 3 for
// export-xlsx.
bool CheckDatabaseCommand(const DatabaseCommand& c, std::string& error) {
    std::vector<std::string> allowed{"--database"};
    size_t arguments = 1;
    if (c.command == "store") allowed.insert(allowed.end(), {"--id", "--workpiece", "--operator", "--remark", "--tolerance", "--yes"});
    else if (c.command == "list") allowed.insert(allowed.end(), {"--from", "--to", "--json"}), arguments = 0;
    else if (c.command == "load") allowed.push_back("--out");
    else if (c.command == "export-xlsx") arguments = 3;
    else if (c.command == "copy-database") allowed.insert(allowed.end(), {"--to", "--from"}), arguments = 0;
    for (const auto& [name, value] : c.named)
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            error = "command " + c.command + " has no option " + name;
            return false;
        }
    // For example, load given two paths fails with: command load takes 1 argument.
    if (c.arguments.size() != arguments) {
        error = "command " + c.command + " takes " + std::to_string(arguments) + " argument" +
                (arguments == 1 ? "" : "s");
        return false;
    }
    // Equal presence means both options or neither were given, and exactly one is required.
    if (c.command == "copy-database" && Has(c, "--to") == Has(c, "--from")) {
        error = "command copy-database takes --to URL or --from URL";
        return false;
    }
    // This holds for each command that accepts these options, so list's date bounds are covered
    // too.
    for (const char* option : {"--to", "--from"})
        if (Has(c, option) && Named(c, option).empty()) {
            error = std::string(option) + " needs a database URL";
            return false;
        }
    if (c.command == "load" && Named(c, "--out").empty()) {
        error = "command load needs --out";
        return false;
    }
    if (c.command == "store" && Has(c, "--id") && Named(c, "--id").empty()) {
        error = "--id needs an ID";
        return false;
    }
    // Dates are checked here, before any database is opened.
    for (const char* option : {"--from", "--to"})
        if (c.command == "list" && Has(c, option) && !RangeDate(Named(c, option), false)) {
            error = std::string("option ") + option + " takes yyyy-mm-dd or \"yyyy-mm-dd hh:nn:ss\", not '" +
                    Named(c, option) + "'";
            return false;
        }
    return true;
}

namespace {

// The texts of the command as UTF-8. A text typed in the program's legacy
// encoding (GBK) is read as that, with a note; a text that is neither is
// refused, so two different inputs never become one stored text.
bool DecodeTexts(DatabaseCommand& c) {
    // Text that is already valid UTF-8 is kept, and text that converts exactly from GBK is
    // replaced by its UTF-8 form. Any other text refuses the whole command.
    const auto decode = [](std::string& text, const std::string& what) {
        if (IsUtf8(text)) return true;
        if (std::optional<std::string> utf8 = GbkToUtf8Exactly(text)) {
            std::cerr << "rugolens-cli: " << what << " is not UTF-8; it was read as GBK: " << *utf8 << '\n';
            text = *utf8;
            return true;
        }
        std::cerr << "rugolens-cli: " << what << " is neither UTF-8 nor GBK text; give it in UTF-8\n";
        return false;
    };
    for (const char* option : {"--id", "--workpiece", "--operator", "--remark", "--tolerance"})
        if (auto it = c.named.find(option); it != c.named.end() && !decode(it->second, option)) return false;
    // The IDs among the arguments (load, delete, and export-xlsx's first two);
    // paths stay as they are.
    const size_t ids = c.command == "store" || c.command == "list" ? 0 : c.command == "export-xlsx" ? 2 : 1;
    // The loop is also bounded by the argument count, since copy-database takes no arguments.
    for (size_t i = 0; i < ids && i < c.arguments.size(); ++i)
        if (!decode(c.arguments[i], "the ID")) return false;
    return true;
}

}  // namespace

int RunDatabaseCommand(const DatabaseCommand& command, const std::filesystem::path& dataDir) {
    // Decoding works on a copy, so the caller's command is left as given.
    DatabaseCommand c = command;
    // A text that cannot be decoded exits with 2.
    if (!DecodeTexts(c)) return 2;
    // Qt SQL finds its drivers through the application object.
    static int argc = 1;
    static char name[] = "rugolens-cli";
    static char* argv[] = {name, nullptr};
    // app is declared before the try block, so it is destroyed after db and its connection.
    QCoreApplication app(argc, argv);

    DatabaseSettings settings;
    std::string error;
    const std::optional<std::string> option =
        Has(c, "--database") ? std::optional<std::string>(Named(c, "--database")) : std::nullopt;
    // --database, when given, picks the database; otherwise the choice rests on SysCfg.ini in
    // dataDir.
    if (!ChooseDatabase(option, IniFile(dataDir / "SysCfg.ini"), dataDir, settings, error)) {
        std::cerr << "rugolens-cli: " << error << '\n';
        return 2;
    }
    try {
        MeasurementDatabase db;
        db.Open(settings);
        // Each handler returns its own exit code.
        if (c.command == "store") return Store(db, c);
        if (c.command == "list") return List(db, c);
        if (c.command == "load") return Load(db, c);
        if (c.command == "delete") return Delete(db, c);
        if (c.command == "copy-database") return CopyDatabase(db, c, dataDir);
        // Any other command that gets this far is taken to be export-xlsx.
        return Export(db, c);
    } catch (const DatabaseError& e) {
        std::cerr << "rugolens-cli: " << e.what() << '\n';
        // A tolerance that cannot be read is the caller's to mend, as with check.
        return e.code() == DatabaseErrorCode::BadTolerance ? 2 : kDatabaseFailed;
    }
}

SeriesStore::SeriesStore() = default;
SeriesStore::~SeriesStore() {
    db_.reset();  // the connection goes before the application object
}

bool SeriesStore::Open(const std::map<std::string, std::string>& named, const std::filesystem::path& dataDir) {
    static int argc = 1;
    static char name[] = "rugolens-cli";
    static char* argv[] = {name, nullptr};
    // An application object that already exists is reused and not owned; app_ holds one only when
    // it is created here.
    if (!QCoreApplication::instance()) app_ = std::make_unique<QCoreApplication>(argc, argv);
    DatabaseSettings settings;
    std::string error;
    const auto option = named.find("--database");
    const std::optional<std::string> url =
        option != named.end() ? std::optional<std::string>(option->second) : std::nullopt;
    if (!ChooseDatabase(url, IniFile(dataDir / "SysCfg.ini"), dataDir, settings, error)) {
        std::cerr << "rugolens-cli: " << error << '\n';
        return false;
    }
    try {
        db_ = std::make_unique<MeasurementDatabase>();
        db_->Open(settings);
    } catch (const DatabaseError& e) {
        std::cerr << "rugolens-cli: " << e.what() << '\n';
        // A failed open leaves db_ empty.
        db_.reset();
        return false;
    }
    return true;
}

// Returns the ID the database chose, or an empty string after a database error. Open must have
// succeeded first, because db_ is used without a check.
std::string SeriesStore::Store(TMeasurementRecord& record, const std::string& operatorName,
                               const std::string& workpiece, const std::string& remark) {
    MeasurementTexts texts;
    texts.operatorName = operatorName;
    texts.workName = workpiece;
    texts.remark = remark;
    try {
        return db_->AutoStoreMeasurement(record, texts);
    } catch (const DatabaseError& e) {
        std::cerr << "rugolens-cli: " << e.what() << '\n';
        return {};
    }
}

}  // namespace rugolens::cli
