// The drawing interface between a printing front and the printer's graphics
// driver: the objects a front hands to the driver's Drv* entry points and the
// services (Eng*, PATHOBJ_*, CLIPOBJ_*, ...) the driver calls back. Only what the
// graphics driver uses is defined here; the names are those the driver contract
// uses, the layouts are our own.
//
// Conventions:
// - Device coordinates are pixels of the device surface, y downwards.
// - Path points are 28.4 fixed point (FIX): device units × 16.
// - Colours are 0x00BBGGRR.
// - Handles (HSURF, HDEV, HPALETTE) are opaque pointers owned by this layer.
//
// A front builds the objects with the helpers of DdiObjects.h and drives a
// driver through DriverSession.h.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t BOOL;
typedef uint32_t FLONG;
typedef uint8_t BYTE;
typedef uint16_t USHORT;
typedef int16_t FWORD;
typedef float FLOATL;
typedef int32_t FIX;              // 28.4 fixed point
typedef uint32_t HGLYPH;
typedef char16_t WCHAR;
typedef uint32_t MIX;
typedef uint32_t ROP4;
typedef void* PVOID;
typedef void (*PFN)();

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef struct DdiSurface* HSURF;
typedef struct DdiDevice* HDEV;
typedef struct DdiPalette* HPALETTE;
typedef struct DdiSurface* HBITMAP;  // a bitmap is a surface
typedef void* DHPDEV;             // the driver's device
typedef void* DHSURF;             // the driver's surface data
typedef void* HANDLE;

typedef struct _POINTL { LONG x, y; } POINTL;
typedef struct _POINTFIX { FIX x, y; } POINTFIX;
typedef struct _SIZEL { LONG cx, cy; } SIZEL;
typedef struct _RECTL { LONG left, top, right, bottom; } RECTL;
typedef struct _RECTFX { FIX xLeft, yTop, xRight, yBottom; } RECTFX;

// ---- surfaces -------------------------------------------------------------

enum : ULONG { STYPE_BITMAP = 0, STYPE_DEVICE = 1, STYPE_DEVBITMAP = 3 };
enum : ULONG { BMF_1BPP = 1, BMF_4BPP = 2, BMF_8BPP = 3, BMF_16BPP = 4, BMF_24BPP = 5, BMF_32BPP = 6 };
enum : ULONG { BMF_TOPDOWN = 0x1 };

// Hooks a driver claims for its device surface.
enum : FLONG {
    HOOK_BITBLT = 0x1, HOOK_STRETCHBLT = 0x2, HOOK_PLGBLT = 0x4, HOOK_TEXTOUT = 0x8,
    HOOK_PAINT = 0x10, HOOK_STROKEPATH = 0x20, HOOK_FILLPATH = 0x40,
    HOOK_STROKEANDFILLPATH = 0x80, HOOK_LINETO = 0x100, HOOK_COPYBITS = 0x400,
};

typedef struct _SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    PVOID pvBits;                 // lowest address of the bits
    PVOID pvScan0;                // first (top) row
    LONG lDelta;                  // bytes from one row to the next, negative for bottom-up
    ULONG iUniq;
    ULONG iBitmapFormat;          // BMF_*
    USHORT iType;                 // STYPE_*
    USHORT fjBitmap;
} SURFOBJ;

// ---- paths ----------------------------------------------------------------

enum : FLONG { PD_BEGINSUBPATH = 0x1, PD_ENDSUBPATH = 0x2, PD_RESETSTYLE = 0x4, PD_CLOSEFIGURE = 0x8, PD_BEZIERS = 0x10 };
enum : FLONG { PO_BEZIERS = 0x1, PO_ELLIPSE = 0x2 };

typedef struct _PATHOBJ {
    FLONG fl;
    ULONG cCurves;
} PATHOBJ;

// One batch of a path enumeration: points of one kind (lines or Béziers) of one
// subpath. PD_BEGINSUBPATH marks the batch whose first point is the move-to.
typedef struct _PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
} PATHDATA;

