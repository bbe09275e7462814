// Texts inside the program are UTF-8; files and the tester use the Simplified
// Chinese code page 936 (GBK), where "μ", "±" and the full-width colon are
// two bytes each.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rugolens {

// UTF-8 to GBK. A character GBK cannot hold, and a malformed UTF-8 sequence,
// becomes '?' (one per character or per bad byte).
std::string Utf8ToGbk(std::string_view utf8);

// GBK to UTF-8. A byte sequence that is not GBK becomes '?' (one per bad byte).
std::string GbkToUtf8(std::string_view gbk);

// True for well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view text);

// GBK to UTF-8 when every byte sequence is GBK; nullopt otherwise.
std::optional<std::string> GbkToUtf8Exactly(std::string_view gbk);

}  // namespace rugolens
