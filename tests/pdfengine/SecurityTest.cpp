// Encrypted documents: passwords, permissions, what readers see, and the
// object-level security exports an outside writer uses for its own objects.

#include "PdfTestSupport.h"

#include <cstring>
#include <regex>

using namespace enginetest;
using namespace scrivex;

namespace {

SecuritySettings settings(const char* user, const char* owner, int print = 2, int changes = 0, int copy = 0,
                          int accessibility = 0) {
    SecuritySettings s{};
    s.userPasswordFlag = user != nullptr;
    s.ownerPasswordFlag = owner != nullptr;
    if (user) std::snprintf(s.userPassword, sizeof s.userPassword, "%s", user);
    if (owner) std::snprintf(s.ownerPassword, sizeof s.ownerPassword, "%s", owner);
    s.printing = static_cast<std::uint8_t>(print);
    s.changes = static_cast<std::uint8_t>(changes);
    s.copyAllowed = copy;
    s.accessibilityAllowed = accessibility;
    return s;
}

fs::path writeEncrypted(const TempDir& dir, const std::string& name, const SecuritySettings& s,
                        bool objectStreams = false) {
    fs::path out = dir / name;
    JobOptions o;
    o.security = &s;
    o.objectStreams = objectStreams;
    o.minor = objectStreams ? 5 : 4;
    JobHandle* h = openJob(out, o);
    EXPECT_NE(h, nullptr);
    filledPage(h, 0x3264C8);
    filledPage(h, 0x00FF00);
    FreePaintHandler(h);
    return out;
}

std::string encryptJson(const fs::path& pdf, const std::string& password) {
    return run("qpdf --json --json-key=encrypt --password=" + quote(password) + " " + quote(pdf.string())).output;
}

std::string pValue(const std::string& json) {
    std::smatch m;
    return std::regex_search(json, m, std::regex("\"P\": (-?\\d+)")) ? m[1].str() : "none";
}

} // namespace

TEST(Security, UserAndOwnerPasswordsOpenTheDocumentAndAWrongOneIsRefused) {
    TempDir dir;
    SecuritySettings s = settings("user", "owner");
    fs::path out = writeEncrypted(dir, "both.pdf", s);

    for (const char* pw : {"user", "owner"}) expectReadersAccept(out, pw);
    EXPECT_NE(run("qpdf --show-encryption --password=owner " + quote(out.string())).output.find(
                  "Supplied password is owner password"),
              std::string::npos);
    EXPECT_NE(run("qpdf --check --password=wrong " + quote(out.string())).status, 0);
    EXPECT_NE(run("qpdf --check " + quote(out.string())).status, 0);

    std::string json = encryptJson(out, "user");
    for (const char* item : {"\"R\": 3", "\"V\": 2", "\"bits\": 128", "\"method\": \"RC4\"", "\"encrypted\": true"})
        EXPECT_NE(json.find(item), std::string::npos) << item << "\n" << json;
    EXPECT_EQ(pixelAt(out, 1, 100, 50, "user"), (std::array<int, 3>{200, 100, 50}));

    // Nothing readable is left in the file: the title only appears once decrypted.
    EXPECT_EQ(readFile(out).find("<FEFF0054"), std::string::npos);
    EXPECT_NE(run("pdfinfo -upw user " + quote(out.string())).output.find("Title:           Test document"),
              std::string::npos);
}

