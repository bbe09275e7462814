#include "pdfengine/ColorManager.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace scrivex;
namespace fs = std::filesystem;

namespace {

// ---- profiles made for the tests --------------------------------------------

void SetDescription(cmsHPROFILE h, const char* description) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
}

void Save(cmsHPROFILE h, const fs::path& path, const char* description) {
    fs::create_directories(path.parent_path());
    SetDescription(h, description);
    ASSERT_TRUE(cmsSaveProfileToFile(h, path.c_str())) << path;
    cmsCloseProfile(h);
}

// sRGB primaries with a pure power curve and the given white point.
cmsHPROFILE GammaRgb(double gamma, const cmsCIExyY* white) {
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return h;
}

cmsCIExyY D65() {
    cmsCIExyY w;
    cmsWhitePointFromTemp(&w, 6504);
    return w;
}

// A small CMYK printer profile: naive complement separation through sRGB, as
// 4-to-Lab and Lab-to-4 tables (identity curves around each table, the layout
// the version 4 table tags require).
struct Converters {
    cmsHTRANSFORM rgbToLab;
    cmsHTRANSFORM labToRgb;
};

cmsInt32Number CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto* cv = static_cast<Converters*>(cargo);
    const double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    const double rgb[3] = {(1 - c) * (1 - k), (1 - m) * (1 - k), (1 - y) * (1 - k)};
    cmsCIELab lab;
    cmsDoTransform(cv->rgbToLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    return 1;
}

cmsInt32Number LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
    auto* cv = static_cast<Converters*>(cargo);
    cmsCIELab lab;
    cmsLabEncoded2Float(&lab, in);
    double rgb[3];
    cmsDoTransform(cv->labToRgb, &lab, rgb, 1);
    for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
    const double k = 1 - std::max({rgb[0], rgb[1], rgb[2]});
    for (int n = 0; n < 3; ++n) {
        const double ink = k >= 1 ? 0 : (1 - rgb[n] - k) / (1 - k);
        out[n] = cmsUInt16Number(std::clamp(ink, 0.0, 1.0) * 65535 + 0.5);
    }
    out[3] = cmsUInt16Number(k * 65535 + 0.5);
    return 1;
}

cmsHPROFILE CmykPrinter() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    Converters cv{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                  cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};

    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());

    cmsPipeline* aToB = cmsPipelineAlloc(nullptr, 4, 3);
    cmsStage* toLab = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    cmsStageSampleCLut16bit(toLab, CmykToLab, &cv, 0);
    cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(aToB, cmsAT_END, toLab);
    cmsPipelineInsertStage(aToB, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(h, cmsSigAToB0Tag, aToB);
    cmsPipelineFree(aToB);

    cmsPipeline* bToA = cmsPipelineAlloc(nullptr, 3, 4);
    cmsStage* toCmyk = cmsStageAllocCLut16bit(nullptr, 17, 3, 4, nullptr);
    cmsStageSampleCLut16bit(toCmyk, LabToCmyk, &cv, 0);
    cmsPipelineInsertStage(bToA, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsPipelineInsertStage(bToA, cmsAT_END, toCmyk);
    cmsPipelineInsertStage(bToA, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsWriteTag(h, cmsSigBToA0Tag, bToA);
    cmsPipelineFree(bToA);

    cmsDeleteTransform(cv.rgbToLab);
    cmsDeleteTransform(cv.labToRgb);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    return h;
}

std::vector<uint8_t> FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ---- fixture ---------------------------------------------------------------

// Two colour directories (a, b) and a display profile outside them:
//   a/gamma18.icc      RGB  "Test Gamma 1.8 RGB" (bluish media white)
//   a/press.icc        CMYK "Test Press CMYK"
//   a/sub/shared1.icc  RGB  "Shared Name" gamma 2.2
//   a/sub/shared2.icc  RGB  "Shared Name" gamma 1.0 (listed after shared1)
//   a/inklimit.icc     CMYK device link "Ink Limit"         (not a colour space)
//   a/lab.icc          Lab  "Lab Space"                     (neither RGB nor CMYK)
//   a/readme.txt       not a profile
//   b/shared.icc       RGB  "Shared Name" gamma 3.0 (second directory: never first)
//   b/news.icc         CMYK "Test News CMYK"
//   b/srgb.icc         RGB  "Test sRGB"
//   display.icc        RGB  "Test Display" (D65, gamma 2.2)
class ColourFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/scrivex-icc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        const cmsCIExyY d65 = D65();
        cmsHPROFILE gamma18 = GammaRgb(1.8, cmsD50_xyY());
        // A bluish media white: absolute colorimetric then differs from relative.
        const cmsCIEXYZ bluishWhite = {0.95, 1.0, 1.09};
        cmsWriteTag(gamma18, cmsSigMediaWhitePointTag, &bluishWhite);
        Save(gamma18, root_ / "a/gamma18.icc", "Test Gamma 1.8 RGB");
        Save(CmykPrinter(), root_ / "a/press.icc", "Test Press CMYK");
        Save(GammaRgb(2.2, &d65), root_ / "a/sub/shared1.icc", "Shared Name");
        Save(GammaRgb(1.0, &d65), root_ / "a/sub/shared2.icc", "Shared Name");
        Save(cmsCreateInkLimitingDeviceLink(cmsSigCmykData, 250), root_ / "a/inklimit.icc", "Ink Limit");
        Save(cmsCreateLab4Profile(nullptr), root_ / "a/lab.icc", "Lab Space");
        std::ofstream(root_ / "a/readme.txt") << "profiles for the press\n";
        Save(GammaRgb(3.0, &d65), root_ / "b/shared.icc", "Shared Name");
        Save(CmykPrinter(), root_ / "b/news.icc", "Test News CMYK");
        Save(cmsCreate_sRGBProfile(), root_ / "b/srgb.icc", "Test sRGB");
        Save(GammaRgb(2.2, &d65), root_ / "display.icc", "Test Display");

        const std::string dirs = (root_ / "a").string() + ":" + (root_ / "missing").string() + ":" +
                                 (root_ / "b").string();
        setenv("SCRIVEX_ICC_DIRS", dirs.c_str(), 1);
        unsetenv("SCRIVEX_DISPLAY_PROFILE");
    }
    void TearDown() override {
        unsetenv("SCRIVEX_ICC_DIRS");
        unsetenv("SCRIVEX_DISPLAY_PROFILE");
        if (!root_.empty()) fs::remove_all(root_);
    }

    void UseDisplay(const fs::path& p) { setenv("SCRIVEX_DISPLAY_PROFILE", p.c_str(), 1); }

    fs::path root_;
};

