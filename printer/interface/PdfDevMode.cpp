/*
 * Builds, checks, repairs, merges and converts the printer's settings record: a public
 * DEVMODE-style part followed by PdfSettings, whose strings live in a byte pool addressed by
 * offsets. Pool entries follow the order of kEntries, back to back from kFirstEntry and closed by
 * a 32-bit zero; poolIsSound checks that layout, and ReplacePoolString changes an entry's size by
 * repacking the entries after it. MergeDevMode takes flagged fields and, from one of our records,
 * the private part, then RepairDevMode resets out-of-range fields from the defaults DefaultDevMode
 * builds. ConvertDevMode copies between buffers of differing sizes.
 */
#include "printer/interface/PdfDevMode.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace scrivex {

namespace {

// The pool order: each entry's offset must lie at or after the end of the entry before it in this
// list, and repacking writes the entries in this order.
constexpr std::array<PoolEntry, kPoolEntryCount> kEntries = {
    PoolEntry::AlwaysEmbedFonts, PoolEntry::NeverEmbedFonts, PoolEntry::RgbProfile,
    PoolEntry::CmykProfile, PoolEntry::OutputFolder, PoolEntry::OutputFile,
    PoolEntry::TargetPath, PoolEntry::Title, PoolEntry::Subject, PoolEntry::Author,
    PoolEntry::Keywords, PoolEntry::Creator, PoolEntry::Producer, PoolEntry::WrittenPath,
    PoolEntry::Attachments,
};

// No entry may start before byte 2; DefaultDevMode places alwaysEmbedFonts there.
constexpr std::size_t kFirstEntry = 2;

// Little-endian 16-bit read from any byte offset, with no alignment needed; the caller keeps at +
// 1 inside the pool.
std::uint16_t unitAt(const std::uint8_t* pool, std::size_t at) {
    return static_cast<std::uint16_t>(pool[at] | (pool[at + 1] << 8));
}

// Byte length of the string at `offset` in `pool`, terminators included, or 0
// when it is not terminated inside the pool.
std::size_t entryLength(const std::uint8_t* pool, std::uint32_t offset, StringKind kind) {
    // An offset past the pool is reported like an unterminated string.
    if (offset >= kPoolSize) return 0;
    switch (kind) {
    case StringKind::Ansi: {
        const void* end = std::memchr(pool + offset, 0, kPoolSize - offset);
        // The length counts the NUL, so "sRGB" takes 5 bytes.
        return end ? static_cast<const std::uint8_t*>(end) - (pool + offset) + 1 : 0;
    }
    case StringKind::Utf16:
        // Steps by 2 from the offset itself, so an odd offset is read in odd-aligned pairs.
        for (std::size_t at = offset; at + 1 < kPoolSize; at += 2)
            if (unitAt(pool, at) == 0) return at - offset + 2;
        return 0;
    case StringKind::MultiUtf16: {
        // Strings each with a terminator, closed by an empty one; at least 4 bytes.
        bool previousWasEnd = false;
        for (std::size_t at = offset; at + 1 < kPoolSize; at += 2) {
            bool end = unitAt(pool, at) == 0;
            // A list ends at a zero unit straight after a terminator, or at once when its first
            // unit is zero (the empty list). For example, the units 'A', 0, 0 give 6 bytes.
            if (end && (previousWasEnd || at == offset)) {
                std::size_t n = at - offset + 2;
                // The empty list counts as 4 bytes, matching what SetPoolMultiString and
                // DefaultDevMode leave, and only when those 4 bytes fit in the pool.
                if (n < 4) {
                    if (at + 3 >= kPoolSize) return 0;
                    n = 4;
                }
                return n;
            }
            previousWasEnd = end;
        }
        return 0;
    }
    }
    return 0;
}

// Writes s.size() * 2 + 2 bytes, low byte first, terminator included; the caller must leave that
// much room.
void putUtf16(std::uint8_t* at, std::u16string_view s) {
    for (char16_t c : s) {
        *at++ = static_cast<std::uint8_t>(c & 0xFF);
        *at++ = static_cast<std::uint8_t>(c >> 8);
    }
    *at++ = 0;
    *at = 0;
}

// Copies at most units - 1 characters and zero-fills the rest, so the slot always ends in zero.
// "Scrivex" in 32 units, for example, leaves 25 zeros.
void putAscii16(char16_t* slot, std::size_t units, const char* text) {
    std::size_t n = 0;
    for (; text[n] && n + 1 < units; ++n) slot[n] = static_cast<char16_t>(text[n]);
    std::fill(slot + n, slot + units, u'\0');
}

// A pool whose entries lie in their fixed order, without overlap, each
// terminated inside the pool, with room for the closing 32-bit zero.
bool poolIsSound(const PdfSettings& s) {
    // Each offset is compared with the end of the previous entry, and every entry takes at least
    // one byte, so in a sound pool the offsets strictly rise.
    std::size_t end = kFirstEntry;
    for (PoolEntry e : kEntries) {
        std::uint32_t offset = poolOffset(s, e);
        if (offset < end) return false;
        std::size_t n = entryLength(s.pool, offset, kindOf(e));
        if (n == 0) return false;
        end = offset + n;
    }
    // The closing 32-bit zero must fit after the last entry.
    return end + 4 <= kPoolSize;
}

// Serves both validation and repairImageOptions' choice of which option sets to reset.
bool imageOptionsSound(const ImageOptions& o) {
    return o.downsampling >= 0 && o.downsampling <= 3 && o.targetResolution > 0 &&
           o.thresholdResolution > 0 && o.quality <= 100;
}

// imageOptionsSound never looks at compression, so the stored compression is kept while every
// other field comes from fallback.
void repairImageOptions(ImageOptions& o, const ImageOptions& fallback) {
    if (!imageOptionsSound(o)) {
        std::uint8_t compression = o.compression;
        o = fallback;
        o.compression = compression;
    }
}

// The same ranges RepairDevMode enforces; each password buffer must end in a zero byte so that it
// reads as a terminated string.
bool fieldsSound(const PdfSettings& s) {
    return s.margin >= 0 && s.margin <= 10000 && s.subsetPercent >= 0 && s.subsetPercent <= 100 &&
           s.colourMode <= 3 && s.renderingIntent <= 3 && (s.outputDestination & 0xFF) <= 2 &&
           s.existingFileAction <= 3 && imageOptionsSound(s.colourImages) &&
           imageOptionsSound(s.greyImages) && imageOptionsSound(s.monoImages) &&
           s.security.userPassword[sizeof s.security.userPassword - 1] == 0 &&
           s.security.ownerPassword[sizeof s.security.ownerPassword - 1] == 0;
}

// Built on first use and shared afterwards; C++ runs a function-local static's initialisation
// once, even with concurrent callers. RepairDevMode takes its fallback pool and image options from
// it.
const PdfDevMode& defaults() {
    static const PdfDevMode record = [] {
        PdfDevMode r;
        DefaultDevMode(r);
        return r;
    }();
    return record;
}

// Public fields of a DEVMODE that the merge copies by flag, with their place.
struct MergedField {
    // The DM_ bit that must be set in the source's dmFields.
    std::uint32_t flag;
    // Byte offset within PublicDevMode, the same in the source and the destination.
    std::size_t offset;
    // Bytes copied: 2 or 4, or 64 for the form name's 32 UTF-16 units.
    std::size_t size;
};

// Orientation and the paper fields are merged by MergeDevMode itself, before this table, because
// they need value checks and the custom-size repair.
constexpr MergedField kMergedFields[] = {
    {DM_SCALE, offsetof(PublicDevMode, dmScale), 2},
    {DM_COPIES, offsetof(PublicDevMode, dmCopies), 2},
    {DM_DEFAULTSOURCE, offsetof(PublicDevMode, dmDefaultSource), 2},
    {DM_PRINTQUALITY, offsetof(PublicDevMode, dmPrintQuality), 2},
    {DM_COLOR, offsetof(PublicDevMode, dmColor), 2},
    {DM_DUPLEX, offsetof(PublicDevMode, dmDuplex), 2},
    {DM_YRESOLUTION, offsetof(PublicDevMode, dmYResolution), 2},
    {DM_TTOPTION, offsetof(PublicDevMode, dmTTOption), 2},
    {DM_COLLATE, offsetof(PublicDevMode, dmCollate), 2},
    {DM_FORMNAME, offsetof(PublicDevMode, dmFormName), 64},
    {DM_LOGPIXELS, offsetof(PublicDevMode, dmLogPixels), 2},
    {DM_BITSPERPEL, offsetof(PublicDevMode, dmBitsPerPel), 4},
    {DM_PELSWIDTH, offsetof(PublicDevMode, dmPelsWidth), 4},
    {DM_PELSHEIGHT, offsetof(PublicDevMode, dmPelsHeight), 4},
    {DM_DISPLAYFLAGS, offsetof(PublicDevMode, dmDisplayFlags), 4},
    {DM_DISPLAYFREQUENCY, offsetof(PublicDevMode, dmDisplayFrequency), 4},
    {DM_ICMMETHOD, offsetof(PublicDevMode, dmICMMethod), 4},
    {DM_ICMINTENT, offsetof(PublicDevMode, dmICMIntent), 4},
    {DM_MEDIATYPE, offsetof(PublicDevMode, dmMediaType), 4},
    {DM_DITHERTYPE, offsetof(PublicDevMode, dmDitherType), 4},
    {DM_PANNINGWIDTH, offsetof(PublicDevMode, dmPanningWidth), 4},
    {DM_PANNINGHEIGHT, offsetof(PublicDevMode, dmPanningHeight), 4},
};

// Little-endian reads from a source buffer that may be unaligned.
std::int16_t read16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | (p[1] << 8)); }
std::uint32_t read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Three known public sizes map to fixed version values; any other size keeps the version already
// in the output record.
std::uint16_t layoutVersionFor(std::uint16_t size, std::uint16_t own) {
    switch (size) {
    case 188: return 0x320;
    case 212: return 0x400;
    case 220: return 0x401;
    default: return own;
    }
}

} // namespace