TEST(Security, PermissionsAreExactlyThoseSet) {
    struct Case {
        int print, changes, copy, accessibility;
        const char* p;
        const char* capabilities;
    } cases[] = {
        {0, 0, 0, 0, "-3904", "accessibility false extract false modify false modifyannotations false modifyassembly "
                              "false modifyforms false modifyother false printhigh false printlow false"},
        {1, 0, 0, 1, "-3388", "accessibility true extract false modify false modifyannotations false modifyassembly "
                              "false modifyforms false modifyother false printhigh false printlow true"},
        {2, 4, 1, 1, "-4", "accessibility true extract true modify true modifyannotations true modifyassembly true "
                           "modifyforms true modifyother true printhigh true printlow true"},
        {2, 1, 0, 0, "-828", "accessibility false extract false modify false modifyannotations false modifyassembly "
                             "true modifyforms false modifyother false printhigh true printlow true"},
        {1, 3, 0, 0, "-3612", "accessibility false extract false modify false modifyannotations true modifyassembly "
                              "false modifyforms true modifyother false printhigh false printlow true"},
        {7, 2, 1, 0, "-3120", "accessibility true extract true modify false modifyannotations false modifyassembly "
                              "false modifyforms true modifyother false printhigh false printlow false"},
    };
    TempDir dir;
    int k = 0;
    for (const auto& c : cases) {
        SecuritySettings s = settings("u", "o", c.print, c.changes, c.copy, c.accessibility);
        fs::path out = writeEncrypted(dir, "perm" + std::to_string(k++) + ".pdf", s);
        std::string json = encryptJson(out, "u");
        EXPECT_EQ(pValue(json), c.p) << k;
        std::string caps;
        std::regex item("\"(\\w+)\": (true|false)");
        std::size_t from = json.find("\"capabilities\""), to = json.find('}', from);
        std::string block = json.substr(from, to - from);
        for (auto it = std::sregex_iterator(block.begin(), block.end(), item); it != std::sregex_iterator(); ++it)
            caps += (caps.empty() ? "" : " ") + (*it)[1].str() + " " + (*it)[2].str();
        EXPECT_EQ(caps, c.capabilities) << "case " << k;
    }
}

TEST(Security, PasswordFlagsDecideWhetherTheDocumentIsEncrypted) {
    TempDir dir;
    // Restrictions without a password flag: no encryption at all.
    SecuritySettings none = settings(nullptr, nullptr, 0, 0, 0, 0);
    std::snprintf(none.userPassword, sizeof none.userPassword, "ignored");
    fs::path plain = writeEncrypted(dir, "plain.pdf", none);
    EXPECT_NE(run("qpdf --show-encryption " + quote(plain.string())).output.find("File is not encrypted"),
              std::string::npos);

    // The user flag with empty passwords: encrypted, yet it opens without a password.
    fs::path open = writeEncrypted(dir, "open.pdf", settings("", nullptr));
    expectReadersAccept(open);
    EXPECT_NE(encryptJson(open, "").find("\"R\": 3"), std::string::npos);

    // Only a user password: the owner password is the same one.
    fs::path same = writeEncrypted(dir, "same.pdf", settings("secret", nullptr));
    EXPECT_NE(run("qpdf --show-encryption --password=secret " + quote(same.string())).output.find(
                  "Supplied password is owner password"),
              std::string::npos);
    // An owner password flag with its text left in the slot but the user flag clear:
    // the user password counts as empty.
    SecuritySettings ownerOnly = settings(nullptr, "boss");
    std::snprintf(ownerOnly.userPassword, sizeof ownerOnly.userPassword, "stale");
    fs::path noUser = writeEncrypted(dir, "owner-only.pdf", ownerOnly);
    expectReadersAccept(noUser);
}

TEST(Security, EncryptedDocumentWithObjectStreams) {
    TempDir dir;
    SecuritySettings s = settings("user", "owner", 2, 4, 1, 1);
    fs::path out = writeEncrypted(dir, "objstm.pdf", s, true);
    expectReadersAccept(out, "user");
    RunResult xref = run("qpdf --show-xref --password=user " + quote(out.string()));
    EXPECT_NE(xref.output.find(": compressed;"), std::string::npos) << xref.output;
    EXPECT_EQ(pixelAt(out, 2, 100, 50, "user"), (std::array<int, 3>{0, 255, 0}));
}

namespace {

std::uint8_t claimEverything(void*, std::int32_t, std::int32_t* stream, std::int32_t* index, std::int32_t*) {
    *stream = 1;
    *index = 0;
    return 1;
}

} // namespace

