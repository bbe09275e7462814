// scrivex-sample: writes a demonstration document through the engine's exports,
// the way the printer's graphics driver drives it: shapes, colours, dashes, clips,
// transforms and pattern fills over several pages.
//
//   scrivex-sample --out FILE [--pages N] [--colour-mode 0-3] [--intent N]
//                  [--rgb-profile DESC] [--cmyk-profile DESC]
//                  [--user-password P] [--owner-password P] [--print 0-2]
//                  [--changes 0-4] [--copy] [--accessibility]
//                  [--object-streams] [--minor N]

#include "pdfengine/Scrivex1.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace scrivex;

namespace {

struct Options {
    std::string out;
    int pages = 3;
    int colourMode = 0;
    int intent = 0;
    std::string rgbProfile = "sRGB IEC61966-2.1";
    std::string cmykProfile;
    bool security = false;
    std::string userPassword, ownerPassword;
    bool userFlag = false, ownerFlag = false;
    int print = 2, changes = 0;
    bool copy = false, accessibility = false;
    bool objectStreams = false;
    int minor = 4;
};

void usage() {
    std::fprintf(stderr,
                 "usage: scrivex-sample --out FILE [--pages N] [--colour-mode 0-3] [--intent N]\n"
                 "       [--rgb-profile DESC] [--cmyk-profile DESC] [--user-password P] [--owner-password P]\n"
                 "       [--print 0-2] [--changes 0-4] [--copy] [--accessibility] [--object-streams] [--minor N]\n");
}

void copyUtf16(char16_t* slot, std::size_t units, const std::string& text) {
    // ASCII is enough for a sample; other bytes are taken as Latin-1.
    std::size_t n = 0;
    for (; n + 1 < units && n < text.size(); ++n) slot[n] = static_cast<unsigned char>(text[n]);
    slot[n] = 0;
}

constexpr ColorRef rgb(int r, int g, int b) { return ColorRef(r | (g << 8) | (b << 16)); }

// 8 x 8 hatch, one bit per pixel, rows padded to 32 bits.
std::vector<std::uint8_t> hatchBitmap() {
    std::vector<std::uint8_t> bytes(sizeof(BitmapHeader) + 2 * 4 + 8 * 4, 0);
    auto* h = reinterpret_cast<BitmapHeader*>(bytes.data());
    *h = {8, 8, 0, 8, 8, 0, 1, 2};
    std::uint8_t* palette = bytes.data() + sizeof(BitmapHeader);
    palette[4] = palette[5] = palette[6] = 255;  // entry 1 white
    std::uint8_t* rows = palette + 8;
    for (int y = 0; y < 8; ++y) rows[y * 4] = static_cast<std::uint8_t>(~(0x80 >> y));
    return bytes;
}

// 8 x 8 two-colour checkerboard, 24 bits per pixel.
std::vector<std::uint8_t> checkerBitmap(ColorRef a, ColorRef b) {
    std::vector<std::uint8_t> bytes(sizeof(BitmapHeader) + 8 * 24, 0);
    auto* h = reinterpret_cast<BitmapHeader*>(bytes.data());
    *h = {8, 8, 0, 8, 8, 0, 24, 0};
    std::uint8_t* rows = bytes.data() + sizeof(BitmapHeader);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            ColorRef c = ((x / 4 + y / 4) % 2) ? a : b;
            std::uint8_t* p = rows + y * 24 + x * 3;
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    return bytes;
}

void circle(JobHandle* h, double cx, double cy, double r) {
    const double k = 0.5522847498 * r;
    GDICommEx(h, cx + r, cy);
    GDICommand(h, cx + r, cy + k, cx + k, cy + r, cx, cy + r);
    GDICommand(h, cx - k, cy + r, cx - r, cy + k, cx - r, cy);
    GDICommand(h, cx - r, cy - k, cx - k, cy - r, cx, cy - r);
    GDICommand(h, cx + k, cy - r, cx + r, cy - k, cx + r, cy);
    ConvertGDIEx(h);
}

void drawPage(JobHandle* h, int page, double width, double height) {
    // Header band.
    DrawSave(h);
    StartRepaint(h, 28, 28, width - 56, 56);
    EndPaintDraw(h, rgb(217, 230, 242));
    SetPath(h, 2);
    EndRepaint(h);

    // Colour swatches.
    const ColorRef swatches[] = {rgb(255, 0, 0), rgb(0, 160, 0), rgb(0, 0, 255), rgb(255, 200, 0),
                                 rgb(0, 200, 200), rgb(200, 0, 200), rgb(128, 128, 128), rgb(0, 0, 0)};
    for (int k = 0; k < 8; ++k) {
        DrawSave(h);
        StartRepaint(h, 36 + k * 64, 100, 56, 56);
        EndPaintDraw(h, swatches[(k + page) % 8]);
        SetPath(h, 2);
        EndRepaint(h);
    }

    // Lines with every join, cap and a few dash patterns.
    const double dashes[][2] = {{3, 2}, {6, 3}, {1, 2}};
    for (int k = 0; k < 6; ++k) {
        PenStyle pen{k % 3, k % 3, 10.0, 0.5 + k, k < 3 ? 0 : 2, k < 3 ? nullptr : dashes[k - 3], 0.0};
        DrawSave(h);
        FinalizeConvert(h, &pen);
        GetInMemBuffer(h, swatches[k]);
        GDICommEx(h, 40, 190 + k * 22);
        GDIFuncEx(h, 200, 180 + k * 22);
        GDIFuncEx(h, 260, 200 + k * 22);
        DropColor(h);
        EndRepaint(h);
    }

    // A curve, filled and stroked.
    DrawSave(h);
    GetInMemBuffer(h, rgb(0, 51, 153));
    EndPaintDraw(h, rgb(255, 248, 225));
    GDICommEx(h, 300, 300);
    GDICommand(h, 350, 180, 450, 420, 540, 300);
    GDIFuncEx(h, 540, 330);
    GDIFuncEx(h, 300, 330);
    ConvertGDIEx(h);
    PaintWorkingArea(h, 2);
    EndRepaint(h);

    // Stripes clipped to a circle.
    DrawSave(h);
    circle(h, 150, 420, 60);
    EndDraw(h, 1);
    for (int k = 0; k < 12; ++k) {
        StartRepaint(h, 90, 360 + k * 10, 120, 5);
        EndPaintDraw(h, swatches[k % 8]);
        SetPath(h, 2);
    }
    EndRepaint(h);

    // A rotated square through the current transform (coordinates of ResetGDI are
    // PDF user space, origin bottom-left).
    DrawSave(h);
    const double angle = (15.0 + 10 * page) * 3.14159265358979 / 180;
    PlacementMatrix m{std::cos(angle), std::sin(angle), -std::sin(angle), std::cos(angle), 420, 380};
    ResetGDI(h, &m);
    PenStyle pen{JoinRound, CapRound, 10.0, 3.0, 0, nullptr, 0.0};
    FinalizeConvert(h, &pen);
    GetInMemBuffer(h, rgb(200, 0, 0));
    EndPaintDraw(h, rgb(255, 230, 230));
    // y is still flipped against the page height: this puts the square's base on the new origin.
    StartRepaint(h, -40, height - 80, 80, 80);
    PaintWorkingArea(h, 1);
    EndRepaint(h);

    // Pattern fills: an uncoloured hatch in two colours, a coloured checkerboard.
    auto hatch = hatchBitmap();
    auto checker = checkerBitmap(rgb(255, 255, 255), rgb(0, 102, 204));
    ReleaseHandler(h, rgb(200, 0, 0));
    DrawSave(h);
    TransferGDIToPDF(h, reinterpret_cast<const PatternBitmap*>(hatch.data()));
    StartRepaint(h, 40, 520, 150, 100);
    SetPath(h, 2);
    EndRepaint(h);
    ReleaseHandler(h, rgb(0, 0, 160));
    DrawSave(h);
    TransferGDIToPDF(h, reinterpret_cast<const PatternBitmap*>(hatch.data()));
    StartRepaint(h, 210, 520, 150, 100);
    SetPath(h, 2);
    EndRepaint(h);
    ReleasePaint(h);
    DrawSave(h);
    TransferGDIToPDF(h, reinterpret_cast<const PatternBitmap*>(checker.data()));
    StartRepaint(h, 380, 520, 150, 100);
    SetPath(h, 2);
    EndRepaint(h);

    // Page frame.
    PenStyle frame{JoinMiter, CapButt, 10.0, 1.0, 0, nullptr, 0.0};
    DrawSave(h);
    FinalizeConvert(h, &frame);
    GetInMemBuffer(h, 0);
    StartRepaint(h, 20, 20, width - 40, 640);
    DropColor(h);
    EndRepaint(h);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        auto value = [&]() -> std::string {
            if (k + 1 >= argc) {
                usage();
                std::exit(2);
            }
            return argv[++k];
        };
        if (a == "--out") o.out = value();
        else if (a == "--pages") o.pages = std::atoi(value().c_str());
        else if (a == "--colour-mode") o.colourMode = std::atoi(value().c_str());
        else if (a == "--intent") o.intent = std::atoi(value().c_str());
        else if (a == "--rgb-profile") o.rgbProfile = value();
        else if (a == "--cmyk-profile") o.cmykProfile = value();
        else if (a == "--user-password") { o.userPassword = value(); o.userFlag = o.security = true; }
        else if (a == "--owner-password") { o.ownerPassword = value(); o.ownerFlag = o.security = true; }
        else if (a == "--print") o.print = std::atoi(value().c_str());
        else if (a == "--changes") o.changes = std::atoi(value().c_str());
        else if (a == "--copy") o.copy = true;
        else if (a == "--accessibility") o.accessibility = true;
        else if (a == "--object-streams") o.objectStreams = true;
        else if (a == "--minor") o.minor = std::atoi(value().c_str());
        else {
            usage();
            return 2;
        }
    }
    if (o.out.empty() || o.pages < 1) {
        usage();
        return 2;
    }

