// The writer's pure pieces: number formatting, dates, headers and the stream's
// filters, tested from bytes.

#include "pdfengine/FlateWorker.h"
#include "pdfengine/Job.h"
#include "pdfengine/NumberFormat.h"
#include "pdfengine/OutputStream.h"
#include "pdfengine/PdfDate.h"

#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <unistd.h>
#include <zlib.h>

using namespace scrivex;

namespace {

std::string number(double v, int decimals = 5) {
    char buf[kNumberBufferSize];
    return std::string(buf, formatNumber(buf, v, decimals));
}

// Everything written to a stream over a temporary file.
class CapturedFile {
public:
    CapturedFile() : file_(std::tmpfile()) {}
    ~CapturedFile() { std::fclose(file_); }
    int fd() const { return fileno(file_); }
    std::string bytes() const {
        std::string out;
        char buf[65536];
        ssize_t n;
        off_t at = 0;
        while ((n = pread(fd(), buf, sizeof buf, at)) > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            at += n;
        }
        return out;
    }

private:
    FILE* file_;
};

std::string inflate(const std::string& z) {
    std::string out(4 << 20, '\0');
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(z.data()), z.size()) !=
        Z_OK)
        return "<inflate failed>";
    out.resize(size);
    return out;
}

} // namespace

TEST(NumberFormat, FiveDecimalsTruncatedTowardZero) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {12.5, "12.50000"},       {0.25, "0.25000"},         {0.000004, "0"},
        {-0.000004, "-0"},        {0.3, "0.29999"},          {0, "0"},
        {1, "1.00000"},           {-2.75, "-2.75000"},       {0.00012, "0.00012"},
        {841.8897637795276, "841.88976"}, {-0.999999, "-0.99999"}, {100000, "100000.00000"},
        {1.0 / 255, "0.00392"},   {255.0 / 255, "1.00000"},
    };
    for (const auto& c : cases) EXPECT_EQ(number(c.value), c.text) << c.value;
}

TEST(NumberFormat, OtherDecimalCountsAndHostileValues) {
    EXPECT_EQ(number(-12.37, 1), "-12.3");
    EXPECT_EQ(number(7, 0), "7");
    EXPECT_EQ(number(0.05, 1), "0");
    EXPECT_EQ(number(std::nan(""), 5), "0");
    // Clamped, never undefined: still a plain number.
    std::string huge = number(std::numeric_limits<double>::infinity());
    EXPECT_EQ(huge, "184467440737095.51615");
    EXPECT_EQ(number(-1e300), "-184467440737095.51615");
    EXPECT_EQ(number(1, -3), "1");
    EXPECT_EQ(number(1, 99), "1.000000000000000000");
}

TEST(PdfDate, ZoneSuffix) {
    LocalTime t{2024, 3, 9, 14, 5, 7, 0};
    EXPECT_EQ(formatPdfDate(t), "(D:20240309140507+00'00')");
    t.utcOffsetMinutes = -300;  // five hours west of UTC
    EXPECT_EQ(formatPdfDate(t), "(D:20240309140507-05'00')");
    t.utcOffsetMinutes = 330;
    EXPECT_EQ(formatPdfDate(t), "(D:20240309140507+05'30')");
}

TEST(PdfHeader, MinorVersionDigit) {
    EXPECT_EQ(pdfHeader(4), std::string("%PDF-1.4\r%\xE2\xE3\xCF\xD3\r\n"));
    EXPECT_EQ(pdfHeader(4).size(), 16u);
    EXPECT_EQ(pdfHeader(14).substr(0, 8), "%PDF-1.4");
    EXPECT_EQ(pdfHeader(5).substr(0, 8), "%PDF-1.5");
    EXPECT_EQ(pdfHeader(-3).substr(0, 8), "%PDF-1.7");
}

TEST(OutputStream, LiteralStringsAreEscapedAndShortOnesDropped) {
    CapturedFile f;
    {
        OutputStream s(f.fd(), 0);
        s.writeTextString("(a(b)c\\d\r\n\t\b\f)", 1, 0);
        s.writeTextString("(", 1, 0);
        s.writeTextString("()", 1, 0);
        s.writeUnicodeText(u"A\u00e9\u4e2d", 1, 0);
        s.flush();
    }
    EXPECT_EQ(f.bytes(), "(a\\(b\\)c\\\\d\\r\\n\\t\\b\\f)()<FEFF004100E94E2D>");
}

