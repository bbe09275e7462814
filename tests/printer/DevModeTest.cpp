// The settings record: layout, defaults, the string pool, the merge of a
// caller's DEVMODE (hostile values included) and the conversion between sizes.
#include "printer/interface/PdfDevMode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace scrivex;

namespace {

PdfDevMode defaults() {
    PdfDevMode r;
    DefaultDevMode(r);
    return r;
}

std::vector<std::uint32_t> offsets(const PdfSettings& s) {
    std::vector<std::uint32_t> out;
    // Collects every pool entry's offset in enum order, so it relies on the PoolEntry values
    // running from 0 to kPoolEntryCount - 1 with no gaps.
    for (int i = 0; i < kPoolEntryCount; ++i) out.push_back(poolOffset(s, static_cast<PoolEntry>(i)));
    return out;
}

// A bare public DEVMODE of 220 bytes with the given fields.
PublicDevMode publicPart(std::uint32_t fields) {
    // Every other field stays zero, so only the flags passed in decide which values the merge
    // looks at.
    PublicDevMode dm{};
    dm.dmSpecVersion = 0x401;
    dm.dmSize = 220;
    dm.dmFields = fields;
    return dm;
}

} // namespace

TEST(DevMode, DefaultsAndPoolLayout) {
    PdfDevMode r = defaults();
    // Offsets rise from entry to entry, and the first one is 2. Several adjacent entries lie 2
    // bytes apart, which is the room an empty UTF-16 string takes up with its terminator.
    EXPECT_EQ(offsets(r.settings), (std::vector<std::uint32_t>{2, 6, 282, 300, 326, 328, 330, 332, 334, 336, 338,
                                                               340, 342, 344, 346}));
    EXPECT_EQ(r.dm.dmFields, 0x14E13u);
    EXPECT_EQ(r.dm.dmPrintQuality, 600);
    EXPECT_EQ(r.dm.dmDriverExtra, 4332);
    EXPECT_EQ(PoolAnsi(r.settings, PoolEntry::CmykProfile), "U.S. Web Coated (SWOP) v2");
    std::u16string never = PoolMultiString(r.settings, PoolEntry::NeverEmbedFonts);
    // A multi-string keeps its NUL separators. The substring length is given explicitly so that
    // the embedded NUL after "Arial" is part of the comparison.
    EXPECT_EQ(never.substr(0, 6), std::u16string(u"Arial\0", 6));
    EXPECT_NE(never.find(u"Verdana"), std::u16string::npos);
    EXPECT_EQ(r.settings.security.accessibilityAllowed, 1);
    EXPECT_EQ(r.settings.monoImages.targetResolution, 1200);
    EXPECT_TRUE(ValidateSettings(r.settings));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&r);
    // Byte 456 of the record is taken as the start of the pool. The eight bytes from the last
    // entry's offset (346) on must all be zero.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes + 456 + 346, bytes + 456 + 354), std::vector<std::uint8_t>(8, 0));
}

TEST(DevMode, ReplacingAStringMovesTheLaterEntriesOnly) {
    PdfDevMode r = defaults();
    // The Title entry sat at 332 and held 2 bytes. Ten characters plus a terminator take 22 bytes,
    // so the next entry moves from 334 to 332 + 22 = 354 and every later entry moves up by 20.
    // Entries before Title keep their offsets.
    ASSERT_TRUE(SetPoolString(r.settings, PoolEntry::Title, u"0123456789"));
    EXPECT_EQ(offsets(r.settings), (std::vector<std::uint32_t>{2, 6, 282, 300, 326, 328, 330, 332, 354, 356, 358,
                                                               360, 362, 364, 366}));
    EXPECT_EQ(PoolString(r.settings, PoolEntry::Title), u"0123456789");
    // Changing an entry that lies after Title must leave Title's text, and the ANSI profile names
    // stored elsewhere, intact.
    ASSERT_TRUE(SetPoolString(r.settings, PoolEntry::OutputFolder, u"/tmp/out"));
    EXPECT_EQ(PoolString(r.settings, PoolEntry::Title), u"0123456789");
    EXPECT_EQ(PoolAnsi(r.settings, PoolEntry::RgbProfile), "sRGB IEC61966-2.1");
    std::u16string list[] = {u"/a.txt", u"/b.txt"};
    ASSERT_TRUE(SetPoolMultiString(r.settings, PoolEntry::Attachments, list, 2));
    // Each path is stored with its own NUL, followed by a final extra NUL: 6 + 1 + 6 + 1 + 1 = 15
    // units.
    EXPECT_EQ(PoolMultiString(r.settings, PoolEntry::Attachments), std::u16string(u"/a.txt\0/b.txt\0\0", 15));
    EXPECT_TRUE(ValidateSettings(r.settings));

    // A string the pool cannot hold is refused and changes nothing.
    PdfDevMode before = r;
    // 2100 UTF-16 units need 4200 bytes, which is more than the 4096-byte pool can hold.
    EXPECT_FALSE(SetPoolString(r.settings, PoolEntry::Author, std::u16string(2100, u'x')));
    // The whole record is compared byte for byte, so even a partial write before the refusal would
    // show up here.
    EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
    // Replacement is keyed by an existing entry offset, and an offset that no entry starts at is
    // rejected.
    EXPECT_FALSE(ReplacePoolString(r.settings, "x", 2, 3));  // no entry lies at 3
}

