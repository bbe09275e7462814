/*
 * Applies a print record's settings to a finished PDF held in memory, without touching its pages.
 * applySettings first reads every attachment named in the settings pool, and stops on the first
 * one that fails. It then opens the input with qpdf, fills empty document-information fields, sets
 * the producer, embeds the attachments and writes the result to memory. The output gets R6
 * encryption when encrypts finds a password. Exceptions from qpdf are caught and returned as text
 * in the result, not thrown.
 */
#include "printer/cups/PassThrough.h"

#include "printer/cups/JobFiles.h"
#include "printer/interface/Scrivex2.h"
#include "printer/interface/Utf16.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <cstring>
#include <exception>

namespace scrivex::cups {

namespace {

// A password slot is a fixed char array that need not end in a NUL. strnlen stops at the first NUL
// but never reads past the slot's size or 32 bytes, whichever is smaller, so a full 40-byte slot
// gives a 32-character password.
std::string password(const char* slot, std::size_t size) { return {slot, strnlen(slot, std::min<std::size_t>(size, 32))}; }

// The pool string holds paths, each closed by a NUL, and an empty entry ends the list: u"a\0b\0\0"
// gives "a" and "b". A path that utf8Of cannot convert is skipped.
std::vector<std::string> attachmentsOf(const PdfSettings& s) {
    std::vector<std::string> paths;
    const std::u16string all = PoolMultiString(s, PoolEntry::Attachments);
    std::size_t start = 0;
    for (std::size_t at = 0; at < all.size(); ++at) {
        if (all[at] != u'\0') continue;
        if (at == start) break;
        if (auto path = utf8Of(all.substr(start, at - start))) paths.push_back(*path);
        start = at + 1;
    }
    return paths;
}

}  // namespace

// A password counts only when its flag is set and its slot holds text; a set flag with an empty
// slot does not encrypt.
bool encrypts(const PdfDevMode& r) {
    const SecuritySettings& s = r.settings.security;
    return (s.userPasswordFlag && !password(s.userPassword, sizeof s.userPassword).empty()) ||
           (s.ownerPasswordFlag && !password(s.ownerPassword, sizeof s.ownerPassword).empty());
}

PassThroughResult applySettings(const std::string& input, const PdfDevMode& record, const JobDocument& document,
                                std::uint64_t attachmentLimit) {
    PassThroughResult result;
    // The attachments first: each must be a regular file of bounded size the
    // job's user can read, so a pipe or a device can never hold the job up.
    std::vector<std::pair<std::string, std::string>> attachments;
    for (const std::string& path : attachmentsOf(record.settings)) {
        UserFile file = readUserFile(path, attachmentLimit);
        // Both error fields carry the reason, and the return comes before qpdf opens the input, so
        // a failed attachment yields no PDF at all.
        if (!file.error.empty()) {
            result.error = result.attachmentError = file.error;
            return result;
        }
        // The attachment keeps only its file name: "/home/u/report.txt" becomes "report.txt".
        // Without a slash, rfind gives npos, npos + 1 wraps to 0, and the whole path is used.
        attachments.emplace_back(path.substr(path.rfind('/') + 1), std::move(file.bytes));
    }
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("job", input.data(), input.size());

        QPDFObjectHandle trailer = pdf.getTrailer();
        QPDFObjectHandle info = trailer.getKey("/Info");
        // A missing or malformed /Info entry is replaced by a new indirect dictionary, so the put
        // calls below always have somewhere to write.
        if (!info.isDictionary()) {
            info = pdf.makeIndirectObject(QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        }
        auto put = [&](const char* key, const std::string& value) {
            // What the application wrote about its document stays; only gaps are filled.
            QPDFObjectHandle old = info.getKey(key);
            // A field is replaced when the new value is non-empty and the old entry is not a
            // non-empty string; an existing empty title or a non-string entry is therefore
            // overwritten.
            if (!value.empty() && !(old.isString() && !old.getUTF8Value().empty()))
                info.replaceKey(key, QPDFObjectHandle::newUnicodeString(value));
        };
        put("/Title", document.title);
        put("/Author", document.author);
        put("/Creator", document.creator);
        // The file is this printer's work, whatever program made the job's pages.
        info.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(
                                         document.producer.empty() ? *utf8Of(ProducerName) : document.producer));

        QPDFEmbeddedFileDocumentHelper files(pdf);
        for (const auto& [name, bytes] : attachments) {
            auto stream = QPDFEFStreamObjectHelper::createEFStream(pdf, bytes);
            // Embedded files are keyed by name, so of two attachments with the same file name the
            // later one replaces the earlier.
            files.replaceEmbeddedFile(name, QPDFFileSpecObjectHelper::createFileSpec(pdf, name, stream));
        }

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setObjectStreamMode(record.settings.objectStreams ? qpdf_o_generate : qpdf_o_preserve);
        if (encrypts(record)) {
            const SecuritySettings& s = record.settings.security;
            std::string user = s.userPasswordFlag ? password(s.userPassword, sizeof s.userPassword) : "";
            std::string owner = s.ownerPasswordFlag ? password(s.ownerPassword, sizeof s.ownerPassword) : "";
            // With no owner password the owner key is built from the user password.
            if (owner.empty()) owner = user;  // as the engine keys the owner value
            // Without an owner password the permissions are not restricted.
            const bool restricted = s.ownerPasswordFlag != 0;
            // Unrestricted files use 4, which grants every change below. 1 allows assembly only; 2
            // allows form filling; 3 allows annotations and forms plus form filling; 4 allows
            // everything.
            const int changes = restricted ? s.changes : 4;
            qpdf_r3_print_e print = !restricted || s.printing == 2 ? qpdf_r3p_full
                                    : s.printing == 1             ? qpdf_r3p_low
                                                                  : qpdf_r3p_none;
            const bool extract = !restricted || s.copyAllowed;
            // Accessibility extraction is also granted when copying is allowed. The final true
            // encrypts the metadata too.
            writer.setR6EncryptionParameters(user.c_str(), owner.c_str(),
                                             !restricted || s.accessibilityAllowed || s.copyAllowed, extract,
                                             changes == 1 || changes == 4, changes == 3 || changes == 4,
                                             changes >= 2, changes == 4, print, true);
        }
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        // The writer's buffer is copied into the result string, so the result does not depend on
        // the writer's lifetime.
        result.pdf.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
    } catch (const std::exception& e) {
        result.error = e.what();
    }
    return result;
}

}  // namespace scrivex::cups
