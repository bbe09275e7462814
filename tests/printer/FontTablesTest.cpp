// The font tables text output reads: character maps of both formats, advance
// widths, vertical forms and the PostScript name, from small hand-made tables
// and from a real font.
#include "printer/ddi/DdiObjects.h"
#include "printer/graphics/FontTables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scrivex::driver;

namespace {

struct Bytes {
    std::vector<std::uint8_t> b;
    Bytes& u16(std::uint32_t v) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
        return *this;
    }
    Bytes& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes& tag(const char* t) { return u32((std::uint32_t(std::uint8_t(t[0])) << 24) | (t[1] << 16) | (t[2] << 8) | t[3]); }
    Bytes& append(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    TableView view() const { return {b.data(), b.size()}; }
};

// A cmap with one Windows Unicode subtable.
Bytes cmapWith(const Bytes& subtable) {
    Bytes t;
    t.u16(0).u16(1).u16(3).u16(1).u32(12);
    return t.append(subtable);
}

} // namespace

TEST(FontTables, CharacterMapFormat4) {
    // Segments: A-C by delta to 10-12; a-b through the glyph array (+5); the end.
    Bytes f4;
    f4.u16(4).u16(44).u16(0).u16(6).u16(4).u16(1).u16(2);
    f4.u16(0x43).u16(0x62).u16(0xFFFF).u16(0);                  // end codes, pad
    f4.u16(0x41).u16(0x61).u16(0xFFFF);                         // start codes
    f4.u16(std::uint16_t(10 - 0x41)).u16(5).u16(1);             // deltas
    f4.u16(0).u16(4).u16(0);                                    // range offsets
    f4.u16(20).u16(0);                                          // glyph array
    Bytes cmap = cmapWith(f4);
    CharacterMap map = chooseCharacterMap(cmap.view());
    ASSERT_TRUE(map);
    const std::pair<char16_t, std::uint16_t> cases[] = {{u'A', 10}, {u'C', 12}, {u'D', 0}, {u'a', 25},
                                                        {u'b', 0},  {u' ', 0},  {0x4E2D, 0}};
    for (auto [c, glyph] : cases) EXPECT_EQ(glyphFor(map, c), glyph) << int(c);
    // A damaged table reads as unmapped, never outside its bytes.
    Bytes cut = cmapWith(f4);
    cut.b.resize(30);
    EXPECT_EQ(glyphFor(chooseCharacterMap(cut.view()), u'a'), 0);
}

// The whole range read at once gives what each code's look-up gives: for a
// hand-made map whose second segment starts inside the first, and for the
// character maps of the installed fonts the printer meets most.
TEST(FontTables, GlyphsOfARangeEqualThoseOfEachCode) {
    Bytes overlap;
    overlap.u16(4).u16(52).u16(0).u16(8).u16(4).u16(1).u16(4);
    overlap.u16(0x45).u16(0x50).u16(0x62).u16(0xFFFF).u16(0);       // end codes, pad
    overlap.u16(0x41).u16(0x43).u16(0x61).u16(0xFFFF);              // start codes (0x43 inside A-E)
    overlap.u16(100).u16(200).u16(5).u16(1);                        // deltas
    overlap.u16(0).u16(0).u16(4).u16(0);                            // range offsets
    overlap.u16(20).u16(0);                                         // glyph array
    std::vector<std::vector<std::uint8_t>> files{cmapWith(overlap).b};
    for (const char* family : {"DejaVu Sans", "Liberation Mono", "WenQuanYi Micro Hei"})
        if (auto font = ddi::Font::fromFamily(family, 100)) {
            TableView cmap = findTable(font->file().data(), font->file().size(), font->iFace, "cmap");
            if (cmap) files.emplace_back(cmap.data, cmap.data + cmap.size);
        }
    for (const auto& bytes : files) {
        CharacterMap map = chooseCharacterMap({bytes.data(), bytes.size()});
        ASSERT_TRUE(map);
        std::vector<std::uint16_t> all(65536, 0xEEEE);
        glyphsFor(map, 0, 256, all.data());
        glyphsFor(map, 256, 65536 - 256, all.data() + 256);
        int mapped = 0;
        for (std::uint32_t c = 0; c < 65536; ++c) {
            ASSERT_EQ(all[c], glyphFor(map, static_cast<std::uint16_t>(c))) << c;
            mapped += all[c] != 0;
        }
        EXPECT_GT(mapped, 2);
    }
}

TEST(FontTables, CharacterMapFormat2) {
    Bytes f2;
    f2.u16(2).u16(0).u16(0);
    for (int k = 0; k < 256; ++k) f2.u16(k == 0x81 ? 8 : 0);     // 0x81 leads two-byte codes
    f2.u16(0).u16(256).u16(0).u16(10);                          // subheader 0: single bytes
    f2.u16(0x40).u16(2).u16(0).u16(514);                        // subheader 1: 0x81 0x40-0x41
    for (int k = 0; k < 256; ++k) f2.u16(k == 0x41 ? 7 : 0);
    f2.u16(30).u16(31);
    Bytes cmap = cmapWith(f2);
    CharacterMap map = chooseCharacterMap(cmap.view());
    EXPECT_EQ(glyphFor(map, 0x41), 7);
    EXPECT_EQ(glyphFor(map, 0x8141), 31);
    EXPECT_EQ(glyphFor(map, 0x8142), 0);
    EXPECT_EQ(glyphFor(map, 0x81), 0);
}

