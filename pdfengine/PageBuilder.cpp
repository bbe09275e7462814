#include "pdfengine/PageBuilder.h"

#include "pdfengine/NumberFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace scrivex {

namespace {

// Enough for six numbers and an operator.
constexpr std::size_t kLineBuffer = 6 * (kNumberBufferSize + 1) + 32;

} // namespace

PageBuilder::PageBuilder(PdfDocument& doc, const ColorContext& colour)
    : doc_(doc), out_(doc.stream()), colour_(colour), root_(doc.newObjectNumber()) {}

PageBuilder::~PageBuilder() {
    // A page left open must not leave the stream writing into freed memory.
    if (page_ && page_->deferred) out_.endCapture();
}

bool PageBuilder::beginPage(double width, double height) {
    if (page_) return false;
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return false;
    page_ = std::make_unique<PageContent>();
    page_->width = width;
    page_->height = height;
    page_->pageNumber = doc_.newObjectNumber();
    page_->contentsNumber = doc_.newObjectNumber();
    page_->lengthNumber = doc_.newObjectNumber();
    pages_.push_back(page_->pageNumber);
    // Pages are compressed on the worker's thread while the next ones are drawn.
    if (!out_.capturing() && out_.filter() == FilterMode::Raw && worker()) {
        page_->deferred = true;
        collected_.clear();
        out_.beginCapture(&collected_, OutputStream::kOneShotLimit, [this] { spillContent(); });
        return true;
    }
    beginContentObject();
    return true;
}

FlateWorker* PageBuilder::worker() {
    if (!worker_ && !workerFailed_) {
        worker_ = FlateWorker::create(out_.jobNumber());
        workerFailed_ = !worker_;
    }
    return worker_.get();
}

void PageBuilder::beginContentObject() {
    doc_.beginObject(page_->contentsNumber, false);
    out_.write("<<\r\n/Length ");
    out_.writeReference(page_->lengthNumber);
    out_.write("\r\n/Filter /FlateDecode\r\n>>\r\nstream\r\n");
    page_->start = doc_.beginStreamData(page_->contentsNumber, FilterMode::Flate);
}

void PageBuilder::spillContent() {
    out_.endCapture();
    page_->deferred = false;
    std::vector<std::uint8_t> bytes;
    bytes.swap(collected_);
    beginContentObject();
    out_.write(bytes.data(), bytes.size());
}

void PageBuilder::writeDeferredContents() {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::vector<std::uint8_t> block;
    for (const PendingContent& p : pending_) {
        worker_->wait(*p.ticket);
        const FlateWorker::Ticket& t = *p.ticket;
        // Bytes the worker could not make lose the page: the job fails.
        if (t.failed) out_.fail(t.error);
        doc_.beginObject(p.contentsNumber, false);
        out_.write("<<\r\n/Length ");
        out_.writeReference(p.lengthNumber);
        out_.write("\r\n/Filter /FlateDecode\r\n>>\r\nstream\r\n");
        out_.beginEncryptedStream(p.contentsNumber, 0);
        std::uint64_t copied = 0;
        if (t.size > 0 && out_.copyFromFile(worker_->spool().fd(), t.offset, t.size)) copied = t.size;
        while (copied < t.size) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(t.size - copied, kBlock));
            block.resize(n);
            if (!worker_->spool().read(t.offset + copied, block.data(), n)) {
                out_.fail(EIO);
                break;
            }
            out_.writeRaw(block.data(), n);
            copied += n;
        }
        out_.endEncryptedStream();
        out_.write("\r\nendstream\r\n");
        doc_.endObject();
        doc_.beginObject(p.lengthNumber, false);
        out_.writeInteger(static_cast<std::int64_t>(copied));
        out_.write("\r\n");
        doc_.endObject();
    }
    pending_.clear();
}

void PageBuilder::writeNumbers(std::initializer_list<double> values, std::string_view op) {
    char line[kLineBuffer];
    char* p = line;
    bool first = true;
    for (double v : values) {
        if (!first) *p++ = ' ';
        first = false;
        p += formatNumber(p, v, 5);
    }
    std::memcpy(p, op.data(), op.size());
    p += op.size();
    out_.write(line, static_cast<std::size_t>(p - line));
}

void PageBuilder::moveTo(double x, double y) {
    if (page_) writeNumbers({x, page_->height - y}, " m\r\n");
}

void PageBuilder::lineTo(double x, double y) {
    if (page_) writeNumbers({x, page_->height - y}, " l\r\n");
}

void PageBuilder::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    if (!page_) return;
    const double h = page_->height;
    writeNumbers({x1, h - y1, x2, h - y2, x3, h - y3}, " c\r\n");
}

