// Reading TIFF files (libtiff), decoded whole.
#include "pdfengine/ImageFileFormats.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <tiffio.h>

namespace scrivex::imagefile {

namespace {

class TiffReader : public ImageFileReader {
public:
    static std::unique_ptr<ImageFileReader> open(const std::string& path) {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (!options) return nullptr;
        auto quiet = [](TIFF*, void*, const char*, const char*, va_list) { return 1; };
        TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxWholePixels * 4));
        TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
        TIFFOpenOptionsFree(options);
        if (!tif) return nullptr;
        auto r = std::unique_ptr<TiffReader>(new TiffReader);
        r->tif_ = tif;
        std::uint32_t w = 0, h = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        if (!sane(w, h) || static_cast<std::uint64_t>(w) * h > kMaxWholePixels) return nullptr;
        r->width_ = static_cast<std::int32_t>(w);
        r->height_ = static_cast<std::int32_t>(h);
        float xres = 0, yres = 0;
        std::uint16_t unit = RESUNIT_INCH;
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1;
        if (unit != RESUNIT_NONE && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) {
            r->dpiX_ = usableDpi(xres * scale);
            r->dpiY_ = usableDpi(yres * scale);
        }
        r->raster_.resize(static_cast<std::size_t>(w) * h);
        if (!TIFFReadRGBAImageOriented(tif, w, h, r->raster_.data(), ORIENTATION_TOPLEFT, 0)) return nullptr;
        return r;
    }

    ~TiffReader() override {
        if (tif_) TIFFClose(tif_);
    }

    bool readRow(std::uint8_t* rgb) override {
        if (next_ >= height_) return false;
        const std::uint32_t* p = raster_.data() + static_cast<std::size_t>(next_++) * width_;
        for (std::int32_t x = 0; x < width_; ++x, rgb += 3) {
            std::uint32_t v = p[x];
            std::uint8_t a = static_cast<std::uint8_t>(TIFFGetA(v));
            // The raster holds premultiplied colour.
            rgb[0] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(TIFFGetR(v)) + 255 - a));
            rgb[1] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(TIFFGetG(v)) + 255 - a));
            rgb[2] = static_cast<std::uint8_t>(std::min(255, static_cast<int>(TIFFGetB(v)) + 255 - a));
        }
        return true;
    }

private:
    TIFF* tif_ = nullptr;
    std::vector<std::uint32_t> raster_;
    std::int32_t next_ = 0;
};

} // namespace

std::unique_ptr<ImageFileReader> openTiff(const std::string& path) { return TiffReader::open(path); }

} // namespace scrivex::imagefile
