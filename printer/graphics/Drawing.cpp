// Paths, brushes, clipping and bitmaps.
#include "printer/graphics/Device.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace scrivex::driver {

namespace {

// The iSolidColor value GDI gives for a brush that is not one solid colour.
constexpr ULONG kNoSolidColour = 0xFFFFFFFF;

// What the driver keeps of a realized brush; the pattern bits and the palette
// follow in the same allocation.
struct BrushRealization {
    // Pattern size in pixels; it stays 0 for hatch brushes, which carry no pattern bits.
    std::int32_t width;
    std::int32_t height;
    std::int32_t bitsPerPixel;
    // Copied from the pattern's fjBitmap; bit 0 is then set when 16- or 32-bit pixels were
    // converted to 24-bit.
    std::int32_t flags;
    std::int32_t paletteCount;
    // Byte offset from the start of this header to the palette, which follows the pattern bits.
    std::int32_t paletteOffset;
    // The iHatch value the brush was realized with; 0 to 5 are hatches.
    std::int32_t hatch;
    std::int32_t reserved;
};
// The pattern bits start right after this header, so its 32-byte size is part of the stored layout
// that SetFill reads.
static_assert(sizeof(BrushRealization) == 32);

// Bits per pixel the driver stores for a source format. 16-, 24- and 32-bit sources are all kept
// as 24-bit RGB, and any other format gives 0, which callers treat as unsupported.
int bitsOfFormat(ULONG format) {
    switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP:
    case BMF_24BPP:
    case BMF_32BPP: return 24;
    default: return 0;
    }
}

// Rows are padded to whole 32-bit words: 10 pixels at 24 bits take (240 + 31) / 32 * 4 = 32 bytes.
std::size_t rowBytes(std::int64_t width, int bits) { return static_cast<std::size_t>(((width * bits + 31) / 32) * 4); }

// Edges count as inside, so a target equal to the bounds needs no clip.
bool fullyInside(const RECTL& target, const RECTL& bounds) {
    return target.left >= bounds.left && target.top >= bounds.top && target.right <= bounds.right &&
           target.bottom <= bounds.bottom;
}

// Converts the top-left corner to page points and the sizes to point lengths before handing the
// rectangle to the engine.
void emitRectangle(PrinterPdev& dev, double left, double top, double width, double height) {
    Point p = DeviceToPoints(dev, left, top);
    StartRepaint(dev.engine, p.x, p.y, LengthToPoints(dev, width), LengthToPoints(dev, height));
}

// Builds the pen from GDI line attributes: widths become points and dash patterns are scaled by
// line type. Joins other than round or bevel become miter, and caps other than round or square
// become butt. It returns false only when there are no attributes.
bool setPen(PrinterPdev& dev, LINEATTRS* line, XFORMOBJ* pxo) {
    if (!line) return false;
    PenStyle pen{};
    pen.join = line->iJoin == JOIN_ROUND ? JoinRound : line->iJoin == JOIN_BEVEL ? JoinBevel : JoinMiter;
    pen.cap = line->iEndCap == ENDCAP_ROUND ? CapRound : line->iEndCap == ENDCAP_SQUARE ? CapSquare : CapButt;
    // The negated test also catches NaN. The clamped value is written back into the caller's
    // attributes.
    if (!(line->eMiterLimit >= 1.0f)) line->eMiterLimit = 1.0f;
    pen.miterLimit = line->eMiterLimit;
    const int dpi = resolution(dev);
    std::vector<double> dashes;
    double width;
    if (line->fl & LA_GEOMETRIC) {
        width = line->elWidth.e;
        if (line->pstyle && line->cstyle) {
            // Geometric dash lengths are scaled by 96 / dpi, so at 600 dpi a dash of 60 becomes
            // 9.6.
            for (ULONG i = 0; i < line->cstyle; ++i) dashes.push_back(line->pstyle[i].e * 96.0 / dpi);
            pen.dashPhase = line->elStyleState.e;
        }
        XFORML m{1, 0, 0, 1, 0, 0};
        // Only the horizontal scale of the transform widens the pen; when the transform cannot be
        // read, the width stays in world units.
        if (pxo && XFORMOBJ_iGetXform(pxo, &m) != DDI_ERROR) width *= m.eM11;
    } else {
        width = line->elWidth.l;
        if (line->fl & LA_ALTERNATE) {
            dashes.push_back(1);
            pen.dashPhase = line->elStyleState.l;
        } else if (line->pstyle && line->cstyle) {
            // Cosmetic style entries and their phase are multiplied by 4, so an entry of 3 becomes
            // 12.
            for (ULONG i = 0; i < line->cstyle; ++i) dashes.push_back(line->pstyle[i].l * 4.0);
            pen.dashPhase = line->elStyleState.l * 4.0;
        }
    }
    // A width in device units becomes points: 6 units at 600 dpi are 0.72 points.
    pen.width = width / dpi * 72.0;
    pen.dashCount = static_cast<std::int32_t>(dashes.size());
    // The pointer refers to the local vector, which stays alive until FinalizeConvert has
    // returned.
    pen.dashes = dashes.empty() ? nullptr : dashes.data();
    FinalizeConvert(dev.engine, &pen);
    return true;
}

