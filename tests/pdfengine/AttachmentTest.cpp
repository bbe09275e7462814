// Attachments embedded at the end of the document, and image files turned into
// one-page documents, checked with qpdf, poppler and MuPDF.

#include "ImageFileFixtures.h"
#include "ImageTestSupport.h"

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <set>

using namespace enginetest;
using namespace scrivex;

namespace {

std::u16string pathList(const std::vector<fs::path>& paths) {
    std::u16string list;
    for (const auto& p : paths) {
        for (char c : p.string()) list += static_cast<char16_t>(static_cast<unsigned char>(c));
        list += u'\0';
    }
    list += u'\0';
    return list;
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

fs::path documentWithAttachments(const TempDir& dir, const std::vector<fs::path>& files,
                                 const SecuritySettings* security = nullptr) {
    fs::path out = dir / "attached.pdf";
    JobOptions o;
    o.security = security;
    JobHandle* h = openJob(out, o);
    std::u16string list = pathList(files);
    TransferImage(h, list.c_str());
    filledPage(h, 0x00FF00);
    FreePaintHandler(h);
    return out;
}

std::string attachment(const fs::path& pdf, const std::string& key, const std::string& password = "") {
    std::string pw = password.empty() ? "" : " --password=" + quote(password);
    fs::path out = pdf.string() + ".attachment";
    RunResult r = run("qpdf" + pw + " --show-attachment=" + quote(key) + " " + quote(pdf.string()) + " > " +
                      quote(out.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::string bytes = readFile(out);
    fs::remove(out);
    return bytes;
}

} // namespace

TEST(Attachments, FilesAreEmbeddedByteForByteAndTheViewerShowsThem) {
    TempDir dir;
    fs::path binary = dir / "data.bin", text = dir / "notes (draft.txt";
    writeFile(binary, randomBytes(300000, 1));
    writeFile(text, "Ra 0.812 um\r\n");
    fs::path out = documentWithAttachments(dir, {binary, dir / "missing.txt", text, dir.path()});
    expectReadersAccept(out);

    RunResult list = run("qpdf --list-attachments --verbose " + quote(out.string()));
    EXPECT_EQ(list.status, 0);
    // The missing file and the folder are left out; the others are numbered in order.
    std::size_t first = list.output.find("Untitled Object 1 ->"), second = list.output.find("Untitled Object 2 ->");
    ASSERT_NE(first, std::string::npos) << list.output;
    ASSERT_NE(second, std::string::npos) << list.output;
    EXPECT_EQ(list.output.find("Untitled Object 3"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("preferred name: data.bin", first), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("preferred name: notes (draft.txt", second), std::string::npos) << list.output;
    EXPECT_EQ(attachment(out, "Untitled Object 1"), readFile(binary));
    EXPECT_EQ(attachment(out, "Untitled Object 2"), readFile(text));

    std::string plain = uncompressed(out);
    EXPECT_NE(plain.find("/PageMode /UseAttachments"), std::string::npos);
    EXPECT_NE(plain.find("(notes \\(draft.txt)"), std::string::npos);
}

TEST(Attachments, EncryptedDocumentsCarryThemEncrypted) {
    TempDir dir;
    fs::path file = dir / "profile.csv";
    writeFile(file, randomBytes(5000, 2) + "0.25,0.31\n");
    SecuritySettings s{};
    s.userPasswordFlag = 1;
    std::snprintf(s.userPassword, sizeof s.userPassword, "user");
    s.printing = 2;
    fs::path out = documentWithAttachments(dir, {file}, &s);
    expectReadersAccept(out, "user");
    EXPECT_EQ(attachment(out, "Untitled Object 1", "user"), readFile(file));
    // Nothing of the file is readable without the key.
    EXPECT_EQ(readFile(out).find("0.25,0.31"), std::string::npos);
}

TEST(Attachments, ManyAttachmentsKeepTheNameTreeInOrder) {
    TempDir dir;
    std::vector<fs::path> files;
    for (int k = 1; k <= 12; ++k) {
        files.push_back(dir / ("m" + std::to_string(k) + ".txt"));
        writeFile(files.back(), "measurement " + std::to_string(k));
    }
    fs::path out = documentWithAttachments(dir, files);
    expectReadersAccept(out);
    for (int k = 1; k <= 12; ++k)
        EXPECT_EQ(attachment(out, "Untitled Object " + std::to_string(k)), "measurement " + std::to_string(k));
    RunResult check = run("qpdf --check " + quote(out.string()));
    EXPECT_EQ(check.output.find("name tree"), std::string::npos) << check.output;
}

namespace {

void writeBmp(const fs::path& path, const TestImage& img, int pixelsPerMetre, std::size_t cut = 0) {
    int w = img.header.sourceWidth, h = img.header.sourceHeight;
    std::size_t stride = paddedRow(24, w);
    std::string bytes(54 + stride * h, '\0');
    auto put32 = [&](std::size_t at, std::uint32_t v) { for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k)); };
    bytes[0] = 'B', bytes[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    bytes[26] = 1;
    bytes[28] = 24;
    put32(38, static_cast<std::uint32_t>(pixelsPerMetre));
    put32(42, static_cast<std::uint32_t>(pixelsPerMetre));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto c = img.rgbAt(x, y);
            std::size_t at = 54 + stride * (h - 1 - y) + x * 3;
            bytes[at] = static_cast<char>(c[2]), bytes[at + 1] = static_cast<char>(c[1]), bytes[at + 2] = static_cast<char>(c[0]);
        }
    if (cut) bytes.resize(bytes.size() - cut);
    writeFile(path, bytes);
}

// A PNG with alpha: the left half opaque, the right half fully transparent.
void writePng(const fs::path& path, const TestImage& img) {
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    int w = img.header.sourceWidth, h = img.header.sourceHeight;
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<Bytes> rows(h, Bytes(static_cast<std::size_t>(w) * 4));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto c = img.rgbAt(x, y);
            rows[y][x * 4] = c[0], rows[y][x * 4 + 1] = c[1], rows[y][x * 4 + 2] = c[2];
            rows[y][x * 4 + 3] = x < w / 2 ? 255 : 0;
        }
        pointers.push_back(rows[y].data());
    }
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void writeJpeg(const fs::path& path, const TestImage& img) {
    FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = static_cast<JDIMENSION>(img.header.sourceWidth);
    c.image_height = static_cast<JDIMENSION>(img.header.sourceHeight);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = 200;
    jpeg_start_compress(&c, TRUE);
    for (const auto& row : img.rows) {
        JSAMPROW r[1] = {const_cast<std::uint8_t*>(row.data())};
        jpeg_write_scanlines(&c, r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

void writeGreyTiff(const fs::path& path, const TestImage& img, float dpi) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.header.sourceWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.header.sourceHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, dpi);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, dpi);
    for (int y = 0; y < img.header.sourceHeight; ++y)
        TIFFWriteScanline(t, const_cast<std::uint8_t*>(img.rows[y].data()), static_cast<std::uint32_t>(y), 0);
    TIFFClose(t);
}

std::pair<double, double> pageSize(const fs::path& pdf) {
    RunResult r = run("pdfinfo " + quote(pdf.string()));
    double w = 0, h = 0;
    std::size_t at = r.output.find("Page size:");
    if (at != std::string::npos) std::sscanf(r.output.c_str() + at, "Page size: %lf x %lf", &w, &h);
    return {w, h};
}

Raster renderAt(const fs::path& pdf, int dpi) {
    fs::path ppm = pdf.string() + ".ppm";
    RunResult r = run("mutool draw -q -r " + std::to_string(dpi) + " -F ppm -o " + quote(ppm.string()) + " " + quote(pdf.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::string bytes = readFile(ppm);
    fs::remove(ppm);
    std::istringstream in(bytes);
    std::string magic;
    Raster ras;
    int maxval;
    in >> magic >> ras.width >> ras.height >> maxval;
    in.get();
    ras.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(in.tellg()), bytes.end());
    return ras;
}

} // namespace

TEST(ImageFiles, EachFormatBecomesAOnePageDocument) {
    TempDir dir;
    TestImage photo = colourImage(300, 150);
    fs::path bmp = dir / "surface scan.bmp", pdf = dir / "out.pdf";
    writeBmp(bmp, photo, 5906);  // 150 dots per inch
    ASSERT_EQ(GDIPlusRenderingEx(bmp.c_str(), pdf.c_str()), 1);
    expectReadersAccept(pdf);
    auto [w, h] = pageSize(pdf);
    EXPECT_NEAR(w, 144, 0.05);
    EXPECT_NEAR(h, 72, 0.05);
    auto listed = listImages(pdf);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].encoding, "jpeg");
    EXPECT_GE(psnr(renderAt(pdf, 150), photo), 27);
    RunResult info = run("pdfinfo " + quote(pdf.string()));
    EXPECT_NE(info.output.find("Title:           surface scan"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("PDF version:     1.5"), std::string::npos) << info.output;

    // A small interlaced PNG with transparency (no resolution: 96 dpi): stored with
    // Flate as it is 64 pixels or less, transparent pixels on white.
    TestImage small = colourImage(40, 30);
    fs::path png = dir / "logo.png";
    writePng(png, small);
    ASSERT_EQ(GDIPlusRenderingEx(png.c_str(), pdf.c_str()), 1);
    expectReadersAccept(pdf);
    EXPECT_EQ(filterOf(pdf, listImages(pdf).at(0).object), "/FlateDecode");
    Raster r = renderAt(pdf, 96);
    ASSERT_EQ(r.width, 40);
    EXPECT_EQ(r.at(5, 5), small.rgbAt(5, 5));
    EXPECT_EQ(r.at(35, 5), (std::array<int, 3>{255, 255, 255}));

    TestImage grey = paletteImage(8, 150, 100, true);
    fs::path tif = dir / "grey.tif";
    writeGreyTiff(tif, grey, 300);
    ASSERT_EQ(GDIPlusRenderingEx(tif.c_str(), pdf.c_str()), 1);
    expectReadersAccept(pdf);
    std::tie(w, h) = pageSize(pdf);
    EXPECT_NEAR(w, 36, 0.05);
    EXPECT_NEAR(h, 24, 0.05);
    EXPECT_GE(psnr(renderAt(pdf, 300), grey), 30);

    TestImage picture = colourImage(100, 80, 1);
    fs::path jpg = dir / "picture.jpg";
    writeJpeg(jpg, picture);
    ASSERT_EQ(GDIPlusRenderingEx(jpg.c_str(), pdf.c_str()), 1);
    std::tie(w, h) = pageSize(pdf);
    EXPECT_NEAR(w, 36, 0.05);
    EXPECT_GE(psnr(renderAt(pdf, 200), picture), 25);
}

TEST(ImageFiles, AGifBecomesAPageWithItsScreenAndTransparencyOnWhite) {
    TempDir dir;
    imagefixtures::GifFrame frame;
    frame.left = 5, frame.top = 4, frame.width = 30, frame.height = 20;
    frame.interlaced = true;
    frame.transparent = 6;
    frame.index = [](int x, int y) { return (x / 3 + y / 2) % 8; };
    auto gif = imagefixtures::gifFile("", 40, 30, frame, true);
    fs::path path = dir / "chart.gif", pdf = dir / "chart.pdf";
    writeFile(path, std::string(gif.file.begin(), gif.file.end()));
    ASSERT_EQ(GDIPlusRenderingEx(path.c_str(), pdf.c_str()), 1);
    expectReadersAccept(pdf);
    auto [w, h] = pageSize(pdf);
    EXPECT_NEAR(w, 30, 0.05);  // 40 pixels at 96 dpi
    EXPECT_NEAR(h, 22.5, 0.05);

    // Small enough for Flate, so lossless. Poppler blends neighbours at the image's
    // own resolution; at four times it the centre of every pixel is exact.
    fs::path ppm = dir / "page";
    RunResult r = run("pdftoppm -r 384 -singlefile " + quote(pdf.string()) + " " + quote(ppm.string()));
    ASSERT_EQ(r.status, 0) << r.output;
    std::string bytes = readFile(ppm.string() + ".ppm");
    std::istringstream in(bytes);
    std::string magic;
    int pw = 0, ph = 0, maxval = 0;
    in >> magic >> pw >> ph >> maxval;
    in.get();
    ASSERT_EQ(pw, 160);
    ASSERT_EQ(ph, 120);
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    ASSERT_EQ(bytes.size(), start + std::size_t{160} * 120 * 3);
    int differing = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            for (int k = 0; k < 3; ++k) {
                std::size_t at = start + ((std::size_t{4} * y + 2) * 160 + 4 * x + 2) * 3 + k;
                differing += static_cast<std::uint8_t>(bytes[at]) != gif.rgb[(std::size_t{40} * y + x) * 3 + k];
            }
    EXPECT_EQ(differing, 0);

    fs::path cut = dir / "cut.gif", never = dir / "never.pdf";
    writeFile(cut, std::string(gif.file.begin(), gif.file.begin() + static_cast<std::ptrdiff_t>(gif.file.size() / 2)));
    EXPECT_EQ(GDIPlusRenderingEx(cut.c_str(), never.c_str()), 0);
    EXPECT_FALSE(fs::exists(never));
}

TEST(ImageFiles, WhatCannotBeReadLeavesNoFile) {
    TempDir dir;
    fs::path pdf = dir / "never.pdf";
    fs::path text = dir / "not-an-image.bmp";
    writeFile(text, "this is text");
    fs::path cut = dir / "cut.bmp";
    writeBmp(cut, colourImage(100, 100), 3780, 5000);
    fs::path huge = dir / "huge.bmp";
    writeFile(huge, std::string("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\xff\xff\xff\x7f\xff\xff\xff\x7f\1\0\x18\0", 30) +
                        std::string(24, '\0'));
    for (const fs::path& p : {text, cut, huge, dir / "missing.png"}) {
        EXPECT_EQ(GDIPlusRenderingEx(p.c_str(), pdf.c_str()), 0) << p;
        EXPECT_FALSE(fs::exists(pdf)) << p;
    }
    fs::path good = dir / "good.bmp";
    writeBmp(good, colourImage(10, 10), 3780);
    EXPECT_EQ(GDIPlusRenderingEx(good.c_str(), (dir / "no-such-folder" / "x.pdf").c_str()), 0);
    EXPECT_EQ(GDIPlusRenderingEx(nullptr, pdf.c_str()), 0);
}

TEST(ImageFiles, DecoderExtensionsAreListedAndReleased) {
    DecoderExtensionList list{};
    EnumColorDevice(&list);
    EnumColorDevice(nullptr);
    // The record is packed: its pointers are read by value, never bound to references.
    char** first = list.first;
    char** last = list.last;
    char** capacityEnd = list.capacityEnd;
    std::set<std::string> names;
    for (char** p = first; p != last; ++p) names.insert(*p);
    for (const char* e : {".BMP", ".DIB", ".JPG", ".JPEG", ".PNG", ".TIF", ".TIFF", ".GIF", ".ICO", ".CUR"}) EXPECT_TRUE(names.count(e)) << e;
    EXPECT_TRUE(last <= capacityEnd);
    ReleaseGDIPlusEngine(&list);
    first = list.first, last = list.last, capacityEnd = list.capacityEnd;
    EXPECT_TRUE(first == nullptr && last == nullptr && capacityEnd == nullptr);
}
