// Reading image files (BMP, GIF, PNG, JPEG, TIFF, ICO and CUR) row by row as 8-bit RGB, for turning
// one image file into a one-page document.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scrivex {

class ImageFileReader {
public:
    // Largest side accepted; images are drawn through the image exports, which
    // take no more.
    static constexpr std::int32_t kMaxSide = 65535;
    // Formats that must be decoded whole (interlaced PNG and GIF, run-length BMP,
    // TIFF) may hold this many pixels at most.
    static constexpr std::uint64_t kMaxWholePixels = std::uint64_t{1} << 25;

    virtual ~ImageFileReader() = default;

    // Null when the file cannot be read or is no image of a known format.
    static std::unique_ptr<ImageFileReader> open(const std::string& path);

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    // Dots per inch; 96 when the file gives none.
    double resolutionX() const { return dpiX_; }
    double resolutionY() const { return dpiY_; }

    // The next row, top first, as width * 3 bytes red, green, blue; transparent
    // pixels are laid over white. False when the file turns out to be damaged.
    virtual bool readRow(std::uint8_t* rgb) = 0;

protected:
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    double dpiX_ = 96;
    double dpiY_ = 96;
};

// File-name extensions of the formats ImageFileReader decodes, ".BMP", ".PNG", ...
const std::vector<std::string>& decoderExtensions();

} // namespace scrivex
