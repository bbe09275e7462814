// Whole-file reads and writes for the files layer; errors are FileError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rugolens {

// At most maxBytes bytes from the start of the file.
// Throws FileError(OpenFailed, ReadFailed).
std::vector<uint8_t> ReadFileBytes(const std::string& path, size_t maxBytes);

// Creates or replaces the file with the bytes. The old file is replaced only
// once the new one is complete on the disk; on failure it stays as it was.
// Throws FileError(CreateFailed, WriteFailed).
void WriteFileBytes(const std::string& path, std::string_view bytes);

} // namespace rugolens
