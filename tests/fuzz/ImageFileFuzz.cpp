// Image files reach the engine by path from whoever prints. Whatever their bytes,
// opening one must give a null reader or a reader of sane size whose rows stay
// inside their buffer, and a small one must convert to a document or fail cleanly.
//
// Input: the image file itself. The readers open paths, so each input is written
// to one scratch file first.
#include "pdfengine/ImageFile.h"
#include "pdfengine/Scrivex1.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace scrivex;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Rows read per input at most (width times rows): decoders that must take an
// image whole have done that work at open already.
constexpr std::uint64_t kPixelBudget = std::uint64_t{1} << 22;
// Only images this small also go through the whole conversion.
constexpr std::uint64_t kConvertPixels = 64 * 64;

struct Scratch {
    std::string dir, image, pdf;
    Scratch() {
        char pattern[] = "/tmp/image-file-fuzz-XXXXXX";
        Check(mkdtemp(pattern) != nullptr);
        dir = pattern;
        image = dir + "/input";
        pdf = dir + "/output.pdf";
    }
    ~Scratch() {
        ::unlink(image.c_str());
        ::unlink(pdf.c_str());
        ::rmdir(dir.c_str());
    }
};

const Scratch& scratch() {
    static const Scratch s;
    return s;
}

bool writeInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch& s = scratch();
    if (!writeInput(s.image, data, size)) return 0;
    std::uint64_t pixels = 0;
    if (auto reader = ImageFileReader::open(s.image)) {
        const std::int32_t w = reader->width(), h = reader->height();
        Check(w >= 1 && h >= 1 && w <= ImageFileReader::kMaxSide && h <= ImageFileReader::kMaxSide);
        Check(reader->resolutionX() > 0 && reader->resolutionY() > 0);
        pixels = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
        // A guard byte past the row catches a reader writing beyond w * 3 bytes.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3 + 1, 0);
        row.back() = 0xA5;
        std::int32_t y = 0;
        for (std::uint64_t done = 0; y < h && done + static_cast<std::uint64_t>(w) <= kPixelBudget; ++y, done += w)
            if (!reader->readRow(row.data())) break;
        Check(row.back() == 0xA5);
        if (y == h) Check(!reader->readRow(row.data()));
    }
    if (pixels != 0 && pixels <= kConvertPixels) {
        GDIPlusRenderingEx(s.image.c_str(), s.pdf.c_str());
        ::unlink(s.pdf.c_str());
    }
    ::unlink(s.image.c_str());
    return 0;
}
