// Driver entry, device, surface, document and page lifecycle, private escapes.
#include "printer/graphics/Device.h"

#include "printer/interface/PaperTable.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace scrivex::driver {

namespace {

std::int64_t truncDiv(std::int64_t a, std::int64_t b) { return a / b; }

// The DDI functions this driver implements, in the order it hands them out.
const DRVFN kFunctions[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(&DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&DrvEnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DrvDisableSurface)},
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&DrvBitBlt)},
    {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&DrvStretchBlt)},
    {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&DrvCopyBits)},
    {INDEX_DrvTextOut, reinterpret_cast<PFN>(&DrvTextOut)},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(&DrvSendPage)},
    {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&DrvStrokePath)},
    {INDEX_DrvFillPath, reinterpret_cast<PFN>(&DrvFillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(&DrvStrokeAndFillPath)},
    {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&DrvRealizeBrush)},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(&DrvStartPage)},
    {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&DrvStartDoc)},
    {INDEX_DrvEscape, reinterpret_cast<PFN>(&DrvEscape)},
    {INDEX_DrvDrawEscape, reinterpret_cast<PFN>(&DrvDrawEscape)},
    {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&DrvEndDoc)},
    {INDEX_DrvGetGlyphMode, reinterpret_cast<PFN>(&DrvGetGlyphMode)},
};
// DrvEnableDriver reports this count as the table size, so an entry added to or removed from the
// table must also change this assertion.
static_assert(std::size(kFunctions) == 21);

// Effective margin: the stored one, or none when it would leave no page.
std::int32_t usableMargin(const PdfDevMode& r, Extent e) {
    // Margin and page are both in tenths of a millimetre. A margin that is negative, or whose two
    // sides meet or pass the shorter side, becomes 0: 1100 on A4 (2100 x 2970) gives 2200 >= 2100,
    // so no margin.
    std::int32_t m = PageMargin(r);
    if (m < 0 || 2 * static_cast<std::int64_t>(m) >= std::min(e.width, e.height)) m = 0;
    return m;
}

// Fills the capabilities GDI reads for the device from the merged settings. It takes
// dmPrintQuality as dots per inch as it stands, without the 600 fallback that resolution()
// applies.
void fillGdiInfo(const PdfDevMode& r, GDIINFO& g) {
    // Zeroing first leaves every capability not set below at 0.
    std::memset(&g, 0, sizeof g);
    const Extent e = PaperExtent(r);
    const std::int64_t W = e.width, H = e.height, m = usableMargin(r, e);
    const std::int64_t dpi = r.dm.dmPrintQuality, s = r.dm.dmScale;
    g.ulVersion = 0x400;
    g.ulTechnology = DT_RASPRINTER;
    // The size is negative so that it counts in micrometres: tenths of a millimetre times 100,
    // scaled by dmScale as a percentage. A4 width with no margin at scale 100 gives (0 - 2100) *
    // 10000 / 100 = -210000, which is 210 mm.
    g.ulHorzSize = static_cast<LONG>(truncDiv((2 * m - W) * 10000, s));
    g.ulVertSize = static_cast<LONG>(truncDiv((2 * m - H) * 10000, s));
    // Printable pixels are dots per inch times the width in inches (tenths of a millimetre / 254).
    // At 600 dpi, 2100 gives 600 * 2100 / 254 = 4960.
    g.ulHorzRes = static_cast<ULONG>(truncDiv(dpi * (W - 2 * m), 254));
    g.ulVertRes = static_cast<ULONG>(truncDiv(dpi * (H - 2 * m), 254));
    g.cBitsPixel = 24;
    g.cPlanes = 1;
    g.ulNumColors = 8;
    // Logical pixels per inch follow the scale, so 600 dpi at scale 50 reports 300.
    g.ulLogPixelsX = g.ulLogPixelsY = static_cast<ULONG>(dpi * s / 100);
    g.flTextCaps = 0x19F7;
    g.ulAspectX = g.ulAspectY = static_cast<ULONG>(dpi);
    // The diagonal aspect is the axis aspect times 1.414, so 600 dpi gives 848.
    g.ulAspectXY = static_cast<ULONG>(dpi * 1414 / 1000);
    g.xStyleStep = g.yStyleStep = 1;
    g.denStyleStep = static_cast<LONG>(dpi / 25);
    // The physical offset is the margin in device pixels and the physical size is the whole sheet,
    // so the printable resolution plus twice the offset stays within it.
    g.ptlPhysOffset.x = g.ptlPhysOffset.y = static_cast<LONG>(truncDiv(dpi * m, 254));
    g.szlPhysSize = {static_cast<LONG>(truncDiv(dpi * W, 254)), static_cast<LONG>(truncDiv(dpi * H, 254))};
    g.ciDevice = COLORINFO{{6380, 3350, 0}, {2345, 6075, 0}, {1410, 932, 0}, {2000, 2450, 0}, {5210, 2100, 0},
                           {4750, 5100, 0}, {3127, 3290, 0}, 12500, 12500, 12500, 585, 120, 0, 0, 0, 10000};
    g.ulHTPatternSize = 5;
    g.ulHTOutputFormat = 2;
    g.flHTFlags = 2;
}

