// Writing the report's files without destroying what was there: the bytes go
// to a temporary file beside the target, which then replaces it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace rugolens::report {

// The error of the first step that failed, or none; `what` tells which step
// and path. The target is unchanged after a failure.
std::error_code WriteFileReplacing(const std::filesystem::path& target, std::string_view bytes,
                                   std::string* what = nullptr);

// A file's bytes; nullopt-like failure is an empty result with `ok` false.
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes, size_t limit = 16u << 20);

}  // namespace rugolens::report