TEST(OutputStream, FlateStreamsRoundTripSmallAndLargeWrites) {
    // Small writes go through the input buffer; a write of a whole chunk or more is
    // compressed in place. Both must give one complete zlib stream.
    std::string small, large(OutputStream::kDeflateChunk * 2 + 17, '\0');
    for (int k = 0; k < 50000; ++k) small += std::to_string(k) + " ";
    for (std::size_t k = 0; k < large.size(); ++k) large[k] = static_cast<char>((k * 7919) >> 3);

    CapturedFile f;
    std::uint64_t start, end;
    {
        OutputStream s(f.fd(), 0);
        s.write("head");
        s.setFilter(FilterMode::Flate);
        start = s.position();
        s.write(small);
        s.write(large);
        s.write(small);
        s.setFilter(FilterMode::Raw);
        end = s.position();
        s.write("tail");
        s.flush();
    }
    std::string bytes = f.bytes();
    ASSERT_EQ(start, 4u);
    ASSERT_EQ(bytes.size(), end + 4);
    EXPECT_EQ(bytes.substr(0, 4), "head");
    EXPECT_EQ(bytes.substr(end), "tail");
    EXPECT_EQ(inflate(bytes.substr(4, end - 4)), small + large + small);
}

TEST(OutputStream, EmptyFlateStreamIsStillComplete) {
    CapturedFile f;
    {
        OutputStream s(f.fd(), 0);
        s.setFilter(FilterMode::Flate);
        s.setFilter(FilterMode::Raw);
        s.flush();
    }
    std::string bytes = f.bytes();
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(inflate(bytes), "");
}

TEST(OutputStream, AFailedWriteSticks) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    OutputStream s(full, 0);
    s.write("small");
    EXPECT_FALSE(s.failed()) << "nothing reached the file yet";
    s.write(std::string(OutputStream::kBufferSize + 10, 'x'));
    EXPECT_EQ(s.error(), ENOSPC);
    s.fail(EIO);  // a later failure does not hide the first
    s.flush();
    EXPECT_EQ(s.error(), ENOSPC);
    EXPECT_EQ(s.position(), OutputStream::kBufferSize + 15);
    ::close(full);
}

#if !defined(__SANITIZE_ADDRESS__)
// Memory running out on the compression thread: the ticket carries the failure
// and the process goes on (an exception leaving the thread would end it).
TEST(FlateWorker, NoMemoryOnTheWorkerFailsTheTicket) {
    const int status = testsupport::RunInChild([] {
        auto worker = FlateWorker::create(0);
        if (!worker) return 20;
        std::vector<std::uint8_t> raw(FlateWorker::kLargestImage);
        for (std::size_t k = 0; k < raw.size(); ++k) raw[k] = static_cast<std::uint8_t>((k * 2654435761u) >> 13);
        // Room for what is there now and little more: the coder's buffers cannot be had.
        std::ifstream statm("/proc/self/statm");
        long pages = 0;
        statm >> pages;
        const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
        const rlimit limit{now + (1u << 20), now + (1u << 20)};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return testsupport::kUnsupported;
        auto ticket = worker->submit(std::move(raw), false);
        worker->wait(*ticket);
        return ticket->failed && ticket->error == ENOMEM && ticket->size == 0 ? 0 : 21;
    });
    if (testsupport::ExitedWith(status, testsupport::kUnsupported)) GTEST_SKIP() << "no address-space limit";
    EXPECT_TRUE(testsupport::ExitedWith(status, 0)) << "status " << status;
}
#endif

namespace {

// Undoes the PNG average predictor: a tag byte (3) before every row of
// `colours` * `columns` samples. Empty when a row is cut short or tagged otherwise.
std::string unpredictAverage(const std::string& coded, std::size_t colours, std::size_t columns) {
    const std::size_t row = colours * columns;
    std::string out;
    if (coded.size() % (row + 1) != 0) return out;
    for (std::size_t at = 0; at < coded.size(); at += row + 1) {
        if (coded[at] != 3) return {};
        const std::size_t y = out.size();
        for (std::size_t k = 0; k < row; ++k) {
            unsigned left = k >= colours ? static_cast<std::uint8_t>(out[y + k - colours]) : 0;
            unsigned up = y >= row ? static_cast<std::uint8_t>(out[y - row + k]) : 0;
            out += static_cast<char>(static_cast<std::uint8_t>(coded[at + 1 + k]) + ((left + up) >> 1));
        }
    }
    return out;
}

} // namespace

