// The per-user agent: the lines it exchanges, and a job through a private
// CUPS server whose backend asks the agent for the file name and for what to
// do with an existing file.
#include "CupsServer.h"

#include "printer/cups/Agent.h"
#include "printer/interface/PdfDevMode.h"
#include "printer/settings-ui/AgentServer.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

using namespace printertest;
using namespace scrivex;

namespace {

// Each text must come back from encode as exactly one newline-terminated line, including texts
// with tabs, newlines and backslashes.
TEST(AgentLines, TextsSurviveTheLineAndBrokenLinesAreRefused) {
    for (std::string text : {"", "plain", "tab\there", "two\nlines", "back\\slash\\t", "/home/u/Report_ 3_4.pdf"}) {
        std::string line = agent::encode({"SAVEAS", text});
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        EXPECT_EQ(line.find('\n'), std::string::npos);
        auto back = agent::decode(line);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->verb, "SAVEAS");
        EXPECT_EQ(back->text, text);
    }
    // These must all be refused: an empty line, a lowercase verb, an unknown escape, and a line
    // ending in a lone backslash.
    for (const char* bad : {"", "save\tx", "OK\tbad\\q", "OK\tends\\"}) EXPECT_FALSE(agent::decode(bad)) << bad;
}

// The user at the agent, answering as told.
struct ScriptedUser final : DocumentDialogs {
    std::string pick;
    std::optional<ExistingFileAction> confirm;
    std::u16string suggested;
    int confirmations = 0;
    std::optional<std::u16string> saveAs(std::u16string_view s) override {
        suggested = s;
        return utf16(pick);
    }
    // Counts the questions asked, so the test can tell whether the backend asked about an existing
    // file.
    std::optional<ExistingFileAction> confirmExisting(std::u16string_view) override {
        ++confirmations;
        return confirm;
    }
    void reportUnusable(std::u16string_view) override {}
    bool documentProperties(DocumentProperties&) override { return false; }
    void reportMergeFailed(std::u16string_view, std::u16string_view) override {}
};

// The backend runs as the scheduler's user, finds the agent through XDG_RUNTIME_DIR, and reaches a
// socket owned by the printing account.
TEST(CupsAgent, TheBackendAsksTheUsersAgent) {
    ThrowawayAccount account('g');
    if (!account.ok()) GTEST_SKIP() << "needs root to make a throwaway account that prints";
    // The agent's folder and socket are the user's, as in their session.
    TempDir runtimeParent;
    // Others get execute only, so the account can pass through this folder into its runtime folder
    // without listing the parent.
    fs::permissions(runtimeParent.path(), fs::perms::owner_all | fs::perms::others_exec);
    const fs::path runtime = runtimeParent.path() / "run";
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ASSERT_EQ(::chown(runtime.c_str(), account.uid(), account.gid()), 0);
    CupsServer cups("SetEnv XDG_RUNTIME_DIR " + runtime.string());
    ASSERT_TRUE(cups.running()) << cups.errorLog();
    ASSERT_EQ(cups.installScrivexBackend(), "");
    ASSERT_EQ(cups.client("lpadmin -p Scrivex-PDF -E -v scrivex:/ -P " + quote(SCRIVEX_PPD) +
                          " -o printer-op-policy=authenticated").status, 0);
    PdfDevMode record;
    DefaultDevMode(record);  // ask for the name, ask before touching an existing file
    ASSERT_TRUE(storePrinterSettings((cups.root() / "scrivex").string(), u"Scrivex-PDF", record));
    fs::path out = cups.makeOutputFolder("out");

    ScriptedUser user;
    user.pick = (out / "picked").string();
    user.confirm = ExistingFileAction::Insert;
    settings::AgentServer server(user);
    ASSERT_TRUE(server.listen(QString::fromStdString((runtime / "scrivex-agent").string())));
    // The socket is made as the test's user and then handed to the account, as a session's socket
    // would be.
    ASSERT_EQ(::lchown((runtime / "scrivex-agent").c_str(), account.uid(), account.gid()), 0);
    QStringList started, ended;
    QObject::connect(&server, &settings::AgentServer::jobStarted, [&](const QString& t) { started << t; });
    QObject::connect(&server, &settings::AgentServer::jobEnded, [&](const QString& t) { ended << t; });

    // The job is sent as the account; Qt events are then pumped in 100 ms slices until lpstat -o
    // shows no jobs or 20 s pass, so the server can answer while the backend waits.
    auto printAndServe = [&](const std::string& name, const char* words) {
        fs::path pdf = cups.root() / (name + ".pdf");
        run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o " + quote(pdf.string()) +
            " -c '/Helvetica findfont 20 scalefont setfont 72 700 moveto (" + words + ") show showpage'");
        fs::permissions(pdf, fs::perms::owner_read | fs::perms::others_read | fs::perms::group_read);
        ASSERT_EQ(cups.clientAs(account.name(), "lp -d Scrivex-PDF -t " + name + " " + quote(pdf.string())).status, 0);
        // The agent answers while the job runs.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        while (!cups.client("lpstat -o").output.empty() && std::chrono::steady_clock::now() < deadline);
    };
    // The pick has no extension and the file lands as picked.pdf. The suggestion comes from the
    // job title one. No confirmation is asked because nothing existed yet.
    printAndServe("one", "Page one");
    fs::path picked = out / "picked.pdf";
    ASSERT_TRUE(fs::exists(picked)) << cups.errorLog();
    EXPECT_EQ(user.suggested, u"one.pdf");
    EXPECT_EQ(user.confirmations, 0);
    EXPECT_EQ(started, QStringList{QString::fromStdString(picked.string())});
    EXPECT_EQ(ended, started);

    // picked.pdf now exists, so one confirmation is asked; the Insert answer puts Page two ahead
    // of Page one.
    printAndServe("two", "Page two");
    EXPECT_EQ(user.confirmations, 1);
    std::string words = run("pdftotext " + quote(picked.string()) + " -").output;
    EXPECT_LT(words.find("Page two"), words.find("Page one")) << words << cups.errorLog();
}

}  // namespace

// The QCoreApplication must exist before the tests run, because AgentServer and processEvents need
// it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