struct Offered {
    std::vector<std::string> rgb, cmyk;
};
void CollectRgb(uintptr_t ctx, const char* d) { reinterpret_cast<Offered*>(ctx)->rgb.push_back(d); }
void CollectCmyk(uintptr_t ctx, const char* d) { reinterpret_cast<Offered*>(ctx)->cmyk.push_back(d); }

}  // namespace

TEST_F(ColourFixture, DirectoriesComeFromTheEnvironment) {
    const auto dirs = ColorProfileDirectories();
    ASSERT_EQ(dirs.size(), 3u);
    EXPECT_EQ(dirs[0], root_ / "a");
    EXPECT_EQ(dirs[2], root_ / "b");

    unsetenv("SCRIVEX_ICC_DIRS");
    const auto defaults = ColorProfileDirectories();
    ASSERT_GE(defaults.size(), 2u);
    EXPECT_EQ(defaults[0], "/usr/share/color/icc");
}

TEST_F(ColourFixture, FindProfileByDescription) {
    IccProfile g = FindProfile("Test Gamma 1.8 RGB");
    ASSERT_TRUE(g);
    EXPECT_EQ(g.path(), root_ / "a/gamma18.icc");
    EXPECT_EQ(g.Space(), IccSpace::Rgb);
    EXPECT_EQ(g.Bytes(), FileBytes(root_ / "a/gamma18.icc"));

    EXPECT_EQ(FindProfile("Test News CMYK").Space(), IccSpace::Cmyk);

    // Equal descriptions: the first directory, then name order, wins.
    EXPECT_EQ(FindProfile("Shared Name").path(), root_ / "a/sub/shared1.icc");

    // Exact, byte-for-byte match; links, Lab spaces and other files are never found.
    EXPECT_FALSE(FindProfile("Test Gamma 1.8"));
    EXPECT_FALSE(FindProfile("test gamma 1.8 rgb"));
    EXPECT_FALSE(FindProfile("Ink Limit"));
    EXPECT_FALSE(FindProfile("Lab Space"));
    EXPECT_FALSE(FindProfile(""));

    // A wanted space filters.
    EXPECT_FALSE(FindProfile("Test Press CMYK", IccSpace::Rgb));
    EXPECT_TRUE(FindProfile("Test Press CMYK", IccSpace::Cmyk));

    // A directory that cannot be listed finds nothing.
    setenv("SCRIVEX_ICC_DIRS", (root_ / "missing").c_str(), 1);
    EXPECT_FALSE(FindProfile("Test Gamma 1.8 RGB"));
}

