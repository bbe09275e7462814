#include "instrument/FrameCodec.h"

#include <gtest/gtest.h>

#include <string>

using namespace rugolens::frame;

TEST(Crc, KnownAnswers) {
    struct Case { std::string input; uint16_t crc; };
    const std::vector<Case> cases = {
        {"123456789", 0x1CE1},
        {"", 0x000A},  // the bit-reversed preset comes back unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeCrc(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size()), c.crc)
            << c.input;
    }
}

TEST(Request, ConnectFrameBytes) {
    const std::vector<uint8_t> expected = {0x24, 0x16, 0xCC, 0xEE, 0x0A, 0x00, 0x10, 0x00, 0x37, 0xCB};
    EXPECT_EQ(BuildRequest(0x10, 10), expected);
}

TEST(Request, ParametersAndLength) {
    const uint8_t params[] = {7, 0};
    auto f = BuildRequest(0xA1, 12, params);
    ASSERT_EQ(f.size(), 12u);
    EXPECT_EQ(f[4], 12);
    EXPECT_EQ(f[8], 7);
    EXPECT_EQ(ComputeCrc(f.data(), 10), f[10] | (f[11] << 8));
}

TEST(Parse, WholeSplitGarbageAndBadChecksum) {
    auto frame = BuildReply(0x20, 0, std::vector<uint8_t>(16, 1));
    // Whole frame.
    auto r = ParseFrame(frame);
    ASSERT_EQ(r.status, ParseStatus::Frame);
    EXPECT_EQ(r.consumed, frame.size());
    EXPECT_EQ(r.frame, frame);
    // Split inside the sync, inside the length and inside the checksum.
    for (size_t cut : {size_t{2}, size_t{5}, frame.size() - 1}) {
        auto part = std::span<const uint8_t>(frame).first(cut);
        EXPECT_EQ(ParseFrame(part).status, ParseStatus::NeedMore) << cut;
    }
    // Garbage in front is skipped.
    std::vector<uint8_t> noisy = {0x00, 0x24, 0x99};
    noisy.insert(noisy.end(), frame.begin(), frame.end());
    r = ParseFrame(noisy);
    ASSERT_EQ(r.status, ParseStatus::Frame);
    EXPECT_EQ(r.skipped, 3u);
    EXPECT_EQ(r.consumed, noisy.size());
    // Only garbage.
    const std::vector<uint8_t> junk = {1, 2, 3};
    EXPECT_EQ(ParseFrame(junk).status, ParseStatus::Invalid);
    EXPECT_EQ(ParseFrame(junk).consumed, 3u);
    // An impossible length drops the false sync.
    std::vector<uint8_t> shortLen = {0x24, 0x16, 0xCC, 0xEE, 0x03, 0x00, 0x10, 0x00};
    r = ParseFrame(shortLen);
    EXPECT_EQ(r.status, ParseStatus::Invalid);
    EXPECT_EQ(r.consumed, 1u);
    // A corrupted checksum.
    frame.back() ^= 0xFF;
    r = ParseFrame(frame);
    EXPECT_EQ(r.status, ParseStatus::Invalid);
    EXPECT_TRUE(r.badChecksum);
    EXPECT_EQ(r.consumed, 1u);  // resynchronise one byte further on
}

// Replies and notifications as they come down the line, in any mix.
TEST(Parse, StreamOfRepliesNotificationsAndDamage) {
    const auto good = BuildReply(0x11, 1, std::vector<uint8_t>{0, 0});
    auto bad = BuildReply(0x11, 0, std::vector<uint8_t>{0, 0});
    bad.back() ^= 0x40;
    std::vector<uint8_t> stream = {0x00, 0x24, 0x16, 's', 0x00, 0x0D, 0x0A};
    // A damaged frame whose body hides a good one: resync finds it.
    std::vector<uint8_t> hidden = bad;
    hidden.insert(hidden.end() - 2, good.begin(), good.end());
    hidden[4] = static_cast<uint8_t>(hidden.size());
    stream.insert(stream.end(), hidden.begin(), hidden.end());
    stream.insert(stream.end(), {0x24, 0x16, 'e', 0x80, 0x0D, 0x0A});
    stream.insert(stream.end(), good.begin(), good.begin() + 5);  // the next reply, cut

    std::vector<std::string> seen;
    std::span<const uint8_t> rest(stream);
    for (;;) {
        const StreamItem item = NextItem(rest);
        rest = rest.subspan(item.consumed);
        if (item.kind == ItemKind::NeedMore) break;
        if (item.kind == ItemKind::Notice) seen.push_back(std::string(1, char(item.notice)) + std::to_string(item.code));
        if (item.kind == ItemKind::Frame) seen.push_back(item.frame == good ? "good" : "other");
        if (item.kind == ItemKind::BadFrame) seen.push_back("bad");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"s0", "bad", "good", "e128"}));
    EXPECT_EQ(rest.size(), 5u);  // waits for the rest of the cut reply
}

TEST(Read, LittleEndianAndPastTheEnd) {
    const std::vector<uint8_t> b = {0x18, 0xFC, 0xFF, 0xFF, 0x01};
    EXPECT_EQ(ReadInt16(b, 0), -1000);
    EXPECT_EQ(ReadInt32(b, 0), static_cast<int32_t>(0xFFFFFC18));
    EXPECT_EQ(ReadUInt16(b, 4), 1);  // the missing high byte reads as 0
    EXPECT_EQ(ReadInt32(b, 100), 0);
}
