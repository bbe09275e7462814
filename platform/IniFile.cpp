#include "platform/IniFile.h"

#include "platform/SafeFile.h"

#include <cctype>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>

namespace rugolens {

namespace {

constexpr size_t npos = static_cast<size_t>(-1);

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::optional<int> ParseIniInteger(std::string_view text) {
    std::string_view s = Trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (s.size() > 1 && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    int64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return std::nullopt;
        v = v * base + d;
        if (v > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max() || v < std::numeric_limits<int>::min()) return std::nullopt;
    return static_cast<int>(v);
}

IniFile::IniFile(const std::filesystem::path& path) : path_(path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::ostringstream text;
    text << in.rdbuf();
    loaded_ = true;
    Parse(text.str());
}

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    ini.loaded_ = true;
    ini.Parse(text);
    return ini;
}

void IniFile::Parse(std::string_view text) {
    lines_.clear();
    if (text.find("\r\n") == std::string_view::npos && text.find('\n') != std::string_view::npos)
        lineEnd_ = "\n";
    // A byte-order mark from an editor is not part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        start = end + 1;

        Line line;
        line.raw = std::string(raw);
        const std::string_view t = Trim(raw);
        if (t.empty() || t.front() == ';' || t.front() == '#') {
            // comment or blank
        } else if (t.front() == '[') {
            const size_t close = t.find(']');
            if (close != std::string_view::npos) {
                line.kind = Line::Section;
                line.section = std::string(Trim(t.substr(1, close - 1)));
            }
        } else if (const size_t eq = t.find('='); eq != std::string_view::npos && eq > 0) {
            line.kind = Line::Key;
            line.key = std::string(Trim(t.substr(0, eq)));
            line.value = std::string(Trim(t.substr(eq + 1)));
        }
        lines_.push_back(std::move(line));
    }
}

size_t IniFile::FindSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Section && EqualNoCase(lines_[i].section, section)) return i;
    return npos;
}

size_t IniFile::FindKey(std::string_view section, std::string_view key) const {
    // The first section of that name wins, as does the first key inside it.
    const size_t s = FindSection(section);
    if (s == npos) return npos;
    for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
        if (lines_[i].kind == Line::Key && EqualNoCase(lines_[i].key, key)) return i;
    return npos;
}

bool IniFile::SectionExists(std::string_view section) const { return FindSection(section) != npos; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindKey(section, key) != npos;
}

std::optional<std::string> IniFile::Find(std::string_view section, std::string_view key) const {
    const size_t i = FindKey(section, key);
    if (i == npos) return std::nullopt;
    return lines_[i].value;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    auto v = Find(section, key);
    return v ? *v : std::string(fallback);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const {
    auto v = Find(section, key);
    if (!v) return fallback;
    return ParseIniInteger(*v).value_or(fallback);
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    Line line;
    line.kind = Line::Key;
    line.key = std::string(Trim(key));
    line.value = std::string(Trim(value));
    line.raw = line.key + "=" + line.value;
    if (const size_t i = FindKey(section, key); i != npos) {
        lines_[i] = std::move(line);
        return;
    }
    size_t s = FindSection(section);
    if (s == npos) {
        Line header;
        header.kind = Line::Section;
        header.section = std::string(section);
        header.raw = "[" + header.section + "]";
        lines_.push_back(std::move(header));
        lines_.push_back(std::move(line));
        return;
    }
    // After the section's last key, before blank lines that separate it from the next.
    size_t at = s + 1;
    for (size_t i = s + 1; i < lines_.size() && lines_[i].kind != Line::Section; ++i)
        if (lines_[i].kind == Line::Key) at = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void IniFile::EraseKey(std::string_view section, std::string_view key) {
    if (const size_t i = FindKey(section, key); i != npos)
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
}

std::string IniFile::Text() const {
    std::string out;
    for (const Line& l : lines_) {
        out += l.raw;
        out += lineEnd_;
    }
    return out;
}

bool IniFile::Save() const { return !path_.empty() && SaveAs(path_); }

bool IniFile::SaveAs(const std::filesystem::path& path) const {
    return !WriteFileSafely(path, Text());
}

}  // namespace rugolens