// Copies `units` UTF-16 units of a slot up to its terminator, terminator added.
std::u16string slotString(const char16_t* slot, std::size_t units) {
    // Stops at the first zero unit or after `units` units, so a slot filled to its end without a
    // terminator still yields at most `units` characters.
    std::size_t n = 0;
    while (n < units && slot[n]) ++n;
    return std::u16string(slot, n);
}

// Writes at most units - 1 characters and always terminates, so a 300-unit string in a 256-unit
// slot keeps 255. `units` must be at least 1.
void putSlot(char16_t* slot, std::size_t units, const std::u16string& s) {
    std::size_t n = std::min(s.size(), units - 1);
    std::copy(s.begin(), s.begin() + n, slot);
    slot[n] = 0;
}

// Passes on SetPoolString's result, so a chain of calls can stop at the first string that could
// not be stored.
bool storeString(PdfSettings& settings, PoolEntry entry, const std::u16string& s) {
    return SetPoolString(settings, entry, s);
}

} // namespace

// Starts from the table row of a known paper code, lets explicit width and length fields override
// either side, and falls back to A4 for any side still not positive. It then swaps the sides for
// landscape, so a landscape record with no size fields gives 2970 x 2100.
Extent PaperExtent(const PdfDevMode& r) {
    std::int32_t w = 0, h = 0;
    if (r.dm.dmFields & DM_PAPERSIZE) {
        if (const PaperRow* row = findPaper(r.dm.dmPaperSize)) {
            w = row->width;
            h = row->height;
        }
    }
    // Explicit sizes win over the paper code even when that code is known.
    if (r.dm.dmFields & DM_PAPERWIDTH) w = r.dm.dmPaperWidth;
    if (r.dm.dmFields & DM_PAPERLENGTH) h = r.dm.dmPaperLength;
    // A paper code we do not know, without its own size, prints on A4.
    if (w <= 0) w = 2100;
    if (h <= 0) h = 2970;
    // Orientation counts only when its field bit is set.
    if ((r.dm.dmFields & DM_ORIENTATION) && r.dm.dmOrientation == DMORIENT_LANDSCAPE) return {h, w};
    return {w, h};
}

PrinterPdev* deviceOf(SURFOBJ* pso) { return pso ? static_cast<PrinterPdev*>(pso->dhpdev) : nullptr; }

// A print quality of zero or less counts as 600 dpi, so every conversion has a positive divisor.
int resolution(const PrinterPdev& dev) { return dev.settings->dm.dmPrintQuality > 0 ? dev.settings->dm.dmPrintQuality : 600; }

