#include "platform/Encoding.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace rugolens {

namespace {

// Length of the UTF-8 sequence starting with `lead`, 1 for a stray byte.
size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// Converts with iconv; on a byte sequence the target cannot take, writes '?'
// and skips the offending character (`skip` says how many input bytes it has).
template <typename Skip>
std::string Convert(const char* to, const char* from, std::string_view in, Skip skip) {
    std::string out;
    if (in.empty()) return out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter on this system: keep ASCII, mark the rest.
        for (unsigned char c : in) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
        return out;
    }
    out.reserve(in.size() * 2);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a sequence cut off at the end): replace and go on.
        out.push_back('?');
        const size_t n = std::min(inLeft, skip(reinterpret_cast<unsigned char*>(inPtr), inLeft));
        inPtr += n;
        inLeft -= n;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
    return Convert("CP936", "UTF-8", utf8, [](const unsigned char* p, size_t left) -> size_t {
        // A whole, well-formed character the target lacks is skipped as one;
        // a malformed sequence one byte at a time.
        const size_t n = Utf8SequenceLength(p[0]);
        if (n > left) return 1;
        for (size_t i = 1; i < n; ++i)
            if ((p[i] & 0xC0) != 0x80) return 1;
        return n;
    });
}

std::string GbkToUtf8(std::string_view gbk) {
    return Convert("UTF-8", "CP936", gbk, [](const unsigned char*, size_t) -> size_t { return 1; });
}

bool IsUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(lead);
        if (length == 1 || text.size() - i < length) return false;
        char32_t c = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            c = (c << 6) | (next & 0x3F);
        }
        const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::optional<std::string> GbkToUtf8Exactly(std::string_view gbk) {
    // The converter writes '?' for what is not GBK; a '?' it wrote is one
    // more than the text had.
    std::string utf8 = GbkToUtf8(gbk);
    if (std::count(utf8.begin(), utf8.end(), '?') != std::count(gbk.begin(), gbk.end(), '?')) return std::nullopt;
    return utf8;
}

}  // namespace rugolens
