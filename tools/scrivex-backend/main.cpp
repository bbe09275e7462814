// The CUPS backend "scrivex": writes each job of the virtual PDF printer into
// a PDF file of the job's user.
//
//   scrivex                                  lists the device
//   scrivex job user title copies options [file]
//
// The job arrives as PDF (the printer definition asks CUPS for PDF, so most
// documents are converted by CUPS's own filters), as plain text, which is set
// here in an embedded monospaced TrueType font so that it stays text, or as
// PostScript, which Ghostscript turns into PDF here, once, applying the
// image, font and colour settings it can. A PDF is drawn again through the
// graphics driver, so that the image, font and colour settings apply to it as
// to any printed document, with its text kept as text (printer/cups/Rerender.h).
// The option ScrivexRender chooses: Auto (the default) draws the job again
// unless some of its text could only become outlines (text of Type 1 or
// CID-keyed CFF fonts, invisible text over scans): such a job keeps its pages;
// Redraw always draws it again; PassThrough always keeps the pages. A job kept
// as it is still gets the settings that apply to a whole file (document
// information, attachments, encryption) through libqpdf. The drawing and
// typesetting routes (Qt, poppler, the graphics driver and the engine) are a
// library of their own, libScrivexRedraw.so, loaded only by a job that takes
// them: a PostScript job or a PDF kept as it is starts without them.
//
// Whom it writes for. CUPS starts the backend as root. It works only for the
// user the scheduler authenticated for the job (the queue's operation policy
// asks for authentication; a local client on the domain socket is known by
// its peer credentials), never for root or a system account. The job's user
// name must be that authenticated user's (AUTH_UID and AUTH_USERNAME, which
// the scheduler sets only for an authenticated job).
//
// How. The queue's settings record is read from the server's configuration
// folder (scrivex/<queue>.devmode, kept 0600 by root), and so are the job
// limits (scrivex/limits.conf). The job itself runs in a child that gives up
// root for good and becomes the job's user: it reads the user's settings
// (~/.config/scrivex/printers/<queue>.devmode) and attachments and writes
// only where that user may write, with the output-file rules of the interface
// driver. The parent stays root only to watch: it ends a job that runs past
// its time or memory, and on every way out removes the job's private
// temporary folder and any half-written file.
//
// The dialogs are shown by the user's agent (scrivex-agent) when it runs in
// their session; it also hears where each job goes. A print is never lost
// because nobody answered: without an agent, or when it does not answer in
// time or keeps answering with names that cannot be used, a destination that
// asks for a Save As writes into ~/PDF, and an existing file whose action is
// "ask" is kept and the job takes the next free name ("Name (2).pdf"). Only an
// answer the user gave cancels a job.
#include "printer/cups/Agent.h"
#include "printer/cups/ChildProcess.h"
#include "printer/cups/JobFiles.h"
#include "printer/cups/PassThrough.h"
#include "printer/cups/PostScriptJob.h"
#include "printer/cups/RedrawRoutes.h"
#include "printer/cups/TextToPdf.h"
#include "printer/interface/OutputFile.h"
#include "printer/interface/Scrivex2.h"
#include "printer/interface/Utf16.h"
#include "platform/SafeFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <vector>

using namespace scrivex;

namespace {

// Exit codes CUPS reads.
constexpr int BackendOk = 0;
constexpr int BackendFailed = 1;
constexpr int BackendCancel = 5;  // this job cannot be done; the queue goes on

int fail(const std::string& message, int code = BackendCancel) {
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return code;
}

// What one job may take, set by the administrator in scrivex/limits.conf of
// the server's configuration folder ("Name value" lines, '#' comments).
struct JobLimits {
    long jobSeconds = 600;               // JobSeconds: wall-clock time from start to the written file
    std::uint64_t memoryMegabytes = 4096;  // JobMemoryMB: address space of the job's process
    std::uint64_t attachmentMegabytes = 100;  // AttachmentMB: each attachment of the settings
    long questionSeconds = 120;          // QuestionSeconds: one question to the user's agent
};

JobLimits readLimits(const std::string& folder) {
    JobLimits limits;
    std::ifstream in(folder + "/limits.conf");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        long long value = 0;
        if (!(words >> name) || name[0] == '#' || !(words >> value) || value <= 0) continue;
        if (name == "JobSeconds") limits.jobSeconds = static_cast<long>(value);
        else if (name == "JobMemoryMB") limits.memoryMegabytes = static_cast<std::uint64_t>(value);
        else if (name == "AttachmentMB") limits.attachmentMegabytes = static_cast<std::uint64_t>(value);
        else if (name == "QuestionSeconds") limits.questionSeconds = static_cast<long>(value);
    }
    return limits;
}

