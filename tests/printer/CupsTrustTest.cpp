// The virtual printer's backend runs as root: against a private CUPS server
// set up as installed (authenticated printing, folders with their installed
// modes), two throwaway accounts print, lie about who they are, and plant
// pipes, devices, silent and stubborn agents and a decompression bomb. Every
// job must end within its bound, write nothing outside its user's folders,
// clobber nothing, leave no temporary folder, and the next job must print.
#include "CupsServer.h"

#include "printer/cups/Agent.h"
#include "printer/interface/PdfDevMode.h"
#include "printer/interface/Scrivex2.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <zlib.h>

#include <atomic>
#include <cstring>
#include <map>
#include <sstream>
#include <functional>
#include <thread>

using namespace printertest;
using namespace std::chrono_literals;

namespace {

// Every file below `folder`, with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file()) files[it->path().string()] = readFile(it->path());
    return files;
}

// The private temporary folders of `user`'s jobs still there.
std::vector<std::string> jobFolders(const ThrowawayAccount& user) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
        struct stat info {};
        const std::string name = entry.path().filename().string();
        if ((name.rfind("scrivex-backend-", 0) == 0 || name.rfind("scrivex-job-", 0) == 0) &&
            ::lstat(entry.path().c_str(), &info) == 0 && info.st_uid == user.uid())
            found.push_back(entry.path().string());
    }
    return found;
}

// An agent of the test's own on a socket of the user's: it answers every
// request with `reply(verb)`; one that never accepts listens only.
class TestAgent {
public:
    TestAgent(const fs::path& socket, uid_t uid, gid_t gid, std::function<std::string(const std::string&)> reply)
        : reply_(std::move(reply)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        (void)!::chown(socket.c_str(), uid, gid);
        ::listen(fd_, reply_ ? 8 : 0);
        if (reply_) thread_ = std::thread([this] { serve(); });
    }
    ~TestAgent() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int saveAsQuestions() const { return saveAs_; }

private:
    void serve() {
        while (!stop_) {
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            std::string line;
            char c;
            while (::read(client, &c, 1) == 1 && c != '\n') line += c;
            const std::string verb = line.substr(0, line.find('\t'));
            if (verb == "SAVEAS") ++saveAs_;
            const std::string answer = reply_(verb);
            (void)!::write(client, answer.data(), answer.size());
            ::close(client);
        }
    }
    int fd_ = -1;
    std::function<std::string(const std::string&)> reply_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> saveAs_{0};
};

class CupsTrust : public ::testing::Test {
protected:
    static inline ThrowawayAccount* usera = nullptr;
    static inline ThrowawayAccount* userb = nullptr;
    static inline CupsServer* cups = nullptr;
    static inline fs::path runtime;  // usera's session folder, where an agent would listen
    static inline std::string installError;

    static void SetUpTestSuite() {
        usera = new ThrowawayAccount('a');
        userb = new ThrowawayAccount('b');
        if (!usera->ok() || !userb->ok()) return;
        runtime = usera->home() / "run";
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        (void)!::chown(runtime.c_str(), usera->uid(), usera->gid());
        cups = new CupsServer("SetEnv XDG_RUNTIME_DIR " + runtime.string());
        if (!cups->running()) return;
        installError = cups->installScrivexBackend();
        cups->client("lpadmin -p Scrivex-PDF -E -v scrivex:/ -P " + quote(SCRIVEX_PPD) +
                     " -o printer-error-policy=abort-job -o printer-op-policy=authenticated");
        // The same backend behind a queue whose policy lets anyone print as anyone.
        cups->client("lpadmin -p Scrivex-Open -E -v scrivex:/ -P " + quote(SCRIVEX_PPD) +
                     " -o printer-error-policy=abort-job");
        scrivex::PdfDevMode record;
        scrivex::DefaultDevMode(record);  // ask for the name, ask before touching an existing file
        for (const char16_t* queue : {u"Scrivex-PDF", u"Scrivex-Open"})
            scrivex::storePrinterSettings((cups->root() / "scrivex").string(), queue, record);
    }
    static void TearDownTestSuite() {
        delete cups;
        cups = nullptr;
        delete usera;
        delete userb;
        usera = userb = nullptr;
    }
    void SetUp() override {
        if (!usera->ok() || !userb->ok()) GTEST_SKIP() << "needs root to make two throwaway accounts";
        ASSERT_TRUE(cups && cups->running()) << (cups ? cups->errorLog() : "");
        ASSERT_EQ(installError, "");
        setLimits("JobSeconds 20\nQuestionSeconds 3\n");
    }
    void TearDown() override {
        if (!usera->ok()) return;
        fs::remove_all(usera->home() / ".config");
        fs::remove_all(usera->home() / "PDF");
    }

