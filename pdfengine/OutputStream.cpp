#include "pdfengine/OutputStream.h"

#include "pdfengine/NumberFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <libdeflate.h>
#include <unistd.h>

namespace scrivex {

OutputStream::OutputStream(int fd, std::int32_t jobNumber)
    : fd_(fd), jobNumber_(jobNumber), buffer_(new std::uint8_t[kBufferSize]) {}

OutputStream::~OutputStream() {
    if (zsReady_) deflateEnd(&zs_);
    if (fastDeflate_) libdeflate_free_compressor(fastDeflate_);
}

void OutputStream::write(const void* bytes, std::size_t count) {
    if (count == 0) return;
    auto p = static_cast<const std::uint8_t*>(bytes);
    if (encoder_) {
        encoder_->write(*this, p, count);
        return;
    }
    switch (mode_) {
    case FilterMode::Flate:
    case FilterMode::FlateMemory:
        deflateInput(p, count);
        return;
    case FilterMode::Raw:
        writeRaw(p, count);
        return;
    default:
        if (encoder_) encoder_->write(*this, p, count);
        else writeRaw(p, count);
        return;
    }
}

void OutputStream::writeNumber(double value, int decimals) {
    char text[kNumberBufferSize];
    write(text, formatNumber(text, value, decimals));
}

void OutputStream::writeInteger(std::int64_t value) {
    char text[kNumberBufferSize];
    write(text, formatInteger(text, value));
}

void OutputStream::writeReference(std::uint32_t objectNumber) {
    char text[kNumberBufferSize + 4];
    std::size_t n = formatInteger(text, objectNumber);
    std::memcpy(text + n, " 0 R", 4);
    write(text, n + 4);
}

void OutputStream::writeFormatted(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n <= 0) return;
    write(text, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

void OutputStream::writeRaw(const void* bytes, std::size_t count) {
    auto p = static_cast<const std::uint8_t*>(bytes);
    if (capture_) {
        capture_->insert(capture_->end(), p, p + count);
        if (spill_ && capture_->size() > captureLimit_) {
            std::function<void()> spill = std::move(spill_);
            spill_ = nullptr;
            spill();
        }
        return;
    }
    if (mode_ == FilterMode::FlateMemory) {
        memory_.insert(memory_.end(), p, p + count);
        return;
    }
    while (count > 0) {
        std::size_t n = std::min(count, kBufferSize - bufferUsed_);
        std::uint8_t* dst = buffer_.get() + bufferUsed_;
        std::memcpy(dst, p, n);
        if (encrypting_ && cipher_) cipher_->apply(dst, n);
        bufferUsed_ += n;
        p += n;
        count -= n;
        if (bufferUsed_ == kBufferSize) flushBuffer();
    }
}

bool OutputStream::copyFromFile(int fd, std::uint64_t offset, std::uint64_t count) {
    if (fd_ < 0 || capture_ || encoder_ || mode_ != FilterMode::Raw || (encrypting_ && cipher_) || failed())
        return false;
    flushBuffer();
    if (failed()) return false;
    loff_t from = static_cast<loff_t>(offset);
    std::uint64_t left = count;
    while (left > 0) {
        ssize_t n = ::copy_file_range(fd, &from, fd_, nullptr, left, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (left == count) return false;  // nothing copied: the caller reads the bytes itself
            fail(n < 0 ? errno : EIO);  // half a copy cannot be taken back
            break;
        }
        left -= static_cast<std::uint64_t>(n);
    }
    flushed_ += count;
    return true;
}

void OutputStream::flushBuffer() {
    const std::uint8_t* p = buffer_.get();
    std::size_t left = bufferUsed_;
    // After a failed write nothing more is written: the file is lost anyway and
    // the job reports it when the document ends. Offsets stay those the bytes
    // would have had.
    while (fd_ >= 0 && left > 0 && !failed()) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        else if (n == 0) fail(ENOSPC);
        else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    flushed_ += bufferUsed_;
    bufferUsed_ = 0;
}

void OutputStream::flush() {
    setFilter(FilterMode::Raw);
    flushBuffer();
}

// ---- deflate ---------------------------------------------------------------------

bool OutputStream::prepareDeflate() {
    if (!zsReady_) {
        if (deflateInit(&zs_, Z_DEFAULT_COMPRESSION) != Z_OK) {
            fail(ENOMEM);  // the stream would come out empty
            return false;
        }
        zsReady_ = true;
        deflateIn_.reset(new std::uint8_t[kDeflateChunk]);
        deflateOut_.reset(new std::uint8_t[kDeflateChunk]);
    }
    return true;
}

void OutputStream::startStreamingDeflate() {
    streamingDeflate_ = true;
    if (!oneShotIn_.empty()) {
        deflateBytes(oneShotIn_.data(), oneShotIn_.size(), Z_NO_FLUSH);
        oneShotIn_.clear();
    }
}

void OutputStream::deflateInput(const std::uint8_t* bytes, std::size_t count) {
    if (!zsReady_) return;
    if (!streamingDeflate_) {
        if (oneShotIn_.size() + count <= kOneShotLimit) {
            oneShotIn_.insert(oneShotIn_.end(), bytes, bytes + count);
            return;
        }
        startStreamingDeflate();
    }
    if (count >= kDeflateChunk) {
        // Large blocks are compressed in place rather than copied through the buffer.
        if (deflateInUsed_ > 0) {
            deflateBytes(deflateIn_.get(), deflateInUsed_, Z_NO_FLUSH);
            deflateInUsed_ = 0;
        }
        deflateBytes(bytes, count, Z_NO_FLUSH);
        return;
    }
    while (count > 0) {
        std::size_t n = std::min(count, kDeflateChunk - deflateInUsed_);
        std::memcpy(deflateIn_.get() + deflateInUsed_, bytes, n);
        deflateInUsed_ += n;
        bytes += n;
        count -= n;
        if (deflateInUsed_ == kDeflateChunk) {
            deflateBytes(deflateIn_.get(), deflateInUsed_, Z_NO_FLUSH);
            deflateInUsed_ = 0;
        }
    }
}

void OutputStream::deflateBytes(const std::uint8_t* bytes, std::size_t count, int flushMode) {
    // zlib counts in 32-bit units; feed very large blocks in pieces.
    constexpr std::size_t kMaxPiece = 1u << 30;
    do {
        std::size_t piece = std::min(count, kMaxPiece);
        bool last = piece == count;
        int mode = last ? flushMode : Z_NO_FLUSH;
        zs_.next_in = const_cast<Bytef*>(bytes);
        zs_.avail_in = static_cast<uInt>(piece);
        for (;;) {
            zs_.next_out = deflateOut_.get();
            zs_.avail_out = static_cast<uInt>(kDeflateChunk);
            int rc = deflate(&zs_, mode);
            emitDeflated(deflateOut_.get(), kDeflateChunk - zs_.avail_out);
            if (rc == Z_STREAM_ERROR) {
                fail(EIO);
                return;
            }
            if (mode == Z_FINISH) {
                if (rc == Z_STREAM_END) break;
            } else if (zs_.avail_in == 0 && zs_.avail_out != 0) {
                break;
            }
        }
        bytes += piece;
        count -= piece;
    } while (count > 0);
}

void OutputStream::emitDeflated(const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (mode_ == FilterMode::FlateMemory) memory_.insert(memory_.end(), bytes, bytes + count);
    else writeRaw(bytes, count);
}

void OutputStream::finishFilter() {
    if (encoder_) {
        encoder_->finish(*this);
        encoder_.reset();
        return;
    }
    switch (mode_) {
    case FilterMode::Raw:
        break;
    case FilterMode::Flate:
    case FilterMode::FlateMemory:
        finishDeflate();
        break;
    default:
        break;
    }
}

void OutputStream::finishDeflate() {
    if (!zsReady_) return;
    if (streamingDeflate_) {
        deflateBytes(deflateIn_.get(), deflateInUsed_, Z_FINISH);
        deflateInUsed_ = 0;
        deflateReset(&zs_);
        streamingDeflate_ = false;
        return;
    }
    if (!fastDeflate_) fastDeflate_ = libdeflate_alloc_compressor(6);
    std::size_t produced = 0;
    if (fastDeflate_) {
        oneShotOut_.resize(libdeflate_zlib_compress_bound(fastDeflate_, oneShotIn_.size()));
        produced = libdeflate_zlib_compress(fastDeflate_, oneShotIn_.data(), oneShotIn_.size(), oneShotOut_.data(),
                                            oneShotOut_.size());
    }
    if (produced > 0) {
        emitDeflated(oneShotOut_.data(), produced);
        oneShotIn_.clear();
    } else {
        // No whole-buffer coder at hand: zlib gives the same stream format.
        startStreamingDeflate();
        deflateBytes(deflateIn_.get(), 0, Z_FINISH);
        deflateReset(&zs_);
        streamingDeflate_ = false;
    }
    // Large one-off streams (an image) should not pin their buffers for the job.
    if (oneShotIn_.capacity() > kDeflateChunk) std::vector<std::uint8_t>().swap(oneShotIn_);
    if (oneShotOut_.capacity() > 2 * kDeflateChunk) std::vector<std::uint8_t>().swap(oneShotOut_);
}

void OutputStream::setFilter(FilterMode mode) {
    if (mode == mode_) return;
    finishFilter();
    mode_ = mode;
    // Even an empty Flate stream must be a complete zlib stream.
    if (mode == FilterMode::Flate || mode == FilterMode::FlateMemory) prepareDeflate();
}

void OutputStream::setEncoder(FilterMode mode, std::unique_ptr<StreamEncoder> encoder) {
    finishFilter();
    mode_ = mode;
    encoder_ = std::move(encoder);
}

// ---- security and strings --------------------------------------------------------

void OutputStream::beginEncryptedStream(std::uint32_t number, std::uint32_t generation) {
    if (!cipher_) return;
    cipher_->keyForObject(number, generation);
    encrypting_ = true;
}

void escapeLiteral(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out) {
    for (std::size_t k = 0; k < count; ++k) {
        std::uint8_t b = bytes[k];
        char esc = 0;
        switch (b) {
        case '\b': esc = 'b'; break;
        case '\t': esc = 't'; break;
        case '\n': esc = 'n'; break;
        case '\f': esc = 'f'; break;
        case '\r': esc = 'r'; break;
        case '(': esc = '('; break;
        case ')': esc = ')'; break;
        case '\\': esc = '\\'; break;
        default: break;
        }
        if (esc) {
            out.push_back('\\');
            out.push_back(static_cast<std::uint8_t>(esc));
        } else {
            out.push_back(b);
        }
    }
}

void OutputStream::writeTextString(std::string_view s, std::uint32_t number,
                                   std::uint32_t generation) {
    if (s.size() < 2) return;
    std::vector<std::uint8_t> body(s.begin() + 1, s.end() - 1);
    if (cipher_ && !capture_) {
        cipher_->keyForObject(number, generation);
        cipher_->apply(body.data(), body.size());
    }
    std::vector<std::uint8_t> out;
    out.reserve(body.size() * 2 + 2);
    out.push_back(static_cast<std::uint8_t>(s.front()));
    escapeLiteral(body.data(), body.size(), out);
    out.push_back(static_cast<std::uint8_t>(s.back()));
    write(out.data(), out.size());
}

void OutputStream::writeUnicodeText(std::u16string_view text, std::uint32_t number,
                                    std::uint32_t generation) {
    if (!cipher_) {
        static const char kHex[] = "0123456789ABCDEF";
        std::vector<char> out;
        out.reserve(text.size() * 4 + 6);
        for (char c : std::string_view("<FEFF")) out.push_back(c);
        for (char16_t u : text) {
            out.push_back(kHex[(u >> 12) & 15]);
            out.push_back(kHex[(u >> 8) & 15]);
            out.push_back(kHex[(u >> 4) & 15]);
            out.push_back(kHex[u & 15]);
        }
        out.push_back('>');
        write(out.data(), out.size());
        return;
    }
    std::string s;
    s.reserve(text.size() * 2 + 4);
    s += '(';
    s += '\xFE';
    s += '\xFF';
    for (char16_t u : text) {
        s += static_cast<char>(u >> 8);
        s += static_cast<char>(u & 0xFF);
    }
    s += ')';
    writeTextString(s, number, generation);
}

} // namespace scrivex
