#include "pdfengine/ImageResource.h"

#include <cerrno>

#include "pdfengine/ImageSpool.h"
#include "pdfengine/PdfDocument.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

namespace scrivex {

std::uint64_t ImageResource::paddedRowBytes(const BitmapHeader& h) {
    if (!usable(h)) return 0;
    return (static_cast<std::uint64_t>(h.sourceWidth) * static_cast<std::uint64_t>(h.bitsPerPixel) + 31) / 32 * 4;
}

bool ImageResource::usable(const BitmapHeader& h) {
    if (h.bitsPerPixel != 1 && h.bitsPerPixel != 4 && h.bitsPerPixel != 8 && h.bitsPerPixel != 24) return false;
    if (h.sourceWidth <= 0 || h.sourceHeight <= 0 || h.sourceWidth > kMaxSide || h.sourceHeight > kMaxSide)
        return false;
    if (h.paletteCount < 0 || h.paletteCount > 256) return false;
    std::uint64_t row = (static_cast<std::uint64_t>(h.sourceWidth) * static_cast<std::uint64_t>(h.bitsPerPixel) + 31) / 32 * 4;
    return row * static_cast<std::uint64_t>(h.sourceHeight) <= kMaxBytes;
}

std::unique_ptr<ImageResource> ImageResource::fromBitmap(int resourceNumber, const BitmapHeader& h,
                                                         const std::uint8_t* palette,
                                                         const std::uint8_t* rows,
                                                         const ColorContext& colour) {
    if (!usable(h)) return nullptr;
    auto img = std::make_unique<ImageResource>();
    img->resourceNumber_ = resourceNumber;
    img->width_ = h.sourceWidth;
    img->height_ = h.sourceHeight;
    img->bitsPerPixel_ = h.bitsPerPixel;
    img->grey_ = h.grey != 0;
    img->paletteCount_ = h.bitsPerPixel == 24 ? 0 : h.paletteCount;
    img->palette_.assign(palette, palette + static_cast<std::size_t>(img->paletteCount_) * 4);

    const std::size_t stride = paddedRowBytes(h);
    const std::size_t used = (static_cast<std::size_t>(h.sourceWidth) * h.bitsPerPixel + 7) / 8;
    std::vector<std::uint8_t> raw;
    if (h.bitsPerPixel == 24 && colour.mode == CmykProfileMode && colour.translation) {
        // CMYK documents carry their RGB pixels as translated 4-byte pixels.
        img->bitsPerPixel_ = 32;
        raw.reserve(static_cast<std::size_t>(h.sourceWidth) * h.sourceHeight * 4);
        for (std::int32_t y = 0; y < h.sourceHeight; ++y) {
            const std::uint8_t* p = rows + y * stride;
            for (std::int32_t x = 0; x < h.sourceWidth; ++x, p += 3) {
                auto c = colour.translation->toCmyk(p[0], p[1], p[2]);
                raw.insert(raw.end(), c.begin(), c.end());
            }
        }
    } else {
        raw.reserve(used * h.sourceHeight);
        for (std::int32_t y = 0; y < h.sourceHeight; ++y) {
            const std::uint8_t* p = rows + y * stride;
            std::size_t at = raw.size();
            raw.insert(raw.end(), p, p + used);
            if (h.bitsPerPixel == 24 && colour.mode == RgbProfileMode && colour.translation) {
                for (std::size_t k = at; k + 2 < raw.size(); k += 3) {
                    auto c = colour.translation->toRgb(raw[k], raw[k + 1], raw[k + 2]);
                    std::memcpy(&raw[k], c.data(), 3);
                }
            }
        }
    }

    if (h.bitsPerPixel == 1) {
        img->compression_ = FilterMode::Raw;
        img->data_ = std::move(raw);
    } else {
        img->compression_ = FilterMode::Flate;
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        img->data_.resize(size);
        if (compress2(img->data_.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
            return nullptr;
        img->data_.resize(size);
    }
    img->contentHash_ = hashBytes(img->data_.data(), img->data_.size(), 0);
    return img;
}

void ImageResource::describe(ImageResource& img, Description d) {
    img.width_ = d.width;
    img.height_ = d.height;
    img.bitsPerPixel_ = d.bitsPerPixel;
    img.grey_ = d.grey;
    img.paletteCount_ = d.bitsPerPixel > 8 ? 0 : static_cast<std::int32_t>(d.palette.size() / 4);
    img.palette_ = std::move(d.palette);
    img.palette_.resize(static_cast<std::size_t>(img.paletteCount_) * 4);
    img.compression_ = d.compression;
    img.predictorColours_ = d.compression == FilterMode::Flate ? d.predictorColours : 0;
}

std::unique_ptr<ImageResource> ImageResource::fromSpool(Description d, const ImageSpool& spool, std::uint64_t offset,
                                                        std::uint64_t size, std::uint64_t contentHash) {
    auto img = std::make_unique<ImageResource>();
    describe(*img, std::move(d));
    img->spool_ = &spool;
    img->spoolOffset_ = offset;
    img->spoolSize_ = size;
    img->contentHash_ = contentHash;
    return img;
}

std::unique_ptr<ImageResource> ImageResource::fromMemory(Description d, std::vector<std::uint8_t> encoded,
                                                         std::uint64_t contentHash) {
    auto img = std::make_unique<ImageResource>();
    describe(*img, std::move(d));
    img->data_ = std::move(encoded);
    img->contentHash_ = contentHash;
    return img;
}

std::unique_ptr<ImageResource> ImageResource::fromWorker(Description d, FlateWorker& worker,
                                                         std::shared_ptr<FlateWorker::Ticket> ticket,
                                                         std::uint64_t contentHash) {
    auto img = std::make_unique<ImageResource>();
    describe(*img, std::move(d));
    img->worker_ = &worker;
    img->ticket_ = std::move(ticket);
    img->contentHash_ = contentHash;
    return img;
}

void ImageResource::resolve() const {
    if (!ticket_) return;
    worker_->wait(*ticket_);
    spool_ = &worker_->spool();
    spoolOffset_ = ticket_->offset;
    spoolSize_ = ticket_->size;
    if (ticket_->failed) error_ = ticket_->error != 0 ? ticket_->error : EIO;
    ticket_.reset();
}

bool ImageResource::looksLike(const Description& d, std::uint64_t contentHash) const {
    return width_ == d.width && height_ == d.height && bitsPerPixel_ == d.bitsPerPixel && grey_ == d.grey &&
           compression_ == d.compression && predictorColours_ == d.predictorColours && contentHash_ == contentHash &&
           paletteCount_ == static_cast<std::int32_t>(d.bitsPerPixel > 8 ? 0 : d.palette.size() / 4) &&
           std::equal(palette_.begin(), palette_.end(), d.palette.begin());
}

namespace {
// Spooled bytes are compared and copied in blocks of this size.
constexpr std::size_t kBlock = std::size_t{1} << 20;
} // namespace

template <typename Take>
bool ImageResource::forEachBlock(Take&& take) const {
    resolve();
    if (!spool_) {
        take(data_.data(), data_.size());
        return true;
    }
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(spoolSize_, kBlock)));
    for (std::uint64_t at = 0; at < spoolSize_;) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(spoolSize_ - at, kBlock));
        if (!spool_->read(spoolOffset_ + at, block.data(), n)) return false;
        take(block.data(), n);
        at += n;
    }
    return true;
}

