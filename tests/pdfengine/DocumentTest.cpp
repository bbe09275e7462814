// Whole documents written through the exports: file layout, object numbering,
// information dictionary, cross-reference forms and the object-level exports.

#include "PdfTestSupport.h"

#include <cstring>
#include <regex>
#include <set>

using namespace enginetest;
using namespace scrivex;

namespace {

std::string md5Hex(const std::string& shellBytes) {
    RunResult r = run(shellBytes + " | md5sum");
    return r.output.substr(0, 32);
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The /ID line of the trailer, as two hex strings.
std::pair<std::string, std::string> identifierOf(const std::string& pdf) {
    std::smatch m;
    std::regex re("/ID \\[<([0-9A-F]{32})><([0-9A-F]{32})>\\]\r\n");
    if (!std::regex_search(pdf, m, re)) return {};
    return {m[1], m[2]};
}

} // namespace

TEST(Document, FullDocumentLayoutAndNumbering) {
    TempDir dir;
    fs::path out = dir / "layout.pdf";
    PinnedClock clock("1704164645");  // 2024-01-02 03:04:05 UTC
    JobHandle* h = openJob(out);
    ASSERT_NE(h, nullptr);
    TransferImage(h, u"");
    filledPage(h, 0x0000FF);
    filledPage(h, 0x00FF00, 300, 400);
    FreePaintHandler(h);

    std::string pdf = readFile(out);
    EXPECT_EQ(pdf.substr(0, 16), std::string("%PDF-1.4\r%\xE2\xE3\xCF\xD3\r\n"));
    // 1 catalog, 2 page tree, 3 information, then the pages.
    EXPECT_NE(pdf.find("1 0 obj\r\n<<\r\n/Pages 2 0 R\r\n/Type /Catalog\r\n>>\r\nendobj\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("2 0 obj\r\n<<\r\n/Kids[ 4 0 R 7 0 R ]\r\n/Count 2\r\n/Type /Pages\r\n>>\r\nendobj\r\n"),
              std::string::npos);
    EXPECT_EQ(pdf.find("3 0 obj\r\n<<\r\n/ModDate (D:20240102030405+00'00')\r\n/CreationDate "
                       "(D:20240102030405+00'00')\r\n/Title<FEFF005400650073007400200064006F00630075006D0065006E0074>"
                       "\r\n>>\r\nendobj\r\n"),
              16u);
    EXPECT_NE(pdf.find("/Root 1 0 R\r\n/Info 3 0 R\r\n"), std::string::npos);
    EXPECT_NE(pdf.find("/MediaBox[ 0 0 300.00000 400.00000 ]"), std::string::npos);
    EXPECT_EQ(pdf.find("/Subject"), std::string::npos);  // empty fields are left out

    // Classic cross-reference table: 20-byte entries, free ones all naming object 0.
    std::size_t xref = pdf.find("xref\r\n0 10\r\n0000000000 65535 f \n");
    ASSERT_NE(xref, std::string::npos);
    std::regex entry("^\\d{10} \\d{5} [fn] \n$");
    for (int k = 0; k < 10; ++k) {
        std::string line = pdf.substr(xref + 12 + 20 * k, 20);
        EXPECT_TRUE(std::regex_match(line, entry)) << k << ": " << line;
    }
    EXPECT_TRUE(pdf.ends_with("%%EOF\r\n"));
    expectReadersAccept(out);
}

TEST(Document, MinorVersionIsTakenModuloTen) {
    TempDir dir;
    for (auto [minor, digit] : {std::pair{14, '4'}, {5, '5'}, {7, '7'}}) {
        fs::path out = dir / ("v" + std::to_string(minor) + ".pdf");
        JobOptions o;
        o.minor = minor;
        JobHandle* h = openJob(out, o);
        filledPage(h, 0);
        FreePaintHandler(h);
        EXPECT_EQ(readFile(out).substr(0, 8), std::string("%PDF-1.") + digit);
    }
}

TEST(Document, IdentifierIsPathAndTimeDigestAndRepeatsForTheSameSecond) {
    TempDir dir;
    fs::path out = dir / "id.pdf";
    PinnedClock clock("1700000000");
    for (int k = 0; k < 2; ++k) {
        JobHandle* h = openJob(out);
        filledPage(h, 0x808080);
        FreePaintHandler(h);
        if (k == 0) fs::rename(out, dir / "first.pdf");
    }
    std::string a = readFile(dir / "first.pdf"), b = readFile(out);
    EXPECT_EQ(a, b);  // reproducible with a pinned clock

    auto [first, second] = identifierOf(b);
    std::string path = out.string();
    EXPECT_EQ(first, upper(md5Hex("{ printf '%s' " + quote(path) + " | iconv -f UTF-8 -t UTF-16LE; printf 1700000000; }")));
    // Seeded with the 16-byte header length, the generator's first value is 90.
    EXPECT_EQ(second, upper(md5Hex("printf 00000090")));
}

TEST(Document, SetPdfStreamReplacesTheIdentifier) {
    TempDir dir;
    fs::path out = dir / "setid.pdf";
    JobHandle* h = openJob(out);
    std::uint8_t id[32];
    for (int k = 0; k < 32; ++k) id[k] = static_cast<std::uint8_t>(k * 8 + 1);
    SetPDFStream(h, id);
    filledPage(h, 0);
    FreePaintHandler(h);
    auto [first, second] = identifierOf(readFile(out));
    EXPECT_EQ(first, "01091119212931394149515961697179");
    EXPECT_EQ(second, "81899199A1A9B1B9C1C9D1D9E1E9F1F9");
}

TEST(Document, ObjectStreamsHoldPagesAndTheCrossReferenceIsAStream) {
    TempDir dir;
    fs::path out = dir / "objstm.pdf";
    JobOptions o;
    o.minor = 5;
    o.objectStreams = true;
    JobHandle* h = openJob(out, o);
    // 45 pages: the first 40 page objects fill one object stream that is written
    // mid-document, the rest go into the last one with the page tree.
    for (int k = 0; k < 45; ++k) filledPage(h, 0x0000FF * (k % 2));
    FreePaintHandler(h);

    std::string pdf = readFile(out);
    EXPECT_NE(pdf.find("/Type /XRef\r\n"), std::string::npos);
    EXPECT_EQ(pdf.find("\r\nxref\r\n"), std::string::npos);
    EXPECT_EQ(countOf(pdf, "/Type /ObjStm\r\n"), 2u);
    RunResult xref = run("qpdf --show-xref " + quote(out.string()));
    EXPECT_EQ(countOf(xref.output, ": compressed;"), 46u) << xref.output;  // 45 pages and the tree
    std::regex streams("stream = (\\d+)");
    std::set<std::string> distinct;
    for (auto it = std::sregex_iterator(xref.output.begin(), xref.output.end(), streams); it != std::sregex_iterator(); ++it)
        distinct.insert((*it)[1]);
    EXPECT_EQ(distinct.size(), 2u);
    expectReadersAccept(out);
}

// A document assembled by a caller through the object-level exports: the engine
// writes the page, the caller its own page tree and catalog.
TEST(Document, CallerWrittenObjectsMakeAValidDocument) {
    TempDir dir;
    for (bool objectStreams : {false, true}) {
        fs::path out = dir / (objectStreams ? "caller-objstm.pdf" : "caller.pdf");
        JobOptions o;
        o.full = false;
        o.minor = 5;
        o.objectStreams = objectStreams;
        JobHandle* h = openJob(out, o);  // object 1 is the page tree root
        filledPage(h, 0x00FF00);         // page 2, contents 3, length 4
        BeginDraw(h, 5);
        auto write = [&](const std::string& s) {
            FlushDisk(h, reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::int32_t>(s.size()));
        };
        GDIPlusHook(h, 1, 1);
        write("<</Type/Pages/Kids[2 0 R]/Count ");
        ReadBuffer(h, 1, 0);
        write(">>\r\n");
        ReleaseDC(h);
        GDIPlusHook(h, 5, 0);
        write("<</Type/Catalog/Pages 1 0 R>>\r\n");
        ReleaseDC(h);
        WriteBufferCache(h, 5, 0);
        FreePaintHandler(h);
        std::string pdf = readFile(out);
        EXPECT_NE(pdf.find("/Root 5 0 R"), std::string::npos);
        EXPECT_EQ(pdf.find("/Info"), std::string::npos);
        expectReadersAccept(out);
        EXPECT_EQ(pixelAt(out, 1, 100, 50), (std::array<int, 3>{0, 255, 0}));
    }
}

namespace {

// A caller-written document whose last object starts exactly at `offset`.
std::string xrefWidthFor(const fs::path& out, std::uint32_t offset) {
    JobOptions o;
    o.full = false;
    o.minor = 5;
    o.objectStreams = true;
    JobHandle* h = openJob(out, o);
    BeginDraw(h, 2);
    std::string pad(offset - 16, ' ');
    pad[0] = '%';
    pad[pad.size() - 1] = '\n';
    FlushDisk(h, reinterpret_cast<const std::uint8_t*>(pad.data()), static_cast<std::int32_t>(pad.size()));
    GDIPlusHook(h, 2, 0);
    std::string body = "<</Type/Catalog>>\r\n";
    FlushDisk(h, reinterpret_cast<const std::uint8_t*>(body.data()), static_cast<std::int32_t>(body.size()));
    ReleaseDC(h);
    WriteBufferCache(h, 2, 0);
    FreePaintHandler(h);
    std::smatch m;
    std::string pdf = readFile(out);
    std::regex_search(pdf, m, std::regex("/W\\[1 (\\d) 1\\]"));
    return m.size() > 1 ? m[1].str() : "none";
}

} // namespace

TEST(Document, CrossReferenceStreamWidthFollowsTheLargestOffset) {
    TempDir dir;
    EXPECT_EQ(xrefWidthFor(dir / "a.pdf", 255), "1");
    EXPECT_EQ(xrefWidthFor(dir / "b.pdf", 256), "2");
    EXPECT_EQ(xrefWidthFor(dir / "c.pdf", 65535), "2");
    EXPECT_EQ(xrefWidthFor(dir / "d.pdf", 65536), "3");
    RunResult r = run("qpdf --show-xref " + quote((dir / "d.pdf").string()));
    EXPECT_NE(r.output.find("2/0: uncompressed; offset = 65536"), std::string::npos) << r.output;
}

namespace {

struct LocatorLog {
    int calls = 0;
};

std::uint8_t locator(void* user, std::int32_t n, std::int32_t* stream, std::int32_t* index, std::int32_t* defer) {
    static_cast<LocatorLog*>(user)->calls++;
    if (n == 3) {  // claimed: lives in object stream 9 at index 4
        *stream = 9;
        *index = 4;
        return 1;
    }
    if (n == 2) *defer = 1;  // "ask your own streams"
    return 0;
}

} // namespace

TEST(Document, LocatorAndMinimumEntryCountShapeTheCrossReferenceStream) {
    TempDir dir;
    fs::path out = dir / "locator.pdf";
    JobOptions o;
    o.objectStreams = true;
    o.minor = 5;
    JobHandle* h = openJob(out, o);
    LocatorLog log;
    InterpretReachInformation(h, &log, locator);
    GetColor(h, 40);
    filledPage(h, 0);
    FreePaintHandler(h);
    EXPECT_GT(log.calls, 0);

    std::string pdf = readFile(out);
    EXPECT_NE(pdf.find("/Size 41\r\n"), std::string::npos);
    RunResult r = run("qpdf --show-xref " + quote(out.string()));
    EXPECT_NE(r.output.find("3/0: compressed; stream = 9, index = 4"), std::string::npos) << r.output;
    // The page tree root is in the engine's own object stream (the locator deferred).
    EXPECT_NE(r.output.find("2/0: compressed; stream = "), std::string::npos) << r.output;
}
