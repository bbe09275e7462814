// Buffered, filtered byte writer over one output file.
//
// Everything the engine writes passes through here. Write() sends bytes through the
// current filter; each filter hands its encoded bytes to the raw path, which either
// captures them (objects headed for an object stream), collects them in memory
// (FlateMemory) or encrypts them when a stream is being encrypted and buffers them
// for the file.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <zlib.h>

struct libdeflate_compressor;

namespace scrivex {

enum class FilterMode : int {
    Raw = 1,
    Flate = 2,
    Dct = 3,
    CcittG3 = 4,
    CcittG4 = 5,
    RunLength = 6,
    FlateMemory = 7,
    Jpx = 8,
};

// Encrypts the strings and streams of one indirect object at a time. Installed on
// the stream when the document is encrypted.
class StreamCipher {
public:
    virtual ~StreamCipher() = default;
    // Starts a fresh key stream for the given object.
    virtual void keyForObject(std::uint32_t number, std::uint32_t generation) = 0;
    // Encrypts in place with the key stream of the last keyForObject.
    virtual void apply(std::uint8_t* bytes, std::size_t count) = 0;
};

class OutputStream;

// An image coder (JPEG, CCITT, run-length, JPEG 2000) plugged in as a filter mode.
// It hands its output to stream.writeRaw().
class StreamEncoder {
public:
    virtual ~StreamEncoder() = default;
    virtual void write(OutputStream& stream, const std::uint8_t* bytes, std::size_t count) = 0;
    virtual void finish(OutputStream& stream) = 0;
};

class OutputStream {
public:
    static constexpr std::size_t kBufferSize = 102400;
    static constexpr std::size_t kDeflateChunk = 204800;
    // Flate streams up to this size are compressed in one piece with the faster
    // whole-buffer coder; longer ones go on through zlib as they arrive.
    static constexpr std::size_t kOneShotLimit = std::size_t{4} << 20;

    // fd < 0 makes a stream that counts but discards its bytes.
    OutputStream(int fd, std::int32_t jobNumber);
    ~OutputStream();
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    std::int32_t jobNumber() const { return jobNumber_; }

    // Through the current filter.
    void write(const void* bytes, std::size_t count);
    void write(std::string_view text) { write(text.data(), text.size()); }
    void put(char c) { write(&c, 1); }
    // Number with `decimals` fractional digits, truncated toward zero.
    void writeNumber(double value, int decimals = 5);
    void writeInteger(std::int64_t value);
    // "%d 0 R"
    void writeReference(std::uint32_t objectNumber);
    // printf-style, for the rarely written dictionary lines.
    void writeFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The raw path, below every filter.
    void writeRaw(const void* bytes, std::size_t count);
    // `count` bytes at `offset` of the file `fd` onto the raw path, copied by the
    // kernel from file to file when nothing has to pass through this process (no
    // cipher, no capture, no filter). False, with nothing written, when the bytes
    // must come through writeRaw instead or the kernel cannot copy them.
    bool copyFromFile(int fd, std::uint64_t offset, std::uint64_t count);

    FilterMode filter() const { return mode_; }
    // Finishes the current filter and enters `mode`; nothing when already current.
    void setFilter(FilterMode mode);
    // Enters an image coder's mode (Dct, Ccitt*, RunLength, Jpx) with its encoder.
    void setEncoder(FilterMode mode, std::unique_ptr<StreamEncoder> encoder);

    // Security: the cipher stays owned by the caller; null switches encryption off.
    void setCipher(StreamCipher* cipher) { cipher_ = cipher; }
    StreamCipher* cipher() const { return cipher_; }
    void beginEncryptedStream(std::uint32_t number, std::uint32_t generation);
    void endEncryptedStream() { encrypting_ = false; }

    // Literal string given with its delimiters: encrypted for the object when
    // security is on (not while capturing), then escaped. Strings shorter than two
    // bytes are not written.
    void writeTextString(std::string_view withDelimiters, std::uint32_t number,
                         std::uint32_t generation);
    // Text string in UTF-16: "<FEFF...>" in clear, or an encrypted "(\xFE\xFF...)".
    void writeUnicodeText(std::u16string_view text, std::uint32_t number,
                          std::uint32_t generation);

    // Object-stream capture: raw bytes go to `target` until endCapture().
    void beginCapture(std::vector<std::uint8_t>* target) { beginCapture(target, SIZE_MAX, nullptr); }
    // The same, and once `target` holds more than `limit` bytes `spill` is called
    // (once, after the write that went past); it ends the capture and takes the bytes.
    void beginCapture(std::vector<std::uint8_t>* target, std::size_t limit, std::function<void()> spill) {
        capture_ = target;
        captureLimit_ = limit;
        spill_ = std::move(spill);
    }
    void endCapture() {
        capture_ = nullptr;
        spill_ = nullptr;
    }
    bool capturing() const { return capture_ != nullptr; }

    // Target of FlateMemory.
    const std::vector<std::uint8_t>& memoryBlock() const { return memory_; }
    void clearMemoryBlock() { memory_.clear(); }

    // Bytes given to the file so far, buffered ones included.
    std::uint64_t position() const { return flushed_ + bufferUsed_; }

    // Finishes any filter and hands the buffer to the file.
    void flush();

    // The first failure of the stream (a write the file refused, a coder that
    // could not work), as an errno value; 0 while everything worked. It sticks:
    // after it nothing more reaches the file, and the document is no good.
    int error() const { return error_; }
    bool failed() const { return error_ != 0; }
    // Records a failure found by a writer of the stream's bytes (an image's
    // spool, the compression worker). The first one is kept.
    void fail(int errnoValue) {
        if (error_ == 0) error_ = errnoValue != 0 ? errnoValue : EIO;
    }

private:
    bool prepareDeflate();
    void deflateBytes(const std::uint8_t* bytes, std::size_t count, int flushMode);
    void deflateInput(const std::uint8_t* bytes, std::size_t count);
    void startStreamingDeflate();
    void finishDeflate();
    void emitDeflated(const std::uint8_t* bytes, std::size_t count);
    void finishFilter();
    void flushBuffer();

    int fd_;
    std::int32_t jobNumber_;
    int error_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t bufferUsed_ = 0;
    std::uint64_t flushed_ = 0;
    FilterMode mode_ = FilterMode::Raw;

    z_stream zs_{};
    bool zsReady_ = false;
    std::unique_ptr<std::uint8_t[]> deflateIn_;
    std::unique_ptr<std::uint8_t[]> deflateOut_;
    std::size_t deflateInUsed_ = 0;
    // Input of the current Flate stream while it still fits kOneShotLimit.
    std::vector<std::uint8_t> oneShotIn_;
    std::vector<std::uint8_t> oneShotOut_;
    bool streamingDeflate_ = false;
    struct libdeflate_compressor* fastDeflate_ = nullptr;

    std::unique_ptr<StreamEncoder> encoder_;
    std::vector<std::uint8_t> memory_;
    std::vector<std::uint8_t>* capture_ = nullptr;
    std::size_t captureLimit_ = SIZE_MAX;
    std::function<void()> spill_;

    StreamCipher* cipher_ = nullptr;
    bool encrypting_ = false;
};

// Escapes the bytes of a literal string body: \b \t \n \f \r \( \) \\.
void escapeLiteral(const std::uint8_t* bytes, std::size_t count, std::vector<std::uint8_t>& out);

} // namespace scrivex