bool ImageResource::sameAs(const ImageResource& o) const {
    // The hash first: telling distinct images apart must not wait for the worker.
    if (width_ != o.width_ || height_ != o.height_ || bitsPerPixel_ != o.bitsPerPixel_ ||
        paletteCount_ != o.paletteCount_ || grey_ != o.grey_ || compression_ != o.compression_ ||
        predictorColours_ != o.predictorColours_ ||
        contentHash_ != o.contentHash_ || palette_ != o.palette_ || encodedSize() != o.encodedSize())
        return false;
    if (!spool_ && !o.spool_) return data_ == o.data_;
    // Equal hashes are likely but not certain: the bytes decide.
    std::vector<std::uint8_t> mine;
    std::uint64_t at = 0;
    bool same = true;
    resolve();
    bool readable = o.forEachBlock([&](const std::uint8_t* theirs, std::size_t n) {
        if (!same) return;
        if (!spool_) {
            same = std::memcmp(data_.data() + at, theirs, n) == 0;
        } else {
            mine.resize(n);
            same = spool_->read(spoolOffset_ + at, mine.data(), n) && std::memcmp(mine.data(), theirs, n) == 0;
        }
        at += n;
    });
    return readable && same;
}

const char* ImageResource::procSet() const {
    if (grey_) return "/ImageB ";
    return paletteCount_ > 0 ? "/ImageI " : "/ImageC ";
}

