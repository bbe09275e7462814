// Image files opened by their first bytes, whatever their name says; each
// format's reader is in ImageFile<Format>.cpp.
#include "pdfengine/ImageFile.h"

#include "pdfengine/ImageFileFormats.h"

#include <cstdio>
#include <cstring>

#include <png.h>

namespace scrivex {

std::unique_ptr<ImageFileReader> ImageFileReader::open(const std::string& path) {
    imagefile::File file(std::fopen(path.c_str(), "rbe"));
    if (!file) return nullptr;
    std::uint8_t magic[8] = {};
    std::size_t n = std::fread(magic, 1, sizeof magic, file.get());
    std::rewind(file.get());
    if (n >= 2 && magic[0] == 'B' && magic[1] == 'M') return imagefile::openBmp(std::move(file));
    if (n >= 8 && png_sig_cmp(magic, 0, 8) == 0) return imagefile::openPng(std::move(file));
    if (n >= 6 && std::memcmp(magic, "GIF8", 4) == 0 && (magic[4] == '7' || magic[4] == '9') && magic[5] == 'a')
        return imagefile::openGif(std::move(file));
    if (n >= 6 && magic[0] == 0 && magic[1] == 0 && (magic[2] == 1 || magic[2] == 2) && magic[3] == 0 &&
        (magic[4] || magic[5]))
        return imagefile::openIcon(std::move(file));
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return imagefile::openJpeg(std::move(file));
    if (n >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                   (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42))) {
        file.reset();
        return imagefile::openTiff(path);
    }
    return nullptr;
}

const std::vector<std::string>& decoderExtensions() {
    static const std::vector<std::string> kExtensions = {
        ".BMP", ".DIB", ".RLE", ".JPG", ".JPEG", ".JPE", ".JFIF", ".GIF", ".PNG", ".TIF", ".TIFF", ".ICO", ".CUR",
    };
    return kExtensions;
}

} // namespace scrivex
