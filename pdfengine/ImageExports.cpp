// The image exports: bitmaps arriving row by row, and the conversion of an image
// file into a one-page document with the list of file types it reads.

#include "pdfengine/Attachments.h"
#include "pdfengine/ExportGuards.h"
#include "pdfengine/ImageBuilder.h"
#include "pdfengine/ImageFile.h"
#include "pdfengine/Job.h"
#include "pdfengine/Scrivex1.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

using namespace scrivex;

namespace {

ImageBuilder& builderOf(JobHandle* h) {
    if (!h->images) h->images = std::make_unique<ImageBuilder>(*h->pages, h->stream->jobNumber());
    return *h->images;
}

// UTF-8 (the file system's text) to UTF-16.
std::u16string utf16Of(const std::string& s) {
    std::u16string out;
    for (std::size_t k = 0; k < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        std::uint32_t cp;
        int extra;
        if (c < 0x80) cp = c, extra = 0;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, extra = 1;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, extra = 2;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, extra = 3;
        else cp = 0xFFFD, extra = 0;
        ++k;
        for (int e = 0; e < extra; ++e, ++k) {
            if (k >= s.size() || (static_cast<unsigned char>(s[k]) & 0xC0) != 0x80) {
                cp = 0xFFFD;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
        }
        if (cp >= 0x10000 && cp <= 0x10FFFF) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp > 0xFFFF ? 0xFFFD : cp);
        }
    }
    return out;
}

void setField(char16_t* slot, std::size_t units, const std::u16string& text) {
    std::size_t n = std::min(text.size(), units - 1);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), slot);
    slot[n] = 0;
}

std::u16string userName() {
    const passwd* pw = getpwuid(geteuid());
    return pw && pw->pw_name ? utf16Of(pw->pw_name) : std::u16string();
}

// Appends a copy of `text` to the caller's list, growing its array by half.
bool appendString(DecoderExtensionList* list, const std::string& text) {
    std::size_t used = list->first ? static_cast<std::size_t>(list->last - list->first) : 0;
    std::size_t capacity = list->first ? static_cast<std::size_t>(list->capacityEnd - list->first) : 0;
    if (used == capacity) {
        std::size_t grown = std::max(capacity + capacity / 2, used + 1);
        auto** array = static_cast<char**>(std::realloc(list->first, grown * sizeof(char*)));
        if (!array) return false;
        list->first = array;
        list->last = array + used;
        list->capacityEnd = array + grown;
    }
    auto* copy = static_cast<char*>(std::calloc(text.size() + 1, 1));
    if (!copy) return false;
    std::memcpy(copy, text.data(), text.size());
    *list->last++ = copy;
    return true;
}

} // namespace

extern "C" {

std::int32_t EndCustomDraw(JobHandle* h, ImageHeader* header, const ImageOptions* colour, const ImageOptions* grey,
                           const ImageOptions* mono) {
    if (!h || !header) return 0;
    guarded(h, [&] { builderOf(h).begin(*header, colour, grey, mono); });
    return 1;
}

void CopyWorkingAreaEx(JobHandle* h, const std::uint8_t* row, std::int32_t count) {
    if (!h || !row || count <= 0 || !h->images) return;
    guarded(h, [&] { h->images->row(row, static_cast<std::size_t>(count)); });
}

void CloseImages(JobHandle* h, const PlacementMatrix* m) {
    if (!h || !h->images) return;
    guarded(h, [&] { h->images->close(m); });
}

void EnumColorDevice(DecoderExtensionList* list) {
    if (!list) return;
    guarded([&] {
        for (const auto& e : decoderExtensions())
            if (!appendString(list, e)) return;
    });
}

void ReleaseGDIPlusEngine(DecoderExtensionList* list) {
    if (!list) return;
    if (list->first)
        for (char** p = list->first; p != list->last; ++p) std::free(*p);
    std::free(list->first);
    list->first = list->last = list->capacityEnd = nullptr;
}

std::int32_t GDIPlusRenderingEx(const char* imagePath, const char* pdfPath) {
    if (!imagePath || !pdfPath || !*imagePath || !*pdfPath) return 0;
    std::int32_t result = 0;
    guarded([&] {
        auto reader = ImageFileReader::open(imagePath);
        if (!reader) return;

        DocInfoRecord info{};
        std::u16string image = utf16Of(imagePath);
        std::size_t slash = image.find_last_of(u'/');
        std::u16string title = slash == std::u16string::npos ? image : image.substr(slash + 1);
        std::size_t dot = title.find_last_of(u'.');
        if (dot != std::u16string::npos && dot > 0) title.resize(dot);
        setField(info.title, std::size(info.title), title);
        setField(info.author, std::size(info.author), userName());
        setField(info.outputPath, std::size(info.outputPath), utf16Of(pdfPath));

        JobHandle* job = InitializePDFFile(&info, 1, 5, 0, 1, 3, "", "", nullptr, 0);
        if (!job) return;
        const std::int32_t w = reader->width(), hgt = reader->height();
        const double pageW = w / reader->resolutionX() * 72, pageH = hgt / reader->resolutionY() * 72;
        BeginNewPage(job, pageW, pageH);
        ImageHeader header{w, hgt, 0, w, hgt, 0, 24, 0};
        ImageOptions colour{}, grey{}, mono{};
        colour.compression = 2;
        colour.quality = 80;
        grey.compression = 1;
        EndCustomDraw(job, &header, &colour, &grey, &mono);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
        bool damaged = false;
        for (std::int32_t y = 0; y < hgt && !damaged; ++y) {
            damaged = !reader->readRow(row.data());
            if (!damaged) CopyWorkingAreaEx(job, row.data(), static_cast<std::int32_t>(row.size()));
        }
        PlacementMatrix m{pageW, 0, 0, pageH, 0, pageH};
        CloseImages(job, &m);
        FinalizeDC(job);
        if (damaged) {
            // A file that breaks off half way is no image: the job is dropped
            // unfinished, which leaves nothing behind (and an older file as it was).
            delete job;
            return;
        }
        result = FreePaintHandler(job);
    });
    return result;
}

} // extern "C"
