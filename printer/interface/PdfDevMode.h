// The printer's settings record: the public DEVMODE part (220 bytes) followed by
// the private PdfSettings (4332 bytes) with its packed string pool, 4552 bytes in
// all, packed and little-endian. The spooler stores it as the printer's default
// and as each job's DEVMODE; both printer drivers read and complete it through the
// routines below, which must therefore stay the only code that touches its layout.
#pragma once

#include "pdfengine/Scrivex1.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace scrivex {

#pragma pack(push, 1)

// The public part, as every DEVMODE of a printer carries it.
struct PublicDevMode {
    char16_t dmDeviceName[32];
    std::uint16_t dmSpecVersion;
    std::uint16_t dmDriverVersion;
    std::uint16_t dmSize;
    std::uint16_t dmDriverExtra;
    std::uint32_t dmFields;
    // dmPosition (two 32-bit words) of a display DEVMODE shares bytes 76-83 with
    // these four fields; a printer record keeps the printer fields.
    std::int16_t dmOrientation;
    std::int16_t dmPaperSize;
    std::int16_t dmPaperLength;
    std::int16_t dmPaperWidth;
    std::int16_t dmScale;
    std::int16_t dmCopies;
    std::int16_t dmDefaultSource;
    std::int16_t dmPrintQuality;
    std::int16_t dmColor;
    std::int16_t dmDuplex;
    std::int16_t dmYResolution;
    std::int16_t dmTTOption;
    std::int16_t dmCollate;
    char16_t dmFormName[32];
    std::uint16_t dmLogPixels;
    std::uint32_t dmBitsPerPel;
    std::uint32_t dmPelsWidth;
    std::uint32_t dmPelsHeight;
    std::uint32_t dmDisplayFlags;       // also dmNup
    std::uint32_t dmDisplayFrequency;
    std::uint32_t dmICMMethod;
    std::uint32_t dmICMIntent;
    std::uint32_t dmMediaType;
    std::uint32_t dmDitherType;
    std::uint32_t dmReserved1;
    std::uint32_t dmReserved2;
    std::uint32_t dmPanningWidth;
    std::uint32_t dmPanningHeight;
};
static_assert(sizeof(PublicDevMode) == 220);
static_assert(offsetof(PublicDevMode, dmFields) == 72);
static_assert(offsetof(PublicDevMode, dmOrientation) == 76);
static_assert(offsetof(PublicDevMode, dmScale) == 84);
static_assert(offsetof(PublicDevMode, dmPrintQuality) == 90);
static_assert(offsetof(PublicDevMode, dmFormName) == 102);
static_assert(offsetof(PublicDevMode, dmLogPixels) == 166);
static_assert(offsetof(PublicDevMode, dmICMMethod) == 188);
static_assert(offsetof(PublicDevMode, dmPanningHeight) == 216);

constexpr std::size_t kPoolSize = 4096;

// The private part. Offsets in the comments count from the start of the record.
struct PdfSettings {
    std::int32_t valid;                 // 220: nonzero marks a filled private part
    std::int32_t margin;                // 224: tenths of a millimetre
    std::int32_t openAfterPrinting;     // 228
    ImageOptions colourImages;          // 232
    ImageOptions greyImages;            // 248
    ImageOptions monoImages;            // 264
    std::int32_t objectStreams;         // 280
    std::int32_t embedAllFonts;         // 284
    std::int32_t subsetFonts;           // 288
    std::int32_t subsetPercent;         // 292
    std::uint32_t alwaysEmbedFonts;     // 296: pool offset, multi-string
    std::uint32_t neverEmbedFonts;      // 300: pool offset, multi-string
    std::uint8_t colourMode;            // 304
    std::uint8_t renderingIntent;       // 305
    std::uint8_t reserved1[2];          // 306
    std::uint32_t rgbProfile;           // 308: pool offset, ANSI
    std::uint32_t cmykProfile;          // 312: pool offset, ANSI
    SecuritySettings security;          // 316
    std::int32_t outputDestination;     // 404
    std::uint32_t outputFolder;         // 408
    std::uint32_t outputFile;           // 412
    std::uint8_t existingFileAction;    // 416
    std::uint8_t reserved2[3];
    std::uint32_t targetPath;           // 420
    std::uint32_t title;                // 424
    std::uint32_t subject;              // 428
    std::uint32_t author;               // 432
    std::uint32_t keywords;             // 436
    std::uint32_t creator;              // 440
    std::uint32_t producer;             // 444
    std::uint32_t writtenPath;          // 448
    std::uint32_t attachments;          // 452: multi-string
    std::uint8_t pool[kPoolSize];       // 456
};
static_assert(sizeof(PdfSettings) == 4332);

struct PdfDevMode {
    PublicDevMode dm;
    PdfSettings settings;
};
static_assert(sizeof(PdfDevMode) == 4552);
static_assert(offsetof(PdfDevMode, settings) == 220);
static_assert(offsetof(PdfDevMode, settings.margin) == 224);
static_assert(offsetof(PdfDevMode, settings.colourImages) == 232);
static_assert(offsetof(PdfDevMode, settings.monoImages) == 264);
static_assert(offsetof(PdfDevMode, settings.alwaysEmbedFonts) == 296);
static_assert(offsetof(PdfDevMode, settings.colourMode) == 304);
static_assert(offsetof(PdfDevMode, settings.rgbProfile) == 308);
static_assert(offsetof(PdfDevMode, settings.security) == 316);
static_assert(offsetof(PdfDevMode, settings.outputDestination) == 404);
static_assert(offsetof(PdfDevMode, settings.existingFileAction) == 416);
static_assert(offsetof(PdfDevMode, settings.targetPath) == 420);
static_assert(offsetof(PdfDevMode, settings.attachments) == 452);
static_assert(offsetof(PdfDevMode, settings.pool) == 456);

