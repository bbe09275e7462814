#include "pdfengine/SecurityHandler.h"

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace scrivex;

namespace {

SecuritySettings Settings(const char* user, const char* owner, uint8_t printing = 0, uint8_t changes = 0,
                          int32_t copy = 0, int32_t accessibility = 0) {
    SecuritySettings s;
    std::memset(&s, 0, sizeof s);
    if (user != nullptr) {
        s.userPasswordFlag = 1;
        std::strncpy(s.userPassword, user, sizeof s.userPassword - 1);
    }
    if (owner != nullptr) {
        s.ownerPasswordFlag = 1;
        std::strncpy(s.ownerPassword, owner, sizeof s.ownerPassword - 1);
    }
    s.printing = printing;
    s.changes = changes;
    s.copyAllowed = copy;
    s.accessibilityAllowed = accessibility;
    return s;
}

PdfIdentifierHalf Id(uint8_t seed) {
    PdfIdentifierHalf id;
    for (int k = 0; k < 16; ++k) id[k] = uint8_t(seed * 31 + k * 7);
    return id;
}

std::string Str(const uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }
template <std::size_t N>
std::string Str(const std::array<uint8_t, N>& a) {
    return Str(a.data(), N);
}

}  // namespace

TEST(SecuritySettingsRecord, FieldsSitAtTheirByteOffsets) {
    // Fill the 88 bytes as the settings pages store them and read them back
    // through the struct.
    uint8_t raw[88] = {};
    raw[0] = 1;
    std::memcpy(raw + 4, "user", 5);
    raw[40] = 1;
    std::memcpy(raw + 44, "owner", 6);
    raw[77] = 2;
    raw[78] = 4;
    raw[80] = 1;
    raw[84] = 1;
    SecuritySettings s;
    std::memcpy(&s, raw, sizeof s);
    EXPECT_EQ(s.userPasswordFlag, 1);
    EXPECT_STREQ(s.userPassword, "user");
    EXPECT_EQ(s.ownerPasswordFlag, 1);
    EXPECT_STREQ(s.ownerPassword, "owner");
    EXPECT_EQ(s.printing, 2);
    EXPECT_EQ(s.changes, 4);
    EXPECT_EQ(s.copyAllowed, 1);
    EXPECT_EQ(s.accessibilityAllowed, 1);
}

TEST(Permissions, FromSettings) {
    struct Case {
        uint8_t printing, changes;
        int32_t copy, accessibility;
        int32_t p;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, -3904},
        {1, 0, 0, 0, -3900},
        {2, 0, 0, 0, -1852},
        {7, 0, 0, 0, -3904},  // unknown printing value counts as none
        {0, 1, 0, 0, int32_t(0xFFFFF0C0u | 0x400)},
        {0, 2, 0, 0, int32_t(0xFFFFF0C0u | 0x100)},
        {0, 3, 0, 0, int32_t(0xFFFFF0C0u | 0x120)},
        {0, 4, 0, 0, int32_t(0xFFFFF0C0u | 0x5E8)},
        {0, 9, 0, 0, -3904},
        {0, 0, 1, 0, int32_t(0xFFFFF0C0u | 0x210)},
        {0, 0, 1, 1, int32_t(0xFFFFF0C0u | 0x210)},
        {0, 0, 0, 1, int32_t(0xFFFFF0C0u | 0x200)},
        {2, 4, 1, 1, int32_t(0xFFFFF8C4u | 0x5E8 | 0x210)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComputePermissions(Settings("u", nullptr, c.printing, c.changes, c.copy, c.accessibility)), c.p)
            << int(c.printing) << "/" << int(c.changes) << "/" << c.copy << "/" << c.accessibility;
    }
}