// Font lists and attachments are lists of strings, the two colour profiles are 8-bit strings, and
// every other entry is one UTF-16 string.
StringKind kindOf(PoolEntry e) {
    switch (e) {
    case PoolEntry::AlwaysEmbedFonts:
    case PoolEntry::NeverEmbedFonts:
    case PoolEntry::Attachments: return StringKind::MultiUtf16;
    case PoolEntry::RgbProfile:
    case PoolEntry::CmykProfile: return StringKind::Ansi;
    default: return StringKind::Utf16;
    }
}

// Returns a reference to the field holding the entry's offset, so callers can both read and move
// it. Attachments, and any value outside the enum, reach the final return.
std::uint32_t& poolOffset(PdfSettings& s, PoolEntry e) {
    switch (e) {
    case PoolEntry::AlwaysEmbedFonts: return s.alwaysEmbedFonts;
    case PoolEntry::NeverEmbedFonts: return s.neverEmbedFonts;
    case PoolEntry::RgbProfile: return s.rgbProfile;
    case PoolEntry::CmykProfile: return s.cmykProfile;
    case PoolEntry::OutputFolder: return s.outputFolder;
    case PoolEntry::OutputFile: return s.outputFile;
    case PoolEntry::TargetPath: return s.targetPath;
    case PoolEntry::Title: return s.title;
    case PoolEntry::Subject: return s.subject;
    case PoolEntry::Author: return s.author;
    case PoolEntry::Keywords: return s.keywords;
    case PoolEntry::Creator: return s.creator;
    case PoolEntry::Producer: return s.producer;
    case PoolEntry::WrittenPath: return s.writtenPath;
    case PoolEntry::Attachments: break;
    }
    return s.attachments;
}

