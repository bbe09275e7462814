/*
 * Reads a whole regular file into bytes in 64 KiB chunks. It fails for a path that is not a
 * regular file or cannot be opened, for data that grows past limit, and for a read error.
 */
#include "report/ReportFiles.h"

#include <fstream>

namespace rugolens::report {

bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, size_t limit) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.clear();
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes.size() > limit) return false;
    }
    return !in.bad();
}

}  // namespace rugolens::report