TEST(Passwords, PaddingTruncationAndSlots) {
    const PdfPasswordValue empty = PadPassword("");
    EXPECT_EQ(empty, kPasswordPadding);
    const PdfPasswordValue abc = PadPassword("abc");
    EXPECT_EQ(Str(abc.data(), 3), "abc");
    EXPECT_EQ(Str(abc.data() + 3, 29), Str(kPasswordPadding.data(), 29));
    // Only the first 32 bytes count.
    const std::string long40(40, 'x');
    EXPECT_EQ(PadPassword(long40), PadPassword(long40.substr(0, 32)));
    EXPECT_EQ(ComputeOwnerValue(long40, long40 + "y"), ComputeOwnerValue(long40.substr(0, 32), long40.substr(0, 32)));

    // A slot without its terminator is read to its end and never past 32 bytes.
    SecuritySettings s;
    std::memset(&s, 'p', sizeof s);
    EXPECT_EQ(PasswordFromSlot(s.userPassword, sizeof s.userPassword), std::string(32, 'p'));
    EXPECT_EQ(PasswordFromSlot(s.ownerPassword, 5), std::string(5, 'p'));
}

TEST(SecurityOn, OnlyWithAPasswordFlag) {
    EXPECT_FALSE(IsSecurityOn(nullptr));
    SecuritySettings restricted = Settings(nullptr, nullptr, 0, 0, 0, 0);
    std::strcpy(restricted.userPassword, "ignored");  // flag 0: not a password
    EXPECT_FALSE(IsSecurityOn(&restricted));
    EXPECT_EQ(SecurityHandler::Create(&restricted, Id(1)), nullptr);

    SecuritySettings emptyUser = Settings("", nullptr);
    EXPECT_TRUE(IsSecurityOn(&emptyUser));
    SecuritySettings ownerOnly = Settings(nullptr, "own");
    EXPECT_TRUE(IsSecurityOn(&ownerOnly));
}

// libqpdf computes the same values from the PDF format's algorithms; agreeing
// with it over many passwords pins O, the file key, U and the object keys.
TEST(StandardHandler, AgreesWithAnIndependentImplementation) {
    struct Case {
        const char* user;
        const char* owner;
        int32_t p;
    };
    const std::vector<Case> cases = {
        {"", "", -3904},
        {"user", "owner", -1852},
        {"", "owner only", -3900},
        {"same", "", int32_t(0xFFFFF0C0u | 0x5E8 | 0x210)},
        {"exactly thirty-two bytes long!!!", "0123456789abcdef0123456789abcdef", -3904},
        {"\xB2\xE2\xCA\xD4 gbk", "(paren\\slash)", -3904},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto& c = cases[n];
        const PdfIdentifierHalf id = Id(uint8_t(n));
        const std::string id1 = Str(id);

        std::string qO, qU;
        QPDF::compute_encryption_O_U(c.user, c.owner, 2, 3, 16, c.p, true, id1, qO, qU);
        const PdfPasswordValue O = ComputeOwnerValue(c.owner, c.user);
        ASSERT_EQ(Str(O), qO) << "O, case " << n;

        const PdfFileKey key = ComputeFileKey(c.user, O, c.p, id);
        const QPDF::EncryptionData data(2, 3, 16, c.p, qO, qU, "", "", "", id1, true);
        ASSERT_EQ(Str(key), QPDF::compute_encryption_key(c.user, data)) << "file key, case " << n;

        const PdfPasswordValue U = ComputeUserValue(key, id);
        EXPECT_EQ(Str(U.data(), 16), qU.substr(0, 16)) << "U, case " << n;
        EXPECT_EQ(Str(U.data() + 16, 16), std::string(16, '\0')) << "U tail, case " << n;

        for (uint32_t obj : {1u, 255u, 65536u, 0x123456u}) {
            for (uint32_t gen : {0u, 1u, 65535u}) {
                EXPECT_EQ(Str(ObjectKeyBytes(key, obj, gen)),
                          QPDF::compute_data_key(Str(key), int(obj), int(gen), false, 2, 3))
                    << "object " << obj << " " << gen;
            }
        }
    }
}

TEST(StandardHandler, OwnerValueFallsBackToUserPassword) {
    EXPECT_EQ(ComputeOwnerValue("", "secret"), ComputeOwnerValue("secret", "secret"));
    EXPECT_NE(ComputeOwnerValue("other", "secret"), ComputeOwnerValue("secret", "secret"));
}