// Pixels become inches by dividing by the dpi, and the margin becomes inches by dividing by 254.
// Adding the margin moves the origin from the printable area to the sheet corner before scaling to
// 72 points per inch: 600 px at 600 dpi with margin 127 gives (1 + 0.5) * 72 = 108 points.
Point DeviceToPoints(const PrinterPdev& dev, double x, double y) {
    const double dpi = resolution(dev);
    const double m = dev.settings->settings.margin;
    return {(x / dpi + m / 254.0) * 72.0, (y / dpi + m / 254.0) * 72.0};
}

// 300 device units at 600 dpi are 36 points.
double LengthToPoints(const PrinterPdev& dev, double length) { return length / resolution(dev) * 72.0; }

} // namespace scrivex::driver

using namespace scrivex;
using namespace scrivex::driver;

extern "C" {

// Hands the engine the static function table. It refuses engines older than the version it
// reports, and it refuses a missing or short output structure.
BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    // The whole table header must fit; on this platform it is larger than 12 bytes.
    if (iEngineVersion < DDI_DRIVER_VERSION_NT5 || cj < sizeof(DRVENABLEDATA) || !pded) return FALSE;
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT5;
    pded->c = static_cast<ULONG>(std::size(kFunctions));
    // The engine gets a pointer into the constant table itself; the cast only fits the structure's
    // non-const field.
    pded->pdrvfn = const_cast<DRVFN*>(kFunctions);
    return TRUE;
}

// Nothing is allocated at driver level, so there is nothing to release here.
void DrvDisableDriver() {}

