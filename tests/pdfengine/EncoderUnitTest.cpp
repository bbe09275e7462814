// The image coders and the resampler, from bytes: known answers for the corner
// cases of each format, and round trips where a reader for the format is simple.

#include "pdfengine/Encoders/CcittCoder.h"
#include "pdfengine/Encoders/ImageEncoders.h"
#include "pdfengine/Encoders/RunLengthCoder.h"
#include "pdfengine/Resampler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace scrivex;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes ccitt(CcittCoder::Scheme scheme, std::int32_t width, const Bytes& rows) {
    CcittCoder c(scheme, width);
    Bytes out;
    c.write(rows.data(), rows.size(), out);
    c.finish(out);
    return out;
}

Bytes runLength(const Bytes& in, std::size_t piece = 1 << 20) {
    RunLengthCoder c;
    Bytes out;
    for (std::size_t at = 0; at < in.size(); at += piece)
        c.write(in.data() + at, std::min(piece, in.size() - at), out);
    c.finish(out);
    return out;
}

// Decodes RunLengthDecode data; stops at the end-of-data byte.
Bytes runLengthDecode(const Bytes& in) {
    Bytes out;
    for (std::size_t at = 0; at < in.size();) {
        std::uint8_t n = in[at++];
        if (n == 128) break;
        if (n < 128) {
            out.insert(out.end(), in.begin() + at, in.begin() + at + n + 1);
            at += n + 1;
        } else {
            out.insert(out.end(), 257 - n, in[at++]);
        }
    }
    return out;
}

} // namespace

TEST(Ccitt, KnownCodes) {
    struct Case {
        const char* what;
        CcittCoder::Scheme scheme;
        std::int32_t width;
        Bytes rows;
        Bytes expected;
    } cases[] = {
        // 2624 white: make-up 2560 (000000011111), make-up 64 (11011), terminating 0 (00110101).
        {"white run of 2624", CcittCoder::Scheme::Group3, 2624, Bytes(328, 0xFF), {0x01, 0xFD, 0x9A, 0x80}},
        // Four black then four white: white 0 (00110101), black 4 (011), white 4 (1011).
        {"black first", CcittCoder::Scheme::Group3, 8, {0x0F}, {0x35, 0x76}},
        // Bits past the width are not coded: 3 white (1000).
        {"width cuts the row", CcittCoder::Scheme::Group3, 3, {0xE0}, {0x80}},
        // Row 1 against white: H, white 0, black 4, then V0; the same row again is V0 at
        // each of its two changes and at the row's end: 001 00110101 011 1 | 111.
        {"repeated row is all V0", CcittCoder::Scheme::Group4, 8, {0x0F, 0x0F}, {0x26, 0xAF, 0xC0}},
        // An all-white row against the white reference is one V0.
        {"white row", CcittCoder::Scheme::Group4, 16, {0xFF, 0xFF}, {0x80}},
    };
    for (const auto& c : cases) EXPECT_EQ(ccitt(c.scheme, c.width, c.rows), c.expected) << c.what;
}

TEST(Ccitt, RowsMayArriveInPiecesOrTogether) {
    std::mt19937 rng(7);
    Bytes rows(13 * 40);
    for (auto& b : rows) b = static_cast<std::uint8_t>(rng() & 0xFF);
    for (auto scheme : {CcittCoder::Scheme::Group3, CcittCoder::Scheme::Group4}) {
        Bytes whole = ccitt(scheme, 100, rows);
        CcittCoder c(scheme, 100);
        Bytes pieces;
        for (std::size_t at = 0; at < rows.size(); at += 5) c.write(rows.data() + at, std::min<std::size_t>(5, rows.size() - at), pieces);
        c.finish(pieces);
        EXPECT_EQ(pieces, whole);
    }
}

TEST(RunLength, KnownCodes) {
    struct Case {
        const char* what;
        Bytes in, expected;
    } cases[] = {
        {"empty", {}, {128}},
        {"one byte", {7}, {0, 7, 128}},
        {"128 equal bytes", Bytes(128, 5), {129, 5, 128}},
        {"129 equal bytes", Bytes(129, 5), {129, 5, 0, 5, 128}},
        {"literal then repeat", {1, 2, 3, 3, 3}, {1, 1, 2, 254, 3, 128}},
        {"pair", {9, 9}, {255, 9, 128}},
    };
    for (const auto& c : cases) EXPECT_EQ(runLength(c.in), c.expected) << c.what;

    Bytes literal(130);
    for (std::size_t k = 0; k < literal.size(); ++k) literal[k] = static_cast<std::uint8_t>(k);
    Bytes out = runLength(literal);
    ASSERT_EQ(out.size(), 1 + 128 + 1 + 2 + 1u);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 1);
}

