#include "pdfengine/SecurityHandler.h"

#include <algorithm>
#include <cstring>

namespace scrivex {

const PdfPasswordValue kPasswordPadding = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A,
};

namespace {

constexpr int kKeyLength = 16;       // 128-bit RC4
constexpr int kExtraMd5Passes = 50;  // revision 3 strengthening
constexpr int kRc4Passes = 20;       // pass 0 with the key, passes 1..19 with key XOR pass

template <typename T>
void Wipe(T& object) {
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&object);
    for (std::size_t k = 0; k < sizeof object; ++k) p[k] = 0;
}

Md5Digest StrengthenDigest(Md5Digest digest) {
    for (int pass = 0; pass < kExtraMd5Passes; ++pass) digest = Md5::Digest(digest.data(), kKeyLength);
    return digest;
}

// Encrypts `data` in place 20 times: with the key, then with every key byte XORed
// with 1, 2, ... 19, each pass from a fresh RC4 state.
template <std::size_t N>
void TwentyPasses(const uint8_t (&key)[kKeyLength], std::array<uint8_t, N>& data) {
    Rc4State st;
    uint8_t passKey[kKeyLength];
    for (int pass = 0; pass < kRc4Passes; ++pass) {
        for (int k = 0; k < kKeyLength; ++k) passKey[k] = uint8_t(key[k] ^ pass);
        Rc4Init(st, passKey, kKeyLength);
        Rc4Crypt(st, data.data(), data.data(), N);
    }
    Wipe(passKey);
    Rc4Clear(st);
}

void AppendLittleEndian32(Md5& md5, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    md5.Update(bytes, 4);
}

// MD5 state after the padded user password and O: the first 64-byte block of the
// file-key digest.
Md5 FileKeyPrefix(std::string_view userPassword, const PdfPasswordValue& ownerValue) {
    PdfPasswordValue padded = PadPassword(userPassword);
    Md5 md5;
    md5.Update(padded.data(), padded.size());
    md5.Update(ownerValue.data(), ownerValue.size());
    Wipe(padded);
    return md5;
}

PdfFileKey FinishFileKey(Md5 md5, int32_t permissions, const PdfIdentifierHalf& firstIdHalf) {
    AppendLittleEndian32(md5, permissions);
    md5.Update(firstIdHalf.data(), firstIdHalf.size());
    return StrengthenDigest(md5.Final());
}

std::string_view BoundedString(const char* text) {
    if (text == nullptr) return {};
    return std::string_view(text, strnlen(text, 32));
}

}  // namespace

PdfPasswordValue PadPassword(std::string_view password) {
    PdfPasswordValue out;
    const std::size_t used = std::min<std::size_t>(password.size(), 32);
    // An empty password may come with no storage at all.
    if (used > 0) std::memcpy(out.data(), password.data(), used);
    std::memcpy(out.data() + used, kPasswordPadding.data(), 32 - used);
    return out;
}

std::string_view PasswordFromSlot(const char* slot, std::size_t slotSize) {
    return std::string_view(slot, strnlen(slot, std::min<std::size_t>(slotSize, 32)));
}

bool IsSecurityOn(const SecuritySettings* settings) {
    return settings != nullptr && (settings->userPasswordFlag != 0 || settings->ownerPasswordFlag != 0);
}

int32_t ComputePermissions(const SecuritySettings& settings) {
    uint32_t p;
    switch (settings.printing) {
    case 1: p = 0xFFFFF0C4u; break;  // print
    case 2: p = 0xFFFFF8C4u; break;  // print, high-quality print
    default: p = 0xFFFFF0C0u; break;
    }
    switch (settings.changes) {
    case 1: p |= 0x400; break;  // assemble
    case 2: p |= 0x100; break;  // fill in forms
    case 3: p |= 0x120; break;  // fill in forms, annotate
    case 4: p |= 0x5E8; break;  // modify, annotate, fill in forms, assemble
    default: break;
    }
    if (settings.copyAllowed != 0) {
        p |= 0x210;  // copy, extraction for accessibility
    } else if (settings.accessibilityAllowed != 0) {
        p |= 0x200;
    }
    return static_cast<int32_t>(p);
}

