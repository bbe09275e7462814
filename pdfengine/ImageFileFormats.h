// The image file readers of each format, for ImageFileReader::open, and what
// they share. Internal to the engine.
#pragma once

#include "pdfengine/ImageFile.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace scrivex::imagefile {

inline bool sane(std::int64_t w, std::int64_t h) {
    return w >= 1 && h >= 1 && w <= ImageFileReader::kMaxSide && h <= ImageFileReader::kMaxSide;
}

inline double usableDpi(double dpi) { return dpi >= 1 && dpi <= 100000 ? dpi : 96; }

// Lays a pixel with alpha over white.
inline std::uint8_t overWhite(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

inline std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Each reader starts at the beginning of its file; null when the file is no
// image of its format or is damaged.
std::unique_ptr<ImageFileReader> openBmp(File file);
// The bitmap entry of an icon or cursor file at byte `at`.
std::unique_ptr<ImageFileReader> openIconBitmap(File file, std::uint32_t at);
std::unique_ptr<ImageFileReader> openPng(File file);
std::unique_ptr<ImageFileReader> openJpeg(File file);
std::unique_ptr<ImageFileReader> openGif(File file);
std::unique_ptr<ImageFileReader> openIcon(File file);
std::unique_ptr<ImageFileReader> openTiff(const std::string& path);

} // namespace scrivex::imagefile
