// Images through the exports: the compression chosen for each class, pixels as
// readers render them, images stored once, the spool file, and hostile records.

#include "ImageTestSupport.h"

#include <cstdlib>

using namespace enginetest;
using namespace scrivex;

namespace {

struct EncodingCase {
    const char* what;
    TestImage image;
    ClassOptions options;
    const char* encoding;  // as pdfimages names it
    const char* filter;    // of the image object
    double minPsnr;        // 99: exact
};

std::vector<EncodingCase> encodingCases() {
    auto with = [](int colour, int grey, int mono, int quality = 80) {
        ClassOptions o;
        o.colour = options(colour, quality);
        o.grey = options(grey, quality);
        o.mono = options(mono);
        return o;
    };
    return {
        {"colour, none", colourImage(97, 71), with(0, 1, 4), "image", "", 99},
        {"colour, flate", colourImage(97, 71), with(1, 0, 0), "image", "/FlateDecode", 99},
        {"colour, unknown code is flate", colourImage(97, 71), with(9, 0, 0), "image", "/FlateDecode", 99},
        {"colour, jpeg", colourImage(120, 90), with(2, 0, 0, 90), "jpeg", "/DCTDecode", 27},
        {"colour, jpeg 2000", colourImage(120, 90), with(3, 0, 0, 80), "jpx", "/JPXDecode", 35},
        {"colour 64 wide, jpeg falls back to flate", colourImage(64, 100), with(2, 0, 0), "image", "/FlateDecode", 99},
        {"grey 10x10, jpeg", paletteImage(8, 10, 10, true), with(1, 2, 0, 90), "jpeg", "/DCTDecode", 27},
        {"grey, jpeg 2000", paletteImage(8, 90, 70, true), with(1, 3, 0, 80), "jpx", "/JPXDecode", 35},
        {"8-bit colour palette, jpeg asked, flate", paletteImage(8, 50, 40, false), with(2, 2, 2), "image", "/FlateDecode", 99},
        {"4-bit, always flate", paletteImage(4, 33, 20, false), with(2, 2, 2), "image", "/FlateDecode", 99},
        {"bilevel, CCITT group 3", bilevelImage(2900, 30, true), with(2, 2, 1), "ccitt", "/CCITTFaxDecode", 99},
        {"bilevel, CCITT group 4", bilevelImage(2900, 30, false, 5), with(2, 2, 2), "ccitt", "/CCITTFaxDecode", 99},
        {"bilevel, run-length", bilevelImage(300, 40, true), with(2, 2, 3), "image", "/RunLengthDecode", 99},
        {"bilevel, flate", bilevelImage(300, 40, false), with(2, 2, 4), "image", "/FlateDecode", 99},
        {"bilevel, none", bilevelImage(300, 40, true), with(2, 2, 0), "image", "", 99},
    };
}

struct Variant {
    const char* name;
    bool encrypted;
    bool objectStreams;
};

class ImageEncodings : public ::testing::TestWithParam<Variant> {};

SecuritySettings userPassword(const char* password) {
    SecuritySettings s{};
    s.userPasswordFlag = 1;
    std::snprintf(s.userPassword, sizeof s.userPassword, "%s", password);
    s.ownerPasswordFlag = 1;
    std::snprintf(s.ownerPassword, sizeof s.ownerPassword, "owner");
    s.printing = 2;
    return s;
}

} // namespace

