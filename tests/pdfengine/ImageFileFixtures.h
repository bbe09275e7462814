// Small image files built byte by byte (GIF through giflib's writer, PNG through
// libpng's), each with the pixels a reader must give back: RGB rows, top first,
// transparent pixels on white.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace imagefixtures {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

struct ImageFixture {
    std::string name;
    Bytes file;
    int width = 0, height = 0;
    Bytes rgb;  // width * height * 3
    // Bytes at the end the first image does not need (a second frame, a trailer):
    // cutting them off may still give the whole image.
    std::size_t spare = 0;
};

inline const Rgb kWhite{255, 255, 255};

// Palette entry k of every indexed fixture; none of them is white.
inline Rgb paletteColour(int k) {
    return {static_cast<std::uint8_t>(k * 15), static_cast<std::uint8_t>(100 + k), static_cast<std::uint8_t>(200 - k)};
}

inline std::uint8_t overWhite(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline void setPixel(ImageFixture& f, int x, int y, Rgb c) {
    std::size_t at = (static_cast<std::size_t>(y) * f.width + x) * 3;
    f.rgb[at] = c[0], f.rgb[at + 1] = c[1], f.rgb[at + 2] = c[2];
}

inline ImageFixture blank(std::string name, int w, int h) {
    ImageFixture f;
    f.name = std::move(name);
    f.width = w, f.height = h;
    f.rgb.assign(static_cast<std::size_t>(w) * h * 3, 255);
    return f;
}

// ---- GIF ---------------------------------------------------------------------------

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    int transparent = -1;
    bool localMap = false;  // the frame's own table: the palette reversed
    std::function<int(int, int)> index;
};

// A GIF89a with an eight-colour screen table of paletteColour(0..7), the first
// frame as given and, when `secondFrame`, another frame covering the screen.
inline ImageFixture gifFile(std::string name, int screenW, int screenH, const GifFrame& frame, bool secondFrame) {
    Bytes out;
    auto write = [](GifFileType* g, const GifByteType* p, int n) {
        auto* b = static_cast<Bytes*>(g->UserData);
        b->insert(b->end(), p, p + n);
        return n;
    };
    int error = 0;
    GifFileType* gif = EGifOpen(&out, write, &error);
    EGifSetGifVersion(gif, true);
    GifColorType colours[8], reversed[8];
    for (int k = 0; k < 8; ++k) {
        Rgb c = paletteColour(k);
        colours[k] = {c[0], c[1], c[2]};
        reversed[7 - k] = colours[k];
    }
    ColorMapObject* global = GifMakeMapObject(8, colours);
    ColorMapObject* local = GifMakeMapObject(8, reversed);
    EGifPutScreenDesc(gif, screenW, screenH, 8, 0, global);
    if (frame.transparent >= 0) {
        GraphicsControlBlock gcb{0, false, 0, frame.transparent};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                     frame.localMap ? local : nullptr);
    std::vector<int> order;
    if (frame.interlaced) {
        const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int y = start[pass]; y < frame.height; y += step[pass]) order.push_back(y);
    } else {
        for (int y = 0; y < frame.height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
    for (int y : order) {
        for (int x = 0; x < frame.width; ++x) line[x] = static_cast<GifPixelType>(frame.index(x, y));
        EGifPutLine(gif, line.data(), frame.width);
    }
    std::size_t firstEnd = out.size();
    if (secondFrame) {
        EGifPutImageDesc(gif, 0, 0, screenW, screenH, false, nullptr);
        line.assign(static_cast<std::size_t>(screenW), 3);
        for (int y = 0; y < screenH; ++y) EGifPutLine(gif, line.data(), screenW);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    GifFreeMapObject(local);

    // A frame reaching past the screen widens it.
    ImageFixture f = blank(std::move(name), std::max(screenW, frame.left + frame.width),
                           std::max(screenH, frame.top + frame.height));
    f.file = std::move(out);
    f.spare = f.file.size() - firstEnd;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            int k = frame.index(x, y);
            if (k != frame.transparent) setPixel(f, frame.left + x, frame.top + y, paletteColour(frame.localMap ? 7 - k : k));
        }
    return f;
}

// ---- BMP ---------------------------------------------------------------------------

// BITMAPINFOHEADER with a palette of paletteColour(0..colours-1).
inline Bytes dibHeader(int w, int h, int bits, int compression, int colours, std::uint32_t dataSize) {
    Bytes b;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(w));
    put32(b, static_cast<std::uint32_t>(h));
    put16(b, 1);
    put16(b, static_cast<std::uint32_t>(bits));
    put32(b, static_cast<std::uint32_t>(compression));
    put32(b, dataSize);
    put32(b, 0);
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(colours));
    put32(b, 0);
    for (int k = 0; k < colours; ++k) {
        Rgb c = paletteColour(k);
        b.insert(b.end(), {c[2], c[1], c[0], 0});
    }
    return b;
}