TEST(RunLength, RunsAcrossBlockBoundariesRoundTrip) {
    // Runs and literals of every length, crossing the coder's 2048-byte blocks.
    std::mt19937 rng(11);
    Bytes in;
    while (in.size() < 20000) {
        std::size_t n = rng() % 300 + 1;
        if (rng() & 1) in.insert(in.end(), n, static_cast<std::uint8_t>(rng()));
        else for (std::size_t k = 0; k < n; ++k) in.push_back(static_cast<std::uint8_t>(rng()));
    }
    for (std::size_t piece : {std::size_t{1}, std::size_t{777}, in.size()}) {
        Bytes coded = runLength(in, piece);
        EXPECT_EQ(runLengthDecode(coded), in) << "pieces of " << piece;
        EXPECT_EQ(coded, runLength(in)) << "pieces of " << piece;
    }
}

TEST(Jpeg2000, RateOptionFromQuality) {
    EXPECT_EQ(jpeg2000RateOption(80), "rate=0.80");
    EXPECT_EQ(jpeg2000RateOption(100), "rate=1.00");
    EXPECT_EQ(jpeg2000RateOption(5), "rate=0.05");
    EXPECT_DOUBLE_EQ(jpeg2000Ratio(80), 1.25);
    EXPECT_EQ(jpeg2000Ratio(100), 0);  // lossless
    EXPECT_EQ(jpeg2000Ratio(0), 0);
}

namespace {

std::vector<Bytes> resample(int bits, std::int32_t sw, std::int32_t sh, std::int32_t tw, std::int32_t th, int method,
                            const std::vector<Bytes>& rows, const Bytes& palette = {}) {
    std::vector<Bytes> out;
    Resampler r(bits, sw, sh, tw, th, method, palette, [&](const std::uint8_t* row) {
        out.emplace_back(row, row + Resampler::rowBytes(bits, tw));
    });
    for (const auto& row : rows) r.addRow(row.data(), row.size());
    r.finish();
    return out;
}

} // namespace

TEST(Resampler, RowSelectionAndSizes) {
    // Nearest sample halving 4 rows to 2 keeps source rows 2 and 4.
    EXPECT_EQ(resample(8, 1, 4, 1, 2, Resampler::Nearest, {{1}, {2}, {3}, {4}}), (std::vector<Bytes>{{2}, {4}}));
    // Equal sizes: rows pass unchanged even with a method given (padding bytes dropped).
    EXPECT_EQ(resample(24, 2, 2, 2, 2, Resampler::AreaAverage, {{1, 2, 3, 4, 5, 6, 0, 0}, {7, 8, 9, 10, 11, 12, 0, 0}}),
              (std::vector<Bytes>{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}}));
    // Rows missing at the end are zero; rows past the height are ignored; short rows are padded.
    EXPECT_EQ(resample(8, 2, 3, 2, 3, Resampler::None, {{1, 2}, {3}}), (std::vector<Bytes>{{1, 2}, {3, 0}, {0, 0}}));
    EXPECT_EQ(resample(8, 1, 1, 1, 1, Resampler::None, {{1}, {2}}), (std::vector<Bytes>{{1}}));
    // Nearest sample across packed pixels: columns 0, 2, 4, 6 of a 4-bit row.
    EXPECT_EQ(resample(4, 8, 1, 4, 1, Resampler::Nearest, {{0x12, 0x34, 0x56, 0x78}}), (std::vector<Bytes>{{0x13, 0x57}}));
}

TEST(Resampler, AreaAverageAndBlend) {
    // 2x2 RGB to 1x1: the plain average, rounded.
    std::vector<Bytes> rows = {{0, 10, 200, 100, 11, 201}, {50, 20, 100, 51, 20, 100}};
    EXPECT_EQ(resample(24, 2, 2, 1, 1, Resampler::AreaAverage, rows), (std::vector<Bytes>{{50, 15, 150}}));
    // 3 columns to 2: the middle pixel counts half for each target pixel.
    EXPECT_EQ(resample(8, 3, 1, 2, 1, Resampler::AreaAverage, {{0, 90, 180}}, {}), (std::vector<Bytes>{{30, 150}}));
    // Blend of a uniform image is the same colour.
    EXPECT_EQ(resample(24, 4, 4, 2, 2, Resampler::Blend, std::vector<Bytes>(4, Bytes{9, 99, 199, 9, 99, 199, 9, 99, 199, 9, 99, 199})),
              (std::vector<Bytes>(2, Bytes{9, 99, 199, 9, 99, 199})));
    // Palette images average in RGB and map back to the nearest entry (first on ties):
    // black and white average to grey, which is nearer the grey entry than to either.
    Bytes palette = {0, 0, 0, 0, 255, 255, 255, 0, 120, 120, 120, 0, 128, 128, 128, 0};
    EXPECT_EQ(resample(8, 2, 1, 1, 1, Resampler::AreaAverage, {{0, 1}}, palette), (std::vector<Bytes>{{3}}));
    // Black and white average to 127.5, rounded to 128: nearer white.
    EXPECT_EQ(resample(1, 2, 1, 1, 1, Resampler::AreaAverage, {{0x40}}, Bytes(palette.begin(), palette.begin() + 8)),
              (std::vector<Bytes>{{0x80}}));
}
