// The CUPS backend "scrivex": writes each job of the virtual PDF printer into
// a PDF file of the job's user.
//
//   scrivex                                  lists the device
//   scrivex job user title copies options [file]
//
// The job arrives as PDF (the printer definition asks CUPS for PDF, so most
// documents are converted by CUPS's own filters) or as plain text, which is
// set in Courier here so that it stays text. A PDF is drawn again through the
// graphics driver, so that the image, font and colour settings apply to it as
// to any printed document, with its text kept as text (printer/cups/Rerender.h).
// The option ScrivexRender chooses: Auto (the default) draws the job again
// unless some of its text could only become outlines (text of Type 1 or
// CID-keyed CFF fonts, invisible text over scans): such a job keeps its pages;
// Redraw always draws it again; PassThrough always keeps the pages. A job kept
// as it is still gets the settings that apply to a whole file (document
// information, attachments, encryption) through libqpdf. The queue's
// settings record is read from the server's configuration folder
// (scrivex/<queue>.devmode, kept 0600 by root); the job's user may keep their
// own in ~/.config/scrivex/printers/<queue>.devmode. Then the backend gives up
// root and works as the job's user: it reads the user's settings and
// attachments and writes only where that user may write, with the output-file
// rules of the interface driver (stem, folder, existing-file actions, the
// temporary file of an append or insert, the merge library).
//
// The dialogs are shown by the user's agent (scrivex-agent) when it runs in
// their session; it also hears where each job goes. Without it nobody can
// answer a dialog: a destination that asks for a Save As writes into ~/PDF
// instead, and an existing file whose action is "ask" fails the job without
// touching the file.
#include "printer/cups/Agent.h"
#include "printer/cups/PassThrough.h"
#include "printer/cups/PostScriptJob.h"
#ifdef SCRIVEX_REDRAW
#include "printer/cups/Rerender.h"
#include "printer/cups/TypesetText.h"

#include <QGuiApplication>
#endif
#include "printer/cups/TextToPdf.h"
#include "printer/interface/OutputFile.h"
#include "printer/interface/Scrivex2.h"
#include "printer/interface/Utf16.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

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

// No one to ask: every dialog is answered with "cancelled", and the reasons
// go to the server's log.
class NoDialogs final : public OutputDialogs {
public:
    std::optional<std::u16string> saveAs(std::u16string_view) override { return std::nullopt; }
    std::optional<ExistingFileAction> confirmExisting(std::u16string_view target) override {
        std::fprintf(stderr, "ERROR: %s exists and the settings ask what to do with it; nothing was changed\n",
                     utf8Of(target).value_or("?").c_str());
        return std::nullopt;
    }
    void reportUnusable(std::u16string_view target) override {
        std::fprintf(stderr, "ERROR: %s cannot be written by this user\n", utf8Of(target).value_or("?").c_str());
    }
};

// The user's agent answers the dialogs when it runs in their session.
class AgentDialogs final : public OutputDialogs {
public:
    AgentDialogs(std::string path, uid_t uid) : path_(std::move(path)), uid_(uid) {}
    // A notification; true when the agent took it.
    bool tell(const char* verb, std::u16string_view target) {
        return agent::ask(path_, uid_, {verb, utf8Of(target).value_or("")}, std::chrono::seconds(2)).has_value();
    }
    std::optional<std::u16string> saveAs(std::u16string_view suggested) override {
        auto answer = agent::ask(path_, uid_, {"SAVEAS", utf8Of(suggested).value_or("")}, DialogLimit);
        if (!answer || answer->verb != "OK") return std::nullopt;
        return utf16Of(answer->text);
    }
    std::optional<ExistingFileAction> confirmExisting(std::u16string_view target) override {
        auto answer = agent::ask(path_, uid_, {"CONFIRM", utf8Of(target).value_or("")}, DialogLimit);
        if (!answer || answer->verb != "OK" || answer->text.size() != 1 || answer->text[0] < '1' || answer->text[0] > '3')
            return std::nullopt;
        return static_cast<ExistingFileAction>(answer->text[0] - '0');
    }
    void reportUnusable(std::u16string_view target) override {
        std::fprintf(stderr, "ERROR: %s cannot be written by this user\n", utf8Of(target).value_or("?").c_str());
        tell("UNUSABLE", target);
    }

private:
    static constexpr std::chrono::minutes DialogLimit{10};  // a user who walked away lets the job fail
    std::string path_;
    uid_t uid_;
};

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