// Answers only the user-mode query. The needed size of 4 bytes is set before the buffer check, so
// a caller that passes no buffer still learns how much to supply.
BOOL DrvQueryDriverInfo(ULONG dwMode, PVOID pBuffer, ULONG cbBuf, ULONG* pcbNeeded) {
    if (dwMode != DRVQUERY_USERMODE || !pcbNeeded) {
        EngSetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *pcbNeeded = 4;
    if (!pBuffer || cbBuf < 4) {
        EngSetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const std::uint32_t userMode = 1;
    // The answer is the 32-bit value 1.
    std::memcpy(pBuffer, &userMode, 4);
    return TRUE;
}

// Builds the device from defaults merged with the caller's DEVMODE and reports capabilities and
// device info to GDI. It keeps its own copy of the merged settings, and any failed allocation
// frees what was made so far and returns null.
DHPDEV DrvEnablePDEV(const void* pdm, const WCHAR*, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                     DEVINFO* pdi, HDEV, const WCHAR*, HANDLE hDriver) {
    auto* dev = new (std::nothrow) PrinterPdev{};
    if (!dev) return nullptr;
    dev->hDriver = hDriver;

    PdfDevMode local;
    DefaultDevMode(local);
    if (pdm) {
        // The caller's DEVMODE is as long as its own size fields say.
        const auto* bytes = static_cast<const std::uint8_t*>(pdm);
        // Offsets 68 to 71 hold the DEVMODE size and driver-extra size fields, each 16-bit
        // little-endian, and their sum is passed as the record length.
        std::size_t size = std::size_t(bytes[68] | (bytes[69] << 8)) + std::size_t(bytes[70] | (bytes[71] << 8));
        MergeDevMode(pdm, size, local);
    }

    GDIINFO caps;
    fillGdiInfo(local, caps);
    // Copies the smallest of the caller's size, the structure size and 304 bytes, so a short
    // caller buffer is filled only as far as it reaches.
    if (pdevcaps) std::memcpy(pdevcaps, &caps, std::min<std::size_t>({cjCaps, sizeof caps, 304}));

    DEVINFO info;
    std::memset(&info, 0, sizeof info);
    info.flGraphicsCaps = GCAPS_BEZIERS | GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL |
                          GCAPS_HALFTONE | GCAPS_OPAQUERECT | GCAPS_DONTJOURNAL;
    info.iDitherFormat = BMF_24BPP;
    if (dev->hpal) EngDeletePalette(dev->hpal);
    // An RGB palette matching the 24-bit dither format; it becomes the default palette and
    // DrvDisablePDEV deletes it.
    dev->hpal = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    if (!dev->hpal) {
        delete dev;
        return nullptr;
    }
    info.hpalDefault = dev->hpal;
    if (pdi) std::memcpy(pdi, &info, std::min<std::size_t>(cjDevInfo, sizeof info));

    dev->settings = new (std::nothrow) PdfDevMode;
    if (!dev->settings) {
        EngDeletePalette(dev->hpal);
        delete dev;
        return nullptr;
    }
    std::memcpy(dev->settings, &local, sizeof local);
    // Every later conversion uses the margin the surface was made with.
    dev->settings->settings.margin = usableMargin(*dev->settings, PaperExtent(*dev->settings));
    return dev;
}

// Moves a running job from the old device to the new one. The new device keeps its own DEVMODE
// part but takes the old PdfSettings block whole.
BOOL DrvResetPDEV(DHPDEV oldDevice, DHPDEV newDevice) {
    auto* from = static_cast<PrinterPdev*>(oldDevice);
    auto* to = static_cast<PrinterPdev*>(newDevice);
    if (!from || !to) return FALSE;
    to->engine = from->engine;
    to->documentOpen = from->documentOpen;
    to->pageOpen = from->pageOpen;
    to->jobId = from->jobId;
    // The strings the interface driver stored for this job survive the reset.
    std::memcpy(&to->settings->settings, &from->settings->settings, sizeof(PdfSettings));
    // The job now belongs to the new device.
    from->engine = nullptr;
    // With these flags cleared as well, DrvDisablePDEV on the old device finds no open document
    // and leaves the moved engine alone.
    from->documentOpen = 0;
    from->pageOpen = 0;
    return TRUE;
}

// Stores the engine's device handle, which DrvEnableSurface later passes to EngAssociateSurface.
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    if (auto* dev = static_cast<PrinterPdev*>(dhpdev)) dev->hdev = hdev;
}

// Frees the device and everything it owns. A document still open goes to FreePaintHandler first,
// and that result is ignored.
void DrvDisablePDEV(DHPDEV dhpdev) {
    auto* dev = static_cast<PrinterPdev*>(dhpdev);
    if (!dev) return;
    // A document left open (the front went away) is finished as far as it got.
    if (dev->documentOpen && dev->engine) FreePaintHandler(dev->engine);
    freeFontCache(*dev);
    if (dev->hpal) EngDeletePalette(dev->hpal);
    delete dev->settings;
    delete dev;
}

// Creates a 24-bit device surface the size of the printable area in pixels: A4 at 600 dpi with
// margin 127 gives 600 * 1846 / 254 = 4360 by 600 * 2716 / 254 = 6415.
HSURF DrvEnableSurface(DHPDEV dhpdev) {
    auto* dev = static_cast<PrinterPdev*>(dhpdev);
    if (!dev) return nullptr;
    const Extent e = PaperExtent(*dev->settings);
    const std::int64_t dpi = resolution(*dev), m = dev->settings->settings.margin;
    SIZEL size{static_cast<LONG>(truncDiv(dpi * (e.width - 2 * m), 254)),
               static_cast<LONG>(truncDiv(dpi * (e.height - 2 * m), 254))};
    HSURF surface = EngCreateDeviceSurface(dev, size, BMF_24BPP);
    if (!surface) return nullptr;
    // Drawing calls for the hooked operations are routed to this driver's own Drv functions.
    EngAssociateSurface(surface, dev->hdev,
                        HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                            HOOK_STROKEANDFILLPATH | HOOK_COPYBITS);
    // The front may not have completed the device yet; the surface still knows it.
    EngLockSurface(surface)->dhpdev = dev;
    dev->hsurf = surface;
    return surface;
}

// Clearing the handle after deleting it means a second call finds nothing to delete.
void DrvDisableSurface(DHPDEV dhpdev) {
    auto* dev = static_cast<PrinterPdev*>(dhpdev);
    if (!dev) return;
    if (dev->hsurf) EngDeleteSurface(dev->hsurf);
    dev->hsurf = nullptr;
}

// Only records the job id; the output document is not opened until the first DrvStartPage.
BOOL DrvStartDoc(SURFOBJ* pso, const WCHAR*, ULONG dwJobId) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev) return FALSE;
    dev->jobId = dwJobId;
    return TRUE;
}

