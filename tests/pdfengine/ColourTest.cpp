// Colour modes through the exports, with profiles made for the test in a private
// colour directory: the colour operators written, the embedded profile, and the
// colours a reader renders.

#include "PdfTestSupport.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

using namespace enginetest;
using namespace scrivex;

namespace {

void saveProfile(cmsHPROFILE h, const fs::path& path, const char* description) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    fs::create_directories(path.parent_path());
    cmsSaveProfileToFile(h, path.c_str());
    cmsCloseProfile(h);
}

cmsHPROFILE gammaRgb(double gamma) {
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return h;
}

// A printer profile with a plain complement separation through sRGB.
struct Separation {
    cmsHTRANSFORM toLab, fromLab;
};

cmsInt32Number cmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto* s = static_cast<Separation*>(cargo);
    double k = in[3] / 65535.0;
    double rgb[3];
    for (int n = 0; n < 3; ++n) rgb[n] = (1 - in[n] / 65535.0) * (1 - k);
    cmsCIELab lab;
    cmsDoTransform(s->toLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

cmsInt32Number labToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto* s = static_cast<Separation*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(s->fromLab, &lab, rgb, 1);
    for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
    double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
    for (int n = 0; n < 3; ++n) out[n] = cmsUInt16Number((k >= 1 ? 0 : (1 - rgb[n] - k) / (1 - k)) * 65535 + 0.5);
    out[3] = cmsUInt16Number(k * 65535 + 0.5);
    return 1;
}

cmsHPROFILE cmykPrinter() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    Separation s{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                 cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    auto table = [&](int in, int out, int points, cmsSAMPLER16 sampler) {
        cmsPipeline* p = cmsPipelineAlloc(nullptr, in, out);
        cmsStage* clut = cmsStageAllocCLut16bit(nullptr, points, in, out, nullptr);
        cmsStageSampleCLut16bit(clut, sampler, &s, 0);
        cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, in, nullptr));
        cmsPipelineInsertStage(p, cmsAT_END, clut);
        cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, out, nullptr));
        return p;
    };
    cmsPipeline* aToB = table(4, 3, 9, cmykToLab);
    cmsPipeline* bToA = table(3, 4, 17, labToCmyk);
    cmsWriteTag(h, cmsSigAToB0Tag, aToB);
    cmsWriteTag(h, cmsSigBToA0Tag, bToA);
    cmsPipelineFree(aToB);
    cmsPipelineFree(bToA);
    cmsDeleteTransform(s.toLab);
    cmsDeleteTransform(s.fromLab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return h;
}

void mark(JobHandle* h, int k) {
    std::string m = "%mark " + std::to_string(k) + "\r\n";
    FlushDisk(h, reinterpret_cast<const std::uint8_t*>(m.data()), static_cast<std::int32_t>(m.size()));
}

std::string between(const std::string& text, int k) {
    std::string a = "%mark " + std::to_string(k) + "\r\n", b = "%mark " + std::to_string(k + 1) + "\r\n";
    std::size_t from = text.find(a), to = text.find(b);
    if (from == std::string::npos || to == std::string::npos) return "<missing>";
    return text.substr(from + a.size(), to - from - a.size());
}

// Colour directory and display profile for the whole suite.
class Colour : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        saveProfile(cmsCreate_sRGBProfile(), *dir_ / "display.icc", "Test Display sRGB");
        saveProfile(cmsCreate_sRGBProfile(), *dir_ / "icc" / "display-copy.icc", "Test Display sRGB");
        saveProfile(gammaRgb(1.8), *dir_ / "icc" / "wide.icc", "Test Wide Gamma 1.8");
        saveProfile(cmykPrinter(), *dir_ / "icc" / "press.icc", "Test Press CMYK");
        setenv("SCRIVEX_ICC_DIRS", (*dir_ / "icc").c_str(), 1);
        setenv("SCRIVEX_DISPLAY_PROFILE", (*dir_ / "display.icc").c_str(), 1);
    }
    static void TearDownTestSuite() {
        unsetenv("SCRIVEX_ICC_DIRS");
        unsetenv("SCRIVEX_DISPLAY_PROFILE");
        delete dir_;
    }

    // One page: a filled and stroked rectangle in 200, 100, 50 between marks.
    static fs::path write(const std::string& name, int mode, const std::string& rgb, const std::string& cmyk) {
        fs::path out = *dir_ / name;
        JobOptions o;
        o.colourMode = mode;
        o.rgbProfile = rgb;
        o.cmykProfile = cmyk;
        JobHandle* h = openJob(out, o);
        EXPECT_NE(h, nullptr);
        BeginNewPage(h, 200, 100);
        DrawSave(h);
        StartRepaint(h, 10, 10, 180, 80);
        mark(h, 0);
        EndPaintDraw(h, 0x3264C8);
        mark(h, 1);
        GetInMemBuffer(h, 0x3264C8);
        mark(h, 2);
        PaintWorkingArea(h, 2);
        EndRepaint(h);
        FinalizeDC(h);
        FreePaintHandler(h);
        return out;
    }

    static TempDir* dir_;
};