// Accounts below UID_MIN or above UID_MAX of login.defs belong to the system.
std::pair<uid_t, uid_t> personalUidRange() {
    uid_t low = 1000, high = 60000;
    std::ifstream in("/etc/login.defs");
    std::string name;
    long value = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        if (!(words >> name >> value) || value <= 0) continue;
        if (name == "UID_MIN") low = static_cast<uid_t>(value);
        else if (name == "UID_MAX") high = static_cast<uid_t>(value);
    }
    return {low, high};
}

// Root runs this program: its own file and every folder above it must be
// root's and closed to others (a sticky folder of root's, like /tmp, may be
// shared), or whoever could change them could run code as root.
std::string untrustedInstallation() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return "the backend cannot find its own file";
    for (std::filesystem::path at = self;; at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) return "the backend cannot examine " + at.string();
        const bool shared = S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX);
        if (info.st_uid != 0 || ((info.st_mode & 022) != 0 && !shared))
            return at.string() + " may be changed by others than root; the backend does not run from there";
        if (at == at.root_path()) return {};
    }
}

// Gives up root for good and becomes the job's user.
bool becomeUser(const passwd& user) {
    if (::initgroups(user.pw_name, user.pw_gid) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
        return false;
    return ::setuid(0) != 0 && ::getuid() == user.pw_uid && ::geteuid() == user.pw_uid;
}

// The job's private folder for its temporary files: made by root with a name
// no one can guess in the system's temporary folder and given to the user,
// mode 0700. Not in the scheduler's own temporary folder: installed, that is
// root:lp 1770, which the job's user cannot even pass through.
std::optional<std::string> makeJobFolder(const passwd& user, std::string& error) {
    const std::string base = "/tmp";
    struct stat info {};
    if (::lstat(base.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != 0 ||
        ((info.st_mode & 002) != 0 && (info.st_mode & S_ISVTX) == 0)) {
        error = "the temporary folder " + base + " is not a folder of root's closed to others";
        return std::nullopt;
    }
    std::string pattern = base + "/scrivex-backend-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "no private folder could be made in " + base + ": " + std::strerror(errno);
        return std::nullopt;
    }
    int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fchown(fd, user.pw_uid, user.pw_gid) != 0 || ::fchmod(fd, 0700) != 0) {
        error = "the private folder " + pattern + " could not be given to " + user.pw_name;
        if (fd >= 0) ::close(fd);
        ::rmdir(pattern.c_str());
        return std::nullopt;
    }
    ::close(fd);
    return pattern;
}

bool readAll(int fd, std::string& out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Tells the watching parent about a file it must remove should the job die
// ("/path"), and about one that was finished and renamed into place ("=/path"),
// which it need not look for.
int reportFd = -1;
void reportLeftover(const std::string& path, bool finished = false) {
    if (reportFd >= 0) {
        const std::string line = (finished ? "=" : "") + path + "\n";
        (void)!::write(reportFd, line.data(), line.size());
    }
}

// A new file next to `target`, renamed over it when complete: the old file
// stays whole until the new one is (the project's one safe-write helper). Its
// temporary is reported first, so that it goes even if the job is killed.
bool replaceFile(const std::string& target, const std::string& bytes, std::string& error) {
    rugolens::SafeFileWriter file;
    std::string temporary;
    if (file.Open(target)) {
        temporary = file.temporaryPath().string();
        reportLeftover(temporary);
    }
    if (file.Write(bytes) && file.Commit()) {
        reportLeftover(temporary, true);
        return true;
    }
    error = file.errorText().empty() ? file.error().message() : file.errorText();
    return false;
}

// The job's temporary file, made empty and private by the output rules.
bool fillTemporary(const std::string& path, const std::string& bytes, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (!ok) error = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        error = std::strerror(errno);
        ok = false;
    }
    return ok;
}