void PageBuilder::rectangle(double x, double y, double w, double h) {
    if (page_) writeNumbers({x, page_->height - y, w, -h}, " re\r\n");
}

void PageBuilder::op(std::string_view text) {
    if (page_) out_.write(text);
}

void PageBuilder::transform(const PlacementMatrix& m) {
    if (page_) writeNumbers({m.a, m.b, m.c, m.d, m.e, m.f}, " cm\r\n");
}

void PageBuilder::lineStyle(const PenStyle& pen) {
    if (!page_) return;
    out_.writeFormatted("%d j %d J\r\n", pen.join, pen.cap);
    if (pen.join == JoinMiter) writeNumbers({pen.miterLimit}, " M\r\n");
    writeNumbers({pen.width}, " w\r\n");
    if (pen.dashCount > 0 && pen.dashes) {
        // A dash array of absurd length is a broken record, not a pattern.
        constexpr std::int32_t kMaxDashes = 256;
        std::int32_t n = std::min(pen.dashCount, kMaxDashes);
        out_.write("[ ");
        for (std::int32_t k = 0; k < n; ++k) writeNumbers({pen.dashes[k]}, " ");
        out_.write("] ");
        writeNumbers({pen.dashPhase}, " d\r\n");
    }
}

void PageBuilder::writeColour(ColorRef colour, bool stroke) {
    double c[4];
    int n = colour_.componentsOf(colour, c);
    if (!colour_.iccBased()) {
        writeNumbers({c[0], c[1], c[2]}, stroke ? " RG\r\n" : " rg\r\n");
        return;
    }
    out_.write(stroke ? "/Cs1 CS " : "/Cs1 cs ");
    if (n == 4) writeNumbers({c[0], c[1], c[2], c[3]}, stroke ? " SCN\r\n" : " scn\r\n");
    else writeNumbers({c[0], c[1], c[2]}, stroke ? " SCN\r\n" : " scn\r\n");
}

void PageBuilder::fillColour(ColorRef colour) {
    if (page_) writeColour(colour, false);
}

void PageBuilder::strokeColour(ColorRef colour) {
    if (page_) writeColour(colour, true);
}

void PageBuilder::useFont(const FontRef& font) {
    if (!page_) return;
    for (const auto& f : page_->fonts)
        if (f.objectNumber == font.objectNumber) return;
    page_->fonts.push_back(font);
}

void PageBuilder::useImage(const ImageResource* image) {
    if (!page_ || !image) return;
    for (const auto* i : page_->images)
        if (i->objectNumber() == image->objectNumber()) return;
    page_->images.push_back(image);
}

ImageResource* PageBuilder::keepImage(std::unique_ptr<ImageResource> image) {
    if (!image) return nullptr;
    for (const auto& kept : images_)
        if (kept->sameAs(*image)) return kept.get();
    image->setResourceNumber(nextImageResourceNumber());
    image->setObjectNumber(doc_.newObjectNumber());
    images_.push_back(std::move(image));
    return images_.back().get();
}

