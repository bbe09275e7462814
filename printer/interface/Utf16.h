// The printer's records hold UTF-16 texts; Linux paths are UTF-8 bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace scrivex {

// UTF-16 to UTF-8; nothing when the text holds a lone surrogate.
std::optional<std::string> utf8Of(std::u16string_view text);

// UTF-8 to UTF-16; nothing when the bytes are not well-formed UTF-8.
std::optional<std::u16string> utf16Of(std::string_view text);

}  // namespace scrivex
