// Public interface of the merge library libScrivex3.so, which the interface
// driver loads by path when a job is appended to or inserted into an existing
// PDF file.
#pragma once

#include <cstdint>

extern "C" {

// Puts the pages of `source` after the pages of `target` (insertAtBeginning
// zero) or before them (nonzero) and leaves the result in `target`. Both paths
// are NUL-terminated UTF-16. Returns nonzero on success.
//
// The result is written to a new file beside the target and renamed over it
// only when complete, so on failure the target is exactly as it was. The
// source is never changed; deleting it is the caller's business. Encrypted or
// unreadable files, and a target that is a symbolic link or not a regular
// file, fail.
std::int32_t MergePDF(const char16_t* source, const char16_t* target, std::int32_t insertAtBeginning);

// The type to cast the symbol to after dlsym("MergePDF").
using MergePdfFunction = std::int32_t (*)(const char16_t*, const char16_t*, std::int32_t);
}
