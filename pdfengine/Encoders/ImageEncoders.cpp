#include "pdfengine/Encoders/ImageEncoders.h"

#include "pdfengine/Encoders/CcittCoder.h"
#include "pdfengine/Encoders/RunLengthCoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>

namespace scrivex {

namespace {

// ---- CCITT and run-length: our own coders ---------------------------------------

// Hands the output of one of our byte coders (CCITT, run-length) to the stream.
template <class Coder>
class CoderEncoder : public StreamEncoder {
public:
    template <class... Args>
    explicit CoderEncoder(Args... args) : coder_(args...) {}
    void write(OutputStream& stream, const std::uint8_t* bytes, std::size_t count) override {
        coder_.write(bytes, count, out_);
        drain(stream);
    }
    void finish(OutputStream& stream) override {
        coder_.finish(out_);
        drain(stream);
    }

private:
    void drain(OutputStream& stream) {
        if (out_.empty()) return;
        stream.writeRaw(out_.data(), out_.size());
        out_.clear();
    }
    Coder coder_;
    std::vector<std::uint8_t> out_;
};

// Collects the bytes of one image row across writes of any size.
class RowCollector {
public:
    explicit RowCollector(std::size_t rowBytes) : row_(rowBytes) {}
    // Calls `take(row)` for each completed row.
    template <typename Take>
    void add(const std::uint8_t* bytes, std::size_t count, Take&& take) {
        while (count > 0) {
            std::size_t n = std::min(count, row_.size() - used_);
            std::memcpy(row_.data() + used_, bytes, n);
            used_ += n;
            bytes += n;
            count -= n;
            if (used_ == row_.size()) {
                take(row_.data());
                used_ = 0;
            }
        }
    }
    // The last incomplete row, zero-padded; null when there is none.
    std::uint8_t* pending() {
        if (used_ == 0) return nullptr;
        std::memset(row_.data() + used_, 0, row_.size() - used_);
        used_ = 0;
        return row_.data();
    }
    std::uint8_t* zeroRow() {
        std::fill(row_.begin(), row_.end(), 0);
        return row_.data();
    }

private:
    std::vector<std::uint8_t> row_;
    std::size_t used_ = 0;
};

// ---- JPEG through libjpeg ---------------------------------------------------------

class JpegEncoder : public StreamEncoder {
public:
    static constexpr std::size_t kBufferSize = 4096;

    JpegEncoder(OutputStream& stream, const EncoderSetup& s, EncoderStatus* status)
        : stream_(stream), status_(status), height_(s.height),
          rows_(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.components)) {
        cinfo_.err = jpeg_std_error(&err_.base);
        err_.base.error_exit = &JpegEncoder::onError;
        err_.base.output_message = [](j_common_ptr) {};
        if (setjmp(err_.jump)) {
            fail();
            return;
        }
        jpeg_create_compress(&cinfo_);
        created_ = true;
        dest_.next_output_byte = buffer_;
        dest_.free_in_buffer = kBufferSize;
        dest_.init_destination = [](j_compress_ptr) {};
        dest_.empty_output_buffer = &JpegEncoder::emptyBuffer;
        dest_.term_destination = &JpegEncoder::termDestination;
        cinfo_.dest = &dest_;
        cinfo_.client_data = this;
        cinfo_.image_width = static_cast<JDIMENSION>(s.width);
        cinfo_.image_height = static_cast<JDIMENSION>(s.height);
        cinfo_.input_components = s.components;
        cinfo_.in_color_space = s.components == 4 ? JCS_CMYK : s.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, std::clamp(s.quality, 0, 100), TRUE);
        jpeg_start_compress(&cinfo_, TRUE);
        started_ = true;
    }

    ~JpegEncoder() override {
        if (created_) jpeg_destroy_compress(&cinfo_);
    }

    void write(OutputStream&, const std::uint8_t* bytes, std::size_t count) override {
        if (!started_) return;
        rows_.add(bytes, count, [this](std::uint8_t* row) { scanline(row); });
    }

    void finish(OutputStream&) override {
        if (!started_) return;
        if (std::uint8_t* row = rows_.pending()) scanline(row);
        // Rows the caller never sent are black, so the declared height holds.
        while (started_ && written_ < height_) scanline(rows_.zeroRow());
        if (!started_) return;
        if (setjmp(err_.jump)) {
            fail();
            return;
        }
        jpeg_finish_compress(&cinfo_);
        started_ = false;
    }

private:
    struct ErrorManager {
        jpeg_error_mgr base;
        std::jmp_buf jump;
    };