// A missing brush strokes black and a non-solid brush strokes mid grey, since the stroke takes a
// single colour.
ColorRef strokeColour(BRUSHOBJ* pbo) {
    if (!pbo) return 0;
    return pbo->iSolidColor != kNoSolidColour ? pbo->iSolidColor : 0x7F7F7F;
}

// Bounds come in 28.4 fixed point. Shifting by 4 gives whole pixels, with right and bottom one
// past the last pixel touched: xRight 33 (2.0625) gives 3.
RECTL pathBounds(PATHOBJ* ppo, bool plusOne) {
    RECTFX b{0, 0, 0, 0};
    PATHOBJ_vGetBounds(ppo, &b);
    if (plusOne) return {b.xLeft >> 4, b.yTop >> 4, (b.xRight >> 4) + 1, (b.yBottom >> 4) + 1};
    return {b.xLeft >> 4, b.yTop >> 4, (b.xRight + 16) >> 4, (b.yBottom + 16) >> 4};
}

// Opens the clip for a fill of `kind` unless the complex clip in force is the
// same; returns true when it was reused.
bool openClip(PrinterPdev& dev, CLIPOBJ* pco, const RECTL& target, int kind) {
    // Only a complex clip can be reused, since its iUniq is what identifies it; trivial and
    // rectangular clips are opened every time.
    if (pco && pco->iDComplexity == DC_COMPLEX && pco->iUniq == dev.clipCacheId &&
        dev.clipCacheKind == static_cast<std::uint32_t>(kind) && dev.clipCacheId != 0)
        return true;
    Save(dev, kind);
    ApplyClip(dev, pco, &target);
    // Recording 0 for clips that are not complex keeps the next call from reusing them.
    dev.clipCacheId = pco && pco->iDComplexity == DC_COMPLEX ? pco->iUniq : 0;
    dev.clipCacheKind = static_cast<std::uint32_t>(kind);
    return false;
}

// True only for a 256-entry table in which entry i is grey level i in all three channels, such as
// entry 0x80 = 0x808080; such 8-bit images then go as greyscale.
bool isGreyRamp(XLATEOBJ* pxlo) {
    if (!pxlo || !(pxlo->flXlate & XO_TABLE) || !pxlo->pulXlate || pxlo->cEntries != 256) return false;
    for (ULONG i = 0; i < 256; ++i)
        if ((pxlo->pulXlate[i] & 0xFFFFFF) != (i | (i << 8) | (i << 16))) return false;
    return true;
}