PdfPasswordValue ComputeOwnerValue(std::string_view ownerPassword, std::string_view userPassword) {
    PdfPasswordValue padded = PadPassword(ownerPassword.empty() ? userPassword : ownerPassword);
    Md5Digest digest = StrengthenDigest(Md5::Digest(padded.data(), padded.size()));
    uint8_t key[kKeyLength];
    std::memcpy(key, digest.data(), kKeyLength);

    PdfPasswordValue value = PadPassword(userPassword);
    TwentyPasses(key, value);

    Wipe(padded);
    Wipe(digest);
    Wipe(key);
    return value;
}

PdfFileKey ComputeFileKey(std::string_view userPassword, const PdfPasswordValue& ownerValue, int32_t permissions,
                          const PdfIdentifierHalf& firstIdHalf) {
    return FinishFileKey(FileKeyPrefix(userPassword, ownerValue), permissions, firstIdHalf);
}

PdfPasswordValue ComputeUserValue(const PdfFileKey& fileKey, const PdfIdentifierHalf& firstIdHalf) {
    Md5 md5;
    md5.Update(kPasswordPadding.data(), kPasswordPadding.size());
    md5.Update(firstIdHalf.data(), firstIdHalf.size());
    std::array<uint8_t, 16> digest = md5.Final();

    uint8_t key[kKeyLength];
    std::memcpy(key, fileKey.data(), kKeyLength);
    TwentyPasses(key, digest);
    Wipe(key);

    PdfPasswordValue value{};
    std::memcpy(value.data(), digest.data(), digest.size());
    return value;
}

PdfFileKey ObjectKeyBytes(const PdfFileKey& fileKey, uint32_t objectNumber, uint32_t generation) {
    uint8_t material[kKeyLength + 5];
    std::memcpy(material, fileKey.data(), kKeyLength);
    material[16] = uint8_t(objectNumber);
    material[17] = uint8_t(objectNumber >> 8);
    material[18] = uint8_t(objectNumber >> 16);
    material[19] = uint8_t(generation);
    material[20] = uint8_t(generation >> 8);
    // The object key is min(n + 5, 16) bytes of the digest: all 16 for a 128-bit key.
    const Md5Digest digest = Md5::Digest(material, sizeof material);
    Wipe(material);
    return digest;
}

void KeyObject(const PdfFileKey& fileKey, uint32_t objectNumber, uint32_t generation, Rc4State& state) {
    PdfFileKey key = ObjectKeyBytes(fileKey, objectNumber, generation);
    Rc4Init(state, key.data(), key.size());
    Wipe(key);
}

