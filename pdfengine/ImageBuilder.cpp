#include "pdfengine/ImageBuilder.h"

#include <cerrno>

#include "pdfengine/ImageSpool.h"
#include "pdfengine/PageBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace scrivex {

namespace {

// JPEG and JPEG 2000 of colour images this small cost more than they save.
constexpr std::int32_t kSmallestLossy = 64;

} // namespace

CompressionChoice chooseCompression(std::int32_t bits, bool grey, std::int32_t tw, std::int32_t th,
                                    const ImageOptions* colour, const ImageOptions* greyOptions,
                                    const ImageOptions* mono) {
    auto code = [](const ImageOptions* o) { return o ? static_cast<int>(o->compression) : 1; };
    auto quality = [](const ImageOptions* o) { return o ? static_cast<int>(o->quality) : 75; };
    CompressionChoice c;
    if (bits == 24 || bits == 32) {
        c.quality = quality(colour);
        switch (code(colour)) {
        case 0: c.mode = FilterMode::Raw; break;
        case 2: c.mode = FilterMode::Dct; break;
        case 3: c.mode = bits == 24 ? FilterMode::Jpx : FilterMode::Dct; break;
        default: c.mode = FilterMode::Flate; break;
        }
        if ((c.mode == FilterMode::Dct || c.mode == FilterMode::Jpx) && (tw <= kSmallestLossy || th <= kSmallestLossy))
            c.mode = FilterMode::Flate;
    } else if (bits == 8 && grey) {
        c.quality = quality(greyOptions);
        switch (code(greyOptions)) {
        case 0: c.mode = FilterMode::Raw; break;
        case 2: c.mode = FilterMode::Dct; break;
        case 3: c.mode = FilterMode::Jpx; break;
        default: c.mode = FilterMode::Flate; break;
        }
    } else if (bits == 1) {
        switch (code(mono)) {
        case 0: c.mode = FilterMode::Raw; break;
        case 1: c.mode = FilterMode::CcittG3; break;
        case 2: c.mode = FilterMode::CcittG4; break;
        case 3: c.mode = FilterMode::RunLength; break;
        default: c.mode = FilterMode::Flate; break;
        }
    }
    return c;
}

ImageBuilder::ImageBuilder(PageBuilder& pages, std::int32_t jobNumber) : pages_(pages), jobNumber_(jobNumber) {}

ImageBuilder::~ImageBuilder() {
    stream_.reset();
    resampler_.reset();
}

void ImageBuilder::begin(const ImageHeader& h, const ImageOptions* colour, const ImageOptions* grey,
                         const ImageOptions* mono) {
    // One image at a time: one left unfinished is dropped.
    abandon();
    const int bits = h.bitsPerPixel;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return;
    auto sideOk = [](std::int32_t v) { return v >= 1 && v <= ImageResource::kMaxSide; };
    if (!sideOk(h.sourceWidth) || !sideOk(h.sourceHeight) || !sideOk(h.targetWidth) || !sideOk(h.targetHeight))
        return;
    if (h.paletteCount < 0 || h.paletteCount > 256) return;
    if (!pages_.pageOpen()) return;
    if (!spool_) spool_ = ImageSpool::create(jobNumber_);
    if (!spool_) {
        // No room for the image's bytes: the page would go out without it.
        pages_.content().fail(errno != 0 ? errno : EIO);
        return;
    }

    const ColorContext& cc = pages_.colour();
    translation_ = 0;
    int bitsOut = bits;
    if (bits == 24 && cc.translation && (cc.mode == RgbProfileMode || cc.mode == CmykProfileMode)) {
        translation_ = cc.mode;
        if (cc.mode == CmykProfileMode) bitsOut = 32;
    }

    ImageResource::Description d;
    d.width = h.targetWidth;
    d.height = h.targetHeight;
    d.bitsPerPixel = bitsOut;
    d.grey = h.grey != 0;
    if (bits <= 8 && h.paletteCount > 0) {
        // The palette follows the header in the caller's record.
        const auto* palette = reinterpret_cast<const std::uint8_t*>(&h) + sizeof(ImageHeader);
        d.palette.assign(palette, palette + static_cast<std::size_t>(h.paletteCount) * 4);
    }
    CompressionChoice choice = chooseCompression(bitsOut, d.grey, d.width, d.height, colour, grey, mono);
    d.compression = choice.mode;

    hash_ = hashBytes(d.palette.data(), d.palette.size(), static_cast<std::uint64_t>(bitsOut));
    sourceWidth_ = h.sourceWidth;
    sourceBits_ = bits;
    resampler_ = std::make_unique<Resampler>(bitsOut, h.sourceWidth, h.sourceHeight, d.width, d.height, h.resampling,
                                             d.palette, [this](const std::uint8_t* r) { emitRow(r); });
    const std::uint64_t rawSize = static_cast<std::uint64_t>(resampler_->targetRowBytes()) * d.height;
    // JPEG is coded on the worker too, up to the sides the JPEG coder takes.
    constexpr std::int32_t kLargestJpegSide = 65500;
    const bool jpegOnWorker =
        d.compression == FilterMode::Dct && d.width <= kLargestJpegSide && d.height <= kLargestJpegSide;
    if ((d.compression == FilterMode::Flate || jpegOnWorker) && rawSize <= FlateWorker::kLargestImage) {
        if (pages_.worker()) {
            coder_ = {};
            if (jpegOnWorker) {
                coder_.mode = FilterMode::Dct;
                coder_.width = d.width;
                coder_.height = d.height;
                coder_.components = bitsOut == 32 ? 4 : bitsOut == 8 ? 1 : 3;
                coder_.quality = choice.quality;
            }
            // Colour rows (RGB or CMYK, 8 bits a sample) of photograph size go
            // through the predictor. A small image (a logo, an icon) is mostly
            // flat areas and sharp edges, which the plain coder takes better,
            // and the predictor's parameters would cost more than it saves.
            if (!jpegOnWorker && (bitsOut == 24 || bitsOut == 32) && rawSize >= FlateWorker::kSmallestPredicted)
                d.predictorColours = bitsOut / 8;
            collecting_ = true;
            raw_.clear();
            raw_.reserve(static_cast<std::size_t>(rawSize));
            description_ = std::move(d);
            return;
        }
    }

    start_ = spool_->size();
    ::lseek(spool_->fd(), static_cast<off_t>(start_), SEEK_SET);
    status_ = {};
    stream_ = std::make_unique<OutputStream>(spool_->fd(), jobNumber_);
    if (d.compression == FilterMode::Flate) {
        stream_->setFilter(FilterMode::Flate);
    } else if (d.compression != FilterMode::Raw) {
        EncoderSetup setup;
        setup.mode = d.compression;
        setup.width = d.width;
        setup.height = d.height;
        setup.components = bitsOut == 32 ? 4 : bitsOut == 8 ? 1 : 3;
        setup.quality = choice.quality;
        auto encoder = makeImageEncoder(*stream_, setup, &status_);
        if (encoder && !status_.failed) {
            stream_->setEncoder(d.compression, std::move(encoder));
        } else {
            d.compression = FilterMode::Flate;
            status_ = {};
            stream_ = std::make_unique<OutputStream>(spool_->fd(), jobNumber_);
            stream_->setFilter(FilterMode::Flate);
        }
    }
    description_ = std::move(d);
}