TEST(FontTables, AdvanceWidths) {
    Bytes hmtx;
    hmtx.u16(500).u16(0).u16(700).u16(0).u16(0);
    Advances a{hmtx.view(), 2, 2048, false};
    EXPECT_EQ(a.width(0), 244);
    EXPECT_EQ(a.width(1), 342);
    EXPECT_EQ(a.width(9), 342);  // past the metrics: the last advance
    a.fixedPitch = true;
    EXPECT_EQ(a.width(1), 244);
}

TEST(FontTables, VerticalFormsFromTheVerticalFeatureOrMort) {
    // Two single substitutions: a small-caps delta (not vertical) and the vertical forms.
    Bytes coverage5;
    coverage5.u16(1).u16(1).u16(5);
    Bytes coverage59;
    coverage59.u16(1).u16(2).u16(5).u16(9);
    Bytes smcp;                                   // lookup 0: format 1, +100
    smcp.u16(1).u16(0).u16(1).u16(8);
    smcp.u16(1).u16(6).u16(100).append(coverage5);
    Bytes vert;                                   // lookup 1: format 2
    vert.u16(1).u16(0).u16(1).u16(8);
    vert.u16(2).u16(10).u16(2).u16(50).u16(90).append(coverage59);
    Bytes lookups;
    lookups.u16(2).u16(6).u16(std::uint16_t(6 + smcp.b.size())).append(smcp).append(vert);
    Bytes features;
    features.u16(2).tag("smcp").u16(14).tag("vert").u16(20);
    features.u16(0).u16(1).u16(0);                // smcp -> lookup 0
    features.u16(0).u16(1).u16(1);                // vert -> lookup 1
    Bytes gsub;
    gsub.u32(0x10000).u16(0).u16(10).u16(std::uint16_t(10 + features.b.size())).append(features).append(lookups);
    VerticalForms forms(gsub.view(), {});
    EXPECT_EQ(forms.apply(5), 50);
    EXPECT_EQ(forms.apply(9), 90);
    EXPECT_EQ(forms.apply(7), 7);

    Bytes mort;
    for (int i = 0; i < 17; ++i) mort.u16(i == 17 ? 1 : 0);
    mort.b.resize(34);
    mort.u16(1);
    mort.b.resize(76);
    mort.u16(3).u16(33);
    VerticalForms fromMort({}, mort.view());
    EXPECT_EQ(fromMort.apply(3), 33);
    EXPECT_EQ(fromMort.apply(4), 4);
}

TEST(FontTables, PostScriptName) {
    auto nameTable = [](std::vector<std::tuple<int, int, int, int, std::string>> records) {
        Bytes head, strings;
        head.u16(0).u16(std::uint16_t(records.size())).u16(std::uint16_t(6 + 12 * records.size()));
        for (auto& [platform, encoding, language, id, text] : records) {
            std::string bytes = text;
            if (platform == 3) {
                bytes.clear();
                for (char c : text) bytes += std::string{'\0', c};
            }
            head.u16(platform).u16(encoding).u16(language).u16(id).u16(std::uint16_t(bytes.size()))
                .u16(std::uint16_t(strings.b.size()));
            strings.b.insert(strings.b.end(), bytes.begin(), bytes.end());
        }
        return head.append(strings);
    };
    Bytes windows = nameTable({{3, 1, 0x409, 1, "Family"}, {3, 1, 0x409, 6, "Plain-Bold-"}});
    EXPECT_EQ(postScriptName(windows.view()), "Plain-Bold");
    Bytes both = nameTable({{3, 1, 0x409, 6, "Windows"}, {1, 0, 0, 6, "MacRoman"}});
    EXPECT_EQ(postScriptName(both.view()), "MacRoman");
    Bytes none = nameTable({{3, 1, 0x409, 1, "Family"}});
    EXPECT_EQ(postScriptName(none.view()), std::nullopt);
}

TEST(FontTables, RealFontAgreesWithFreeType) {
    auto font = ddi::Font::fromFamily("DejaVu Sans", 100);
    if (!font) GTEST_SKIP() << "DejaVu Sans is not installed";
    const auto& file = font->file();
    TableView cmap = findTable(file.data(), file.size(), font->iFace, "cmap");
    ASSERT_TRUE(cmap);
    CharacterMap map = chooseCharacterMap(cmap);
    std::u16string text = u"Ag\u20AC\u03A9";
    std::vector<HGLYPH> expected = font->glyphIndexes(text);
    for (std::size_t i = 0; i < text.size(); ++i) EXPECT_EQ(glyphFor(map, text[i]), expected[i]);
    EXPECT_EQ(postScriptName(findTable(file.data(), file.size(), font->iFace, "name")), "DejaVuSans");
    EXPECT_FALSE(findTable(file.data(), file.size(), font->iFace, "mort"));
}
