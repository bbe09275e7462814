// Reading the report's side files.
#pragma once

#include <filesystem>
#include <string>

#include <system_error>

namespace rugolens::report {

// A file's bytes; nullopt-like failure is an empty result with `ok` false.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, size_t limit = 16u << 20);

}  // namespace rugolens::report
