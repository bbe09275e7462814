#include "pdfengine/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace scrivex {

namespace {

inline std::uint32_t indexAt(const std::uint8_t* row, std::int32_t x, int bits) {
    switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
    default: return row[x];
    }
}

inline void setIndex(std::uint8_t* row, std::int32_t x, int bits, std::uint32_t v) {
    switch (bits) {
    case 1:
        if (v & 1) row[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
        break;
    case 4:
        row[x >> 1] |= static_cast<std::uint8_t>((v & 15u) << ((x & 1) ? 0 : 4));
        break;
    default:
        row[x] = static_cast<std::uint8_t>(v);
        break;
    }
}

inline double rounded(double v, bool truncate) {
    v = truncate ? std::trunc(v) : std::trunc(v + 0.5);
    return std::clamp(v, 0.0, 255.0);
}

} // namespace

Resampler::Resampler(int bits, std::int32_t sw, std::int32_t sh, std::int32_t tw, std::int32_t th, int method,
                     const std::vector<std::uint8_t>& palette, std::function<void(const std::uint8_t*)> emit)
    : bits_(bits), sw_(std::max(sw, 1)), sh_(std::max(sh, 1)), tw_(std::max(tw, 1)), th_(std::max(th, 1)),
      method_(method >= 1 && method <= 3 ? method : None), palette_(palette), emit_(std::move(emit)) {
    if (sw_ == tw_ && sh_ == th_) method_ = None;
    sourceRow_.assign(rowBytes(bits_, sw_), 0);
    targetRow_.assign(rowBytes(bits_, tw_), 0);
    if (method_ != AreaAverage && method_ != Blend) return;

    if (bits_ == 24) components_ = 3;
    else if (bits_ == 32) components_ = 4;
    else if (!palette_.empty()) components_ = 3, indexed_ = true;
    else components_ = 1, levelScale_ = bits_ == 1 ? 255.0 : bits_ == 4 ? 17.0 : 1.0;

    spans_.resize(static_cast<std::size_t>(tw_));
    const double step = static_cast<double>(sw_) / tw_;
    for (std::int32_t i = 0; i < tw_; ++i) {
        double x0 = i * step, x1 = (i + 1) * step;
        std::int32_t first = std::min(static_cast<std::int32_t>(std::floor(x0)), sw_ - 1);
        std::int32_t last = std::clamp(static_cast<std::int32_t>(std::ceil(x1)) - 1, first, sw_ - 1);
        Span& s = spans_[static_cast<std::size_t>(i)];
        s.first = first;
        double sum = 0;
        for (std::int32_t p = first; p <= last; ++p) {
            double w = std::min<double>(p + 1, x1) - std::max<double>(p, x0);
            s.weights.push_back(std::max(w, 0.0));
            sum += s.weights.back();
        }
        if (sum <= 0) s.weights.assign(s.weights.size(), 1.0 / s.weights.size());
        else for (double& w : s.weights) w /= sum;
    }
    const std::size_t n = static_cast<std::size_t>(tw_) * components_;
    averaged_.assign(n, 0);
    accumulator_.assign(n, 0);
    result_.assign(n, 0);
    if (method_ == Blend) {
        linearPrev_.assign(n, 0);
        linearCur_.assign(n, 0);
    }
}

void Resampler::unpack(const std::uint8_t* row, std::vector<double>& out) const {
    out.resize(static_cast<std::size_t>(sw_) * components_);
    double* o = out.data();
    if (bits_ >= 24) {
        const std::size_t n = static_cast<std::size_t>(sw_) * components_;
        for (std::size_t k = 0; k < n; ++k) o[k] = row[k];
        return;
    }
    const std::size_t entries = palette_.size() / 4;
    for (std::int32_t x = 0; x < sw_; ++x) {
        std::uint32_t v = indexAt(row, x, bits_);
        if (!indexed_) {
            *o++ = v * levelScale_;
            continue;
        }
        const std::uint8_t* e = v < entries ? &palette_[static_cast<std::size_t>(v) * 4] : nullptr;
        *o++ = e ? e[0] : 0;
        *o++ = e ? e[1] : 0;
        *o++ = e ? e[2] : 0;
    }
}