// The const cast only reaches the non-const overload, whose reference is read and never written
// here.
std::uint32_t poolOffset(const PdfSettings& s, PoolEntry e) {
    return poolOffset(const_cast<PdfSettings&>(s), e);
}

void DefaultDevMode(PdfDevMode& r) {
    // Zeroing first makes every unset field 0 and leaves the pool zero bytes that terminate its
    // empty entries.
    std::memset(&r, 0, sizeof r);
    PublicDevMode& dm = r.dm;
    putAscii16(dm.dmDeviceName, 32, "Scrivex");
    dm.dmSpecVersion = 0x401;
    dm.dmDriverVersion = 0x400;
    dm.dmSize = kPublicSize;
    dm.dmDriverExtra = kPrivateSize;
    dm.dmFields = 0x14E13;
    dm.dmOrientation = DMORIENT_PORTRAIT;
    // Code 9 is A4 in PaperTable.
    dm.dmPaperSize = 9;
    dm.dmScale = 100;
    dm.dmCopies = 1;
    dm.dmDefaultSource = 15;
    dm.dmPrintQuality = 600;
    dm.dmColor = 2;
    dm.dmDuplex = 1;
    dm.dmTTOption = 3;
    putAscii16(dm.dmFormName, 32, "Auto");

    PdfSettings& s = r.settings;
    s.valid = 1;
    s.margin = 63;
    s.openAfterPrinting = 1;
    s.colourImages = {3, 300, 450, 2, 80, {0, 0}};
    s.greyImages = {3, 300, 450, 2, 80, {0, 0}};
    s.monoImages = {3, 1200, 1800, 2, 0, {0, 0}};
    s.embedAllFonts = 1;
    s.subsetFonts = 1;
    s.subsetPercent = 100;
    s.colourMode = 1;
    s.renderingIntent = 3;
    s.security.accessibilityAllowed = 1;

    // The pool: entries back to back from byte 2, then a 32-bit zero.
    static const char16_t* const neverEmbed[] = {
        u"Arial", u"Arial Narrow", u"Arial Unicode MS", u"Century Gothic", u"Courier New",
        u"Georgia", u"Impact", u"Lucida Console", u"Tahoma", u"Times New Roman",
        u"Trebuchet MS", u"Verdana"};
    // Trace: alwaysEmbedFonts at 2 is an empty list of 4 zero bytes, so neverEmbedFonts starts at
    // 6; each name takes (length + 1) * 2 bytes, e.g. 12 for "Arial".
    std::size_t at = kFirstEntry;
    s.alwaysEmbedFonts = static_cast<std::uint32_t>(at);
    at += 4;
    s.neverEmbedFonts = static_cast<std::uint32_t>(at);
    for (const char16_t* name : neverEmbed) {
        std::u16string_view v(name);
        putUtf16(s.pool + at, v);
        at += (v.size() + 1) * 2;
    }
    // Two more bytes, already zero from the memset, close the font list.
    at += 2;
    // Copies the 8-bit string with its NUL and moves at past it.
    auto ansi = [&](std::uint32_t& entry, const char* text) {
        entry = static_cast<std::uint32_t>(at);
        std::size_t n = std::strlen(text) + 1;
        std::memcpy(s.pool + at, text, n);
        at += n;
    };
    ansi(s.rgbProfile, "sRGB IEC61966-2.1");
    ansi(s.cmykProfile, "U.S. Web Coated (SWOP) v2");
    // Each of these ten entries is an empty UTF-16 string: 2 zero bytes left by the memset.
    for (PoolEntry e : {PoolEntry::OutputFolder, PoolEntry::OutputFile, PoolEntry::TargetPath,
                        PoolEntry::Title, PoolEntry::Subject, PoolEntry::Author, PoolEntry::Keywords,
                        PoolEntry::Creator, PoolEntry::Producer, PoolEntry::WrittenPath}) {
        poolOffset(s, e) = static_cast<std::uint32_t>(at);
        at += 2;
    }
    // Attachments is an empty list; its 4 bytes and the closing 32-bit zero after them are left
    // zero by the memset.
    s.attachments = static_cast<std::uint32_t>(at);
}

