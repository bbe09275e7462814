// Text through the engine's exports, as the graphics driver draws it: FreeType
// supplies the glyph indexes and advances the driver would take from the font, and
// the documents are checked with qpdf, Ghostscript, MuPDF and poppler (pdffonts,
// pdftotext, pdftoppm).

#include "PdfTestSupport.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace enginetest;
using namespace scrivex;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kMicroHei = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";  // two fonts in a collection
const char* kNimbusSans = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";  // CFF outlines

std::u32string codePoints(const std::string& utf8) {
    std::u32string out;
    for (std::size_t k = 0; k < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[k]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int i = 1; i < n && k + i < utf8.size(); ++i) v = (v << 6) | (utf8[k + i] & 0x3F);
        out += v;
        k += n;
    }
    return out;
}

// The Windows-1252 byte of a character, 0 when it has none.
std::uint8_t ansiCode(char32_t c) {
    static const std::map<char32_t, std::uint8_t> kHigh = {
        {0x20AC, 0x80}, {0x2026, 0x85}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94},
        {0x2022, 0x95}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2122, 0x99}, {0x03BC, 0xB5}};
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
    auto it = kHigh.find(c);
    return it == kHigh.end() ? 0 : it->second;
}

// A font as the graphics driver sees it.
class DriverFont {
public:
    explicit DriverFont(const char* path, int index = 0) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, path, index, &face_), 0) << path;
    }
    ~DriverFont() {
        if (face_) FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FT_Face face() const { return face_; }

    // The selection record; `face` replaces the family name (a leading '@' for
    // vertical writing), `postScript` the font's PostScript name.
    FontSelection selection(std::uint8_t charSet, bool unicode, const std::string& face = "",
                            const std::string& postScript = "") const {
        FontSelection s{};
        s.logFont.height = -1000;
        s.logFont.weight = 400;
        s.logFont.charSet = charSet;
        s.logFont.outPrecision = 7;
        s.logFont.clipPrecision = 0x80;
        s.logFont.quality = 2;
        std::u32string name = codePoints(face.empty() ? face_->family_name : face);
        for (std::size_t k = 0; k < name.size() && k < 31; ++k) s.logFont.faceName[k] = static_cast<char16_t>(name[k]);
        std::string ps = postScript.empty() ? FT_Get_Postscript_Name(face_) : postScript;
        std::strncpy(s.postScriptName, ps.c_str(), sizeof s.postScriptName - 1);
        s.unitsPerEm = face_->units_per_EM;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        s.ascender = static_cast<std::int16_t>(os2 ? os2->usWinAscent : face_->ascender);
        s.unicode = unicode ? 1 : 0;
        FT_ULong glyf = 0, cff = 0;
        FT_Load_Sfnt_Table(face_, TTAG_glyf, 0, nullptr, &glyf);
        FT_Load_Sfnt_Table(face_, TTAG_CFF, 0, nullptr, &cff);
        s.cff = (glyf == 0 && cff > 0) ? 1 : 0;
        return s;
    }

    std::uint16_t glyphOf(char32_t c) const { return static_cast<std::uint16_t>(FT_Get_Char_Index(face_, c)); }

    std::uint16_t advanceOf(std::uint16_t glyph) const {
        FT_Fixed a = 0;
        FT_Get_Advance(face_, glyph, FT_LOAD_NO_SCALE, &a);
        return static_cast<std::uint16_t>(static_cast<double>(a) * 1000.0 / face_->units_per_EM + 0.5);
    }

    // Glyphs laid out along a baseline at (x, y) from the top left, `size` points.
    struct Run {
        std::vector<GlyphRecord> glyphs;
        double size;
    };
    Run layout(const std::string& utf8, double x, double y, double size) const {
        Run run{{}, size};
        auto& out = run.glyphs;
        for (char32_t c : codePoints(utf8)) {
            GlyphRecord g{};
            g.unicode = static_cast<std::uint16_t>(c);
            g.code = ansiCode(c);
            g.glyphIndex = glyphOf(c);
            g.advance = advanceOf(g.glyphIndex);
            g.x = x;
            g.y = y;
            x += g.advance * size / 1000.0;
            out.push_back(g);
        }
        return run;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

TextTransform scale(double size) {
    return {static_cast<float>(size), 0, 0, static_cast<float>(size), 0, 0};
}

// One text call as the driver makes it: saved state, font, colour, glyphs.
void drawText(JobHandle* h, const FontSelection& font, DriverFont::Run run, int embed = 1, int subset = 1,
              int threshold = 100) {
    auto& glyphs = run.glyphs;
    DrawSave(h);
    EXPECT_EQ(GInterpret(h, &font, embed, subset, threshold), 1);
    EndPaintDraw(h, 0);
    TextTransform xf = scale(run.size);
    EXPECT_EQ(TransferDC(h, &xf, glyphs.data(), static_cast<std::int32_t>(glyphs.size()), 0), 1);
    EndRepaint(h);
}

struct FontRow {
    std::string name, type, encoding, emb, sub, uni;
};

// pdffonts' table, one row per font.
std::vector<FontRow> fontsOf(const fs::path& pdf, const std::string& password = "") {
    std::string pw = password.empty() ? "" : " -upw " + quote(password);
    RunResult r = run("pdffonts" + pw + " " + quote(pdf.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    std::string header, dashes, line;
    std::getline(lines, header);
    std::getline(lines, dashes);
    std::vector<std::pair<std::size_t, std::size_t>> columns;
    for (std::size_t at = 0; at < dashes.size();) {
        std::size_t end = dashes.find(' ', at);
        if (end == std::string::npos) end = dashes.size();
        columns.emplace_back(at, end - at);
        at = end + 1;
    }
    std::vector<FontRow> rows;
    while (std::getline(lines, line)) {
        auto field = [&](std::size_t k) {
            if (k >= columns.size() || columns[k].first >= line.size()) return std::string();
            std::string f = line.substr(columns[k].first, columns[k].second);
            f.erase(f.find_last_not_of(' ') + 1);
            return f;
        };
        rows.push_back({field(0), field(1), field(2), field(3), field(4), field(5)});
    }
    return rows;
}

std::string textOf(const fs::path& pdf, const std::string& password = "") {
    std::string pw = password.empty() ? "" : " -upw " + quote(password);
    RunResult r = run("pdftotext -enc UTF-8" + pw + " " + quote(pdf.string()) + " -");
    EXPECT_EQ(r.status, 0) << r.output;
    return r.output;
}

// The non-empty lines of pdftotext's output.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line.erase(std::remove(line.begin(), line.end(), '\f'), line.end());
        if (!line.empty()) out.push_back(line);
    }
    return out;
}
using Lines = std::vector<std::string>;

std::string withoutSpace(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }), s.end());
    return s;
}

