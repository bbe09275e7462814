/*
 * Runs one driver device for the front: open calls the driver's enable function and copies the
 * function table it returns, then create enables the device, completes it, and enables and locks
 * its surface while the driver fills caps_ and info_. Each later call finds its entry point by DDI
 * index and hands the driver the locked surface with the front's objects. destroy disables surface
 * and device and clears the handles; it runs from the destructor and inside reset, which swaps in
 * a new device after the driver has been given both.
 */
#include "printer/ddi/DriverSession.h"

#include <cstring>

namespace ddi {

std::unique_ptr<DriverSession> DriverSession::open(PFN_DrvEnableDriver enable, const void* devmode,
                                                   std::size_t devmodeBytes, const char16_t* deviceName) {
    if (!enable) return nullptr;
    std::unique_ptr<DriverSession> s(new DriverSession);
    // deviceName_ owns a copy, so the pointer handed to the driver lives as long as the session;
    // null becomes an empty name.
    s->deviceName_ = deviceName ? deviceName : u"";
    // On any failure here the session is released; its destructor's destroy does nothing while no
    // device exists.
    if (!enable(DDI_DRIVER_VERSION_NT5, sizeof(DRVENABLEDATA), &s->enable_)) return nullptr;
    s->device_.functions.assign(s->enable_.pdrvfn, s->enable_.pdrvfn + s->enable_.c);
    if (!s->create(devmode, devmodeBytes)) return nullptr;
    return s;
}

bool DriverSession::create(const void* devmode, std::size_t devmodeBytes) {
    (void)devmodeBytes;
    auto enablePdev = fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    if (!enablePdev) return false;
    device_.dhpdev = enablePdev(devmode, nullptr, 0, nullptr, sizeof caps_, reinterpret_cast<ULONG*>(&caps_),
                                sizeof info_, &info_, &device_, deviceName_.c_str(), nullptr);
    if (!device_.dhpdev) return false;
    if (auto complete = fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)) complete(device_.dhpdev, &device_);
    auto enableSurface = fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
    // A driver without DrvEnableSurface, or one that returns no surface, fails the session.
    hsurf_ = enableSurface ? enableSurface(device_.dhpdev) : nullptr;
    if (!hsurf_) {
        if (auto disable = fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(device_.dhpdev);
        // Clearing the device after disabling it keeps the destructor from disabling it a second
        // time.
        device_.dhpdev = nullptr;
        return false;
    }
    // The locked SURFOBJ is what every entry point below receives.
    surface_ = EngLockSurface(hsurf_);
    return true;
}

void DriverSession::destroy() {
    // Does nothing without a device, so a second call or one after a failed create has no effect;
    // the surface goes first, then the device.
    if (!device_.dhpdev) return;
    if (auto disableSurface = fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)) disableSurface(device_.dhpdev);
    if (auto disable = fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)) disable(device_.dhpdev);
    device_.dhpdev = nullptr;
    hsurf_ = nullptr;
    surface_ = nullptr;
}

DriverSession::~DriverSession() { destroy(); }

bool DriverSession::reset(const void* devmode, std::size_t devmodeBytes) {
    DHPDEV old = device_.dhpdev;
    HSURF oldSurface = hsurf_;
    auto enablePdev = fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
    // The new device is enabled while the old one still runs, and caps_ and info_ receive its
    // values; if it fails, the old device stays in place and false is returned.
    DHPDEV fresh = enablePdev(devmode, nullptr, 0, nullptr, sizeof caps_, reinterpret_cast<ULONG*>(&caps_),
                              sizeof info_, &info_, &device_, deviceName_.c_str(), nullptr);
    (void)devmodeBytes;
    if (!fresh) return false;
    fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(old, fresh);
    // destroy acts on the members, so they are pointed at the old device and surface before it
    // runs.
    device_.dhpdev = old;
    hsurf_ = oldSurface;
    destroy();
    // Only now does the new device take the members, followed by the same completion and surface
    // steps as create; true only when the new surface was enabled and locked.
    device_.dhpdev = fresh;
    fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(fresh, &device_);
    hsurf_ = fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(fresh);
    surface_ = hsurf_ ? EngLockSurface(hsurf_) : nullptr;
    return surface_ != nullptr;
}