void MergeDevMode(const void* source, std::size_t sourceBytes, PdfDevMode& d) {
    // The source must reach at least dmOrientation, which covers dmSize at byte 68, dmDriverExtra
    // at 70 and dmFields at 72 in the DEVMODEW layout read below.
    if (!source || sourceBytes < offsetof(PublicDevMode, dmOrientation)) return;
    const auto* src = static_cast<const std::uint8_t*>(source);
    const std::uint16_t sourceSize = static_cast<std::uint16_t>(read16(src + 68));
    const std::uint16_t sourceExtra = static_cast<std::uint16_t>(read16(src + 70));
    const std::uint32_t fields = read32(src + 72);
    // Only bytes inside both the source's own size and the buffer are read.
    const std::size_t publicEnd = std::min<std::size_t>(std::min<std::size_t>(sourceSize, sourceBytes), kPublicSize);
    // A field is taken only when its flag is set in the source and its bytes end within publicEnd;
    // otherwise the destination keeps its own value.
    auto has = [&](std::uint32_t flag, std::size_t offset, std::size_t size) {
        return (fields & flag) && offset + size <= publicEnd;
    };
    PublicDevMode& dm = d.dm;

    // 1. Orientation and paper.
    if (has(DM_ORIENTATION, 76, 2)) {
        std::int16_t v = read16(src + 76);
        // Any other orientation value is ignored rather than copied.
        if (v == DMORIENT_PORTRAIT || v == DMORIENT_LANDSCAPE) {
            dm.dmFields |= DM_ORIENTATION;
            dm.dmOrientation = v;
        }
    }
    if (has(DM_PAPERSIZE, 78, 2)) {
        dm.dmFields |= DM_PAPERSIZE;
        // The paper code is taken as given; this step does not reject a code missing from
        // PaperTable.
        dm.dmPaperSize = read16(src + 78);
    }
    if (has(DM_PAPERLENGTH, 80, 2)) {
        dm.dmFields |= DM_PAPERLENGTH;
        dm.dmPaperLength = read16(src + 80);
    }
    if (has(DM_PAPERWIDTH, 82, 2)) {
        dm.dmFields |= DM_PAPERWIDTH;
        dm.dmPaperWidth = read16(src + 82);
    }
    // 2. A custom size always has a usable extent; a listed paper ignores a width
    //    or length that is not positive.
    const bool custom = dm.dmPaperSize == 0 || dm.dmPaperSize == DMPAPER_USER;
    if (custom) {
        if (dm.dmPaperWidth <= 0) dm.dmPaperWidth = 2100;
        if (dm.dmPaperLength <= 0) dm.dmPaperLength = 2970;
        dm.dmFields |= DM_PAPERWIDTH | DM_PAPERLENGTH;
    } else {
        // Clearing the flag, not the value, leaves the stored extent in place but marks it as
        // unused.
        if (dm.dmPaperWidth <= 0) dm.dmFields &= ~DM_PAPERWIDTH;
        if (dm.dmPaperLength <= 0) dm.dmFields &= ~DM_PAPERLENGTH;
    }

    // 3. The remaining fields. The position is a display field stored in the
    //    bytes of orientation and paper; a printer record never takes it.
    for (const MergedField& f : kMergedFields) {
        if (!has(f.flag, f.offset, f.size)) continue;
        auto* to = reinterpret_cast<std::uint8_t*>(&dm) + f.offset;
        // Resolution presets are DMRES codes, each mapped to dots per inch, e.g. DMRES_MEDIUM to
        // 600; any other value is taken as the dpi itself.
        if (f.flag == DM_PRINTQUALITY) {
            std::int16_t q = read16(src + f.offset);
            switch (q) {
            case DMRES_HIGH: q = 1200; break;
            case DMRES_MEDIUM: q = 600; break;
            case DMRES_LOW: q = 300; break;
            case DMRES_DRAFT: q = 150; break;
            default: break;
            }
            if (q <= 0) continue;  // every length on the page is divided by it
            dm.dmPrintQuality = q;
        } else if (f.flag == DM_SCALE) {
            std::int16_t scale = read16(src + f.offset);
            if (scale <= 0) continue;  // the page sizes are divided by it
            dm.dmScale = scale;
        } else if (f.flag == DM_FORMNAME) {
            std::memcpy(to, src + f.offset, f.size);
            // Forces the last of the 32 units to zero, so the copied name is always terminated.
            dm.dmFormName[31] = 0;
        } else {
            std::memcpy(to, src + f.offset, f.size);
        }
        // The flag is set only when the value was taken; a skipped quality or scale leaves the
        // flag as it was.
        dm.dmFields |= f.flag;
    }

    // 4. The private part, when the source is one of ours and carries a sound one.
    if (sourceExtra != kPrivateSize || dm.dmDriverExtra != kPrivateSize) return;
    // The private part starts right at the source's dmSize, which may differ from kPublicSize, and
    // must lie inside the buffer.
    if (static_cast<std::size_t>(sourceSize) + kPrivateSize > sourceBytes) return;
    // A source whose private part begins with a zero byte is not taken.
    if (src[sourceSize] == 0) return;
    PdfSettings incoming;
    // Copied into a local first, so settings with an unsound pool never reach d.
    std::memcpy(&incoming, src + sourceSize, sizeof incoming);
    if (!poolIsSound(incoming)) return;
    d.settings = incoming;
    // The pool is sound by now; RepairDevMode resets the out-of-range fields and also repairs the
    // public part.
    RepairDevMode(d);
}