inline Bytes bmpFile(int w, int h, int bits, int compression, int colours, const Bytes& data) {
    Bytes info = dibHeader(w, h, bits, compression, colours, static_cast<std::uint32_t>(data.size()));
    Bytes b{'B', 'M'};
    put32(b, static_cast<std::uint32_t>(14 + info.size() + data.size()));
    put32(b, 0);
    put32(b, static_cast<std::uint32_t>(14 + info.size()));
    b.insert(b.end(), info.begin(), info.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Expected pixels from rows of palette digits ("0"-"9", "A"-"F"), top first; "."
// is a pixel no run reaches, which is white.
inline void paintIndexes(ImageFixture& f, const std::vector<std::string>& rows) {
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            char c = rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
            if (c != '.') setPixel(f, x, y, paletteColour(c <= '9' ? c - '0' : c - 'A' + 10));
        }
}

inline ImageFixture rle8Bmp() {
    ImageFixture f = blank("RLE8 BMP: runs, absolute, end of line, delta, clipped run", 6, 4);
    // Bottom row first.
    Bytes data = {
        3, 1, 0, 3, 2, 0, 4, 0,  // "111" then absolute 2 0 4, padded to an even count
        0, 0,                    // end of line
        2, 5,                    // "55", the rest of the row never written
        0, 2, 2, 1,              // delta: two right, one up
        2, 6, 0, 0,              // "66" at the end of the third row, end of line
        8, 7,                    // eight 7s into a row of six
        0, 1,                    // end of bitmap
    };
    f.file = bmpFile(6, 4, 8, 1, 8, data);
    paintIndexes(f, {"777777", "....66", "55....", "111204"});
    return f;
}

inline ImageFixture rle4Bmp() {
    ImageFixture f = blank("RLE4 BMP: runs, absolute, end of line, delta", 6, 4);
    Bytes data = {
        3, 0x12, 0, 3, 0x34, 0x50,     // "121" then absolute 3 4 5
        0, 0,                          // end of line
        0, 5, 0x67, 0x89, 0x00, 0,     // absolute 6 7 8 9 0, three bytes padded to four
        0, 0,                          // end of line
        0, 2, 1, 1,                    // delta into the top row: the third row stays unwritten
        4, 0xAB,                       // "ABAB"
        0, 1,
    };
    f.file = bmpFile(6, 4, 4, 2, 16, data);
    paintIndexes(f, {".ABAB.", "......", "67890.", "121345"});
    return f;
}

inline ImageFixture topDownBmp() {
    ImageFixture f = blank("8-bit BMP stored top-down", 3, 3);
    // Rows padded to four bytes, the top row first.
    Bytes data = {1, 2, 3, 0, 4, 5, 6, 0, 7, 0, 1, 0};
    f.file = bmpFile(3, -3, 8, 0, 8, data);
    paintIndexes(f, {"123", "456", "701"});
    return f;
}

// ---- ICO and CUR -------------------------------------------------------------------

// One icon bitmap: colour rows then the AND mask, both bottom-up, under a doubled
// height. `colour` gives palette indexes for up to 8 bits, else RGB and alpha.
struct IconBitmap {
    int width = 0, height = 0, bits = 0;
    std::function<int(int, int)> index;
    std::function<std::array<std::uint8_t, 4>(int, int)> rgba;
    std::function<bool(int, int)> masked;

    Bytes bytes() const {
        const int colours = bits <= 8 ? 1 << bits : 0;
        const std::size_t stride = (static_cast<std::size_t>(width) * bits + 31) / 32 * 4;
        const std::size_t maskStride = (static_cast<std::size_t>(width) + 31) / 32 * 4;
        Bytes pixels(stride * height, 0), mask(maskStride * height, 0);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = pixels.data() + stride * (height - 1 - y);
            std::uint8_t* m = mask.data() + maskStride * (height - 1 - y);
            for (int x = 0; x < width; ++x) {
                if (masked(x, y)) m[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                if (bits == 4) row[x / 2] |= static_cast<std::uint8_t>(index(x, y) << (x % 2 ? 0 : 4));
                else if (bits == 8) row[x] = static_cast<std::uint8_t>(index(x, y));
                else {
                    auto c = rgba(x, y);
                    const int n = bits / 8;
                    row[x * n] = c[2], row[x * n + 1] = c[1], row[x * n + 2] = c[0];
                    if (n == 4) row[x * n + 3] = c[3];
                }
            }
        }
        Bytes b = dibHeader(width, 2 * height, bits, 0, colours, static_cast<std::uint32_t>(pixels.size()));
        b.insert(b.end(), pixels.begin(), pixels.end());
        b.insert(b.end(), mask.begin(), mask.end());
        return b;
    }

    void paint(ImageFixture& f) const {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                Rgb c;
                if (masked(x, y)) c = kWhite;
                else if (bits <= 8) c = paletteColour(index(x, y));
                else {
                    auto p = rgba(x, y);
                    const std::uint8_t a = bits == 32 ? p[3] : 255;
                    c = {overWhite(p[0], a), overWhite(p[1], a), overWhite(p[2], a)};
                }
                setPixel(f, x, y, c);
            }
    }
};

