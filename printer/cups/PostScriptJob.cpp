#include "printer/cups/PostScriptJob.h"

#include "printer/cups/ChildProcess.h"
#include "printer/interface/Utf16.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace scrivex::cups {

namespace {

constexpr const char* Ghostscript = "/usr/bin/gs";
// A program that runs longer than this is stopped (a loop in the document).
constexpr std::chrono::minutes MostTime{5};

// A private folder, removed with what it holds when this goes.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& parent) {
        std::string name = parent + "/scrivex-ps-XXXXXX";
        if (::mkdtemp(name.data())) path_ = name;
    }
    ~PrivateFolder() {
        if (path_.empty()) return;
        for (const char* file : {"/job.ps", "/job.pdf"}) ::unlink((path_ + file).c_str());
        ::rmdir(path_.c_str());
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool writeFile(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

bool readFile(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string decimal(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4).ptr;
    return std::string(text, end);
}

// A name as PostScript that cannot be anything else: its bytes in hexadecimal.
std::string nameOf(const std::string& text) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out = "<";
    for (unsigned char c : text) {
        out += Digits[c >> 4];
        out += Digits[c & 15];
    }
    return out + "> cvn";
}

std::string namesOf(const PdfSettings& settings, PoolEntry entry) {
    std::string out = "[";
    const std::u16string all = PoolMultiString(settings, entry);
    std::size_t start = 0;
    for (std::size_t at = 0; at <= all.size(); ++at) {
        if (at < all.size() && all[at] != u'\0') continue;
        if (at == start) break;
        if (auto name = utf8Of(all.substr(start, at - start))) out += " " + nameOf(*name);
        start = at + 1;
    }
    return out + " ]";
}

// Downsampling methods in the order of the record: off, average, subsample, bicubic.
constexpr const char* DownsampleTypes[] = {"/Subsample", "/Average", "/Subsample", "/Bicubic"};

void addDownsampling(std::string& out, const ImageOptions& options, const std::string& kind) {
    const bool on = options.downsampling >= 1 && options.downsampling <= 3 && options.targetResolution > 0;
    out += " /Downsample" + kind + "Images " + (on ? "true" : "false");
    if (!on) return;
    // The driver resamples an image finer than the threshold to the target;
    // Ghostscript's threshold is the ratio of the two.
    const double threshold =
        std::clamp(static_cast<double>(options.thresholdResolution) / options.targetResolution, 1.0, 10.0);
    out += " /" + kind + "ImageDownsampleType " + DownsampleTypes[options.downsampling] + " /" + kind +
           "ImageResolution " + std::to_string(options.targetResolution) + " /" + kind +
           "ImageDownsampleThreshold " + decimal(threshold);
}

// Colour and grey images: compression off, ZIP, JPEG (at the record's
// quality) or JPEG 2000, which Ghostscript does not write.
bool addPictureImages(std::string& out, const ImageOptions& options, const std::string& kind) {
    if (options.compression > 2) return false;
    addDownsampling(out, options, kind);
    out += " /AutoFilter" + kind + "Images false /Encode" + kind + "Images " +
           (options.compression == 0 ? "false" : "true");
    if (options.compression == 1) out += " /" + kind + "ImageFilter /FlateEncode";
    if (options.compression == 2) {
        // The quality as the JPEG library scales its tables, as a factor.
        const int quality = std::clamp<int>(options.quality, 1, 100);
        const double factor = std::max(0.01, quality < 50 ? 50.0 / quality : (200.0 - 2.0 * quality) / 100.0);
        out += " /" + kind + "ImageFilter /DCTEncode /" + kind + "ImageDict << /QFactor " + decimal(factor) +
               " /Blend 1 /HSamples [2 1 1 2] /VSamples [2 1 1 2] >>";
    }
    return true;
}

// One-bit images: off, CCITT group 3, CCITT group 4, run length or ZIP.
bool addMonoImages(std::string& out, const ImageOptions& options) {
    static constexpr const char* Filters[] = {nullptr, "/CCITTFaxEncode", "/CCITTFaxEncode", "/RunLengthEncode",
                                              "/FlateEncode"};
    if (options.compression > 4) return false;
    addDownsampling(out, options, "Mono");
    out += std::string(" /EncodeMonoImages ") + (options.compression == 0 ? "false" : "true");
    if (options.compression != 0) out += std::string(" /MonoImageFilter ") + Filters[options.compression];
    out += options.compression == 1 ? " /MonoImageDict << /K 0 >>" : " /MonoImageDict << /K -1 >>";
    return true;
}

}  // namespace

