// Whole-file reads and writes for the files layer; errors are FileError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rugolens {

// At most maxBytes bytes from the start of the file. Only a regular file is
// read: a folder, a named pipe or a device is refused without waiting.
// Throws FileError(OpenFailed, ReadFailed).
std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t maxBytes);

// Creates or replaces the file with the bytes. The old file is replaced only
// once the new one is complete on the disk; on failure it stays as it was.
// Throws FileError(CreateFailed, WriteFailed).
void WriteFileBytes(const std::string& path, std::string_view bytes);

} // namespace rugolens
