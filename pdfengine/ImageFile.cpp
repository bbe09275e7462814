#include "pdfengine/ImageFile.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

#include <gif_lib.h>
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

// Device-independent bitmaps: BMP files, and the bitmap entries of icons and
// cursors, which carry no file header, a doubled height (the colour rows, then a
// 1-bit AND mask whose set bits mark transparent pixels) and alpha in 32-bit rows.
class BmpReader : public ImageFileReader {
public:
    static std::unique_ptr<ImageFileReader> open(File file) {
        std::uint8_t head[14];
        if (std::fread(head, 1, 14, file.get()) != 14 || head[0] != 'B' || head[1] != 'M') return nullptr;
        return openDib(std::move(file), 14, le32(head + 10), false);
    }

    // The bitmap of an icon or cursor entry starting `at` bytes into the file.
    static std::unique_ptr<ImageFileReader> openIconEntry(File file, std::uint32_t at) {
        return openDib(std::move(file), at, 0, true);
    }

    bool readRow(std::uint8_t* rgb) override {
        if (row_ >= height_) return false;
        std::int64_t stored = topDown_ ? row_ : height_ - 1 - row_;
        ++row_;
        if (!indexes_.empty()) {
            // Run-length data, decoded when the file was opened.
            const std::size_t at = static_cast<std::size_t>(stored) * static_cast<std::size_t>(width_);
            for (std::int32_t x = 0; x < width_; ++x, rgb += 3) {
                if (!written_[at + x]) {
                    rgb[0] = rgb[1] = rgb[2] = 255;
                    continue;
                }
                const auto& e = palette_[indexes_[at + x]];
                rgb[0] = e[0], rgb[1] = e[1], rgb[2] = e[2];
            }
            return true;
        }
        if (!readAt(dataOffset_ + static_cast<std::uint64_t>(stored) * stride_, raw_)) return false;
        if (maskOffset_ && !readAt(maskOffset_ + static_cast<std::uint64_t>(stored) * mask_.size(), mask_)) return false;
        const std::uint8_t* p = raw_.data();
        for (std::int32_t x = 0; x < width_; ++x, rgb += 3) {
            std::uint32_t v;
            switch (bits_) {
            case 1: v = (p[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: v = (p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15; break;
            case 8: v = p[x]; break;
            case 16: v = le16(p + 2 * x); break;
            case 24: v = 0; rgb[0] = p[3 * x + 2], rgb[1] = p[3 * x + 1], rgb[2] = p[3 * x]; break;
            default: v = le32(p + 4 * x); break;
            }
            if (bits_ <= 8) {
                const auto& e = palette_[v];
                rgb[0] = e[0], rgb[1] = e[1], rgb[2] = e[2];
            } else if (bits_ != 24) {
                for (int k = 0; k < 3; ++k) rgb[k] = fromMask(v, masks_[k]);
                if (useAlpha_)
                    for (int k = 0; k < 3; ++k) rgb[k] = overWhite(rgb[k], static_cast<std::uint8_t>(v >> 24));
            }
            if (maskOffset_ && ((mask_[x >> 3] >> (7 - (x & 7))) & 1)) rgb[0] = rgb[1] = rgb[2] = 255;
        }
        return true;
    }

private:
    // `infoAt`: where the information header starts; `dataOffset`: where the pixels
    // start (icons: right after the palette, given as 0).
    static std::unique_ptr<ImageFileReader> openDib(File file, std::uint32_t infoAt, std::uint32_t dataOffset, bool icon) {
        std::uint8_t info[124] = {};
        if (std::fseek(file.get(), static_cast<long>(infoAt), SEEK_SET) != 0 || std::fread(info, 1, 4, file.get()) != 4)
            return nullptr;
        const std::uint32_t infoSize = le32(info);
        if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) return nullptr;
        if (icon && infoSize == 12) return nullptr;
        if (std::fread(info + 4, 1, infoSize - 4, file.get()) != infoSize - 4) return nullptr;
        auto r = std::unique_ptr<BmpReader>(new BmpReader);
        std::int64_t w, h;
        std::uint32_t compression = 0, colours = 0;
        int paletteEntryBytes = 4;
        if (infoSize == 12) {
            w = le16(info + 4);
            h = static_cast<std::int16_t>(le16(info + 6));
            r->bits_ = le16(info + 10);
            paletteEntryBytes = 3;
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
        }
        if (icon) {
            // Icons store colour rows and mask rows, bottom-up, under one height.
            if (h < 2) return nullptr;
            h /= 2;
            r->dpiX_ = r->dpiY_ = 96;
        }
        r->topDown_ = h < 0;
        h = h < 0 ? -h : h;
        if (!sane(w, h)) return nullptr;
        r->width_ = static_cast<std::int32_t>(w);
        r->height_ = static_cast<std::int32_t>(h);
        const int bits = r->bits_;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return nullptr;
        const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
        // Run-length data always runs bottom-up; icons hold plain pixels only.
        if (rle && (r->topDown_ || icon)) return nullptr;
        if (compression == 3 && (bits == 16 || bits == 32)) {
            std::uint8_t masks[12];
            if (infoSize >= 52) std::memcpy(masks, info + 40, 12);
            else if (std::fread(masks, 1, 12, file.get()) != 12) return nullptr;
            for (int k = 0; k < 3; ++k) r->masks_[k] = le32(masks + 4 * k);
        } else if (compression != 0 && !rle) {
            return nullptr;
        } else if (bits == 16) {
            r->masks_[0] = 0x7C00, r->masks_[1] = 0x03E0, r->masks_[2] = 0x001F;
        } else if (bits == 32) {
            r->masks_[0] = 0xFF0000, r->masks_[1] = 0xFF00, r->masks_[2] = 0xFF;
        }
        const std::uint64_t paletteAt = std::uint64_t{infoAt} + infoSize + (compression == 3 && infoSize < 52 ? 12 : 0);
        std::uint64_t paletteEnd = paletteAt;
        if (bits <= 8) {
            std::uint32_t n = colours ? std::min<std::uint32_t>(colours, 1u << bits) : (1u << bits);
            r->palette_.assign(static_cast<std::size_t>(1) << bits, {0, 0, 0});
            if (std::fseek(file.get(), static_cast<long>(paletteAt), SEEK_SET) != 0) return nullptr;
            for (std::uint32_t k = 0; k < n; ++k) {
                std::uint8_t e[4];
                if (std::fread(e, 1, paletteEntryBytes, file.get()) != static_cast<std::size_t>(paletteEntryBytes))
                    return nullptr;
                r->palette_[k] = {e[2], e[1], e[0]};
            }
            paletteEnd += std::uint64_t{n} * paletteEntryBytes;
        }
        r->stride_ = (static_cast<std::size_t>(w) * bits + 31) / 32 * 4;
        r->dataOffset_ = icon ? paletteEnd : dataOffset;
        r->raw_.resize(r->stride_);
        r->file_ = std::move(file);
        if (icon) {
            r->mask_.resize((static_cast<std::size_t>(w) + 31) / 32 * 4);
            r->maskOffset_ = r->dataOffset_ + r->stride_ * static_cast<std::uint64_t>(h);
            // Old 32-bit icons leave the alpha bytes zero and rely on the mask alone.
            if (bits == 32 && !r->anyAlpha()) return nullptr;
            r->useAlpha_ = bits == 32 && r->alphaSeen_;
        }
        if (rle && !r->decodeRuns(bits == 8)) return nullptr;
        return r;
    }

    bool readAt(std::uint64_t at, std::vector<std::uint8_t>& into) {
        if (at > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return false;
        return std::fseek(file_.get(), static_cast<long>(at), SEEK_SET) == 0 &&
               std::fread(into.data(), 1, into.size(), file_.get()) == into.size();
    }

    // Reads every colour row once to learn whether any alpha byte is set; false
    // when the rows cannot be read.
    bool anyAlpha() {
        for (std::int32_t y = 0; y < height_ && !alphaSeen_; ++y) {
            if (!readAt(dataOffset_ + static_cast<std::uint64_t>(y) * stride_, raw_)) return false;
            for (std::int32_t x = 0; x < width_ && !alphaSeen_; ++x) alphaSeen_ = raw_[4 * x + 3] != 0;
        }
        return true;
    }

    // Decodes RLE8 or RLE4 data into palette indexes; pixels the runs never reach
    // (skipped by a delta or an early end of line) stay unwritten and come out
    // white, as transparent pixels do. False when the data breaks off before the
    // end-of-bitmap code or the last row.
    bool decodeRuns(bool rle8) {
        const std::uint64_t pixels = static_cast<std::uint64_t>(width_) * height_;
        if (pixels > kMaxWholePixels) return false;
        if (dataOffset_ > static_cast<std::uint64_t>(std::numeric_limits<long>::max()) ||
            std::fseek(file_.get(), static_cast<long>(dataOffset_), SEEK_SET) != 0)
            return false;
        indexes_.assign(pixels, 0);
        written_.assign(pixels, false);
        std::FILE* f = file_.get();
        std::int64_t x = 0, y = 0;
        auto put = [&](std::uint8_t index) {
            if (x < width_ && y < height_) {
                const std::size_t at = static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
                indexes_[at] = index;
                written_[at] = true;
            }
            ++x;
        };
        while (y < height_) {
            const int count = std::getc(f), code = std::getc(f);
            if (count == EOF || code == EOF) return false;
            if (count > 0) {
                // A run: one index (RLE8) or two alternating indexes (RLE4).
                const std::int64_t n = std::min<std::int64_t>(count, std::max<std::int64_t>(0, width_ - x));
                for (std::int64_t k = 0; k < n; ++k)
                    put(static_cast<std::uint8_t>(rle8 ? code : (k & 1) ? code & 15 : code >> 4));
                x += count - n;
            } else if (code == 0) {
                x = 0, ++y;
            } else if (code == 1) {
                break;
            } else if (code == 2) {
                const int dx = std::getc(f), dy = std::getc(f);
                if (dx == EOF || dy == EOF) return false;
                x += dx, y += dy;
            } else {
                // Absolute mode: `code` literal indexes, padded to a 16-bit boundary.
                const int bytes = rle8 ? code : (code + 1) / 2;
                std::uint8_t literal[256];
                const int padded = bytes + (bytes & 1);
                if (std::fread(literal, 1, static_cast<std::size_t>(padded), f) != static_cast<std::size_t>(padded))
                    return false;
                for (int k = 0; k < code; ++k)
                    put(static_cast<std::uint8_t>(rle8 ? literal[k] : (k & 1) ? literal[k / 2] & 15 : literal[k / 2] >> 4));
            }
        }
        return true;
    }

    static std::uint8_t fromMask(std::uint32_t v, std::uint32_t mask) {
        if (!mask) return 0;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        std::uint32_t m = mask >> shift, value = (v >> shift) & m;
        return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) * 255 / m);
    }

    File file_;
    int bits_ = 0;
    bool topDown_ = false;
    std::uint32_t masks_[3] = {};
    std::vector<std::array<std::uint8_t, 3>> palette_;
    std::size_t stride_ = 0;
    std::uint64_t dataOffset_ = 0;
    std::vector<std::uint8_t> raw_;
    // Icons: where the AND mask starts (0: no mask) and one row of it.
    std::uint64_t maskOffset_ = 0;
    std::vector<std::uint8_t> mask_;
    bool alphaSeen_ = false;
    bool useAlpha_ = false;
    // Run-length files, decoded whole: palette indexes and which pixels were written.
    std::vector<std::uint8_t> indexes_;
    std::vector<bool> written_;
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

// ---- GIF ----------------------------------------------------------------------------

// The first frame of a GIF, placed on the logical screen; the screen outside the
// frame and the frame's transparent pixels are white.
class GifReader : public ImageFileReader {
public:
    static std::unique_ptr<ImageFileReader> open(File file) {
        auto r = std::unique_ptr<GifReader>(new GifReader);
        r->file_ = std::move(file);
        int error = 0;
        r->gif_ = DGifOpen(r->file_.get(), &GifReader::input, &error);
        if (!r->gif_ || !r->firstFrame()) return nullptr;
        return r;
    }

    ~GifReader() override {
        if (gif_) DGifCloseFile(gif_, nullptr);
    }

    bool readRow(std::uint8_t* rgb) override {
        if (row_ >= height_) return false;
        const std::int32_t y = row_++;
        std::fill(rgb, rgb + static_cast<std::size_t>(width_) * 3, std::uint8_t{255});
        if (y < top_ || y >= top_ + frameHeight_) return true;
        const std::uint8_t* line;
        if (!whole_.empty()) {
            line = whole_.data() + static_cast<std::size_t>(y - top_) * static_cast<std::size_t>(frameWidth_);
        } else {
            if (DGifGetLine(gif_, line_.data(), frameWidth_) != GIF_OK) return false;
            line = line_.data();
        }
        rgb += static_cast<std::size_t>(left_) * 3;
        for (std::int32_t x = 0; x < frameWidth_; ++x, rgb += 3) {
            const int index = line[x];
            if (index == transparent_) continue;
            const auto& e = palette_[static_cast<std::size_t>(index)];
            rgb[0] = e[0], rgb[1] = e[1], rgb[2] = e[2];
        }
        return true;
    }

private:
    static int input(GifFileType* gif, GifByteType* into, int n) {
        return static_cast<int>(std::fread(into, 1, static_cast<std::size_t>(n), static_cast<std::FILE*>(gif->UserData)));
    }

    // Skips to the first image, keeping the transparent index of the graphic
    // control block before it, and sets up the frame and the screen around it.
    bool firstFrame() {
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif_, &type) != GIF_OK) return false;
            if (type == TERMINATE_RECORD_TYPE) return false;
            if (type == IMAGE_DESC_RECORD_TYPE) break;
            if (type != EXTENSION_RECORD_TYPE) return false;
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) != GIF_OK) return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
                GraphicsControlBlock gcb;
                if (DGifExtensionToGCB(4, block + 1, &gcb) == GIF_OK) transparent_ = gcb.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif_, &block) != GIF_OK) return false;
            }
        }
        if (DGifGetImageDesc(gif_) != GIF_OK) return false;
        const GifImageDesc& d = gif_->Image;
        left_ = d.Left, top_ = d.Top, frameWidth_ = d.Width, frameHeight_ = d.Height;
        if (frameWidth_ < 1 || frameHeight_ < 1) return false;
        // A frame reaching past the screen widens it.
        const std::int64_t w = std::max<std::int64_t>(gif_->SWidth, std::int64_t{left_} + frameWidth_);
        const std::int64_t h = std::max<std::int64_t>(gif_->SHeight, std::int64_t{top_} + frameHeight_);
        if (!sane(w, h)) return false;
        width_ = static_cast<std::int32_t>(w);
        height_ = static_cast<std::int32_t>(h);

        // Indexes past the colour table (or all of them, without one) are black.
        palette_.assign(256, {0, 0, 0});
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
        if (map && map->Colors)
            for (int k = 0; k < std::min(map->ColorCount, 256); ++k)
                palette_[static_cast<std::size_t>(k)] = {map->Colors[k].Red, map->Colors[k].Green, map->Colors[k].Blue};

        line_.resize(static_cast<std::size_t>(frameWidth_));
        if (d.Interlace) {
            // Four passes over the rows: the frame must be decoded whole.
            if (static_cast<std::uint64_t>(frameWidth_) * frameHeight_ > kMaxWholePixels) return false;
            whole_.resize(static_cast<std::size_t>(frameWidth_) * static_cast<std::size_t>(frameHeight_));
            static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (std::int32_t y = kStart[pass]; y < frameHeight_; y += kStep[pass])
                    if (DGifGetLine(gif_, whole_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(frameWidth_),
                                    frameWidth_) != GIF_OK)
                        return false;
        }
        return true;
    }

    File file_;
    GifFileType* gif_ = nullptr;
    std::int32_t left_ = 0, top_ = 0, frameWidth_ = 0, frameHeight_ = 0;
    int transparent_ = NO_TRANSPARENT_COLOR;
    std::vector<std::array<std::uint8_t, 3>> palette_;
    std::vector<std::uint8_t> line_;
    std::vector<std::uint8_t> whole_;
    std::int32_t row_ = 0;
};

