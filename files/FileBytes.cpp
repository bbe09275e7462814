#include "files/FileBytes.h"

#include "files/FileError.h"
#include "platform/SafeFile.h"

#include <filesystem>
#include <fstream>

namespace rugolens {

std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t maxBytes) {
    std::error_code ec;
    std::ifstream in(path, std::ios::binary);
    if (!in || std::filesystem::is_directory(path, ec))
        throw FileError(FileErrorCode::OpenFailed, path, "Cannot open file");
    std::vector<uint8_t> bytes(maxBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(maxBytes));
    if (in.bad())
        throw FileError(FileErrorCode::ReadFailed, path, "Cannot read file");
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
    SafeFileWriter file;
    if (!file.Open(path))
        throw FileError(FileErrorCode::CreateFailed, path, "Cannot create file (" + file.error().message() + ")");
    if (!file.Write(bytes) || !file.Commit())
        throw FileError(FileErrorCode::WriteFailed, path, "Cannot write file (" + file.error().message() + ")");
}

} // namespace rugolens
