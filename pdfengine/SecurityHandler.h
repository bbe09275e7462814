#pragma once
// PDF standard security handler, revision 3: RC4 with a 128-bit file key, the
// owner (O) and user (U) values and the permissions (P) derived as the PDF format
// prescribes, so that every reader opens the documents we write.
//
// Two layers:
//  - free functions that compute one value each; the engine's object-level
//    exports are thin wrappers over the *Export functions at the end;
//  - SecurityHandler, the per-job state (O, P, file key, identifier) that the
//    document writer asks for object keys and for the encryption dictionary.
//
// Passwords are byte strings (the settings carry ANSI text); only their first 32
// bytes count.

#include "pdfengine/Md5.h"
#include "pdfengine/Rc4.h"
#include "pdfengine/SecuritySettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace scrivex {

using PdfFileKey = std::array<uint8_t, 16>;
using PdfPasswordValue = std::array<uint8_t, 32>;  // an O or U value
using PdfIdentifierHalf = std::array<uint8_t, 16>;

// The 32-byte padding string of the standard security handler.
extern const PdfPasswordValue kPasswordPadding;

// Password bytes truncated to 32, completed with the start of the padding string.
PdfPasswordValue PadPassword(std::string_view password);

// The password held in a fixed slot: up to the first NUL, never past the slot and
// never more than 32 bytes.
std::string_view PasswordFromSlot(const char* slot, std::size_t slotSize);

// Security is on when the record exists and either password flag is set.
bool IsSecurityOn(const SecuritySettings* settings);

// The permissions value P (signed, as written after /P).
int32_t ComputePermissions(const SecuritySettings& settings);

// O: keyed by the owner password, or by the user password when the owner password
// is empty; encrypts the padded user password.
PdfPasswordValue ComputeOwnerValue(std::string_view ownerPassword, std::string_view userPassword);

// File key: MD5 over padded user password, O, P (little-endian) and the first
// identifier half, then 50 more MD5 passes.
PdfFileKey ComputeFileKey(std::string_view userPassword, const PdfPasswordValue& ownerValue, int32_t permissions,
                          const PdfIdentifierHalf& firstIdHalf);

// U: MD5 of padding string and identifier half, RC4-encrypted 20 times with the
// file key (XORed with 0..19). Bytes 16-31 are zero: readers compare only the
// first 16 bytes, and anything derived from the cipher state would leak key
// material into the file.
PdfPasswordValue ComputeUserValue(const PdfFileKey& fileKey, const PdfIdentifierHalf& firstIdHalf);

// The RC4 key of one object: MD5 over file key, three low bytes of the object
// number and two low bytes of the generation, all least significant first.
PdfFileKey ObjectKeyBytes(const PdfFileKey& fileKey, uint32_t objectNumber, uint32_t generation);

// Keys `state` (i = j = 0) with the object's key.
void KeyObject(const PdfFileKey& fileKey, uint32_t objectNumber, uint32_t generation, Rc4State& state);

// A PDF literal string body: ( ) \ and the control characters \b \t \n \f \r
// escaped, every other byte unchanged. No parentheses around it.
std::string EscapeLiteralBytes(const uint8_t* data, std::size_t length);

// The encryption dictionary "<<\r\n/Filter /Standard\r\n/R 3\r\n/O (...)\r\n
// /U (...)\r\n/P n\r\n/V 2\r\n/Length 128\r\n>>\r\n", without "obj"/"endobj".
std::string BuildEncryptionDictionary(const PdfPasswordValue& ownerValue, const PdfPasswordValue& userValue,
                                      int32_t permissions);

// Per-job security state. Passwords are used once, when the state is created, and
// not kept: re-keying for a new identifier only needs the MD5 state after the
// first 64 bytes (padded user password and O), which does not reveal the password.
class SecurityHandler {
public:
    // Null when security is off for these settings.
    static std::unique_ptr<SecurityHandler> Create(const SecuritySettings* settings,
                                                   const PdfIdentifierHalf& firstIdHalf);
    ~SecurityHandler();
    SecurityHandler(const SecurityHandler&) = delete;
    SecurityHandler& operator=(const SecurityHandler&) = delete;

    // A new file identifier: the file key is derived again (O and P do not depend
    // on the identifier).
    void SetIdentifier(const PdfIdentifierHalf& firstIdHalf);

    // Replaces the file key (an outside writer derived it for its own identifier).
    void SetFileKey(const PdfFileKey& key) { fileKey_ = key; }

    const PdfPasswordValue& ownerValue() const { return ownerValue_; }
    int32_t permissions() const { return permissions_; }
    const PdfFileKey& fileKey() const { return fileKey_; }
    const PdfIdentifierHalf& identifier() const { return firstIdHalf_; }

    PdfPasswordValue UserValue() const { return ComputeUserValue(fileKey_, firstIdHalf_); }

    // Keys an RC4 state for the strings or stream of one object.
    void KeyObject(uint32_t objectNumber, uint32_t generation, Rc4State& state) const {
        scrivex::KeyObject(fileKey_, objectNumber, generation, state);
    }

    // Encrypts (or decrypts) bytes of one object in place with a fresh object key.
    void Crypt(uint32_t objectNumber, uint32_t generation, uint8_t* data, std::size_t length) const;

    std::string EncryptionDictionary() const {
        return BuildEncryptionDictionary(ownerValue_, UserValue(), permissions_);
    }

private:
    SecurityHandler() = default;

    PdfPasswordValue ownerValue_{};
    int32_t permissions_ = 0;
    PdfFileKey fileKey_{};
    PdfIdentifierHalf firstIdHalf_{};
    Md5 keyPrefix_;  // MD5 state after padded user password and O
};

// Entry points with the exact contracts of the engine's object-level exports.
// Passwords are NUL-terminated byte strings (null counts as empty); a null
// output or required input makes the call do nothing.

// ICCTransferFunction: owner value from owner and user password.
void OwnerValueExport(const char* ownerPassword, const char* userPassword, uint8_t ownerValueOut[32]);
// FlushToMem: file key from user password, O, P and identifier half.
void FileKeyExport(const char* userPassword, const uint8_t ownerValue[32], int32_t permissions,
                   const uint8_t firstIdHalf[16], uint8_t fileKeyOut[16]);
// ICCProfileOperator: user value from a file key and identifier half.
void UserValueExport(const uint8_t fileKey[16], const uint8_t firstIdHalf[16], uint8_t userValueOut[32]);
// TransferCMYK: keys a caller-supplied RC4 state (permutation, i, j) for an object.
void ObjectKeyExport(const uint8_t fileKey[16], int32_t objectNumber, int32_t generation, uint8_t s[256],
                     uint8_t* i, uint8_t* j);
// ImageConverter: one RC4 step over a caller-supplied state; 0 when a pointer is null.
uint8_t Rc4ByteExport(uint8_t s[256], uint8_t* i, uint8_t* j, uint8_t input);

}  // namespace scrivex
