// Reading the first frame of GIF files (giflib).
#include "pdfengine/ImageFileFormats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <gif_lib.h>

namespace scrivex::imagefile {

namespace {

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
        // The screen width is at least left_ + frameWidth_, so shifting by left_ keeps the frame
        // inside the row.
        rgb += static_cast<std::size_t>(left_) * 3;
        for (std::int32_t x = 0; x < frameWidth_; ++x, rgb += 3) {
            const int index = line[x];
            // Transparent pixels keep the white fill.
            if (index == transparent_) continue;
            const auto& e = palette_[static_cast<std::size_t>(index)];
            rgb[0] = e[0], rgb[1] = e[1], rgb[2] = e[2];
        }
        return true;
    }

private:
    // The giflib read callback. It reads from the FILE stored as UserData by DGifOpen and returns
    // the byte count actually read, so a truncated file shows up to giflib as a short read.
    static int input(GifFileType* gif, GifByteType* into, int n) {
        return static_cast<int>(std::fread(into, 1, static_cast<std::size_t>(n), static_cast<std::FILE*>(gif->UserData)));
    }

    // Skips to the first image, keeping the transparent index of the graphic
    // control block before it, and sets up the frame and the screen around it.
    bool firstFrame() {
        // Extension records are read sub-block by sub-block until `block` comes back null, which
        // leaves the decoder at the next record.
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif_, &type) != GIF_OK) return false;
            if (type == TERMINATE_RECORD_TYPE) return false;
            if (type == IMAGE_DESC_RECORD_TYPE) break;
            if (type != EXTENSION_RECORD_TYPE) return false;
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) != GIF_OK) return false;
            // block[0] is the sub-block length; a graphic control block carries exactly 4 data
            // bytes.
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
        // The frame's local colour table takes precedence over the global one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
        if (map && map->Colors)
            for (int k = 0; k < std::min(map->ColorCount, 256); ++k)
                palette_[static_cast<std::size_t>(k)] = {map->Colors[k].Red, map->Colors[k].Green, map->Colors[k].Blue};

        // Sized for every frame, but used only when rows are streamed.
        line_.resize(static_cast<std::size_t>(frameWidth_));
        if (d.Interlace) {
            // Four passes over the rows: the frame must be decoded whole.
            if (static_cast<std::uint64_t>(frameWidth_) * frameHeight_ > kMaxWholePixels) return false;
            whole_.resize(static_cast<std::size_t>(frameWidth_) * static_cast<std::size_t>(frameHeight_));
            // GIF interlacing stores rows 0, 8, 16…, then 4, 12…, then 2, 6, 10…, then the odd
            // rows. For a 5-row frame the passes give rows 0; 4; 2; and 1, 3.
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
    // Stays NO_TRANSPARENT_COLOR unless a graphic control block before the image names an index.
    int transparent_ = NO_TRANSPARENT_COLOR;
    std::vector<std::array<std::uint8_t, 3>> palette_;
    std::vector<std::uint8_t> line_;
    // Empty unless the frame is interlaced; readRow streams lines when it is empty.
    std::vector<std::uint8_t> whole_;
    std::int32_t row_ = 0;
};

} // namespace

std::unique_ptr<ImageFileReader> openGif(File file) { return GifReader::open(std::move(file)); }

} // namespace scrivex::imagefile