void ImageBuilder::emitRow(const std::uint8_t* row) {
    const std::size_t n = resampler_->targetRowBytes();
    hash_ = hashBytes(row, n, hash_);
    if (collecting_) raw_.insert(raw_.end(), row, row + n);
    else stream_->write(row, n);
}

void ImageBuilder::row(const std::uint8_t* bytes, std::size_t count) {
    if (!active() || !bytes || count == 0) return;
    if (!translation_) {
        resampler_->addRow(bytes, count);
        return;
    }
    const ColorContext& cc = pages_.colour();
    const std::size_t pixels = std::min<std::size_t>(count / 3, static_cast<std::size_t>(sourceWidth_));
    const int outBytes = translation_ == CmykProfileMode ? 4 : 3;
    translated_.assign(static_cast<std::size_t>(sourceWidth_) * outBytes, 0);
    if (translation_ == CmykProfileMode) cc.translation->cmykRow(bytes, pixels, translated_.data());
    else cc.translation->rgbRow(bytes, pixels, translated_.data());
    resampler_->addRow(translated_.data(), translated_.size());
}

std::unique_ptr<ImageResource> ImageBuilder::finishCollected() {
    collecting_ = false;
    // An image that may be one already kept is compressed here and compared; the
    // others go to the worker, and nobody waits for them.
    bool maybeKept = false;
    for (const auto& kept : pages_.images()) maybeKept = maybeKept || kept->looksLike(description_, hash_);
    const bool jpeg = coder_.mode == FilterMode::Dct;
    if (maybeKept) {
        std::vector<std::uint8_t> coded =
            jpeg ? FlateWorker::encode(raw_, coder_) : FlateWorker::compress(raw_, prediction());
        if (coded.empty()) pages_.content().fail(ENOMEM);
        return ImageResource::fromMemory(std::move(description_), std::move(coded), hash_);
    }
    FlateWorker& worker = *pages_.worker();
    auto ticket = jpeg ? worker.submitCoded(std::move(raw_), coder_) : worker.submit(std::move(raw_), false, prediction());
    raw_ = {};
    return ImageResource::fromWorker(std::move(description_), worker, std::move(ticket), hash_);
}

FlateWorker::Prediction ImageBuilder::prediction() const {
    FlateWorker::Prediction p;
    p.colours = description_.predictorColours;
    p.columns = p.colours > 0 ? description_.width : 0;
    return p;
}

void ImageBuilder::close(const PlacementMatrix* m) {
    if (!active()) return;
    resampler_->finish();
    resampler_.reset();
    if (!m || !pages_.pageOpen()) {
        abandon();
        return;
    }
    std::unique_ptr<ImageResource> image;
    const bool spooled = !collecting_;
    if (collecting_) {
        image = finishCollected();
    } else {
        stream_->flush();  // ends the encoder
        const std::uint64_t size = stream_->position();
        const bool failed = status_.failed;
        // A spool the disk refused loses this image's bytes: the document with it.
        if (stream_->failed()) pages_.content().fail(stream_->error());
        stream_.reset();
        if (failed) {
            spool_->truncate(start_);
            return;
        }
        image = ImageResource::fromSpool(std::move(description_), *spool_, start_, size, hash_);
    }
    const ImageResource* fresh = image.get();
    ImageResource* kept = pages_.keepImage(std::move(image));
    if (kept != fresh && spooled) spool_->truncate(start_);  // stored once already
    if (!kept) return;

    PlacementMatrix flipped = *m;
    flipped.f = pages_.pageHeight() - m->f;
    pages_.op("q\r\n");
    pages_.transform(flipped);
    char line[48];
    int n = std::snprintf(line, sizeof line, "/Im%d Do\r\nQ\r\n", kept->resourceNumber());
    pages_.op(std::string_view(line, static_cast<std::size_t>(n)));
    pages_.useImage(kept);
}

void ImageBuilder::abandon() {
    if (!active()) return;
    resampler_.reset();
    if (collecting_) {
        collecting_ = false;
        std::vector<std::uint8_t>().swap(raw_);
        return;
    }
    stream_.reset();
    spool_->truncate(start_);
}

} // namespace scrivex