void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// Fills the next batch; returns TRUE while more batches follow.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);
void EngDeletePath(PATHOBJ* ppo);

// ---- clipping -------------------------------------------------------------

enum : BYTE { DC_TRIVIAL = 0, DC_RECT = 1, DC_COMPLEX = 3 };
enum : BYTE { FC_RECT = 1, FC_RECT4 = 2, FC_COMPLEX = 3 };
enum : BYTE { TC_RECTANGLES = 0, TC_PATHOBJ = 2 };

typedef struct _CLIPOBJ {
    ULONG iUniq;                  // equal for equal complex clips
    RECTL rclBounds;              // bounds of the clip region, right and bottom exclusive
    BYTE iDComplexity;            // DC_*
    BYTE iFComplexity;
    BYTE iMode;
    BYTE fjOptions;
} CLIPOBJ;

// A new path of the clip region (complex clips only); the caller deletes it with
// EngDeletePath. Null when the clip has no path.
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco);

// ---- colour translation and palettes --------------------------------------

enum : FLONG { XO_TRIVIAL = 0x1, XO_TABLE = 0x2, XO_TO_MONO = 0x4 };
enum : ULONG { PAL_INDEXED = 0x1, PAL_BITFIELDS = 0x2, PAL_RGB = 0x4, PAL_BGR = 0x8 };

typedef struct _XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    USHORT iSrcType;
    USHORT iDstType;
    ULONG cEntries;               // table size with XO_TABLE
    ULONG* pulXlate;              // the table, source index -> 0x00BBGGRR
} XLATEOBJ;

// A source colour (index or packed pixel) to a device colour 0x00BBGGRR.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
ULONG* XLATEOBJ_piVector(XLATEOBJ* pxlo);

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue);
BOOL EngDeletePalette(HPALETTE hpal);

// ---- transforms and line attributes --------------------------------------

typedef struct _XFORML { FLOATL eM11, eM12, eM21, eM22, eDx, eDy; } XFORML;
typedef struct _XFORMOBJ { ULONG ulReserved; } XFORMOBJ;
enum : ULONG { GX_IDENTITY = 0, GX_OFFSET = 1, GX_SCALE = 2, GX_GENERAL = 3, DDI_ERROR = 0xFFFFFFFF };
// Fills the transform; returns its complexity, DDI_ERROR on failure.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);

typedef union _FLOAT_LONG { FLOATL e; LONG l; } FLOAT_LONG;

enum : FLONG { LA_GEOMETRIC = 0x1, LA_ALTERNATE = 0x2, LA_STARTGAP = 0x4, LA_STYLED = 0x8 };
enum : ULONG { JOIN_ROUND = 0, JOIN_BEVEL = 1, JOIN_MITER = 2 };
enum : ULONG { ENDCAP_ROUND = 0, ENDCAP_SQUARE = 1, ENDCAP_BUTT = 2 };

typedef struct _LINEATTRS {
    FLONG fl;                     // LA_*
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;           // float for geometric pens (device units), integer for cosmetic ones
    FLOATL eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;           // dash and gap lengths: floats (device units) or integers (style steps)
    FLOAT_LONG elStyleState;
} LINEATTRS;

// ---- brushes --------------------------------------------------------------

typedef struct _BRUSHOBJ {
    ULONG iSolidColor;            // 0x00BBGGRR, or 0xFFFFFFFF for a pattern brush
    PVOID pvRbrush;               // the driver's realization, once made
    FLONG flColorType;
} BRUSHOBJ;

// The realization, made on first use by the driver's DrvRealizeBrush.
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
// Memory for a realization, owned by the brush.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);

enum : ULONG { HS_HORIZONTAL = 0, HS_VERTICAL, HS_FDIAGONAL, HS_BDIAGONAL, HS_CROSS, HS_DIAGCROSS, HS_SOLIDCLR = 6, HS_DDI_MAX = 6 };

// ---- fonts and strings ----------------------------------------------------