bool isFile(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string fullName(const passwd& user) {
    std::string name = user.pw_gecos ? user.pw_gecos : "";
    name = name.substr(0, name.find(','));
    return name.empty() ? user.pw_name : name;
}

// True when the job's options (name=value, separated by spaces) ask for `option`.
bool hasOption(const std::string& options, const std::string& option) {
    std::istringstream words(options);
    std::string word;
    while (words >> word)
        if (word == option) return true;
    return false;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The job's dialogs. The agent is asked while it answers; a question it does
// not answer in time, or the fourth one after three names that could not be
// used, falls back to the rule for nobody there: Save As writes into ~/PDF,
// and an existing file to ask about is kept while the job takes the next free
// name (the caller sees `wantsFreeName`). A Cancel the user gave is final.
class JobDialogs final : public OutputDialogs {
public:
    JobDialogs(std::string socket, uid_t uid, std::string home, std::chrono::seconds questionLimit)
        : socket_(std::move(socket)), uid_(uid), home_(std::move(home)), questionLimit_(questionLimit) {
        agentThere_ = tell("PING", u"");
    }
    bool agentThere() const { return agentThere_; }
    bool wantsFreeName = false;
    std::u16string existingTarget;  // the file nobody could say what to do with

    // A notification; true when the agent took it.
    bool tell(const char* verb, std::u16string_view target) {
        if (!socket_.empty() && (agentThere_ || std::strcmp(verb, "PING") == 0))
            return agent::ask(socket_, uid_, {verb, utf8Of(target).value_or("")}, std::chrono::seconds(2)).has_value();
        return false;
    }

    std::optional<std::u16string> saveAs(std::u16string_view suggested) override {
        if (askable()) {
            ++questions_;
            auto answer = agent::ask(socket_, uid_, {"SAVEAS", utf8Of(suggested).value_or("")}, questionLimit_);
            if (answer && answer->verb == "CANCEL") {
                cancelled_ = true;
                return std::nullopt;
            }
            if (answer && answer->verb == "OK") {
                if (auto chosen = utf16Of(answer->text)) return *chosen;
            }
            giveUpOnAgent("did not answer the Save As question");
        }
        // Nobody to ask: the user's own folder, once.
        if (usedHomeFolder_) return std::nullopt;
        usedHomeFolder_ = true;
        const std::string folder = home_ + "/PDF";
        ::mkdir(folder.c_str(), 0700);
        return utf16Of(folder + "/").value_or(u"") + std::u16string(suggested);
    }

    std::optional<ExistingFileAction> confirmExisting(std::u16string_view target) override {
        if (askable()) {
            ++questions_;
            auto answer = agent::ask(socket_, uid_, {"CONFIRM", utf8Of(target).value_or("")}, questionLimit_);
            if (answer && answer->verb == "CANCEL") {
                cancelled_ = true;
                return std::nullopt;
            }
            if (answer && answer->verb == "OK" && answer->text.size() == 1 && answer->text[0] >= '1' &&
                answer->text[0] <= '3')
                return static_cast<ExistingFileAction>(answer->text[0] - '0');
            giveUpOnAgent("did not answer what to do with an existing file");
        }
        wantsFreeName = true;
        existingTarget = target;
        return std::nullopt;
    }

    void reportUnusable(std::u16string_view target) override {
        std::fprintf(stderr, "WARNING: %s cannot be written by this user\n", utf8Of(target).value_or("?").c_str());
        tell("UNUSABLE", target);
    }

    bool userCancelled() const { return cancelled_; }

private:
    static constexpr int MaximumQuestions = 3;
    bool askable() const { return agentThere_ && !cancelled_ && questions_ < MaximumQuestions; }
    void giveUpOnAgent(const char* what) {
        std::fprintf(stderr, "WARNING: the agent %s; the job goes on as if nobody were there\n", what);
        questions_ = MaximumQuestions;
    }

    std::string socket_;
    uid_t uid_;
    std::string home_;
    std::chrono::seconds questionLimit_;
    bool agentThere_ = false;
    bool usedHomeFolder_ = false;
    bool cancelled_ = false;
    int questions_ = 0;
};

// Where a library of the prefix this program was installed into lies, from
// its path relative to this program.
std::string installedLibrary(const char* relative) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return {};
    return (self.parent_path() / relative).lexically_normal().string();
}

std::string mergeLibraryPath() { return installedLibrary(SCRIVEX3_FROM_BACKEND); }

// The drawing routes from libScrivexRedraw.so, loaded on first use. No
// routes and no error: the backend was built without them. An error: they
// were built but cannot be loaded (a damaged installation, or the job's
// memory bound), and a job that needs them fails with it.
struct DrawingRoutes {
    const cups::RedrawRoutes* routes = nullptr;
    std::string error;
};

const DrawingRoutes& drawingRoutes() {
    static const DrawingRoutes loaded = []() {
        DrawingRoutes result;
#ifdef SCRIVEX_REDRAW_FROM_BACKEND
        const std::string path = installedLibrary(SCRIVEX_REDRAW_FROM_BACKEND);
        void* library = path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        auto entry = library ? reinterpret_cast<ScrivexRedrawRoutesFunction>(::dlsym(library, "ScrivexRedrawRoutes"))
                             : nullptr;
        if (entry != nullptr) {
            result.routes = entry();
        } else {
            const char* why = ::dlerror();
            result.error = "the drawing routes cannot be loaded from " + path + ": " + (why ? why : "no such library");
        }
#endif
        return result;
    }();
    return loaded;
}

struct JobArguments {
    std::uint32_t jobId = 0;
    std::string title;
    std::string options;
    int inputFd = 0;
    std::string queueFolder;
    std::u16string queue;
    PdfDevMode record;
    JobLimits limits;
    std::string jobFolder;
};

// The job itself, run as the job's user.
int runJob(const JobArguments& job, const passwd& user) {
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t jobId = job.jobId;
    const std::string& title = job.title;
    PdfDevMode record = job.record;

    std::string input;
    if (!readAll(job.inputFd, input)) return fail("the job's data cannot be read");

    // The user's own settings for this queue, when they keep any.
    const std::string home = user.pw_dir;
    const std::string userFolder = home + "/.config/scrivex/printers";
    if (isFile(userFolder + "/" + *utf8Of(job.queue) + ".devmode") && !readPrinterSettings(userFolder, job.queue, record))
        return fail(userFolder + "/" + *utf8Of(job.queue) +
                    ".devmode is not a private regular file of the user who printed; the job was not printed");

    OutputRequest request;
    request.destination = static_cast<std::uint32_t>(record.settings.outputDestination);
    request.outputFolder = PoolString(record.settings, PoolEntry::OutputFolder);
    request.outputFile = PoolString(record.settings, PoolEntry::OutputFile);
    request.existingFileAction = record.settings.existingFileAction;
    request.jobId = jobId;
    request.tempFolder = job.jobFolder;
    JobDialogs dialogs(agent::socketPath(user.pw_uid), user.pw_uid, home,
                       std::chrono::seconds(job.limits.questionSeconds));
    const bool agentRuns = dialogs.agentThere();
    if ((!agentRuns && (request.destination & 0xFF) == static_cast<std::uint32_t>(OutputDestination::AskSaveAs)) ||
        ((request.destination & 0xFF) == 1 && request.outputFolder.empty())) {
        const std::string folder = home + "/PDF";
        ::mkdir(folder.c_str(), 0700);
        request.destination = static_cast<std::uint32_t>(OutputDestination::Folder);
        request.outputFolder = utf16Of(folder).value_or(u"");
    }
    // The name from the title, cut at a character so that the path, a free
    // name's " (NNNN)" and the hidden temporary beside it all fit.
    const std::u16string stem = fileNameStem(utf16Of(title).value_or(u"Untitled"));
    const std::size_t folderUnits = request.outputFolder.size() + 1;
    const std::size_t room = MaximumPathUnits > folderUnits + 11 ? MaximumPathUnits - folderUnits - 11 : 1;
    request.documentName = cups::fittingStem(stem, room, 200) + u".pdf";

    std::optional<OutputChoice> choice = chooseOutputFile(request, dialogs);
    // Nobody could say what to do with an existing file: it stays, and the job takes the next free name.
    std::string renamedFrom;
    for (int attempt = 0; !choice && dialogs.wantsFreeName && attempt < 3; ++attempt) {
        dialogs.wantsFreeName = false;
        const std::u16string taken = dialogs.existingTarget;
        if (taken.empty()) break;
        auto free = cups::nextFreeName(utf8Of(taken).value_or(""));
        if (!free) break;
        renamedFrom = utf8Of(taken).value_or("");
        request.destination = static_cast<std::uint32_t>(OutputDestination::File);
        request.outputFile = utf16Of(*free).value_or(u"");
        choice = chooseOutputFile(request, dialogs);
    }
    if (!choice) {
        if (dialogs.userCancelled()) return fail("job " + std::to_string(jobId) + " was cancelled by its user");
        return fail("no output file could be chosen for job " + std::to_string(jobId));
    }
    const std::string target = *utf8Of(choice->targetPath);
    const std::string written = *utf8Of(choice->writtenPath);
    if (!renamedFrom.empty())
        std::fprintf(stderr, "INFO: job %u: %s exists and nobody could say what to do with it; it was kept and "
                     "the job is written to %s\n", jobId, renamedFrom.c_str(), target.c_str());
    dialogs.tell("START", choice->targetPath);
    const double chooseSeconds = secondsSince(started);

    // Plain text comes as it was sent: it becomes a PDF here.
    const char* contentType = std::getenv("CONTENT_TYPE");
    const bool arrivedAsText =
        contentType != nullptr && std::strcmp(contentType, "text/plain") == 0 && input.rfind("%PDF-", 0) != 0;
    if (arrivedAsText) {
        const DrawingRoutes& loaded = drawingRoutes();
        if (!loaded.error.empty()) return fail("the text could not be set: " + loaded.error);
        try {
            input = loaded.routes ? loaded.routes->typesetText(input, record, title, request.tempFolder)
                                  : cups::textToPdf(input, title);
        } catch (const std::exception& e) {
            return fail(std::string("the text could not be set: ") + e.what());
        }
    }
    // PostScript comes as it was sent too: Ghostscript makes it a PDF once,
    // applying the settings it can as it writes; only where it cannot (or
    // the job asks for it) are its pages drawn again.
    const bool alwaysRedraw = hasOption(job.options, "ScrivexRender=Redraw");
    bool settingsApplied = false;
    if (cups::isPostScriptJob(contentType, input)) {
        const std::optional<std::string> settings =
            alwaysRedraw ? std::nullopt : cups::writerSettings(record);
        try {
            input = cups::postScriptToPdf(input, request.tempFolder, settings.value_or(""));
        } catch (const std::exception& e) {
            return fail(std::string("the PostScript could not be read: ") + e.what());
        }
        settingsApplied = settings.has_value();
    }
    const double textSeconds = secondsSince(started) - chooseSeconds;
    // Text set here stays text: only a job that came as PDF is drawn again.
    double driverSeconds = 0;
    if (!arrivedAsText && !settingsApplied && !hasOption(job.options, "ScrivexRender=PassThrough")) {
        const DrawingRoutes& loaded = drawingRoutes();
        if (!loaded.error.empty()) return fail("the PDF could not be drawn again: " + loaded.error);
        if (const cups::RedrawRoutes* routes = loaded.routes) {
            // The attachments are added once, to the whole file, below.
            PdfDevMode drawing = record;
            SetPoolMultiString(drawing.settings, PoolEntry::Attachments, nullptr, 0);
            cups::RerenderResult drawn = routes->rerender(input, drawing, title, request.tempFolder,
                                                          alwaysRedraw ? cups::LostText::Draw : cups::LostText::Stop);
            driverSeconds = drawn.driverSeconds;
            if (drawn.textWouldBeLost) {
                std::fprintf(stderr, "INFO: job %u keeps its pages as they are: %s\n", jobId, drawn.error.c_str());
            } else if (!drawn.error.empty()) {
                return fail("the PDF could not be drawn again: " + drawn.error);
            } else {
                input = std::move(drawn.pdf);
            }
        } else if (alwaysRedraw) {
            std::fprintf(stderr, "WARNING: this backend cannot draw jobs again; the PDF is passed through\n");
        }
    }
    const double redrawSeconds = secondsSince(started) - chooseSeconds - textSeconds;
    cups::JobDocument document{title, fullName(user), {}, {}};
    cups::PassThroughResult result =
        cups::applySettings(input, record, document, job.limits.attachmentMegabytes << 20);
    if (!result.attachmentError.empty()) return fail("an attachment of the settings cannot be used: " + result.attachmentError);
    if (!result.error.empty()) return fail("the job is not a readable PDF: " + result.error);
    input.clear();
    input.shrink_to_fit();
    const double settingsSeconds = secondsSince(started) - chooseSeconds - textSeconds - redrawSeconds;

    std::string error;
    if (!(written == target ? replaceFile(target, result.pdf, error) : fillTemporary(written, result.pdf, error)))
        return fail("the PDF could not be written to " + target + ": " + error);
    MergeLibrary merge(mergeLibraryPath());
    switch (finishOutputFile(*choice, merge.mergePdf())) {
    case FinishOutcome::MergeFailed:
    case FinishOutcome::MergeUnavailable: {
        // The job's folder goes at the end: its pages are kept beside the target.
        auto kept = cups::nextFreeName(target);
        std::string keptError;
        if (kept && replaceFile(*kept, result.pdf, keptError)) {
            dialogs.tell("END", utf16Of(*kept).value_or(u""));
            return fail("the pages could not be joined to " + target + "; they are kept in " + *kept);
        }
        return fail("the pages could not be joined to " + target + " and could not be kept beside it");
    }
    default:
        break;
    }
    dialogs.tell("END", choice->targetPath);
    std::fprintf(stderr, "INFO: job %u written to %s\n", jobId, target.c_str());
    std::fprintf(stderr,
                 "DEBUG: scrivex timing: read+choose %.3f s, text or PostScript %.3f s, settings %.3f s, write+merge "
                 "%.3f s\n",
                 chooseSeconds, textSeconds, settingsSeconds,
                 secondsSince(started) - chooseSeconds - textSeconds - redrawSeconds - settingsSeconds);
    if (redrawSeconds > 0.0005)
        std::fprintf(stderr, "DEBUG: scrivex timing: redraw %.3f s, of which driver+engine %.3f s\n", redrawSeconds,
                     driverSeconds);
    return BackendOk;
}

volatile std::sig_atomic_t stopRequested = 0;
void onStop(int) { stopRequested = 1; }

// Removes, as the job's user, what the job left: files it reported and the
// contents of its private folder; then root removes the empty folder.
void cleanUp(const passwd& user, const std::string& jobFolder, const std::vector<std::string>& leftovers) {
    // A job that ended well has removed its own files and finished its output:
    // then the empty folder goes at once, and no cleaner is needed.
    if (leftovers.empty() && ::rmdir(jobFolder.c_str()) == 0) return;
    const pid_t cleaner = ::fork();
    if (cleaner == 0) {
        if (!becomeUser(user)) ::_exit(1);
        for (const std::string& path : leftovers) ::unlink(path.c_str());
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(jobFolder, ec))
            std::filesystem::remove_all(entry.path(), ec);
        ::_exit(0);
    }
    if (cleaner > 0) {
        int status = 0;
        cups::waitForChild(cleaner, std::chrono::steady_clock::now() + std::chrono::seconds(30), status);
    }
    if (::rmdir(jobFolder.c_str()) != 0)
        std::fprintf(stderr, "WARNING: the job's temporary folder %s could not be removed: %s\n", jobFolder.c_str(),
                     std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        std::puts("direct scrivex \"Unknown\" \"Scrivex PDF\"");
        return BackendOk;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return BackendFailed;
    }
    JobArguments job;
    job.jobId = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const std::string userName = argv[2];
    job.title = argv[3];
    job.options = argv[5];

    if (::geteuid() != 0) return fail("the backend must be run as root to work as the job's user", BackendFailed);
    if (std::string why = untrustedInstallation(); !why.empty()) return fail(why, BackendFailed);

    // Whom the job is for: an authenticated person, never root or a system account.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (::getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr)
        return fail("the job's user " + userName + " has no account here");
    const auto [lowest, highest] = personalUidRange();
    if (user->pw_uid == 0) return fail("job " + std::string(argv[1]) + " refused: the backend does not write for root");
    if (user->pw_uid < lowest || user->pw_uid > highest)
        return fail("job " + std::string(argv[1]) + " refused: " + userName + " is a system account");
    const char* authUid = std::getenv("AUTH_UID");
    const char* authName = std::getenv("AUTH_USERNAME");
    char* end = nullptr;
    const unsigned long authenticated = authUid != nullptr ? std::strtoul(authUid, &end, 10) : ULONG_MAX;
    if (authUid == nullptr || *authUid == '\0' || *end != '\0')
        return fail("job " + std::string(argv[1]) + " refused: the server did not authenticate its user (the queue "
                    "must require authentication to print)");
    if (authenticated != user->pw_uid || (authName != nullptr && *authName != '\0' && userName != authName))
        return fail("job " + std::string(argv[1]) + " refused: it names " + userName +
                    " but was sent by another user");

    // The queue's settings and limits, kept by root in the server's configuration folder.
    const char* queueName = std::getenv("PRINTER");
    job.queue = utf16Of(queueName ? queueName : "Scrivex-PDF").value_or(u"Scrivex-PDF");
    const char* serverRoot = std::getenv("CUPS_SERVERROOT");
    job.queueFolder = std::string(serverRoot ? serverRoot : "/etc/cups") + "/scrivex";
    if (!readPrinterSettings(job.queueFolder, job.queue, job.record))
        return fail("the queue's settings in " + job.queueFolder + " are not private to root", BackendFailed);
    job.limits = readLimits(job.queueFolder);

    // The spooled job, opened while root may still read the spool.
    job.inputFd = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : 0;
    if (job.inputFd < 0) return fail("the job's data cannot be read");

    std::string error;
    auto jobFolder = makeJobFolder(*user, error);
    if (!jobFolder) return fail(error);
    job.jobFolder = *jobFolder;

    // A cancel from the scheduler ends the job and still cleans up.
    struct sigaction stop {};
    stop.sa_handler = onStop;
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);
    int reports[2];
    if (::pipe2(reports, O_CLOEXEC | O_NONBLOCK) != 0) {
        cleanUp(*user, job.jobFolder, {});
        return fail("the job cannot be started: " + std::string(std::strerror(errno)));
    }
    const pid_t parent = ::getpid();
    const pid_t worker = ::fork();
    if (worker == 0) {
        ::close(reports[0]);
        reportFd = reports[1];
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        // A file-size limit makes writes fail instead of killing the job half-way through a file.
        ::signal(SIGXFSZ, SIG_IGN);
        if (!becomeUser(*user)) ::_exit(fail("the backend cannot work as " + userName));
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(BackendCancel);
        ::setenv("HOME", user->pw_dir, 1);
        ::setenv("TMPDIR", job.jobFolder.c_str(), 1);
        rlimit memory{job.limits.memoryMegabytes << 20, job.limits.memoryMegabytes << 20};
        ::setrlimit(RLIMIT_AS, &memory);
        // Straight out: the job's files are closed, and the libraries' own
        // endings would only keep the scheduler waiting.
        const int code = runJob(job, *user);
        std::fflush(nullptr);
        ::_exit(code);
    }
    ::close(reports[1]);
    if (worker < 0) {
        ::close(reports[0]);
        cleanUp(*user, job.jobFolder, {});
        return fail("the job cannot be started: " + std::string(std::strerror(errno)));
    }
    if (job.inputFd > 0) ::close(job.inputFd);

    int status = 0;
    int code = BackendOk;
    std::string reason;
    switch (cups::waitForChild(worker, std::chrono::steady_clock::now() + std::chrono::seconds(job.limits.jobSeconds),
                               status, &stopRequested)) {
    case cups::ChildEnd::Stopped:
        reason = "job " + std::string(argv[1]) + " was cancelled";
        break;
    case cups::ChildEnd::TimedOut:
        reason = "job " + std::string(argv[1]) + " took longer than " + std::to_string(job.limits.jobSeconds) +
                 " s and was cancelled";
        break;
    case cups::ChildEnd::Lost:
        reason = "job " + std::string(argv[1]) + " lost its worker";
        break;
    case cups::ChildEnd::Exited:
        break;
    }
    if (!reason.empty()) {
        code = fail(reason);
    } else if (WIFEXITED(status)) {
        code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGTERM || WTERMSIG(status) == SIGINT)) {
        code = fail("job " + std::string(argv[1]) + " was cancelled");
    } else if (WIFSIGNALED(status)) {
        code = fail("job " + std::string(argv[1]) + " stopped on signal " + std::to_string(WTERMSIG(status)) +
                    " (its memory is bounded to " + std::to_string(job.limits.memoryMegabytes) + " MB)");
    }

    // Files the job was writing when it ended; a finished one was renamed and is no longer there,
    // and the job said so.
    std::vector<std::string> leftovers;
    std::string reported;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(reports[0], chunk, sizeof chunk)) > 0) reported.append(chunk, static_cast<std::size_t>(n));
    ::close(reports[0]);
    std::istringstream lines(reported);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 1 && line[0] == '/') leftovers.push_back(line);
        else if (line.size() > 2 && line[0] == '=') std::erase(leftovers, line.substr(1));
    cleanUp(*user, job.jobFolder, leftovers);
    return code;
}