TEST(SecurityHandlerState, DerivesFromSettingsAndRekeysForANewIdentifier) {
    const SecuritySettings s = Settings("user", "owner", 2, 1, 1, 0);
    auto h = SecurityHandler::Create(&s, Id(1));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->ownerValue(), ComputeOwnerValue("owner", "user"));
    EXPECT_EQ(h->permissions(), ComputePermissions(s));
    EXPECT_EQ(h->fileKey(), ComputeFileKey("user", h->ownerValue(), h->permissions(), Id(1)));

    // Same settings and identifier: same key (documents written twice agree).
    EXPECT_EQ(SecurityHandler::Create(&s, Id(1))->fileKey(), h->fileKey());

    h->SetIdentifier(Id(2));
    EXPECT_EQ(h->fileKey(), ComputeFileKey("user", h->ownerValue(), h->permissions(), Id(2)));
    EXPECT_EQ(h->UserValue(), ComputeUserValue(h->fileKey(), Id(2)));

    // A password whose flag is clear is empty even if its slot holds text.
    SecuritySettings ownerOnly = Settings(nullptr, "owner");
    std::strcpy(ownerOnly.userPassword, "stale");
    auto o = SecurityHandler::Create(&ownerOnly, Id(1));
    EXPECT_EQ(o->ownerValue(), ComputeOwnerValue("owner", ""));
    EXPECT_EQ(o->fileKey(), ComputeFileKey("", o->ownerValue(), o->permissions(), Id(1)));
}

TEST(SecurityHandlerState, CryptRoundTripsPerObject) {
    const SecuritySettings s = Settings("u", "o");
    auto h = SecurityHandler::Create(&s, Id(3));
    std::string text = "BT /F1 12 Tf (Ra 0.812) Tj ET";
    std::string data = text;
    h->Crypt(4, 0, reinterpret_cast<uint8_t*>(data.data()), data.size());
    EXPECT_NE(data, text);
    std::string other = text;
    h->Crypt(5, 0, reinterpret_cast<uint8_t*>(other.data()), other.size());
    EXPECT_NE(other, data);  // every object has its own key
    h->Crypt(4, 0, reinterpret_cast<uint8_t*>(data.data()), data.size());
    EXPECT_EQ(data, text);
}

TEST(EncryptionDictionary, TextAndEscaping) {
    PdfPasswordValue o{};
    o[0] = '(';
    o[1] = '\\';
    o[2] = ')';
    o[3] = '\r';
    o[4] = 'A';
    PdfPasswordValue u{};
    const std::string d = BuildEncryptionDictionary(o, u, -1852);
    const std::string expectedO = std::string("/O (\\(\\\\\\)\\rA") + std::string(27, '\0') + ")\r\n";
    EXPECT_EQ(d.rfind("<<\r\n/Filter /Standard\r\n/R 3\r\n", 0), 0u);
    EXPECT_NE(d.find(expectedO), std::string::npos);
    EXPECT_NE(d.find("/U (" + std::string(32, '\0') + ")\r\n"), std::string::npos);
    EXPECT_NE(d.find("\r\n/P -1852\r\n/V 2\r\n/Length 128\r\n>>\r\n"), std::string::npos);

    const uint8_t all[] = {'\b', '\t', '\n', '\f', '\r', '(', ')', '\\', 0, 0xFF};
    EXPECT_EQ(EscapeLiteralBytes(all, sizeof all), std::string("\\b\\t\\n\\f\\r\\(\\)\\\\\0\xFF", 18));
}

TEST(ObjectLevelEntryPoints, MatchTheHandlerFunctions) {
    const PdfIdentifierHalf id = Id(9);
    uint8_t o[32];
    OwnerValueExport("owner", "user", o);
    EXPECT_EQ(Str(o, 32), Str(ComputeOwnerValue("owner", "user")));
    OwnerValueExport(nullptr, "user", o);  // null counts as empty
    EXPECT_EQ(Str(o, 32), Str(ComputeOwnerValue("", "user")));

    uint8_t key[16];
    PdfPasswordValue ov;
    std::memcpy(ov.data(), o, 32);
    FileKeyExport("user", o, -3904, id.data(), key);
    const PdfFileKey expectedKey = ComputeFileKey("user", ov, -3904, id);
    EXPECT_EQ(Str(key, 16), Str(expectedKey));

    uint8_t u[32];
    UserValueExport(key, id.data(), u);
    EXPECT_EQ(Str(u, 32), Str(ComputeUserValue(expectedKey, id)));

    // Key an outside state for object 12 and encrypt with the byte step; the
    // handler's own keyed state gives the same bytes.
    uint8_t s[256], i = 1, j = 2;
    ObjectKeyExport(key, 12, 0, s, &i, &j);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(j, 0);
    Rc4State ref;
    KeyObject(expectedKey, 12, 0, ref);
    for (int k = 0; k < 100; ++k) ASSERT_EQ(Rc4ByteExport(s, &i, &j, uint8_t(k)), Rc4Step(ref, uint8_t(k)));

    // Null pointers leave outputs alone instead of crashing.
    uint8_t untouched[32];
    std::memset(untouched, 0xAB, sizeof untouched);
    FileKeyExport("user", nullptr, 0, id.data(), untouched);
    UserValueExport(nullptr, id.data(), untouched);
    ObjectKeyExport(key, 1, 0, nullptr, &i, &j);
    EXPECT_EQ(Str(untouched, 32), std::string(32, '\xAB'));
    EXPECT_EQ(Rc4ByteExport(nullptr, &i, &j, 5), 0);
    OwnerValueExport("a", "b", nullptr);
}

