// Files embedded into the document at its end: a name tree of file specifications
// under the catalog's /Names, each with its embedded file stream, and the viewer
// asked to open its attachment panel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scrivex {

class PdfDocument;

class AttachmentSet {
public:
    // Keeps the paths (UTF-16) that name readable regular files; others are left out
    // so that nothing in the document points at a file that is not there.
    explicit AttachmentSet(const std::vector<std::u16string>& paths);

    bool empty() const { return files_.empty(); }
    std::size_t size() const { return files_.size(); }

    // The names dictionary as object `namesNumber`, then a file dictionary and
    // an embedded file stream per file.
    void write(PdfDocument& doc, std::uint32_t namesNumber) const;

private:
    struct File {
        std::string path;      // as the file system takes it (UTF-8)
        std::u16string name;   // file name without directory
    };
    std::vector<File> files_;
};

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8Of(std::u16string_view text);

} // namespace scrivex
