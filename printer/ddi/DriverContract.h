// What a graphics driver reports to its front and the table through which the
// front reaches its entry points: DRVENABLEDATA with the DDI indexes of the
// functions, GDIINFO, DEVINFO and the signatures of the entry points.
#pragma once

#include "printer/ddi/Ddi.h"

extern "C" {

// One entry of the driver's table; DriverSession::open copies the table and later looks entries up
// by this index, so an index the driver leaves out yields a null entry point.
typedef struct _DRVFN {
    ULONG iFunc;                  // INDEX_Drv*
    PFN pfn;
} DRVFN;

// Filled by DrvEnableDriver: c counts the DRVFN entries pdrvfn points to, and only those c are
// copied.
typedef struct _DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
} DRVENABLEDATA;

// The engine version DriverSession::open passes to DrvEnableDriver.
enum : ULONG { DDI_DRIVER_VERSION_NT5 = 0x20000 };

// The DDI's own function numbers, which must equal the iFunc values the driver writes; only the
// ones this front calls are named.
enum : ULONG {
    INDEX_DrvEnablePDEV = 0, INDEX_DrvCompletePDEV = 1, INDEX_DrvDisablePDEV = 2,
    INDEX_DrvEnableSurface = 3, INDEX_DrvDisableSurface = 4, INDEX_DrvResetPDEV = 7,
    INDEX_DrvRealizeBrush = 12, INDEX_DrvStrokePath = 14, INDEX_DrvFillPath = 15,
    INDEX_DrvStrokeAndFillPath = 16, INDEX_DrvBitBlt = 18, INDEX_DrvCopyBits = 19,
    INDEX_DrvStretchBlt = 20, INDEX_DrvTextOut = 23, INDEX_DrvEscape = 24, INDEX_DrvDrawEscape = 25,
    INDEX_DrvSendPage = 32, INDEX_DrvStartPage = 33, INDEX_DrvEndDoc = 34, INDEX_DrvStartDoc = 35,
    INDEX_DrvGetGlyphMode = 37,
};

// The CIE x, y and Y values of one colour.
typedef struct _CIECHROMA { LONG x, y, Y; } CIECHROMA;

// Reported inside GDIINFO as ciDevice: chromaticities for seven colours, three gammas and six dye
// terms.
typedef struct _COLORINFO {
    CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
    LONG RedGamma, GreenGamma, BlueGamma;
    LONG MagentaInCyanDye, YellowInCyanDye, CyanInYellowDye;
    LONG CyanInMagentaDye, YellowInMagentaDye, MagentaInYellowDye;
} COLORINFO;

// The device's capabilities as the driver reports them. Sizes are in
// millimetres, or micrometres when negative; resolutions in pixels.
typedef struct _GDIINFO {
    ULONG ulVersion;
    ULONG ulTechnology;
    LONG ulHorzSize;
    LONG ulVertSize;
    ULONG ulHorzRes;
    ULONG ulVertRes;
    ULONG cBitsPixel;
    ULONG cPlanes;
    ULONG ulNumColors;
    FLONG flRaster;
    // Device coordinates are pixels at this resolution, so at 600 a one-inch line is 600 units
    // long.
    ULONG ulLogPixelsX;
    ULONG ulLogPixelsY;
    FLONG flTextCaps;
    ULONG ulDACRed, ulDACGreen, ulDACBlue;
    ULONG ulAspectX, ulAspectY, ulAspectXY;
    LONG xStyleStep, yStyleStep, denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    COLORINFO ciDevice;
    ULONG ulDevicePelsDPI;
    ULONG ulPrimaryOrder;
    ULONG ulHTPatternSize;
    ULONG ulHTOutputFormat;
    FLONG flHTFlags;
    ULONG ulVRefresh, ulBltAlignment, ulPanningHorzRes, ulPanningVertRes;
    ULONG xPanningAlignment, yPanningAlignment, cxHTPat, cyHTPat;
    ULONG reserved[6];
} GDIINFO;
// DriverSession hands sizeof(GDIINFO) to DrvEnablePDEV as cjCaps, so this bounds how many bytes
// the driver is told it may write.
static_assert(sizeof(GDIINFO) <= 304);

// The ulTechnology value of a raster printer.
enum : ULONG { DT_RASPRINTER = 2 };

