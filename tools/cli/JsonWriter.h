// A small JSON writer for the command-line tool's machine-readable output.
// Numbers are written in their shortest form that reads back to the same
// double; NaN and infinities, which JSON cannot carry, become null. Texts are
// written as UTF-8 with quotes, backslashes and control characters escaped;
// a byte that is not part of valid UTF-8 (a file name or a date in another
// encoding) becomes U+FFFD, so every line stays valid JSON.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace rugolens::cli {

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void BeginObject() { Open('{'); }
    void EndObject() { Close('}'); }
    void BeginArray() { Open('['); }
    void EndArray() { Close(']'); }

    // The name of the next member of an object.
    void Key(std::string_view name) {
        Separate();
        Quoted(name);
        out_ += ':';
        afterKey_ = true;
    }

    void Number(double v) {
        Separate();
        if (!std::isfinite(v)) {
            out_ += "null";
            return;
        }
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        out_.append(buffer, r.ptr);
    }
    void Integer(int64_t v) {
        Separate();
        char buffer[24];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        out_.append(buffer, r.ptr);
    }
    void String(std::string_view s) {
        Separate();
        Quoted(s);
    }
    void Numbers(std::span<const double> values) {
        BeginArray();
        for (double v : values) Number(v);
        EndArray();
    }

    template <class T>
    void Member(std::string_view name, T value) {
        Key(name);
        if constexpr (std::is_floating_point_v<T>) Number(value);
        else if constexpr (std::is_integral_v<T>) Integer(value);
        else String(value);
    }

private:
    void Open(char c) {
        Separate();
        out_ += c;
        first_ = true;
    }
    void Close(char c) {
        out_ += c;
        first_ = false;
    }
    // The comma between two values of an array or two members of an object.
    void Separate() {
        if (afterKey_) {
            afterKey_ = false;
            return;
        }
        if (!first_) out_ += ',';
        first_ = false;
    }
    void Quoted(std::string_view s) {
        out_ += '"';
        for (size_t i = 0; i < s.size();) {
            const char c = s[i];
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x80) {
                const size_t n = Utf8Length(s.substr(i));
                if (n == 0) {
                    out_ += "\xEF\xBF\xBD";  // U+FFFD for the stray byte
                    ++i;
                } else {
                    out_.append(s.substr(i, n));
                    i += n;
                }
                continue;
            }
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (u < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out_ += "\\u00";
                out_ += hex[u >> 4];
                out_ += hex[u & 15];
            } else {
                out_ += c;
            }
            ++i;
        }
        out_ += '"';
    }
    // The length of the well-formed UTF-8 sequence `s` starts with (2 to 4),
    // or 0: no overlong forms, no surrogates, nothing beyond U+10FFFF.
    static size_t Utf8Length(std::string_view s) {
        const auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
        const unsigned char lead = at(0);
        const size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4                                 ? 4
                                                                                        : 0;
        if (n == 0 || s.size() < n) return 0;
        for (size_t k = 1; k < n; ++k)
            if ((at(k) & 0xC0) != 0x80) return 0;
        const unsigned char second = at(1);
        if (lead == 0xE0 && second < 0xA0) return 0;   // overlong
        if (lead == 0xED && second >= 0xA0) return 0;  // surrogate
        if (lead == 0xF0 && second < 0x90) return 0;   // overlong
        if (lead == 0xF4 && second >= 0x90) return 0;  // beyond U+10FFFF
        return n;
    }

    std::string& out_;
    bool first_ = true;
    bool afterKey_ = false;
};

}  // namespace rugolens::cli
