// Reading PNG files (libpng).
#include "pdfengine/ImageFileFormats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <png.h>

namespace scrivex::imagefile {

namespace {

class PngReader : public ImageFileReader {
public:
    static std::unique_ptr<ImageFileReader> open(File file) {
        auto r = std::unique_ptr<PngReader>(new PngReader);
        r->file_ = std::move(file);
        // Errors go through onError, which longjmps to the setjmp in whichever of start, readWhole
        // or readNext is running.
        r->png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngReader::onError, &PngReader::onWarning);
        if (!r->png_) return nullptr;
        r->info_ = png_create_info_struct(r->png_);
        if (!r->info_ || !r->start()) return nullptr;
        // One row holds 3 or 4 bytes per pixel, as start guarantees.
        r->row_.resize(static_cast<std::size_t>(r->width_) * r->channels_);
        // png_set_interlace_handling returns 7 for Adam7 files and 1 otherwise.
        if (r->passes_ > 1) {
            // Interlaced: all passes must be read before the first row is complete.
            if (static_cast<std::uint64_t>(r->width_) * r->height_ > kMaxWholePixels) return nullptr;
            // The row pointers index into whole_, so png_read_image fills every pass into one
            // buffer.
            r->whole_.resize(r->row_.size() * static_cast<std::size_t>(r->height_));
            r->rowPointers_.resize(static_cast<std::size_t>(r->height_));
            for (std::size_t y = 0; y < r->rowPointers_.size(); ++y) r->rowPointers_[y] = r->whole_.data() + r->row_.size() * y;
            if (!r->readWhole()) return nullptr;
        }
        return r;
    }

    ~PngReader() override {
        // info_ is passed only if it was created.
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
                // Alpha is laid over white; for example {0, 0, 0, 128} gives (0 + 255·127 + 127) /
                // 255 = 127.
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
        // Makes libpng reject a larger side while reading the header, through onError.
        png_set_user_limits(png_, kMaxSide, kMaxSide);
        png_read_info(png_, info_);
        width_ = static_cast<std::int32_t>(png_get_image_width(png_, info_));
        height_ = static_cast<std::int32_t>(png_get_image_height(png_, info_));
        // Still needed to reject zero sizes.
        if (!sane(width_, height_)) return false;
        png_uint_32 xres = 0, yres = 0;
        int unit = 0;
        // Only metre units are used; for example, 3780 per metre × 0.0254 gives 96.012 dpi.
        if (png_get_pHYs(png_, info_, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER) {
            dpiX_ = usableDpi(xres * 0.0254);
            dpiY_ = usableDpi(yres * 0.0254);
        }
        // These transforms expand palettes, low-bit grey and tRNS to 8-bit channels with alpha,
        // strip 16-bit samples and turn grey into RGB. The result is RGB or RGBA.
        png_set_expand(png_);
        png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        // This must precede png_read_update_info, so the channel count reflects every transform.
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        channels_ = png_get_channels(png_, info_);
        return channels_ == 3 || channels_ == 4;
    }
    bool readWhole() {
        // Each read arms its own jump, since start's frame is gone.
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_image(png_, rowPointers_.data());
        return true;
    }
    bool readNext() {
        if (setjmp(png_jmpbuf(png_))) return false;
        png_read_row(png_, row_.data(), nullptr);
        return true;
    }

    // The handler must not return, so it jumps to the buffer armed last.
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

} // namespace

std::unique_ptr<ImageFileReader> openPng(File file) { return PngReader::open(std::move(file)); }

} // namespace scrivex::imagefile
