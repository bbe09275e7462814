#include "pdfengine/ImageFile.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace scrivex {

namespace {

bool sane(std::int64_t w, std::int64_t h) {
    return w >= 1 && h >= 1 && w <= ImageFileReader::kMaxSide && h <= ImageFileReader::kMaxSide;
}

double usableDpi(double dpi) { return dpi >= 1 && dpi <= 100000 ? dpi : 96; }

// Lays a pixel with alpha over white.
inline std::uint8_t overWhite(std::uint8_t c, std::uint8_t a) {
    return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ---- BMP ----------------------------------------------------------------------------

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

class BmpReader : public ImageFileReader {
public:
    static std::unique_ptr<ImageFileReader> open(File file) {
        std::uint8_t head[14 + 124] = {};
        if (std::fread(head, 1, 14 + 4, file.get()) != 18 || head[0] != 'B' || head[1] != 'M') return nullptr;
        std::uint32_t dataOffset = le32(head + 10);
        std::uint32_t infoSize = le32(head + 14);
        if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) return nullptr;
        if (std::fread(head + 18, 1, infoSize - 4, file.get()) != infoSize - 4) return nullptr;
        const std::uint8_t* info = head + 14;
        auto r = std::unique_ptr<BmpReader>(new BmpReader);
        std::int64_t w, h;
        std::uint32_t compression = 0, colours = 0;
        if (infoSize == 12) {
            w = le16(info + 4);
            h = static_cast<std::int16_t>(le16(info + 6));
            r->bits_ = le16(info + 10);
            r->paletteEntryBytes_ = 3;
        } else {
            w = static_cast<std::int32_t>(le32(info + 4));
            h = static_cast<std::int32_t>(le32(info + 8));
            r->bits_ = le16(info + 14);
            compression = le32(info + 16);
            std::int32_t xppm = static_cast<std::int32_t>(le32(info + 24));
            std::int32_t yppm = static_cast<std::int32_t>(le32(info + 28));
            colours = le32(info + 32);
            if (xppm > 0) r->dpiX_ = usableDpi(xppm * 0.0254);
            if (yppm > 0) r->dpiY_ = usableDpi(yppm * 0.0254);
            r->paletteEntryBytes_ = 4;
        }
        r->topDown_ = h < 0;
        h = h < 0 ? -h : h;
        if (!sane(w, h)) return nullptr;
        r->width_ = static_cast<std::int32_t>(w);
        r->height_ = static_cast<std::int32_t>(h);
        const int bits = r->bits_;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
        // Plain pixels and bit-field masks only; run-length compressed files are not read.
        if (compression == 3 && (bits == 16 || bits == 32)) {
            std::uint8_t masks[12];
            if (infoSize >= 52) std::memcpy(masks, info + 40, 12);
            else if (std::fseek(file.get(), 14 + infoSize, SEEK_SET) != 0 || std::fread(masks, 1, 12, file.get()) != 12)
                return nullptr;
            for (int k = 0; k < 3; ++k) r->masks_[k] = le32(masks + 4 * k);
        } else if (compression != 0) {
            return nullptr;
        } else if (bits == 16) {
            r->masks_[0] = 0x7C00, r->masks_[1] = 0x03E0, r->masks_[2] = 0x001F;
        } else if (bits == 32) {
            r->masks_[0] = 0xFF0000, r->masks_[1] = 0xFF00, r->masks_[2] = 0xFF;
        }
        if (bits <= 8) {
            std::uint32_t n = colours ? std::min<std::uint32_t>(colours, 1u << bits) : (1u << bits);
            r->palette_.assign(static_cast<std::size_t>(1) << bits, {0, 0, 0});
            if (std::fseek(file.get(), 14 + infoSize + (compression == 3 ? 12 : 0), SEEK_SET) != 0) return nullptr;
            for (std::uint32_t k = 0; k < n; ++k) {
                std::uint8_t e[4];
                if (std::fread(e, 1, r->paletteEntryBytes_, file.get()) != static_cast<std::size_t>(r->paletteEntryBytes_))
                    return nullptr;
                r->palette_[k] = {e[2], e[1], e[0]};
            }
        }
        r->stride_ = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
        r->dataOffset_ = dataOffset;
        r->raw_.resize(r->stride_);
        r->file_ = std::move(file);
        return r;
    }

    bool readRow(std::uint8_t* rgb) override {
        if (row_ >= height_) return false;
        std::int64_t stored = topDown_ ? row_ : height_ - 1 - row_;
        ++row_;
        long at = static_cast<long>(dataOffset_ + static_cast<std::uint64_t>(stored) * stride_);
        if (std::fseek(file_.get(), at, SEEK_SET) != 0 || std::fread(raw_.data(), 1, stride_, file_.get()) != stride_)
            return false;
        const std::uint8_t* p = raw_.data();
        for (std::int32_t x = 0; x < width_; ++x, rgb += 3) {
            std::uint32_t v;
            switch (bits_) {
            case 1: v = (p[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: v = (p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            case 8: v = p[x]; break;
            case 16: v = le16(p + 2 * x); break;
            case 24: rgb[0] = p[3 * x + 2], rgb[1] = p[3 * x + 1], rgb[2] = p[3 * x]; continue;
            default: v = le32(p + 4 * x); break;
            }
            if (bits_ <= 8) {
                const auto& e = palette_[v];
                rgb[0] = e[0], rgb[1] = e[1], rgb[2] = e[2];
            } else {
                for (int k = 0; k < 3; ++k) rgb[k] = fromMask(v, masks_[k]);
            }
        }
        return true;
    }

private:
    static std::uint8_t fromMask(std::uint32_t v, std::uint32_t mask) {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        std::uint32_t m = mask >> shift, value = (v >> shift) & m;
        return static_cast<std::uint8_t>(value * 255 / m);
    }

    File file_;
    int bits_ = 0;
    int paletteEntryBytes_ = 4;
    bool topDown_ = false;
    std::uint32_t masks_[3] = {};
    std::vector<std::array<std::uint8_t, 3>> palette_;
    std::size_t stride_ = 0;
    std::uint64_t dataOffset_ = 0;
    std::vector<std::uint8_t> raw_;
    std::int32_t row_ = 0;
};

// ---- PNG ----------------------------------------------------------------------------

class PngReader : public ImageFileReader {
public:
    static std::unique_ptr<ImageFileReader> open(File file) {
        auto r = std::unique_ptr<PngReader>(new PngReader);
        r->file_ = std::move(file);
        r->png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngReader::onError, &PngReader::onWarning);
        if (!r->png_) return nullptr;
        r->info_ = png_create_info_struct(r->png_);
        if (!r->info_ || !r->start()) return nullptr;
        r->row_.resize(static_cast<std::size_t>(r->width_) * r->channels_);
        if (r->passes_ > 1) {
            // Interlaced: all passes must be read before the first row is complete.
            if (static_cast<std::uint64_t>(r->width_) * r->height_ > kMaxWholePixels) return nullptr;
            r->whole_.resize(r->row_.size() * static_cast<std::size_t>(r->height_));
            r->rowPointers_.resize(static_cast<std::size_t>(r->height_));
            for (std::size_t y = 0; y < r->rowPointers_.size(); ++y) r->rowPointers_[y] = r->whole_.data() + r->row_.size() * y;
            if (!r->readWhole()) return nullptr;
        }
        return r;
    }

    ~PngReader() override {
        if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }

    bool readRow(std::uint8_t* rgb) override {
        if (next_ >= height_) return false;
        const std::uint8_t* src;
        if (!whole_.empty()) {
            src = whole_.data() + row_.size() * static_cast<std::size_t>(next_);
        } else {
            if (!readNext()) return false;
            src = row_.data();
        }
        ++next_;
        for (std::int32_t x = 0; x < width_; ++x, rgb += 3, src += channels_) {
            if (channels_ == 4) {
                for (int k = 0; k < 3; ++k) rgb[k] = overWhite(src[k], src[3]);
            } else {
                rgb[0] = src[0], rgb[1] = src[1], rgb[2] = src[2];
            }
        }
        return true;
    }

private:
    // Only members are touched between setjmp and the library's error jump.
    bool start() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_init_io(png_, file_.get());
        png_set_user_limits(png_, kMaxSide, kMaxSide);
        png_read_info(png_, info_);
        width_ = static_cast<std::int32_t>(png_get_image_width(png_, info_));
        height_ = static_cast<std::int32_t>(png_get_image_height(png_, info_));
        if (!sane(width_, height_)) return false;
        png_uint_32 xres = 0, yres = 0;
        int unit = 0;
        if (png_get_pHYs(png_, info_, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER) {
            dpiX_ = usableDpi(xres * 0.0254);
            dpiY_ = usableDpi(yres * 0.0254);
        }
        png_set_expand(png_);
        png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        channels_ = png_get_channels(png_, info_);
        return channels_ == 3 || channels_ == 4;
    }
    bool readWhole() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_image(png_, rowPointers_.data());
        return true;
    }
    bool readNext() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_row(png_, row_.data(), nullptr);
        return true;
    }

    static void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void onWarning(png_structp, png_const_charp) {}

    File file_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int channels_ = 3;
    int passes_ = 1;
    std::vector<std::uint8_t> row_;
    std::vector<std::uint8_t> whole_;
    std::vector<png_bytep> rowPointers_;
    std::int32_t next_ = 0;
};

// ---- JPEG ---------------------------------------------------------------------------

class JpegReader : public ImageFileReader {
public:
    static std::unique_ptr<ImageFileReader> open(File file) {
        auto r = std::unique_ptr<JpegReader>(new JpegReader);
        r->file_ = std::move(file);
        r->cinfo_.err = jpeg_std_error(&r->err_.base);
        r->err_.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
        r->err_.base.output_message = [](j_common_ptr) {};
        if (setjmp(r->err_.jump)) return nullptr;
        jpeg_create_decompress(&r->cinfo_);
        r->created_ = true;
        jpeg_stdio_src(&r->cinfo_, r->file_.get());
        jpeg_read_header(&r->cinfo_, TRUE);
        if (!sane(r->cinfo_.image_width, r->cinfo_.image_height)) return nullptr;
        r->cmyk_ = r->cinfo_.jpeg_color_space == JCS_CMYK || r->cinfo_.jpeg_color_space == JCS_YCCK;
        r->cinfo_.out_color_space = r->cmyk_ ? JCS_CMYK : JCS_RGB;
        double scale = r->cinfo_.density_unit == 2 ? 2.54 : 1;
        if (r->cinfo_.density_unit == 1 || r->cinfo_.density_unit == 2) {
            r->dpiX_ = usableDpi(r->cinfo_.X_density * scale);
            r->dpiY_ = usableDpi(r->cinfo_.Y_density * scale);
        }
        jpeg_start_decompress(&r->cinfo_);
        r->width_ = static_cast<std::int32_t>(r->cinfo_.output_width);
        r->height_ = static_cast<std::int32_t>(r->cinfo_.output_height);
        r->row_.resize(static_cast<std::size_t>(r->width_) * r->cinfo_.output_components);
        return r;
    }