// "ABCDEF+Name": six capitals, a plus, a name.
bool tagged(const std::string& name) {
    if (name.size() < 8 || name[6] != '+') return false;
    return std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Dark pixels inside a box (points from the top left) of page 1 rendered at 72 dpi.
int inkIn(const fs::path& pdf, int x0, int y0, int x1, int y1) {
    int dark = 0;
    fs::path base = pdf.string() + ".ink";
    RunResult r = run("pdftoppm -r 72 -gray -singlefile -f 1 -l 1 " + quote(pdf.string()) + " " + quote(base.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::string pgm = readFile(base.string() + ".pgm");
    fs::remove(base.string() + ".pgm");
    std::istringstream in(pgm);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    in.get();
    std::size_t header = static_cast<std::size_t>(in.tellg());
    for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(w, x1); ++x)
            if (static_cast<unsigned char>(pgm[header + static_cast<std::size_t>(y) * w + x]) < 128) ++dark;
    return dark;
}

// The stream data of object n, decoded.
std::string streamOf(const fs::path& pdf, int n, const std::string& password = "") {
    fs::path out = pdf.string() + ".stream";
    std::string pw = password.empty() ? "" : " --password=" + quote(password);
    RunResult r = run("qpdf" + pw + " --show-object=" + std::to_string(n) + " --filtered-stream-data " +
                      quote(pdf.string()) + " > " + quote(out.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::string bytes = readFile(out);
    fs::remove(out);
    return bytes;
}

// Every number that follows `key` in the file ("/FontFile2 12 0 R" gives 12).
std::vector<int> referencesAfter(const std::string& text, const std::string& key) {
    std::vector<int> out;
    for (std::size_t at = text.find(key + " "); at != std::string::npos; at = text.find(key + " ", at + 1)) {
        std::size_t digits = at + key.size() + 1, end = digits;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end > digits && text.compare(end, 4, " 0 R") == 0) out.push_back(std::stoi(text.substr(digits, end - digits)));
    }
    return out;
}

class TextDocument : public ::testing::Test {
protected:
    ~TextDocument() override {
        if (const char* keep = std::getenv("SCRIVEX_KEEP_PDF")) fs::copy_file(pdf, keep, fs::copy_options::overwrite_existing);
    }
    TempDir dir;
    fs::path pdf = dir / "text.pdf";
};

} // namespace

TEST_F(TextDocument, LatinTextEmbeddedAsSubsetComesBackExactly) {
    DriverFont dejavu(kDejaVu);
    const std::string line = "Ra = 0.815 µm ±5° — (profile) \\ 100%";
    JobHandle* h = openJob(pdf);
    ASSERT_NE(h, nullptr);
    BeginNewPage(h, 400, 200);
    // No character outside Windows-1252: a simple TrueType font.
    drawText(h, dejavu.selection(0, false), dejavu.layout(line, 20, 60, 12));
    FinalizeDC(h);
    FreePaintHandler(h);

    expectReadersAccept(pdf);
    auto fonts = fontsOf(pdf);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_TRUE(tagged(fonts[0].name)) << fonts[0].name;
    EXPECT_EQ(fonts[0].name.substr(7), "DejaVuSans");
    EXPECT_EQ(fonts[0].type, "TrueType");
    EXPECT_EQ(fonts[0].encoding, "WinAnsi");
    EXPECT_EQ(fonts[0].emb, "yes");
    EXPECT_EQ(fonts[0].sub, "yes");
    EXPECT_EQ(linesOf(textOf(pdf)), Lines{line});
    EXPECT_GT(inkIn(pdf, 20, 45, 300, 65), 100);

    // The descriptor's metrics are the font's Windows metrics in thousandths of an em.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(dejavu.face(), FT_SFNT_OS2));
    const double em = dejavu.face()->units_per_EM;
    const std::string raw = readFile(pdf);
    EXPECT_NE(raw.find("/Ascent " + std::to_string(std::lround(os2->usWinAscent * 1000 / em)) + "\r\n"),
              std::string::npos);
    EXPECT_NE(raw.find("/Descent -" + std::to_string(std::lround(os2->usWinDescent * 1000 / em)) + "\r\n"),
              std::string::npos);
    EXPECT_NE(raw.find("/AvgWidth " + std::to_string(std::lround(os2->xAvgCharWidth * 1000 / em)) + "\r\n"),
              std::string::npos);

    const std::string plain = uncompressed(pdf);
    EXPECT_NE(plain.find(" \\(profile\\) \\\\ 100%)] TJ"), std::string::npos);
}

TEST_F(TextDocument, UnicodeTextUsesACompositeFontWithToUnicode) {
    DriverFont dejavu(kDejaVu);
    const std::string line = "Ω = 2π·f, Rz ≤ 6.3 µm";
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 300, 100);
    drawText(h, dejavu.selection(0, true), dejavu.layout(line, 10, 40, 14));
    FinalizeDC(h);
    FreePaintHandler(h);

    expectReadersAccept(pdf);
    auto fonts = fontsOf(pdf);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_TRUE(tagged(fonts[0].name));
    EXPECT_EQ(fonts[0].type, "CID TrueType");
    EXPECT_EQ(fonts[0].encoding, "Identity-H");
    EXPECT_EQ(fonts[0].emb + fonts[0].sub + fonts[0].uni, "yesyesyes");
    EXPECT_EQ(linesOf(textOf(pdf)), Lines{line});
    EXPECT_GT(inkIn(pdf, 10, 25, 200, 45), 100);
}

TEST_F(TextDocument, ChineseTextInACollectionFontComesBackExactly) {
    DriverFont microHei(kMicroHei, 0);
    const std::string line = "表面粗糙度 Ra 测量报告";
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 300, 100);
    drawText(h, microHei.selection(134, false), microHei.layout(line, 10, 40, 16));
    FinalizeDC(h);
    FreePaintHandler(h);

    expectReadersAccept(pdf);
    auto fonts = fontsOf(pdf);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].name.substr(7), "WenQuanYiMicroHei");
    EXPECT_EQ(fonts[0].type, "CID TrueType");
    EXPECT_EQ(fonts[0].encoding, "Identity-H");
    EXPECT_EQ(fonts[0].emb + fonts[0].sub + fonts[0].uni, "yesyesyes");
    EXPECT_EQ(linesOf(textOf(pdf)), Lines{line});
    EXPECT_GT(inkIn(pdf, 10, 20, 250, 45), 100);
}

