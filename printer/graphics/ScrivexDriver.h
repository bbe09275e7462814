// The graphics driver of the virtual PDF printer, libScrivex.so. A front (our
// spooler side) loads it, calls DrvEnableDriver for the function table and then
// drives one device per print job through the Drv* entry points with the objects
// of printer/ddi. The driver turns every call into calls of the PDF engine
// libScrivex1.so: the engine job is opened at the first page with the settings
// of the job's PdfDevMode, so the per-job strings (output path, document
// information) must be set through the private escapes before that.
//
// Units: device coordinates are pixels at dmPrintQuality dots per inch on a
// surface covering the paper minus the page margin on every side.
#pragma once

#include "printer/ddi/DriverContract.h"

// The private escapes between the interface driver and this driver.
enum : ULONG {
    QUERYESCSUPPORT = 8,
    ESC_GET_SETTINGS = 0x10001,              // out: the device's PdfDevMode, 4552 bytes
    ESC_SET_DOCINFO = 0x10002,               // in: a DocInfoRecord, exactly 1936 bytes
    ESC_SET_TARGET_PATH = 0x10003,           // in: UTF-16 path, exactly 520 bytes
    ESC_SET_EXISTING_FILE_ACTION = 0x10004,  // in: one byte, 0 ask .. 3 insert at the beginning
};

enum : ULONG { DRVQUERY_USERMODE = 1 };

extern "C" {

// Fills the function table; FALSE for an engine older than DDI_DRIVER_VERSION_NT5
// or a table buffer smaller than DRVENABLEDATA.
BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
void DrvDisableDriver();
BOOL DrvQueryDriverInfo(ULONG dwMode, PVOID pBuffer, ULONG cbBuf, ULONG* pcbNeeded);

// The entry points of the table (see PFN_Drv* in DriverContract.h for their
// arguments). They are exported as well, so a front may link them directly.
DHPDEV DrvEnablePDEV(const void* pdm, const WCHAR* pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, const WCHAR* pwszDeviceName,
                     HANDLE hDriver);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void DrvDisablePDEV(DHPDEV dhpdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
BOOL DrvStartDoc(SURFOBJ* pso, const WCHAR* pwszDocName, ULONG dwJobId);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
ULONG DrvDrawEscape(SURFOBJ* pso, ULONG iEsc, CLIPOBJ* pco, RECTL* prcl, ULONG cjIn, PVOID pvIn);
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, void* pca,
                   POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ* pfo);

} // extern "C"