// Replaces the entry stored at oldOffset with length bytes, which must already carry their own
// terminators. Returns false and leaves s unchanged when the pool is unsound, when no entry starts
// at oldOffset, or when the result leaves no room for the closing zero.
bool ReplacePoolString(PdfSettings& s, const void* bytes, std::size_t length, std::uint32_t oldOffset) {
    if (!bytes && length) return false;
    if (!poolIsSound(s)) return false;
    // Entries move within the same pool, so reading from a snapshot keeps a moved entry from
    // overwriting bytes that another entry still needs.
    const PdfSettings copy = s;
    // First the new places, then the writing, so an overflow changes nothing.
    std::array<std::uint32_t, kPoolEntryCount> places{};
    std::size_t e = kFirstEntry;
    bool found = false;
    // Pass 1 plans the layout: entries before oldOffset keep their place, the replaced one starts
    // where the previous entry ends, and every later entry follows back to back. For example, with
    // A at 2 (4 bytes), B at 6 (10) and C at 16 (2), giving B 20 bytes keeps B at 6, moves C to 26
    // and puts the closing zero at 28.
    for (int i = 0; i < kPoolEntryCount; ++i) {
        PoolEntry entry = kEntries[i];
        std::uint32_t stored = poolOffset(copy, entry);
        std::size_t n = entryLength(copy.pool, stored, kindOf(entry));
        if (stored < oldOffset) {
            places[i] = stored;
            e = stored + n;
        } else if (stored == oldOffset && !found) {
            found = true;
            places[i] = static_cast<std::uint32_t>(e);
            e += length;
        } else {
            places[i] = static_cast<std::uint32_t>(e);
            e += n;
        }
    }
    // Offsets strictly rise in a sound pool, so at most one entry matches; none matching means
    // oldOffset was not the start of an entry.
    if (!found || e + 4 > kPoolSize) return false;
    found = false;
    // Pass 2 writes only the replaced entry and the entries after it, copying each from the
    // snapshot to its planned place and updating its offset.
    for (int i = 0; i < kPoolEntryCount; ++i) {
        PoolEntry entry = kEntries[i];
        std::uint32_t stored = poolOffset(copy, entry);
        if (stored < oldOffset) continue;
        if (stored == oldOffset && !found) {
            found = true;
            if (length) std::memcpy(s.pool + places[i], bytes, length);
        } else {
            std::size_t n = entryLength(copy.pool, stored, kindOf(entry));
            std::memcpy(s.pool + places[i], copy.pool + stored, n);
        }
        poolOffset(s, entry) = places[i];
    }
    // The closing 32-bit zero that poolIsSound requires after the last entry.
    std::memset(s.pool + e, 0, 4);
    return true;
}