TEST_F(TextDocument, AtFaceWritesVerticallyWithIdentityV) {
    DriverFont microHei(kMicroHei, 0);
    const std::string line = "粗糙度测量";
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 200, 200);
    drawText(h, microHei.selection(134, false, "@WenQuanYi Micro Hei"), microHei.layout(line, 20, 60, 16));
    FinalizeDC(h);
    FreePaintHandler(h);

    expectReadersAccept(pdf);
    auto fonts = fontsOf(pdf);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].encoding, "Identity-V");
    EXPECT_EQ(fonts[0].emb + fonts[0].uni, "yesyes");
    EXPECT_EQ(withoutSpace(textOf(pdf)), line);
    const std::string plain = uncompressed(pdf);
    // The vertical text matrix, from the font's ascender.
    const double a = double(microHei.selection(134, false).ascender) / microHei.face()->units_per_EM;
    char tm[96];
    std::snprintf(tm, sizeof tm, "0 1.00000 -1.00000 0 %.5f %.5f Tm", a - 0.88, a - 0.5);
    EXPECT_NE(plain.find(std::string(tm, std::strlen(tm) - 13)), std::string::npos) << tm;
}

TEST_F(TextDocument, CffOutlinesAreEmbeddedAsType1CSimpleAndComposite) {
    DriverFont nimbus(kNimbusSans);
    const FontSelection simple = nimbus.selection(0, false);
    ASSERT_EQ(simple.cff, 1);
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 300, 100);
    drawText(h, simple, nimbus.layout("Rq = 1.25 µm", 10, 30, 12));
    drawText(h, nimbus.selection(0, true), nimbus.layout("Rsk – Rku", 10, 60, 12));
    FinalizeDC(h);
    FreePaintHandler(h);

    expectReadersAccept(pdf);
    auto fonts = fontsOf(pdf);
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].type, "Type 1C");
    EXPECT_EQ(fonts[0].emb, "yes");
    EXPECT_EQ(fonts[1].type, "CID Type 0C");
    EXPECT_EQ(fonts[1].emb + fonts[1].uni, "yesyes");
    EXPECT_EQ(linesOf(textOf(pdf)), (Lines{"Rq = 1.25 µm", "Rsk – Rku"}));
    EXPECT_GT(inkIn(pdf, 10, 18, 120, 32), 50);
    EXPECT_GT(inkIn(pdf, 10, 48, 120, 62), 50);
}

