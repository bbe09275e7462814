// The per-device state of the graphics driver and the helpers its drawing code
// shares.
#pragma once

#include "pdfengine/Scrivex1.h"
#include "printer/graphics/ScrivexDriver.h"
#include "printer/interface/PdfDevMode.h"

#include <cstdint>
#include <vector>

namespace scrivex::driver {

// Glyph ids and widths of one font by character code, made on first use.
struct FontCacheEntry {
    char name[256];
    std::vector<std::uint16_t> widths;            // 256 entries, thousandths of an em
    std::vector<std::uint16_t> widthsVertical;
    std::vector<std::uint16_t> glyphIds;          // 256 entries, 65536 once extended
    std::vector<std::uint16_t> glyphIdsVertical;
    bool extended = false;
    // Once extended: the lowest character code of each glyph id (0 for none).
    std::vector<std::uint16_t> codeOfGlyph;
    std::vector<std::uint16_t> codeOfGlyphVertical;
    FontCacheEntry* next = nullptr;
};

struct PrinterPdev {
    PdfDevMode* settings = nullptr;   // owned
    HANDLE hDriver = nullptr;
    HDEV hdev = nullptr;
    HSURF hsurf = nullptr;
    HPALETTE hpal = nullptr;
    std::uint32_t patInvertOpen = 0;
    std::uint32_t clipCacheId = 0;
    std::uint32_t clipCacheKind = 0;
    std::uint32_t restorePending = 0;
    std::uint32_t srcInvertOpen = 0;
    JobHandle* engine = nullptr;
    std::uint32_t documentOpen = 0;
    std::uint32_t pageOpen = 0;
    std::uint32_t jobId = 0;
    FontCacheEntry* fontCache = nullptr;
};

// Paper extent in tenths of a millimetre, orientation applied; never 0 x 0.
struct Extent {
    std::int32_t width;
    std::int32_t height;
};
Extent PaperExtent(const PdfDevMode& record);

// The device and its settings from a surface; null when missing.
PrinterPdev* deviceOf(SURFOBJ* pso);

// Device units to points from the paper's top-left corner.
struct Point {
    double x, y;
};
Point DeviceToPoints(const PrinterPdev& dev, double x, double y);
double LengthToPoints(const PrinterPdev& dev, double length);
int resolution(const PrinterPdev& dev);

// Graphics-state brackets and the shared drawing steps.
enum Bracket { None = 0, PathFill = 1, Bitmap = 2, PatternBlit = 3, TextOut = 4, Stroke = 5, StrokeFill = 6 };
void Save(PrinterPdev& dev, int kind);
void Restore(PrinterPdev& dev, int kind);
void ApplyClip(PrinterPdev& dev, CLIPOBJ* pco, const RECTL* target);
bool EmitPath(PrinterPdev& dev, PATHOBJ* ppo);
bool SetFill(PrinterPdev& dev, BRUSHOBJ* pbo, FLONG fillMode, bool paint);

void freeFontCache(PrinterPdev& dev);

} // namespace scrivex::driver