void PageBuilder::patternFill(const PatternBitmap& bitmap, bool uncoloured, ColorRef colour) {
    if (!page_ || !ImageResource::usable(bitmap)) return;
    // An image mask has one bit per pixel; deeper brushes are painted in their own colours.
    if (bitmap.bitsPerPixel != 1) uncoloured = false;

    const auto* base = reinterpret_cast<const std::uint8_t*>(&bitmap);
    const std::size_t paletteBytes = static_cast<std::size_t>(bitmap.paletteCount) * 4;
    const std::uint8_t* palette = base + sizeof(BitmapHeader);
    const std::uint8_t* rows = palette + paletteBytes;
    const std::size_t stride = ImageResource::paddedRowBytes(bitmap);
    const std::size_t used = (static_cast<std::size_t>(bitmap.sourceWidth) * bitmap.bitsPerPixel + 7) / 8;

    auto pattern = std::make_unique<PatternResource>();
    pattern->uncoloured = uncoloured;
    if (uncoloured) {
        std::size_t total = sizeof(BitmapHeader) + paletteBytes + stride * bitmap.sourceHeight;
        pattern->bitmap.assign(base, base + total);
    } else {
        pattern->image = keepImage(ImageResource::fromBitmap(nextImageResourceNumber(), bitmap, palette, rows, colour_));
        if (!pattern->image) return;
    }

    const PatternResource* chosen = nullptr;
    for (const auto& p : patterns_) {
        if (p->uncoloured != uncoloured) continue;
        if (!uncoloured) {
            if (p->image->resourceNumber() == pattern->image->resourceNumber()) chosen = p.get();
        } else {
            const auto& other = *reinterpret_cast<const BitmapHeader*>(p->bitmap.data());
            if (other.bitsPerPixel != bitmap.bitsPerPixel || other.sourceWidth != bitmap.sourceWidth ||
                other.sourceHeight != bitmap.sourceHeight)
                continue;
            const std::uint8_t* a = p->bitmap.data() + sizeof(BitmapHeader) + static_cast<std::size_t>(other.paletteCount) * 4;
            bool same = true;
            for (std::int32_t y = 0; same && y < bitmap.sourceHeight; ++y)
                same = std::memcmp(a + y * stride, rows + y * stride, used) == 0;
            if (same) chosen = p.get();
        }
        if (chosen) break;
    }
    if (!chosen) {
        pattern->resourceNumber = static_cast<int>(patterns_.size()) + 1;
        pattern->objectNumber = doc_.newObjectNumber();
        patterns_.push_back(std::move(pattern));
        chosen = patterns_.back().get();
    }

    if (std::find(page_->patterns.begin(), page_->patterns.end(), chosen) == page_->patterns.end())
        page_->patterns.push_back(chosen);

    char name[32];
    std::snprintf(name, sizeof name, "/P%d scn\r\n", chosen->resourceNumber);
    if (!uncoloured) {
        out_.write("/Pattern cs\r\n");
        out_.write(name);
        return;
    }
    out_.write("/Cs2 cs\r\n");
    double c[4];
    int n = colour_.componentsOf(colour, c);
    char line[kLineBuffer];
    char* p = line;
    for (int k = 0; k < n; ++k) {
        p += formatNumber(p, c[k], 5);
        *p++ = ' ';
    }
    out_.write(line, static_cast<std::size_t>(p - line));
    out_.write(name);
}

bool PageBuilder::endPage() {
    if (!page_) return false;
    PageContent& pg = *page_;
    if (pg.deferred) {
        out_.endCapture();
        std::vector<std::uint8_t> bytes;
        bytes.swap(collected_);
        pending_.push_back({pg.contentsNumber, pg.lengthNumber, worker_->submit(std::move(bytes), false)});
    } else {
        doc_.endStreamData(pg.lengthNumber, pg.start);
    }

    doc_.beginObject(pg.pageNumber, true);
    out_.writeFormatted("<<\r\n/Type /Page\r\n/Parent %u 0 R\r\n/Resources\r\n<<\r\n/ProcSet [ /PDF ", root_);
    if (!pg.fonts.empty()) out_.write("/Text ");
    bool greyImage = false, colourImage = false, indexedImage = false;
    for (const auto* i : pg.images) {
        if (i->grey()) greyImage = true;
        else if (i->hasPalette()) indexedImage = true;
        else colourImage = true;
    }
    if (greyImage) out_.write("/ImageB ");
    if (colourImage) out_.write("/ImageC ");
    if (indexedImage) out_.write("/ImageI ");
    out_.write("]\r\n");

    if (!pg.fonts.empty()) {
        out_.write("/Font\r\n<<\r\n");
        for (const auto& f : pg.fonts) out_.writeFormatted("/TT%d %u 0 R\r\n", f.resourceNumber, f.objectNumber);
        out_.write(">>\r\n");
    }
    if (!pg.images.empty()) {
        out_.write("/XObject\r\n<<\r\n");
        for (const auto* i : pg.images) out_.writeFormatted("/Im%d %u 0 R\r\n", i->resourceNumber(), i->objectNumber());
        out_.write(">>\r\n");
    }

    bool coloured = false, uncoloured = false;
    for (const auto* p : pg.patterns) (p->uncoloured ? uncoloured : coloured) = true;
    std::uint32_t patternSpace = 0;
    if (colour_.iccBased() || coloured || uncoloured) {
        out_.write("/ColorSpace\r\n<<\r\n");
        if (colour_.iccBased()) out_.writeFormatted("/Cs1 %u 0 R\r\n", colour_.colourSpaceNumber);
        if (coloured) out_.write("/Cs0 /Pattern\r\n");
        if (uncoloured) {
            patternSpace = doc_.newObjectNumber();
            out_.writeFormatted("/Cs2 %u 0 R\r\n", patternSpace);
        }
        out_.write(">>\r\n");
    }
    if (!pg.patterns.empty()) {
        out_.write("/Pattern\r\n<<\r\n");
        for (const auto* p : pg.patterns) out_.writeFormatted("/P%d %u 0 R\r\n", p->resourceNumber, p->objectNumber);
        out_.write(">>\r\n");
    }
    out_.writeFormatted(">>\r\n/Contents %u 0 R\r\n/MediaBox[ 0 0 ", pg.contentsNumber);
    writeNumbers({pg.width, pg.height}, " ]\r\n>>\r\n");
    doc_.endObject();

    if (patternSpace) {
        doc_.beginObject(patternSpace, true);
        if (colour_.iccBased()) out_.writeFormatted("[/Pattern %u 0 R ]\r\n", colour_.colourSpaceNumber);
        else out_.write("[/Pattern /DeviceRGB]\r\n");
        doc_.endObject();
    }
    page_.reset();
    return true;
}