std::optional<std::string> writerSettings(const PdfDevMode& record) {
    const PdfSettings& s = record.settings;
    // Colours converted to a profile or to CMYK are the driver's work.
    if (s.colourMode > 1) return std::nullopt;
    std::string out = "<< /ColorConversionStrategy /LeaveColorUnchanged /AutoRotatePages /None";
    if (!addPictureImages(out, s.colourImages, "Color") || !addPictureImages(out, s.greyImages, "Gray") ||
        !addMonoImages(out, s.monoImages))
        return std::nullopt;
    // JPEG data that need no change go as they came, where JPEG is the choice.
    const bool jpeg = s.colourImages.compression == 2 && s.greyImages.compression == 2;
    out += std::string(" /PassThroughJPEGImages ") + (jpeg ? "true" : "false");
    out += std::string(" /EmbedAllFonts ") + (s.embedAllFonts ? "true" : "false") + " /SubsetFonts " +
           (s.subsetFonts ? "true" : "false") + " /MaxSubsetPct " + std::to_string(std::clamp(s.subsetPercent, 1, 100)) +
           " /AlwaysEmbed " + namesOf(s, PoolEntry::AlwaysEmbedFonts) + " /NeverEmbed " +
           namesOf(s, PoolEntry::NeverEmbedFonts) + " >> setdistillerparams";
    return out;
}

bool isPostScriptJob(const char* contentType, const std::string& input) {
    return contentType != nullptr &&
           (std::strcmp(contentType, "application/postscript") == 0 ||
            std::strcmp(contentType, "application/vnd.cups-postscript") == 0) &&
           input.rfind("%PDF-", 0) != 0;
}

std::string postScriptToPdf(const std::string& program, const std::string& tempFolder, const std::string& settings) {
    PrivateFolder folder(tempFolder);
    if (folder.path().empty()) throw std::runtime_error("no temporary folder in " + tempFolder);
    const std::string in = folder.path() + "/job.ps", out = folder.path() + "/job.pdf";
    if (!writeFile(in, program)) throw std::runtime_error("the PostScript could not be written to " + in);

    const std::string output = "-sOutputFile=" + out;
    // No XMP metadata: the document information, which the settings give
    // afterwards, is then the only account of the file. Colours are written
    // as the program gives them (LeaveColorUnchanged), so Ghostscript need
    // not build its colour-management links as it starts (-dUseFastColor),
    // which is about a tenth of a small job's time.
    std::vector<std::string> arguments{Ghostscript, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                                       "-dUseFastColor", "-dAutoRotatePages=/None", "-dOmitXMP", "-sDEVICE=pdfwrite",
                                       output};
    if (!settings.empty()) arguments.insert(arguments.end(), {"-c", settings});
    arguments.insert(arguments.end(), {"-f", in});
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // What the program prints stays out of the job's log, where the scheduler
    // would read it as messages of the backend.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, Ghostscript, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error(std::string("Ghostscript cannot be run: ") + std::strerror(spawned));

    int status = 0;
    switch (waitForChild(child, std::chrono::steady_clock::now() + MostTime, status)) {
    case ChildEnd::Exited:
        break;
    case ChildEnd::TimedOut:
        throw std::runtime_error("Ghostscript took longer than the job may");
    default:
        throw std::runtime_error("Ghostscript was lost");
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("Ghostscript could not read the PostScript (status " + std::to_string(status) + ")");
    std::string pdf;
    if (!readFile(out, pdf) || pdf.rfind("%PDF-", 0) != 0) throw std::runtime_error("Ghostscript wrote no PDF");
    return pdf;
}

}  // namespace scrivex::cups