TEST_F(TextDocument, SubsetKeepsGlyphNumbersAndEmptiesUnusedOutlines) {
    DriverFont dejavu(kDejaVu);
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 300, 100);
    drawText(h, dejavu.selection(0, true), dejavu.layout("Rä", 10, 40, 12));  // ä is built from components
    FinalizeDC(h);
    FreePaintHandler(h);
    expectReadersAccept(pdf);

    const auto files = referencesAfter(readFile(pdf), "/FontFile2");
    ASSERT_EQ(files.size(), 1u);
    const std::string program = streamOf(pdf, files[0]);
    FT_Face sub = nullptr;
    FT_Library lib;
    FT_Init_FreeType(&lib);
    ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(program.data()),
                                 static_cast<FT_Long>(program.size()), 0, &sub),
              0);
    EXPECT_EQ(sub->num_glyphs, dejavu.face()->num_glyphs);
    auto points = [&](std::uint16_t glyph) {
        EXPECT_EQ(FT_Load_Glyph(sub, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        return sub->glyph->outline.n_points;
    };
    for (char32_t kept : {U'R', U'ä', U'a'})  // a: a component of ä
        EXPECT_GT(points(dejavu.glyphOf(kept)), 0) << static_cast<int>(kept);
    for (char32_t dropped : {U'Z', U'b', U'Ω'}) EXPECT_EQ(points(dejavu.glyphOf(dropped)), 0);
    FT_Done_Face(sub);
    FT_Done_FreeType(lib);
}

TEST_F(TextDocument, FontEmbeddedWholeAboveThresholdHasNoTagAndNoSpaces) {
    DriverFont dejavu(kDejaVu);
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 300, 100);
    // A PostScript name with spaces no installed font carries: found by family.
    drawText(h, dejavu.selection(0, false, "", "DejaVu Sans Test"), dejavu.layout("Rmr(c)", 10, 40, 12), 1, 1, 0);
    FinalizeDC(h);
    FreePaintHandler(h);
    expectReadersAccept(pdf);
    auto fonts = fontsOf(pdf);
    ASSERT_EQ(fonts.size(), 1u);
    EXPECT_EQ(fonts[0].name, "DejaVu_Sans_Test");
    EXPECT_EQ(fonts[0].emb + fonts[0].sub, "yesno");
    EXPECT_EQ(linesOf(textOf(pdf)), Lines{"Rmr(c)"});
}

