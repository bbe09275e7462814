#include "pdfengine/FontResource.h"

#include "pdfengine/FontProgram.h"
#include "pdfengine/NumberFormat.h"
#include "pdfengine/PdfDate.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace scrivex {

namespace {

constexpr std::uint8_t kSymbolCharSet = 2;
constexpr std::uint8_t kShiftJisCharSet = 128;
constexpr std::uint8_t kHangulCharSet = 129;
constexpr std::uint8_t kGb2312CharSet = 134;
constexpr std::uint8_t kBig5CharSet = 136;

// Slant of simulated italics: 15 degrees.
constexpr double kItalicSlantAngle = 0.26179939166666666;

// ToUnicode maps are written in blocks of at most this many entries.
constexpr std::size_t kBfcharBlock = 100;

std::size_t boundedLength(const char* s, std::size_t max) {
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    return n;
}

std::u16string_view faceName(const FontSelection& f) {
    std::size_t n = 0;
    while (n < std::size(f.logFont.faceName) && f.logFont.faceName[n]) ++n;
    return {f.logFont.faceName, n};
}

std::string_view postScriptName(const FontSelection& f) {
    return {f.postScriptName, boundedLength(f.postScriptName, sizeof f.postScriptName)};
}

bool sameFont(const FontSelection& a, const FontSelection& b) {
    return postScriptName(a) == postScriptName(b) && a.logFont.charSet == b.logFont.charSet &&
           faceName(a) == faceName(b) && a.unicode == b.unicode && a.cff == b.cff;
}

bool isVertical(const FontSelection& f) { return f.logFont.faceName[0] == u'@'; }

std::string encodingName(const FontSelection& f, bool embed, bool composite) {
    const char* direction = isVertical(f) ? "V" : "H";
    std::string name;
    switch (f.logFont.charSet) {
    case kShiftJisCharSet: name = std::string("90msp-RKSJ-") + direction; break;
    case kHangulCharSet: name = std::string("KSCms-UHC-") + direction; break;
    case kGb2312CharSet: name = std::string("GBK-EUC-") + direction; break;
    case kBig5CharSet: name = std::string("ETenms-B5-") + direction; break;
    default: name = "WinAnsiEncoding"; break;
    }
    // A composite font always needs a CMap; one without a named one addresses glyphs.
    if (f.unicode || (embed && name != "WinAnsiEncoding") || (composite && name == "WinAnsiEncoding"))
        name = std::string("Identity-") + direction;
    return name;
}

// A PDF name body: spaces become '_', and bytes that would end or break the name
// are written as #xx.
std::string pdfName(std::string_view raw) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : raw) {
        auto c = static_cast<unsigned char>(ch);
        if (c == ' ') {
            out += '_';
        } else if (c < 0x21 || c > 0x7E || std::strchr("()<>[]{}/%#", c)) {
            out += '#';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string utf8Of(std::u16string_view s) {
    std::string out;
    for (char16_t u : s) {
        std::uint32_t c = u;
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        rugolens::AppendUtf8(out, c);
    }
    return out;
}

const char* kHexLower = "0123456789abcdef";
const char* kHexUpper = "0123456789ABCDEF";

// Content bytes for one text object, handed to the stream in large pieces.
class TextBuffer {
public:
    explicit TextBuffer(OutputStream& out) : out_(out) {}
    ~TextBuffer() { flush(); }

    void room(std::size_t n) {
        if (used_ + n > sizeof buf_) flush();
    }
    void text(std::string_view s) {
        room(s.size());
        if (s.size() > sizeof buf_) {
            out_.write(s);
            return;
        }
        std::memcpy(buf_ + used_, s.data(), s.size());
        used_ += s.size();
    }
    void ch(char c) {
        room(1);
        buf_[used_++] = c;
    }
    void number(double v, int decimals = 5) {
        room(kNumberBufferSize);
        used_ += formatNumber(buf_ + used_, v, decimals);
    }
    void numbers(std::initializer_list<double> values, std::string_view op) {
        bool first = true;
        for (double v : values) {
            if (!first) ch(' ');
            first = false;
            number(v);
        }
        text(op);
    }
    void integer(std::int64_t v) {
        room(kNumberBufferSize);
        used_ += formatInteger(buf_ + used_, v);
    }
    void hex2(unsigned v) {
        room(2);
        buf_[used_++] = kHexLower[(v >> 4) & 15];
        buf_[used_++] = kHexLower[v & 15];
    }
    void hex4(unsigned v, const char* digits = kHexLower) {
        room(4);
        buf_[used_++] = digits[(v >> 12) & 15];
        buf_[used_++] = digits[(v >> 8) & 15];
        buf_[used_++] = digits[(v >> 4) & 15];
        buf_[used_++] = digits[v & 15];
    }
    void flush() {
        if (used_) out_.write(buf_, used_);
        used_ = 0;
    }

private:
    OutputStream& out_;
    char buf_[8192];
    std::size_t used_ = 0;
};

// Metrics when no font engine can read the font: from what the caller told.
TextMetrics metricsFromSelection(const FontSelection& f) {
    TextMetrics m;
    m.ascent = f.unitsPerEm ? static_cast<int>(std::lround(f.ascender * 1000.0 / f.unitsPerEm)) : 800;
    m.descent = m.ascent < 1000 ? 1000 - m.ascent : 200;
    m.internalLeading = std::max(0, m.ascent + m.descent - 1000);
    m.maxCharWidth = 1000;
    m.avgCharWidth = 500;
    return m;
}

// Where a font's tables come from when it is written: the caller's copy or the
// installed font file.
struct FontSource {
    std::optional<FontFileData> system;
    ByteView file;
    std::uint32_t entry = 0;
    bool usable = false;
};

FontSource copySource(const FontResource& font) {
    FontSource s;
    s.file = {font.fileCopy.data(), font.fileCopy.size()};
    if (s.file.u32(0) == tagOf("ttcf")) {
        CollectionChoice c = collectionEntryForFace(font.faceNumber);
        s.usable = c.valid && fontCount(s.file) >= c.fontsNeeded && fontOffset(s.file, c.entry).has_value();
        s.entry = c.entry;
    } else {
        s.usable = fontOffset(s.file, 0).has_value();
    }
    return s;
}

FontSource systemSource(const FontResource& font) {
    FontSource s;
    FontRequest r;
    std::u16string_view face = faceName(font.selection);
    if (!face.empty() && face.front() == u'@') face.remove_prefix(1);
    r.family = utf8Of(face);
    r.postScriptName = std::string(postScriptName(font.selection));
    r.weight = font.selection.logFont.weight;
    r.italic = font.selection.logFont.italic != 0;
    r.charSet = font.selection.logFont.charSet;
    s.system = findSystemFont(r);
    if (s.system) {
        s.file = s.system->view();
        s.entry = s.system->entry;
        s.usable = true;
    }
    return s;
}

// The program a font is embedded with, when one can be had from the source.
struct EmbeddedProgram {
    bool embedding = false;
    bool subset = false;
    FontProgramKind kind = FontProgramKind::TrueType;
    std::vector<std::uint8_t> bytes;  // a rebuilt TrueType program
    ByteView view;                    // what is written: the bytes, or the source's CFF table
};

EmbeddedProgram prepareProgram(const FontResource& font, const FontSource& source) {
    EmbeddedProgram p;
    std::uint32_t glyphCount = 0;
    if (auto maxp = locateTable(source.file, source.entry, tagOf("maxp")))
        glyphCount = source.file.sub(maxp->offset, maxp->length).u16(4);
    p.subset = font.subset && glyphCount > 0 &&
               double(font.used.size()) / double(glyphCount) * 100.0 <= double(font.subsetThreshold);
    if (font.selection.cff) {
        auto table = locateTable(source.file, source.entry, tagOf("CFF "));
        if (table && table->length > 0) {
            p.view = source.file.sub(table->offset, table->length);
            p.kind = font.composite ? FontProgramKind::CidFontType0C : FontProgramKind::Type1C;
            p.embedding = true;
        }
    } else {
        std::vector<std::uint16_t> glyphs;
        glyphs.reserve(font.used.size());
        for (const auto& g : font.used) glyphs.push_back(g.glyphIndex);
        TrueTypeProgramRequest request;
        request.composite = font.composite;
        request.subset = p.subset;
        request.used = glyphs.data();
        request.usedCount = glyphs.size();
        p.bytes = buildTrueTypeProgram(source.file, source.entry, request);
        p.view = {p.bytes.data(), p.bytes.size()};
        // A program no font engine can read would only break the document.
        p.embedding = !p.bytes.empty() && FreeTypeFont::open(p.view, 0) != nullptr;
    }
    if (!p.embedding) p.subset = false;
    return p;
}

// Advance of a code of the font's code page, for fonts that are not embedded.
int widthOfCode(std::uint16_t code, CodePageConverter& converter, const FreeTypeFont* ft) {
    int fallback = code > 0xFF ? 1000 : 500;
    if (!ft) return fallback;
    char16_t u = converter.toUnicode(code);
    if (!u) return fallback;
    int w = ft->advanceOfChar(u);
    return w < 0 ? fallback : w;
}

} // namespace

std::uint16_t FontResource::keyOf(const GlyphRecord& g) const {
    if (identity) return g.glyphIndex;
    if (selection.logFont.charSet != 0 || selection.unicode) return g.unicode;
    return g.code;
}

void FontResource::recordUse(const GlyphRecord& g) {
    if (!usedIndex) {
        usedIndex.reset(new std::int32_t[65536]);
        std::fill(usedIndex.get(), usedIndex.get() + 65536, -1);
        used.reserve(1024);
    }
    const std::uint16_t key = keyOf(g);
    if (usedIndex[key] >= 0) return;
    if (used.size() == used.capacity()) used.reserve(used.size() + 1024);
    usedIndex[key] = static_cast<std::int32_t>(used.size());
    used.push_back(g);
    lowestCode = std::min<std::uint32_t>(lowestCode, key);
    highestCode = std::max<std::uint32_t>(highestCode, key);
}

FontList::FontList(PdfDocument& doc, PageBuilder& pages) : doc_(doc), pages_(pages) {}

FontList::~FontList() = default;

std::string FontList::tagPrefix() {
    // The runtime's generator, seeded once per document from the clock, so that the
    // subsets of one document carry different tags. Documents made in the same
    // second by one process (parts later joined into one file) are kept apart by
    // their number, unless the clock is pinned for reproducible files.
    if (!randomSeeded_) {
        static std::atomic<std::uint32_t> documents{0};
        random_ = static_cast<std::uint32_t>(engineTime());
        if (!engineTimeIsPinned()) random_ += documents.fetch_add(1) * 0x9E3779B9u;
        randomSeeded_ = true;
    }
    std::string tag;
    for (int k = 0; k < 6; ++k) {
        random_ = random_ * 214013u + 2531011u;
        int value = static_cast<int>((random_ >> 16) & 0x7FFF);
        tag += static_cast<char>('A' + std::min(25, value / 1260));
    }
    return tag + "+";
}

void FontList::select(const FontSelection& font, std::int32_t embed, std::int32_t subset, std::int32_t threshold) {
    for (auto& f : fonts_) {
        if (sameFont(f->selection, font)) {
            current_ = f.get();
            pages_.useFont({current_->resourceNumber, current_->objectNumber});
            return;
        }
    }
    auto f = std::make_unique<FontResource>();
    f->selection = font;
    f->resourceNumber = static_cast<int>(fonts_.size()) + 1;
    f->embed = embed != 0;
    f->subset = subset != 0;
    f->subsetThreshold = threshold;
    f->codePage = codePageOfCharSet(font.logFont.charSet);
    f->composite = font.unicode != 0 || f->codePage == 932 || f->codePage == 936 || f->codePage == 949 ||
                   f->codePage == 950;
    f->vertical = isVertical(font);
    f->objectNumber = doc_.newObjectNumber();
    f->encoding = encodingName(font, f->embed, f->composite);
    f->identity = f->encoding.rfind("Identity-", 0) == 0;
    std::string name(postScriptName(font));
    if (name.empty()) name = "TT" + std::to_string(f->resourceNumber);
    f->baseFont = (f->embed ? tagPrefix() : std::string()) + pdfName(name);
    if (f->composite && !f->identity) f->converter = std::make_unique<CodePageConverter>(f->codePage);
    fonts_.push_back(std::move(f));
    current_ = fonts_.back().get();
    pages_.useFont({current_->resourceNumber, current_->objectNumber});
}

void FontList::attachFile(const std::uint8_t* bytes, std::size_t length, std::int32_t faceNumber) {
    if (!current_ || !bytes || length == 0) return;
    // A font drawn again and again hands the same bytes each time.
    if (current_->hasFileCopy && current_->faceNumber == faceNumber && current_->fileCopy.size() == length &&
        std::equal(bytes, bytes + length, current_->fileCopy.begin()))
        return;
    current_->fileCopy.assign(bytes, bytes + length);
    current_->faceNumber = faceNumber;
    current_->hasFileCopy = true;
}

bool FontList::drawText(const TextTransform& xf, GlyphRecord* glyphs, std::int32_t count, bool outline, bool bold,
                        bool italic) {
    if (!current_ || !pages_.pageOpen() || !glyphs || count <= 0) return false;
    FontResource& font = *current_;
    const double height = pages_.pageHeight();
    for (std::int32_t k = 0; k < count; ++k) glyphs[k].y = height - glyphs[k].y;
    pages_.useFont({font.resourceNumber, font.objectNumber});

    const double m11 = xf.m11, m12 = xf.m12, m21 = xf.m21, m22 = xf.m22;
    TextBuffer out(pages_.content());
    // The font's transform is set with cm, so it is kept inside q and Q: it must
    // not reach what is drawn after the text.
    out.text("q\r\n");
    out.numbers({m11, -m12, -m21, m22, xf.dx + glyphs[0].x, xf.dy + glyphs[0].y}, " cm\r\n");
    out.text("BT\r\n/TT");
    out.integer(font.resourceNumber);
    out.text(" 1 Tf\r\n");

    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    if (font.vertical) {
        const double ascent = font.selection.unitsPerEm ? double(font.selection.ascender) / font.selection.unitsPerEm : 0;
        a = 0, b = 1, c = -1, d = 0, e = ascent - 0.88, f = ascent - 0.5;
    }
    if (italic) {
        const double t = std::tan(kItalicSlantAngle);
        a += b * t;
        c += d * t;
        e += f * t;
    }
    out.numbers({a, b, c, d, e, f}, " Tm\r\n");
    if (outline) {
        out.text("1 Tr\r\n1 J 1 j 0.02 w 10 M []0 d\r\n");
    } else if (bold) {
        out.text("2 Tr\r\n0 J 0 j ");
        out.number(0.02);
        out.text(" w 1 M []0 d\r\n");
    }

    const double sx = std::sqrt(m11 * m11 + m21 * m21);
    const double sy = std::sqrt(m12 * m12 + m22 * m22);
    const double k = (sx > 0 && sy > 0) ? (m11 * m22 - m12 * m21) / (sx * sy) : 0;
    const bool adjustable = std::isfinite(sx) && std::isfinite(sy) && std::isfinite(k) && k != 0 && sx > 0;

    const bool composite = font.composite;
    const char open = composite ? '<' : '(';
    const char close = composite ? '>' : ')';
    const bool symbol = font.selection.logFont.charSet == kSymbolCharSet;
    out.ch('[');
    out.ch(open);
    double accumulated = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        GlyphRecord& g = glyphs[i];
        if (composite) {
            if (font.identity) {
                out.hex4(g.glyphIndex);
            } else {
                std::uint8_t bytes[2];
                int n = font.converter ? font.converter->toCode(g.unicode, bytes) : 0;
                if (n == 2) out.hex4((unsigned(bytes[0]) << 8) | bytes[1]);
                else out.hex2(n == 1 ? bytes[0] : '?');
            }
        } else {
            std::uint8_t byte = g.code;
            if (symbol) {
                byte = static_cast<std::uint8_t>(g.unicode & 0xFF);
                g.unicode = byte;
            }
            if (byte == '(' || byte == ')' || byte == '\\') out.ch('\\');
            out.ch(static_cast<char>(byte));
        }
        font.recordUse(g);

        if (i + 1 == count || !adjustable) continue;
        const GlyphRecord& next = glyphs[i + 1];
        const double dx = next.x - g.x;
        const double dy = next.y - g.y;
        double t = ((m22 / sy) * dx + (m21 / sx) * dy) / k - sx * g.advance / 1000.0;
        if (font.vertical) t = -t;
        accumulated += t / sx * 1000.0;
        if (std::fabs(accumulated) > 1) {
            out.ch(close);
            out.number(-accumulated, 1);
            out.ch(open);
            accumulated = 0;
        }
    }
    out.ch(close);
    out.text("] TJ\r\nET\r\nQ\r\n");
    return true;
}

