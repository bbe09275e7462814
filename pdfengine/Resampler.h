// Brings the rows of a bitmap to its target size as they arrive, top row first.
//
// Methods: 0 none (rows pass unchanged, cut or zero-padded to the target width),
// 1 area average, 2 nearest sample, 3 blend of the area average with a bilinear
// sample. A source row completes the target rows it reaches, so reductions write
// at most one target row per source row and enlargements repeat rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace scrivex {

class Resampler {
public:
    enum Method { None = 0, AreaAverage = 1, Nearest = 2, Blend = 3 };

    // bits: 1, 4, 8, 24 or 32. palette: 4 bytes per entry (red, green, blue,
    // reserved), used by methods 1 and 3 for 1-, 4- and 8-bit pixels. `emit`
    // receives every target row, (bits * target width + 7) / 8 bytes.
    Resampler(int bits, std::int32_t sourceWidth, std::int32_t sourceHeight, std::int32_t targetWidth,
              std::int32_t targetHeight, int method, const std::vector<std::uint8_t>& palette,
              std::function<void(const std::uint8_t*)> emit);

    static std::size_t rowBytes(int bits, std::int32_t width) {
        return (static_cast<std::size_t>(bits) * static_cast<std::size_t>(width) + 7) / 8;
    }

    int method() const { return method_; }
    std::size_t targetRowBytes() const { return targetRow_.size(); }
    std::int32_t rowsWritten() const { return written_; }

    // One source row of `count` bytes; rows past the source height are ignored.
    void addRow(const std::uint8_t* row, std::size_t count);
    // Completes the image: target rows still missing are written as zero bytes.
    void finish();

private:
    int components() const { return components_; }
    // The pixels of a source row as component values (RGB through the palette).
    void unpack(const std::uint8_t* row, std::vector<double>& out) const;
    void horizontalAverage(const std::vector<double>& src, std::vector<double>& out) const;
    void horizontalLinear(const std::vector<double>& src, std::vector<double>& out) const;
    void emitNearest(const std::uint8_t* row);
    void emitAveraged(std::int32_t sourceRow);
    void pack(const std::vector<double>& values, bool truncate);
    std::uint32_t nearestPaletteEntry(double r, double g, double b) const;
    void emit();

    int bits_;
    std::int32_t sw_, sh_, tw_, th_;
    int method_;
    std::vector<std::uint8_t> palette_;
    std::function<void(const std::uint8_t*)> emit_;
    int components_ = 1;
    bool indexed_ = false;   // 1-, 4- or 8-bit pixels mapped back to a palette
    double levelScale_ = 1;  // grey levels of palette-less 1-/4-bit pixels

    std::vector<std::uint8_t> sourceRow_;  // the incoming row, padded to full length
    std::vector<std::uint8_t> targetRow_;
    std::int32_t received_ = 0;
    std::int32_t written_ = 0;

    // Area average and blend.
    struct Span {
        std::int32_t first;
        std::vector<double> weights;  // for source pixels first, first + 1, ...
    };
    std::vector<Span> spans_;
    std::vector<double> unpacked_, averaged_, accumulator_;
    double accumulated_ = 0;
    // Blend: bilinear rows of the last two source rows and captures for the row in work.
    std::vector<double> linearPrev_, linearCur_, linearA_, linearB_;
    std::int32_t capturedA_ = -1, capturedB_ = -1;
    std::vector<double> result_;
};

} // namespace scrivex
