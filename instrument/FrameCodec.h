// The tester's frame format: four sync bytes, a 16-bit length that counts the
// whole frame, the command code, a status byte, the parameters or data, and a
// 16-bit checksum over everything before it, low byte first.
// Pure functions over bytes: no port, no clock, no globals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rugolens::frame {

inline constexpr uint8_t kSync[4] = {0x24, 0x16, 0xCC, 0xEE};
inline constexpr size_t kHeaderSize = 8;    // sync, length, command, status
inline constexpr size_t kMinFrameSize = 10; // header + checksum
inline constexpr size_t kMaxFrameSize = 2048;

// CRC-16, polynomial x^16 + x^15 + x^2 + 1 processed least significant bit
// first, register preset to 0x000A (bit-reversed: 0x5000), result bit-reversed,
// no final XOR. "123456789" gives 0x1CE1.
uint16_t ComputeCrc(const uint8_t* bytes, size_t count);
inline uint16_t ComputeCrc(std::span<const uint8_t> bytes) {
    return ComputeCrc(bytes.data(), bytes.size());
}

// A request of frameLength bytes (10, 12 or 26): zero-filled, the parameters
// from byte 8 on, the checksum in the last two bytes. Parameters that do not
// fit are cut off.
std::vector<uint8_t> BuildRequest(uint8_t command, size_t frameLength,
                                  std::span<const uint8_t> params = {});

// A frame as the tester sends it back: the command code, the status byte
// (0 = success, otherwise an error code) and the data from byte 8 on.
std::vector<uint8_t> BuildReply(uint8_t command, uint8_t status, std::span<const uint8_t> data);

// Stores the checksum of bytes 0 .. size-3 into the last two bytes.
void SealFrame(std::span<uint8_t> frame);

enum class ParseStatus {
    Frame,    // a complete frame with a good checksum starts at `skipped`
    NeedMore, // a frame may be starting but is not complete yet
    Invalid,  // bytes that cannot start a frame, or a frame with a bad checksum
};

struct ParseResult {
    ParseStatus status;
    size_t consumed;  // bytes to drop from the front of the buffer
    size_t skipped;   // garbage bytes before the frame (part of consumed)
    std::vector<uint8_t> frame;  // the frame, for Frame and for a bad checksum
    bool badChecksum = false;
};

// Splits the next frame off a byte stream. Leading garbage is skipped up to
// the next sync sequence; a stream split anywhere (inside the sync, the
// length or the checksum) answers NeedMore until the frame is complete. A
// frame with a bad checksum consumes only its first byte, so that a good
// frame hidden behind a false or damaged one is still found.
ParseResult ParseFrame(std::span<const uint8_t> buffer);

// What the tester sends on its own: 0x24 0x16, the kind ('s' a measurement
// has finished, 'e' an error with its code), the code byte, CR LF.
inline constexpr uint8_t kNoticeFinished = 's';
inline constexpr uint8_t kNoticeError = 'e';

enum class ItemKind {
    Frame,     // a complete frame with a good checksum
    BadFrame,  // a complete frame whose checksum is wrong
    Notice,    // a notification
    NeedMore,  // nothing complete yet
};

struct StreamItem {
    ItemKind kind = ItemKind::NeedMore;
    size_t consumed = 0;         // bytes to drop from the front of the buffer
    std::vector<uint8_t> frame;  // Frame and BadFrame
    uint8_t notice = 0;          // Notice: 's' or 'e'
    uint8_t code = 0;            // Notice: the error code of 'e'
};

// The next frame or notification in a stream of bytes from the tester, as
// they come: replies and notifications may follow each other without a
// gap. Bytes that start neither are skipped one at a time.
StreamItem NextItem(std::span<const uint8_t> buffer);

// Little-endian reads at an offset; bytes past the end of the buffer read as 0,
// as they do in the zero-filled reply buffers.
int32_t ReadInt32(std::span<const uint8_t> buffer, size_t offset);
uint16_t ReadUInt16(std::span<const uint8_t> buffer, size_t offset);
int16_t ReadInt16(std::span<const uint8_t> buffer, size_t offset);

}  // namespace rugolens::frame
