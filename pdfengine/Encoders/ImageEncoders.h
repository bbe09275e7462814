// The image coders an OutputStream runs in its filter modes 3 to 6 and 8: JPEG,
// CCITT Group 3 and Group 4, run-length and JPEG 2000. Each takes one image row per
// write (the CCITT and run-length coders take any number of bytes) and hands its
// output to the stream's raw path, so an encrypted stream encrypts it too.
#pragma once

#include "pdfengine/OutputStream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace scrivex {

struct EncoderSetup {
    FilterMode mode = FilterMode::Raw;  // Dct, CcittG3, CcittG4, RunLength or Jpx
    std::int32_t width = 0;              // pixels
    std::int32_t height = 0;             // rows
    int components = 3;                  // JPEG: 1, 3 or 4; JPEG 2000: 1 or 3
    int quality = 75;                    // 0-100, JPEG and JPEG 2000
};

// Set when a library coder gives up (an image it cannot code); the stream's bytes
// are then no image and the caller must drop them.
struct EncoderStatus {
    bool failed = false;
};

// Null for a mode without a coder of its own or an unusable setup. `status`, when
// given, must outlive the coder.
std::unique_ptr<StreamEncoder> makeImageEncoder(OutputStream& stream, const EncoderSetup& setup,
                                                EncoderStatus* status = nullptr);

// The option text of the JPEG 2000 coder for a quality: "rate=0.80" for 80.
std::string jpeg2000RateOption(int quality);
// The compression ratio the option asks for (raw size / coded size); 0 is lossless.
double jpeg2000Ratio(int quality);

} // namespace scrivex