TEST(DevMode, MergeTakesUsableValuesAndRefusesHarmfulOnes) {
    struct Case {
        const char* what;
        std::uint32_t fields;
        std::int16_t paperSize, length, width, quality, scale;
        std::int16_t wantPaper, wantLength, wantWidth, wantQuality, wantScale;
        std::uint32_t wantFlags;  // flags that must be set afterwards
    };
    // A wantFlags of 0 checks no flag at all. A wantPaper of 9 means the default paper survived.
    // Custom code 256 without an extent takes 2100 by 2970, and resolution codes -3 and -4 map to
    // 600 and 1200. Zero, codes below -4, and non-positive scales leave the defaults of 600 and
    // 100 in place.
    const Case cases[] = {
        {"custom size without extent", DM_PAPERSIZE, 256, 0, 0, 0, 0, 256, 2970, 2100, 600, 100,
         DM_PAPERWIDTH | DM_PAPERLENGTH},
        {"resolution code medium", DM_PRINTQUALITY, 0, 0, 0, -3, 0, 9, 0, 0, 600, 100, DM_PRINTQUALITY},
        {"resolution code high", DM_PRINTQUALITY, 0, 0, 0, -4, 0, 9, 0, 0, 1200, 100, 0},
        {"resolution 0", DM_PRINTQUALITY, 0, 0, 0, 0, 0, 9, 0, 0, 600, 100, 0},
        {"resolution below the codes", DM_PRINTQUALITY, 0, 0, 0, -5, 0, 9, 0, 0, 600, 100, 0},
        {"resolution 300", DM_PRINTQUALITY, 0, 0, 0, 300, 0, 9, 0, 0, 300, 100, 0},
        {"scale 0", DM_SCALE, 0, 0, 0, 0, 0, 9, 0, 0, 600, 100, 0},
        {"scale -20", DM_SCALE, 0, 0, 0, 0, -20, 9, 0, 0, 600, 100, 0},
        {"scale 50", DM_SCALE, 0, 0, 0, 0, 50, 9, 0, 0, 600, 50, DM_SCALE},
        {"negative width of a listed paper", DM_PAPERSIZE | DM_PAPERWIDTH, 9, 0, -5, 0, 0, 9, 0, -5, 600, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PublicDevMode in = publicPart(c.fields);
        in.dmPaperSize = c.paperSize;
        in.dmPaperLength = c.length;
        in.dmPaperWidth = c.width;
        in.dmPrintQuality = c.quality;
        in.dmScale = c.scale;
        // Each case starts from fresh defaults, so a value merged in one case cannot carry over
        // into the next.
        PdfDevMode r = defaults();
        // Passing only the public part's size gives the merge no private part to read.
        MergeDevMode(&in, sizeof in, r);
        EXPECT_EQ(r.dm.dmPaperSize, c.wantPaper);
        EXPECT_EQ(r.dm.dmPaperLength, c.wantLength);
        EXPECT_EQ(r.dm.dmPaperWidth, c.wantWidth);
        EXPECT_EQ(r.dm.dmPrintQuality, c.wantQuality);
        EXPECT_EQ(r.dm.dmScale, c.wantScale);
        EXPECT_EQ(r.dm.dmFields & c.wantFlags, c.wantFlags);
    }
    // The width of a listed paper that is not positive is not used.
    PublicDevMode in = publicPart(DM_PAPERSIZE | DM_PAPERWIDTH);
    in.dmPaperSize = 9;
    in.dmPaperWidth = -5;
    PdfDevMode r = defaults();
    MergeDevMode(&in, sizeof in, r);
    EXPECT_EQ(r.dm.dmFields & DM_PAPERWIDTH, 0u);
}

TEST(DevMode, PositionNeverOverwritesOrientationAndPaper) {
    PublicDevMode in = publicPart(DM_POSITION);
    // A display's position: two 32-bit words where a printer keeps its paper.
    const std::int32_t position[2] = {-300, 77777};
    // The position overlays the bytes where orientation and paper size would lie. The merge must
    // not read them as such when only DM_POSITION is announced.
    std::memcpy(&in.dmOrientation, position, sizeof position);
    PdfDevMode r = defaults();
    r.dm.dmOrientation = DMORIENT_LANDSCAPE;
    MergeDevMode(&in, sizeof in, r);
    EXPECT_EQ(r.dm.dmOrientation, DMORIENT_LANDSCAPE);
    EXPECT_EQ(r.dm.dmPaperSize, 9);
    EXPECT_EQ(r.dm.dmPaperLength, 0);
    EXPECT_EQ(r.dm.dmPaperWidth, 0);
    // The position is not a printer setting, so its flag is not carried into the driver's record.
    EXPECT_EQ(r.dm.dmFields & DM_POSITION, 0u);
}

TEST(DevMode, PrivatePartIsTakenOnlyWhenSound) {
    PdfDevMode source = defaults();
    source.settings.margin = 100;
    ASSERT_TRUE(SetPoolString(source.settings, PoolEntry::OutputFolder, u"/srv/pdf"));

    PdfDevMode r = defaults();
    // A whole, consistent record passes both its margin and its pool strings through the merge.
    MergeDevMode(&source, sizeof source, r);
    EXPECT_EQ(r.settings.margin, 100);
    EXPECT_EQ(PoolString(r.settings, PoolEntry::OutputFolder), u"/srv/pdf");

    struct Damage {
        const char* what;
        void (*apply)(PdfDevMode&);
        std::size_t bytes;
    };
    const Damage damages[] = {
        {"entry beyond the pool", [](PdfDevMode& d) { d.settings.title = 5000; }, sizeof(PdfDevMode)},
        {"entries out of order", [](PdfDevMode& d) { d.settings.subject = 2; }, sizeof(PdfDevMode)},
        {"unterminated last string", [](PdfDevMode& d) { std::memset(d.settings.pool + 346, 'x', 4096 - 346); },
         sizeof(PdfDevMode)},
        {"private part marked empty", [](PdfDevMode& d) { d.settings.valid = 0; }, sizeof(PdfDevMode)},
        {"buffer shorter than the record", [](PdfDevMode&) {}, sizeof(PdfDevMode) - 1},
        {"another driver's private size", [](PdfDevMode& d) { d.dm.dmDriverExtra = 100; }, sizeof(PdfDevMode)},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        PdfDevMode bad = source;
        d.apply(bad);
        PdfDevMode target = defaults();
        MergeDevMode(&bad, d.bytes, target);
        // 63 is the default margin. Seeing it here shows that the whole private part was skipped
        // rather than partly copied.
        EXPECT_EQ(target.settings.margin, 63);
        EXPECT_TRUE(ValidateSettings(target.settings));
    }

    // Out-of-range small fields of a sound record are repaired, not trusted.
    PdfDevMode odd = source;
    odd.settings.colourMode = 9;
    odd.settings.subsetPercent = 400;
    odd.settings.colourImages.targetResolution = 0;
    // The password is filled to its full length with no terminator left in it.
    std::memset(odd.settings.security.userPassword, 'p', sizeof odd.settings.security.userPassword);
    PdfDevMode target = defaults();
    MergeDevMode(&odd, sizeof odd, target);
    EXPECT_TRUE(ValidateSettings(target.settings));
    // Repairing individual fields does not cost the record its other values: the margin still
    // comes from the source.
    EXPECT_EQ(target.settings.margin, 100);
    EXPECT_EQ(target.settings.colourMode, 1);
    EXPECT_EQ(target.settings.colourImages.targetResolution, 300);
}

TEST(DevMode, ConvertsBetweenSizes) {
    PdfDevMode in = defaults();
    in.dm.dmPrintQuality = 300;
    in.settings.margin = 77;
    // A 212-byte public part followed by a 4332-byte private part.
    std::vector<std::uint8_t> out(212 + 4332, 0);
    PublicDevMode header{};
    header.dmSpecVersion = 0x400;
    header.dmDriverVersion = 0x400;
    header.dmSize = 212;
    header.dmDriverExtra = 4332;
    // The output's own header supplies the version and the sizes that the conversion must write
    // to.
    std::memcpy(out.data(), &header, 72);
    // The return value is the number of bytes produced, 212 + 4332 = 4544.
    EXPECT_EQ(ConvertDevMode(&in, sizeof in, out.data(), out.size()), 212u + 4332u);
    PublicDevMode result;
    std::memcpy(&result, out.data(), 212);
    EXPECT_EQ(result.dmSpecVersion, 0x400);
    EXPECT_EQ(result.dmSize, 212);
    EXPECT_EQ(result.dmPrintQuality, 300);
    std::int32_t margin;
    // The private part follows straight after the 212-byte public part, with the margin at its
    // offset 4.
    std::memcpy(&margin, out.data() + 212 + 4, 4);
    EXPECT_EQ(margin, 77);

    // Sizes that claim more than the buffers hold copy nothing.
    EXPECT_EQ(ConvertDevMode(&in, 1000, out.data(), out.size()), 0u);
    // 300 bytes is less than the 4544 that the output's header announces.
    EXPECT_EQ(ConvertDevMode(&in, sizeof in, out.data(), 300), 0u);
}