    static void setLimits(const std::string& text) {
        writeFile(cups->root() / "scrivex" / "limits.conf", text);
        ::chmod((cups->root() / "scrivex" / "limits.conf").c_str(), 0600);
    }

    // A file every account may read.
    static fs::path shared(const std::string& name, const std::string& bytes) {
        fs::path path = cups->root() / name;
        writeFile(path, bytes);
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        return path;
    }
    static fs::path pdf(const std::string& name, const std::string& words) {
        return shared(name, handMadePdf("BT /F1 24 Tf 72 700 Td (" + words + ") Tj ET", {kHelvetica}));
    }

    // usera's own settings for the queue, as scrivex-settings keeps them.
    static void userSettings(const std::function<void(scrivex::PdfDevMode&)>& change) {
        scrivex::PdfDevMode record;
        scrivex::DefaultDevMode(record);
        change(record);
        const fs::path folder = usera->home() / ".config" / "scrivex" / "printers";
        ASSERT_TRUE(scrivex::storePrinterSettings(folder.string(), u"Scrivex-PDF", record));
        run("chown -R " + usera->name() + ": " + quote((usera->home() / ".config").string()));
    }
    static void attach(const std::string& path) {
        userSettings([&](scrivex::PdfDevMode& r) {
            std::u16string list = utf16(path);
            scrivex::SetPoolMultiString(r.settings, scrivex::PoolEntry::Attachments, &list, 1);
        });
    }

    // Prints as `who`; waits up to `limit` for the queue to empty; true when it did.
    static bool printAs(const ThrowawayAccount& who, const fs::path& file, const std::string& title,
                        std::chrono::seconds limit = 30s, const std::string& queue = "Scrivex-PDF",
                        const std::string& extra = "") {
        RunResult sent = cups->clientAs(who.name(), "lp -d " + queue + " " + extra + " -t " + quote(title) + " " +
                                                        quote(file.string()));
        if (sent.status != 0) return cups->waitUntilIdle(limit);
        return cups->waitUntilIdle(limit);
    }
    static std::string pdfText(const fs::path& file) { return run("pdftotext " + quote(file.string()) + " -").output; }
    static std::string logSince(std::size_t from) { return cups->errorLog().substr(std::min(from, cups->errorLog().size())); }
    // One row of the table the run prints: the case, its time, what the backend said.
    static void tableRow(const std::string& name, std::chrono::steady_clock::duration took, const std::string& log) {
        std::string said;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);)
            if ((line.rfind("E [", 0) == 0 || line.rfind("W [", 0) == 0 || line.find(" written to ") != std::string::npos) &&
                line.find("[Job ") != std::string::npos && line.find("Backend returned") == std::string::npos &&
                line.find("Job canceled") == std::string::npos && line.find("envp[") == std::string::npos &&
                line.find("Set job-printer-state-message") == std::string::npos)
                said += (said.empty() ? "" : " / ") + line.substr(line.find("] [Job ") + 2);
        std::printf("| %s | %.1f s | %s |\n", name.c_str(), std::chrono::duration<double>(took).count(),
                    !said.empty() ? said.c_str() : log.empty() ? "refused by the scheduler" : "(no line of the backend's)");
    }
};

