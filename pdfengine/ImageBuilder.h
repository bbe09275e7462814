// The image that is arriving row by row: begun by EndCustomDraw, fed by
// CopyWorkingAreaEx, finished and placed by CloseImages. Rows are translated for
// the colour mode, brought to the target size, encoded with the compression chosen
// for the image's class and appended to the job's image spool as they arrive.
#pragma once

#include "pdfengine/Encoders/ImageEncoders.h"
#include "pdfengine/FlateWorker.h"
#include "pdfengine/ImageResource.h"
#include "pdfengine/Resampler.h"
#include "pdfengine/Scrivex1.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace scrivex {

class ImageSpool;
class PageBuilder;

// The compression of an image from its bits per pixel (32 for CMYK), grey flag,
// target size and the option blocks (compression code and quality) of its class.
struct CompressionChoice {
    FilterMode mode = FilterMode::Flate;
    int quality = 75;
};
CompressionChoice chooseCompression(std::int32_t bitsPerPixel, bool grey, std::int32_t targetWidth,
                                    std::int32_t targetHeight, const ImageOptions* colour,
                                    const ImageOptions* greyOptions, const ImageOptions* mono);

class ImageBuilder {
public:
    ImageBuilder(PageBuilder& pages, std::int32_t jobNumber);
    ~ImageBuilder();

    // Starts an image; an unusable header, a missing page or spool leave no image
    // in progress (its rows and CloseImages are then ignored).
    void begin(const ImageHeader& header, const ImageOptions* colour, const ImageOptions* grey,
               const ImageOptions* mono);
    void row(const std::uint8_t* bytes, std::size_t count);
    // Finishes the image and, given a matrix and an open page, draws it.
    void close(const PlacementMatrix* m);
    // Drops an image in progress (its spooled bytes are cut off again).
    void abandon();
    bool active() const { return stream_ != nullptr || collecting_; }

private:
    void emitRow(const std::uint8_t* row);
    std::unique_ptr<ImageResource> finishCollected();
    FlateWorker::Prediction prediction() const;

    PageBuilder& pages_;
    std::int32_t jobNumber_;
    std::unique_ptr<ImageSpool> spool_;

    // The image in progress.
    ImageResource::Description description_;
    std::int32_t sourceWidth_ = 0;
    std::int32_t sourceBits_ = 0;
    std::uint64_t start_ = 0;
    std::uint64_t hash_ = 0;
    EncoderStatus status_;
    std::unique_ptr<OutputStream> stream_;
    std::unique_ptr<Resampler> resampler_;
    std::vector<std::uint8_t> translated_;
    // A Flate or JPEG image small enough for the worker: its rows, collected
    // whole, and for JPEG the coder's setup (mode Raw for Flate).
    bool collecting_ = false;
    std::vector<std::uint8_t> raw_;
    EncoderSetup coder_;
    int translation_ = 0;  // colour mode whose translation 24-bit rows go through, 0 none
};

} // namespace scrivex
