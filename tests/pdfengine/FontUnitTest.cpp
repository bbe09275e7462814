// Font file reading, glyph subsetting and the rebuilt TrueType program, from bytes
// made in the test.

#include "FontBytes.h"

#include "pdfengine/FontFile.h"
#include "pdfengine/FontProgram.h"
#include "pdfengine/TrueTypeSubset.h"

#include <gtest/gtest.h>

using namespace fontbytes;
using scrivex::ByteView;

namespace {

ByteView view(const Bytes& b) { return {b.data(), b.size()}; }

std::uint32_t locaEntry(const Bytes& loca, std::size_t k, bool longOffsets) {
    return longOffsets ? get32(loca, k * 4) : std::uint32_t{get16(loca, k * 2)} * 2;
}

// Glyphs: 0 simple, 1 empty, 2 and 3 simple, 4 simple, 5 simple, 6 composite of
// 2, itself and 3, 7 composite of 6.
std::vector<Bytes> sampleOutlines() {
    return {simpleGlyph(0), {}, simpleGlyph(2, 16), simpleGlyph(3, 20), simpleGlyph(4), simpleGlyph(5, 24),
            compositeGlyph({2, 6, 3}), compositeGlyph({6})};
}

} // namespace

TEST(TrueTypeSubset, KeepsGlyphNumbersAndEmptiesUnusedOutlines) {
    for (bool longOffsets : {false, true}) {
        SCOPED_TRACE(longOffsets ? "long loca" : "short loca");
        const auto outlines = sampleOutlines();
        const auto tables = glyphTables(outlines, longOffsets);
        const Bytes h = head(longOffsets ? 1 : 0), m = maxp(8);

        struct Case {
            std::vector<std::uint16_t> used;
            std::vector<int> kept;  // glyphs whose outlines survive
        } cases[] = {
            {{5}, {0, 5}},
            {{6}, {0, 2, 3, 6}},           // components kept, the self-reference visited once
            {{7}, {0, 2, 3, 6, 7}},        // components of components
            {{5, 5, 900}, {0, 5}},         // duplicates and indexes past the glyph count
            {{}, {0}},
        };
        for (const auto& c : cases) {
            auto s = scrivex::subsetGlyphs(view(h), view(m), view(tables.loca), view(tables.glyf), c.used.data(),
                                           c.used.size());
            ASSERT_TRUE(s.has_value());
            ASSERT_EQ(s->loca.size(), tables.loca.size());
            Bytes expected;
            for (int g : c.kept) expected.insert(expected.end(), outlines[g].begin(), outlines[g].end());
            EXPECT_EQ(s->glyfLength, expected.size());
            EXPECT_EQ(Bytes(s->glyf.begin(), s->glyf.begin() + s->glyfLength), expected);
            EXPECT_EQ(s->glyf.size() % 4, 0u);
            for (std::size_t g = 0; g < outlines.size(); ++g) {
                std::uint32_t start = locaEntry(s->loca, g, longOffsets);
                std::uint32_t end = locaEntry(s->loca, g + 1, longOffsets);
                bool kept = std::find(c.kept.begin(), c.kept.end(), static_cast<int>(g)) != c.kept.end();
                EXPECT_EQ(end - start, kept ? outlines[g].size() : 0u) << "glyph " << g;
            }
        }
    }
}

TEST(TrueTypeSubset, LyingTablesGiveEmptyGlyphsNotReadsOutside) {
    auto tables = glyphTables(sampleOutlines(), true);
    const Bytes h = head(1);
    // Glyph 5 ends past glyf, glyph 3 ends before it starts.
    tables.loca[6 * 4 + 3] = 0xFF;
    tables.loca[6 * 4 + 2] = 0xFF;
    std::swap(tables.loca[3 * 4 + 3], tables.loca[4 * 4 + 3]);
    // A truncated composite: glyph 7 cut inside its component record.
    const std::uint16_t used[] = {3, 5, 7, 6};
    for (std::uint16_t glyphs : {8, 40, 0}) {
        const Bytes m = maxp(glyphs);
        auto s = scrivex::subsetGlyphs(view(h), view(m), view(tables.loca), {tables.glyf.data(), tables.glyf.size() - 2},
                                       used, 4);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->loca.size(), (glyphs + 1u) * 4);
    }
    // Too short to tell the format or the count.
    EXPECT_FALSE(scrivex::subsetGlyphs(view(Bytes(50, 0)), view(maxp(8)), {}, {}, used, 4));
    EXPECT_FALSE(scrivex::subsetGlyphs(view(h), view(Bytes(5, 0)), {}, {}, used, 4));
    EXPECT_FALSE(scrivex::subsetGlyphs(view(head(7)), view(maxp(8)), {}, {}, used, 4));
}

namespace {

std::map<std::string, Bytes> minimalFontTables(bool withDsigAndPrep) {
    const auto outlines = sampleOutlines();
    const auto t = glyphTables(outlines, false);
    std::map<std::string, Bytes> tables = {
        {"OS/2", Bytes(96, 1)}, {"cmap", Bytes(20, 2)},  {"cvt ", Bytes(6, 3)},   {"fpgm", Bytes(9, 4)},
        {"glyf", t.glyf},       {"head", head(0)},       {"hhea", Bytes(36, 5)},  {"hmtx", Bytes(32, 6)},
        {"loca", t.loca},       {"maxp", maxp(8)},       {"name", Bytes(30, 7)},  {"post", Bytes(70, 8)},
        {"GSUB", Bytes(40, 9)}, {"kern", Bytes(12, 10)},
    };
    if (withDsigAndPrep) {
        tables["DSIG"] = Bytes(8, 11);
        tables["prep"] = Bytes(5, 12);
    }
    return tables;
}

} // namespace