// ---------------------------------------------------------------------------
// Real readers open a document encrypted with these values.

namespace {

struct RunResult {
    int status;
    std::string output;
};

RunResult RunCommand(const std::string& command) {
    RunResult r{-1, {}};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
    const int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string HexUpper(const PdfIdentifierHalf& id) {
    std::string s;
    char b[3];
    for (uint8_t v : id) {
        std::snprintf(b, sizeof b, "%02X", v);
        s += b;
    }
    return s;
}

const char kPageText[] = "Ra 0.812 um Rz 4.27 um";
const char kTitle[] = "Roughness (report) \\ 2024";

// A one-page document: an encrypted content stream, an encrypted title string,
// the handler's encryption dictionary and the identifier the key was made for.
std::string EncryptedDocument(const SecurityHandler& h) {
    std::string out = "%PDF-1.4\r%\xE2\xE3\xCF\xD3\r\n";
    std::vector<std::size_t> offsets(8, 0);
    auto object = [&](int n, const std::string& body) {
        offsets[n] = out.size();
        out += std::to_string(n) + " 0 obj\r\n" + body + "endobj\r\n";
    };
    object(1, "<<\r\n/Type /Catalog\r\n/Pages 2 0 R\r\n>>\r\n");
    object(2, "<<\r\n/Type /Pages\r\n/Kids [3 0 R]\r\n/Count 1\r\n>>\r\n");
    object(3,
           "<<\r\n/Type /Page\r\n/Parent 2 0 R\r\n/MediaBox [0 0 300 200]\r\n/Contents 4 0 R\r\n"
           "/Resources << /Font << /F1 5 0 R >> >>\r\n>>\r\n");
    std::string content = std::string("BT /F1 14 Tf 20 100 Td (") + kPageText + ") Tj ET";
    h.Crypt(4, 0, reinterpret_cast<uint8_t*>(content.data()), content.size());
    object(4, "<<\r\n/Length " + std::to_string(content.size()) + "\r\n>>\r\nstream\r\n" + content +
                  "\r\nendstream\r\n");
    object(5, "<<\r\n/Type /Font\r\n/Subtype /Type1\r\n/BaseFont /Helvetica\r\n>>\r\n");
    std::string title = kTitle;
    h.Crypt(6, 0, reinterpret_cast<uint8_t*>(title.data()), title.size());
    object(6, "<<\r\n/Title (" + EscapeLiteralBytes(reinterpret_cast<const uint8_t*>(title.data()), title.size()) +
                  ")\r\n>>\r\n");
    object(7, h.EncryptionDictionary());

    const std::size_t xref = out.size();
    out += "xref\r\n0 8\r\n0000000000 65535 f \n";
    char entry[32];
    for (int n = 1; n < 8; ++n) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[n]);
        out += entry;
    }
    const std::string id = HexUpper(h.identifier());
    out += "trailer\r\n<<\r\n/Size 8\r\n/Root 1 0 R\r\n/Info 6 0 R\r\n/Encrypt 7 0 R\r\n/ID [<" + id + "><" + id +
           ">]\r\n>>\r\nstartxref\r\n" + std::to_string(xref) + "\r\n%%EOF\r\n";
    return out;
}

