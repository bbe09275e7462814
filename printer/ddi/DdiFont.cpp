// Fonts for the drawing interface: the file found through fontconfig, the
// metrics a driver asks for read through FreeType.
#include "printer/ddi/DdiObjects.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <tuple>

namespace ddi {

namespace {

// Decodes by lead byte: below 0x80 one byte, 110xxxxx two, 1110xxxx three, anything else four,
// each following byte adding its low six bits; "é" (C3 A9) gives 0x03, then (0x03 << 6) | 0x29 =
// 0xE9. Bytes past the end of the string are not read, so a sequence cut short keeps only the bits
// gathered.
std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c >> 5) == 6) { cp = c & 0x1F; n = 2; }
        else if ((c >> 4) == 14) { cp = c & 0x0F; n = 3; }
        else { cp = c & 0x07; n = 4; }
        for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        // Code points above 0xFFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

// The installed fonts, loaded once per process and released at its end.
class FontConfiguration {
public:
    ~FontConfiguration() {
        if (config_) FcConfigDestroy(config_);
    }
    // Loads on the first call only, under call_once, so concurrent first callers wait for one
    // load; a failed load stays null for every later call.
    FcConfig* get() {
        std::call_once(once_, [this] { config_ = FcInitLoadConfigAndFonts(); });
        return config_;
    }

private:
    std::once_flag once_;
    FcConfig* config_ = nullptr;
};

FontConfiguration fontConfiguration;

// The bytes of font files in use, shared by every font made from the same
// file (each size of a face is a font of its own): a file is read once while
// any of its fonts lives. A file changed on disk since (size, time, inode) is
// read again.
class FontFiles {
public:
    // Opens and stats before taking the lock; a cache hit needs an equal identity and bytes that
    // some font still holds, since the map keeps only weak references. Null for a path that cannot
    // be opened or is not a regular file.
    std::shared_ptr<const std::vector<std::uint8_t>> bytesOf(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        const Identity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = files_.find(path);
        if (found != files_.end() && found->second.identity == identity) {
            if (auto bytes = found->second.bytes.lock()) {
                ::close(fd);
                return bytes;
            }
        }
        // Sized from the stat; a read interrupted by a signal is retried, any other error or end
        // of file stops the loop, and the buffer is cut to what was read. The new entry replaces a
        // stale one for the path.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, bytes->size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        bytes->resize(done);
        files_[path] = {identity, bytes};
        return bytes;
    }

private:
    using Identity = std::tuple<dev_t, ino_t, off_t, time_t, long>;
    struct Entry {
        Identity identity;
        std::weak_ptr<const std::vector<std::uint8_t>> bytes;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> files_;
};

FontFiles fontFiles;

} // namespace

std::unique_ptr<Font> Font::fromFile(const std::string& path, int index, double emPixels) {
    auto bytes = fontFiles.bytesOf(path);
    if (!bytes || bytes->empty()) return nullptr;
    std::unique_ptr<Font> font = fromMemory(std::move(bytes), index, emPixels);
    if (font) font->filePath = path;
    return font;
}

std::unique_ptr<Font> Font::fromBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index,
                                      std::u16string family, double emPixels) {
    // The family must be non-empty because it replaces the name read from the file.
    if (!bytes || bytes->empty() || family.empty()) return nullptr;
    std::unique_ptr<Font> font = fromMemory(std::move(bytes), index, emPixels);
    if (!font) return nullptr;
    font->family_ = std::move(family);
    // familyName points into family_, so it must be set again whenever family_ changes, as
    // makeVertical also does.
    font->ifi_.familyName = font->family_.c_str();
    // Its text always goes as Unicode, whatever character map the file has.
    font->ifi_.jWinCharSet = 0;
    font->flFontType |= FO_PRIVATE_FILE;
    return font;
}