void FontList::writeAll() {
    for (auto& f : fonts_) writeFont(*f);
}

void FontList::writeFont(FontResource& font) {
    OutputStream& out = doc_.stream();
    const FontSelection& sel = font.selection;
    const bool cff = sel.cff != 0;
    const std::uint8_t charSet = sel.logFont.charSet;

    // Composite fonts list their glyphs in glyph order.
    if (font.composite && font.identity)
        std::sort(font.used.begin(), font.used.end(),
                  [](const GlyphRecord& x, const GlyphRecord& y) { return x.glyphIndex < y.glyphIndex; });

    FontSource source = font.hasFileCopy ? copySource(font) : systemSource(font);
    std::unique_ptr<FreeTypeFont> ft;
    if (source.usable) ft = FreeTypeFont::open(source.file, source.entry);
    EmbeddedProgram program;
    if (font.embed && ft) program = prepareProgram(font, source);
    // Bytes handed over that no font engine can use: the installed font of that
    // name, if there is one, stands in for them.
    if (font.hasFileCopy && (!ft || (font.embed && !program.embedding))) {
        FontSource system = systemSource(font);
        std::unique_ptr<FreeTypeFont> systemFt;
        if (system.usable) systemFt = FreeTypeFont::open(system.file, system.entry);
        EmbeddedProgram systemProgram;
        if (font.embed && systemFt) systemProgram = prepareProgram(font, system);
        if (systemFt && (!font.embed || systemProgram.embedding)) {
            ft.reset();  // it reads the bytes of the source being replaced
            source = std::move(system);
            ft = std::move(systemFt);
            program = std::move(systemProgram);
        }
    }
    const bool embedding = program.embedding;
    const bool subset = program.subset;

    // A tag says "an embedded subset": it goes when the font is embedded whole, or
    // could not be embedded at all.
    std::string name = font.baseFont;
    if (font.embed && (!embedding || !subset) && name.size() > 7) name.erase(0, 7);

    const TextMetrics m = ft ? ft->metrics() : metricsFromSelection(sel);

    // Font dictionary.
    doc_.beginObject(font.objectNumber, true);
    out.write("<<\r\n/Type /Font\r\n");
    if (font.composite) out.write("/Subtype /Type0\r\n");
    else if (cff) out.write("/Subtype /Type1\r\n");
    else out.write("/Subtype /TrueType\r\n");
    out.writeFormatted("/Name /TT%d\r\n/BaseFont /%s\r\n", font.resourceNumber, name.c_str());
    const std::uint32_t descriptor = doc_.newObjectNumber();
    std::uint32_t descendant = 0, toUnicode = 0;
    if (font.composite) {
        descendant = doc_.newObjectNumber();
        out.writeFormatted("/DescendantFonts [ %u 0 R ]\r\n", descendant);
        if (font.identity) {
            toUnicode = doc_.newObjectNumber();
            out.writeFormatted("/ToUnicode %u 0 R\r\n", toUnicode);
        }
    } else {
        out.writeFormatted("/FontDescriptor %u 0 R\r\n", descriptor);
        TextBuffer widths(out);
        if (font.used.empty()) {
            widths.text("/FirstChar 0\r\n/LastChar 0\r\n/Widths[ 0 ]\r\n");
        } else {
            widths.text("/FirstChar ");
            widths.integer(font.lowestCode);
            widths.text("\r\n/LastChar ");
            widths.integer(font.highestCode);
            widths.text("\r\n/Widths[ ");
            for (std::uint32_t code = font.lowestCode; code <= font.highestCode; ++code) {
                std::int32_t at = font.usedIndex[code];
                widths.integer(at >= 0 ? font.used[static_cast<std::size_t>(at)].advance : 0);
                widths.ch(' ');
            }
            widths.text("]\r\n");
        }
    }
    out.writeFormatted("/Encoding /%s\r\n>>\r\n", font.encoding.c_str());
    doc_.endObject();

    // Descendant CIDFont.
    if (font.composite) {
        doc_.beginObject(descendant, true);
        out.write("<<\r\n/Type /Font\r\n");
        out.write(cff ? "/Subtype /CIDFontType0\r\n" : "/Subtype /CIDFontType2\r\n");
        out.writeFormatted("/BaseFont /%s/FontDescriptor %u 0 R\r\n/CIDSystemInfo\r\n<<\r\n/Registry ", name.c_str(),
                           descriptor);
        out.writeTextString("(Adobe)", descendant, 0);
        out.write("\r\n/Ordering ");
        const char* ordering = charSet == kShiftJisCharSet ? "(Japan1)"
                               : charSet == kHangulCharSet ? "(Korea1)"
                               : charSet == kBig5CharSet   ? "(CNS1)"
                                                           : "(GB1)";
        out.writeTextString(ordering, descendant, 0);
        out.write("\r\n/Supplement 2\r\n>>\r\n/DW 1000\r\n");
        TextBuffer w(out);
        if (font.identity) {
            w.text("/W [");
            for (const auto& g : font.used) {
                w.ch(' ');
                w.integer(g.glyphIndex);
                w.text("[ ");
                w.integer(g.advance);
                w.text(" ]");
            }
            w.text("]\r\n>>\r\n");
        } else {
            CodePageConverter& conv = *font.converter;
            auto run = [&](std::uint16_t from, int n) {
                for (int k = 0; k < n; ++k) {
                    w.integer(widthOfCode(static_cast<std::uint16_t>(from + k), conv, ft.get()));
                    w.ch(' ');
                }
            };
            if (charSet == kShiftJisCharSet) {
                w.text("/W [1 [");
                run(32, 95);
                static const struct {
                    const char* start;
                    std::uint16_t from;
                    int count;
                } kRanges[] = {{"326 [", 160, 64},  {"633 [", 33088, 63}, {"771 [", 33264, 8},
                               {"780 [", 33359, 10}, {"790 [", 33376, 26}, {"816 [", 33409, 26},
                               {"842 [", 33439, 83}, {"925 [", 33344, 63}, {"988 [", 33664, 23}};
                for (const auto& r : kRanges) {
                    w.text("]\r\n");
                    w.text(r.start);
                    run(r.from, r.count);
                }
                w.text("] ]\r\n>>\r\n");
            } else {
                w.text("/W [814 [");
                run(33, 94);
                w.text("] 7716 7716 ");
                run(32, 1);
                w.text("]\r\n>>\r\n");
            }
        }
        w.flush();
        doc_.endObject();
    }

    // Font descriptor and program.
    doc_.beginObject(descriptor, true);
    out.writeFormatted("<<\r\n/Type /FontDescriptor\r\n/FontName /%s\r\n/Flags %d\r\n", name.c_str(),
                       font.composite ? 5 : charSet == kSymbolCharSet ? 6 : 32);
    out.writeFormatted("/FontBBox [ %d %d %d %d ]\r\n", -m.internalLeading, -(m.descent + m.externalLeading),
                       m.maxCharWidth, m.ascent);
    out.writeFormatted("/MissingWidth %d\r\n/StemV %d\r\n/StemH %d\r\n/ItalicAngle %d\r\n", m.avgCharWidth,
                       m.digitizedAspectY, m.digitizedAspectX, m.italicAngleTenths / 10);
    out.writeFormatted("/CapHeight %d\r\n/Ascent %d\r\n/Descent %d\r\n/Leading %d\r\n/MaxWidth %d\r\n/AvgWidth %d\r\n",
                       m.ascent, m.ascent, -m.descent, m.externalLeading, m.maxCharWidth, m.avgCharWidth);
    std::uint32_t programNumber = 0;
    if (embedding) {
        programNumber = doc_.newObjectNumber();
        out.writeFormatted(cff ? "/FontFile3 %u 0 R\r\n" : "/FontFile2 %u 0 R\r\n", programNumber);
    }
    out.write(">>\r\n");
    doc_.endObject();
    if (embedding) writeFontProgram(doc_, programNumber, program.kind, program.view);

    // ToUnicode map: the content addresses glyphs, the map gives back the characters.
    if (toUnicode) {
        const std::uint32_t length = doc_.newObjectNumber();
        doc_.beginObject(toUnicode, false);
        out.writeFormatted("<<\r\n/Length %u 0 R\r\n/Filter/FlateDecode\r\n>>\r\nstream\r\n", length);
        std::uint64_t start = doc_.beginStreamData(toUnicode, FilterMode::Flate);
        {
            TextBuffer t(out);
            t.text("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo <<\r\n/Registry (TT");
            t.integer(font.resourceNumber);
            t.text("+0) /Ordering (T42UV) /Supplement 0 >> def\r\n/CMapName /TT");
            t.integer(font.resourceNumber);
            t.text("+0 def\r\n/CMapType 2 def\r\n1 begincodespacerange <0000> <ffff> endcodespacerange\r\n");
            std::vector<const GlyphRecord*> entries;
            entries.reserve(font.used.size());
            for (const auto& g : font.used)
                if (g.unicode != 0 && (g.unicode < 0xD800 || g.unicode > 0xDFFF)) entries.push_back(&g);
            for (std::size_t from = 0; from < entries.size(); from += kBfcharBlock) {
                std::size_t n = std::min(kBfcharBlock, entries.size() - from);
                t.integer(static_cast<std::int64_t>(n));
                t.text(" beginbfchar\r\n");
                for (std::size_t k = from; k < from + n; ++k) {
                    t.ch('<');
                    t.hex4(entries[k]->glyphIndex);
                    t.text("> <");
                    t.hex4(entries[k]->unicode, kHexUpper);
                    t.text(">\r\n");
                }
                t.text("endbfchar\r\n");
            }
            t.text("endcmap CMapName currentdict /CMap defineresource pop end end\r\n");
        }
        doc_.endStreamData(length, start);
    }
}

} // namespace scrivex
