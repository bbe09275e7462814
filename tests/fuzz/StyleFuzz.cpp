// Style files from anywhere: reading never fails hard, and what was read
// writes out and reads back as the same style.
#include "report/StyleFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace rugolens;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const report::TStyleRead read = report::ReadStyle(IniFile::FromText(text));
    if (read.Style.PageCount < 0 || read.Style.PageCount > report::kMaxStylePages) std::abort();
    for (const report::TStyleItem& item : read.Style.Items) {
        if (!report::IsItemKind(item.ClassId) || item.PageNumber < 0 || item.PageNumber >= read.Style.PageCount ||
            item.Width < 0 || item.Height < 0)
            std::abort();
    }
    const report::TStyleRead again = report::ReadStyle(IniFile::FromText(report::StyleText(read.Style)));
    if (!again.Problem.empty() || !(again.Style == read.Style)) std::abort();
    return 0;
}