// A font description as the driver reports default fonts (unused: all empty).
typedef struct _LOGFONTW_DDI {
    LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
    BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality,
        lfPitchAndFamily;
    WCHAR lfFaceName[32];
} LOGFONTW_DDI;

// Filled by DrvEnablePDEV through cjDevInfo, which DriverSession sets to sizeof(DEVINFO);
// flGraphicsCaps holds GCAPS_ bits.
typedef struct _DEVINFO {
    FLONG flGraphicsCaps;
    LOGFONTW_DDI lfDefaultFont;
    LOGFONTW_DDI lfAnsiVarFont;
    LOGFONTW_DDI lfAnsiFixFont;
    ULONG cFonts;
    ULONG iDitherFormat;
    USHORT cxDither;
    USHORT cyDither;
    HPALETTE hpalDefault;
} DEVINFO;

// Bit flags: a driver reports several at once by or-ing them into flGraphicsCaps.
enum : FLONG {
    GCAPS_BEZIERS = 0x1, GCAPS_GEOMETRICWIDE = 0x2, GCAPS_ALTERNATEFILL = 0x4, GCAPS_WINDINGFILL = 0x8,
    GCAPS_HALFTONE = 0x10, GCAPS_OPAQUERECT = 0x100, GCAPS_DONTJOURNAL = 0x2000,
};

// Fill modes (flOptions of the fill calls).
enum : FLONG { FP_ALTERNATEMODE = 1, FP_WINDINGMODE = 2 };

// The entry points, as the front calls them through the table.
typedef BOOL (*PFN_DrvEnableDriver)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
// DriverSession passes no logical address, no pattern surfaces (cPat 0), no driver handle, its
// DdiDevice as hdev and GDIINFO as the ULONG array pdevcaps of cjCaps bytes.
typedef DHPDEV (*PFN_DrvEnablePDEV)(const void* pdm, const WCHAR* pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                    ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                    const WCHAR* pwszDeviceName, HANDLE hDriver);
// Called while both devices are enabled; the old one is disabled only afterwards.
typedef BOOL (*PFN_DrvResetPDEV)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
// Receives the same hdev as DrvEnablePDEV, after that call returned a device.
typedef void (*PFN_DrvCompletePDEV)(DHPDEV dhpdev, HDEV hdev);
typedef void (*PFN_DrvDisablePDEV)(DHPDEV dhpdev);
// Returns the handle that DriverSession locks into the SURFOBJ passed to every later call; a null
// handle fails the session.
typedef HSURF (*PFN_DrvEnableSurface)(DHPDEV dhpdev);
typedef void (*PFN_DrvDisableSurface)(DHPDEV dhpdev);
typedef BOOL (*PFN_DrvStartDoc)(SURFOBJ* pso, const WCHAR* pwszDocName, ULONG dwJobId);
typedef BOOL (*PFN_DrvEndDoc)(SURFOBJ* pso, FLONG fl);
typedef BOOL (*PFN_DrvStartPage)(SURFOBJ* pso);
typedef BOOL (*PFN_DrvSendPage)(SURFOBJ* pso);
// cjIn and cjOut are the byte sizes of pvIn and pvOut.
typedef ULONG (*PFN_DrvEscape)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
typedef ULONG (*PFN_DrvDrawEscape)(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn, PVOID pvIn);
// DriverSession passes 0x0D0D as mix and a brush origin of 0,0.
typedef BOOL (*PFN_DrvStrokePath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                  POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
typedef BOOL (*PFN_DrvFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                MIX mix, FLONG flOptions);
typedef BOOL (*PFN_DrvStrokeAndFillPath)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                         BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                         POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
typedef BOOL (*PFN_DrvRealizeBrush)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                    XLATEOBJ* pxlo, ULONG iHatch);
typedef BOOL (*PFN_DrvBitBlt)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                              ROP4 rop4);
typedef BOOL (*PFN_DrvCopyBits)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                                POINTL* pptlSrc);
// DriverSession::stretchBlt passes null for pca and psoMask, 0,0 for pptlHTOrg and 3 for iMode.
typedef BOOL (*PFN_DrvStretchBlt)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                  XLATEOBJ* pxlo, void* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc,
                                  POINTL* pptlMask, ULONG iMode);
typedef BOOL (*PFN_DrvTextOut)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                               RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
typedef ULONG (*PFN_DrvGetGlyphMode)(DHPDEV dhpdev, FONTOBJ* pfo);

} // extern "C"
