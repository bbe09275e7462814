// Reading JPEG files (libjpeg).
#include "pdfengine/ImageFileFormats.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace scrivex::imagefile {

namespace {

class JpegReader : public ImageFileReader {
public:
    static std::unique_ptr<ImageFileReader> open(File file) {
        auto r = std::unique_ptr<JpegReader>(new JpegReader);
        r->file_ = std::move(file);
        r->cinfo_.err = jpeg_std_error(&r->err_.base);
        // Library errors jump back to whichever setjmp last armed err_.jump, and messages are
        // discarded. A jump during open returns null, and the destructor destroys the decompressor
        // only when created_ is set.
        r->err_.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<Error*>(c->err)->jump, 1); };
        r->err_.base.output_message = [](j_common_ptr) {};
        if (setjmp(r->err_.jump)) return nullptr;
        jpeg_create_decompress(&r->cinfo_);
        r->created_ = true;
        jpeg_stdio_src(&r->cinfo_, r->file_.get());
        jpeg_read_header(&r->cinfo_, TRUE);
        // Checked before decompression starts, so width_ and height_ fit in 32 bits.
        if (!sane(r->cinfo_.image_width, r->cinfo_.image_height)) return nullptr;
        // libjpeg is asked for CMYK output (4 components) for CMYK and YCCK files, which readRow
        // converts. Everything else comes out as 3-component RGB.
        r->cmyk_ = r->cinfo_.jpeg_color_space == JCS_CMYK || r->cinfo_.jpeg_color_space == JCS_YCCK;
        r->cinfo_.out_color_space = r->cmyk_ ? JCS_CMYK : JCS_RGB;
        // Unit 2 is dots per centimetre, so 118 becomes 299.72 dpi. Unit 0 gives only an aspect
        // ratio, and 96 is kept.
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
        // output_scanline counts the rows already read.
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
            // Without inversion, stored values are ink amounts, so all zeros gives 255·255/255 =
            // 255, white. With inversion, a stored 255 means no ink.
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
        // Each scanline re-arms the jump, since the buffer set in open is void once open returns.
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

} // namespace

std::unique_ptr<ImageFileReader> openJpeg(File file) { return JpegReader::open(std::move(file)); }

} // namespace scrivex::imagefile