void Resampler::horizontalAverage(const std::vector<double>& src, std::vector<double>& out) const {
    const int c = components_;
    for (std::int32_t i = 0; i < tw_; ++i) {
        const Span& s = spans_[static_cast<std::size_t>(i)];
        for (int k = 0; k < c; ++k) {
            double v = 0;
            for (std::size_t w = 0; w < s.weights.size(); ++w)
                v += s.weights[w] * src[(static_cast<std::size_t>(s.first) + w) * c + k];
            out[static_cast<std::size_t>(i) * c + k] = v;
        }
    }
}

void Resampler::horizontalLinear(const std::vector<double>& src, std::vector<double>& out) const {
    const int c = components_;
    const double step = static_cast<double>(sw_) / tw_;
    for (std::int32_t i = 0; i < tw_; ++i) {
        double cx = (i + 0.5) * step - 0.5;
        double fl = std::floor(cx);
        std::int32_t x0 = std::clamp(static_cast<std::int32_t>(fl), 0, sw_ - 1);
        std::int32_t x1 = std::min(x0 + 1, sw_ - 1);
        double fx = cx < 0 ? 0 : std::clamp(cx - fl, 0.0, 1.0);
        for (int k = 0; k < c; ++k)
            out[static_cast<std::size_t>(i) * c + k] =
                src[static_cast<std::size_t>(x0) * c + k] * (1 - fx) + src[static_cast<std::size_t>(x1) * c + k] * fx;
    }
}

std::uint32_t Resampler::nearestPaletteEntry(double r, double g, double b) const {
    const std::size_t entries = palette_.size() / 4;
    std::uint32_t best = 0;
    double bestDistance = -1;
    for (std::size_t e = 0; e < entries; ++e) {
        double dr = palette_[e * 4] - r, dg = palette_[e * 4 + 1] - g, db = palette_[e * 4 + 2] - b;
        double d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<std::uint32_t>(e);
        }
    }
    return best;
}

void Resampler::pack(const std::vector<double>& v, bool truncate) {
    std::fill(targetRow_.begin(), targetRow_.end(), 0);
    std::uint8_t* out = targetRow_.data();
    const int c = components_;
    for (std::int32_t i = 0; i < tw_; ++i) {
        const double* p = &v[static_cast<std::size_t>(i) * c];
        if (bits_ >= 24) {
            for (int k = 0; k < c; ++k) out[static_cast<std::size_t>(i) * c + k] = static_cast<std::uint8_t>(rounded(p[k], truncate));
        } else if (indexed_) {
            setIndex(out, i, bits_, nearestPaletteEntry(rounded(p[0], truncate), rounded(p[1], truncate), rounded(p[2], truncate)));
        } else {
            double level = rounded(p[0], truncate);
            std::uint32_t maxIndex = (1u << bits_) - 1;
            setIndex(out, i, bits_, std::min<std::uint32_t>(static_cast<std::uint32_t>(std::lround(level / levelScale_)), maxIndex));
        }
    }
    emit();
}

void Resampler::emit() {
    emit_(targetRow_.data());
    ++written_;
}

void Resampler::emitNearest(const std::uint8_t* row) {
    std::fill(targetRow_.begin(), targetRow_.end(), 0);
    std::uint8_t* out = targetRow_.data();
    for (std::int32_t i = 0; i < tw_; ++i) {
        std::int32_t sx = static_cast<std::int32_t>(static_cast<std::int64_t>(i) * sw_ / tw_);
        if (bits_ >= 24) {
            const int c = bits_ / 8;
            std::memcpy(out + static_cast<std::size_t>(i) * c, row + static_cast<std::size_t>(sx) * c, c);
        } else {
            setIndex(out, i, bits_, indexAt(row, sx, bits_));
        }
    }
    emit();
}