// Encodes text low byte first and adds a terminator unit; a zero unit inside text ends the string
// there when it is read back.
bool SetPoolString(PdfSettings& s, PoolEntry e, std::u16string_view text) {
    std::u16string bytes(text);
    bytes.push_back(0);
    std::string raw;
    for (char16_t c : bytes) {
        raw.push_back(static_cast<char>(c & 0xFF));
        raw.push_back(static_cast<char>(c >> 8));
    }
    return ReplacePoolString(s, raw.data(), raw.size(), poolOffset(s, e));
}

bool SetPoolAnsi(PdfSettings& s, PoolEntry e, std::string_view text) {
    // Only the text before the first NUL is kept, then one NUL is added, so the entry measures
    // exactly what was written.
    std::string bytes(text.substr(0, text.find('\0')));
    bytes.push_back('\0');
    return ReplacePoolString(s, bytes.data(), bytes.size(), poolOffset(s, e));
}

// Each non-empty item is written with its zero units dropped and a terminator added, then the list
// terminator follows. For example, {"A", "", "BC"} gives A 0 B C 0 0, which is 12 bytes.
bool SetPoolMultiString(PdfSettings& s, PoolEntry e, const std::u16string* items, std::size_t count) {
    std::string raw;
    auto unit = [&](char16_t c) {
        raw.push_back(static_cast<char>(c & 0xFF));
        raw.push_back(static_cast<char>(c >> 8));
    };
    for (std::size_t i = 0; i < count; ++i) {
        if (items[i].empty()) continue;  // an empty item would end the list early
        for (char16_t c : items[i])
            if (c) unit(c);
        unit(0);
    }
    unit(0);
    // An empty list is only 2 bytes at this point; one more zero unit pads it to the 4 bytes
    // entryLength counts.
    if (raw.size() < 4) unit(0);
    return ReplacePoolString(s, raw.data(), raw.size(), poolOffset(s, e));
}

