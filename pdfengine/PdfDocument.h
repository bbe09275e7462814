// Indirect objects of one PDF file: numbering, offsets, object streams, the
// cross-reference section and the trailer. The file is written in a single pass;
// nothing already written is revisited.
#pragma once

#include "pdfengine/OutputStream.h"
#include "pdfengine/Scrivex1.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scrivex {

// What the document needs from the standard security handler.
class DocumentSecurity : public StreamCipher {
public:
    // Derives the file key again for a new first identifier half.
    virtual void setIdentifier(const std::uint8_t firstHalf[16]) = 0;
    // The encryption dictionary, from "<<" to ">>\r\n".
    virtual std::string dictionary() const = 0;
};

class PdfDocument {
public:
    // An object stream gathers at most this many objects before it is written.
    static constexpr std::size_t kObjectsPerStream = 40;
    // Largest object number a caller may ask for; the classic limit readers keep to.
    static constexpr std::uint32_t kMaxObjects = 8388607;

    PdfDocument(OutputStream& stream, bool objectStreams);
    ~PdfDocument();
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;

    OutputStream& stream() { return stream_; }
    bool objectStreams() const { return objectStreams_; }

    std::uint32_t newObjectNumber();
    std::uint32_t objectCount() const { return static_cast<std::uint32_t>(entries_.size()); }
    // Raises the count; numbers in between stay free until used.
    void reserveObjects(std::uint32_t count);
    bool isAllocated(std::uint32_t n) const { return n >= 1 && n <= objectCount(); }

    // `compressible`: the object may go into an object stream (dictionaries only).
    void beginObject(std::uint32_t n, bool compressible);
    void endObject();

    // The body of a stream whose dictionary has just ended with "stream\r\n".
    // Returns the data start; endStreamData closes the stream and writes its
    // length as object `lengthObject`.
    std::uint64_t beginStreamData(std::uint32_t object, FilterMode mode);
    void endStreamData(std::uint32_t lengthObject, std::uint64_t start);

    void setIdentifier(const std::array<std::uint8_t, 32>& id);
    const std::array<std::uint8_t, 32>& identifier() const { return identifier_; }

    // Takes ownership and installs it as the stream's cipher.
    void setSecurity(std::unique_ptr<DocumentSecurity> security);
    DocumentSecurity* security() const { return security_.get(); }

    void setRootNumber(std::uint32_t n) { root_ = n; }
    void setInfoNumber(std::uint32_t n) { info_ = n; }
    std::uint32_t rootNumber() const { return root_; }
    std::uint32_t infoNumber() const { return info_; }

    void setLocator(void* userData, ObjectLocator locator) {
        locatorData_ = userData;
        locator_ = locator;
    }
    void setMinimumEntries(std::uint32_t count) { minimumEntries_ = count; }

    // Encryption dictionary, pending object stream, cross-reference section and
    // trailer, then the buffered bytes go to the file.
    void finish();

private:
    struct Entry {
        std::uint64_t offset = 0;
        bool used = false;
    };
    struct CapturedObject {
        std::uint32_t number;
        std::vector<std::uint8_t> bytes;
    };
    struct Collector {
        std::uint32_t number = 0;  // assigned when written
        std::vector<CapturedObject> objects;
    };
    struct Location {
        std::uint32_t stream = 0;  // 0: not in an object stream
        std::uint32_t index = 0;
    };

    void writeCollector(Collector& c);
    void writeXrefStream(std::uint32_t encryptNumber);
    void writeXrefTable(std::uint32_t encryptNumber);
    void writeIdLine();
    Location locate(std::uint32_t n, std::uint32_t encryptNumber,
                    const std::vector<Location>& own) const;

    OutputStream& stream_;
    bool objectStreams_;
    std::vector<Entry> entries_;  // entry k-1 describes object k
    std::array<std::uint8_t, 32> identifier_{};
    std::unique_ptr<DocumentSecurity> security_;
    std::uint32_t root_ = 0;
    std::uint32_t info_ = 0;
    void* locatorData_ = nullptr;
    ObjectLocator locator_ = nullptr;
    std::uint32_t minimumEntries_ = 0;
    std::vector<std::unique_ptr<Collector>> collectors_;
    Collector* current_ = nullptr;
    bool capturing_ = false;
};

} // namespace scrivex