// Sends a part of a bitmap as an image placed on `target`.
bool transferImage(PrinterPdev& dev, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, LONG x, LONG y, LONG w, LONG h,
                   const RECTL& target) {
    // Clamps the source rectangle to the bitmap: x = -5 with w = 20 becomes x = 0, w = 15, and the
    // width is then cut at the bitmap's right edge.
    if (!src || !src->pvScan0) return false;
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min<LONG>(w, src->sizlBitmap.cx - x);
    h = std::min<LONG>(h, src->sizlBitmap.cy - y);
    // A rectangle wholly outside the bitmap draws nothing and still counts as success.
    if (w <= 0 || h <= 0) return true;

    const ULONG format = src->iBitmapFormat;
    const int outBits = bitsOfFormat(format);
    if (!outBits) return false;
    // Each bitmap is drawn in its own saved state with the clip applied; the matching Restore
    // follows the placement at the end.
    Save(dev, Bitmap);
    ApplyClip(dev, pco, &target);

    // How 24- and 32-bit pixels reach the device's RGB byte order.
    enum class Conversion { None, Reverse, Translate } conversion = Conversion::None;
    if (pxlo && (format == BMF_24BPP || format == BMF_32BPP)) {
        // Translating each channel mask and the top byte shows whether the translation is the
        // identity, a red/blue swap, or anything else that needs a lookup per pixel.
        ULONG r = XLATEOBJ_iXlate(pxlo, 0xFF), g = XLATEOBJ_iXlate(pxlo, 0xFF00), b = XLATEOBJ_iXlate(pxlo, 0xFF0000),
              a = XLATEOBJ_iXlate(pxlo, 0xFF000000);
        if (r == 0xFF && g == 0xFF00 && b == 0xFF0000 && a == 0) conversion = Conversion::None;
        else if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF && a == 0) conversion = Conversion::Reverse;
        else conversion = Conversion::Translate;
    } else if (pxlo && format == BMF_16BPP) {
        conversion = Conversion::Translate;
    }

    // The palette of indexed images.
    std::vector<std::uint32_t> palette;
    // Indexed images take at most 2^bits entries from the translation table, so 16 for 4-bit.
    // 1-bit images with no translation get black and white.
    if (outBits <= 8 && pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate) {
        std::size_t n = std::min<std::size_t>(pxlo->cEntries, std::size_t(1) << outBits);
        palette.assign(pxlo->pulXlate, pxlo->pulXlate + n);
    } else if (outBits == 1 && !pxlo) {
        palette = {0x000000, 0xFFFFFF};
    }

    // Class 1 is greyscale, 2 is monochrome and 0 is colour; the class picks which image options
    // apply.
    const int cls = (outBits == 8 && isGreyRamp(pxlo)) ? 1 : outBits == 1 ? 2 : 0;
    const PdfSettings& s = dev.settings->settings;
    const ImageOptions& options = cls == 1 ? s.greyImages : cls == 2 ? s.monoImages : s.colourImages;
    const double dpi = resolution(dev);
    const double inchesW = (target.right - target.left) / dpi, inchesH = (target.bottom - target.top) / dpi;
    LONG targetW = w, targetH = h;
    int method = options.downsampling;
    // Downsampling applies only on an axis whose effective resolution passes the threshold. 1200
    // pixels over 2 inches is 600 per inch, so with threshold 450 and target 300 the width becomes
    // 2 * 300 = 600.
    if (method != 0) {
        if (inchesW > 0 && w / inchesW > options.thresholdResolution)
            targetW = static_cast<LONG>(inchesW * options.targetResolution);
        if (inchesH > 0 && h / inchesH > options.thresholdResolution)
            targetH = static_cast<LONG>(inchesH * options.targetResolution);
    }
    targetW = std::max<LONG>(targetW, 1);
    targetH = std::max<LONG>(targetH, 1);
    // Images under 64 pixels on either side are sent at their own size, with no resampling.
    if (w < 64 || h < 64) {
        targetW = w;
        targetH = h;
        method = 0;
    }

    // The header and the palette go in one buffer, with the palette entries right after the fixed
    // header.
    std::vector<std::uint8_t> header(sizeof(ImageHeader) + palette.size() * 4);
    ImageHeader ih{w, h, cls == 1 ? 1 : 0, targetW, targetH, method, outBits, static_cast<std::int32_t>(palette.size())};
    std::memcpy(header.data(), &ih, sizeof ih);
    if (!palette.empty()) std::memcpy(header.data() + sizeof ih, palette.data(), palette.size() * 4);
    if (!EndCustomDraw(dev.engine, reinterpret_cast<ImageHeader*>(header.data()), &s.colourImages, &s.greyImages,
                       &s.monoImages))
        return false;

    // Source bits per pixel, which differs from outBits for 16- and 32-bit sources.
    const int srcBits = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8
                      : format == BMF_16BPP ? 16 : format == BMF_24BPP ? 24 : 32;
    // Output rows are packed to whole bytes with no word padding: 10 pixels at 1 bit take 2 bytes.
    const std::size_t outRow = (static_cast<std::size_t>(w) * outBits + 7) / 8;
    std::vector<std::uint8_t> row(outRow + 1);
    const auto* scan0 = static_cast<const std::uint8_t*>(src->pvScan0);
    const std::int64_t firstBit = static_cast<std::int64_t>(srcBits) * x;
    for (LONG r = 0; r < h; ++r) {
        // Rows are stepped by lDelta from the first scan line, so a negative stride is still
        // walked from the image's top row down.
        const std::uint8_t* line = scan0 + static_cast<std::ptrdiff_t>(y + r) * src->lDelta + firstBit / 8;
        if (outBits < 8) {
            // Pixels smaller than a byte that start mid-byte are realigned. At 1 bit with x = 3,
            // each output byte is line[i] << 3 joined with the top 3 bits of line[i + 1], and that
            // next byte is read only while it lies within the source span.
            const int shift = static_cast<int>(firstBit % 8);
            for (std::size_t i = 0; i < outRow; ++i) {
                std::uint8_t next = (i + 1 < (static_cast<std::size_t>(w) * srcBits + shift + 7) / 8) ? line[i + 1] : 0;
                row[i] = shift ? static_cast<std::uint8_t>((line[i] << shift) | (next >> (8 - shift))) : line[i];
            }
        } else if (outBits == 8 || (srcBits == 24 && conversion == Conversion::None && pxlo)) {
            // 8-bit indices, and 24-bit pixels whose translation is the identity, are copied as
            // stored.
            std::memcpy(row.data(), line, outRow);
        } else {
            for (LONG i = 0; i < w; ++i) {
                std::uint8_t* out = row.data() + 3 * i;
                ULONG pixel;
                if (srcBits == 16) {
                    // 16-bit pixels are read little-endian and go through the translation below.
                    pixel = line[2 * i] | (line[2 * i + 1] << 8);
                } else {
                    const std::uint8_t* p = line + (srcBits / 8) * i;
                    if (conversion == Conversion::None && pxlo) {
                        out[0] = p[0];
                        out[1] = p[1];
                        out[2] = p[2];
                        continue;
                    }
                    if (conversion == Conversion::Reverse || !pxlo) {
                        // Without a translation the pixel goes as it is stored.
                        if (!pxlo) {
                            out[0] = p[0];
                            out[1] = p[1];
                            out[2] = p[2];
                        } else {
                            // A red/blue swap reverses the three bytes.
                            out[0] = p[2];
                            out[1] = p[1];
                            out[2] = p[0];
                        }
                        continue;
                    }
                    // Other 24- and 32-bit pixels are assembled with byte 0 lowest, plus the
                    // fourth byte for 32-bit, and translated one by one.
                    pixel = (ULONG(p[2]) << 16) | (ULONG(p[1]) << 8) | p[0];
                    if (srcBits == 32) pixel |= ULONG(p[3]) << 24;
                }
                ULONG c = pxlo ? XLATEOBJ_iXlate(pxlo, pixel) : pixel;
                // The translated colour is written low byte first.
                out[0] = static_cast<std::uint8_t>(c & 0xFF);
                out[1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
                out[2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
            }
        }
        // Rows go to the engine one at a time, top to bottom.
        CopyWorkingAreaEx(dev.engine, row.data(), static_cast<std::int32_t>(outRow));
    }

    // The placement scales the image to the target's width and height in points and puts its
    // origin at the target's left edge and bottom.
    Point topLeft = DeviceToPoints(dev, target.left, target.top);
    Point bottom = DeviceToPoints(dev, target.left, target.bottom);
    PlacementMatrix m{LengthToPoints(dev, target.right - target.left), 0, 0,
                      LengthToPoints(dev, target.bottom - target.top), topLeft.x, bottom.y};
    CloseImages(dev.engine, &m);
    Restore(dev, Bitmap);
    return true;
}

// Fills the target rectangle with the brush inside an opened or reused clip. When the clip was
// reused, no restore is done here, so that clip stays in force.
bool patternFill(PrinterPdev& dev, CLIPOBJ* pco, BRUSHOBJ* pbo, const RECTL& target) {
    bool reused = openClip(dev, pco, target, PatternBlit);
    emitRectangle(dev, target.left, target.top, target.right - target.left, target.bottom - target.top);
    const bool ok = SetFill(dev, pbo, FP_WINDINGMODE, true);
    // A fill that cannot be set ends its path unpainted, so that the next
    // painting operator does not paint it as well.
    if (!ok) ReleaseResourceEx(dev.engine);
    if (!reused) Restore(dev, PatternBlit);
    return ok;
}

} // namespace

