#include "pdfengine/SystemFonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace scrivex {

namespace {

// Larger files are not fonts anyone prints with.
constexpr off_t kMaxFontFile = off_t{1} << 28;

// fontconfig's configuration, loaded once per process on first use and used under
// the lock, and released when the library is unloaded. fontconfig itself is not
// finalised: other libraries of the process may still be using it.
std::mutex gFontconfigLock;

class Fontconfig {
public:
    ~Fontconfig() {
        if (!config_) return;
        FcConfigDestroy(config_);
    }
    FcConfig* get() {
        if (!loaded_) {
            loaded_ = true;
            config_ = FcInitLoadConfigAndFonts();
        }
        return config_;
    }

private:
    bool loaded_ = false;
    FcConfig* config_ = nullptr;
};

Fontconfig gFontconfig;

FcConfig* fontconfig() { return gFontconfig.get(); }

bool readWholeFile(const char* path, std::vector<std::uint8_t>& bytes) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxFontFile;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ok = got == bytes.size();
    }
    ::close(fd);
    return ok;
}

bool equalNoCase(const char* a, const std::string& b) {
    if (!a) return false;
    std::size_t n = std::strlen(a);
    if (n != b.size()) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) != std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

// Only outline fonts whose tables can be embedded.
bool embeddableFormat(FcPattern* p) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(p, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    auto f = reinterpret_cast<const char*>(format);
    return std::strcmp(f, "TrueType") == 0 || std::strcmp(f, "CFF") == 0;
}

bool namedAsRequested(FcPattern* p, const FontRequest& r) {
    FcChar8* s = nullptr;
    if (!r.postScriptName.empty() && FcPatternGetString(p, FC_POSTSCRIPT_NAME, 0, &s) == FcResultMatch &&
        reinterpret_cast<const char*>(s) == r.postScriptName)
        return true;
    for (int k = 0; FcPatternGetString(p, FC_FAMILY, k, &s) == FcResultMatch; ++k)
        if (equalNoCase(reinterpret_cast<const char*>(s), r.family)) return true;
    return false;
}