TEST_F(TextDocument, FontsNotEmbeddedOrNotInstalledStillMakeAReadableDocument) {
    DriverFont dejavu(kDejaVu);
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 300, 100);
    drawText(h, dejavu.selection(0, false), dejavu.layout("Sampling 0.8 mm", 10, 30, 12), 0, 0, 0);
    // Neither the face nor the PostScript name exist: nothing can be embedded.
    drawText(h, dejavu.selection(0, true, "No Such Family", "NoSuchFont-Regular"),
             dejavu.layout("Ω gone", 10, 60, 12));
    FinalizeDC(h);
    FreePaintHandler(h);

    RunResult check = run("qpdf --check " + quote(pdf.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    auto fonts = fontsOf(pdf);
    ASSERT_EQ(fonts.size(), 2u);
    EXPECT_EQ(fonts[0].name, "DejaVuSans");
    EXPECT_EQ(fonts[0].emb, "no");
    EXPECT_EQ(fonts[1].name, "NoSuchFont-Regular");  // no tag: no subset was embedded
    EXPECT_EQ(fonts[1].emb, "no");
    EXPECT_EQ(linesOf(textOf(pdf)), (Lines{"Sampling 0.8 mm", "Ω gone"}));
}

TEST_F(TextDocument, EastAsianFontsNotEmbeddedUseTheirCodePagesAndCMaps) {
    DriverFont microHei(kMicroHei, 0);
    // Fonts differing only in the embed flag are one font: the second face of the
    // collection keeps the fonts that are not embedded apart.
    DriverFont mono(kMicroHei, 1);
    struct Case {
        const DriverFont* font;
        std::uint8_t charSet;
        const char* face;
        int embed;
        bool unicode;
        const char* encoding;
    } cases[] = {
        {&microHei, 0, "", 1, false, "WinAnsiEncoding"},
        {&microHei, 0, "", 0, true, "Identity-H"},
        {&microHei, 134, "", 1, false, "Identity-H"},
        {&microHei, 134, "@WenQuanYi Micro Hei", 1, false, "Identity-V"},
        {&mono, 134, "", 0, false, "GBK-EUC-H"},
        {&mono, 129, "@WenQuanYi Micro Hei Mono", 0, false, "KSCms-UHC-V"},
        {&mono, 128, "", 0, false, "90msp-RKSJ-H"},
        {&mono, 136, "", 0, false, "ETenms-B5-H"},
    };
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 300, 300);
    double y = 20;
    for (const auto& c : cases) {
        drawText(h, c.font->selection(c.charSet, c.unicode, c.face), c.font->layout("R", 10, y, 10), c.embed);
        y += 12;
    }
    // Chinese through GBK codes and the reader's CMap.
    drawText(h, mono.selection(134, false), mono.layout("粗糙度", 10, 200, 12), 0);
    FinalizeDC(h);
    FreePaintHandler(h);

    RunResult check = run("qpdf --check " + quote(pdf.string()));
    EXPECT_EQ(check.status, 0) << check.output;
    // Font dictionaries are plain objects of the file, as the engine wrote them.
    const std::string raw = readFile(pdf);
    const std::string plain = uncompressed(pdf);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        std::size_t at = raw.find("/Name /TT" + std::to_string(k + 1) + "\r\n");
        ASSERT_NE(at, std::string::npos);
        std::size_t enc = raw.find("/Encoding /", at);
        ASSERT_NE(enc, std::string::npos);
        EXPECT_EQ(raw.substr(enc + 11, std::strlen(cases[k].encoding) + 2),
                  std::string(cases[k].encoding) + "\r\n")
            << k;
    }
    // Fixed width ranges of the code-page fonts.
    EXPECT_NE(raw.find("/W [1 ["), std::string::npos);
    EXPECT_NE(raw.find("] ]\r\n>>\r\n"), std::string::npos);
    EXPECT_NE(raw.find("/W [814 ["), std::string::npos);
    EXPECT_NE(plain.find("<b4d6b2dab6c8>"), std::string::npos);  // 粗糙度 in GBK
    EXPECT_NE(textOf(pdf).find("粗糙度"), std::string::npos);
}

TEST_F(TextDocument, EncryptedDocumentsWithFontsStayReadable) {
    DriverFont dejavu(kDejaVu);
    DriverFont microHei(kMicroHei, 0);
    SecuritySettings security{};
    security.userPasswordFlag = 1;
    std::strcpy(security.userPassword, "user");
    security.ownerPasswordFlag = 1;
    std::strcpy(security.ownerPassword, "owner");
    security.printing = 2;
    security.copyAllowed = 1;
    for (bool objectStreams : {false, true}) {
        SCOPED_TRACE(objectStreams ? "object streams" : "plain objects");
        JobOptions o;
        o.security = &security;
        o.objectStreams = objectStreams;
        JobHandle* h = openJob(pdf, o);
        ASSERT_NE(h, nullptr);
        BeginNewPage(h, 300, 100);
        drawText(h, dejavu.selection(0, false), dejavu.layout("Rt 4.2 µm", 10, 30, 12));
        drawText(h, microHei.selection(134, false), microHei.layout("轮廓", 10, 60, 12));
        FinalizeDC(h);
        FreePaintHandler(h);
        expectReadersAccept(pdf, "user");
        EXPECT_EQ(linesOf(textOf(pdf, "user")), (Lines{"Rt 4.2 µm", "轮廓"}));
        auto fonts = fontsOf(pdf, "user");
        ASSERT_EQ(fonts.size(), 2u);
        EXPECT_EQ(fonts[1].emb + fonts[1].sub + fonts[1].uni, "yesyesyes");
    }
}