// An icon (type 1) or cursor (type 2) file of the given images, the directory's
// own size bytes left at zero as they are not trusted anyway.
inline Bytes iconFile(int type, const std::vector<Bytes>& images) {
    Bytes b;
    put16(b, 0);
    put16(b, static_cast<std::uint32_t>(type));
    put16(b, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const Bytes& image : images) {
        b.insert(b.end(), {0, 0, 0, 0});
        put16(b, 1);
        put16(b, 32);
        put32(b, static_cast<std::uint32_t>(image.size()));
        put32(b, offset);
        offset += static_cast<std::uint32_t>(image.size());
    }
    for (const Bytes& image : images) b.insert(b.end(), image.begin(), image.end());
    return b;
}

// An 8-bit RGBA PNG in memory.
inline Bytes pngBytes(int w, int h, const std::function<std::array<std::uint8_t, 4>(int, int)>& rgba) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* b = static_cast<Bytes*>(png_get_io_ptr(p));
            b->insert(b->end(), data, data + n);
        },
        [](png_structp) {});  // without it libpng flushes the pointer as a FILE
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<Bytes> rows(static_cast<std::size_t>(h), Bytes(static_cast<std::size_t>(w) * 4));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            auto c = rgba(x, y);
            std::copy(c.begin(), c.end(), rows[y].begin() + 4 * x);
        }
        pointers.push_back(rows[y].data());
    }
    png_set_rows(png, info, pointers.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// ---- the table ---------------------------------------------------------------------

inline std::vector<ImageFixture> newFormatFixtures() {
    std::vector<ImageFixture> all;

    // Nine rows reach every interlace pass; index 2 is transparent.
    GifFrame interlaced;
    interlaced.left = 2, interlaced.top = 1, interlaced.width = 5, interlaced.height = 9;
    interlaced.interlaced = true;
    interlaced.transparent = 2;
    interlaced.index = [](int x, int y) { return (x + 3 * y) % 8; };
    all.push_back(gifFile("GIF: interlaced frame inside a larger screen, transparency", 9, 11, interlaced, true));

    GifFrame plain;
    plain.width = 6, plain.height = 4;
    plain.localMap = true;
    plain.index = [](int x, int y) { return (2 * x + y) % 8; };
    all.push_back(gifFile("GIF: frame reaching past the screen, local colour table", 4, 3, plain, false));

    // The 4-bit and the 24-bit image are the same size: the deeper one is read.
    IconBitmap four{6, 5, 4, [](int x, int y) { return (x + y) % 16; }, {}, [](int, int) { return false; }};
    IconBitmap small{3, 3, 8, [](int, int) { return 1; }, {}, [](int, int) { return false; }};
    IconBitmap deep{6, 5, 24, {},
                    [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(40 * x), std::uint8_t(50 * y), 9, 0}; },
                    [](int x, int y) { return x == y || x == 5; }};
    ImageFixture ico = blank("ICO: largest and deepest bitmap entry, AND mask", 6, 5);
    ico.file = iconFile(1, {four.bytes(), small.bytes(), deep.bytes()});
    deep.paint(ico);
    all.push_back(std::move(ico));

    IconBitmap alpha{5, 4, 32, {},
                     [](int x, int y) {
                         return std::array<std::uint8_t, 4>{std::uint8_t(200 - 30 * x), std::uint8_t(20 * y), 77,
                                                            std::uint8_t(x == 0 ? 0 : x == 1 ? 128 : 255)};
                     },
                     [](int x, int y) { return x == 4 && y == 3; }};
    ImageFixture cur = blank("CUR: 32-bit entry with alpha and AND mask", 5, 4);
    cur.file = iconFile(2, {alpha.bytes()});
    alpha.paint(cur);
    all.push_back(std::move(cur));

    auto pngPixel = [](int x, int y) {
        return std::array<std::uint8_t, 4>{std::uint8_t(30 * x), std::uint8_t(40 * y), 150, std::uint8_t(x == 6 ? 0 : 255 - 20 * y)};
    };
    ImageFixture icoPng = blank("ICO: PNG entry larger than the bitmap entry", 7, 5);
    icoPng.file = iconFile(1, {small.bytes(), pngBytes(7, 5, pngPixel)});
    icoPng.spare = 12;  // the end chunk
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            auto p = pngPixel(x, y);
            setPixel(icoPng, x, y, {overWhite(p[0], p[3]), overWhite(p[1], p[3]), overWhite(p[2], p[3])});
        }
    all.push_back(std::move(icoPng));

    all.push_back(rle8Bmp());
    all.push_back(rle4Bmp());
    all.push_back(topDownBmp());
    return all;
}

} // namespace imagefixtures
