// The merge library: the pages of a finished job joined to an existing PDF.
//
// The existing file is never written in place. The joined document goes to a
// fresh file in the same folder (mkstemp: an unpredictable name, created
// exclusively), is flushed to disk and only then renamed over the target, so a
// failure at any step leaves the target byte for byte as it was.
#include "printer/merge/Scrivex3.h"

#include "printer/interface/Utf16.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths longer than this are not paths a caller meant.
constexpr std::size_t MaximumPathUnits = 32767;

// UTF-16 (NUL-terminated) to UTF-8; nothing for a null, empty or malformed path.
std::optional<std::string> pathOf(const char16_t* text) {
    if (text == nullptr || text[0] == 0) return std::nullopt;
    const std::u16string_view units(text);
    if (units.size() > MaximumPathUnits) return std::nullopt;
    return scrivex::utf8Of(units);
}

// Opens a regular file for reading without following a symbolic link in its
// last component; fills `info`. Null when the file is anything else.
FILE* openRegularFile(const std::string& path, struct stat& info) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

// Reads a PDF; false for a file qpdf cannot read or that is encrypted (its
// pages could not be joined without dropping or breaking its protection). A
// damaged file is refused rather than repaired: a repaired document may lack
// what was there, and the target would be replaced by it.
bool loadDocument(QPDF& pdf, const std::string& path, struct stat& info) {
    FILE* file = openRegularFile(path, info);
    if (file == nullptr) return false;
    pdf.setSuppressWarnings(true);
    pdf.setAttemptRecovery(false);
    pdf.processFile(path.c_str(), file, true);
    return !pdf.isEncrypted() && !pdf.anyWarnings();
}

// The new file beside the target; removed again unless committed.
class SiblingFile {
public:
    explicit SiblingFile(const std::string& target) {
        auto slash = target.rfind('/');
        folder_ = slash == std::string::npos ? std::string(".") : target.substr(0, slash == 0 ? 1 : slash);
        std::string pattern = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1))
                              + ".ScrivexMerge-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ >= 0) path_ = name.data();
    }
    ~SiblingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    SiblingFile(const SiblingFile&) = delete;
    SiblingFile& operator=(const SiblingFile&) = delete;

    bool created() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }
    // Hands the descriptor over to a FILE that now owns it.
    void releaseDescriptor() { fd_ = -1; }

    // Renames the file over `target`, unless the target was replaced since it
    // was read (a different file must not be overwritten by this one).
    bool commit(const std::string& target, const struct stat& readTarget) {
        struct stat now {};
        if (::lstat(target.c_str(), &now) != 0 || now.st_dev != readTarget.st_dev ||
            now.st_ino != readTarget.st_ino)
            return false;
        if (::rename(path_.c_str(), target.c_str()) != 0) return false;
        path_.clear();
        int dir = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return true;
    }

private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

bool merge(const std::string& sourcePath, const std::string& targetPath, bool insertAtBeginning) {
    struct stat sourceInfo {};
    struct stat targetInfo {};
    QPDF source;
    QPDF target;
    if (!loadDocument(source, sourcePath, sourceInfo)) return false;
    if (!loadDocument(target, targetPath, targetInfo)) return false;

    QPDFPageDocumentHelper targetPages(target);
    std::vector<QPDFPageObjectHelper> newPages = QPDFPageDocumentHelper(source).getAllPages();
    if (insertAtBeginning) {
        // Each page goes in front, so the last goes first to keep their order.
        for (auto page = newPages.rbegin(); page != newPages.rend(); ++page) targetPages.addPage(*page, true);
    } else {
        for (auto& page : newPages) targetPages.addPage(page, false);
    }

    SiblingFile out(targetPath);
    if (!out.created()) return false;
    // The joined file keeps the target's permissions and, where we may, its owner.
    if (::fchmod(out.descriptor(), targetInfo.st_mode & 0777) != 0) return false;
    if (::geteuid() == 0) (void)!::fchown(out.descriptor(), targetInfo.st_uid, targetInfo.st_gid);

    int fd = out.descriptor();
    FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) return false;
    out.releaseDescriptor();
    bool written = false;
    try {
        QPDFWriter writer(target, targetPath.c_str(), file, false);
        writer.setMinimumPDFVersion(source.getPDFVersion(), source.getExtensionLevel());
        writer.write();
        // A warning while writing means some object could not be read as it was. A write
        // the disk refused inside the writer's own flush shows only in the stream's error
        // flag: the buffer it could not write is gone, so a later fflush succeeds.
        written = !target.anyWarnings() && !source.anyWarnings() && std::fflush(file) == 0 && !std::ferror(file) &&
                  ::fsync(fd) == 0;
    } catch (...) {
        std::fclose(file);
        throw;
    }
    if (std::fclose(file) != 0) written = false;
    return written && out.commit(targetPath, targetInfo);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t MergePDF(const char16_t* source,
                                                                        const char16_t* target,
                                                                        std::int32_t insertAtBeginning) {
    auto sourcePath = pathOf(source);
    auto targetPath = pathOf(target);
    if (!sourcePath || !targetPath) return 0;
    try {
        return merge(*sourcePath, *targetPath, insertAtBeginning != 0) ? 1 : 0;
    } catch (...) {
        // Nothing may cross the library boundary but the result.
        return 0;
    }
}