RECTL DriverSession::bounds() const {
    // Right and bottom are the surface size, so a surface 4960 by 7016 pixels gives {0, 0, 4960,
    // 7016}; with no surface, before create succeeds or after destroy, all four are 0.
    return surface_ ? RECTL{0, 0, surface_->sizlBitmap.cx, surface_->sizlBitmap.cy} : RECTL{0, 0, 0, 0};
}

BOOL DriverSession::startDoc(const char16_t* name, ULONG jobId) {
    return fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(surface_, name, jobId);
}
BOOL DriverSession::startPage() { return fn<PFN_DrvStartPage>(INDEX_DrvStartPage)(surface_); }
BOOL DriverSession::sendPage() { return fn<PFN_DrvSendPage>(INDEX_DrvSendPage)(surface_); }
BOOL DriverSession::endDoc(FLONG flags) { return fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(surface_, flags); }

ULONG DriverSession::escape(ULONG code, ULONG cjIn, const void* in, ULONG cjOut, void* out) {
    return fn<PFN_DrvEscape>(INDEX_DrvEscape)(surface_, code, cjIn, const_cast<void*>(in), cjOut, out);
}

ULONG DriverSession::drawEscape(ULONG code, ULONG cjIn, const void* in) {
    RECTL r = bounds();
    return fn<PFN_DrvDrawEscape>(INDEX_DrvDrawEscape)(surface_, code, nullptr, &r, cjIn, const_cast<void*>(in));
}

BOOL DriverSession::strokePath(Path& path, Clip& clip, Transform& transform, Brush& brush, LINEATTRS& line) {
    // The brush origin sits at the surface origin for every call; the mix 0x0D0D is the same one
    // fillPath and textOut pass.
    POINTL origin{0, 0};
    return fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(surface_, &path, &clip, &transform, &brush, &origin, &line,
                                                      0x0D0D);
}

BOOL DriverSession::fillPath(Path& path, Clip& clip, Brush& brush, FLONG fillMode) {
    POINTL origin{0, 0};
    return fn<PFN_DrvFillPath>(INDEX_DrvFillPath)(surface_, &path, &clip, &brush, &origin, 0x0D0D, fillMode);
}

BOOL DriverSession::strokeAndFillPath(Path& path, Clip& clip, Transform& transform, Brush& stroke, LINEATTRS& line,
                                      Brush& fill, FLONG fillMode, MIX mixFill) {
    POINTL origin{0, 0};
    return fn<PFN_DrvStrokeAndFillPath>(INDEX_DrvStrokeAndFillPath)(surface_, &path, &clip, &transform, &stroke,
                                                                    &line, &fill, &origin, mixFill, fillMode);
}

BOOL DriverSession::bitBlt(SURFOBJ* source, Clip& clip, Translation& translation, RECTL target, POINTL sourceOrigin,
                           Brush* brush, ROP4 rop4) {
    POINTL origin{0, 0};
    return fn<PFN_DrvBitBlt>(INDEX_DrvBitBlt)(surface_, source, nullptr, &clip, &translation, &target, &sourceOrigin,
                                              nullptr, brush, &origin, rop4);
}

BOOL DriverSession::copyBits(SURFOBJ* source, Clip& clip, Translation& translation, RECTL target,
                             POINTL sourceOrigin) {
    return fn<PFN_DrvCopyBits>(INDEX_DrvCopyBits)(surface_, source, &clip, &translation, &target, &sourceOrigin);
}

BOOL DriverSession::stretchBlt(SURFOBJ* source, Clip& clip, Translation& translation, RECTL target,
                               RECTL sourceRect) {
    POINTL origin{0, 0};
    // No mask, a null pca, a halftone origin of 0,0 and iMode 3.
    return fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(surface_, source, nullptr, &clip, &translation, nullptr,
                                                      &origin, &target, &sourceRect, nullptr, 3);
}

BOOL DriverSession::textOut(Text& text, Font& font, Clip& clip, Brush& foreground, RECTL* opaque,
                            Brush* opaqueBrush) {
    POINTL origin{0, 0};
    // prclExtra is always null; opaque and opaqueBrush are passed through as given, null by
    // default.
    return fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(surface_, &text, &font, &clip, nullptr, opaque, &foreground,
                                                opaqueBrush, &origin, 0x0D0D);
}

} // namespace ddi