TEST_F(ColourFixture, DisplayProfileDefaultConfiguredAndBroken) {
    char buffer[128];
    ASSERT_EQ(SetIccProfileDirExport(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "sRGB built-in");

    UseDisplay(root_ / "display.icc");
    ASSERT_EQ(SetIccProfileDirExport(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "Test Display");
    char small[5];
    ASSERT_EQ(SetIccProfileDirExport(small, sizeof small), 1);
    EXPECT_STREQ(small, "Test");
    EXPECT_EQ(SetIccProfileDirExport(nullptr, 10), 0);

    // A configured display profile that is missing or not RGB is an error, not sRGB.
    for (const char* bad : {"a/press.icc", "nowhere.icc", "a/readme.txt"}) {
        UseDisplay(root_ / bad);
        EXPECT_EQ(SetIccProfileDirExport(buffer, sizeof buffer), 0) << bad;
        Offered offered;
        EXPECT_EQ(AddColorProfileExport(CollectRgb, CollectCmyk, reinterpret_cast<uintptr_t>(&offered)), 0);
        EXPECT_TRUE(offered.rgb.empty() && offered.cmyk.empty());
    }
}

TEST_F(ColourFixture, AddColorProfileOffersEveryProfileButTheDisplay) {
    UseDisplay(root_ / "b/srgb.icc");
    Offered offered;
    EXPECT_EQ(AddColorProfileExport(CollectRgb, CollectCmyk, reinterpret_cast<uintptr_t>(&offered)), 1);
    EXPECT_EQ(offered.rgb, (std::vector<std::string>{"Test Gamma 1.8 RGB", "Shared Name", "Shared Name",
                                                     "Shared Name"}));
    EXPECT_EQ(offered.cmyk, (std::vector<std::string>{"Test Press CMYK", "Test News CMYK"}));

    // Null callbacks are skipped; an unlistable directory offers nothing but succeeds.
    EXPECT_EQ(AddColorProfileExport(nullptr, nullptr, 0), 1);
    setenv("SCRIVEX_ICC_DIRS", (root_ / "missing").c_str(), 1);
    Offered none;
    EXPECT_EQ(AddColorProfileExport(CollectRgb, CollectCmyk, reinterpret_cast<uintptr_t>(&none)), 1);
    EXPECT_TRUE(none.rgb.empty() && none.cmyk.empty());
}

TEST_F(ColourFixture, DisplayModeKeepsColoursAndEmbedsTheDisplayProfile) {
    UseDisplay(root_ / "display.icc");
    ColorManager cm;
    ASSERT_EQ(cm.Setup(ColorManager::kDisplayProfile, 0, "ignored", ""), ColorManager::kDisplayProfile);
    EXPECT_EQ(cm.rgbProfileName(), "Test Display");
    EXPECT_EQ(cm.components(), 3);
    EXPECT_EQ(cm.EmbeddedProfile(), FileBytes(root_ / "display.icc"));
    EXPECT_EQ(cm.TranslateRGB(12, 128, 250), (std::array<uint8_t, 3>{12, 128, 250}));

    // Without configuration the built-in sRGB profile is embedded.
    unsetenv("SCRIVEX_DISPLAY_PROFILE");
    ASSERT_EQ(cm.Setup(ColorManager::kDisplayProfile, 0, "", ""), ColorManager::kDisplayProfile);
    EXPECT_EQ(cm.rgbProfileName(), "sRGB built-in");
    IccProfile embedded = IccProfile::FromMemory(cm.EmbeddedProfile());
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded.Description(), "sRGB built-in");
}

TEST_F(ColourFixture, RgbModeTranslatesFromSrgbWithTheMappedIntent) {
    ColorManager cm;
    ASSERT_EQ(cm.Setup(ColorManager::kRgbProfile, 2, "Test Gamma 1.8 RGB", ""), ColorManager::kRgbProfile);
    EXPECT_EQ(cm.components(), 3);
    EXPECT_EQ(cm.EmbeddedProfile(), FileBytes(root_ / "a/gamma18.icc"));

    // Relative colorimetric: white and black stay, mid grey of sRGB is darker
    // numbers in a gamma 1.8 space (0.5 -> linear 0.214 -> 0.214^(1/1.8) = 0.425).
    EXPECT_EQ(cm.TranslateRGB(255, 255, 255), (std::array<uint8_t, 3>{255, 255, 255}));
    EXPECT_EQ(cm.TranslateRGB(0, 0, 0), (std::array<uint8_t, 3>{0, 0, 0}));
    const auto grey = cm.TranslateRGB(128, 128, 128);
    EXPECT_NEAR(grey[0], 109, 1);
    EXPECT_EQ(grey[0], grey[1]);
    EXPECT_EQ(grey[1], grey[2]);

    // Intents: 1 saturation, 2 relative, 3 perceptual keep the white; anything
    // else (0 included) is absolute colorimetric, which shows the white of sRGB
    // as a yellowish colour on this profile's bluish media white.
    for (int intent : {1, 2, 3, 0, 4, -1}) {
        ColorManager m;
        ASSERT_EQ(m.Setup(ColorManager::kRgbProfile, intent, "Test Gamma 1.8 RGB", ""), 2);
        const auto white = m.TranslateRGB(255, 255, 255);
        if (intent >= 1 && intent <= 3) {
            EXPECT_EQ(white, (std::array<uint8_t, 3>{255, 255, 255})) << intent;
        } else {
            EXPECT_LT(white[2] + 10, white[0]) << intent;
        }
    }
}

TEST_F(ColourFixture, BitmapTranslationAgreesWithSingleColours) {
    ColorManager cm;
    ASSERT_EQ(cm.Setup(ColorManager::kRgbProfile, 3, "Test Gamma 1.8 RGB", ""), 2);
    const std::size_t width = 5, height = 3;
    std::vector<uint8_t> image(width * height * 4);
    for (std::size_t k = 0; k < width * height; ++k) {
        image[4 * k] = 0x77;  // the unused byte must not leak through
        image[4 * k + 1] = uint8_t(k * 17);
        image[4 * k + 2] = uint8_t(255 - k * 11);
        image[4 * k + 3] = uint8_t(k * 5 + 30);
    }
    const std::vector<uint8_t> out = cm.TranslateBitmap(image.data(), width, height);
    ASSERT_EQ(out.size(), image.size());
    for (std::size_t k = 0; k < width * height; ++k) {
        EXPECT_EQ(out[4 * k], 0);
        const auto single = cm.TranslateRGB(image[4 * k + 1], image[4 * k + 2], image[4 * k + 3]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out[4 * k + 1 + c], single[c]) << "pixel " << k;
    }
}

TEST_F(ColourFixture, CmykModeSeparatesDisplayColours) {
    ColorManager cm;
    ASSERT_EQ(cm.Setup(ColorManager::kCmykProfile, 1, "", "Test News CMYK"), ColorManager::kCmykProfile);
    EXPECT_EQ(cm.components(), 4);
    EXPECT_EQ(cm.EmbeddedProfile(), FileBytes(root_ / "b/news.icc"));

    const auto white = cm.TranslateToCMYK(255, 255, 255);
    for (uint8_t v : white) EXPECT_LE(v, 1);
    const auto black = cm.TranslateToCMYK(0, 0, 0);
    EXPECT_GE(black[3], 250);
    const auto cyan = cm.TranslateToCMYK(0, 255, 255);
    EXPECT_GE(cyan[0], 200);
    EXPECT_LE(cyan[1], 40);
    EXPECT_LE(cyan[3], 40);

    // Images go through the same translation.
    const uint8_t pixels[] = {0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 9, 200, 100, 50};
    const std::vector<uint8_t> cmyk = cm.TranslateBitmapToCMYK(pixels, 4);
    ASSERT_EQ(cmyk.size(), 16u);
    for (int k = 0; k < 4; ++k) {
        const auto single = cm.TranslateToCMYK(pixels[4 * k + 1], pixels[4 * k + 2], pixels[4 * k + 3]);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(cmyk[4 * k + c], single[c]) << "pixel " << k;
    }

    // The source is the display profile: on a linear display mid grey is much
    // lighter than in sRGB, so it takes less black.
    UseDisplay(root_ / "a/sub/shared2.icc");
    ColorManager linear;
    ASSERT_EQ(linear.Setup(ColorManager::kCmykProfile, 1, "", "Test News CMYK"), 3);
    EXPECT_LT(linear.TranslateToCMYK(128, 128, 128)[3] + 20, cm.TranslateToCMYK(128, 128, 128)[3]);
}

TEST_F(ColourFixture, MissingOrMismatchedProfileFallsBackToDeviceRgb) {
    struct Case {
        int mode;
        const char* rgb;
        const char* cmyk;
    };
    const std::vector<Case> cases = {
        {ColorManager::kRgbProfile, "No Such Profile", ""},
        {ColorManager::kRgbProfile, "Test Press CMYK", ""},  // a CMYK profile cannot be the RGB space
        {ColorManager::kCmykProfile, "", "Test Gamma 1.8 RGB"},
        {ColorManager::kCmykProfile, "", "Ink Limit"},
        {7, "", ""},
    };
    for (const auto& c : cases) {
        ColorManager cm;
        EXPECT_EQ(cm.Setup(c.mode, 0, c.rgb, c.cmyk), ColorManager::kDeviceRgb) << c.mode << c.rgb << c.cmyk;
        EXPECT_EQ(cm.components(), 0);
        EXPECT_TRUE(cm.EmbeddedProfile().empty());
        EXPECT_EQ(cm.TranslateRGB(1, 2, 3), (std::array<uint8_t, 3>{1, 2, 3}));
    }
    // A broken display configuration also means device RGB.
    UseDisplay(root_ / "nowhere.icc");
    ColorManager cm;
    EXPECT_EQ(cm.Setup(ColorManager::kDisplayProfile, 0, "", ""), ColorManager::kDeviceRgb);
}