void Resampler::emitAveraged(std::int32_t j) {
    const std::size_t n = result_.size();
    const double scale = accumulated_ > 0 ? 1.0 / accumulated_ : 0;
    for (std::size_t k = 0; k < n; ++k) result_[k] = accumulator_[k] * scale;
    bool truncate = false;
    if (method_ == Blend) {
        const std::int32_t k = written_;
        double cy = (k + 0.5) * static_cast<double>(sh_) / th_ - 0.5;
        double fl = std::floor(cy);
        std::int32_t y0 = std::clamp(static_cast<std::int32_t>(fl), 0, sh_ - 1);
        std::int32_t y1 = std::min(y0 + 1, sh_ - 1);
        double fy = cy < 0 ? 0 : std::clamp(cy - fl, 0.0, 1.0);
        auto rowOf = [&](std::int32_t y) -> const std::vector<double>& {
            if (y == capturedA_) return linearA_;
            if (y == capturedB_) return linearB_;
            if (y == j - 1) return linearPrev_;
            return linearCur_;  // a row not yet received: the latest stands in
        };
        const std::vector<double>& a = rowOf(y0);
        const std::vector<double>& b = rowOf(y1);
        const double bilinearWeight = bits_ == 8 ? 0.3 : 0.7;
        for (std::size_t q = 0; q < n; ++q) {
            double bilinear = a[q] * (1 - fy) + b[q] * fy;
            result_[q] = bilinearWeight * bilinear + (1 - bilinearWeight) * result_[q];
        }
        truncate = bits_ == 8;
    }
    pack(result_, truncate);
    std::fill(accumulator_.begin(), accumulator_.end(), 0);
    accumulated_ = 0;
    capturedA_ = capturedB_ = -1;
}

void Resampler::addRow(const std::uint8_t* row, std::size_t count) {
    if (!row || received_ >= sh_) return;
    const std::int32_t j = received_++;
    // A short row is completed with zero bytes so that later rows stay aligned.
    std::size_t n = std::min(count, sourceRow_.size());
    std::memcpy(sourceRow_.data(), row, n);
    std::memset(sourceRow_.data() + n, 0, sourceRow_.size() - n);

    if (method_ == None) {
        if (written_ >= th_) return;
        std::fill(targetRow_.begin(), targetRow_.end(), 0);
        std::memcpy(targetRow_.data(), sourceRow_.data(), std::min(targetRow_.size(), sourceRow_.size()));
        emit();
        return;
    }
    auto complete = [&] {
        return written_ < th_ && static_cast<std::int64_t>(j + 1) * th_ >= static_cast<std::int64_t>(written_ + 1) * sh_;
    };
    if (method_ == Nearest) {
        while (complete()) emitNearest(sourceRow_.data());
        return;
    }

    unpack(sourceRow_.data(), unpacked_);
    horizontalAverage(unpacked_, averaged_);
    if (method_ == Blend) {
        linearPrev_.swap(linearCur_);
        horizontalLinear(unpacked_, linearCur_);
        double cy = (written_ + 0.5) * static_cast<double>(sh_) / th_ - 0.5;
        std::int32_t y0 = std::clamp(static_cast<std::int32_t>(std::floor(cy)), 0, sh_ - 1);
        if (j == y0) linearA_ = linearCur_, capturedA_ = j;
        if (j == std::min(y0 + 1, sh_ - 1)) linearB_ = linearCur_, capturedB_ = j;
    }
    const double rowsPerTarget = static_cast<double>(sh_) / th_;
    while (written_ < th_) {
        double start = written_ * rowsPerTarget, end = (written_ + 1) * rowsPerTarget;
        double overlap = std::min<double>(j + 1, end) - std::max<double>(j, start);
        if (overlap > 0) {
            for (std::size_t q = 0; q < averaged_.size(); ++q) accumulator_[q] += overlap * averaged_[q];
            accumulated_ += overlap;
        }
        if (!complete()) break;
        emitAveraged(j);
    }
}

void Resampler::finish() {
    std::fill(targetRow_.begin(), targetRow_.end(), 0);
    while (written_ < th_) emit();
}

} // namespace scrivex