// ---- ICO and CUR ------------------------------------------------------------------

// Icon and cursor files: a directory of images, of which the largest is read (on a
// tie, the one with the most bits per pixel). Each entry is a PNG file or a bitmap.
class IconReader {
public:
    static std::unique_ptr<ImageFileReader> open(File file) {
        std::uint8_t head[6];
        if (std::fread(head, 1, 6, file.get()) != 6 || le16(head) != 0 || (le16(head + 2) != 1 && le16(head + 2) != 2))
            return nullptr;
        const std::uint16_t count = le16(head + 4);
        if (count == 0) return nullptr;
        std::vector<std::uint8_t> directory(std::size_t{count} * 16);
        if (std::fread(directory.data(), 1, directory.size(), file.get()) != directory.size()) return nullptr;

        std::uint32_t bestOffset = 0;
        std::uint64_t bestArea = 0;
        int bestDepth = -1;
        bool bestPng = false;
        for (std::uint16_t k = 0; k < count; ++k) {
            const std::uint32_t offset = le32(directory.data() + 16 * k + 12);
            // An entry that cannot be read is damage, not a reason to fall back on a
            // smaller image.
            Entry e;
            if (!peek(file.get(), offset, e)) return nullptr;
            const std::uint64_t area = std::uint64_t{e.width} * e.height;
            if (area > bestArea || (area == bestArea && e.depth > bestDepth)) {
                bestArea = area, bestDepth = e.depth, bestOffset = offset, bestPng = e.png;
            }
        }
        if (bestArea == 0) return nullptr;
        if (!bestPng) return BmpReader::openIconEntry(std::move(file), bestOffset);
        if (std::fseek(file.get(), static_cast<long>(bestOffset), SEEK_SET) != 0) return nullptr;
        return PngReader::open(std::move(file));
    }

private:
    struct Entry {
        std::uint32_t width = 0, height = 0;
        int depth = 0;
        bool png = false;
    };