    static void onError(j_common_ptr cinfo) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::longjmp(err->jump, 1);
    }
    static boolean emptyBuffer(j_compress_ptr cinfo) {
        auto* self = static_cast<JpegEncoder*>(cinfo->client_data);
        self->stream_.writeRaw(self->buffer_, kBufferSize);
        self->dest_.next_output_byte = self->buffer_;
        self->dest_.free_in_buffer = kBufferSize;
        return TRUE;
    }
    static void termDestination(j_compress_ptr cinfo) {
        auto* self = static_cast<JpegEncoder*>(cinfo->client_data);
        self->stream_.writeRaw(self->buffer_, kBufferSize - self->dest_.free_in_buffer);
    }

    void scanline(std::uint8_t* row) {
        if (!started_ || written_ >= height_) return;  // rows past the height are dropped
        if (setjmp(err_.jump)) {
            fail();
            return;
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&cinfo_, rows, 1);
        ++written_;
    }

    void fail() {
        started_ = false;
        if (status_) status_->failed = true;
    }

    OutputStream& stream_;
    EncoderStatus* status_;
    std::int32_t height_;
    std::int32_t written_ = 0;
    RowCollector rows_;
    jpeg_compress_struct cinfo_{};
    ErrorManager err_{};
    jpeg_destination_mgr dest_{};
    std::uint8_t buffer_[kBufferSize];
    bool created_ = false;
    bool started_ = false;
};

// ---- JPEG 2000 through OpenJPEG --------------------------------------------------

// The JP2 file is built in memory (the coder seeks back to write box lengths) from
// horizontal tiles, so only one tile of samples is held at a time.
class Jpeg2000Encoder : public StreamEncoder {
public:
    // Samples held at once; the tile height follows from it.
    static constexpr std::size_t kTileBytes = std::size_t{8} << 20;

    Jpeg2000Encoder(OutputStream&, const EncoderSetup& s, EncoderStatus* status)
        : status_(status), width_(s.width), height_(s.height), components_(s.components == 1 ? 1 : 3),
          rows_(static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.components == 1 ? 1 : 3)) {
        std::size_t rowBytes = static_cast<std::size_t>(width_) * components_;
        tileHeight_ = static_cast<std::int32_t>(std::clamp<std::size_t>(kTileBytes / rowBytes, 1, height_));
        tile_.resize(rowBytes * tileHeight_);

        opj_cparameters_t p;
        opj_set_default_encoder_parameters(&p);
        p.tcp_numlayers = 1;
        p.cp_disto_alloc = 1;
        double ratio = jpeg2000Ratio(s.quality);
        p.tcp_rates[0] = static_cast<float>(ratio);
        p.irreversible = ratio > 0 ? 1 : 0;
        p.tcp_mct = components_ == 3 ? 1 : 0;
        p.tile_size_on = OPJ_TRUE;
        p.cp_tx0 = 0;
        p.cp_ty0 = 0;
        p.cp_tdx = width_;
        p.cp_tdy = tileHeight_;
        int levels = 1;
        while (levels < 6 && (1 << levels) <= std::min(width_, tileHeight_)) ++levels;
        p.numresolution = levels;

        opj_image_cmptparm_t cmpt[3];
        std::memset(cmpt, 0, sizeof cmpt);
        for (int c = 0; c < components_; ++c) {
            cmpt[c].dx = cmpt[c].dy = 1;
            cmpt[c].w = static_cast<OPJ_UINT32>(width_);
            cmpt[c].h = static_cast<OPJ_UINT32>(height_);
            cmpt[c].prec = 8;
            cmpt[c].sgnd = 0;
        }
        image_ = opj_image_tile_create(static_cast<OPJ_UINT32>(components_), cmpt,
                                       components_ == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
        codec_ = opj_create_compress(OPJ_CODEC_JP2);
        if (!image_ || !codec_) {
            fail();
            return;
        }
        image_->x0 = image_->y0 = 0;
        image_->x1 = static_cast<OPJ_UINT32>(width_);
        image_->y1 = static_cast<OPJ_UINT32>(height_);
        auto quiet = [](const char*, void*) {};
        opj_set_error_handler(codec_, quiet, nullptr);
        opj_set_warning_handler(codec_, quiet, nullptr);
        opj_set_info_handler(codec_, quiet, nullptr);
        if (!opj_setup_encoder(codec_, &p, image_)) {
            fail();
            return;
        }

        stream_ = opj_stream_create(1 << 16, OPJ_FALSE);
        if (!stream_) {
            fail();
            return;
        }
        opj_stream_set_user_data(stream_, &file_, nullptr);
        opj_stream_set_write_function(stream_, &Jpeg2000Encoder::writeBytes);
        opj_stream_set_skip_function(stream_, &Jpeg2000Encoder::skipBytes);
        opj_stream_set_seek_function(stream_, &Jpeg2000Encoder::seekTo);
        if (!opj_start_compress(codec_, image_, stream_)) {
            fail();
            return;
        }
        started_ = true;
    }

    ~Jpeg2000Encoder() override { release(); }

    void write(OutputStream&, const std::uint8_t* bytes, std::size_t count) override {
        if (!started_) return;
        rows_.add(bytes, count, [this](std::uint8_t* row) { addRow(row); });
    }

    void finish(OutputStream& stream) override {
        if (started_) {
            if (std::uint8_t* row = rows_.pending()) addRow(row);
            while (started_ && rowsIn_ < height_) addRow(rows_.zeroRow());
        }
        if (started_) {
            if (!opj_end_compress(codec_, stream_)) fail();
            started_ = false;
        }
        if (!status_ || !status_->failed) {
            // Flush the stream's own buffer into the file image, then copy it out.
            opj_stream_destroy(stream_);
            stream_ = nullptr;
            stream.writeRaw(file_.bytes.data(), file_.bytes.size());
        }
        release();
    }

private:
    struct MemoryFile {
        std::vector<std::uint8_t> bytes;
        std::size_t position = 0;
    };

    static OPJ_SIZE_T writeBytes(void* buffer, OPJ_SIZE_T count, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        if (f->position + count > f->bytes.size()) f->bytes.resize(f->position + count);
        std::memcpy(f->bytes.data() + f->position, buffer, count);
        f->position += count;
        return count;
    }
    static OPJ_OFF_T skipBytes(OPJ_OFF_T count, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        if (count < 0 && static_cast<std::size_t>(-count) > f->position) return -1;
        f->position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(f->position) + count);
        return count;
    }
    static OPJ_BOOL seekTo(OPJ_OFF_T offset, void* user) {
        auto* f = static_cast<MemoryFile*>(user);
        if (offset < 0) return OPJ_FALSE;
        f->position = static_cast<std::size_t>(offset);
        return OPJ_TRUE;
    }

    // Samples go into the tile plane by plane: component c of pixel j is byte
    // components * j + c of the row.
    void addRow(const std::uint8_t* row) {
        if (!started_ || rowsIn_ >= height_) return;
        std::int32_t y = rowsIn_ % tileHeight_;
        std::int32_t rowsInTile = std::min(tileHeight_, height_ - (rowsIn_ - y));
        std::size_t plane = static_cast<std::size_t>(width_) * static_cast<std::size_t>(rowsInTile);
        for (int c = 0; c < components_; ++c) {
            std::uint8_t* dst = tile_.data() + plane * c + static_cast<std::size_t>(y) * width_;
            for (std::int32_t j = 0; j < width_; ++j) dst[j] = row[static_cast<std::size_t>(j) * components_ + c];
        }
        ++rowsIn_;
        if (y + 1 == rowsInTile) {
            OPJ_UINT32 size = static_cast<OPJ_UINT32>(plane * components_);
            if (!opj_write_tile(codec_, static_cast<OPJ_UINT32>(tileIndex_), tile_.data(), size, stream_)) {
                fail();
                return;
            }
            ++tileIndex_;
        }
    }

    void fail() {
        started_ = false;
        if (status_) status_->failed = true;
    }

    void release() {
        if (stream_) opj_stream_destroy(stream_);
        if (codec_) opj_destroy_codec(codec_);
        if (image_) opj_image_destroy(image_);
        stream_ = nullptr;
        codec_ = nullptr;
        image_ = nullptr;
    }

    EncoderStatus* status_;
    std::int32_t width_, height_;
    int components_;
    std::int32_t tileHeight_ = 1;
    std::int32_t rowsIn_ = 0;
    std::int32_t tileIndex_ = 0;
    RowCollector rows_;
    std::vector<std::uint8_t> tile_;
    MemoryFile file_;
    opj_image_t* image_ = nullptr;
    opj_codec_t* codec_ = nullptr;
    opj_stream_t* stream_ = nullptr;
    bool started_ = false;
};

} // namespace

