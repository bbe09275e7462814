// An image XObject of the document: its pixels, once encoded, and the colour space
// written with it. Identical images are stored once.
//
// Encoded bytes live either in memory (pattern bitmaps, a few bytes each) or in
// the job's image spool (everything drawn with the image exports).
#pragma once

#include "pdfengine/ColorTranslation.h"
#include "pdfengine/FlateWorker.h"
#include "pdfengine/OutputStream.h"
#include "pdfengine/Scrivex1.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace scrivex {

class ImageSpool;
class PdfDocument;

class ImageResource {
public:
    // Largest bitmap side and size accepted; beyond these a caller's record is
    // taken for garbage rather than an image.
    static constexpr std::int32_t kMaxSide = 65535;
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 30;

    // Rows of a bitmap with this header, each padded to 32 bits; 0 when the header
    // is unusable (bits per pixel other than 1, 4, 8 or 24, sides out of range,
    // palette over 256 entries).
    static std::uint64_t paddedRowBytes(const BitmapHeader& h);
    static bool usable(const BitmapHeader& h);

    // An image whose rows arrive unchanged (source and target size equal), colours
    // translated for the colour mode, Flate-compressed except for 1-bit images.
    // `palette` holds h.paletteCount 4-byte entries.
    static std::unique_ptr<ImageResource> fromBitmap(int resourceNumber, const BitmapHeader& h,
                                                     const std::uint8_t* palette,
                                                     const std::uint8_t* rows,
                                                     const ColorContext& colour);

    // What an image is, apart from its bytes.
    struct Description {
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t bitsPerPixel = 0;  // 1, 4, 8, 24 or 32 (CMYK)
        bool grey = false;
        std::vector<std::uint8_t> palette;  // 4 bytes per entry: red, green, blue, reserved
        FilterMode compression = FilterMode::Raw;
        // Flate rows coded with the PNG average predictor, with this many samples
        // a pixel; 0 for none.
        std::int32_t predictorColours = 0;
    };
    // An image whose encoded bytes are `size` bytes at `offset` of the spool.
    // `contentHash` identifies the rows before encoding.
    static std::unique_ptr<ImageResource> fromSpool(Description d, const ImageSpool& spool, std::uint64_t offset,
                                                    std::uint64_t size, std::uint64_t contentHash);

    // An image whose encoded bytes are held in memory.
    static std::unique_ptr<ImageResource> fromMemory(Description d, std::vector<std::uint8_t> encoded,
                                                     std::uint64_t contentHash);
    // An image the Flate worker is still compressing.
    static std::unique_ptr<ImageResource> fromWorker(Description d, FlateWorker& worker,
                                                     std::shared_ptr<FlateWorker::Ticket> ticket,
                                                     std::uint64_t contentHash);

    // Same description and same hash of the rows: possibly the same image.
    bool looksLike(const Description& d, std::uint64_t contentHash) const;
    bool sameAs(const ImageResource& other) const;

    int resourceNumber() const { return resourceNumber_; }
    void setResourceNumber(int n) { resourceNumber_ = n; }
    std::uint32_t objectNumber() const { return objectNumber_; }
    void setObjectNumber(std::uint32_t n) { objectNumber_ = n; }
    bool grey() const { return grey_; }
    bool hasPalette() const { return paletteCount_ > 0; }
    FilterMode compression() const { return compression_; }
    std::uint64_t encodedSize() const {
        resolve();
        return spool_ ? spoolSize_ : data_.size();
    }
    // "/ImageB ", "/ImageC " or "/ImageI ": the procedure set a page using it names.
    const char* procSet() const;

    // The XObject, its colour space and, for indexed images, the palette stream.
    void write(PdfDocument& doc, const ColorContext& colour) const;

private:
    static void describe(ImageResource& img, Description d);
    // Waits for the worker's bytes of this image.
    void resolve() const;

    // Calls `take(bytes, count)` for the encoded bytes in blocks; false when the
    // spool cannot be read.
    template <typename Take>
    bool forEachBlock(Take&& take) const;

    int resourceNumber_ = 0;
    std::uint32_t objectNumber_ = 0;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t bitsPerPixel_ = 0;
    bool grey_ = false;
    std::int32_t paletteCount_ = 0;
    std::vector<std::uint8_t> palette_;  // 4 bytes per entry: red, green, blue, reserved
    FilterMode compression_ = FilterMode::Raw;
    std::int32_t predictorColours_ = 0;
    std::uint64_t contentHash_ = 0;
    std::vector<std::uint8_t> data_;     // encoded rows, when held in memory
    mutable const ImageSpool* spool_ = nullptr;  // else here
    mutable std::uint64_t spoolOffset_ = 0;
    mutable std::uint64_t spoolSize_ = 0;
    FlateWorker* worker_ = nullptr;      // set while the worker may still be busy with it
    mutable std::shared_ptr<FlateWorker::Ticket> ticket_;
    mutable int error_ = 0;              // the worker's failure (errno value); the bytes are missing
};

} // namespace scrivex