    DocInfoRecord info{};
    copyUtf16(info.title, std::size(info.title), "Engine sample");
    copyUtf16(info.subject, std::size(info.subject), "Shapes, colours, dashes, clips and patterns");
    copyUtf16(info.creator, std::size(info.creator), "scrivex-sample");
    copyUtf16(info.outputPath, std::size(info.outputPath), o.out);

    SecuritySettings sec{};
    sec.userPasswordFlag = o.userFlag;
    std::snprintf(sec.userPassword, sizeof sec.userPassword, "%s", o.userPassword.c_str());
    sec.ownerPasswordFlag = o.ownerFlag;
    std::snprintf(sec.ownerPassword, sizeof sec.ownerPassword, "%s", o.ownerPassword.c_str());
    sec.printing = static_cast<std::uint8_t>(o.print);
    sec.changes = static_cast<std::uint8_t>(o.changes);
    sec.copyAllowed = o.copy;
    sec.accessibilityAllowed = o.accessibility;

    JobHandle* h = InitializePDFFile(&info, 1, o.minor, 1, o.colourMode, o.intent, o.rgbProfile.c_str(),
                                     o.cmykProfile.c_str(), o.security ? &sec : nullptr, o.objectStreams);
    if (!h) {
        std::fprintf(stderr, "scrivex-sample: cannot create %s\n", o.out.c_str());
        return 1;
    }
    TransferImage(h, u"");
    for (int p = 0; p < o.pages; ++p) {
        double width = p % 2 ? 612 : 595.2755905511811;
        double height = p % 2 ? 792 : 841.8897637795276;
        BeginNewPage(h, width, height);
        drawPage(h, p, width, height);
        FinalizeDC(h);
    }
    FreePaintHandler(h);
    return 0;
}
