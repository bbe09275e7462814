// An image XObject of the document: its pixels, once encoded, and the colour space
// written with it. Identical images are stored once.
#pragma once

#include "pdfengine/Colour.h"
#include "pdfengine/OutputStream.h"
#include "pdfengine/Scrivex1.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace scrivex {

class PdfDocument;

class ImageResource {
public:
    // Largest bitmap side and size accepted; beyond these a caller's record is
    // taken for garbage rather than an image.
    static constexpr std::int32_t kMaxSide = 65535;
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;

    // Rows of a bitmap with this header, each padded to 32 bits; 0 when the header
    // is unusable (bits per pixel other than 1, 4, 8 or 24, sides out of range,
    // palette over 256 entries).
    static std::uint64_t paddedRowBytes(const BitmapHeader& h);
    static bool usable(const BitmapHeader& h);

    // An image whose rows arrive unchanged (source and target size equal), colours
    // translated for the colour mode, Flate-compressed except for 1-bit images.
    // `palette` holds h.paletteCount 4-byte entries.
    static std::unique_ptr<ImageResource> fromBitmap(int resourceNumber, const BitmapHeader& h,
                                                     const std::uint8_t* palette,
                                                     const std::uint8_t* rows,
                                                     const ColourContext& colour);

    bool sameAs(const ImageResource& other) const;

    int resourceNumber() const { return resourceNumber_; }
    std::uint32_t objectNumber() const { return objectNumber_; }
    void setObjectNumber(std::uint32_t n) { objectNumber_ = n; }
    bool grey() const { return grey_; }
    bool hasPalette() const { return paletteCount_ > 0; }
    // "/ImageB ", "/ImageC " or "/ImageI ": the procedure set a page using it names.
    const char* procSet() const;

    // The XObject, its colour space and, for indexed images, the palette stream.
    void write(PdfDocument& doc, const ColourContext& colour) const;

private:
    int resourceNumber_ = 0;
    std::uint32_t objectNumber_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t bitsPerPixel_ = 0;
    bool grey_ = false;
    std::int32_t paletteCount_ = 0;
    std::vector<std::uint8_t> palette_;  // 4 bytes per entry: red, green, blue, reserved
    FilterMode compression_ = FilterMode::Raw;
    std::vector<std::uint8_t> data_;     // encoded rows
};

} // namespace scrivex