std::string jpeg2000RateOption(int quality) {
    unsigned q = static_cast<unsigned>(std::clamp(quality, 0, 999));
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03u", q);
    std::string text = "rate=";
    text += digits[0];
    text += '.';
    text += digits + 1;
    return text;
}

double jpeg2000Ratio(int quality) {
    // The rate is the coded size as a fraction of the raw size; a rate of 0 asks
    // for nothing sensible and 1 for no loss, both are coded losslessly.
    if (quality <= 0 || quality >= 100) return 0;
    return 100.0 / quality;
}

std::unique_ptr<StreamEncoder> makeImageEncoder(OutputStream& stream, const EncoderSetup& s, EncoderStatus* status) {
    if (s.width <= 0 || s.height <= 0) return nullptr;
    switch (s.mode) {
    case FilterMode::CcittG3:
        return std::make_unique<CoderEncoder<CcittCoder>>(CcittCoder::Scheme::Group3, s.width);
    case FilterMode::CcittG4:
        return std::make_unique<CoderEncoder<CcittCoder>>(CcittCoder::Scheme::Group4, s.width);
    case FilterMode::RunLength:
        return std::make_unique<CoderEncoder<RunLengthCoder>>();
    case FilterMode::Dct:
        if (s.components != 1 && s.components != 3 && s.components != 4) return nullptr;
        if (s.width > 65500 || s.height > 65500) return nullptr;  // the format's limit
        return std::make_unique<JpegEncoder>(stream, s, status);
    case FilterMode::Jpx:
        if (s.components != 1 && s.components != 3) return nullptr;
        return std::make_unique<Jpeg2000Encoder>(stream, s, status);
    default:
        return nullptr;
    }
}

} // namespace scrivex