// Any restore deferred by Restore is carried out before the new save, so saves and restores stay
// paired; the kind is not used.
void Save(PrinterPdev& dev, int) {
    if (dev.restorePending) Restore(dev, None);
    DrawSave(dev.engine);
}

void Restore(PrinterPdev& dev, int kind) {
    // Path and pattern fills under a cached clip defer their restore, so a following fill with the
    // same clip can reuse it. The pending flag makes the next Save carry the restore out.
    if ((kind == PathFill || kind == PatternBlit) && dev.clipCacheId != 0) {
        dev.restorePending = 1;
        return;
    }
    dev.restorePending = 0;
    // A real restore drops the cached clip, since the state that held it is gone.
    dev.clipCacheId = 0;
    dev.clipCacheKind = 0;
    EndRepaint(dev.engine);
}

// A trivial clip adds nothing, and a rectangular clip that already holds the target is skipped.
// Any other clip is sent as a rectangle or a path and ended with EndDraw(0).
void ApplyClip(PrinterPdev& dev, CLIPOBJ* pco, const RECTL* target) {
    if (!pco || pco->iDComplexity == DC_TRIVIAL) return;
    if (pco->iDComplexity == DC_RECT) {
        if (target && fullyInside(*target, pco->rclBounds)) return;
        const RECTL& r = pco->rclBounds;
        emitRectangle(dev, r.left, r.top, r.right - r.left, r.bottom - r.top);
        EndDraw(dev.engine, 0);
        return;
    }
    PATHOBJ* path = CLIPOBJ_ppoGetPath(pco);
    if (!path) return;
    // The path from CLIPOBJ_ppoGetPath is deleted once it has been emitted, and the clip is ended
    // only when emitting succeeded.
    bool ok = EmitPath(dev, path);
    EngDeletePath(path);
    if (ok) EndDraw(dev.engine, 0);
}

