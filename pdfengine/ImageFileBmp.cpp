// Reading BMP files, and the icon and cursor files whose entries are bitmaps or PNG files.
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
        if (!bestPng) return openIconBitmap(std::move(file), bestOffset);
        if (std::fseek(file.get(), static_cast<long>(bestOffset), SEEK_SET) != 0) return nullptr;
        return openPng(std::move(file));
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

std::unique_ptr<ImageFileReader> openBmp(File file) { return BmpReader::open(std::move(file)); }

std::unique_ptr<ImageFileReader> openIconBitmap(File file, std::uint32_t at) {
    return BmpReader::openIconEntry(std::move(file), at);
}

std::unique_ptr<ImageFileReader> openIcon(File file) { return IconReader::open(std::move(file)); }

} // namespace scrivex::imagefile