    ~JpegReader() override {
        if (created_) jpeg_destroy_decompress(&cinfo_);
    }

    bool readRow(std::uint8_t* rgb) override {
        if (static_cast<std::int32_t>(cinfo_.output_scanline) >= height_) return false;
        if (!readScanline()) return false;
        const std::uint8_t* s = row_.data();
        if (!cmyk_) {
            std::memcpy(rgb, s, static_cast<std::size_t>(width_) * 3);
            return true;
        }
        // Files with the Adobe marker store their inks inverted.
        const bool inverted = cinfo_.saw_Adobe_marker;
        for (std::int32_t x = 0; x < width_; ++x, s += 4, rgb += 3) {
            int k = inverted ? s[3] : 255 - s[3];
            for (int c = 0; c < 3; ++c) {
                int ink = inverted ? s[c] : 255 - s[c];
                rgb[c] = static_cast<std::uint8_t>(ink * k / 255);
            }
        }
        return true;
    }

private:
    struct Error {
        jpeg_error_mgr base;
        std::jmp_buf jump;
    };
    // Only members are touched between setjmp and the library's error jump.
    bool readScanline() {
        if (setjmp(err_.jump)) return false;
        JSAMPROW rows[1] = {row_.data()};
        return jpeg_read_scanlines(&cinfo_, rows, 1) == 1;
    }
    File file_;
    jpeg_decompress_struct cinfo_{};
    Error err_{};
    bool created_ = false;
    bool cmyk_ = false;
    std::vector<std::uint8_t> row_;
};

// ---- TIFF ---------------------------------------------------------------------------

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

std::unique_ptr<ImageFileReader> ImageFileReader::open(const std::string& path) {
    File file(std::fopen(path.c_str(), "rbe"));
    if (!file) return nullptr;
    std::uint8_t magic[8] = {};
    std::size_t n = std::fread(magic, 1, sizeof magic, file.get());
    std::rewind(file.get());
    if (n >= 2 && magic[0] == 'B' && magic[1] == 'M') return BmpReader::open(std::move(file));
    if (n >= 8 && png_sig_cmp(magic, 0, 8) == 0) return PngReader::open(std::move(file));
    if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return JpegReader::open(std::move(file));
    if (n >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                   (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42))) {
        file.reset();
        return TiffReader::open(path);
    }
    return nullptr;
}

const std::vector<std::string>& decoderExtensions() {
    static const std::vector<std::string> kExtensions = {
        ".BMP", ".DIB", ".JPG", ".JPEG", ".JPE", ".JFIF", ".PNG", ".TIF", ".TIFF",
    };
    return kExtensions;
}

} // namespace scrivex