TempDir* Colour::dir_ = nullptr;

int distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    int d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(a[k] - b[k]));
    return d;
}

} // namespace

TEST_F(Colour, EachModeWritesItsOperatorsEmbedsTheChosenProfileAndRendersTheColour) {
    struct Case {
        int mode;
        const char* rgb;
        const char* cmyk;
        const char* profileFile;
        int components;
        int tolerance;
    } cases[] = {
        {1, "ignored", "", "display.icc", 3, 2},
        {2, "Test Wide Gamma 1.8", "", "icc/wide.icc", 3, 4},
        {3, "", "Test Press CMYK", "icc/press.icc", 4, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        fs::path out = write("mode" + std::to_string(c.mode) + ".pdf", c.mode, c.rgb, c.cmyk);
        expectReadersAccept(out);
        std::string raw = readFile(out);
        std::string text = uncompressed(out);

        std::string fill = between(text, 0), stroke = between(text, 1);
        ASSERT_TRUE(fill.starts_with("/Cs1 cs ")) << fill;
        ASSERT_TRUE(stroke.starts_with("/Cs1 CS ")) << stroke;
        EXPECT_TRUE(fill.ends_with(" scn\r\n")) << fill;
        EXPECT_EQ(countOf(fill, " "), static_cast<std::size_t>(c.components + 2)) << fill;
        EXPECT_EQ(fill.substr(8), stroke.substr(8, stroke.size() - 14) + " scn\r\n");
        const std::string unchanged = "/Cs1 cs 0.78431 0.39215 0.19607 scn\r\n";
        if (c.mode == 1) {
            EXPECT_EQ(fill, unchanged);
        } else if (c.mode == 2) {
            EXPECT_NE(fill, unchanged);  // translated into the chosen profile
        }

        // 1 catalog, 2 page tree, 3 colour space, 4 profile, 5 information.
        EXPECT_NE(raw.find("3 0 obj\r\n[/ICCBased 4 0 R]endobj\r\n"), std::string::npos);
        EXPECT_NE(raw.find("/Filter/FlateDecode/N " + std::to_string(c.components) + ">>stream\r\n"),
                  std::string::npos);
        EXPECT_NE(raw.find("5 0 obj\r\n<<\r\n/ModDate"), std::string::npos);
        EXPECT_NE(raw.find("/ColorSpace\r\n<<\r\n/Cs1 3 0 R\r\n>>\r\n"), std::string::npos);
        RunResult icc = run("qpdf --show-object=4 --filtered-stream-data " + quote(out.string()));
        EXPECT_TRUE(icc.output == readFile(*dir_ / c.profileFile)) << "embedded profile differs";

        auto px = pixelAt(out, 1, 100, 50);
        EXPECT_LE(distance(px, {200, 100, 50}), c.tolerance) << px[0] << " " << px[1] << " " << px[2];
    }
}

TEST_F(Colour, UncolouredPatternInCmykCarriesFourComponents) {
    fs::path out = *dir_ / "cmyk-pattern.pdf";
    JobOptions o;
    o.colourMode = 3;
    o.cmykProfile = "Test Press CMYK";
    JobHandle* h = openJob(out, o);
    std::vector<std::uint8_t> hatch(sizeof(BitmapHeader) + 8 + 32, 0);
    *reinterpret_cast<BitmapHeader*>(hatch.data()) = {8, 8, 0, 8, 8, 0, 1, 2};
    for (int y = 0; y < 8; ++y) hatch[sizeof(BitmapHeader) + 8 + y * 4] = static_cast<std::uint8_t>(0x0F << (y % 4));
    std::vector<std::uint8_t> checker(sizeof(BitmapHeader) + 4 * 12, 0x80);
    *reinterpret_cast<BitmapHeader*>(checker.data()) = {4, 4, 0, 4, 4, 0, 24, 0};
    BeginNewPage(h, 200, 200);
    ReleaseHandler(h, 0x0000FF);
    mark(h, 0);
    TransferGDIToPDF(h, reinterpret_cast<const PatternBitmap*>(hatch.data()));
    mark(h, 1);
    StartRepaint(h, 10, 10, 80, 80);
    SetPath(h, 2);
    ReleasePaint(h);
    TransferGDIToPDF(h, reinterpret_cast<const PatternBitmap*>(checker.data()));
    StartRepaint(h, 100, 10, 80, 80);
    SetPath(h, 2);
    FinalizeDC(h);
    FreePaintHandler(h);

    expectReadersAccept(out);
    std::string fill = between(uncompressed(out), 0);
    EXPECT_TRUE(fill.starts_with("/Cs2 cs\r\n")) << fill;
    EXPECT_TRUE(fill.ends_with(" /P1 scn\r\n")) << fill;
    EXPECT_EQ(countOf(fill, " "), 6u) << fill;  // "/Cs2 cs", then c m y k and the pattern name
    std::string raw = readFile(out);
    EXPECT_NE(raw.find("[/Pattern 3 0 R ]\r\n"), std::string::npos);
    EXPECT_NE(raw.find("/Cs0 /Pattern\r\n"), std::string::npos);
    // The checker image is separated too, in the document's CMYK space.
    EXPECT_NE(raw.find("[/ICCBased 4 0 R]\r\n"), std::string::npos);
}

TEST_F(Colour, UnknownProfileLeavesTheJobInDeviceRgb) {
    fs::path out = write("fallback.pdf", 3, "", "No Such Profile");
    expectReadersAccept(out);
    std::string raw = readFile(out);
    EXPECT_EQ(raw.find("/Cs1"), std::string::npos);
    EXPECT_NE(raw.find("3 0 obj\r\n<<\r\n/ModDate"), std::string::npos);
    EXPECT_EQ(between(uncompressed(out), 0), "0.78431 0.39215 0.19607 rg\r\n");
    EXPECT_EQ(pixelAt(out, 1, 100, 50), (std::array<int, 3>{200, 100, 50}));
}

namespace {

void collect(std::uintptr_t context, const char* description) {
    reinterpret_cast<std::set<std::string>*>(context)->insert(description);
}

} // namespace

TEST_F(Colour, ProfileExportsNameTheDisplayAndListTheOthers) {
    char description[128] = {};
    EXPECT_EQ(SetICCProfileDir(description), 1);
    EXPECT_STREQ(description, "Test Display sRGB");
    std::set<std::string> rgb, cmyk;
    EXPECT_EQ(AddColorProfile(collect, nullptr, reinterpret_cast<std::uintptr_t>(&rgb)), 1);
    EXPECT_EQ(AddColorProfile(nullptr, collect, reinterpret_cast<std::uintptr_t>(&cmyk)), 1);
    EXPECT_EQ(rgb, (std::set<std::string>{"Test Wide Gamma 1.8"}));  // never the display's own
    EXPECT_EQ(cmyk, (std::set<std::string>{"Test Press CMYK"}));
    EXPECT_EQ(SetICCProfileDir(nullptr), 0);
}

TEST_F(Colour, ImagesAreTranslatedIntoTheDocumentColourSpace) {
    // One uniform image with Flate, one with JPEG, in the RGB and the CMYK profile modes.
    const std::array<int, 3> colour = {200, 100, 50};
    std::vector<std::uint8_t> row(100 * 3);
    for (std::size_t k = 0; k < row.size(); k += 3) row[k] = 200, row[k + 1] = 100, row[k + 2] = 50;
    struct Case {
        int mode;
        const char* rgb;
        const char* cmyk;
        int tolerance;
    } cases[] = {{2, "Test Wide Gamma 1.8", "", 4}, {3, "", "Test Press CMYK", 14}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        fs::path out = *dir_ / ("image-mode" + std::to_string(c.mode) + ".pdf");
        JobOptions o;
        o.colourMode = c.mode;
        o.rgbProfile = c.rgb;
        o.cmykProfile = c.cmyk;
        JobHandle* h = openJob(out, o);
        BeginNewPage(h, 200, 100);
        for (int code : {1, 2}) {
            ImageHeader header{100, 80, 0, 100, 80, 0, 24, 0};
            ImageOptions opts{};
            opts.compression = static_cast<std::uint8_t>(code);
            opts.quality = 90;
            EndCustomDraw(h, &header, &opts, &opts, &opts);
            for (int y = 0; y < 80; ++y) CopyWorkingAreaEx(h, row.data(), static_cast<std::int32_t>(row.size()));
            PlacementMatrix m{100, 0, 0, 80, code == 1 ? 0.0 : 100.0, 90};
            CloseImages(h, &m);
        }
        FinalizeDC(h);
        FreePaintHandler(h);
        expectReadersAccept(out);
        std::string text = uncompressed(out);
        EXPECT_NE(text.find("/DCTDecode"), std::string::npos);
        for (int x : {50, 150}) {
            auto px = pixelAt(out, 1, x, 50);
            EXPECT_LE(distance(px, colour), c.tolerance) << "x " << x << ": " << px[0] << " " << px[1] << " " << px[2];
        }
    }
}
