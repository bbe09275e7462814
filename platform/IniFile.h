// INI files as the program has always kept them: "[section]" lines and
// "key=value" lines, looked up without regard to case. Values are bytes
// (SysCfg.ini and the style files are GBK); the caller converts text.
//
// Reading is tolerant: comment lines (';' or '#'), blank lines, lines without
// '=' and keys before the first section are skipped; a missing file reads as
// empty. Writing keeps the file's other lines, comments included.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rugolens {

class IniFile {
public:
    IniFile() = default;
    // Reads `path`; a file that cannot be read gives an empty INI.
    explicit IniFile(const std::filesystem::path& path);

    static IniFile FromText(std::string_view text);

    bool Loaded() const { return loaded_; }
    const std::filesystem::path& Path() const { return path_; }

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // The value with blanks around it removed, or nullopt when the key is absent.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;
    // A whole decimal (or "0x"/"$" hexadecimal) integer; anything else, an
    // absent key or a value out of range gives `fallback`.
    int ReadInteger(std::string_view section, std::string_view key, int fallback) const;

    // Changes or adds the key, adding the section at the end when missing.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void EraseKey(std::string_view section, std::string_view key);

    std::string Text() const;
    // Writes to the file it was read from (or `path`); false when that fails.
    bool Save() const;
    bool SaveAs(const std::filesystem::path& path) const;

private:
    struct Line {
        std::string raw;      // the line as read, without its line end
        std::string section;  // for section headers: the name
        std::string key;      // for key lines: the key
        std::string value;    // for key lines: the value
        enum Kind { Other, Section, Key } kind = Other;
    };
    void Parse(std::string_view text);
    // Index of the section header, or npos.
    size_t FindSection(std::string_view section) const;
    // Index of the key line inside the section, or npos.
    size_t FindKey(std::string_view section, std::string_view key) const;

    std::vector<Line> lines_;
    std::filesystem::path path_;
    bool loaded_ = false;
    std::string lineEnd_ = "\r\n";
};

// Parses a whole integer the way the configuration values are written.
std::optional<int> ParseIniInteger(std::string_view text);

}  // namespace rugolens
