// Public interface of the PDF engine libScrivex1.so: the records that cross the
// library boundary and the 51 exported functions.
//
// Records keep their exact byte layout (packed, little-endian) because the printer
// drivers build them field by field. Coordinates are points with the origin at the
// top-left corner of the page, y growing downwards; the engine flips them.
#pragma once

#include "pdfengine/SecuritySettings.h"

#include <cstddef>
#include <cstdint>

namespace scrivex {

#pragma pack(push, 1)

// Per-job strings, UTF-16, each NUL-terminated inside its slot.
struct DocInfoRecord {
    char16_t title[128];
    char16_t subject[128];
    char16_t author[64];
    char16_t keywords[260];
    char16_t creator[64];
    char16_t producer[64];
    char16_t outputPath[260];
};
static_assert(sizeof(DocInfoRecord) == 1936);
static_assert(offsetof(DocInfoRecord, subject) == 256);
static_assert(offsetof(DocInfoRecord, author) == 512);
static_assert(offsetof(DocInfoRecord, keywords) == 640);
static_assert(offsetof(DocInfoRecord, creator) == 1160);
static_assert(offsetof(DocInfoRecord, producer) == 1288);
static_assert(offsetof(DocInfoRecord, outputPath) == 1416);

// Printing permission values.
enum : std::uint8_t { PrintNone = 0, PrintLowResolution = 1, PrintFull = 2 };
// Change permission values.
enum : std::uint8_t {
    ChangeNone = 0,
    ChangeAssemble = 1,      // insert, delete and rotate pages
    ChangeFillForms = 2,     // fill in form fields and sign
    ChangeComment = 3,       // comment, fill in form fields and sign
    ChangeAnyButExtract = 4  // any change except extracting pages
};

// SecuritySettings (88 bytes) is defined with the security handler.

struct ImageOptions {
    std::int32_t downsampling;      // applied by the graphics driver, not read here
    std::int32_t targetResolution;
    std::int32_t thresholdResolution;
    std::uint8_t compression;
    std::uint8_t quality;           // 0-100, JPEG and JPEG 2000
    std::uint8_t reserved[2];
};
static_assert(sizeof(ImageOptions) == 16);

struct LogFontW {
    std::int32_t height;
    std::int32_t width;
    std::int32_t escapement;
    std::int32_t orientation;
    std::int32_t weight;
    std::uint8_t italic;
    std::uint8_t underline;
    std::uint8_t strikeOut;
    std::uint8_t charSet;
    std::uint8_t outPrecision;
    std::uint8_t clipPrecision;
    std::uint8_t quality;
    std::uint8_t pitchAndFamily;
    char16_t faceName[32];
};
static_assert(sizeof(LogFontW) == 92);

struct FontSelection {
    LogFontW logFont;
    char postScriptName[256];      // ANSI, NUL-terminated
    std::uint16_t unitsPerEm;
    std::int16_t ascender;
    std::int32_t unicode;          // composite font addressed by glyph index
    std::int32_t boldSimulation;
    std::int32_t italicSimulation;
    std::int32_t cff;              // CFF outlines, embedded as Type 1C
};
static_assert(sizeof(FontSelection) == 368);
static_assert(offsetof(FontSelection, unitsPerEm) == 348);
static_assert(offsetof(FontSelection, unicode) == 352);
static_assert(offsetof(FontSelection, cff) == 364);

struct GlyphRecord {
    std::uint16_t unicode;
    std::uint8_t code;             // single-byte code in the font's code page
    std::uint8_t pad;
    std::uint16_t glyphIndex;
    std::uint16_t advance;         // thousandths of an em
    double x;                      // points from the left edge
    double y;                      // points from the top edge
};
static_assert(sizeof(GlyphRecord) == 24);

struct TextTransform {
    float m11, m12, m21, m22;
    float dx, dy;
};
static_assert(sizeof(TextTransform) == 24);

enum : std::int32_t { JoinMiter = 0, JoinRound = 1, JoinBevel = 2 };
enum : std::int32_t { CapButt = 0, CapRound = 1, CapSquare = 2 };

struct PenStyle {
    std::int32_t join;
    std::int32_t cap;
    double miterLimit;
    double width;                  // points
    std::int32_t dashCount;
    const double* dashes;          // dashCount values or null
    double dashPhase;
};
static_assert(sizeof(PenStyle) == 36 + sizeof(void*));

// Header shared by pattern bitmaps and images. A pattern bitmap continues with the
// palette (4 bytes per entry: red, green, blue, reserved) and its rows, each padded
// to a multiple of 4 bytes; an image header carries the palette only.
struct BitmapHeader {
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
    std::int32_t grey;             // 8-bit image whose palette is a grey ramp
    std::int32_t targetWidth;
    std::int32_t targetHeight;
    std::int32_t resampling;       // 1 area average, 2 nearest sample, 3 blended, other none
    std::int32_t bitsPerPixel;     // 1, 4, 8 or 24
    std::int32_t paletteCount;
};
static_assert(sizeof(BitmapHeader) == 32);
using PatternBitmap = BitmapHeader;
using ImageHeader = BitmapHeader;

struct PlacementMatrix {
    double a, b, c, d, e, f;
};
static_assert(sizeof(PlacementMatrix) == 48);

// Caller-provided array of ANSI strings, grown by the engine.
struct DecoderExtensionList {
    std::int32_t reserved;
    char** first;
    char** last;
    char** capacityEnd;
};

#pragma pack(pop)

// 0x00BBGGRR
using ColorRef = std::uint32_t;

struct JobHandle;

// Tells a cross-reference stream where a caller-written object lives. Returns
// non-zero when the object is in an object stream and fills the two outputs; setting
// *defer makes the engine search its own object streams instead.
using ObjectLocator = std::uint8_t (*)(void* userData, std::int32_t objectNumber,
                                       std::int32_t* objectStreamNumber, std::int32_t* index,
                                       std::int32_t* defer);

// Receives one profile description; the context is handed back unchanged.
using ProfileCallback = void (*)(std::uintptr_t context, const char* description);

} // namespace scrivex

