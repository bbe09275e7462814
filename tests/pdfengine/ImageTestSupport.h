// Images for the engine tests: bitmaps with their header records, drawn through
// the image exports, and pages rendered back by poppler for comparison.
#pragma once

#include "PdfTestSupport.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace enginetest {

using Bytes = std::vector<std::uint8_t>;

struct TestImage {
    scrivex::ImageHeader header{};
    Bytes palette;            // 4 bytes per entry
    std::vector<Bytes> rows;  // source rows as the driver sends them

    // The header record followed by the palette, as EndCustomDraw reads it.
    Bytes record() const {
        Bytes r(sizeof header + palette.size());
        std::memcpy(r.data(), &header, sizeof header);
        if (!palette.empty()) std::memcpy(r.data() + sizeof header, palette.data(), palette.size());
        return r;
    }

    // The colour of source pixel (x, y).
    std::array<int, 3> rgbAt(int x, int y) const {
        const Bytes& row = rows[static_cast<std::size_t>(y)];
        int bits = header.bitsPerPixel;
        if (bits == 24) return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
        unsigned v = bits == 8 ? row[x] : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 15 : (row[x / 8] >> (7 - x % 8)) & 1;
        if (palette.empty()) {
            int level = bits == 8 ? static_cast<int>(v) : bits == 4 ? static_cast<int>(v) * 17 : v ? 255 : 0;
            return {level, level, level};
        }
        return {palette[v * 4], palette[v * 4 + 1], palette[v * 4 + 2]};
    }
};

inline std::size_t paddedRow(int bits, int width) { return (static_cast<std::size_t>(width) * bits + 31) / 32 * 4; }

// Smooth colours with some edges: what photographs and charts look like.
inline TestImage colourImage(int w, int h, int seed = 0) {
    TestImage img;
    img.header = {w, h, 0, w, h, 0, 24, 0};
    for (int y = 0; y < h; ++y) {
        Bytes row(paddedRow(24, w), 0xAB);
        for (int x = 0; x < w; ++x) {
            row[x * 3] = static_cast<std::uint8_t>((x * 255) / std::max(w - 1, 1));
            row[x * 3 + 1] = static_cast<std::uint8_t>((y * 255) / std::max(h - 1, 1));
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x / 16 + y / 16 + seed) % 2) ? 200 : 40);
        }
        img.rows.push_back(std::move(row));
    }
    return img;
}

inline Bytes greyRamp() {
    Bytes p;
    for (int k = 0; k < 256; ++k) p.insert(p.end(), {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k), 0});
    return p;
}

// 8-bit (grey ramp or colour palette) and 4-bit palette images.
inline TestImage paletteImage(int bits, int w, int h, bool grey) {
    TestImage img;
    int entries = 1 << bits;
    if (grey) img.palette = greyRamp();
    else
        for (int k = 0; k < entries; ++k)
            img.palette.insert(img.palette.end(), {static_cast<std::uint8_t>(k * 37), static_cast<std::uint8_t>(255 - k * 11),
                                                   static_cast<std::uint8_t>(k * 5), 0});
    img.header = {w, h, grey ? 1 : 0, w, h, 0, bits, entries};
    for (int y = 0; y < h; ++y) {
        Bytes row(paddedRow(bits, w), 0);
        for (int x = 0; x < w; ++x) {
            unsigned v = grey ? static_cast<unsigned>((x * 2 + y) % 256) : static_cast<unsigned>((x / 3 + y / 2) % entries);
            if (bits == 8) row[x] = static_cast<std::uint8_t>(v);
            else row[x / 2] |= static_cast<std::uint8_t>(v << (x % 2 ? 0 : 4));
        }
        img.rows.push_back(std::move(row));
    }
    return img;
}

// A bilevel image of black and white runs of every length up to the width, so that
// every make-up and terminating code of the fax coders is used.
inline TestImage bilevelImage(int w, int h, bool withPalette, unsigned seed = 3) {
    TestImage img;
    img.header = {w, h, 0, w, h, 0, 1, withPalette ? 2 : 0};
    if (withPalette) img.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    std::mt19937 rng(seed);
    Bytes previous;
    for (int y = 0; y < h; ++y) {
        Bytes row(paddedRow(1, w), 0);
        if (y % 3 == 2 && !previous.empty()) {
            row = previous;  // repeated rows: vertical modes
            row[static_cast<std::size_t>(y % 7)] ^= 0x18;
        } else {
            int x = 0;
            bool white = rng() & 1;
            while (x < w) {
                int kind = static_cast<int>(rng() % 4);
                int run = kind == 0 ? static_cast<int>(rng() % 64) : kind == 1 ? 64 + static_cast<int>(rng() % 1800)
                          : kind == 2 ? static_cast<int>(rng() % 8) + 1 : 1700 + static_cast<int>(rng() % 1100);
                for (int k = 0; k < run && x < w; ++k, ++x)
                    if (white) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                white = !white;
            }
        }
        previous = row;
        img.rows.push_back(std::move(row));
    }
    return img;
}

