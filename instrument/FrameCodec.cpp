#include "instrument/FrameCodec.h"

#include <algorithm>

namespace rugolens::frame {

uint16_t ComputeCrc(const uint8_t* bytes, size_t count) {
    uint16_t r = 0x5000;
    for (size_t i = 0; i < count; ++i) {
        r ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : r >> 1;
    }
    uint16_t reversed = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (r & (1u << bit)) reversed |= static_cast<uint16_t>(1u << (15 - bit));
    return reversed;
}

void SealFrame(std::span<uint8_t> frame) {
    if (frame.size() < 2) return;
    const uint16_t crc = ComputeCrc(frame.data(), frame.size() - 2);
    frame[frame.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
    frame[frame.size() - 1] = static_cast<uint8_t>(crc >> 8);
}

static std::vector<uint8_t> Compose(uint8_t command, uint8_t status, size_t frameLength,
                                    std::span<const uint8_t> body) {
    std::vector<uint8_t> f(std::max(frameLength, kMinFrameSize), 0);
    std::copy(std::begin(kSync), std::end(kSync), f.begin());
    f[4] = static_cast<uint8_t>(f.size() & 0xFF);
    f[5] = static_cast<uint8_t>((f.size() >> 8) & 0xFF);
    f[6] = command;
    f[7] = status;
    const size_t room = f.size() - kMinFrameSize;
    std::copy_n(body.begin(), std::min(room, body.size()), f.begin() + kHeaderSize);
    SealFrame(f);
    return f;
}

std::vector<uint8_t> BuildRequest(uint8_t command, size_t frameLength,
                                  std::span<const uint8_t> params) {
    return Compose(command, 0, frameLength, params);
}

std::vector<uint8_t> BuildReply(uint8_t command, uint8_t status, std::span<const uint8_t> data) {
    return Compose(command, status, data.size() + kMinFrameSize, data);
}

ParseResult ParseFrame(std::span<const uint8_t> buffer) {
    // Find the first position where the sync sequence starts, or where a
    // prefix of it ends the buffer.
    size_t start = 0;
    for (; start < buffer.size(); ++start) {
        size_t n = std::min<size_t>(4, buffer.size() - start);
        if (std::equal(buffer.begin() + start, buffer.begin() + start + n, kSync)) break;
    }
    if (start == buffer.size()) {
        return {buffer.empty() ? ParseStatus::NeedMore : ParseStatus::Invalid, start, start, {}};
    }
    const auto rest = buffer.subspan(start);
    if (rest.size() < 6) return {ParseStatus::NeedMore, start, start, {}};
    const size_t length = rest[4] | (rest[5] << 8);
    if (length < kMinFrameSize || length > kMaxFrameSize) {
        // Not a frame after all: drop the false sync byte and what came before.
        return {ParseStatus::Invalid, start + 1, start, {}};
    }
    if (rest.size() < length) return {ParseStatus::NeedMore, start, start, {}};
    std::vector<uint8_t> f(rest.begin(), rest.begin() + length);
    const uint16_t crc = ComputeCrc(f.data(), length - 2);
    const bool good = f[length - 2] == (crc & 0xFF) && f[length - 1] == (crc >> 8);
    ParseResult r{good ? ParseStatus::Frame : ParseStatus::Invalid, good ? start + length : start + 1, start,
                  std::move(f)};
    r.badChecksum = !good;
    return r;
}

StreamItem NextItem(std::span<const uint8_t> buffer) {
    StreamItem item;
    size_t p = 0;
    while (p < buffer.size()) {
        if (buffer[p] != kSync[0]) {
            ++p;
            continue;
        }
        const size_t left = buffer.size() - p;
        if (left >= 2 && buffer[p + 1] != kSync[1]) {
            ++p;
            continue;
        }
        if (left < 3) break;  // 0x24 0x16 at the end: wait for the kind
        const uint8_t kind = buffer[p + 2];
        if (kind == kNoticeFinished || kind == kNoticeError) {
            if (left < 4) break;
            item.kind = ItemKind::Notice;
            item.notice = kind;
            item.code = buffer[p + 3];
            // The CR LF that ends it, where it has come already.
            size_t end = p + 4;
            if (end < buffer.size() && buffer[end] == 0x0D) ++end;
            if (end < buffer.size() && buffer[end] == 0x0A) ++end;
            item.consumed = end;
            return item;
        }
        if (kind != kSync[2]) {
            ++p;
            continue;
        }
        ParseResult r = ParseFrame(buffer.subspan(p));
        if (r.status == ParseStatus::NeedMore && r.skipped == 0) break;
        if (r.status == ParseStatus::Frame && r.skipped == 0) {
            item.kind = ItemKind::Frame;
            item.consumed = p + r.consumed;
            item.frame = std::move(r.frame);
            return item;
        }
        if (r.badChecksum && r.skipped == 0) {
            item.kind = ItemKind::BadFrame;
            item.consumed = p + 1;  // resynchronise one byte further on
            item.frame = std::move(r.frame);
            return item;
        }
        ++p;  // an impossible length: not a frame after all
    }
    item.kind = ItemKind::NeedMore;
    item.consumed = p;
    return item;
}

static uint8_t At(std::span<const uint8_t> b, size_t i) { return i < b.size() ? b[i] : 0; }

int32_t ReadInt32(std::span<const uint8_t> b, size_t o) {
    const uint32_t v = At(b, o) | (At(b, o + 1) << 8) | (At(b, o + 2) << 16) |
                       (static_cast<uint32_t>(At(b, o + 3)) << 24);
    return static_cast<int32_t>(v);
}

uint16_t ReadUInt16(std::span<const uint8_t> b, size_t o) {
    return static_cast<uint16_t>(At(b, o) | (At(b, o + 1) << 8));
}

int16_t ReadInt16(std::span<const uint8_t> b, size_t o) {
    return static_cast<int16_t>(ReadUInt16(b, o));
}

}  // namespace rugolens::frame
