// Document names come from any printing application. Whatever the name, the
// stem must be a single, visible Linux file name that ".pdf" still fits into,
// and text that is valid UTF-8 must survive the trip through UTF-16.
#include "printer/interface/OutputFile.h"
#include "printer/interface/Utf16.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string name;
    for (std::size_t i = 0; i + 1 < size; i += 2) name += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    std::u16string stem = scrivex::fileNameStem(name);
    Check(!stem.empty() && stem[0] != u'.');
    for (char16_t c : stem) Check(c >= 0x20 && std::u16string_view(u"\"*/:<>?\\|").find(c) == std::u16string_view::npos);
    auto file = scrivex::utf8Of(stem + u".pdf");
    Check(file.has_value() && file->size() <= 255);

    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (auto wide = scrivex::utf16Of(bytes)) Check(scrivex::utf8Of(*wide) == bytes);
    return 0;
}
