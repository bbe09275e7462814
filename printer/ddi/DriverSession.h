// The front's side of one print device: enables a graphics driver through its
// DrvEnableDriver, creates the device and its surface from a DEVMODE, and calls
// the driver's entry points through the table it returned, as a spooler would.
//
//   auto session = ddi::DriverSession::open(DrvEnableDriver, &devmode, sizeof devmode);
//   session->startDoc(u"name", 1);
//   session->escape(...);           // per-job settings, before the first page
//   session->startPage();
//   ddi::Path p; p.addRectangle(...);
//   session->fillPath(p, clip, brush, FP_WINDINGMODE);
//   session->sendPage();
//   session->endDoc();
#pragma once

#include "printer/ddi/DdiObjects.h"

#include <memory>

namespace ddi {

class DriverSession {
public:
    // Null when the driver refuses the engine version or the device (the last
    // error says why).
    static std::unique_ptr<DriverSession> open(PFN_DrvEnableDriver enable, const void* devmode,
                                               std::size_t devmodeBytes, const char16_t* deviceName = u"Scrivex");
    ~DriverSession();
    DriverSession(const DriverSession&) = delete;
    DriverSession& operator=(const DriverSession&) = delete;

    const GDIINFO& caps() const { return caps_; }
    const DEVINFO& info() const { return info_; }
    SURFOBJ* surface() const { return surface_; }
    DHPDEV device() const { return device_.dhpdev; }
    // The whole surface as a rectangle.
    RECTL bounds() const;
    // The entry point with that DDI index, or null.
    PFN function(ULONG index) const { return device_.find(index); }

    BOOL startDoc(const char16_t* name, ULONG jobId);
    BOOL startPage();
    BOOL sendPage();
    BOOL endDoc(FLONG flags = 0);
    ULONG escape(ULONG code, ULONG cjIn, const void* in, ULONG cjOut = 0, void* out = nullptr);
    ULONG drawEscape(ULONG code, ULONG cjIn, const void* in);

    BOOL strokePath(Path& path, Clip& clip, Transform& transform, Brush& brush, LINEATTRS& line);
    BOOL fillPath(Path& path, Clip& clip, Brush& brush, FLONG fillMode);
    BOOL strokeAndFillPath(Path& path, Clip& clip, Transform& transform, Brush& stroke, LINEATTRS& line,
                           Brush& fill, FLONG fillMode, MIX mixFill = 0x0D0D);
    BOOL bitBlt(SURFOBJ* source, Clip& clip, Translation& translation, RECTL target, POINTL sourceOrigin,
                Brush* brush, ROP4 rop4);
    BOOL copyBits(SURFOBJ* source, Clip& clip, Translation& translation, RECTL target, POINTL sourceOrigin);
    BOOL stretchBlt(SURFOBJ* source, Clip& clip, Translation& translation, RECTL target, RECTL sourceRect);
    BOOL textOut(Text& text, Font& font, Clip& clip, Brush& foreground, RECTL* opaque = nullptr,
                 Brush* opaqueBrush = nullptr);

    // A new device for the same driver and DEVMODE, taking over this one's state
    // through DrvResetPDEV, as a reset of the device context does.
    bool reset(const void* devmode, std::size_t devmodeBytes);

private:
    DriverSession() = default;
    template <typename F> F fn(ULONG index) const { return reinterpret_cast<F>(device_.find(index)); }
    bool create(const void* devmode, std::size_t devmodeBytes);
    void destroy();

    DdiDevice device_;
    DRVENABLEDATA enable_{};
    GDIINFO caps_{};
    DEVINFO info_{};
    HSURF hsurf_ = nullptr;
    SURFOBJ* surface_ = nullptr;
    std::u16string deviceName_;
};

} // namespace ddi