// Walks the path record by record, turning 28.4 fixed points into device units and then into page
// points. It returns false only for a null path, or a Bézier record whose point count is not a
// multiple of three.
bool EmitPath(PrinterPdev& dev, PATHOBJ* ppo) {
    if (!ppo) return false;
    PATHOBJ_vEnumStart(ppo);
    bool more = true;
    while (more) {
        PATHDATA data{};
        more = PATHOBJ_bEnum(ppo, &data);
        // Empty records are skipped; the loop still ends when enumeration reports no more records.
        if (!data.pptfx || data.count == 0) continue;
        auto point = [&](ULONG i) { return DeviceToPoints(dev, data.pptfx[i].x / 16.0, data.pptfx[i].y / 16.0); };
        ULONG at = 0;
        if (data.flags & PD_BEGINSUBPATH) {
            const POINTFIX* p = data.pptfx;
            // A closed, straight four-point subpath with a horizontal first edge, traced top,
            // right, bottom, then left, goes out as a rectangle. The same rectangle traced the
            // other way goes out as a general path.
            if (data.count == 4 && !(data.flags & PD_BEZIERS) && (data.flags & PD_CLOSEFIGURE) && p[0].y == p[1].y &&
                p[2].x == p[1].x && p[2].y == p[3].y && p[0].x == p[3].x) {
                emitRectangle(dev, p[0].x / 16.0, p[0].y / 16.0, (p[2].x - p[0].x) / 16.0, (p[2].y - p[0].y) / 16.0);
                continue;
            }
            // The record's first point starts the subpath, and its remaining points continue from
            // there.
            Point first = point(0);
            GDICommEx(dev.engine, first.x, first.y);
            at = 1;
        }
        if (data.flags & PD_BEZIERS) {
            if ((data.count - at) % 3 != 0) return false;
            // Each group of three points is two control points and an end point.
            for (; at + 2 < data.count; at += 3) {
                Point a = point(at), b = point(at + 1), c = point(at + 2);
                GDICommand(dev.engine, a.x, a.y, b.x, b.y, c.x, c.y);
            }
        } else {
            for (; at < data.count; ++at) {
                Point p = point(at);
                GDIFuncEx(dev.engine, p.x, p.y);
            }
        }
        // Only a record that both ends and closes its subpath gets the close operator.
        if ((data.flags & PD_ENDSUBPATH) && (data.flags & PD_CLOSEFIGURE)) ConvertGDIEx(dev.engine);
    }
    return true;
}