namespace {

void mark(JobHandle* h, int k) {
    std::string m = "%mark " + std::to_string(k) + "\r\n";
    FlushDisk(h, reinterpret_cast<const std::uint8_t*>(m.data()), static_cast<std::int32_t>(m.size()));
}

std::string between(const std::string& text, int k) {
    std::string a = "%mark " + std::to_string(k) + "\r\n", b = "%mark " + std::to_string(k + 1) + "\r\n";
    std::size_t from = text.find(a), to = text.find(b);
    if (from == std::string::npos || to == std::string::npos) return "<missing>";
    return text.substr(from + a.size(), to - from - a.size());
}

// Glyphs of one advance (thousandths of an em) placed at the given x positions.
std::vector<GlyphRecord> placed(const std::string& chars, std::uint16_t advance, std::vector<double> xs, double y) {
    std::vector<GlyphRecord> out;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        GlyphRecord g{};
        g.unicode = static_cast<unsigned char>(chars[k]);
        g.code = static_cast<std::uint8_t>(chars[k]);
        g.glyphIndex = static_cast<std::uint16_t>(chars[k] - 29);  // DejaVu's glyph order for ASCII
        g.advance = advance;
        g.x = xs[k];
        g.y = y;
        out.push_back(g);
    }
    return out;
}

// x positions of n glyphs starting at x0, each `step` after the previous one.
std::vector<double> steps(double x0, std::vector<double> gaps) {
    std::vector<double> xs{x0};
    for (double g : gaps) xs.push_back(xs.back() + g);
    return xs;
}

} // namespace

TEST_F(TextDocument, TextObjectsReproduceTheCallersPositions) {
    DriverFont dejavu(kDejaVu);
    FontSelection plain = dejavu.selection(0, false);
    FontSelection bold = plain, italic = plain;
    bold.boldSimulation = 1;
    italic.italicSimulation = 1;
    FontSelection vertical = dejavu.selection(0, true, "@DejaVu Sans");
    vertical.unitsPerEm = 2048;
    vertical.ascender = 1024;
    FontSelection symbol = dejavu.selection(2, false, "DejaVu Sans Symbols", "DejaVuSans-Symbols");
    FontSelection other = dejavu.selection(0, false, "", "DejaVuSans-Other");

    // Size 8, advance 500: one advance is 4 points. 2^-8 points of extra gap is an
    // adjustment of 0.48828125, carried until it exceeds 1.
    const double tiny = 1.0 / 256;
    const std::string head = "q\r\n8.00000 0 0 8.00000 10.00000 400.00000 cm\r\nBT\r\n";
    struct Case {
        const FontSelection* font;
        std::vector<GlyphRecord> glyphs;
        int outline;
        std::string text;
    } cases[] = {
        {&plain, placed("(a)\\", 500, steps(10, {4, 4.5, 4}), 100), 0,
         head + "/TT1 1 Tf\r\n1.00000 0 0 1.00000 0 0 Tm\r\n[(\\(a)-62.5(\\)\\\\)] TJ\r\nET\r\nQ\r\n"},
        {&plain, placed("abcde", 500, steps(10, {4 + tiny, 4 + tiny, 4 + tiny, 4 + tiny}), 100), 0,
         head + "/TT1 1 Tf\r\n1.00000 0 0 1.00000 0 0 Tm\r\n[(abc)-1.4(de)] TJ\r\nET\r\nQ\r\n"},
        {&plain, placed("ab", 500, steps(10, {3}), 100), 0,
         head + "/TT1 1 Tf\r\n1.00000 0 0 1.00000 0 0 Tm\r\n[(a)125.0(b)] TJ\r\nET\r\nQ\r\n"},
        {&italic, placed("i", 500, {10}, 100), 0,
         head + "/TT1 1 Tf\r\n1.00000 0 0.26794 1.00000 0 0 Tm\r\n[(i)] TJ\r\nET\r\nQ\r\n"},
        {&bold, placed("b", 500, {10}, 100), 0,
         head + "/TT1 1 Tf\r\n1.00000 0 0 1.00000 0 0 Tm\r\n2 Tr\r\n0 J 0 j 0.02000 w 1 M []0 d\r\n[(b)] TJ\r\nET\r\nQ\r\n"},
        {&plain, placed("o", 500, {10}, 100), 1,
         head + "/TT1 1 Tf\r\n1.00000 0 0 1.00000 0 0 Tm\r\n1 Tr\r\n1 J 1 j 0.02 w 10 M []0 d\r\n[(o)] TJ\r\nET\r\nQ\r\n"},
        // Vertical: glyph indexes, the rotated text matrix, adjustments negated.
        {&vertical, placed("ab", 500, steps(10, {4.5}), 100), 0,
         head + "/TT2 1 Tf\r\n0 1.00000 -1.00000 0 -0.38000 0 Tm\r\n[<0044>62.5<0045>] TJ\r\nET\r\nQ\r\n"},
        {&symbol, placed("A", 500, {10}, 100), 0,
         head + "/TT3 1 Tf\r\n1.00000 0 0 1.00000 0 0 Tm\r\n[(A)] TJ\r\nET\r\nQ\r\n"},
        // An equal record reuses the first font and its name; another name is another font.
        {&other, placed("x", 500, {10}, 100), 0,
         head + "/TT4 1 Tf\r\n1.00000 0 0 1.00000 0 0 Tm\r\n[(x)] TJ\r\nET\r\nQ\r\n"},
        {&plain, placed("y", 500, {10}, 100), 0,
         head + "/TT1 1 Tf\r\n1.00000 0 0 1.00000 0 0 Tm\r\n[(y)] TJ\r\nET\r\nQ\r\n"},
    };
    cases[7].glyphs[0].unicode = 0xF041;  // symbol fonts keep the low byte

    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 300, 500);
    const TextTransform xf = scale(8);
    int k = 0;
    for (auto& c : cases) {
        ASSERT_EQ(GInterpret(h, c.font, 1, 1, 100), 1);
        mark(h, k++);
        EXPECT_EQ(TransferDC(h, &xf, c.glyphs.data(), static_cast<std::int32_t>(c.glyphs.size()), c.outline), 1);
        for (const auto& g : c.glyphs) EXPECT_EQ(g.y, 400.0);  // page height - y, in the caller's records
    }
    EXPECT_EQ(cases[7].glyphs[0].unicode, 0x41);
    // Nothing to draw: nothing written, success all the same.
    mark(h, k++);
    EXPECT_EQ(TransferDC(h, &xf, cases[0].glyphs.data(), 0, 0), 1);
    EXPECT_EQ(TransferDC(h, &xf, nullptr, -3, 0), 1);
    mark(h, k++);
    EXPECT_EQ(GInterpret(h, nullptr, 1, 1, 100), 0);
    EXPECT_EQ(GInterpret(nullptr, &plain, 1, 1, 100), 0);
    EXPECT_EQ(TransferDC(nullptr, &xf, cases[0].glyphs.data(), 1, 0), 0);
    FinalizeDC(h);
    FreePaintHandler(h);

    const std::string content = uncompressed(pdf);
    for (std::size_t c = 0; c < std::size(cases); ++c) EXPECT_EQ(between(content, static_cast<int>(c)), cases[c].text) << c;
    EXPECT_EQ(between(content, static_cast<int>(std::size(cases))), "");
    expectReadersAccept(pdf);
    EXPECT_EQ(fontsOf(pdf).size(), 4u);
}