#pragma pack(pop)

constexpr std::uint16_t kPublicSize = 220;
constexpr std::uint16_t kPrivateSize = 4332;
constexpr std::size_t kRecordSize = 4552;

// dmFields flags.
enum : std::uint32_t {
    DM_ORIENTATION = 0x1,
    DM_PAPERSIZE = 0x2,
    DM_PAPERLENGTH = 0x4,
    DM_PAPERWIDTH = 0x8,
    DM_SCALE = 0x10,
    DM_POSITION = 0x20,
    DM_NUP = 0x40,
    DM_DISPLAYORIENTATION = 0x80,
    DM_COPIES = 0x100,
    DM_DEFAULTSOURCE = 0x200,
    DM_PRINTQUALITY = 0x400,
    DM_COLOR = 0x800,
    DM_DUPLEX = 0x1000,
    DM_YRESOLUTION = 0x2000,
    DM_TTOPTION = 0x4000,
    DM_COLLATE = 0x8000,
    DM_FORMNAME = 0x10000,
    DM_LOGPIXELS = 0x20000,
    DM_BITSPERPEL = 0x40000,
    DM_PELSWIDTH = 0x80000,
    DM_PELSHEIGHT = 0x100000,
    DM_DISPLAYFLAGS = 0x200000,
    DM_DISPLAYFREQUENCY = 0x400000,
    DM_ICMMETHOD = 0x800000,
    DM_ICMINTENT = 0x1000000,
    DM_MEDIATYPE = 0x2000000,
    DM_DITHERTYPE = 0x4000000,
    DM_PANNINGWIDTH = 0x8000000,
    DM_PANNINGHEIGHT = 0x10000000,
};

enum : std::int16_t { DMORIENT_PORTRAIT = 1, DMORIENT_LANDSCAPE = 2 };
enum : std::int16_t { DMPAPER_USER = 256 };
enum : std::int16_t { DMRES_DRAFT = -1, DMRES_LOW = -2, DMRES_MEDIUM = -3, DMRES_HIGH = -4 };

// The fifteen string entries of the pool, in the order their strings lie in it.
enum class PoolEntry {
    AlwaysEmbedFonts, NeverEmbedFonts, RgbProfile, CmykProfile, OutputFolder, OutputFile,
    TargetPath, Title, Subject, Author, Keywords, Creator, Producer, WrittenPath, Attachments,
};
constexpr int kPoolEntryCount = 15;

enum class StringKind { Ansi, Utf16, MultiUtf16 };
StringKind kindOf(PoolEntry e);

// The stored pool offset of an entry.
std::uint32_t& poolOffset(PdfSettings& s, PoolEntry e);
std::uint32_t poolOffset(const PdfSettings& s, PoolEntry e);

// Zero the record and write every default.
void DefaultDevMode(PdfDevMode& record);

// Apply a caller's DEVMODE of `sourceBytes` bytes to a record. Values the device
// cannot print with are not taken: a resolution of 0 or an unknown negative code,
// a scale of 0 or below, a paper width or length of 0 or below for a listed paper,
// and the position (a display field sharing its bytes with orientation, paper size,
// length and width). Fields beyond the source's own size or `sourceBytes` are not
// read. A private part is taken only when it is complete and its pool is sound;
// its out-of-range fields are then repaired as RepairDevMode does.
void MergeDevMode(const void* source, std::size_t sourceBytes, PdfDevMode& record);

// Replace the string of the entry stored at pool offset `oldOffset` with `bytes`
// (`length` bytes, terminator included), moving every later entry. Returns false
// and changes nothing when the pool would overflow or the offset names no entry.
bool ReplacePoolString(PdfSettings& settings, const void* bytes, std::size_t length,
                       std::uint32_t oldOffset);

// Convenience over ReplacePoolString for one entry.
bool SetPoolString(PdfSettings& settings, PoolEntry e, std::u16string_view text);
bool SetPoolAnsi(PdfSettings& settings, PoolEntry e, std::string_view text);
bool SetPoolMultiString(PdfSettings& settings, PoolEntry e, const std::u16string* items, std::size_t count);

// The string of an entry, read within the pool only. A multi-string comes back
// with its terminators, the final empty string included (as the engine takes it).
std::u16string PoolString(const PdfSettings& settings, PoolEntry e);
std::string PoolAnsi(const PdfSettings& settings, PoolEntry e);
std::u16string PoolMultiString(const PdfSettings& settings, PoolEntry e);

// True when the private part can be trusted: every entry lies inside the pool in
// its fixed order and is terminated there, and the small fields are in range.
bool ValidateSettings(const PdfSettings& settings);

// Bring out-of-range fields of a record back to usable values (paper, resolution,
// scale, margin, codes) and replace a pool that fails ValidateSettings by the
// default one. Returns true when nothing had to change.
bool RepairDevMode(PdfDevMode& record);

// Copy one DEVMODE into another of possibly different version and size; each
// buffer's own size fields say how large it is and must be within the given byte
// counts. Returns the number of bytes copied, 0 when nothing could be.
std::size_t ConvertDevMode(const void* in, std::size_t inBytes, void* out, std::size_t outBytes);

// The page margin in tenths of a millimetre: 63 for a listed paper, else the
// stored margin.
std::int32_t PageMargin(const PdfDevMode& record);

} // namespace scrivex