// Sets the fill paint for the brush and, when `paint` is true, fills the current path with the
// given mode. It returns false for a missing brush, a brush that cannot be realized, or an
// unusable pattern.
bool SetFill(PrinterPdev& dev, BRUSHOBJ* pbo, FLONG fillMode, bool paint) {
    if (!pbo) return false;
    if (pbo->iSolidColor != kNoSolidColour) {
        EndPaintDraw(dev.engine, pbo->iSolidColor);
    } else {
        auto* rb = static_cast<const BrushRealization*>(BRUSHOBJ_pvGetRbrush(pbo));
        if (!rb) return false;
        if (rb->hatch >= 0 && rb->hatch <= 5) {
            // Hatches paint nothing; the path already given is ended unpainted
            // so the next operation does not take it over.
            if (paint) ReleaseResourceEx(dev.engine);
            return true;
        }
        const auto* base = reinterpret_cast<const std::uint8_t*>(rb);
        // Hatch value 6 uses the second palette entry as one solid colour, so it needs at least
        // two entries.
        if (rb->hatch == 6) {
            if (rb->paletteCount < 2) return false;
            std::uint32_t colour;
            std::memcpy(&colour, base + rb->paletteOffset + 4, 4);
            EndPaintDraw(dev.engine, colour);
        } else {
            const int bpp = rb->bitsPerPixel;
            if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return false;
            if (rb->width <= 0 || rb->height <= 0 || rb->paletteCount < 0) return false;
            // Pattern rows use the same 32-bit padding as DrvRealizeBrush, so this size matches
            // the bits stored after the header.
            const std::size_t rows = rowBytes(rb->width, bpp) * rb->height;
            // The pattern header, palette and bits are laid out in one buffer in that order.
            std::vector<std::uint8_t> bitmap(sizeof(PatternBitmap) + rb->paletteCount * 4 + rows);
            PatternBitmap pb{rb->width, rb->height, 0, rb->width, rb->height, 0, bpp, rb->paletteCount};
            std::memcpy(bitmap.data(), &pb, sizeof pb);
            std::memcpy(bitmap.data() + sizeof pb, base + rb->paletteOffset, rb->paletteCount * 4);
            std::memcpy(bitmap.data() + sizeof pb + rb->paletteCount * 4, base + sizeof(BrushRealization), rows);
            TransferGDIToPDF(dev.engine, reinterpret_cast<const PatternBitmap*>(bitmap.data()));
        }
    }
    // The fill-mode flags are passed through unchanged.
    if (paint) SetPath(dev.engine, static_cast<std::int32_t>(fillMode));
    return true;
}

} // namespace scrivex::driver

using namespace scrivex;
using namespace scrivex::driver;