TEST_F(TextDocument, FontSurvivesPageEndsAndIsListedOnEveryPageUsingIt) {
    DriverFont dejavu(kDejaVu);
    const FontSelection font = dejavu.selection(0, false);
    JobHandle* h = openJob(pdf);
    BeginNewPage(h, 200, 100);
    ASSERT_EQ(GInterpret(h, &font, 1, 1, 100), 1);
    FinalizeDC(h);
    // The font stays current across the page end; the next page still names it.
    BeginNewPage(h, 200, 100);
    auto run = dejavu.layout("Page 2", 10, 40, 12);
    TextTransform xf = scale(12);
    EXPECT_EQ(TransferDC(h, &xf, run.glyphs.data(), static_cast<std::int32_t>(run.glyphs.size()), 0), 1);
    FinalizeDC(h);
    FreePaintHandler(h);
    expectReadersAccept(pdf);
    EXPECT_EQ(linesOf(textOf(pdf)), Lines{"Page 2"});
}

TEST(ColorWorkSpace, FindsTablesInFontFilesAndCollections) {
    struct Source {
        const char* path;
        std::string bytes;
    };
    const std::string plain = readFile(kDejaVu), ttc = readFile(kMicroHei);
    ASSERT_FALSE(plain.empty());
    ASSERT_FALSE(ttc.empty());
    auto data = [](const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); };
    auto fileOrder = [](const char* t) {
        std::uint32_t v;
        std::memcpy(&v, t, 4);
        return v;
    };
    // The table FreeType reads for a font of the file.
    auto tableOf = [](const char* path, int index, FT_ULong tag) {
        FT_Library lib;
        FT_Init_FreeType(&lib);
        FT_Face face;
        std::string bytes;
        if (FT_New_Face(lib, path, index, &face) == 0) {
            FT_ULong length = 0;
            FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length);
            bytes.resize(length);
            FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(bytes.data()), &length);
            FT_Done_Face(face);
        }
        FT_Done_FreeType(lib);
        return bytes;
    };

    std::uint32_t length = 0;
    const std::uint32_t head = ColorWorkSpace(data(plain), 0, fileOrder("head"), &length);
    ASSERT_GT(head, 0u);
    EXPECT_EQ(plain.substr(head, length), tableOf(kDejaVu, 0, TTAG_head));
    // A plain file ignores the face number; the tag as a big-endian number is understood too.
    EXPECT_EQ(ColorWorkSpace(data(plain), 7, fileOrder("head"), nullptr), head);
    EXPECT_EQ(ColorWorkSpace(data(plain), 0, 0x68656164u, nullptr), head);
    length = 99;
    EXPECT_EQ(ColorWorkSpace(data(plain), 0, fileOrder("ZZZZ"), &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ColorWorkSpace(nullptr, 0, fileOrder("head"), &length), 0u);

    // Collection: face 1 is the first font, face 3 the second, face 5 needs a third.
    struct Case {
        std::int32_t face;
        int freetypeIndex;  // -1: absent
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, -1}, {-1, -1}};
    for (const auto& c : cases) {
        length = 0;
        std::uint32_t at = ColorWorkSpace(data(ttc), c.face, fileOrder("name"), &length);
        if (c.freetypeIndex < 0) {
            EXPECT_EQ(at, 0u) << c.face;
            continue;
        }
        ASSERT_GT(at, 0u) << c.face;
        EXPECT_EQ(ttc.substr(at, length), tableOf(kMicroHei, c.freetypeIndex, TTAG_name)) << c.face;
    }
}