TEST(Security, EncryptionDictionaryIsNeverPlacedInAnObjectStream) {
    TempDir dir;
    fs::path out = dir / "claimed.pdf";
    SecuritySettings s = settings("user", "owner");
    JobOptions o;
    o.security = &s;
    o.objectStreams = true;
    o.minor = 5;
    JobHandle* h = openJob(out, o);
    InterpretReachInformation(h, nullptr, claimEverything);
    filledPage(h, 0);
    FreePaintHandler(h);
    std::smatch m;
    std::string pdf = readFile(out);
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/Encrypt (\\d+) 0 R")));
    const std::size_t e = std::stoul(m[1]);
    // qpdf cannot follow the locator's made-up claims, so read the cross-reference
    // stream directly.
    ASSERT_TRUE(std::regex_search(pdf, m, std::regex("/W\\[1 (\\d) (\\d)\\]")));
    const std::size_t entry = 1 + std::stoul(m[1]) + std::stoul(m[2]);
    std::size_t data = pdf.find("stream\r\n", pdf.find("/Type /XRef")) + 8;
    std::size_t end = pdf.find("\r\nendstream", data);
    fs::path z = dir / "xref.z";
    writeFile(z, pdf.substr(data, end - data));
    RunResult table = run("zlib-flate -uncompress < " + quote(z.string()) + " | od -An -v -tu1");
    std::vector<int> bytes;
    std::istringstream in(table.output);
    for (int b; in >> b;) bytes.push_back(b);
    ASSERT_LT(e * entry, bytes.size());
    EXPECT_EQ(bytes[e * entry], 1) << "the encryption dictionary is a plain object";
    EXPECT_EQ(bytes[2 * entry], 2) << "other objects follow the locator";
}

// An outside writer adds its own encrypted stream with the object-level routines;
// readers must decrypt it with the document's key.
TEST(Security, CallerEncryptedObjectsUseTheDocumentKey) {
    TempDir dir;
    fs::path out = dir / "caller.pdf";
    SecuritySettings s = settings("user", "owner", 2, 0, 1, 0);
    JobOptions o;
    o.security = &s;
    JobHandle* h = openJob(out, o);

    // A known identifier, and the key derived again from it as the outside writer would.
    std::uint8_t id[32];
    for (int k = 0; k < 32; ++k) id[k] = static_cast<std::uint8_t>(0xA0 + k);
    SetPDFStream(h, id);
    std::uint8_t ownerValue[32];
    ICCTransferFunction(h, "owner", "user", ownerValue);
    FlushToMem(h, "user", ownerValue, -1852 | 0x210, id);
    std::uint8_t userValue[32];
    ICCProfileOperator(h, 0, 0, 0, id, userValue);

    filledPage(h, 0x00FF00);
    BeginDraw(h, 20);
    const std::string plain = "hello, reader (with \\ and ) inside)";
    std::uint8_t state[256], i = 0, j = 0;
    TransferCMYK(h, 20, 0, state, &i, &j);
    std::string cipher;
    for (char c : plain) cipher += static_cast<char>(ImageConverter(state, &i, &j, static_cast<std::uint8_t>(c)));
    auto write = [&](const std::string& t) {
        FlushDisk(h, reinterpret_cast<const std::uint8_t*>(t.data()), static_cast<std::int32_t>(t.size()));
    };
    GDIPlusHook(h, 20, 0);
    write("<</Length " + std::to_string(cipher.size()) + ">>stream\r\n" + cipher + "\r\nendstream\r\n");
    ReleaseDC(h);
    FreePaintHandler(h);

    expectReadersAccept(out, "user");
    RunResult shown = run("qpdf --password=user --show-object=20 --filtered-stream-data " + quote(out.string()));
    EXPECT_EQ(shown.output, plain);

    // The user value handed out is the one in the encryption dictionary (first 16 bytes count).
    std::string pdf = readFile(out);
    std::size_t u = pdf.find("/U (");
    ASSERT_NE(u, std::string::npos);
    std::string unescaped;
    for (std::size_t k = u + 4; unescaped.size() < 16 && k < pdf.size(); ++k) {
        char c = pdf[k];
        if (c == '\\') {
            char n = pdf[++k];
            c = n == 'r' ? '\r' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'b' ? '\b' : n == 'f' ? '\f' : n;
        }
        unescaped += c;
    }
    EXPECT_EQ(std::memcmp(unescaped.data(), userValue, 16), 0);
}