void ImageResource::write(PdfDocument& doc, const ColorContext& colour) const {
    OutputStream& out = doc.stream();
    doc.beginObject(objectNumber_, false);
    out.writeFormatted("<<\r\n/Subtype/Image\r\n/Type/XObject\r\n/Length %llu\r\n/BitsPerComponent %d\r\n",
                       static_cast<unsigned long long>(encodedSize()), bitsPerPixel_ > 8 ? 8 : bitsPerPixel_);
    std::uint32_t space = doc.newObjectNumber();
    out.writeFormatted("/ColorSpace %u 0 R\r\n", space);
    switch (compression_) {
    case FilterMode::Flate:
        out.write("/Filter /FlateDecode\r\n");
        if (predictorColours_ > 0)
            out.writeFormatted("/DecodeParms\r\n<<\r\n/Predictor 13\r\n/Colors %d\r\n/BitsPerComponent 8\r\n"
                               "/Columns %d\r\n>>\r\n",
                               predictorColours_, width_);
        break;
    case FilterMode::Dct: out.write("/Filter/DCTDecode\r\n"); break;
    case FilterMode::CcittG3:
        out.writeFormatted("/Filter/CCITTFaxDecode\r\n/DecodeParms\r\n<<\r\n/K 0\r\n/Columns %d\r\n>>\r\n", width_);
        break;
    case FilterMode::CcittG4:
        out.writeFormatted("/Filter/CCITTFaxDecode\r\n/DecodeParms\r\n<<\r\n/K -1\r\n/Columns %d\r\n>>\r\n", width_);
        break;
    case FilterMode::RunLength: out.write("/Filter/RunLengthDecode\r\n"); break;
    case FilterMode::Jpx: out.write("/Filter/JPXDecode\r\n"); break;
    default: break;
    }
    out.writeFormatted("/Width %d\r\n/Height %d\r\n>>\r\nstream\r\n", width_, height_);
    out.beginEncryptedStream(objectNumber_, 0);
    const std::uint64_t declared = encodedSize();
    std::uint64_t copied = 0;
    bool readable = true;
    // Spooled bytes go from file to file where they need no cipher.
    if (spool_ && declared > 0 && out.copyFromFile(spool_->fd(), spoolOffset_, spoolSize_)) {
        copied = declared;
    } else {
        readable = forEachBlock([&](const std::uint8_t* bytes, std::size_t n) {
            out.writeRaw(bytes, n);
            copied += n;
        });
    }
    // Bytes the worker could not make or the spool cannot give back leave the
    // document without its image: the job fails rather than end with a blank.
    if (error_ != 0) out.fail(error_);
    if (!readable) out.fail(EIO);
    // A spool that cannot be read back still leaves a stream of the declared length.
    static const std::uint8_t kZeros[4096] = {};
    while (copied < declared) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(declared - copied, sizeof kZeros));
        out.writeRaw(kZeros, n);
        copied += n;
    }
    out.endEncryptedStream();
    out.write("\r\nendstream\r\n");
    doc.endObject();

    // The colour space. A grey image whose palette is the plain ramp (entry k is
    // grey level k) is written in device grey: the same colours, and the form
    // readers expect under the lossy filters.
    bool plainGrey = grey_ && bitsPerPixel_ == 8 && paletteCount_ == 256 && !colour.iccBased();
    for (int k = 0; plainGrey && k < 256; ++k)
        plainGrey = palette_[k * 4] == k && palette_[k * 4 + 1] == k && palette_[k * 4 + 2] == k;
    doc.beginObject(space, true);
    if (plainGrey) {
        out.write("/DeviceGray\r\n");
        doc.endObject();
        return;
    }
    if (paletteCount_ == 0) {
        if (bitsPerPixel_ <= 8) out.write("/DeviceGray\r\n");  // a grey level per byte
        else if (!colour.iccBased()) out.write("/DeviceRGB\r\n");
        else out.writeFormatted("[/ICCBased %u 0 R]\r\n", colour.iccNumber);
        doc.endObject();
        return;
    }
    int highest = paletteCount_ - 1;
    std::uint32_t base = 0;
    std::uint32_t paletteNumber;
    if (!colour.iccBased()) {
        paletteNumber = doc.newObjectNumber();
        out.writeFormatted("[ /Indexed /DeviceRGB %d %u 0 R ]\r\n", highest, paletteNumber);
        doc.endObject();
    } else {
        base = doc.newObjectNumber();
        paletteNumber = doc.newObjectNumber();
        out.writeFormatted("[ /Indexed %u 0 R %d %u 0 R ]\r\n", base, highest, paletteNumber);
        doc.endObject();
        doc.beginObject(base, true);
        out.writeFormatted("[/ICCBased %u 0 R]\r\n", colour.iccNumber);
        doc.endObject();
    }

    std::uint32_t length = doc.newObjectNumber();
    doc.beginObject(paletteNumber, false);
    out.writeFormatted("<<\r\n/Length %u 0 R\r\n/Filter /FlateDecode\r\n>>\r\nstream\r\n", length);
    std::uint64_t start = doc.beginStreamData(paletteNumber, FilterMode::Flate);
    for (int k = 0; k < paletteCount_; ++k) {
        const std::uint8_t* e = &palette_[static_cast<std::size_t>(k) * 4];
        if (colour.mode == CmykProfileMode && colour.translation) {
            auto c = colour.translation->toCmyk(e[0], e[1], e[2]);
            out.write(c.data(), 4);
        } else if (colour.mode == RgbProfileMode && colour.translation) {
            auto c = colour.translation->toRgb(e[0], e[1], e[2]);
            out.write(c.data(), 3);
        } else {
            out.write(e, 3);
        }
    }
    doc.endStreamData(length, start);
}

} // namespace scrivex
