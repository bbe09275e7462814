#include "pdfengine/PdfDocument.h"

#include <algorithm>
#include <cstring>

namespace scrivex {

namespace {

int bytesFor(std::uint64_t value) {
    int w = 1;
    while (w < 8 && value > ((std::uint64_t{1} << (8 * w)) - 1)) ++w;
    return w;
}

void putBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

} // namespace

PdfDocument::PdfDocument(OutputStream& stream, bool objectStreams)
    : stream_(stream), objectStreams_(objectStreams) {
    entries_.reserve(1024);
}

PdfDocument::~PdfDocument() {
    if (stream_.cipher() == security_.get()) stream_.setCipher(nullptr);
}

std::uint32_t PdfDocument::newObjectNumber() {
    if (entries_.size() == entries_.capacity()) entries_.reserve(entries_.size() + 1024);
    entries_.emplace_back();
    return objectCount();
}

void PdfDocument::reserveObjects(std::uint32_t count) {
    count = std::min(count, kMaxObjects);
    if (count > objectCount()) entries_.resize(count);
}

void PdfDocument::beginObject(std::uint32_t n, bool compressible) {
    if (!isAllocated(n)) return;
    Entry& e = entries_[n - 1];
    e.offset = stream_.position();
    e.used = true;
    if (!objectStreams_ || !compressible) {
        stream_.writeInteger(n);
        stream_.write(" 0 obj\r\n");
        return;
    }
    if (!current_) {
        collectors_.push_back(std::make_unique<Collector>());
        current_ = collectors_.back().get();
    }
    current_->objects.push_back({n, {}});
    stream_.beginCapture(&current_->objects.back().bytes);
    capturing_ = true;
}

void PdfDocument::endObject() {
    if (capturing_) {
        stream_.endCapture();
        capturing_ = false;
        if (current_ && current_->objects.size() >= kObjectsPerStream) {
            Collector* full = current_;
            current_ = nullptr;
            writeCollector(*full);
        }
        return;
    }
    stream_.write("endobj\r\n");
}

std::uint64_t PdfDocument::beginStreamData(std::uint32_t object, FilterMode mode) {
    stream_.setFilter(mode);
    stream_.beginEncryptedStream(object, 0);
    return stream_.position();
}

void PdfDocument::endStreamData(std::uint32_t lengthObject, std::uint64_t start) {
    stream_.setFilter(FilterMode::Raw);
    stream_.endEncryptedStream();
    std::uint64_t length = stream_.position() - start;
    stream_.write("\r\nendstream\r\n");
    endObject();
    beginObject(lengthObject, false);
    stream_.writeInteger(static_cast<std::int64_t>(length));
    stream_.write("\r\n");
    endObject();
}

void PdfDocument::setIdentifier(const std::array<std::uint8_t, 32>& id) {
    identifier_ = id;
    if (security_) security_->setIdentifier(identifier_.data());
}

void PdfDocument::setSecurity(std::unique_ptr<DocumentSecurity> security) {
    security_ = std::move(security);
    stream_.setCipher(security_.get());
}

void PdfDocument::writeCollector(Collector& c) {
    c.number = newObjectNumber();
    beginObject(c.number, false);
    stream_.write("<<\r\n/Type /ObjStm\r\n");

    std::string index;
    std::uint64_t offset = 0;
    for (const auto& o : c.objects) {
        index += std::to_string(o.number);
        index += ' ';
        index += std::to_string(offset);
        index += ' ';
        offset += o.bytes.size();
    }
    index += "\r\n";

    stream_.clearMemoryBlock();
    stream_.setFilter(FilterMode::FlateMemory);
    stream_.write(index);
    for (auto& o : c.objects) {
        stream_.write(o.bytes.data(), o.bytes.size());
        std::vector<std::uint8_t>().swap(o.bytes);
    }
    stream_.setFilter(FilterMode::Raw);

    stream_.writeFormatted("/Length %zu\r\n/N %zu\r\n/Filter /FlateDecode\r\n/First %zu\r\n>>\r\nstream\r\n",
                           stream_.memoryBlock().size(), c.objects.size(), index.size());
    stream_.beginEncryptedStream(c.number, 0);
    stream_.writeRaw(stream_.memoryBlock().data(), stream_.memoryBlock().size());
    stream_.endEncryptedStream();
    stream_.clearMemoryBlock();
    stream_.write("\r\nendstream\r\n");
    endObject();
}

void PdfDocument::writeIdLine() {
    stream_.write("/ID [<");
    for (int k = 0; k < 16; ++k) stream_.writeFormatted("%02X", identifier_[k]);
    stream_.write("><");
    for (int k = 16; k < 32; ++k) stream_.writeFormatted("%02X", identifier_[k]);
    stream_.write(">]\r\n");
}

PdfDocument::Location PdfDocument::locate(std::uint32_t n, std::uint32_t encryptNumber,
                                          const std::vector<Location>& own) const {
    // The encryption dictionary must stay readable before anything is decrypted.
    if (n == encryptNumber) return {};
    if (locator_) {
        std::int32_t stream = 0, index = 0, defer = 0;
        std::uint8_t found = locator_(locatorData_, static_cast<std::int32_t>(n), &stream, &index, &defer);
        if (defer == 0) {
            if (found && stream > 0 && index >= 0)
                return {static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(index)};
            return {};
        }
    }
    return n < own.size() ? own[n] : Location{};
}

void PdfDocument::finish() {
    std::uint32_t encryptNumber = 0;
    if (security_) {
        encryptNumber = newObjectNumber();
        beginObject(encryptNumber, false);
        // Dictionary text is never encrypted; readers need this one to decrypt the rest.
        stream_.write(security_->dictionary());
        endObject();
    }
    if (objectStreams_) {
        if (current_) {
            Collector* last = current_;
            current_ = nullptr;
            writeCollector(*last);
        }
        writeXrefStream(encryptNumber);
    } else {
        writeXrefTable(encryptNumber);
    }
    stream_.flush();
}

void PdfDocument::writeXrefStream(std::uint32_t encryptNumber) {
    std::uint64_t xrefOffset = stream_.position();
    std::uint32_t self = newObjectNumber();
    std::uint32_t n = std::max(objectCount(), minimumEntries_);

    // Where each of our own captured objects ended up.
    std::vector<Location> own(static_cast<std::size_t>(objectCount()) + 1);
    std::vector<bool> isCollector(static_cast<std::size_t>(n) + 1, false);
    for (const auto& c : collectors_) {
        if (c->number <= n) isCollector[c->number] = true;
        for (std::size_t k = 0; k < c->objects.size(); ++k) {
            std::uint32_t num = c->objects[k].number;
            if (num < own.size() && c->number != 0) own[num] = {c->number, static_cast<std::uint32_t>(k)};
        }
    }

    std::vector<Location> where(static_cast<std::size_t>(n) + 1);
    std::uint64_t maxField2 = 0;
    std::uint32_t maxField3 = 255;
    for (std::uint32_t k = 1; k <= n; ++k) {
        Location loc = isCollector[k] ? Location{} : locate(k, encryptNumber, own);
        where[k] = loc;
        if (loc.stream) {
            maxField2 = std::max<std::uint64_t>(maxField2, loc.stream);
            maxField3 = std::max(maxField3, loc.index);
        } else if (k <= objectCount() && entries_[k - 1].used) {
            maxField2 = std::max(maxField2, entries_[k - 1].offset);
        }
    }
    int w2 = bytesFor(maxField2);
    int w3 = bytesFor(maxField3);

    stream_.writeFormatted("%u 0 obj\r\n<<\r\n/Type /XRef\r\n/Size %u\r\n/Root %u 0 R\r\n", self, n + 1, root_);
    if (info_ > 0) stream_.writeFormatted("/Info %u 0 R\r\n", info_);
    if (encryptNumber) stream_.writeFormatted("/Encrypt %u 0 R\r\n", encryptNumber);
    stream_.writeFormatted("/W[1 %d %d]\r\n", w2, w3);
    writeIdLine();

    std::vector<std::uint8_t> table;
    table.reserve((static_cast<std::size_t>(n) + 1) * static_cast<std::size_t>(1 + w2 + w3));
    auto entry = [&](int type, std::uint64_t f2, std::uint64_t f3) {
        table.push_back(static_cast<std::uint8_t>(type));
        putBigEndian(table, f2, w2);
        putBigEndian(table, f3, w3);
    };
    entry(0, 0, 255);
    for (std::uint32_t k = 1; k <= n; ++k) {
        if (where[k].stream) entry(2, where[k].stream, where[k].index);
        else if (k > objectCount() || !entries_[k - 1].used) entry(0, 0, 255);
        else entry(1, entries_[k - 1].offset, 0);
    }

    // Outside any encrypted stream, so the table goes out in clear as readers expect.
    stream_.clearMemoryBlock();
    stream_.setFilter(FilterMode::FlateMemory);
    stream_.write(table.data(), table.size());
    stream_.setFilter(FilterMode::Raw);
    stream_.writeFormatted("/Length %zu\r\n/Filter/FlateDecode\r\n>>\r\nstream\r\n", stream_.memoryBlock().size());
    stream_.writeRaw(stream_.memoryBlock().data(), stream_.memoryBlock().size());
    stream_.clearMemoryBlock();
    stream_.write("\r\nendstream\r\nendobj\r\n");
    stream_.writeFormatted("startxref\r\n%llu\r\n%%%%EOF\r\n", static_cast<unsigned long long>(xrefOffset));
}

void PdfDocument::writeXrefTable(std::uint32_t encryptNumber) {
    std::uint64_t xrefOffset = stream_.position();
    std::uint32_t count = objectCount();
    stream_.writeFormatted("xref\r\n0 %u\r\n", count + 1);
    stream_.write("0000000000 65535 f \n");
    char line[32];
    for (std::uint32_t k = 1; k <= count; ++k) {
        const Entry& e = entries_[k - 1];
        if (!e.used) {
            stream_.write("0000000000 65535 f \n");
        } else {
            std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(e.offset));
            stream_.write(line, std::strlen(line));
        }
    }
    stream_.writeFormatted("trailer\r\n<<\r\n/Size %u\r\n/Root %u 0 R\r\n", count + 1, root_);
    if (info_ > 0) stream_.writeFormatted("/Info %u 0 R\r\n", info_);
    if (encryptNumber) stream_.writeFormatted("/Encrypt %u 0 R\r\n", encryptNumber);
    writeIdLine();
    stream_.writeFormatted(">>\r\nstartxref\r\n%llu\r\n%%%%EOF\r\n", static_cast<unsigned long long>(xrefOffset));
}

} // namespace scrivex