// A new file next to `target`, renamed over it when complete: the old file
// stays whole until the new one is.
bool replaceFile(const std::string& target, const std::string& bytes) {
    const auto slash = target.rfind('/');
    std::string temporary = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return false;
    mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0666 & ~mask) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The job's temporary file, made empty and private by the output rules.
bool fillTemporary(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
}

// Gives up root for good and becomes the job's user.
bool becomeUser(const passwd& user) {
    if (::geteuid() != 0) return ::getuid() == user.pw_uid;  // already that user, or unable to become them
    if (::initgroups(user.pw_name, user.pw_gid) != 0 || ::setgid(user.pw_gid) != 0 || ::setuid(user.pw_uid) != 0)
        return false;
    // Root cannot be regained unless the job's user is root.
    return (user.pw_uid == 0 || ::setuid(0) != 0) && ::getuid() == user.pw_uid && ::geteuid() == user.pw_uid;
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
    const auto started = std::chrono::steady_clock::now();
    const std::uint32_t jobId = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const std::string userName = argv[2];
    const std::string title = argv[3];

    std::string input;
    {
        int fd = argc == 7 ? ::open(argv[6], O_RDONLY | O_CLOEXEC) : 0;
        if (fd < 0 || !readAll(fd, input)) return fail("the job's data cannot be read");
        if (fd != 0) ::close(fd);
    }

    // The queue's settings, kept by root in the server's configuration folder.
    const char* queueName = std::getenv("PRINTER");
    const std::u16string queue = utf16Of(queueName ? queueName : "Scrivex-PDF").value_or(u"Scrivex-PDF");
    PdfDevMode record;
    const char* serverRoot = std::getenv("CUPS_SERVERROOT");
    const std::string queueFolder = std::string(serverRoot ? serverRoot : "/etc/cups") + "/scrivex";
    if (!readPrinterSettings(queueFolder, queue, record))
        return fail("the queue's settings in " + queueFolder + " are not private to root", BackendFailed);

    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* user = nullptr;
    if (::getpwnam_r(userName.c_str(), &entry, buffer.data(), buffer.size(), &user) != 0 || user == nullptr)
        return fail("the job's user " + userName + " has no account here");
    if (!becomeUser(*user)) return fail("the backend cannot work as " + userName + " (it must be run as root)");
    ::setenv("HOME", user->pw_dir, 1);

    // The user's own settings for this queue, when they keep any.
    const std::string home = user->pw_dir;
    const std::string userFolder = home + "/.config/scrivex/printers";
    if (isFile(userFolder + "/" + *utf8Of(queue) + ".devmode") && !readPrinterSettings(userFolder, queue, record))
        return fail(userFolder + " holds settings that others could read or change; they were not used");

    OutputRequest request;
    request.destination = static_cast<std::uint32_t>(record.settings.outputDestination);
    request.outputFolder = PoolString(record.settings, PoolEntry::OutputFolder);
    request.outputFile = PoolString(record.settings, PoolEntry::OutputFile);
    request.documentName = utf16Of(title).value_or(u"Untitled");
    request.existingFileAction = record.settings.existingFileAction;
    request.jobId = jobId;
    request.tempFolder = ::access(systemTempFolder().c_str(), W_OK | X_OK) == 0 ? systemTempFolder() : "/tmp";
    AgentDialogs agentDialogs(agent::socketPath(user->pw_uid), user->pw_uid);
    const bool agentRuns = agentDialogs.tell("PING", u"");
    if ((!agentRuns && (request.destination & 0xFF) == static_cast<std::uint32_t>(OutputDestination::AskSaveAs)) ||
        ((request.destination & 0xFF) == 1 && request.outputFolder.empty())) {
        const std::string folder = home + "/PDF";
        ::mkdir(folder.c_str(), 0700);
        request.destination = static_cast<std::uint32_t>(OutputDestination::Folder);
        request.outputFolder = utf16Of(folder).value_or(u"");
    }
    NoDialogs noDialogs;
    OutputDialogs& dialogs = agentRuns ? static_cast<OutputDialogs&>(agentDialogs) : noDialogs;
    std::optional<OutputChoice> choice = chooseOutputFile(request, dialogs);
    if (!choice) return fail("no output file could be chosen for job " + std::to_string(jobId));
    const std::string target = *utf8Of(choice->targetPath);
    const std::string written = *utf8Of(choice->writtenPath);
    if (agentRuns) agentDialogs.tell("START", choice->targetPath);
    const double chooseSeconds = secondsSince(started);

    // Plain text comes as it was sent: it becomes a PDF here.
    const char* contentType = std::getenv("CONTENT_TYPE");
    const bool arrivedAsText =
        contentType != nullptr && std::strcmp(contentType, "text/plain") == 0 && input.rfind("%PDF-", 0) != 0;
    if (arrivedAsText) {
        try {
#ifdef SCRIVEX_REDRAW
            input = cups::typesetText(input, record, title, request.tempFolder);
#else
            input = cups::textToPdf(input, title);
#endif
        } catch (const std::exception& e) {
            return fail(std::string("the text could not be set: ") + e.what());
        }
    }
    // PostScript comes as it was sent too: Ghostscript makes it a PDF once.
    if (cups::isPostScriptJob(contentType, input)) {
        try {
            input = cups::postScriptToPdf(input, request.tempFolder);
        } catch (const std::exception& e) {
            return fail(std::string("the PostScript could not be read: ") + e.what());
        }
    }
    const double textSeconds = secondsSince(started) - chooseSeconds;
    // Text set here stays text: only a job that came as PDF is drawn again.
    const bool alwaysRedraw = hasOption(argv[5], "ScrivexRender=Redraw");
    double driverSeconds = 0;
    if (!arrivedAsText && !hasOption(argv[5], "ScrivexRender=PassThrough")) {
#ifdef SCRIVEX_REDRAW
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int qtArgc = 1;
        char* qtArgv[] = {argv[0], nullptr};
        QGuiApplication application(qtArgc, qtArgv);
        cups::RerenderResult drawn = cups::rerender(input, record, title, request.tempFolder,
                                                    alwaysRedraw ? cups::LostText::Draw : cups::LostText::Stop);
        driverSeconds = drawn.driverSeconds;
        if (drawn.textWouldBeLost) {
            std::fprintf(stderr, "INFO: job %u keeps its pages as they are: %s\n", jobId, drawn.error.c_str());
        } else if (!drawn.error.empty()) {
            if (written != target) removeJobTempFile(written);
            return fail("the PDF could not be drawn again: " + drawn.error);
        } else {
            input = std::move(drawn.pdf);
        }
#else
        if (alwaysRedraw)
            std::fprintf(stderr, "WARNING: this backend was built without redrawing; the PDF is passed through\n");
#endif
    }
    const double redrawSeconds = secondsSince(started) - chooseSeconds - textSeconds;
    cups::JobDocument document{title, fullName(*user), {}, {}};
    cups::PassThroughResult result = cups::applySettings(input, record, document);
    if (!result.error.empty()) {
        if (written != target) removeJobTempFile(written);
        return fail("the job is not a readable PDF: " + result.error);
    }
    const double settingsSeconds = secondsSince(started) - chooseSeconds - redrawSeconds;

    if (!(written == target ? replaceFile(target, result.pdf) : fillTemporary(written, result.pdf))) {
        if (written != target) removeJobTempFile(written);
        return fail("the PDF could not be written to " + written);
    }
    MergeLibrary merge(SCRIVEX3_LIBRARY);
    switch (finishOutputFile(*choice, merge.mergePdf())) {
    case FinishOutcome::MergeFailed:
    case FinishOutcome::MergeUnavailable:
        return fail("the pages could not be joined to " + target + "; they are kept in " + written);
    default:
        break;
    }
    if (agentRuns) agentDialogs.tell("END", choice->targetPath);
    std::fprintf(stderr, "INFO: job %u written to %s\n", jobId, target.c_str());
    std::fprintf(stderr, "DEBUG: scrivex timing: read+choose %.3f s, settings %.3f s, write+merge %.3f s\n",
                 chooseSeconds, settingsSeconds, secondsSince(started) - chooseSeconds - redrawSeconds - settingsSeconds);
    if (redrawSeconds > 0.0005)
        std::fprintf(stderr, "DEBUG: scrivex timing: redraw %.3f s, of which driver+engine %.3f s\n", redrawSeconds,
                     driverSeconds);
    return BackendOk;
}