TEST(FlateWorker, PredictedImagesComeBackWhicheverThreadCodedThem) {
    // More images than the queue holds, handed over at once: some are coded on the
    // caller's thread, some on the worker's. Every ticket must find its own
    // image's bytes, the same bytes compress() makes, whatever the spool order.
    auto worker = FlateWorker::create(0);
    ASSERT_TRUE(worker);
    struct Case {
        std::size_t colours, columns, rows;
    };
    const Case cases[] = {{3, 97, 61}, {4, 40, 300}, {3, 1, 1}, {3, 800, 600}, {4, 3, 2}, {3, 250, 90}, {3, 640, 480}};
    std::vector<std::string> raws;
    std::vector<std::shared_ptr<FlateWorker::Ticket>> tickets;
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        std::vector<std::uint8_t> raw(c.colours * c.columns * c.rows);
        // A gradient under noise, and a flat band: what photos and charts hold.
        for (std::size_t k = 0; k < raw.size(); ++k)
            raw[k] = static_cast<std::uint8_t>(k / (c.colours * c.columns) < c.rows / 3 ? 200
                                               : (k % 251) + ((k * 2654435761u) >> 29) + n);
        raws.emplace_back(raw.begin(), raw.end());
        FlatePrediction p{static_cast<std::int32_t>(c.colours), static_cast<std::int32_t>(c.columns)};
        tickets.push_back(worker->submit(std::move(raw), false, p));
    }
    for (std::size_t n = 0; n < tickets.size(); ++n) {
        SCOPED_TRACE(n);
        const Case& c = cases[n];
        worker->wait(*tickets[n]);
        ASSERT_FALSE(tickets[n]->failed);
        std::string stored(tickets[n]->size, '\0');
        ASSERT_TRUE(worker->spool().read(tickets[n]->offset, stored.data(), stored.size()));
        std::vector<std::uint8_t> raw(raws[n].begin(), raws[n].end());
        std::vector<std::uint8_t> again = FlateWorker::compress(
            raw, {static_cast<std::int32_t>(c.colours), static_cast<std::int32_t>(c.columns)});
        EXPECT_EQ(stored, std::string(again.begin(), again.end()));
        EXPECT_EQ(unpredictAverage(inflate(stored), c.colours, c.columns), raws[n]);
    }
    // Bytes that are not whole rows are no image of that shape.
    EXPECT_TRUE(FlateWorker::compress(std::vector<std::uint8_t>(10, 1), {3, 2}).empty());
}

TEST(OutputStream, BytesCopiedFromAFileLandBetweenTheBufferedOnes) {
    CapturedFile source, target;
    const std::string spooled = "0123456789" + std::string(300000, 'x') + "tail of the spool";
    ASSERT_EQ(::pwrite(source.fd(), spooled.data(), spooled.size(), 0), static_cast<ssize_t>(spooled.size()));
    {
        OutputStream s(target.fd(), 0);
        s.write("before ");
        if (!s.copyFromFile(source.fd(), 10, spooled.size() - 10))
            GTEST_SKIP() << "the kernel does not copy between these two files";
        EXPECT_EQ(s.position(), 7 + spooled.size() - 10);
        s.write(" after");
        // Bytes a filter or a capture must see are not copied behind their back.
        std::vector<std::uint8_t> captured;
        s.beginCapture(&captured);
        EXPECT_FALSE(s.copyFromFile(source.fd(), 0, 10));
        s.endCapture();
        s.setFilter(FilterMode::Flate);
        EXPECT_FALSE(s.copyFromFile(source.fd(), 0, 10));
        s.setFilter(FilterMode::Raw);
        s.flush();
    }
    const std::string bytes = target.bytes();
    ASSERT_GT(bytes.size(), 7 + spooled.size() - 10 + 6);
    EXPECT_EQ(bytes.substr(0, 7 + spooled.size() - 10 + 6), "before " + spooled.substr(10) + " after");
}