void PageBuilder::writePageTree() {
    // Written even without pages: the catalog always names it.
    doc_.beginObject(root_, true);
    out_.write("<<\r\n/Kids[ ");
    for (std::uint32_t n : pages_) {
        out_.writeReference(n);
        out_.put(' ');
    }
    out_.writeFormatted("]\r\n/Count %zu\r\n/Type /Pages\r\n>>\r\n", pages_.size());
    doc_.endObject();
}

void PageBuilder::writeColourSpace() {
    if (!colour_.iccBased() || !colour_.translation) return;
    const auto& profile = colour_.translation->profileBytes();
    if (profile.empty()) return;
    doc_.beginObject(colour_.colourSpaceNumber, true);
    out_.writeFormatted("[/ICCBased %u 0 R]", colour_.iccNumber);
    doc_.endObject();

    std::uint32_t length = doc_.newObjectNumber();
    doc_.beginObject(colour_.iccNumber, false);
    out_.writeFormatted("<</Length %u 0 R/Filter/FlateDecode/N %d>>stream\r\n", length, colour_.components());
    std::uint64_t start = doc_.beginStreamData(colour_.iccNumber, FilterMode::Flate);
    out_.write(profile.data(), profile.size());
    doc_.endStreamData(length, start);
}

void PageBuilder::writeImages() {
    for (const auto& img : images_) img->write(doc_, colour_);
}

void PageBuilder::writePatterns() {
    for (const auto& p : patterns_)
        if (p->objectNumber) writePattern(*p);
}

void PageBuilder::writePattern(const PatternResource& p) {
    std::uint32_t length = doc_.newObjectNumber();
    doc_.beginObject(p.objectNumber, false);
    out_.writeFormatted("<<\r\n/Type/Pattern\r\n/Filter/FlateDecode\r\n/Length %u 0 R\r\n/PaintType %d\r\n", length,
                        p.uncoloured ? 2 : 1);
    out_.write("/Matrix[1.92 0 0 -0.96 144.6 222.99]\r\n/PatternType 1\r\n/XStep 1\r\n/YStep 1\r\n"
               "/TilingType 1\r\n/BBox[0 0 1 1]\r\n/Resources\r\n<<\r\n/ProcSet [ /PDF ");
    if (p.uncoloured) {
        out_.write("/ImageB  ]\r\n>>\r\n");
    } else {
        out_.write(p.image->procSet());
        out_.writeFormatted(" ]\r\n/XObject\r\n<<\r\n/Im%d %u 0 R\r\n>>\r\n>>\r\n", p.image->resourceNumber(),
                            p.image->objectNumber());
    }
    out_.write(">>\r\nstream\r\n");
    std::uint64_t start = doc_.beginStreamData(p.objectNumber, FilterMode::Flate);
    out_.write("q\r\n1 0 0 -1 0 1 cm\r\n");
    if (p.uncoloured) {
        const auto& h = *reinterpret_cast<const BitmapHeader*>(p.bitmap.data());
        out_.writeFormatted("BI\r\n/BPC %d\r\n/H %d\r\n/W %d\r\n/IM true\r\nID\r", h.bitsPerPixel, h.sourceHeight,
                            h.sourceWidth);
        const std::size_t stride = ImageResource::paddedRowBytes(h);
        const std::size_t used = (static_cast<std::size_t>(h.sourceWidth) * h.bitsPerPixel + 7) / 8;
        const std::uint8_t* rows = p.bitmap.data() + sizeof(BitmapHeader) + static_cast<std::size_t>(h.paletteCount) * 4;
        for (std::int32_t y = 0; y < h.sourceHeight; ++y) out_.write(rows + y * stride, used);
        out_.write("\rEI\r\n");
    } else {
        out_.writeFormatted("/Im%d Do\r\n", p.image->resourceNumber());
    }
    out_.write("Q\r\n");
    doc_.endStreamData(length, start);
}

} // namespace scrivex