class ReaderInterop : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(QPDF_EXECUTABLE).empty()) GTEST_SKIP() << "qpdf not installed";
        char tmpl[] = "/tmp/scrivex-crypto-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    std::string Write(const SecuritySettings& s, const char* name) {
        auto h = SecurityHandler::Create(&s, Id(42));
        EXPECT_NE(h, nullptr);
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << EncryptedDocument(*h);
        return path;
    }

    static RunResult Qpdf(const std::string& args) { return RunCommand(std::string(QPDF_EXECUTABLE) + " " + args); }

    std::filesystem::path dir_;
};

}  // namespace

TEST_F(ReaderInterop, UserAndOwnerPasswordsOpenWrongOneIsRefused) {
    const std::string pdf = Write(Settings("userpw", "ownerpw", 1, 3, 0, 1), "both.pdf");

    for (const char* pw : {"userpw", "ownerpw"}) {
        const RunResult check = Qpdf(std::string("--check --password=") + pw + " " + pdf);
        EXPECT_EQ(check.status, 0) << pw << "\n" << check.output;
    }
    const RunResult wrong = Qpdf("--check --password=nope " + pdf);
    EXPECT_NE(wrong.status, 0);
    EXPECT_NE(wrong.output.find("invalid password"), std::string::npos) << wrong.output;
    EXPECT_NE(Qpdf("--check " + pdf).status, 0);

    const RunResult enc = Qpdf("--show-encryption --password=userpw " + pdf);
    EXPECT_EQ(enc.status, 0) << enc.output;
    const int32_t p = ComputePermissions(Settings("userpw", "ownerpw", 1, 3, 0, 1));
    for (const std::string& line : {std::string("R = 3"), "P = " + std::to_string(p),
                                    std::string("print low resolution: allowed"),
                                    std::string("print high resolution: not allowed"),
                                    std::string("modify annotations: allowed"),
                                    std::string("extract for accessibility: allowed"),
                                    std::string("extract for any purpose: not allowed"),
                                    std::string("modify document assembly: not allowed")}) {
        EXPECT_NE(enc.output.find(line), std::string::npos) << line << "\n" << enc.output;
    }
    const RunResult owner = Qpdf("--show-encryption --password=ownerpw " + pdf);
    EXPECT_NE(owner.output.find("Supplied password is owner password"), std::string::npos) << owner.output;

    // The decrypted stream and string are exactly what was encrypted.
    const RunResult stream = Qpdf("--password=userpw --show-object=4 --filtered-stream-data " + pdf);
    EXPECT_NE(stream.output.find(kPageText), std::string::npos) << stream.output;
    const RunResult info = Qpdf("--password=userpw --show-object=6 " + pdf);
    EXPECT_NE(info.output.find("Roughness \\(report\\) \\\\ 2024"), std::string::npos) << info.output;

    if (!std::string(PDFTOTEXT_EXECUTABLE).empty()) {
        const RunResult text = RunCommand(std::string(PDFTOTEXT_EXECUTABLE) + " -upw userpw " + pdf + " -");
        EXPECT_NE(text.output.find(kPageText), std::string::npos) << text.output;
    }
}

TEST_F(ReaderInterop, PasswordVariants) {
    // User password only: the owner password is the same text.
    const std::string userOnly = Write(Settings("solo", nullptr, 2, 4, 1, 1), "user-only.pdf");
    const RunResult a = Qpdf("--show-encryption --password=solo " + userOnly);
    EXPECT_EQ(a.status, 0) << a.output;
    EXPECT_NE(a.output.find("Supplied password is owner password"), std::string::npos) << a.output;
    EXPECT_NE(a.output.find("print high resolution: allowed"), std::string::npos) << a.output;

    // Empty user password with its flag set: encrypted, opens without a password.
    const std::string open = Write(Settings("", "boss", 0, 0, 0, 0), "open.pdf");
    const RunResult b = Qpdf("--check " + open);
    EXPECT_EQ(b.status, 0) << b.output;
    const RunResult be = Qpdf("--show-encryption " + open);
    EXPECT_NE(be.output.find("R = 3"), std::string::npos) << be.output;
    EXPECT_NE(be.output.find("print low resolution: not allowed"), std::string::npos) << be.output;
    EXPECT_EQ(Qpdf("--check --password=boss " + open).status, 0);
}