std::unique_ptr<Font> Font::fromMemory(std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index,
                                       double emPixels) {
    // Each call makes its own FreeType library and face and frees both before returning; the font
    // keeps the shared bytes and the values copied out, and advances and glyphIndexes reopen the
    // face from those bytes. A face FreeType cannot open leaves the result null.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return nullptr;
    FT_Face face = nullptr;
    std::unique_ptr<Font> font;
    if (!FT_New_Memory_Face(library, bytes->data(), static_cast<FT_Long>(bytes->size()), index, &face)) {
        font.reset(new Font);
        font->file_ = bytes;
        font->faceIndex = index;
        font->family_ = fromUtf8(face->family_name ? face->family_name : "");
        IFIMETRICS& ifi = font->ifi_;
        // Defaults for a face without an OS/2 table: weight 400, no selection flags and FreeType's
        // ascender; an OS/2 table overrides all three.
        ifi.usWinWeight = 400;
        ifi.fsSelection = 0;
        ifi.jWinCharSet = 0;      // ANSI: text outside it goes as Unicode
        // 1 for fixed-width faces, 2 otherwise.
        ifi.jWinPitchAndFamily = FT_IS_FIXED_WIDTH(face) ? 1 : 2;
        ifi.fwdUnitsPerEm = static_cast<FWORD>(face->units_per_EM);
        ifi.fwdWinAscender = static_cast<FWORD>(face->ascender);
        ifi.flInfo = FT_IS_FIXED_WIDTH(face) ? FLONG(FM_INFO_OPTICALLY_FIXED_PITCH) : FLONG(0);
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
            ifi.usWinWeight = os2->usWeightClass;
            ifi.fsSelection = os2->fsSelection;
            ifi.fwdWinAscender = static_cast<FWORD>(os2->usWinAscent);
        }
        // A Windows symbol character map (platform 3, encoding 0) anywhere in the face switches
        // jWinCharSet from 0 to 2; fromBytes sets it back to 0.
        for (int i = 0; i < face->num_charmaps; ++i)
            if (face->charmaps[i]->platform_id == 3 && face->charmaps[i]->encoding_id == 0) ifi.jWinCharSet = 2;
        font->iUniq = newUniqForSurface();
        // Horizontal faces get odd numbers and makeVertical the next even one: index 0 gives 1 and
        // 2, index 1 gives 3 and 4.
        font->iFace = static_cast<ULONG>(2 * index + 1);
        font->cxMax = 0;
        font->flFontType = (FT_IS_SFNT(face) ? FLONG(FO_TYPE_TRUETYPE) : FLONG(0));
        font->emPixels_ = emPixels;
        // 32 pixels to a 2048-unit em gives 0.015625 on both axes; a face with zero units per em
        // gets scale 0 instead of a division by zero.
        double scale = face->units_per_EM ? emPixels / face->units_per_EM : 0;
        font->transform_.matrix = {static_cast<FLOATL>(scale), 0, 0, static_cast<FLOATL>(scale), 0, 0};
        font->ifi_.familyName = font->family_.c_str();
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return font;
}

std::unique_ptr<Font> Font::fromFamily(const std::string& family, double emPixels, bool bold, bool italic) {
    FcConfig* config = fontConfiguration.get();
    if (!config) return nullptr;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Configuration substitutions, then defaults, fill the pattern before FcFontMatch compares
    // fonts against it.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    std::unique_ptr<Font> font;
    FcChar8* file = nullptr;
    FcChar8* matchedFamily = nullptr;
    int index = 0;
    // A font standing in under another family would print other glyphs than
    // the caller measured with: only the family asked for is taken.
    bool sameFamily = false;
    // A match can carry several family names; any one equal to the request, ignoring case, is
    // enough.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &matchedFamily) == FcResultMatch; ++i)
        if (FcStrCmpIgnoreCase(matchedFamily, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) sameFamily = true;
    if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        // The file string belongs to match, so the font is made before match is destroyed.
        font = fromFile(reinterpret_cast<const char*>(file), index, emPixels);
    }
    FcPatternDestroy(match);
    return font;
}

std::vector<double> Font::advances(std::u16string_view text) const {
    // Characters whose glyph fails to load, or all of them if FreeType cannot open the face, keep
    // an advance of 0.
    std::vector<double> out(text.size(), 0.0);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return out;
    FT_Face face = nullptr;
    if (!FT_New_Memory_Face(library, file_->data(), static_cast<FT_Long>(file_->size()), faceIndex, &face)) {
        const double scale = face->units_per_EM ? emPixels_ / face->units_per_EM : 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            FT_UInt glyph = FT_Get_Char_Index(face, text[i]);
            // FT_LOAD_NO_SCALE leaves the advance in font units, scaled here: 1024 units at 32
            // pixels to a 2048-unit em is 16 pixels.
            if (!FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE)) out[i] = face->glyph->advance.x * scale;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

std::vector<HGLYPH> Font::glyphIndexes(std::u16string_view text) const {
    std::vector<HGLYPH> out(text.size(), 0);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return out;
    FT_Face face = nullptr;
    if (!FT_New_Memory_Face(library, file_->data(), static_cast<FT_Long>(file_->size()), faceIndex, &face)) {
        // One lookup per UTF-16 unit; FreeType returns 0 for a character the map lacks, and every
        // entry stays 0 if the face cannot be opened.
        for (std::size_t i = 0; i < text.size(); ++i) out[i] = FT_Get_Char_Index(face, text[i]);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return out;
}

void Font::makeVertical() {
    // Returns at once if the family already starts with '@', so a second call adds no second
    // prefix.
    if (!family_.empty() && family_[0] == u'@') return;
    family_.insert(family_.begin(), u'@');
    ifi_.familyName = family_.c_str();
    iFace = static_cast<ULONG>(2 * faceIndex + 2);
}

void Font::simulate(bool bold, bool italic) {
    // Both simulation bits are cleared first, so a later call replaces an earlier one while the
    // TrueType and private-file flags stay.
    flFontType &= ~(FO_SIM_BOLD | FO_SIM_ITALIC);
    if (bold) flFontType |= FO_SIM_BOLD;
    if (italic) flFontType |= FO_SIM_ITALIC;
}

} // namespace ddi