extern "C" {

// Stores what SetFill later reads: a 32-byte header, then for iHatch above 5 the padded pattern
// bits, then the palette if the translation has a table. Hatches 0 to 5 keep only the header and
// the palette.
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo, ULONG iHatch) {
    if (!pbo) return FALSE;
    int bits = 0;
    std::size_t patternBytes = 0;
    if (iHatch > 5) {
        if (!psoPattern) return FALSE;
        bits = bitsOfFormat(psoPattern->iBitmapFormat);
        if (!bits || psoPattern->sizlBitmap.cx <= 0 || psoPattern->sizlBitmap.cy <= 0) return FALSE;
        // The padded pattern size: 8 x 8 at 1 bit takes 4 * 8 = 32 bytes.
        patternBytes = rowBytes(psoPattern->sizlBitmap.cx, bits) * psoPattern->sizlBitmap.cy;
    }
    const std::uint32_t paletteCount = pxlo && (pxlo->flXlate & XO_TABLE) && pxlo->pulXlate ? pxlo->cEntries : 0;
    auto* memory = static_cast<std::uint8_t*>(
        BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(patternBytes + paletteCount * 4 + sizeof(BrushRealization))));
    if (!memory) return FALSE;
    BrushRealization rb{};
    rb.hatch = static_cast<std::int32_t>(iHatch);
    rb.paletteCount = static_cast<std::int32_t>(paletteCount);
    rb.paletteOffset = static_cast<std::int32_t>(patternBytes + sizeof(BrushRealization));
    if (paletteCount) std::memcpy(memory + rb.paletteOffset, pxlo->pulXlate, paletteCount * 4);
    if (iHatch > 5) {
        rb.width = psoPattern->sizlBitmap.cx;
        rb.height = psoPattern->sizlBitmap.cy;
        rb.flags = psoPattern->fjBitmap;
        rb.bitsPerPixel = bits;
        const ULONG format = psoPattern->iBitmapFormat;
        std::uint8_t* out = memory + sizeof(BrushRealization);
        const std::size_t outRow = rowBytes(rb.width, bits);
        // 16- and 32-bit pattern pixels are translated one by one and stored as 24-bit, low byte
        // first, matching the 24 bits that bitsOfFormat reports for them.
        if (format == BMF_16BPP || format == BMF_32BPP) {
            const int inBytes = format == BMF_16BPP ? 2 : 4;
            for (LONG y = 0; y < rb.height; ++y) {
                const auto* line = static_cast<const std::uint8_t*>(psoPattern->pvScan0) +
                                   static_cast<std::ptrdiff_t>(y) * psoPattern->lDelta;
                for (LONG x = 0; x < rb.width; ++x) {
                    ULONG pixel = 0;
                    std::memcpy(&pixel, line + x * inBytes, inBytes);
                    ULONG c = XLATEOBJ_iXlate(pxlo, pixel);
                    out[y * outRow + 3 * x] = static_cast<std::uint8_t>(c & 0xFF);
                    out[y * outRow + 3 * x + 1] = static_cast<std::uint8_t>((c >> 8) & 0xFF);
                    out[y * outRow + 3 * x + 2] = static_cast<std::uint8_t>((c >> 16) & 0xFF);
                }
            }
            // Bit 0 marks a pattern whose pixels were converted here.
            rb.flags |= 1;
        } else {
            // Rows are taken top to bottom whatever the stride's sign.
            for (LONG y = 0; y < rb.height; ++y)
                std::memcpy(out + y * outRow,
                            static_cast<const std::uint8_t*>(psoPattern->pvScan0) +
                                static_cast<std::ptrdiff_t>(y) * psoPattern->lDelta,
                            std::min<std::size_t>(outRow, std::abs(psoPattern->lDelta)));
        }
    }
    std::memcpy(memory, &rb, sizeof rb);
    pbo->pvRbrush = memory;
    return TRUE;
}

// Works in its own saved state, in this order: pen, stroke colour, clip limited to the path's
// bounds, the path itself, DropColor, then Restore.
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL*,
                   LINEATTRS* plineattrs, MIX) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev || !ppo) return FALSE;
    Save(*dev, Stroke);
    if (!setPen(*dev, plineattrs, pxo)) return FALSE;
    GetInMemBuffer(dev->engine, strokeColour(pbo));
    RECTL bounds = pathBounds(ppo, false);
    ApplyClip(*dev, pco, &bounds);
    if (!EmitPath(*dev, ppo)) return FALSE;
    DropColor(dev->engine);
    Restore(*dev, Stroke);
    return TRUE;
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL*, MIX, FLONG flOptions) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev || !ppo) return FALSE;
    if (dev->srcInvertOpen) {
        // Between the two halves of a source-XOR pair the path is the mask.
        bool ok = EmitPath(*dev, ppo);
        EndDraw(dev->engine, 0);
        return ok;
    }
    // Bounds ending one past the last pixel decide whether a rectangular clip can be skipped.
    bool reused = openClip(*dev, pco, pathBounds(ppo, true), PathFill);
    bool ok = EmitPath(*dev, ppo) && SetFill(*dev, pbo, flOptions, true);
    // A failed path or fill ends the path unpainted, so the next painting operator does not take
    // it over.
    if (!ok) ReleaseResourceEx(dev->engine);
    // Under a cached complex clip, Restore only marks the restore as pending.
    if (!reused) Restore(*dev, PathFill);
    return ok;
}