TEST_F(TextDocument, HostileFontFilesLeaveAValidDocument) {
    DriverFont dejavu(kDejaVu);
    const std::string original = readFile(kDejaVu);
    ASSERT_GT(original.size(), 100000u);
    const auto text = dejavu.layout("Rauheit µm", 10, 40, 12);
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8); };

    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        std::string bytes = original;
        const bool truncated = round % 3 == 0;
        if (truncated) {
            bytes.resize(next() % (round < 6 ? 400 : bytes.size()));
        } else {
            // Damage the directory and a handful of bytes anywhere.
            for (int k = 0; k < 6; ++k) bytes[next() % 300] = static_cast<char>(next());
            for (int k = 0; k < 40; ++k) bytes[next() % bytes.size()] = static_cast<char>(next());
        }
        JobHandle* h = openJob(pdf);
        ASSERT_NE(h, nullptr);
        BeginNewPage(h, 200, 100);
        const FontSelection font = dejavu.selection(0, round % 2 == 1);
        ASSERT_EQ(GInterpret(h, &font, 1, 1, 100), 1);
        EmbedAllTypeFont(h, reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()),
                         0);
        auto glyphs = text.glyphs;
        TextTransform xf = scale(text.size);
        EXPECT_EQ(TransferDC(h, &xf, glyphs.data(), static_cast<std::int32_t>(glyphs.size()), 0), 1);
        FinalizeDC(h);
        FreePaintHandler(h);
        RunResult check = run("qpdf --check " + quote(pdf.string()));
        EXPECT_EQ(check.status, 0) << check.output;
        // A font cut short cannot be embedded; the installed font of that name stands in.
        if (truncated) {
            expectReadersAccept(pdf);
            EXPECT_EQ(fontsOf(pdf)[0].emb, "yes");
        }
    }
}

TEST_F(TextDocument, JobsEndingTogetherBothWriteTheirFonts) {
    DriverFont dejavu(kDejaVu);
    DriverFont microHei(kMicroHei, 0);
    fs::path second = dir / "second.pdf";
    auto write = [&](const fs::path& out, const DriverFont& font, std::uint8_t charSet, const std::string& text) {
        JobHandle* h = openJob(out);
        BeginNewPage(h, 200, 100);
        drawText(h, font.selection(charSet, false), font.layout(text, 10, 40, 12));
        FinalizeDC(h);
        FreePaintHandler(h);
    };
    for (int round = 0; round < 2; ++round) {
        std::thread a([&] { write(pdf, microHei, 134, "表面粗糙度"); });
        std::thread b([&] { write(second, dejavu, 0, "Roughness"); });
        a.join();
        b.join();
        EXPECT_EQ(linesOf(textOf(pdf)), Lines{"表面粗糙度"});
        EXPECT_EQ(linesOf(textOf(second)), Lines{"Roughness"});
        RunResult check = run("qpdf --check " + quote(pdf.string()) + " && qpdf --check " + quote(second.string()));
        EXPECT_EQ(check.status, 0) << check.output;
    }
}