// On the first page of a job this opens the document, filling its information slots from the pool
// strings and handing over the attachment list. It then opens one page the size of the whole sheet
// in points; a call while a page is already open succeeds without opening another.
BOOL DrvStartPage(SURFOBJ* pso) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev) return FALSE;
    PdfSettings& s = dev->settings->settings;
    if (!dev->documentOpen) {
        DocInfoRecord info{};
        putSlot(info.title, std::size(info.title), PoolString(s, PoolEntry::Title));
        putSlot(info.subject, std::size(info.subject), PoolString(s, PoolEntry::Subject));
        putSlot(info.author, std::size(info.author), PoolString(s, PoolEntry::Author));
        putSlot(info.keywords, std::size(info.keywords), PoolString(s, PoolEntry::Keywords));
        putSlot(info.creator, std::size(info.creator), PoolString(s, PoolEntry::Creator));
        putSlot(info.producer, std::size(info.producer), PoolString(s, PoolEntry::Producer));
        putSlot(info.outputPath, std::size(info.outputPath), PoolString(s, PoolEntry::WrittenPath));
        // The version argument is 5 when object streams or compression type 3 are in use for
        // colour or grey images, otherwise 4.
        const bool pdf15 = s.objectStreams || s.colourImages.compression == 3 || s.greyImages.compression == 3;
        const std::string rgb = PoolAnsi(s, PoolEntry::RgbProfile);
        const std::string cmyk = PoolAnsi(s, PoolEntry::CmykProfile);
        dev->engine = InitializePDFFile(&info, 1, pdf15 ? 5 : 4, static_cast<std::int32_t>(dev->jobId), s.colourMode,
                                        s.renderingIntent, rgb.c_str(), cmyk.c_str(), &s.security, s.objectStreams);
        const std::u16string attachments = PoolMultiString(s, PoolEntry::Attachments);
        TransferImage(dev->engine, attachments.c_str());
        // The flag is set even when the engine could not be created, so later pages fail at the
        // null check below instead of trying again.
        dev->documentOpen = 1;
    }
    if (!dev->engine) return FALSE;
    if (dev->pageOpen) return TRUE;
    const Extent e = PaperExtent(*dev->settings);
    // Sheet size in points: 2100 tenths of a millimetre give 2100 * 72 / 254, about 595.3.
    if (!BeginNewPage(dev->engine, e.width * 72.0 / 254.0, e.height * 72.0 / 254.0)) return FALSE;
    dev->pageOpen = 1;
    return TRUE;
}

// Ends the page. The clip cache and any deferred restore are cleared so nothing carries into the
// next page, and the result is FinalizeDC's.
BOOL DrvSendPage(SURFOBJ* pso) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev) return FALSE;
    dev->restorePending = 0;
    dev->clipCacheId = 0;
    dev->clipCacheKind = 0;
    dev->pageOpen = 0;
    return FinalizeDC(dev->engine);
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev) return FALSE;
    // The document counts as printed only when the engine wrote its file whole.
    BOOL written = TRUE;
    // A job that never started a page has no document and reports success.
    if (dev->documentOpen) {
        written = dev->engine != nullptr && FreePaintHandler(dev->engine) == 1 ? TRUE : FALSE;
        // The engine handle is dropped whether or not the file was written.
        dev->engine = nullptr;
        dev->documentOpen = 0;
        dev->pageOpen = 0;
    }
    return written;
}