// Stroke and fill go out as one operation: the fill is set without painting, then PaintWorkingArea
// paints with the fill-mode flags. The clip object is not used.
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ*, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL*, MIX mixFill, FLONG flOptions) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev || !ppo) return FALSE;
    // Mix 0x0B0B returns success without drawing anything.
    if (mixFill == 0x0B0B) return TRUE;
    Save(*dev, StrokeFill);
    if (!setPen(*dev, plineattrs, pxo)) return FALSE;
    GetInMemBuffer(dev->engine, strokeColour(pboStroke));
    bool ok = EmitPath(*dev, ppo);
    if (ok) {
        if (!SetFill(*dev, pboFill, flOptions, false)) ReleaseResourceEx(dev->engine);
        PaintWorkingArea(dev->engine, static_cast<std::int32_t>(flOptions));
    }
    Restore(*dev, StrokeFill);
    return ok;
}

// Copies a bitmap without scaling. The destination rectangle's size is also the source size, and
// the source origin comes from pptlSrc, or 0,0 when it is null.
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) {
    PrinterPdev* dev = deviceOf(psoDest);
    if (!dev || !psoSrc || !prclDest) return FALSE;
    // A source that is not a plain bitmap is not copied; the destination rectangle is erased
    // instead.
    if (psoSrc->iType != STYPE_BITMAP) return EngEraseSurface(psoDest, prclDest, 0xFFFFFFFF);
    if (psoDest->iType != STYPE_DEVICE) return FALSE;
    POINTL origin = pptlSrc ? *pptlSrc : POINTL{0, 0};
    return transferImage(*dev, psoSrc, pco, pxlo, origin.x, origin.y, prclDest->right - prclDest->left,
                         prclDest->bottom - prclDest->top, *prclDest)
               ? TRUE
               : FALSE;
}

// Unlike DrvCopyBits, the source size comes from prclSrc, and the placement stretches it onto
// prclDest.
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, void*, POINTL*,
                   RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG) {
    PrinterPdev* dev = deviceOf(psoDest);
    if (!dev || !psoSrc || !prclDest || !prclSrc) return FALSE;
    return transferImage(*dev, psoSrc, pco, pxlo, prclSrc->left, prclSrc->top, prclSrc->right - prclSrc->left,
                         prclSrc->bottom - prclSrc->top, *prclDest)
               ? TRUE
               : FALSE;
}

// Chooses by raster operation. Source copies become images, while 0x6666 and 0x5A5A come in pairs
// that bracket what is drawn between them. Pattern operations fill the target, one group only
// applies the clip, and anything else goes to EngBitBlt.
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    PrinterPdev* dev = deviceOf(psoTrg);
    if (!dev || !prclTrg) return FALSE;
    switch (rop4) {
    case 0x1111: case 0x11AA: case 0x2222: case 0x22AA: case 0x3333: case 0x33AA: case 0x4444: case 0x44AA:
    case 0x66AA: case 0x7777: case 0x77AA: case 0x8888: case 0x88AA: case 0x9999: case 0x99AA: case 0xBBAA:
    case 0xBBBB: case 0xCCAA: case 0xCCCC: case 0xDDAA: case 0xDDDD: case 0xEEAA: case 0xEEEE:
        return DrvCopyBits(psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc);
    case 0x6666:
        // The first 0x6666 call only opens a saved state, and DrvFillPath then sends its paths as
        // the mask. The second call draws the source and restores.
        if (!dev->srcInvertOpen) {
            dev->srcInvertOpen = 1;
            Save(*dev, Bitmap);
            return TRUE;
        } else {
            BOOL ok = DrvCopyBits(psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc);
            Restore(*dev, Bitmap);
            dev->srcInvertOpen = 0;
            return ok;
        }
    case 0x5A5A:
    case 0x5AAA:
        if (!dev->patInvertOpen) {
            // The first call hands the brush colour to ReleaseHandler and the second calls
            // ReleasePaint; the flag keeps the two calls paired.
            if (pbo) ReleaseHandler(dev->engine, pbo->iSolidColor);
            dev->patInvertOpen = 1;
        } else {
            ReleasePaint(dev->engine);
            dev->patInvertOpen = 0;
        }
        return TRUE;
    case 0xA0A0: case 0xAAF0: case 0xF0AA: case 0xF0F0:
        return patternFill(*dev, pco, pbo, *prclTrg) ? TRUE : FALSE;
    case 0x0000: case 0x00AA: case 0xAAAA: case 0xFFAA: case 0xFFFF:
        // These codes draw nothing themselves; only the clip is emitted.
        ApplyClip(*dev, pco, prclTrg);
        return TRUE;
    default:
        return EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    }
}

} // extern "C"