    // The size and depth an entry's own header gives; the directory's bytes for
    // them are often wrong (cursors even use them for the hot spot).
    static bool peek(std::FILE* f, std::uint32_t offset, Entry& e) {
        std::uint8_t h[26];
        if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0 || std::fread(h, 1, sizeof h, f) != sizeof h) return false;
        if (png_sig_cmp(h, 0, 8) == 0) {
            auto be32 = [](const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; };
            if (std::memcmp(h + 12, "IHDR", 4) != 0) return false;
            e.png = true;
            e.width = be32(h + 16), e.height = be32(h + 20);
            int channels = 1;
            switch (h[25]) {
            case 2: channels = 3; break;
            case 4: channels = 2; break;
            case 6: channels = 4; break;
            default: break;
            }
            e.depth = h[24] * channels;
        } else {
            if (le32(h) < 40) return false;
            const std::int32_t w = static_cast<std::int32_t>(le32(h + 4)), hh = static_cast<std::int32_t>(le32(h + 8));
            if (w < 1 || hh < 2) return false;
            e.width = static_cast<std::uint32_t>(w), e.height = static_cast<std::uint32_t>(hh / 2);
            e.depth = le16(h + 14);
        }
        return e.width > 0 && e.height > 0;
    }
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
    if (n >= 6 && std::memcmp(magic, "GIF8", 4) == 0 && (magic[4] == '7' || magic[4] == '9') && magic[5] == 'a')
        return GifReader::open(std::move(file));
    if (n >= 6 && magic[0] == 0 && magic[1] == 0 && (magic[2] == 1 || magic[2] == 2) && magic[3] == 0 &&
        (magic[4] || magic[5]))
        return IconReader::open(std::move(file));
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
        ".BMP", ".DIB", ".RLE", ".JPG", ".JPEG", ".JPE", ".JFIF", ".GIF", ".PNG", ".TIF", ".TIFF", ".ICO", ".CUR",
    };
    return kExtensions;
}

} // namespace scrivex