TEST(TrueTypeProgram, RebuildsTheFixedTableSetWithADirectoryReadersTrust) {
    const Bytes font = sfnt(minimalFontTables(false));
    struct Case {
        bool composite;
        std::uint16_t tables;
    } cases[] = {{false, 12}, {true, 11}};
    for (const auto& c : cases) {
        scrivex::TrueTypeProgramRequest request;
        request.composite = c.composite;
        const Bytes program = scrivex::buildTrueTypeProgram(view(font), 0, request);
        ASSERT_GE(program.size(), 12u);
        EXPECT_EQ(get32(program, 0), 0x00010000u);
        const std::uint16_t n = get16(program, 4);
        EXPECT_EQ(n, c.tables);
        EXPECT_EQ(get16(program, 6), 128);  // searchRange
        EXPECT_EQ(get16(program, 8), 3);    // entrySelector
        EXPECT_EQ(get16(program, 10), 16 * n - 128);

        std::uint32_t previous = 0, expectedOffset = 12 + 16u * n;
        std::vector<std::string> seen;
        for (std::uint16_t k = 0; k < n; ++k) {
            const std::size_t at = 12 + 16u * k;
            const std::uint32_t t = get32(program, at), sum = get32(program, at + 4);
            const std::uint32_t offset = get32(program, at + 8), length = get32(program, at + 12);
            seen.push_back(std::string{char(t >> 24), char(t >> 16), char(t >> 8), char(t)});
            EXPECT_GT(t, previous);  // list order is tag order here
            previous = t;
            EXPECT_EQ(offset, expectedOffset);
            const std::uint32_t rounded = (length + 3) & ~3u;
            ASSERT_LE(offset + rounded, program.size());
            std::uint32_t check = 0;
            for (std::uint32_t w = 0; w < rounded; w += 4) check += get32(program, offset + w);
            EXPECT_EQ(sum, check) << seen.back();
            if (seen.back() == "post") {
                EXPECT_EQ(length, 32u);
                EXPECT_EQ(get32(program, offset), 0x00030000u);
            }
            expectedOffset += rounded;
        }
        EXPECT_EQ(expectedOffset, program.size());
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "cmap"), c.composite ? 0 : 1);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "GSUB"), 0);
    }

    // With DSIG and prep the full list of 14 stands.
    const Bytes full = sfnt(minimalFontTables(true));
    EXPECT_EQ(get16(scrivex::buildTrueTypeProgram(view(full), 0, {}), 4), 14);
}

TEST(TrueTypeProgram, NoProgramWithoutOutlineTables) {
    auto tables = minimalFontTables(false);
    tables.erase("glyf");
    EXPECT_TRUE(scrivex::buildTrueTypeProgram(view(sfnt(tables)), 0, {}).empty());
    // A directory promising a table past the end of the file.
    Bytes font = sfnt(minimalFontTables(false));
    font.resize(font.size() / 2);
    EXPECT_TRUE(scrivex::buildTrueTypeProgram(view(font), 0, {}).empty());
}

TEST(FontFile, CollectionFaceNumbersSelectEveryOtherEntry) {
    const Bytes a = sfnt({{"name", Bytes(8, 'a')}});
    const Bytes b = sfnt({{"name", Bytes(12, 'b')}});
    const Bytes ttc = collection({a, b});
    const Bytes plain = a;
    struct Case {
        const Bytes* file;
        std::int32_t face;
        int expectedLength;  // 0: not found
    } cases[] = {
        {&ttc, 0, 8}, {&ttc, 1, 8}, {&ttc, 2, 8}, {&ttc, 3, 12}, {&ttc, 4, 12},
        {&ttc, 5, 0},  // needs three fonts
        {&ttc, -1, 0},
        {&plain, 0, 8}, {&plain, 5, 8}, {&plain, -3, 8},  // a plain file ignores the face
    };
    for (const auto& c : cases) {
        auto t = scrivex::locateTableForFace(view(*c.file), c.face, scrivex::tagOf("name"));
        SCOPED_TRACE(c.face);
        if (!c.expectedLength) {
            EXPECT_FALSE(t.has_value());
            continue;
        }
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->length, static_cast<std::uint32_t>(c.expectedLength));
        EXPECT_EQ((*c.file)[t->offset], c.expectedLength == 8 ? 'a' : 'b');
    }
    EXPECT_FALSE(scrivex::locateTableForFace(view(ttc), 1, scrivex::tagOf("glyf")));
}

TEST(FontFile, TruncatedFilesAreNeverReadPastTheirEnd) {
    const Bytes font = sfnt(minimalFontTables(true));
    const Bytes ttc = collection({font, font});
    for (const Bytes* whole : {&font, &ttc}) {
        for (std::size_t size = 0; size < whole->size(); size += (size < 400 ? 1 : 97)) {
            // A heap copy of exactly `size` bytes, so a stray read is caught by the sanitizer.
            std::unique_ptr<std::uint8_t[]> cut(new std::uint8_t[size ? size : 1]);
            std::copy(whole->begin(), whole->begin() + static_cast<std::ptrdiff_t>(size), cut.get());
            const ByteView v{cut.get(), size};
            for (const char* t : {"glyf", "head", "prep", "OS/2"}) {
                auto found = scrivex::locateTable(v, 1, scrivex::tagOf(t));
                if (found) {
                    EXPECT_LE(std::size_t{found->offset} + found->length, size);
                }
            }
            scrivex::TrueTypeProgramRequest request;
            request.subset = true;
            (void)scrivex::buildTrueTypeProgram(v, 1, request);
        }
    }
}
