// The standard report workload (200 pages of a surface-roughness report: ruled
// tables, a 4,096-point profile, a photo and a logo per page, 80 text runs) drawn
// through the engine's exports exactly as the printer's graphics driver would.
// The page records come from the shared workload generator.
//
//   scrivex_report_bench --out FILE.pdf --font DejaVuSans.ttf [--pages N]
//                        [--jpeg | --noimg] [--rc4] [--objstm] [--check]
//
// Prints wall time, peak memory and output size; --check also prints the
// generator's cross-check hashes (which costs time, so timed runs leave it out).

#include "workload.h"

#include "pdfengine/Scrivex1.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace scrivex;

namespace {

void setUtf16(char16_t* slot, std::size_t units, const char* text) {
    std::size_t n = 0;
    for (; text[n] && n + 1 < units; ++n) slot[n] = static_cast<unsigned char>(text[n]);
    slot[n] = 0;
}

PenStyle penOf(const wl_pen& p) {
    PenStyle s{};
    s.join = p.join;
    s.cap = p.cap;
    s.miterLimit = p.miter;
    s.width = p.width;
    s.dashCount = p.ndash;
    s.dashes = p.ndash ? p.dash : nullptr;
    s.dashPhase = p.phase;
    return s;
}

FontSelection fontSelection(const wl_font& f) {
    FontSelection s{};
    s.logFont.height = -1000;
    s.logFont.weight = 400;
    s.logFont.outPrecision = 7;
    s.logFont.clipPrecision = 0x80;
    s.logFont.quality = 2;
    s.logFont.pitchAndFamily = 0x22;
    const char* face = "DejaVu Sans";
    for (int k = 0; face[k]; ++k) s.logFont.faceName[k] = static_cast<char16_t>(face[k]);
    std::snprintf(s.postScriptName, sizeof s.postScriptName, "%s", f.ps_name);
    s.unitsPerEm = static_cast<std::uint16_t>(f.units_per_em);
    s.ascender = static_cast<std::int16_t>(f.win_ascent);
    return s;
}

void drawImage(JobHandle* h, const std::uint8_t* rgb, int w, int hgt, const wl_place& at, const ImageOptions* o) {
    ImageHeader header{w, hgt, 0, w, hgt, 0, 24, 0};
    DrawSave(h);
    EndCustomDraw(h, &header, &o[0], &o[1], &o[2]);
    const std::size_t row = static_cast<std::size_t>(w) * 3;
    for (int y = 0; y < hgt; ++y) CopyWorkingAreaEx(h, rgb + row * y, static_cast<std::int32_t>(row));
    PlacementMatrix m{at.w, 0, 0, at.h, at.x, at.y + at.h};
    CloseImages(h, &m);
    EndRepaint(h);
}

} // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    bool objstm = false, check = false;
    std::vector<char*> args;
    for (int k = 0; k < argc; ++k) {
        if (!std::strcmp(argv[k], "--objstm")) objstm = true;
        else if (!std::strcmp(argv[k], "--check")) check = true;
        else args.push_back(argv[k]);
    }
    wl_args a;
    wl_parse_args(&a, static_cast<int>(args.size()), args.data());
    wl_font font;
    if (wl_font_load(&font, a.font)) {
        std::fprintf(stderr, "cannot load font %s\n", a.font);
        return 1;
    }

    DocInfoRecord info{};
    setUtf16(info.title, std::size(info.title), "Measurement report");
    setUtf16(info.subject, std::size(info.subject), "Surface roughness");
    setUtf16(info.author, std::size(info.author), "QA");
    setUtf16(info.keywords, std::size(info.keywords), "roughness, profile, benchmark");
    setUtf16(info.creator, std::size(info.creator), "mreport bench");
    setUtf16(info.outputPath, std::size(info.outputPath), a.out);
    SecuritySettings security{};
    security.userPasswordFlag = 1;
    std::snprintf(security.userPassword, sizeof security.userPassword, "user");
    security.ownerPasswordFlag = 1;
    std::snprintf(security.ownerPassword, sizeof security.ownerPassword, "owner");
    security.printing = 2;
    security.changes = 4;
    security.copyAllowed = 1;
    security.accessibilityAllowed = 1;

    JobHandle* h = InitializePDFFile(&info, 1, objstm ? 5 : 4, 1, 0, 0, "sRGB IEC61966-2.1", "U.S. Web Coated (SWOP) v2",
                                     a.rc4 ? &security : nullptr, objstm ? 1 : 0);
    if (!h) {
        std::fprintf(stderr, "cannot create %s\n", a.out);
        return 1;
    }
    TransferImage(h, u"\0");

    ImageOptions options[3] = {};
    options[0] = {3, 300, 450, static_cast<std::uint8_t>(a.jpeg ? 2 : 1), WL_JPEG_QUALITY, {0, 0}};
    options[1] = options[0];
    options[2] = {3, 1200, 1800, 2, 0, {0, 0}};

    static wl_page page;
    static std::uint8_t photo[WL_IMG_W * WL_IMG_H * 3], logo[WL_LOGO_W * WL_LOGO_H * 3];
    wl_logo(logo);
    FontSelection selection = fontSelection(font);
    bool embedded[2] = {false, false};
    std::vector<GlyphRecord> glyphs;
    std::uint64_t docHash = WL_FNV_INIT, photosHash = WL_FNV_INIT, page0Hash = 0, photo0Hash = 0;

    for (unsigned p = 0; p < a.pages; ++p) {
        wl_build_page(&page, &font, p, a.pages);
        if (check) {
            std::uint64_t ph = wl_page_hash(&page);
            if (p == 0) page0Hash = ph;
            docHash = wl_fnv(docHash, &ph, 8);
        }
        BeginNewPage(h, WL_PAGE_W, WL_PAGE_H);
        for (int k = 0; k < page.nrects; ++k) {
            const wl_rect& r = page.rects[k];
            DrawSave(h);
            StartRepaint(h, r.x, r.y, r.w, r.h);
            EndPaintDraw(h, r.colour);
            SetPath(h, 2);
            EndRepaint(h);
        }
        for (int k = 0; k < page.nlines; ++k) {
            const wl_line& l = page.lines[k];
            PenStyle pen = penOf(page.pens[l.pen]);
            DrawSave(h);
            FinalizeConvert(h, &pen);
            GetInMemBuffer(h, page.pens[l.pen].colour);
            GDICommEx(h, l.x1, l.y1);
            GDIFuncEx(h, l.x2, l.y2);
            DropColor(h);
            EndRepaint(h);
        }
        {
            PenStyle pen = penOf(page.pens[page.profile_pen]);
            DrawSave(h);
            FinalizeConvert(h, &pen);
            GetInMemBuffer(h, page.pens[page.profile_pen].colour);
            GDICommEx(h, page.profile[0][0], page.profile[0][1]);
            for (int k = 1; k < WL_PROFILE_N; ++k) GDIFuncEx(h, page.profile[k][0], page.profile[k][1]);
            DropColor(h);
            EndRepaint(h);
        }
        {
            PenStyle pen = penOf(page.pens[page.curve_pen]);
            DrawSave(h);
            FinalizeConvert(h, &pen);
            GetInMemBuffer(h, page.pens[page.curve_pen].colour);
            GDICommEx(h, page.curve[0][0], page.curve[0][1]);
            for (int k = 1; k + 2 < WL_CURVE_N; k += 3)
                GDICommand(h, page.curve[k][0], page.curve[k][1], page.curve[k + 1][0], page.curve[k + 1][1],
                           page.curve[k + 2][0], page.curve[k + 2][1]);
            DropColor(h);
            EndRepaint(h);
        }
        if (!a.noimg) {
            wl_photo(p, photo);
            if (check) {
                if (p == 0) photo0Hash = wl_fnv(WL_FNV_INIT, photo, sizeof photo);
                photosHash = wl_fnv(photosHash, photo, sizeof photo);
            }
            drawImage(h, photo, WL_IMG_W, WL_IMG_H, page.photo, options);
            drawImage(h, logo, WL_LOGO_W, WL_LOGO_H, page.logo, options);
        }
        for (int k = 0; k < page.nruns; ++k) {
            const wl_run& run = page.runs[k];
            selection.unicode = run.needs_unicode;
            DrawSave(h);
            GInterpret(h, &selection, 1, 1, 100);
            if (!embedded[run.needs_unicode ? 1 : 0]) {
                EmbedAllTypeFont(h, font.data, static_cast<std::int32_t>(font.size), 0);
                embedded[run.needs_unicode ? 1 : 0] = true;
            }
            EndPaintDraw(h, run.colour);
            TextTransform xf{static_cast<float>(run.size), 0, 0, static_cast<float>(run.size), 0, 0};
            glyphs.resize(static_cast<std::size_t>(run.count));
            for (int g = 0; g < run.count; ++g) {
                const wl_glyph& src = page.glyphs[run.first + g];
                glyphs[g] = {src.unicode, src.sbcs, 0, src.gid, src.adv1000, src.x, src.y};
            }
            TransferDC(h, &xf, glyphs.data(), run.count, 0);
            EndRepaint(h);
        }
        FinalizeDC(h);
    }
    FreePaintHandler(h);

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    struct stat st {};
    stat(a.out, &st);
    const char* variant = a.noimg ? "noimg" : a.jpeg ? "jpeg" : a.rc4 ? "rc4" : objstm ? "objstm" : "flate";
    std::printf("scrivex_report variant=%s pages=%u wall_s=%.3f peak_rss_mib=%.1f bytes=%lld\n", variant, a.pages, wall,
                usage.ru_maxrss / 1024.0, static_cast<long long>(st.st_size));
    if (check) {
        std::printf("page0-hash %016llx doc-hash %016llx\n", static_cast<unsigned long long>(page0Hash),
                    static_cast<unsigned long long>(docHash));
        if (!a.noimg)
            std::printf("photo0-hash %016llx photos-hash %016llx logo-hash %016llx\n",
                        static_cast<unsigned long long>(photo0Hash), static_cast<unsigned long long>(photosHash),
                        static_cast<unsigned long long>(wl_fnv(WL_FNV_INIT, logo, sizeof logo)));
    }
    wl_font_free(&font);
    return 0;
}
