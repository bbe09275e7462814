#include "pdfengine/Attachments.h"

#include "pdfengine/PdfDate.h"
#include "pdfengine/PdfDocument.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivex {

std::string utf8Of(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t k = 0; k < s.size(); ++k) {
        std::uint32_t c = s[k];
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < s.size() && s[k + 1] >= 0xDC00 && s[k + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[k + 1] - 0xDC00);
            ++k;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        rugolens::AppendUtf8(out, c);
    }
    return out;
}

namespace {

// Opens a regular file for reading without blocking on fifos and devices; -1 otherwise.
int openRegular(const std::string& path, struct stat* st) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The file name in single bytes: Latin-1 as it is, anything else "?".
std::string singleByteName(std::u16string_view name) {
    std::string out;
    for (char16_t c : name) out += (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) ? static_cast<char>(c) : '?';
    return out;
}

std::u16string asciiToUtf16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

} // namespace

AttachmentSet::AttachmentSet(const std::vector<std::u16string>& paths) {
    for (const auto& p : paths) {
        if (p.empty()) continue;
        File f;
        f.path = utf8Of(p);
        struct stat st {};
        int fd = openRegular(f.path, &st);
        if (fd < 0) continue;
        ::close(fd);
        std::size_t slash = p.find_last_of(u'/');
        f.name = slash == std::u16string::npos ? p : p.substr(slash + 1);
        files_.push_back(std::move(f));
    }
}

void AttachmentSet::write(PdfDocument& doc, std::uint32_t namesNumber) const {
    if (files_.empty() || !namesNumber) return;
    OutputStream& out = doc.stream();

    // A name tree's keys must be in order: "Untitled Object 10" sorts before "... 2".
    struct Entry {
        std::string key;
        std::size_t index;
    };
    std::vector<Entry> entries;
    for (std::size_t k = 0; k < files_.size(); ++k) entries.push_back({"Untitled Object " + std::to_string(k + 1), k});
    std::vector<Entry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

    std::vector<std::uint32_t> specs(files_.size());
    doc.beginObject(namesNumber, false);
    out.write("<<\r\n/EmbeddedFiles\r\n<</Names\r\n[");
    for (const Entry& e : sorted) {
        out.writeUnicodeText(asciiToUtf16(e.key), namesNumber, 0);
        specs[e.index] = doc.newObjectNumber();
        out.writeReference(specs[e.index]);
    }
    out.write("]\r\n>>\r\n>>\r\n");
    doc.endObject();

    std::vector<std::uint32_t> streams(files_.size());
    for (std::size_t k = 0; k < files_.size(); ++k) {
        const File& f = files_[k];
        const std::uint32_t n = specs[k];
        doc.beginObject(n, false);
        out.write("<<\r\n/F ");
        out.writeTextString("(" + singleByteName(f.name) + ")", n, 0);
        out.write("\r\n/UF ");
        out.writeUnicodeText(f.name, n, 0);
        streams[k] = doc.newObjectNumber();
        out.writeFormatted("\r\n/EF\r\n<<\r\n/F %u 0 R\r\n>>/Desc()\r\n/Type/Filespec\r\n>>\r\n", streams[k]);
        doc.endObject();
    }

    std::vector<std::uint8_t> block(std::size_t{1} << 20);
    for (std::size_t k = 0; k < files_.size(); ++k) {
        const std::uint32_t e = streams[k];
        struct stat st {};
        int fd = openRegular(files_[k].path, &st);
        std::uint64_t size = fd >= 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        std::uint32_t length = doc.newObjectNumber();
        doc.beginObject(e, false);
        out.writeFormatted("<<\r\n/DL %llu\r\n/Length %u 0 R\r\n/Params<<\r\n/Size %llu\r\n/ModDate ",
                           static_cast<unsigned long long>(size), length, static_cast<unsigned long long>(size));
        out.writeTextString(formatPdfDate(localTimeOf(fd >= 0 ? static_cast<std::int64_t>(st.st_mtime) : engineTime())), e, 0);
        out.write("\r\n>>\r\n/Filter /FlateDecode\r\n>>\r\nstream\r\n");
        std::uint64_t start = doc.beginStreamData(e, FilterMode::Flate);
        // The file changed since it was listed: what can be read of its old size goes in.
        std::uint64_t left = size;
        while (fd >= 0 && left > 0) {
            ssize_t got = ::read(fd, block.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size())));
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (got <= 0) break;
            out.write(block.data(), static_cast<std::size_t>(got));
            left -= static_cast<std::uint64_t>(got);
        }
        if (fd >= 0) ::close(fd);
        doc.endStreamData(length, start);
    }
}

} // namespace scrivex