// FO_PRIVATE_FILE: a font no installed file holds (one a document carries): the
// driver gives the engine its bytes, its text as Unicode by glyph index. Its
// family name is unique in the job: the font's name, a space and a number (the
// number is left out of the name the document shows).
enum : FLONG { FO_TYPE_RASTER = 0x1, FO_TYPE_DEVICE = 0x2, FO_TYPE_TRUETYPE = 0x4, FO_TYPE_OPENTYPE = 0x8,
               FO_SIM_BOLD = 0x2000, FO_SIM_ITALIC = 0x4000, FO_PRIVATE_FILE = 0x40000000 };
enum : ULONG { FO_HGLYPHS = 0, FO_GLYPHBITS = 1, FO_PATHOBJ = 2 };
enum : FLONG { FM_INFO_OPTICALLY_FIXED_PITCH = 0x8, FM_INFO_DBCS_FIXED_PITCH = 0x10 };

typedef struct _FONTOBJ {
    ULONG iUniq;
    ULONG iFace;                  // face number: 2 × (index in a collection) + 1, +1 for the vertical face
    ULONG cxMax;
    FLONG flFontType;             // FO_TYPE_*, FO_SIM_BOLD, FO_SIM_ITALIC, FO_PRIVATE_FILE
} FONTOBJ;

// What the driver learns about a font beyond its file.
typedef struct _IFIMETRICS {
    const WCHAR* familyName;      // NUL-terminated; a vertical face begins with '@'
    USHORT usWinWeight;
    USHORT fsSelection;           // bit 0 italic
    BYTE jWinCharSet;
    BYTE jWinPitchAndFamily;
    FWORD fwdUnitsPerEm;
    FWORD fwdWinAscender;
    FLONG flInfo;                 // FM_INFO_*
} IFIMETRICS;

// The font file's bytes (whole file, a collection included) and its size.
PVOID FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile);
IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
// The transform from font units of a 1-unit em to device units.
XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);

typedef struct _GLYPHPOS {
    HGLYPH hg;                    // glyph index with glyph-index text, else unused
    PVOID pgdf;
    POINTL ptl;                   // origin of the glyph in device units
} GLYPHPOS;

enum : FLONG { SO_FLAG_DEFAULT_PLACEMENT = 0x1, SO_HORIZONTAL = 0x2, SO_GLYPHINDEX_TEXTOUT = 0x400 };

typedef struct _STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;                // SO_*
    ULONG ulCharInc;
    RECTL rclBkGround;
    GLYPHPOS* pgp;                // all positions, or null: enumerate them
    WCHAR* pwszOrg;               // the characters, or null
} STROBJ;

void STROBJ_vEnumStart(STROBJ* pstro);
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);

// ---- device creation ------------------------------------------------------

HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
BOOL EngDeleteSurface(HSURF hsurf);
// A bitmap over caller-owned bits (pvBits non-null, pointing at the top row;
// lWidth is the row stride in bytes, negative when the rows run upwards in
// memory) or over zeroed bits of its own (pvBits null). Free with EngDeleteSurface.
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
SURFOBJ* EngLockSurface(HSURF hsurf);
void EngUnlockSurface(SURFOBJ* pso);

// The engine's own blit and erase, for surfaces with bits (bitmaps). On a device
// surface, which has none, they fail with ERROR_NOT_SUPPORTED.
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
               ROP4 rop4);
BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);

// UTF-16 to a code page (1252, 936, ...); returns the bytes written, -1 on failure.
int EngWideCharToMultiByte(ULONG codePage, const WCHAR* pwszWideCharString, int cjWideCharString,
                           char* pszMultiByteString, int cjMultiByteString);

// Per-thread last error of the driver calls.
void EngSetLastError(ULONG iError);
ULONG EngGetLastError();

enum : ULONG {
    ERROR_NOT_SUPPORTED = 50, ERROR_INVALID_PARAMETER = 87, ERROR_INSUFFICIENT_BUFFER = 122,
    ERROR_NOT_ENOUGH_MEMORY = 8,
};

} // extern "C"
