// A finished PDF (a job that reached the print server as PDF) given the
// printer's settings without drawing it again: the document information, the
// attachments and the encryption of the settings record are applied with
// libqpdf and the pages are kept as they are.
#pragma once

#include "printer/interface/PdfDevMode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace scrivex::cups {

// Texts for the document information; each fills only a field the PDF leaves
// empty, except the producer, which is always this printer ("Scrivex PDF" when
// left empty here), as in a file printed from a program.
struct JobDocument {
    std::string title;    // UTF-8
    std::string author;
    std::string creator;
    std::string producer;
};

struct PassThroughResult {
    std::string pdf;
    std::string error;            // empty on success
    std::string attachmentError;  // set when an attachment could not be used; names it and why
};

// Bytes an attachment may hold unless the caller says otherwise.
inline constexpr std::uint64_t DefaultAttachmentLimit = 100ull << 20;

// The PDF `input` with the record's settings applied. Attachments are read
// with the caller's rights; one that cannot be read, is not a regular file or
// is larger than `attachmentLimit` fails the job rather than silently leaving
// it out.
PassThroughResult applySettings(const std::string& input, const PdfDevMode& record, const JobDocument& document,
                                std::uint64_t attachmentLimit = DefaultAttachmentLimit);

// True when the record asks for encryption: a password is set.
bool encrypts(const PdfDevMode& record);

}  // namespace scrivex::cups
