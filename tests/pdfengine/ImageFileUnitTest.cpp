// The image-file readers on small files built here: exact pixels for each format
// and layout, and every cut-short copy refused or broken off, never wrong.

#include "pdfengine/ImageFile.h"

#include "ImageFileFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace scrivex;
using namespace imagefixtures;
namespace fs = std::filesystem;

namespace {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "imagefile-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path write(const std::string& name, const Bytes& bytes, std::size_t length) const {
        fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
        return p;
    }

private:
    fs::path path_;
};

enum class Outcome { Refused, BrokeOff, Whole };

// Opens the file and reads every row; `rgb` receives what was read.
Outcome readAll(const fs::path& path, Bytes& rgb, int& width, int& height) {
    auto reader = ImageFileReader::open(path.string());
    if (!reader) return Outcome::Refused;
    width = reader->width(), height = reader->height();
    rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
    for (int y = 0; y < height; ++y)
        if (!reader->readRow(rgb.data() + static_cast<std::size_t>(y) * width * 3)) return Outcome::BrokeOff;
    Bytes extra(static_cast<std::size_t>(width) * 3);
    EXPECT_FALSE(reader->readRow(extra.data())) << "a row past the last";
    return Outcome::Whole;
}

std::string firstDifference(const ImageFixture& f, const Bytes& rgb) {
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            std::size_t at = (static_cast<std::size_t>(y) * f.width + x) * 3;
            if (!std::equal(rgb.begin() + at, rgb.begin() + at + 3, f.rgb.begin() + at)) {
                char text[120];
                std::snprintf(text, sizeof text, "(%d, %d): got %d %d %d, want %d %d %d", x, y, rgb[at], rgb[at + 1],
                              rgb[at + 2], f.rgb[at], f.rgb[at + 1], f.rgb[at + 2]);
                return text;
            }
        }
    return "";
}

} // namespace

TEST(ImageFileReaders, EachLayoutDecodesToExactPixels) {
    ScratchDir dir;
    for (const ImageFixture& f : newFormatFixtures()) {
        SCOPED_TRACE(f.name);
        Bytes rgb;
        int w = 0, h = 0;
        ASSERT_EQ(readAll(dir.write("image", f.file, f.file.size()), rgb, w, h), Outcome::Whole);
        ASSERT_EQ(w, f.width);
        ASSERT_EQ(h, f.height);
        EXPECT_EQ(firstDifference(f, rgb), "");
    }
}

TEST(ImageFileReaders, CutShortFilesAreRefusedOrBreakOffNeverWrong) {
    ScratchDir dir;
    for (const ImageFixture& f : newFormatFixtures()) {
        for (std::size_t length = 0; length < f.file.size(); ++length) {
            SCOPED_TRACE(f.name + ", cut to " + std::to_string(length) + " of " + std::to_string(f.file.size()));
            Bytes rgb;
            int w = 0, h = 0;
            Outcome o = readAll(dir.write("cut", f.file, length), rgb, w, h);
            if (length + f.spare < f.file.size()) {
                ASSERT_NE(o, Outcome::Whole);
            } else if (o == Outcome::Whole) {
                ASSERT_EQ(w, f.width);
                ASSERT_EQ(h, f.height);
                ASSERT_EQ(firstDifference(f, rgb), "");
            }
        }
    }
}