// Reads from the stored offset to the first zero unit or the end of the pool, with no soundness
// check.
std::u16string PoolString(const PdfSettings& s, PoolEntry e) {
    std::uint32_t offset = poolOffset(s, e);
    std::u16string out;
    for (std::size_t at = offset; at + 1 < kPoolSize; at += 2) {
        char16_t c = unitAt(s.pool, at);
        if (!c) break;
        out.push_back(c);
    }
    return out;
}

// 8-bit counterpart of PoolString; the bytes are copied as they are.
std::string PoolAnsi(const PdfSettings& s, PoolEntry e) {
    std::uint32_t offset = poolOffset(s, e);
    std::string out;
    for (std::size_t at = offset; at < kPoolSize && s.pool[at]; ++at) out.push_back(static_cast<char>(s.pool[at]));
    return out;
}

// Returns the list with its terminators, e.g. the units A 0 B 0 0; an unterminated list comes back
// as two zero units, the empty list.
std::u16string PoolMultiString(const PdfSettings& s, PoolEntry e) {
    std::uint32_t offset = poolOffset(s, e);
    std::size_t n = entryLength(s.pool, offset, StringKind::MultiUtf16);
    if (n == 0) return std::u16string(2, u'\0');
    std::u16string out;
    for (std::size_t at = offset; at < offset + n; at += 2) out.push_back(unitAt(s.pool, at));
    // Drop the padding unit of a short empty list: one terminator pair remains.
    while (out.size() > 2 && out[out.size() - 1] == 0 && out[out.size() - 2] == 0 && out[out.size() - 3] == 0)
        out.pop_back();
    return out;
}

// valid must be nonzero, the pool must be laid out as poolIsSound requires, and every range in
// fieldsSound must hold.
bool ValidateSettings(const PdfSettings& s) { return s.valid != 0 && poolIsSound(s) && fieldsSound(s); }

// Returns true only when nothing needed changing. Each check resets one field alone, except an
// unsound pool, which is replaced whole by the default pool and its offsets, dropping every stored
// string.
bool RepairDevMode(PdfDevMode& r) {
    const PdfDevMode& def = defaults();
    bool untouched = true;
    // Sets field only when bad is true, and records that the record changed.
    auto fix = [&](bool bad, auto& field, auto value) {
        if (bad) {
            field = value;
            untouched = false;
        }
    };
    PublicDevMode& dm = r.dm;
    fix(dm.dmSize != kPublicSize, dm.dmSize, kPublicSize);
    fix(dm.dmDriverExtra != kPrivateSize, dm.dmDriverExtra, kPrivateSize);
    fix(dm.dmOrientation != DMORIENT_PORTRAIT && dm.dmOrientation != DMORIENT_LANDSCAPE, dm.dmOrientation,
        std::int16_t{DMORIENT_PORTRAIT});
    fix(dm.dmPrintQuality <= 0, dm.dmPrintQuality, std::int16_t{600});
    fix(dm.dmScale <= 0, dm.dmScale, std::int16_t{100});
    // Only custom sizes get an extent repair; for a listed paper, width and length are left as
    // they are.
    if (dm.dmPaperSize == 0 || dm.dmPaperSize == DMPAPER_USER) {
        fix(dm.dmPaperWidth <= 0, dm.dmPaperWidth, std::int16_t{2100});
        fix(dm.dmPaperLength <= 0, dm.dmPaperLength, std::int16_t{2970});
    }
    // Forcing the last unit to zero terminates each name without clearing the rest.
    fix(dm.dmFormName[31] != 0, dm.dmFormName[31], u'\0');
    fix(dm.dmDeviceName[31] != 0, dm.dmDeviceName[31], u'\0');

    PdfSettings& s = r.settings;
    if (!poolIsSound(s)) {
        std::memcpy(s.pool, def.settings.pool, kPoolSize);
        for (PoolEntry e : kEntries) poolOffset(s, e) = poolOffset(def.settings, e);
        untouched = false;
    }
    fix(s.valid == 0, s.valid, 1);
    fix(s.margin < 0 || s.margin > 10000, s.margin, 63);
    fix(s.subsetPercent < 0 || s.subsetPercent > 100, s.subsetPercent, 100);
    fix(s.colourMode > 3, s.colourMode, std::uint8_t{1});
    fix(s.renderingIntent > 3, s.renderingIntent, std::uint8_t{3});
    // The whole stored value, upper bytes included, is reset to 0, which is AskSaveAs.
    fix((s.outputDestination & 0xFF) > 2, s.outputDestination, 0);
    fix(s.existingFileAction > 3, s.existingFileAction, std::uint8_t{0});
    // repairImageOptions does not report what it changed, so the same test marks the record as
    // changed here.
    if (!imageOptionsSound(s.colourImages) || !imageOptionsSound(s.greyImages) || !imageOptionsSound(s.monoImages))
        untouched = false;
    repairImageOptions(s.colourImages, def.settings.colourImages);
    repairImageOptions(s.greyImages, def.settings.greyImages);
    repairImageOptions(s.monoImages, def.settings.monoImages);
    // The password bytes are kept; only the last byte of each buffer is forced to zero.
    fix(s.security.userPassword[sizeof s.security.userPassword - 1] != 0,
        s.security.userPassword[sizeof s.security.userPassword - 1], '\0');
    fix(s.security.ownerPassword[sizeof s.security.ownerPassword - 1] != 0,
        s.security.ownerPassword[sizeof s.security.ownerPassword - 1], '\0');
    return untouched;
}

