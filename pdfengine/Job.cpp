#include "pdfengine/Job.h"

#include "pdfengine/PdfDate.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "pdfengine/Attachments.h"
#include "pdfengine/ColorManager.h"
#include "pdfengine/FontResource.h"
#include "pdfengine/ImageBuilder.h"
#include "pdfengine/Md5.h"
#include "pdfengine/Rc4.h"
#include "pdfengine/SecurityHandler.h"

namespace scrivex {

// The colour manager as the page and image writers use it.
class JobColour : public ColorTranslation {
public:
    ColorManager manager;

    std::array<std::uint8_t, 3> toRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        return manager.TranslateRGB(r, g, b);
    }
    std::array<std::uint8_t, 4> toCmyk(std::uint8_t r, std::uint8_t g, std::uint8_t b) const override {
        return manager.TranslateToCMYK(r, g, b);
    }
    const std::vector<std::uint8_t>& profileBytes() const override { return manager.EmbeddedProfile(); }
    // Image rows go through the bitmap translations.
    void rgbRow(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out) const override {
        std::vector<std::uint8_t> quads = toQuads(rgb, pixels);
        std::vector<std::uint8_t> done = manager.TranslateBitmap(quads.data(), pixels, 1);
        for (std::size_t k = 0; k < pixels && k * 4 + 3 < done.size(); ++k) std::memcpy(out + k * 3, &done[k * 4 + 1], 3);
    }
    void cmykRow(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* out) const override {
        std::vector<std::uint8_t> quads = toQuads(rgb, pixels);
        std::vector<std::uint8_t> done = manager.TranslateBitmapToCMYK(quads.data(), pixels);
        std::memcpy(out, done.data(), std::min(done.size(), pixels * 4));
    }

private:
    static std::vector<std::uint8_t> toQuads(const std::uint8_t* rgb, std::size_t pixels) {
        std::vector<std::uint8_t> quads(pixels * 4, 0);
        for (std::size_t k = 0; k < pixels; ++k) std::memcpy(&quads[k * 4 + 1], rgb + k * 3, 3);
        return quads;
    }
};

// The standard security handler as the writer uses it: one RC4 key stream per
// object, continued across the chunks of a stream.
class StandardSecurity : public DocumentSecurity {
public:
    explicit StandardSecurity(std::unique_ptr<SecurityHandler> handler) : handler_(std::move(handler)) {}
    ~StandardSecurity() override { Rc4Clear(state_); }

    void keyForObject(std::uint32_t number, std::uint32_t generation) override {
        handler_->KeyObject(number, generation, state_);
    }
    void apply(std::uint8_t* bytes, std::size_t count) override { Rc4Crypt(state_, bytes, bytes, count); }
    void setIdentifier(const std::uint8_t firstHalf[16]) override {
        PdfIdentifierHalf id;
        std::copy(firstHalf, firstHalf + 16, id.begin());
        handler_->SetIdentifier(id);
    }
    std::string dictionary() const override { return handler_->EncryptionDictionary(); }
    SecurityHandler& handler() { return *handler_; }

private:
    std::unique_ptr<SecurityHandler> handler_;
    Rc4State state_{};
};

SecurityHandler* JobHandle::securityHandler() {
    auto* s = static_cast<StandardSecurity*>(document->security());
    return s ? &s->handler() : nullptr;
}

namespace {

void writeInformation(JobHandle& job, const DocInfoRecord& info) {
    PdfDocument& doc = *job.document;
    OutputStream& out = *job.stream;
    std::uint32_t n = doc.newObjectNumber();
    doc.setInfoNumber(n);
    doc.beginObject(n, false);
    std::string date = formatPdfDate(localTimeOf(engineTime()));
    out.write("<<\r\n/ModDate ");
    out.writeTextString(date, n, 0);
    out.write("\r\n/CreationDate ");
    out.writeTextString(date, n, 0);
    struct Field {
        const char* key;
        std::u16string_view text;
    } fields[] = {
        {"\r\n/Title", fieldOf(info.title, std::size(info.title))},
        {"\r\n/Subject", fieldOf(info.subject, std::size(info.subject))},
        {"\r\n/Author", fieldOf(info.author, std::size(info.author))},
        {"\r\n/Keywords", fieldOf(info.keywords, std::size(info.keywords))},
        {"\r\n/Creator", fieldOf(info.creator, std::size(info.creator))},
        {"\r\n/Producer", fieldOf(info.producer, std::size(info.producer))},
    };
    for (const auto& f : fields) {
        if (f.text.empty()) continue;
        out.write(f.key);
        out.writeUnicodeText(f.text, n, 0);
    }
    out.write("\r\n>>\r\n");
    doc.endObject();
}

} // namespace

std::u16string_view fieldOf(const char16_t* slot, std::size_t units) {
    std::size_t n = 0;
    while (n < units && slot[n] != 0) ++n;
    return {slot, n};
}

std::string pdfHeader(std::int32_t minorVersion) {
    int digit = ((minorVersion % 10) + 10) % 10;
    std::string h = "%PDF-1.";
    h += static_cast<char>('0' + digit);
    h += "\r%\xE2\xE3\xCF\xD3\r\n";
    return h;
}

