// The files a print-server job touches on its user's behalf: files the user
// names (settings, attachments), read without ever waiting on a pipe or a
// device, and the names the job's output may take.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace scrivex::cups {

struct UserFile {
    std::string bytes;
    std::string error;  // empty when read; else what failed, naming the file
};

// The whole of the regular file at `path`, read with the caller's rights. A
// FIFO, device, socket or folder is refused at once (the open never waits),
// and so is a file larger than `limit` bytes.
UserFile readUserFile(const std::string& path, std::uint64_t limit);

// `utf8` cut at a character boundary to at most `maxBytes` bytes.
std::string cutAtCharacter(std::string_view utf8, std::size_t maxBytes);

// The longest start of `stem` (UTF-16, as the settings hold names) that keeps
// whole characters and fits both `maxUnits` UTF-16 units and `maxBytes` UTF-8
// bytes.
std::u16string fittingStem(std::u16string_view stem, std::size_t maxUnits, std::size_t maxBytes);

// For an existing "folder/Name.pdf": the first of "folder/Name (2).pdf",
// "folder/Name (3).pdf", ... that nothing has taken, its name cut so that it
// fits one name of the file system. Nothing when all up to 9999 are taken.
std::optional<std::string> nextFreeName(const std::string& target);

}  // namespace scrivex::cups