inline scrivex::ImageOptions options(int code, int quality = 80) {
    scrivex::ImageOptions o{};
    o.downsampling = 3;
    o.targetResolution = 300;
    o.thresholdResolution = 450;
    o.compression = static_cast<std::uint8_t>(code);
    o.quality = static_cast<std::uint8_t>(quality);
    return o;
}

struct ClassOptions {
    scrivex::ImageOptions colour = options(1), grey = options(1), mono = options(4);
};

// Draws the image with its top-left corner at (x, y) points, one point per pixel
// of the target size unless a size is given.
inline void drawImage(scrivex::JobHandle* h, const TestImage& img, const ClassOptions& o, double x = 0, double y = 0,
                      double w = 0, double hgt = 0) {
    Bytes rec = img.record();
    EndCustomDraw(h, reinterpret_cast<scrivex::ImageHeader*>(rec.data()), &o.colour, &o.grey, &o.mono);
    for (const auto& row : img.rows) CopyWorkingAreaEx(h, row.data(), static_cast<std::int32_t>(row.size()));
    if (w <= 0) w = img.header.targetWidth;
    if (hgt <= 0) hgt = img.header.targetHeight;
    scrivex::PlacementMatrix m{w, 0, 0, hgt, x, y + hgt};
    CloseImages(h, &m);
}

// One page exactly the size of the image, the image filling it.
inline void imagePage(scrivex::JobHandle* h, const TestImage& img, const ClassOptions& o) {
    BeginNewPage(h, img.header.targetWidth, img.header.targetHeight);
    drawImage(h, img, o);
    FinalizeDC(h);
}

struct Raster {
    int width = 0, height = 0;
    Bytes rgb;
    std::array<int, 3> at(int x, int y) const {
        std::size_t k = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[k], rgb[k + 1], rgb[k + 2]};
    }
};

// Every page rendered by MuPDF at 72 dpi (one pixel per point). MuPDF maps an
// image drawn at its own size pixel for pixel; poppler's renderer resamples it by
// half a pixel, so it cannot show exact pixels.
inline std::vector<Raster> renderPages(const fs::path& pdf, const std::string& password = "") {
    fs::path dir = pdf.parent_path() / (pdf.stem().string() + "-pages");
    fs::create_directories(dir);
    std::string pw = password.empty() ? "" : " -p " + quote(password);
    RunResult r = run("mutool draw -q -r 72 -F ppm" + pw + " -o " + quote((dir / "p%03d.ppm").string()) + " " +
                      quote(pdf.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Raster> pages;
    for (const auto& f : files) {
        std::string ppm = readFile(f);
        std::istringstream in(ppm);
        std::string magic;
        Raster ras;
        int maxval = 0;
        in >> magic >> ras.width >> ras.height >> maxval;
        in.get();
        std::size_t header = static_cast<std::size_t>(in.tellg());
        ras.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(header), ppm.end());
        pages.push_back(std::move(ras));
    }
    fs::remove_all(dir);
    return pages;
}

// The /Filter of an image object, as qpdf reads it ("" for none).
inline std::string filterOf(const fs::path& pdf, int object, const std::string& password = "") {
    std::string pw = password.empty() ? "" : " --password=" + quote(password);
    RunResult r = run("qpdf" + pw + " --show-object=" + std::to_string(object) + " " + quote(pdf.string()));
    std::size_t at = r.output.find("/Filter /");
    if (at == std::string::npos) return "";
    at += 8;
    std::size_t end = r.output.find_first_of(" >", at);
    return r.output.substr(at, end - at);
}

// Peak signal-to-noise ratio of the rendered page against the image; 99 when equal.
inline double psnr(const Raster& page, const TestImage& img) {
    int w = img.header.sourceWidth, h = img.header.sourceHeight;
    if (page.width != w || page.height != h) return 0;
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto a = page.at(x, y);
            auto b = img.rgbAt(x, y);
            for (int c = 0; c < 3; ++c) sum += (a[c] - b[c]) * (a[c] - b[c]);
        }
    if (sum == 0) return 99;
    double mse = sum / (3.0 * w * h);
    return 10 * std::log10(255.0 * 255.0 / mse);
}

struct ListedImage {
    int page = 0;
    std::string type, colour, encoding;
    int width = 0, height = 0, bpc = 0, object = 0;
};

// `pdfimages -list`, one entry per placement.
inline std::vector<ListedImage> listImages(const fs::path& pdf, const std::string& password = "") {
    std::string pw = password.empty() ? "" : " -upw " + quote(password);
    RunResult r = run("pdfimages -list" + pw + " " + quote(pdf.string()));
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<ListedImage> out;
    std::istringstream lines(r.output);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        ListedImage i;
        int num, comp;
        std::string interp;
        if (f >> i.page >> num >> i.type >> i.width >> i.height >> i.colour >> comp >> i.bpc >> i.encoding >> interp >> i.object)
            out.push_back(i);
    }
    return out;
}

} // namespace enginetest
