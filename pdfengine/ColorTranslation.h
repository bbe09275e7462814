// How colours reach the page: the job's colour mode and, for the ICC-based modes,
// the translation and the profile the document embeds.
#pragma once

#include "pdfengine/Scrivex1.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace scrivex {

enum ColorMode : int {
    DeviceRgbMode = 0,     // plain /DeviceRGB
    DisplayProfileMode = 1, // /Cs1 over the display profile, colours unchanged
    RgbProfileMode = 2,     // /Cs1 over a chosen RGB profile, colours translated
    CmykProfileMode = 3,    // /Cs1 over a chosen CMYK profile, colours translated
};

// The colour manager as the page and image writers see it.
class ColorTranslation {
public:
    virtual ~ColorTranslation() = default;
    virtual std::array<std::uint8_t, 3> toRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) const = 0;
    virtual std::array<std::uint8_t, 4> toCmyk(std::uint8_t r, std::uint8_t g, std::uint8_t b) const = 0;
    // Rows of 3-byte RGB pixels, into 3-byte RGB (rgbRow) or 4-byte CMYK (cmykRow).
    virtual void rgbRow(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out) const {
        for (std::size_t k = 0; k < pixels; ++k, rgb += 3, out += 3) {
            auto c = toRgb(rgb[0], rgb[1], rgb[2]);
            out[0] = c[0], out[1] = c[1], out[2] = c[2];
        }
    }
    virtual void cmykRow(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out) const {
        for (std::size_t k = 0; k < pixels; ++k, rgb += 3, out += 4) {
            auto c = toCmyk(rgb[0], rgb[1], rgb[2]);
            out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = c[3];
        }
    }
    // The profile embedded as the document's ICC colour space.
    virtual const std::vector<std::uint8_t>& profileBytes() const = 0;
};

struct ColorContext {
    int mode = DeviceRgbMode;
    std::uint32_t colourSpaceNumber = 0;  // the one-element ICCBased array, "/Cs1"
    std::uint32_t iccNumber = 0;          // the embedded profile stream
    const ColorTranslation* translation = nullptr;

    bool iccBased() const { return mode != DeviceRgbMode; }
    int components() const { return mode == CmykProfileMode ? 4 : 3; }

    // The components of a COLORREF in the document's colour space, 0..1.
    int componentsOf(ColorRef colour, double out[4]) const {
        std::uint8_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
        if (mode == CmykProfileMode && translation) {
            auto c = translation->toCmyk(r, g, b);
            for (int k = 0; k < 4; ++k) out[k] = c[k] / 255.0;
            return 4;
        }
        if (mode == RgbProfileMode && translation) {
            auto c = translation->toRgb(r, g, b);
            r = c[0];
            g = c[1];
            b = c[2];
        }
        out[0] = r / 255.0;
        out[1] = g / 255.0;
        out[2] = b / 255.0;
        return 3;
    }
};

} // namespace scrivex
