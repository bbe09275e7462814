// A small JSON writer for the command-line tool's machine-readable output.
// Numbers are written in their shortest form that reads back to the same
// double; NaN and infinities, which JSON cannot carry, become null. Texts are
// UTF-8 and written as they are, with quotes, backslashes and control
// characters escaped.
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
        for (const char c : s) {
            const auto u = static_cast<unsigned char>(c);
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
        }
        out_ += '"';
    }

    std::string& out_;
    bool first_ = true;
    bool afterKey_ = false;
};

}  // namespace rugolens::cli