// Copies a record from in to out, keeping out's own dmSize and dmDriverExtra. Returns the bytes
// copied, or 0 when either buffer is too small for its header or for the sizes it declares.
std::size_t ConvertDevMode(const void* in, std::size_t inBytes, void* out, std::size_t outBytes) {
    constexpr std::size_t kHeader = offsetof(PublicDevMode, dmOrientation);
    if (!in || !out || inBytes < kHeader || outBytes < kHeader) return 0;
    const auto* i = static_cast<const std::uint8_t*>(in);
    auto* o = static_cast<std::uint8_t*>(out);
    const std::uint16_t inSize = static_cast<std::uint16_t>(read16(i + 68));
    const std::uint16_t inExtra = static_cast<std::uint16_t>(read16(i + 70));
    // out's header is read before the copy, because the memmove below overwrites it with in's
    // header.
    const std::uint16_t outLayoutVersion = static_cast<std::uint16_t>(read16(o + 64));
    const std::uint16_t outDriver = static_cast<std::uint16_t>(read16(o + 66));
    const std::uint16_t outSize = static_cast<std::uint16_t>(read16(o + 68));
    const std::uint16_t outExtra = static_cast<std::uint16_t>(read16(o + 70));
    if (inSize < kHeader || outSize < kHeader) return 0;
    if (std::size_t(inSize) + inExtra > inBytes || std::size_t(outSize) + outExtra > outBytes) return 0;

    // Example: in with sizes 220 and 1000 and out with 188 and 600 copy 188 public and 600 private
    // bytes, so 788 is returned.
    std::size_t publicBytes = std::min(inSize, outSize);
    // memmove stays correct even when in and out overlap.
    std::memmove(o, i, publicBytes);
    const std::uint16_t layoutVersion = layoutVersionFor(outSize, outLayoutVersion);
    auto put16 = [&](std::size_t at, std::uint16_t v) {
        o[at] = static_cast<std::uint8_t>(v & 0xFF);
        o[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    // Restores out's header: the version for its public size, then its own driver version, size
    // and extra size.
    put16(64, layoutVersion);
    put16(66, outDriver);
    put16(68, outSize);
    put16(70, outExtra);
    std::size_t privateBytes = std::min(inExtra, outExtra);
    // The private part starts at each record's own dmSize; bytes of out beyond the copied amount
    // are left as they were.
    std::memmove(o + outSize, i + inSize, privateBytes);
    return publicBytes + privateBytes;
}

// Listed papers always use a margin of 63; only a custom size uses the stored margin.
std::int32_t PageMargin(const PdfDevMode& r) {
    if (r.dm.dmPaperSize != 0 && r.dm.dmPaperSize != DMPAPER_USER) return 63;
    return r.settings.margin;
}

} // namespace scrivex