#if defined(__GNUC__)
#define SCRIVEX_EXPORT __attribute__((visibility("default")))
#else
#define SCRIVEX_EXPORT
#endif

extern "C" {

// Job lifecycle
SCRIVEX_EXPORT scrivex::JobHandle* InitializePDFFile(const scrivex::DocInfoRecord* info,
    std::int32_t fullDocument, std::int32_t minorVersion, std::int32_t jobNumber,
    std::int32_t colourMode, std::int32_t intent, const char* rgbProfile, const char* cmykProfile,
    const scrivex::SecuritySettings* security, std::int32_t objectStreams);
SCRIVEX_EXPORT void TransferImage(scrivex::JobHandle* h, const char16_t* paths);
SCRIVEX_EXPORT std::int32_t BeginNewPage(scrivex::JobHandle* h, double width, double height);
SCRIVEX_EXPORT std::int32_t FinalizeDC(scrivex::JobHandle* h);
// Ends the document and frees the job. 1 when the file was written whole; 0 when
// any write of the job failed (a full disk, no memory), and then no file is
// left at the output path beyond what was there before. Callers that take no
// result may ignore it.
SCRIVEX_EXPORT std::int32_t FreePaintHandler(scrivex::JobHandle* h);

// Paths, graphics state and colour
SCRIVEX_EXPORT void GDICommEx(scrivex::JobHandle* h, double x, double y);
SCRIVEX_EXPORT void GDIFuncEx(scrivex::JobHandle* h, double x, double y);
SCRIVEX_EXPORT void GDICommand(scrivex::JobHandle* h, double x1, double y1, double x2, double y2,
                               double x3, double y3);
SCRIVEX_EXPORT void StartRepaint(scrivex::JobHandle* h, double x, double y, double width,
                                 double height);
SCRIVEX_EXPORT void ConvertGDIEx(scrivex::JobHandle* h);
SCRIVEX_EXPORT void SetPath(scrivex::JobHandle* h, std::int32_t fillMode);
SCRIVEX_EXPORT void DropColor(scrivex::JobHandle* h);
SCRIVEX_EXPORT void PaintWorkingArea(scrivex::JobHandle* h, std::int32_t fillMode);
SCRIVEX_EXPORT void ReleaseResourceEx(scrivex::JobHandle* h);
SCRIVEX_EXPORT void EndDraw(scrivex::JobHandle* h, std::int32_t nonZero);
SCRIVEX_EXPORT void DrawSave(scrivex::JobHandle* h);
SCRIVEX_EXPORT void EndRepaint(scrivex::JobHandle* h);
SCRIVEX_EXPORT void ResetGDI(scrivex::JobHandle* h, const scrivex::PlacementMatrix* m);
SCRIVEX_EXPORT void FinalizeConvert(scrivex::JobHandle* h, const scrivex::PenStyle* pen);
SCRIVEX_EXPORT void EndPaintDraw(scrivex::JobHandle* h, scrivex::ColorRef colour);
SCRIVEX_EXPORT void GetInMemBuffer(scrivex::JobHandle* h, scrivex::ColorRef colour);
SCRIVEX_EXPORT void ReleaseHandler(scrivex::JobHandle* h, scrivex::ColorRef colour);
SCRIVEX_EXPORT void ReleasePaint(scrivex::JobHandle* h);
SCRIVEX_EXPORT void TransferGDIToPDF(scrivex::JobHandle* h, const scrivex::PatternBitmap* bitmap);

// Text
SCRIVEX_EXPORT std::int32_t GInterpret(scrivex::JobHandle* h, const scrivex::FontSelection* font,
    std::int32_t embed, std::int32_t subset, std::int32_t subsetThreshold);
SCRIVEX_EXPORT void EmbedAllTypeFont(scrivex::JobHandle* h, const std::uint8_t* fontFile,
                                     std::int32_t length, std::int32_t faceNumber);
SCRIVEX_EXPORT std::int32_t TransferDC(scrivex::JobHandle* h, const scrivex::TextTransform* xf,
    scrivex::GlyphRecord* glyphs, std::int32_t count, std::int32_t outline);
SCRIVEX_EXPORT std::uint32_t ColorWorkSpace(const std::uint8_t* fontFile, std::int32_t faceNumber,
                                            std::uint32_t tag, std::uint32_t* length);

// Images
SCRIVEX_EXPORT std::int32_t EndCustomDraw(scrivex::JobHandle* h, scrivex::ImageHeader* header,
    const scrivex::ImageOptions* colour, const scrivex::ImageOptions* grey,
    const scrivex::ImageOptions* mono);
SCRIVEX_EXPORT void CopyWorkingAreaEx(scrivex::JobHandle* h, const std::uint8_t* row,
                                      std::int32_t count);
SCRIVEX_EXPORT void CloseImages(scrivex::JobHandle* h, const scrivex::PlacementMatrix* m);

// Object level, for a caller that writes objects itself
SCRIVEX_EXPORT void GDIPlusHook(scrivex::JobHandle* h, std::int32_t objectNumber,
                                std::int32_t objectStream);
SCRIVEX_EXPORT void ReleaseDC(scrivex::JobHandle* h);
SCRIVEX_EXPORT void FlushDisk(scrivex::JobHandle* h, const std::uint8_t* bytes, std::int32_t length);
SCRIVEX_EXPORT void ReadBuffer(scrivex::JobHandle* h, double value, std::int32_t decimals);
SCRIVEX_EXPORT void BeginDraw(scrivex::JobHandle* h, std::int32_t count);
SCRIVEX_EXPORT void WriteBufferCache(scrivex::JobHandle* h, std::int32_t catalog,
                                     std::int32_t info);
SCRIVEX_EXPORT void SetPDFStream(scrivex::JobHandle* h, const std::uint8_t* identifier32);
SCRIVEX_EXPORT void InterpretReachInformation(scrivex::JobHandle* h, void* userData,
                                              scrivex::ObjectLocator locator);
SCRIVEX_EXPORT void GetColor(scrivex::JobHandle* h, std::int32_t count);

// Standard security handler routines
SCRIVEX_EXPORT void FlushToMem(scrivex::JobHandle* h, const char* userPassword,
    const std::uint8_t* ownerValue32, std::int32_t permissions, const std::uint8_t* identifier16);
SCRIVEX_EXPORT void ICCTransferFunction(scrivex::JobHandle* h, const char* ownerPassword,
                                        const char* userPassword, std::uint8_t* out32);
SCRIVEX_EXPORT void ICCProfileOperator(scrivex::JobHandle* h, std::int32_t unused1,
    std::int32_t unused2, std::int32_t unused3, const std::uint8_t* identifier16,
    std::uint8_t* out32);
SCRIVEX_EXPORT void TransferCMYK(scrivex::JobHandle* h, std::int32_t objectNumber,
    std::int32_t generation, std::uint8_t* rc4State256, std::uint8_t* i, std::uint8_t* j);
SCRIVEX_EXPORT std::uint8_t ImageConverter(std::uint8_t* rc4State256, std::uint8_t* i,
                                           std::uint8_t* j, std::uint8_t input);

// Other
SCRIVEX_EXPORT std::int32_t OpenFolderEx(void* ownerWindow, char16_t* buffer260);
SCRIVEX_EXPORT std::int32_t SetICCProfileDir(char* description);
SCRIVEX_EXPORT std::int32_t AddColorProfile(scrivex::ProfileCallback rgb,
    scrivex::ProfileCallback cmyk, std::uintptr_t context);
SCRIVEX_EXPORT void EnumColorDevice(scrivex::DecoderExtensionList* list);
SCRIVEX_EXPORT void ReleaseGDIPlusEngine(scrivex::DecoderExtensionList* list);
SCRIVEX_EXPORT std::int32_t GDIPlusRenderingEx(const char* imagePath, const char* pdfPath);

} // extern "C"
