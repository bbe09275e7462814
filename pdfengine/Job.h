// One engine job: the output file, its stream, the document and the page builder,
// plus the drawing state the graphics driver sets between calls.
#pragma once

#include "pdfengine/ColorTranslation.h"
#include "pdfengine/OutputStream.h"
#include "pdfengine/PageBuilder.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/Scrivex1.h"
#include "platform/SafeFile.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace scrivex {

class ImageBuilder;
class JobColour;  // the job's colour manager behind ColorTranslation
class FontList;
class SecurityHandler;

struct JobSettings {
    const DocInfoRecord* info = nullptr;
    bool fullDocument = true;
    std::int32_t minorVersion = 4;
    std::int32_t jobNumber = 0;
    std::int32_t colourMode = DeviceRgbMode;
    std::int32_t intent = 0;
    std::string rgbProfile;
    std::string cmykProfile;
    const SecuritySettings* security = nullptr;
    bool objectStreams = false;
};

// Header "%PDF-1.<digit>\r%<4 high bytes>\r\n".
std::string pdfHeader(std::int32_t minorVersion);

// File identifier: MD5 of the path (UTF-16LE) and the time, then MD5 of the first
// value of the runtime generator seeded with the header length.
std::array<std::uint8_t, 32> fileIdentifier(std::u16string_view path, std::int64_t seconds,
                                            std::uint32_t headerLength);

// A UTF-16 field of a fixed-size slot, up to its NUL or the end of the slot.
std::u16string_view fieldOf(const char16_t* slot, std::size_t units);

} // namespace scrivex

struct scrivex::JobHandle {
    // The document goes to a temporary file beside the output path and takes
    // the path's place only when it ends whole; an existing file stays until then.
    rugolens::SafeFileWriter file;
    std::unique_ptr<OutputStream> stream;
    std::unique_ptr<PdfDocument> document;
    std::unique_ptr<JobColour> colourManager;
    std::unique_ptr<PageBuilder> pages;
    std::unique_ptr<FontList> fonts;
    std::int32_t uncolouredPattern = 0;
    ColorRef patternColour = 0;
    std::int32_t boldSimulation = 0;
    std::int32_t italicSimulation = 0;
    std::int32_t saveDepth = 0;
    std::int32_t fullDocument = 0;

    std::uint32_t catalogNumber = 0;
    std::vector<std::u16string> attachments;
    std::unique_ptr<ImageBuilder> images;  // the image arriving row by row
    bool callerObjectOpen = false;       // between GDIPlusHook and ReleaseDC
    std::array<std::uint8_t, 16> callerFileKey{};  // FlushToMem without document security

    ~JobHandle();

    // Opens the file and writes the header and, for a full document, the
    // information dictionary; null when the file cannot be created.
    static JobHandle* open(const JobSettings& settings);
    // Ends the document and closes the file. False when any write of the job
    // failed (a full disk, no memory for a stream): the file is then removed
    // and whatever was at the output path before stays.
    bool finish();
    // The job's first failure (an errno value), 0 while everything worked.
    int error() const;

    // The document's security handler, null when the document is not encrypted.
    SecurityHandler* securityHandler();

    bool beginPage(double width, double height);
    void finishDocument();
    bool finalizePage();
};
