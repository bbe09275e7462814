// The engine's exported functions: thin wrappers over the job. A null handle makes
// every export a no-op with result 0, and no exception ever leaves the library.

#include "pdfengine/ColorManager.h"
#include "pdfengine/ExportGuards.h"
#include "pdfengine/FontFile.h"
#include "pdfengine/FontResource.h"
#include "pdfengine/Job.h"
#include "pdfengine/Scrivex1.h"
#include "pdfengine/SecurityHandler.h"

#include <cerrno>
#include <cmath>
#include <new>
#include <cstring>

using namespace scrivex;

namespace {

std::string ansi(const char* s, std::size_t max) {
    if (!s) return {};
    std::size_t n = 0;
    while (n < max && s[n]) ++n;
    return std::string(s, n);
}

} // namespace

extern "C" {

// ---- job lifecycle ---------------------------------------------------------------

JobHandle* InitializePDFFile(const DocInfoRecord* info, std::int32_t fullDocument, std::int32_t minorVersion,
                             std::int32_t jobNumber, std::int32_t colourMode, std::int32_t intent,
                             const char* rgbProfile, const char* cmykProfile, const SecuritySettings* security,
                             std::int32_t objectStreams) {
    return guarded<JobHandle*>(nullptr, [&]() -> JobHandle* {
        JobSettings s;
        s.info = info;
        s.fullDocument = fullDocument != 0;
        s.minorVersion = minorVersion;
        s.jobNumber = jobNumber;
        s.colourMode = colourMode;
        s.intent = intent;
        s.rgbProfile = ansi(rgbProfile, 127);
        s.cmykProfile = ansi(cmykProfile, 127);
        s.security = security;
        s.objectStreams = objectStreams != 0;
        return JobHandle::open(s);
    });
}

void TransferImage(JobHandle* h, const char16_t* paths) {
    if (!h || !paths) return;
    guarded(h, [&] {
        // Kept for the attachment writer; each path holds at most 259 units.
        const char16_t* p = paths;
        while (*p) {
            std::size_t n = 0;
            while (p[n]) ++n;
            h->attachments.emplace_back(p, std::min<std::size_t>(n, 259));
            p += n + 1;
        }
    });
}

std::int32_t BeginNewPage(JobHandle* h, double width, double height) {
    if (!h) return 0;
    return guarded<std::int32_t>(h, 0, [&] { return h->beginPage(width, height) ? 1 : 0; });
}

std::int32_t FinalizeDC(JobHandle* h) {
    if (!h) return 0;
    return guarded<std::int32_t>(h, 0, [&] { return h->finalizePage() ? 1 : 0; });
}

std::int32_t FreePaintHandler(JobHandle* h) {
    if (!h) return 0;
    const std::int32_t written = guarded<std::int32_t>(0, [&] { return h->finish() ? 1 : 0; });
    delete h;
    return written;
}

// ---- paths, state and colour -----------------------------------------------------

void GDICommEx(JobHandle* h, double x, double y) {
    if (h) guarded(h, [&] { h->pages->moveTo(x, y); });
}

void GDIFuncEx(JobHandle* h, double x, double y) {
    if (h) guarded(h, [&] { h->pages->lineTo(x, y); });
}

void GDICommand(JobHandle* h, double x1, double y1, double x2, double y2, double x3, double y3) {
    if (h) guarded(h, [&] { h->pages->curveTo(x1, y1, x2, y2, x3, y3); });
}

void StartRepaint(JobHandle* h, double x, double y, double width, double height) {
    if (h) guarded(h, [&] { h->pages->rectangle(x, y, width, height); });
}

void ConvertGDIEx(JobHandle* h) {
    if (h) guarded(h, [&] { h->pages->op("h\r\n"); });
}

void SetPath(JobHandle* h, std::int32_t fillMode) {
    if (h) guarded(h, [&] { h->pages->op(fillMode == 2 ? "f\r\n" : "f*\r\n"); });
}

void DropColor(JobHandle* h) {
    if (h) guarded(h, [&] { h->pages->op("S\r\n"); });
}

void PaintWorkingArea(JobHandle* h, std::int32_t fillMode) {
    if (h) guarded(h, [&] { h->pages->op(fillMode == 2 ? "B\r\n" : "B*\r\n"); });
}

void ReleaseResourceEx(JobHandle* h) {
    if (h) guarded(h, [&] { h->pages->op("n\r\n"); });
}

void EndDraw(JobHandle* h, std::int32_t nonZero) {
    if (h) guarded(h, [&] { h->pages->op(nonZero ? "W n\r\n" : "W* n\r\n"); });
}

void DrawSave(JobHandle* h) {
    if (!h) return;
    guarded(h, [&] {
        if (!h->pages->pageOpen()) return;
        h->pages->op("q\r\n");
        ++h->saveDepth;
    });
}

void EndRepaint(JobHandle* h) {
    if (!h) return;
    guarded(h, [&] {
        if (!h->pages->pageOpen()) return;
        h->pages->op("Q\r\n");
        --h->saveDepth;
    });
}

void ResetGDI(JobHandle* h, const PlacementMatrix* m) {
    if (h && m) guarded(h, [&] { h->pages->transform(*m); });
}

void FinalizeConvert(JobHandle* h, const PenStyle* pen) {
    if (h && pen) guarded(h, [&] { h->pages->lineStyle(*pen); });
}

void EndPaintDraw(JobHandle* h, ColorRef colour) {
    if (h) guarded(h, [&] { h->pages->fillColour(colour); });
}

void GetInMemBuffer(JobHandle* h, ColorRef colour) {
    if (h) guarded(h, [&] { h->pages->strokeColour(colour); });
}

void ReleaseHandler(JobHandle* h, ColorRef colour) {
    if (!h) return;
    h->uncolouredPattern = 1;
    h->patternColour = colour;
}

void ReleasePaint(JobHandle* h) {
    if (h) h->uncolouredPattern = 0;
}

void TransferGDIToPDF(JobHandle* h, const PatternBitmap* bitmap) {
    if (h && bitmap)
        guarded(h, [&] { h->pages->patternFill(*bitmap, h->uncolouredPattern != 0, h->patternColour); });
}

// ---- text --------------------------------------------------------------------------

std::int32_t GInterpret(JobHandle* h, const FontSelection* font, std::int32_t embed, std::int32_t subset,
                        std::int32_t subsetThreshold) {
    if (!h || !font) return 0;
    return guarded<std::int32_t>(h, 0, [&] {
        h->boldSimulation = font->boldSimulation;
        h->italicSimulation = font->italicSimulation;
        h->fonts->select(*font, embed, subset, subsetThreshold);
        return 1;
    });
}

void EmbedAllTypeFont(JobHandle* h, const std::uint8_t* fontFile, std::int32_t length, std::int32_t faceNumber) {
    if (!h || !fontFile || length <= 0) return;
    guarded(h, [&] { h->fonts->attachFile(fontFile, static_cast<std::size_t>(length), faceNumber); });
}

std::int32_t TransferDC(JobHandle* h, const TextTransform* xf, GlyphRecord* glyphs, std::int32_t count,
                        std::int32_t outline) {
    if (!h) return 0;
    if (count <= 0) return 1;
    if (!xf || !glyphs) return 0;
    return guarded<std::int32_t>(h, 0, [&] {
        return h->fonts->drawText(*xf, glyphs, count, outline != 0, h->boldSimulation != 0,
                                  h->italicSimulation != 0)
                   ? 1
                   : 0;
    });
}

// The caller hands no size: only the file's header and table directory are read,
// and the caller's buffer must hold them. The tag's four bytes stand in memory in
// the order of the file ('g','l','y','f'); a tag given as the big-endian number of
// those characters is understood as well, since no table tag reads as another
// table's tag backwards.
std::uint32_t ColorWorkSpace(const std::uint8_t* fontFile, std::int32_t faceNumber, std::uint32_t tag,
                             std::uint32_t* length) {
    if (!fontFile) return 0;
    return guarded<std::uint32_t>(0, [&]() -> std::uint32_t {
        const ByteView file{fontFile, 0xFFFFFFFFu};
        std::uint8_t bytes[4];
        std::memcpy(bytes, &tag, 4);
        const std::uint32_t inFileOrder = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                          (std::uint32_t(bytes[2]) << 8) | bytes[3];
        auto found = locateTableForFace(file, faceNumber, inFileOrder);
        if (!found && inFileOrder != tag) found = locateTableForFace(file, faceNumber, tag);
        if (length) *length = found ? found->length : 0;
        return found ? found->offset : 0;
    });
}

// ---- images: ImageExports.cpp ----------------------------------------------------

// ---- object level ------------------------------------------------------------------

void GDIPlusHook(JobHandle* h, std::int32_t objectNumber, std::int32_t objectStream) {
    if (!h) return;
    guarded(h, [&] {
        // Objects never interleave with page content or with each other.
        if (h->pages->pageOpen() || h->callerObjectOpen) return;
        if (objectNumber <= 0 || !h->document->isAllocated(static_cast<std::uint32_t>(objectNumber))) return;
        h->document->beginObject(static_cast<std::uint32_t>(objectNumber), objectStream != 0);
        h->callerObjectOpen = true;
    });
}

void ReleaseDC(JobHandle* h) {
    if (!h) return;
    guarded(h, [&] {
        if (!h->callerObjectOpen) return;
        h->callerObjectOpen = false;
        h->document->endObject();
    });
}

void FlushDisk(JobHandle* h, const std::uint8_t* bytes, std::int32_t length) {
    if (h && bytes && length > 0)
        guarded(h, [&] { h->stream->write(bytes, static_cast<std::size_t>(length)); });
}

void ReadBuffer(JobHandle* h, double value, std::int32_t decimals) {
    if (h) guarded(h, [&] { h->stream->writeNumber(value, decimals); });
}

void BeginDraw(JobHandle* h, std::int32_t count) {
    if (h && count > 0) guarded(h, [&] { h->document->reserveObjects(static_cast<std::uint32_t>(count)); });
}

void WriteBufferCache(JobHandle* h, std::int32_t catalog, std::int32_t info) {
    if (!h) return;
    if (catalog >= 0) h->document->setRootNumber(static_cast<std::uint32_t>(catalog));
    if (info >= 0) h->document->setInfoNumber(static_cast<std::uint32_t>(info));
}

void SetPDFStream(JobHandle* h, const std::uint8_t* identifier32) {
    if (!h || !identifier32) return;
    guarded(h, [&] {
        std::array<std::uint8_t, 32> id;
        std::memcpy(id.data(), identifier32, 32);
        h->document->setIdentifier(id);
    });
}

void InterpretReachInformation(JobHandle* h, void* userData, ObjectLocator locator) {
    if (h) h->document->setLocator(userData, locator);
}

void GetColor(JobHandle* h, std::int32_t count) {
    if (h) h->document->setMinimumEntries(count > 0 ? std::min<std::uint32_t>(count, PdfDocument::kMaxObjects) : 0);
}

// ---- standard security handler -----------------------------------------------------

namespace {

// The key the stream encrypts with: the document's when it is encrypted, else the
// one a caller derived for its own objects.
const std::uint8_t* fileKeyOf(JobHandle* h) {
    if (SecurityHandler* s = h->securityHandler()) return s->fileKey().data();
    return h->callerFileKey.data();
}

} // namespace

void FlushToMem(JobHandle* h, const char* userPassword, const std::uint8_t* ownerValue32, std::int32_t permissions,
                const std::uint8_t* identifier16) {
    if (!h || !ownerValue32 || !identifier16) return;
    guarded(h, [&] {
        PdfFileKey key{};
        FileKeyExport(userPassword, ownerValue32, permissions, identifier16, key.data());
        if (SecurityHandler* s = h->securityHandler()) s->SetFileKey(key);
        else h->callerFileKey = key;
    });
}

void ICCTransferFunction(JobHandle* h, const char* ownerPassword, const char* userPassword, std::uint8_t* out32) {
    if (h) guarded([&] { OwnerValueExport(ownerPassword, userPassword, out32); });
}

void ICCProfileOperator(JobHandle* h, std::int32_t, std::int32_t, std::int32_t, const std::uint8_t* identifier16,
                        std::uint8_t* out32) {
    if (h) guarded([&] { UserValueExport(fileKeyOf(h), identifier16, out32); });
}

void TransferCMYK(JobHandle* h, std::int32_t objectNumber, std::int32_t generation, std::uint8_t* rc4State256,
                  std::uint8_t* i, std::uint8_t* j) {
    if (h) guarded([&] { ObjectKeyExport(fileKeyOf(h), objectNumber, generation, rc4State256, i, j); });
}

std::uint8_t ImageConverter(std::uint8_t* rc4State256, std::uint8_t* i, std::uint8_t* j, std::uint8_t input) {
    return Rc4ByteExport(rc4State256, i, j, input);
}

// ---- other -------------------------------------------------------------------------

std::int32_t OpenFolderEx(void*, char16_t*) { return 0; }

std::int32_t SetICCProfileDir(char* description) {
    // The caller's buffer holds a profile description: at most 127 characters.
    return guarded<std::int32_t>(0, [&] { return SetIccProfileDirExport(description, 128); });
}

std::int32_t AddColorProfile(ProfileCallback rgb, ProfileCallback cmyk, std::uintptr_t context) {
    return guarded<std::int32_t>(0, [&] { return AddColorProfileExport(rgb, cmyk, context); });
}

// EnumColorDevice, ReleaseGDIPlusEngine and GDIPlusRenderingEx: ImageExports.cpp

} // extern "C"