std::string EscapeLiteralBytes(const uint8_t* data, std::size_t length) {
    std::string out;
    out.reserve(length + length / 8);
    for (std::size_t k = 0; k < length; ++k) {
        const char c = static_cast<char>(data[k]);
        switch (c) {
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string BuildEncryptionDictionary(const PdfPasswordValue& ownerValue, const PdfPasswordValue& userValue,
                                      int32_t permissions) {
    std::string d = "<<\r\n/Filter /Standard\r\n/R 3\r\n/O (";
    d += EscapeLiteralBytes(ownerValue.data(), ownerValue.size());
    d += ")\r\n/U (";
    d += EscapeLiteralBytes(userValue.data(), userValue.size());
    d += ")\r\n/P ";
    d += std::to_string(permissions);
    d += "\r\n/V 2\r\n/Length 128\r\n>>\r\n";
    return d;
}

std::unique_ptr<SecurityHandler> SecurityHandler::Create(const SecuritySettings* settings,
                                                         const PdfIdentifierHalf& firstIdHalf) {
    if (!IsSecurityOn(settings)) return nullptr;
    // A password whose flag is clear counts as empty.
    const std::string_view user =
        settings->userPasswordFlag ? PasswordFromSlot(settings->userPassword, sizeof settings->userPassword)
                                   : std::string_view{};
    const std::string_view owner =
        settings->ownerPasswordFlag
            ? PasswordFromSlot(settings->ownerPassword, sizeof settings->ownerPassword - 1)
            : std::string_view{};

    std::unique_ptr<SecurityHandler> h(new SecurityHandler);
    h->ownerValue_ = ComputeOwnerValue(owner, user);
    h->permissions_ = ComputePermissions(*settings);
    h->keyPrefix_ = FileKeyPrefix(user, h->ownerValue_);
    h->SetIdentifier(firstIdHalf);
    return h;
}

SecurityHandler::~SecurityHandler() {
    Wipe(fileKey_);
    keyPrefix_.Clear();
}

void SecurityHandler::SetIdentifier(const PdfIdentifierHalf& firstIdHalf) {
    firstIdHalf_ = firstIdHalf;
    fileKey_ = FinishFileKey(keyPrefix_, permissions_, firstIdHalf_);
}

void SecurityHandler::Crypt(uint32_t objectNumber, uint32_t generation, uint8_t* data, std::size_t length) const {
    Rc4State st;
    KeyObject(objectNumber, generation, st);
    Rc4Crypt(st, data, data, length);
    Rc4Clear(st);
}

void OwnerValueExport(const char* ownerPassword, const char* userPassword, uint8_t ownerValueOut[32]) {
    if (ownerValueOut == nullptr) return;
    const PdfPasswordValue o = ComputeOwnerValue(BoundedString(ownerPassword), BoundedString(userPassword));
    std::memcpy(ownerValueOut, o.data(), o.size());
}

void FileKeyExport(const char* userPassword, const uint8_t ownerValue[32], int32_t permissions,
                   const uint8_t firstIdHalf[16], uint8_t fileKeyOut[16]) {
    if (ownerValue == nullptr || firstIdHalf == nullptr || fileKeyOut == nullptr) return;
    PdfPasswordValue o;
    PdfIdentifierHalf id;
    std::memcpy(o.data(), ownerValue, o.size());
    std::memcpy(id.data(), firstIdHalf, id.size());
    PdfFileKey key = ComputeFileKey(BoundedString(userPassword), o, permissions, id);
    std::memcpy(fileKeyOut, key.data(), key.size());
    Wipe(key);
}

void UserValueExport(const uint8_t fileKey[16], const uint8_t firstIdHalf[16], uint8_t userValueOut[32]) {
    if (fileKey == nullptr || firstIdHalf == nullptr || userValueOut == nullptr) return;
    PdfFileKey key;
    PdfIdentifierHalf id;
    std::memcpy(key.data(), fileKey, key.size());
    std::memcpy(id.data(), firstIdHalf, id.size());
    const PdfPasswordValue u = ComputeUserValue(key, id);
    std::memcpy(userValueOut, u.data(), u.size());
    Wipe(key);
}

void ObjectKeyExport(const uint8_t fileKey[16], int32_t objectNumber, int32_t generation, uint8_t s[256],
                     uint8_t* i, uint8_t* j) {
    if (fileKey == nullptr || s == nullptr || i == nullptr || j == nullptr) return;
    PdfFileKey key;
    std::memcpy(key.data(), fileKey, key.size());
    Rc4State st;
    KeyObject(key, static_cast<uint32_t>(objectNumber), static_cast<uint32_t>(generation), st);
    std::memcpy(s, st.s, sizeof st.s);
    *i = st.i;
    *j = st.j;
    Rc4Clear(st);
    Wipe(key);
}

uint8_t Rc4ByteExport(uint8_t s[256], uint8_t* i, uint8_t* j, uint8_t input) {
    if (s == nullptr || i == nullptr || j == nullptr) return 0;
    return Rc4Step(s, i, j, input);
}

}  // namespace scrivex