std::array<std::uint8_t, 32> fileIdentifier(std::u16string_view path, std::int64_t seconds,
                                            std::uint32_t headerLength) {
    std::array<std::uint8_t, 32> id{};
    std::string bytes;
    bytes.reserve(path.size() * 2 + 10);
    for (char16_t u : path) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%010lld", static_cast<long long>(seconds));
    bytes += text;

    // The runtime generator's first value for this seed.
    std::uint32_t x = headerLength;
    x = x * 214013u + 2531011u;
    std::snprintf(text, sizeof text, "%08d", static_cast<int>((x >> 16) & 0x7FFF));
    Md5Digest first = Md5::Digest(bytes.data(), bytes.size());
    Md5Digest second = Md5::Digest(text);
    std::copy(first.begin(), first.end(), id.begin());
    std::copy(second.begin(), second.end(), id.begin() + 16);
    return id;
}

JobHandle::~JobHandle() {
    fonts.reset();
    images.reset();
    pages.reset();
    document.reset();
    stream.reset();
    colourManager.reset();
    // A job never finished leaves nothing behind.
    file.Abandon();
}

JobHandle* JobHandle::open(const JobSettings& s) {
    if (!s.info) return nullptr;
    std::u16string_view path = fieldOf(s.info->outputPath, std::size(s.info->outputPath));
    if (path.empty()) return nullptr;
    auto job = std::make_unique<JobHandle>();
    if (!job->file.Open(utf8Of(path))) return nullptr;
    job->stream = std::make_unique<OutputStream>(job->file.Descriptor(), s.jobNumber);
    std::string header = pdfHeader(s.minorVersion);
    job->stream->write(header);

    job->document = std::make_unique<PdfDocument>(*job->stream, s.objectStreams);
    auto id = fileIdentifier(path, engineTime(), static_cast<std::uint32_t>(job->stream->position()));
    job->document->setIdentifier(id);
    PdfIdentifierHalf firstHalf;
    std::copy(id.begin(), id.begin() + 16, firstHalf.begin());
    if (auto handler = SecurityHandler::Create(s.security, firstHalf))
        job->document->setSecurity(std::make_unique<StandardSecurity>(std::move(handler)));

    if (s.fullDocument) {
        job->catalogNumber = job->document->newObjectNumber();
        job->document->setRootNumber(job->catalogNumber);
    }

    // A profile that cannot be found or used leaves the job in device RGB, so that
    // pages never name a colour space the document does not carry.
    job->colourManager = std::make_unique<JobColour>();
    ColorContext colour;
    colour.mode = job->colourManager->manager.Setup(s.colourMode, s.intent, s.rgbProfile, s.cmykProfile);
    colour.translation = job->colourManager.get();
    job->pages = std::make_unique<PageBuilder>(*job->document, colour);
    if (colour.mode != DeviceRgbMode) {
        colour.colourSpaceNumber = job->document->newObjectNumber();
        colour.iccNumber = job->document->newObjectNumber();
        job->pages->setColour(colour);
    }
    job->fonts = std::make_unique<FontList>(*job->document, *job->pages);

    if (s.fullDocument) writeInformation(*job, *s.info);
    job->fullDocument = s.fullDocument ? 1 : 0;
    return job.release();
}

bool JobHandle::beginPage(double width, double height) {
    return pages->beginPage(width, height);
}

bool JobHandle::finalizePage() {
    if (!pages->pageOpen()) return false;
    if (saveDepth > 0) {
        pages->op("Q\r\n");
        --saveDepth;
    }
    return pages->endPage();
}

int JobHandle::error() const {
    return stream && stream->failed() ? stream->error() : 0;
}

bool JobHandle::finish() {
    try {
        finishDocument();
    } catch (const std::bad_alloc&) {
        stream->fail(ENOMEM);
    }
    if (stream->failed()) file.Fail(std::error_code(stream->error(), std::generic_category()));
    return file.Commit();
}

void JobHandle::finishDocument() {
    // A page or a caller's object left open would swallow everything after it.
    if (images) images->abandon();
    if (pages->pageOpen()) pages->endPage();
    if (callerObjectOpen) {
        document->endObject();
        callerObjectOpen = false;
    }
    pages->writeDeferredContents();
    if (fullDocument) {
        pages->writePageTree();
        fonts->writeAll();
        pages->writeColourSpace();
        pages->writeImages();
        pages->writePatterns();
        AttachmentSet files(attachments);
        std::uint32_t names = files.empty() ? 0 : document->newObjectNumber();
        document->beginObject(catalogNumber, false);
        stream->writeFormatted("<<\r\n/Pages %u 0 R\r\n/Type /Catalog\r\n", pages->pageTreeRoot());
        if (names) stream->writeFormatted("/PageMode/UseAttachments\r\n/Names %u 0 R\r\n", names);
        stream->write(">>\r\n");
        document->endObject();
        files.write(*document, names);
    }
    document->finish();
}

} // namespace scrivex