// Private escapes that read or change the device's settings. A request whose input is missing or
// the wrong size returns 0 and changes nothing.
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    PrinterPdev* dev = deviceOf(pso);
    if (!dev) return 0;
    PdfSettings& s = dev->settings->settings;
    switch (iEsc) {
    case QUERYESCSUPPORT: {
        // The query takes exactly one 32-bit escape code and answers 1 only for the four private
        // escapes.
        if (!pvIn || cjIn != 4) return 0;
        std::uint32_t code;
        std::memcpy(&code, pvIn, 4);
        return code == ESC_GET_SETTINGS || code == ESC_SET_DOCINFO || code == ESC_SET_TARGET_PATH ||
                       code == ESC_SET_EXISTING_FILE_ACTION
                   ? 1
                   : 0;
    }
    case ESC_GET_SETTINGS:
        // With no output buffer the call returns 1, so it can check that the escape exists.
        if (!pvOut) return 1;
        // A buffer too small for the record gets nothing rather than a part.
        if (cjOut < kRecordSize) {
            EngSetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // Copies kRecordSize bytes from the start of the settings record.
        std::memcpy(pvOut, dev->settings, kRecordSize);
        return 1;
    case ESC_SET_DOCINFO: {
        if (!pvIn || cjIn != sizeof(DocInfoRecord)) return 0;
        DocInfoRecord info;
        std::memcpy(&info, pvIn, sizeof info);
        // The strings go into a copy first, so the settings change only when all seven are stored.
        // The && chain stops at the first one that fails.
        PdfSettings updated = s;
        bool ok = storeString(updated, PoolEntry::Title, slotString(info.title, std::size(info.title))) &&
                  storeString(updated, PoolEntry::Subject, slotString(info.subject, std::size(info.subject))) &&
                  storeString(updated, PoolEntry::Author, slotString(info.author, std::size(info.author))) &&
                  storeString(updated, PoolEntry::Keywords, slotString(info.keywords, std::size(info.keywords))) &&
                  storeString(updated, PoolEntry::Creator, slotString(info.creator, std::size(info.creator))) &&
                  storeString(updated, PoolEntry::Producer, slotString(info.producer, std::size(info.producer))) &&
                  storeString(updated, PoolEntry::WrittenPath,
                              slotString(info.outputPath, std::size(info.outputPath)));
        if (!ok) return 0;
        s = updated;
        return 1;
    }
    case ESC_SET_TARGET_PATH: {
        // Exactly 520 bytes, read as 260 UTF-16 units.
        if (!pvIn || cjIn != 520) return 0;
        char16_t path[260];
        std::memcpy(path, pvIn, sizeof path);
        return storeString(s, PoolEntry::TargetPath, slotString(path, 260)) ? 1 : 0;
    }
    case ESC_SET_EXISTING_FILE_ACTION: {
        // Takes a single byte, and accepts only values 0 to 3.
        if (!pvIn || cjIn != 1) return 0;
        std::uint8_t action = *static_cast<const std::uint8_t*>(pvIn);
        if (action > 3) return 0;  // no such action: keep the one set
        s.existingFileAction = action;
        return 1;
    }
    default: return 0;
    }
}

// Answers only support queries, naming QUERYESCSUPPORT itself and code 4116 as supported. Any
// other escape, or input shorter than 4 bytes, gives FALSE.
ULONG DrvDrawEscape(SURFOBJ*, ULONG iEsc, CLIPOBJ*, RECTL*, ULONG cjIn, PVOID pvIn) {
    if (iEsc != QUERYESCSUPPORT || !pvIn || cjIn < 4) return FALSE;
    std::uint32_t code;
    std::memcpy(&code, pvIn, 4);
    return code == QUERYESCSUPPORT || code == 4116 ? TRUE : FALSE;
}

} // extern "C"