TEST_P(ImageEncodings, EachClassGetsItsCompressionAndRendersAsSent) {
    const Variant v = GetParam();
    TempDir dir;
    fs::path out = dir / "images.pdf";
    SecuritySettings security = userPassword("user");
    JobOptions o;
    o.security = v.encrypted ? &security : nullptr;
    o.objectStreams = v.objectStreams;
    const std::string password = v.encrypted ? "user" : "";

    auto cases = encodingCases();
    JobHandle* h = openJob(out, o);
    ASSERT_NE(h, nullptr);
    for (const auto& c : cases) imagePage(h, c.image, c.options);
    FreePaintHandler(h);

    if (v.encrypted) {
        // Ghostscript reads the head of a JPEG 2000 stream before decrypting it; it
        // says so, then decrypts and renders the image right.
        expectReadersAccept(out, password, "WARNING: invalid JPX header");
    } else {
        expectReadersAccept(out, password);
    }
    auto listed = listImages(out, password);
    auto pages = renderPages(out, password);
    ASSERT_EQ(listed.size(), cases.size());
    ASSERT_EQ(pages.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const auto& c = cases[k];
        EXPECT_EQ(listed[k].encoding, c.encoding) << c.what;
        EXPECT_EQ(filterOf(out, listed[k].object, password), c.filter) << c.what;
        EXPECT_EQ(listed[k].width, c.image.header.targetWidth) << c.what;
        double quality = psnr(pages[k], c.image);
        if (c.minPsnr >= 99) EXPECT_EQ(quality, 99) << c.what << ": pixels differ";
        else EXPECT_GE(quality, c.minPsnr) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, ImageEncodings,
                         ::testing::Values(Variant{"plain", false, false},
                                           Variant{"encrypted_object_streams", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Images, AnIdenticalImageIsStoredOnceUnderOneName) {
    TempDir dir;
    fs::path out = dir / "logo.pdf";
    JobHandle* h = openJob(out);
    TestImage logo = colourImage(120, 40), other = colourImage(120, 40, 1);
    ClassOptions jpeg;
    jpeg.colour = options(2);
    for (int page = 0; page < 3; ++page) {
        BeginNewPage(h, 300, 200);
        drawImage(h, logo, jpeg, 10, 10, 75, 25);
        if (page == 1) drawImage(h, other, jpeg, 10, 100);
        FinalizeDC(h);
    }
    FreePaintHandler(h);
    expectReadersAccept(out);

    auto listed = listImages(out);
    ASSERT_EQ(listed.size(), 4u);
    EXPECT_EQ(listed[0].object, listed[1].object);
    EXPECT_EQ(listed[0].object, listed[3].object);
    EXPECT_NE(listed[2].object, listed[0].object);
    std::string text = uncompressed(out);
    EXPECT_EQ(countOf(text, "/Subtype /Image"), 2u);
    EXPECT_EQ(countOf(text, "/Im1 Do"), 3u);
    EXPECT_EQ(countOf(text, "/Im2 Do"), 1u);
}

TEST(Images, ResamplingBringsRowsToTheTargetSize) {
    TempDir dir;
    fs::path out = dir / "resampled.pdf";
    JobHandle* h = openJob(out);
    TestImage img = colourImage(200, 100);
    img.header.targetWidth = 100;
    img.header.targetHeight = 50;
    BeginNewPage(h, 100, 50);
    for (int method : {1, 2, 3}) {
        img.header.resampling = method;
        drawImage(h, img, ClassOptions{});
    }
    FinalizeDC(h);
    FreePaintHandler(h);
    expectReadersAccept(out);
    auto listed = listImages(out);
    ASSERT_EQ(listed.size(), 3u);
    for (const auto& i : listed) {
        EXPECT_EQ(i.width, 100);
        EXPECT_EQ(i.height, 50);
    }
    // The last one (blend) on top: the red ramp still runs left to right.
    auto page = renderPages(out).at(0);
    EXPECT_NEAR(page.at(10, 25)[0], 26, 6);
    EXPECT_NEAR(page.at(90, 25)[0], 230, 6);
}

TEST(Images, TheSpoolLeavesNoFileBehind) {
    TempDir dir, spool;
    fs::path out = dir / "spooled.pdf";
    const char* old = std::getenv("TMPDIR");
    std::string saved = old ? old : "";
    setenv("TMPDIR", spool.path().c_str(), 1);
    JobHandle* h = openJob(out);
    BeginNewPage(h, 200, 200);
    TestImage img = colourImage(150, 150);
    Bytes rec = img.record();
    ClassOptions o;
    EndCustomDraw(h, reinterpret_cast<ImageHeader*>(rec.data()), &o.colour, &o.grey, &o.mono);
    for (const auto& row : img.rows) CopyWorkingAreaEx(h, row.data(), static_cast<std::int32_t>(row.size()));
    // Nothing is visible in the folder even while the image is being spooled.
    EXPECT_TRUE(fs::is_empty(spool.path()));
    PlacementMatrix m{150, 0, 0, 150, 0, 150};
    CloseImages(h, &m);
    FinalizeDC(h);
    FreePaintHandler(h);
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(spool.path()));
    EXPECT_EQ(psnr(renderPages(out).at(0), img), 0) << "page is larger than the image";
    EXPECT_EQ(listImages(out).size(), 1u);
}

TEST(Images, HostileRecordsAndCallOrdersLeaveAValidDocument) {
    TempDir dir;
    fs::path out = dir / "hostile.pdf";
    JobHandle* h = openJob(out);
    ClassOptions o;
    PlacementMatrix m{50, 0, 0, 50, 0, 50};
    Bytes row(4000, 0x5A);
    auto attempt = [&](ImageHeader header, int rows, int rowBytes) {
        Bytes rec(sizeof header + 1024, 0);
        std::memcpy(rec.data(), &header, sizeof header);
        EndCustomDraw(h, reinterpret_cast<ImageHeader*>(rec.data()), &o.colour, &o.grey, &o.mono);
        for (int k = 0; k < rows; ++k) CopyWorkingAreaEx(h, row.data(), rowBytes);
        CloseImages(h, &m);
    };

    // Before any page: ignored.
    attempt({10, 10, 0, 10, 10, 0, 24, 0}, 10, 32);
    CopyWorkingAreaEx(h, row.data(), 30);
    CloseImages(h, &m);
    BeginNewPage(h, 100, 100);
    CloseImages(h, &m);                          // no image begun
    EXPECT_EQ(EndCustomDraw(h, nullptr, &o.colour, &o.grey, &o.mono), 0);
    attempt({0, 0, 0, 0, 0, 0, 24, 0}, 3, 30);   // zero-sized
    attempt({10, 10, 0, 0, 10, 0, 24, 0}, 10, 30);  // zero target width
    attempt({-5, 10, 0, 10, 10, 0, 8, 0}, 10, 30);
    attempt({1 << 30, 1 << 30, 0, 1 << 30, 1 << 30, 1, 24, 0}, 2, 4000);  // absurd sides
    attempt({10, 10, 0, 10, 10, 0, 7, 0}, 10, 30);    // no such depth
    attempt({10, 10, 0, 10, 10, 0, 32, 0}, 10, 40);
    attempt({10, 10, 0, 10, 10, 0, 8, 100000}, 10, 12);  // palette too long
    attempt({10, 10, 0, 10, 10, 0, 8, -1}, 10, 12);
    attempt({10, 10, 0, 10, 10, 0, 24, 0}, 0, 30);    // no rows at all
    attempt({10, 10, 0, 10, 10, 0, 24, 0}, 4, 30);    // rows missing
    attempt({10, 10, 0, 10, 10, 0, 24, 0}, 40, 30);   // rows too many
    attempt({10, 10, 0, 10, 10, 0, 24, 0}, 10, 3);    // rows too short
    attempt({10, 10, 0, 10, 10, 0, 24, 0}, 10, 4000); // rows too long
    attempt({100, 100, 0, 300, 300, 1, 24, 0}, 100, 300);  // enlarged: rows repeat
    attempt({100, 100, 0, 300, 300, 3, 8, 256}, 100, 100);
    {
        // Begun twice: the first is dropped.
        Bytes rec = colourImage(10, 10).record();
        EndCustomDraw(h, reinterpret_cast<ImageHeader*>(rec.data()), &o.colour, &o.grey, &o.mono);
        attempt({10, 10, 0, 10, 10, 0, 24, 0}, 10, 30);
    }
    CloseImages(h, nullptr);
    {
        // Left open at the end of the page and of the job.
        Bytes rec = colourImage(10, 10).record();
        EndCustomDraw(h, reinterpret_cast<ImageHeader*>(rec.data()), &o.colour, &o.grey, &o.mono);
        CopyWorkingAreaEx(h, row.data(), 30);
        CopyWorkingAreaEx(h, nullptr, 30);
        CopyWorkingAreaEx(h, row.data(), -1);
    }
    FinalizeDC(h);
    BeginNewPage(h, 100, 100);
    Bytes rec = colourImage(10, 10).record();
    EndCustomDraw(h, reinterpret_cast<ImageHeader*>(rec.data()), &o.colour, &o.grey, &o.mono);
    FreePaintHandler(h);

    expectReadersAccept(out);
    auto listed = listImages(out);
    // The usable ones: no rows, rows missing, too many, too short, too long, two
    // enlarged and the one begun second.
    EXPECT_EQ(listed.size(), 8u);
}