std::optional<FontFileData> load(FcPattern* p) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
    if (FcPatternGetInteger(p, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    FontFileData data;
    data.entry = static_cast<std::uint32_t>(index) & 0xFFFF;  // the high bits name a variation instance
    if (!readWholeFile(reinterpret_cast<const char*>(file), data.bytes)) return std::nullopt;
    return data;
}

const char* languageOf(std::uint8_t charSet) {
    switch (charSet) {
    case 128: return "ja";
    case 129:
    case 130: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    default: return nullptr;
    }
}

std::optional<FontFileData> byPostScriptName(FcConfig* config, const FontRequest& r) {
    if (r.postScriptName.empty()) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(r.postScriptName.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FONTFORMAT, nullptr);
    FcFontSet* set = FcFontList(config, pattern, objects);
    std::optional<FontFileData> found;
    if (set) {
        // Several files may carry the name; take the first by path so the choice is stable.
        std::vector<FcPattern*> usable;
        for (int k = 0; k < set->nfont; ++k)
            if (embeddableFormat(set->fonts[k])) usable.push_back(set->fonts[k]);
        std::sort(usable.begin(), usable.end(), [](FcPattern* a, FcPattern* b) {
            FcChar8 *fa = nullptr, *fb = nullptr;
            FcPatternGetString(a, FC_FILE, 0, &fa);
            FcPatternGetString(b, FC_FILE, 0, &fb);
            return std::strcmp(reinterpret_cast<const char*>(fa), reinterpret_cast<const char*>(fb)) < 0;
        });
        for (FcPattern* p : usable)
            if ((found = load(p))) break;
        FcFontSetDestroy(set);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
}

std::optional<FontFileData> byFamily(FcConfig* config, const FontRequest& r) {
    if (r.family.empty()) return std::nullopt;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(r.family.c_str()));
    int weight = r.weight <= 0 ? 400 : std::min(r.weight, 1000);
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, r.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    if (const char* lang = languageOf(r.charSet))
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    std::optional<FontFileData> found;
    if (sorted) {
        for (int k = 0; k < sorted->nfont; ++k) {
            FcPattern* p = sorted->fonts[k];
            if (!embeddableFormat(p)) continue;
            // The best usable match decides: another family is not this font.
            if (namedAsRequested(p, r)) found = load(p);
            break;
        }
        FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
    return found;
}

int scaled(double fontUnits, double scale) { return static_cast<int>(std::lround(fontUnits * scale)); }

} // namespace

std::optional<FontFileData> findSystemFont(const FontRequest& request) {
    std::lock_guard<std::mutex> lock(gFontconfigLock);
    FcConfig* config = fontconfig();
    if (!config) return std::nullopt;
    if (auto f = byPostScriptName(config, request)) return f;
    return byFamily(config, request);
}

// ---- FreeType ------------------------------------------------------------------

struct FreeTypeFont::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

std::unique_ptr<FreeTypeFont> FreeTypeFont::open(ByteView file, std::uint32_t entry) {
    if (!file.data || file.size == 0 || file.size > static_cast<std::size_t>(kMaxFontFile) || entry > 0xFFFF)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    if (FT_Init_FreeType(&impl->library) != 0) return nullptr;
    if (FT_New_Memory_Face(impl->library, file.data, static_cast<FT_Long>(file.size), static_cast<FT_Long>(entry),
                           &impl->face) != 0)
        return nullptr;
    if (!FT_IS_SFNT(impl->face)) return nullptr;
    std::unique_ptr<FreeTypeFont> font(new FreeTypeFont);
    font->impl_ = std::move(impl);
    return font;
}

FreeTypeFont::~FreeTypeFont() = default;

std::uint32_t FreeTypeFont::glyphCount() const {
    return impl_->face->num_glyphs > 0 ? static_cast<std::uint32_t>(impl_->face->num_glyphs) : 0;
}

TextMetrics FreeTypeFont::metrics() const {
    FT_Face face = impl_->face;
    const double upem = face->units_per_EM ? face->units_per_EM : 1000;
    const double scale = 1000.0 / upem;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    if (os2 && os2->version == 0xFFFF) os2 = nullptr;

    const double hheaAscent = hhea ? hhea->Ascender : face->ascender;
    const double hheaDescent = hhea ? -hhea->Descender : -face->descender;
    double winAscent = os2 ? os2->usWinAscent : hheaAscent;
    double winDescent = os2 ? os2->usWinDescent : hheaDescent;
    if (winAscent + winDescent <= 0) {
        winAscent = hheaAscent;
        winDescent = hheaDescent;
    }

    TextMetrics m;
    m.ascent = scaled(winAscent, scale);
    m.descent = scaled(winDescent, scale);
    m.internalLeading = m.ascent + m.descent - 1000;
    const double lineGap = hhea ? hhea->Line_Gap : 0;
    m.externalLeading = std::max(0, scaled(lineGap - ((winAscent + winDescent) - (hheaAscent + hheaDescent)), scale));
    m.maxCharWidth = scaled(hhea ? hhea->advance_Width_Max : face->max_advance_width, scale);
    m.avgCharWidth = os2 ? scaled(os2->xAvgCharWidth, scale) : m.maxCharWidth / 2;
    if (post) m.italicAngleTenths = static_cast<int>(static_cast<double>(post->italicAngle) * 10.0 / 65536.0);
    return m;
}

int FreeTypeFont::advanceOfChar(std::uint32_t unicode) const {
    FT_Face face = impl_->face;
    FT_UInt glyph = FT_Get_Char_Index(face, unicode);
    if (glyph == 0) return -1;
    FT_Fixed advance = 0;
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return -1;
    const double upem = face->units_per_EM ? face->units_per_EM : 1000;
    return static_cast<int>(std::trunc(static_cast<double>(advance) * 1000.0 / upem + 0.5));
}

// ---- code pages ----------------------------------------------------------------

std::uint32_t codePageOfCharSet(std::uint8_t charSet) {
    switch (charSet) {
    case 1: return 1252;
    case 128: return 932;
    case 129:
    case 130: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

CodePageConverter::CodePageConverter(std::uint32_t codePage) {
    if (codePage == 0) return;
    char name[16];
    std::snprintf(name, sizeof name, "CP%u", codePage);
    iconv_t to = iconv_open(name, "UTF-16LE");
    iconv_t from = iconv_open("UTF-16LE", name);
    if (to != reinterpret_cast<iconv_t>(-1)) toCodePage_ = to;
    if (from != reinterpret_cast<iconv_t>(-1)) fromCodePage_ = from;
}

CodePageConverter::~CodePageConverter() {
    if (toCodePage_) iconv_close(static_cast<iconv_t>(toCodePage_));
    if (fromCodePage_) iconv_close(static_cast<iconv_t>(fromCodePage_));
}

int CodePageConverter::toCode(char16_t unicode, std::uint8_t bytes[2]) {
    if (!toCodePage_) return 0;
    char in[2] = {static_cast<char>(unicode & 0xFF), static_cast<char>(unicode >> 8)};
    char out[8];
    char* inp = in;
    char* outp = out;
    std::size_t inLeft = 2, outLeft = sizeof out;
    auto cd = static_cast<iconv_t>(toCodePage_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1)) return 0;
    int n = static_cast<int>(outp - out);
    if (n < 1 || n > 2) return 0;
    bytes[0] = static_cast<std::uint8_t>(out[0]);
    if (n == 2) bytes[1] = static_cast<std::uint8_t>(out[1]);
    return n;
}

char16_t CodePageConverter::toUnicode(std::uint16_t code) {
    if (!fromCodePage_) return 0;
    char in[2];
    std::size_t inLeft;
    if (code > 0xFF) {
        in[0] = static_cast<char>(code >> 8);
        in[1] = static_cast<char>(code & 0xFF);
        inLeft = 2;
    } else {
        in[0] = static_cast<char>(code);
        inLeft = 1;
    }
    char out[8];
    char* inp = in;
    char* outp = out;
    std::size_t outLeft = sizeof out;
    auto cd = static_cast<iconv_t>(fromCodePage_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || outp - out < 2) return 0;
    return static_cast<char16_t>(static_cast<std::uint8_t>(out[0]) | (static_cast<std::uint8_t>(out[1]) << 8));
}

} // namespace scrivex