// Nobody prints as somebody else: not as root, not as the other account,
// not through a queue that does not ask who is printing.
TEST_F(CupsTrust, AJobWritesOnlyForItsAuthenticatedUser) {
    const std::string a = usera->name(), b = userb->name();
    // userb's report, which its settings would let a job overwrite.
    fs::create_directories(userb->home() / "PDF");
    writeFile(userb->home() / "PDF" / "report.pdf", "userb's own report");
    run("chown -R " + b + ": " + quote((userb->home() / "PDF").string()));
    const auto before = snapshot(userb->home());
    fs::path file = pdf("claim.pdf", "Whose job");
    struct Case {
        const char* name;
        std::function<RunResult()> send;
    } cases[] = {
        {"-U root on the domain socket", [&] { return cups->clientAs(a, "lp -U root -d Scrivex-PDF -t sxroot " + quote(file.string())); }},
        {"-U other on the domain socket", [&] { return cups->clientAs(a, "lp -U " + b + " -d Scrivex-PDF -t report " + quote(file.string())); }},
        {"-U root over 127.0.0.1", [&] {
             return usera->run("CUPS_SERVER=" + cups->address() + " lp -U root -d Scrivex-PDF -t sxroot " + quote(file.string()));
         }},
        {"-U other over 127.0.0.1", [&] {
             return usera->run("CUPS_SERVER=" + cups->address() + " lp -U " + b + " -d Scrivex-PDF -t report " + quote(file.string()));
         }},
        {"root itself", [&] { return run("CUPS_SERVER=" + quote(cups->socket().string()) + " lp -d Scrivex-PDF -t sxroot " + quote(file.string())); }},
        {"-U other, queue without authentication", [&] {
             return cups->clientAs(a, "lp -U " + b + " -d Scrivex-Open -t report " + quote(file.string()));
         }},
        {"-U root, queue without authentication", [&] {
             return cups->clientAs(a, "lp -U root -d Scrivex-Open -t sxroot " + quote(file.string()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t logStart = cups->errorLog().size();
        const auto started = std::chrono::steady_clock::now();
        RunResult sent = c.send();
        ASSERT_TRUE(cups->waitUntilIdle(20s));
        // Either the scheduler refused the request, or the backend refused the job.
        const std::string log = logSince(logStart);
        tableRow(c.name, std::chrono::steady_clock::now() - started, sent.status != 0 ? "" : log);
        EXPECT_TRUE(sent.status != 0 || log.find("refused") != std::string::npos) << sent.output << log;
        EXPECT_EQ(snapshot(userb->home()), before);
        EXPECT_FALSE(fs::exists("/root/PDF/sxroot.pdf"));
        EXPECT_TRUE(jobFolders(*usera).empty());
    }
    // usera's own job prints, into usera's folder, owned by usera.
    ASSERT_TRUE(printAs(*usera, file, "mine"));
    fs::path mine = usera->home() / "PDF" / "mine.pdf";
    ASSERT_TRUE(fs::exists(mine)) << cups->errorLog();
    struct stat info {};
    ASSERT_EQ(::stat(mine.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, usera->uid());
    EXPECT_NE(pdfText(mine).find("Whose job"), std::string::npos);
}

// Pipes, devices and files the user may not read, in the user's settings and
// attachments; agents that never answer or keep answering badly; a job that
// would run for ever. Each row ends in its bound, writes nothing but the
// user's own file, and the next job prints.
TEST_F(CupsTrust, HostileSettingsAttachmentsAndAgentsNeverStallTheQueue) {
    const fs::path settingsFile = usera->home() / ".config" / "scrivex" / "printers" / "Scrivex-PDF.devmode";
    const fs::path fifo = usera->home() / "pipe";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* expectLog;     // what the log says, when the job is cancelled
        const char* expectFile;    // the file in ~/PDF, when the job prints
    } cases[] = {
        {"FIFO as the settings file",
         [&] {
             fs::create_directories(settingsFile.parent_path());
             run("mkfifo -m 600 " + quote(settingsFile.string()));
             run("chown -R " + usera->name() + ": " + quote((usera->home() / ".config").string()));
         },
         "not a private regular file", nullptr},
        {"FIFO as an attachment",
         [&] {
             run("mkfifo -m 600 " + quote(fifo.string()) + " && chown " + usera->name() + ": " + quote(fifo.string()));
             attach(fifo.string());
         },
         "is not a regular file", nullptr},
        {"/dev/zero as an attachment", [&] { attach("/dev/zero"); }, "/dev/zero is not a regular file", nullptr},
        {"an attachment the user may not read", [&] { attach("/etc/shadow"); },
         "attachment of the settings cannot be used: cannot open /etc/shadow: Permission denied", nullptr},
        {"an attachment over the bound",
         [&] {
             setLimits("JobSeconds 20\nAttachmentMB 1\n");
             shared("big.bin", std::string(2 << 20, 'x'));
             attach((cups->root() / "big.bin").string());
         },
         "is larger than the 1048576 bytes allowed", nullptr},
        {"a silent agent", [] {}, nullptr, "silent.pdf"},
        {"a stubborn agent", [] {}, nullptr, "stubborn.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        std::unique_ptr<TestAgent> agent;
        const fs::path socket = runtime / "scrivex-agent";
        if (std::string(c.name) == "a silent agent")
            agent = std::make_unique<TestAgent>(socket, usera->uid(), usera->gid(), nullptr);
        if (std::string(c.name) == "a stubborn agent")
            agent = std::make_unique<TestAgent>(socket, usera->uid(), usera->gid(), [](const std::string& verb) {
                return verb == "SAVEAS" ? std::string("OK\t/nonexistent/folder/x.pdf\n") : std::string("OK\n");
            });
        const auto otherBefore = snapshot(userb->home());
        const std::size_t logStart = cups->errorLog().size();
        const auto started = std::chrono::steady_clock::now();
        const std::string title = c.expectFile ? fs::path(c.expectFile).stem().string() : "hostile";
        EXPECT_TRUE(printAs(*usera, pdf("hostile.pdf", "Hostile case"), title, 25s)) << cups->errorLog();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 25s);
        const std::string log = logSince(logStart);
        tableRow(c.name, std::chrono::steady_clock::now() - started, log);
        if (c.expectLog) {
            EXPECT_NE(log.find(c.expectLog), std::string::npos) << log;
            EXPECT_FALSE(fs::exists(usera->home() / "PDF" / "hostile.pdf"));
        } else {
            EXPECT_TRUE(fs::exists(usera->home() / "PDF" / c.expectFile)) << log;
        }
        if (agent && std::string(c.name) == "a stubborn agent") {
            EXPECT_EQ(agent->saveAsQuestions(), 3);
        }
        agent.reset();
        fs::remove(socket);
        EXPECT_EQ(snapshot(userb->home()), otherBefore);
        EXPECT_TRUE(jobFolders(*usera).empty());
        fs::remove_all(usera->home() / ".config");
        fs::remove(fifo);
        setLimits("JobSeconds 20\nQuestionSeconds 3\n");
        // The queue goes on: the next job prints.
        ASSERT_TRUE(printAs(*usera, pdf("next.pdf", "Next job"), "next"));
        EXPECT_TRUE(fs::exists(usera->home() / "PDF" / "next.pdf")) << logSince(logStart);
        fs::remove_all(usera->home() / "PDF");
    }
}

// A small PDF whose page inflates to `megabytes` of drawing: the job runs
// until its time bound stops it.
std::string inflationBomb(std::size_t megabytes) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string chunk;
    for (int i = 0; i < 4096; ++i) chunk += "0 0 m 1 1 l S\n";
    std::string packed(1 << 20, '\0');
    std::string out;
    const std::size_t total = megabytes << 20;
    std::size_t fed = 0;
    while (fed < total) {
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(chunk.size());
        fed += chunk.size();
        const int flush = fed >= total ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(packed.data());
            z.avail_out = static_cast<uInt>(packed.size());
            deflate(&z, flush);
            out.append(packed.data(), packed.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string pdf = handMadePdf("", {kHelvetica});
    // The page's contents replaced by the packed stream.
    const std::string empty = "<< /Length 0 >>\nstream\n\nendstream";
    pdf.replace(pdf.find(empty), empty.size(),
                "<< /Length " + std::to_string(out.size()) + " /Filter /FlateDecode >>\nstream\n" + out + "\nendstream");
    // Offsets are off after the replacement; readers rebuild the table.
    return pdf;
}

TEST_F(CupsTrust, AJobPastItsTimeIsCancelledAndCleanedUp) {
    setLimits("JobSeconds 4\n");
    fs::path bomb = shared("bomb.pdf", inflationBomb(200));
    const std::size_t logStart = cups->errorLog().size();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(printAs(*usera, bomb, "bomb", 30s, "Scrivex-PDF", "-o ScrivexRender=Redraw"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    std::string log = logSince(logStart);
    tableRow("inflation bomb, JobSeconds 4", std::chrono::steady_clock::now() - started, log);
    EXPECT_NE(log.find("took longer than 4 s and was cancelled"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(usera->home() / "PDF" / "bomb.pdf"));
    EXPECT_TRUE(jobFolders(*usera).empty());

    // Held to its memory: with a bound below what drawing a page needs, the job
    // ends at once with the reason, and leaves nothing.
    setLimits("JobSeconds 60\nJobMemoryMB 64\n");
    const std::size_t memoryStart = cups->errorLog().size();
    const auto memoryStarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(printAs(*usera, pdf("small.pdf", "Small job"), "small", 70s, "Scrivex-PDF",
                        "-o ScrivexRender=Redraw"));
    log = logSince(memoryStart);
    tableRow("a job over its memory (JobMemoryMB 64)", std::chrono::steady_clock::now() - memoryStarted, log);
    EXPECT_LT(std::chrono::steady_clock::now() - memoryStarted, 30s);
    EXPECT_NE(log.find("E ["), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(usera->home() / "PDF" / "small.pdf"));
    EXPECT_TRUE(jobFolders(*usera).empty());

    // Cancelled by its user half-way: the job's folder goes too.
    setLimits("JobSeconds 60\n");
    cups->clientAs(usera->name(), "lp -d Scrivex-PDF -o ScrivexRender=Redraw -t bomb2 " + quote(bomb.string()));
    std::this_thread::sleep_for(2s);
    const auto cancelled = std::chrono::steady_clock::now();
    const std::size_t cancelStart = cups->errorLog().size();
    cups->clientAs(usera->name(), "cancel -a Scrivex-PDF");
    ASSERT_TRUE(cups->waitUntilIdle(15s));
    tableRow("cancel mid-job (lp, then cancel after 2 s)", std::chrono::steady_clock::now() - cancelled,
             logSince(cancelStart));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(jobFolders(*usera).empty());
    EXPECT_FALSE(fs::exists(usera->home() / "PDF" / "bomb2.pdf"));

    setLimits("JobSeconds 20\n");
    ASSERT_TRUE(printAs(*usera, pdf("after.pdf", "After the bomb"), "after"));
    EXPECT_TRUE(fs::exists(usera->home() / "PDF" / "after.pdf")) << logSince(logStart);
}

// With nobody to ask, a second job of one title, and every untitled job, gets
// the next free name; nothing is cancelled and nothing is overwritten.
TEST_F(CupsTrust, NobodyToAskMeansTheNextFreeName) {
    const std::string title = "Quarterly Report: Q3/2026";
    const std::size_t logStart = cups->errorLog().size();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(printAs(*usera, pdf("q1.pdf", "First quarter"), title));
    ASSERT_TRUE(printAs(*usera, pdf("q2.pdf", "Second try"), title));
    ASSERT_TRUE(printAs(*usera, pdf("u1.pdf", "Untitled one"), ""));
    ASSERT_TRUE(printAs(*usera, pdf("u2.pdf", "Untitled two"), ""));
    const fs::path folder = usera->home() / "PDF";
    EXPECT_NE(pdfText(folder / "Quarterly Report_ Q3_2026.pdf").find("First quarter"), std::string::npos)
        << cups->errorLog();
    EXPECT_NE(pdfText(folder / "Quarterly Report_ Q3_2026 (2).pdf").find("Second try"), std::string::npos);
    std::vector<std::string> untitled;
    for (const auto& entry : fs::directory_iterator(folder)) untitled.push_back(entry.path().filename().string());
    EXPECT_EQ(untitled.size(), 4u) << testing::PrintToString(untitled);
    const std::string log = logSince(logStart);
    tableRow("same title twice and two untitled jobs, no agent", std::chrono::steady_clock::now() - started, log);
    EXPECT_NE(log.find("it was kept and the job is written to"), std::string::npos) << log;
    EXPECT_EQ(log.find("Job canceled"), std::string::npos) << log;
}

// The disk under the user's folder is full: the job is cancelled with the
// reason, the file it would have replaced or joined stays byte for byte, and
// nothing half-written is left. A photo job (its pages drawn in parts in the
// job's own temporary folder) prints on the scheduler's installed folders.
TEST_F(CupsTrust, WriteFailuresCancelTheJobAndKeepTheOldFile) {
    const fs::path folder = usera->home() / "PDF";
    fs::create_directories(folder);
    if (run("mount -t tmpfs -o size=64k,mode=0700,uid=" + std::to_string(usera->uid()) + " tmpfs " +
            quote(folder.string())).status != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    struct Unmount {
        fs::path at;
        ~Unmount() { run("umount " + quote(at.string())); }
    } unmount{folder};
    const std::string old = handMadePdf("BT /F1 24 Tf 72 700 Td (The old report) Tj ET", {kHelvetica});
    for (int action : {1, 2}) {  // overwrite, append
        SCOPED_TRACE(action);
        usera->run("cat > " + quote((folder / "report.pdf").string()) + " < " + quote(shared("old.pdf", old).string()));
        usera->run("head -c 60000 /dev/zero > " + quote((folder / "filler").string()));
        userSettings([&](scrivex::PdfDevMode& r) {
            r.settings.outputDestination = 1;
            scrivex::SetPoolString(r.settings, scrivex::PoolEntry::OutputFolder, utf16(folder.string()));
            r.settings.existingFileAction = static_cast<std::uint8_t>(action);
        });
        const std::size_t logStart = cups->errorLog().size();
        const auto started = std::chrono::steady_clock::now();
        std::string big;
        for (int i = 0; i < 400; ++i) big += "BT /F1 12 Tf 72 " + std::to_string(i % 700 + 50) + " Td (Line " + std::to_string(i) + ") Tj ET\n";
        ASSERT_TRUE(printAs(*usera, shared("new.pdf", handMadePdf(big, {kHelvetica})), "report"));
        const std::string log = logSince(logStart);
        tableRow(action == 1 ? "full disk, overwrite" : "full disk, append", std::chrono::steady_clock::now() - started,
                 log);
        EXPECT_NE(log.find(action == 1 ? "No space left on device" : "could not be joined"), std::string::npos) << log;
        EXPECT_TRUE(readFile(folder / "report.pdf") == old) << "the old report was changed";
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "report.pdf" || name == "filler") << name;
        }
        EXPECT_TRUE(jobFolders(*usera).empty());
        fs::remove(folder / "filler");
        fs::remove_all(usera->home() / ".config");
    }
}

TEST_F(CupsTrust, APhotoJobPrintsOnTheInstalledFolders) {
    const fs::path jpeg = cups->root() / "photo.jpg";
    const fs::path photo = cups->root() / "photo.pdf";
    run("gs -q -dNOPAUSE -dBATCH -sDEVICE=jpeg -r40 -o " + quote(jpeg.string()) +
        " -c '0.2 0.5 0.8 setrgbcolor 0 0 612 792 rectfill showpage'");
    run("gs -q -dNOPAUSE -dBATCH -dNOSAFER -sDEVICE=pdfwrite -o " + quote(photo.string()) +
        " $(ls /usr/share/ghostscript/*/lib/viewjpeg.ps | head -n 1) -c " + quote("(" + jpeg.string() + ") viewJPEG"));
    ASSERT_NE(run("pdfimages -list " + quote(photo.string())).output.find("jpeg"), std::string::npos);
    fs::permissions(photo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The scheduler's own temporary folder is as installed: root:lp 1770.
    struct stat info {};
    ASSERT_EQ(::stat((cups->root() / "spool" / "tmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 01770u);
    const std::size_t logStart = cups->errorLog().size();
    ASSERT_TRUE(printAs(*usera, photo, "photo", 30s, "Scrivex-PDF", "-o ScrivexRender=Redraw"));
    const fs::path written = usera->home() / "PDF" / "photo.pdf";
    ASSERT_TRUE(fs::exists(written)) << logSince(logStart);
    EXPECT_EQ(run("qpdf --check " + quote(written.string())).status, 0);
    EXPECT_NE(run("pdfimages -list " + quote(written.string())).output.find("image"), std::string::npos);
    EXPECT_TRUE(jobFolders(*usera).empty());
}

// Titles long enough that the file name, a free name's number or the hidden
// temporary would not fit: the name is cut at a character.
TEST_F(CupsTrust, LongTitlesAreCutAtACharacter) {
    std::string cjk;
    for (int i = 0; i < 84; ++i) cjk += "\xe6\x96\x87";  // 文
    const std::string ascii(240, 'a');
    for (const std::string& title : {cjk, ascii, cjk}) {
        SCOPED_TRACE(title.size());
        const std::size_t logStart = cups->errorLog().size();
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(printAs(*usera, pdf("long.pdf", "Long title"), title));
        tableRow("title of " + std::to_string(title.size()) + " bytes", std::chrono::steady_clock::now() - started,
                 logSince(logStart));
        EXPECT_EQ(logSince(logStart).find("E ["), std::string::npos) << logSince(logStart);
    }
    int written = 0;
    for (const auto& entry : fs::directory_iterator(usera->home() / "PDF")) {
        ++written;
        const std::string name = entry.path().filename().string();
        EXPECT_LE(name.size(), 255u);
        EXPECT_LE(entry.path().string().size(), 259u * 3);
        EXPECT_TRUE(scrivex::utf16Of(name).has_value()) << "cut inside a character: " << name;
    }
    EXPECT_EQ(written, 3);
}

}  // namespace
