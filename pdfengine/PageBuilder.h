// Page content: one content stream and one page object per page, the colour,
// path and state operators drawn into it, and the document-wide resources the
// pages share (tiling patterns and their images; fonts and images placed by the
// text and image writers).
#pragma once

#include "pdfengine/ColorTranslation.h"
#include "pdfengine/ImageResource.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/Scrivex1.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace scrivex {

// A font as pages refer to it: "/TT<resource number>".
struct FontRef {
    int resourceNumber;
    std::uint32_t objectNumber;
};

struct PatternResource {
    std::uint32_t objectNumber = 0;
    bool uncoloured = false;
    int resourceNumber = 0;
    std::vector<std::uint8_t> bitmap;  // uncoloured: header, palette and rows
    ImageResource* image = nullptr;    // coloured
};

struct PageContent {
    std::uint32_t pageNumber = 0;
    std::uint32_t contentsNumber = 0;
    std::uint32_t lengthNumber = 0;
    std::uint64_t start = 0;
    // The content is collected whole and compressed by the worker; its object is
    // written at the end of the document.
    bool deferred = false;
    double width = 0;
    double height = 0;
    std::vector<FontRef> fonts;
    std::vector<const ImageResource*> images;
    std::vector<const PatternResource*> patterns;
};

class PageBuilder {
public:
    PageBuilder(PdfDocument& doc, const ColorContext& colour);
    ~PageBuilder();

    std::uint32_t pageTreeRoot() const { return root_; }
    const ColorContext& colour() const { return colour_; }
    void setColour(const ColorContext& colour) { colour_ = colour; }
    bool pageOpen() const { return page_ != nullptr; }
    double pageHeight() const { return page_ ? page_->height : 0; }
    std::size_t pageCount() const { return pages_.size(); }

    // false when a page is already open or the size is unusable.
    bool beginPage(double width, double height);
    // Closes the content stream and writes the page object; false without a page.
    bool endPage();

    // Path construction and painting; every y is measured from the top.
    void moveTo(double x, double y);
    void lineTo(double x, double y);
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
    void rectangle(double x, double y, double w, double h);
    // A bare operator line such as "h", "f*", "W n", "q".
    void op(std::string_view text);
    void transform(const PlacementMatrix& m);
    void lineStyle(const PenStyle& pen);
    void fillColour(ColorRef colour);
    void strokeColour(ColorRef colour);
    // Selects a tiling pattern made from the bitmap as fill colour.
    void patternFill(const PatternBitmap& bitmap, bool uncoloured, ColorRef colour);

    // Raw content for the text and image writers.
    OutputStream& content() { return doc_.stream(); }
    void useFont(const FontRef& font);
    void useImage(const ImageResource* image);

    // The document's images: an image equal to a kept one is dropped and the kept
    // one returned; otherwise it is kept and receives an object number.
    ImageResource* keepImage(std::unique_ptr<ImageResource> image);
    int nextImageResourceNumber() const { return static_cast<int>(images_.size()) + 1; }
    const std::vector<std::unique_ptr<ImageResource>>& images() const { return images_; }

    // The job's compression worker, made on first use; null when none can be had.
    FlateWorker* worker();

    // The content streams the worker compressed, in page order; before the end of
    // any document.
    void writeDeferredContents();

    // End of a full document: page tree, ICC colour space, images, patterns.
    void writePageTree();
    void writeColourSpace();
    void writeImages();
    void writePatterns();

private:
    void beginContentObject();
    // A page's content grown past what is collected in memory: its object is begun
    // here and the rest goes through the stream's own Flate filter.
    void spillContent();
    void writeNumbers(std::initializer_list<double> values, std::string_view op);
    void writeColour(ColorRef colour, bool stroke);
    void writePattern(const PatternResource& p);

    PdfDocument& doc_;
    OutputStream& out_;
    ColorContext colour_;
    std::uint32_t root_;
    std::unique_ptr<PageContent> page_;
    std::vector<std::uint32_t> pages_;
    // Declared before everything that may hold its tickets, so it goes last.
    std::unique_ptr<FlateWorker> worker_;
    bool workerFailed_ = false;
    std::vector<std::uint8_t> collected_;  // the open page's content, while deferred
    struct PendingContent {
        std::uint32_t contentsNumber;
        std::uint32_t lengthNumber;
        std::shared_ptr<FlateWorker::Ticket> ticket;
    };
    std::vector<PendingContent> pending_;
    std::vector<std::unique_ptr<ImageResource>> images_;
    std::vector<std::unique_ptr<PatternResource>> patterns_;
};

} // namespace scrivex
