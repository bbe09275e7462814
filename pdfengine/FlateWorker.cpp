#include "pdfengine/FlateWorker.h"

#include <cerrno>
#include <libdeflate.h>
#include <new>
#include <system_error>
#include <unistd.h>
#include <zlib.h>

namespace scrivex {

namespace {

// The level of the engine's other Flate streams.
constexpr int kLevel = 6;
// Predicted rows: libdeflate's fastest level codes them smaller than level 6 codes
// the plain bytes, in half the time.
constexpr int kPredictedLevel = 1;
// The PNG filter type of the average predictor, the tag byte of every row.
constexpr std::uint8_t kAverage = 3;

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w == 0) errno = ENOSPC;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// One row through the average predictor; `up` is null for the first row. The
// three pointers never overlap, which lets the compiler code the loop with
// vector instructions.
void predictRow(const std::uint8_t* __restrict s, const std::uint8_t* __restrict up, std::uint8_t* __restrict d,
                std::size_t bpp, std::size_t row) {
    if (!up) {
        // Nothing above: the mean is half the left neighbour.
        for (std::size_t k = 0; k < bpp; ++k) d[k] = s[k];
        for (std::size_t k = bpp; k < row; ++k) d[k] = static_cast<std::uint8_t>(s[k] - (s[k - bpp] >> 1));
        return;
    }
    for (std::size_t k = 0; k < bpp; ++k) d[k] = static_cast<std::uint8_t>(s[k] - (up[k] >> 1));
    for (std::size_t k = bpp; k < row; ++k)
        d[k] = static_cast<std::uint8_t>(s[k] - ((unsigned{s[k - bpp]} + unsigned{up[k]}) >> 1));
}

// Rows of `raw` with the tag byte and the average predictor applied; empty when
// `raw` is not whole rows.
std::vector<std::uint8_t> predicted(const std::vector<std::uint8_t>& raw, FlateWorker::Prediction p) {
    const std::size_t bpp = static_cast<std::size_t>(p.colours);
    const std::size_t row = bpp * static_cast<std::size_t>(p.columns);
    if (row == 0 || raw.empty() || raw.size() % row != 0) return {};
    const std::size_t rows = raw.size() / row;
    std::vector<std::uint8_t> out(rows * (row + 1));
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* s = raw.data() + y * row;
        std::uint8_t* d = out.data() + y * (row + 1);
        d[0] = kAverage;
        predictRow(s, y > 0 ? s - row : nullptr, d + 1, bpp, row);
    }
    return out;
}

std::vector<std::uint8_t> deflateWhole(const std::vector<std::uint8_t>& in, int level) {
    std::vector<std::uint8_t> out;
    if (libdeflate_compressor* c = libdeflate_alloc_compressor(level)) {
        out.resize(libdeflate_zlib_compress_bound(c, in.size()));
        std::size_t n = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
        libdeflate_free_compressor(c);
        if (n > 0) {
            out.resize(n);
            return out;
        }
    }
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    out.resize(n);
    if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), level) != Z_OK) return {};
    out.resize(n);
    return out;
}

} // namespace

std::vector<std::uint8_t> FlateWorker::compress(const std::vector<std::uint8_t>& raw, Prediction prediction) {
    if (prediction.colours == 0) return deflateWhole(raw, kLevel);
    std::vector<std::uint8_t> rows = predicted(raw, prediction);
    if (rows.empty()) return {};
    return deflateWhole(rows, kPredictedLevel);
}

std::unique_ptr<FlateWorker> FlateWorker::create(std::int32_t jobNumber) {
    auto spool = ImageSpool::create(jobNumber);
    if (!spool) return nullptr;
    try {
        return std::unique_ptr<FlateWorker>(new FlateWorker(std::move(spool)));
    } catch (const std::system_error&) {
        return nullptr;  // no thread to be had: the images stream through their own filter
    }
}

FlateWorker::FlateWorker(std::unique_ptr<ImageSpool> spool) : spool_(std::move(spool)) {
    thread_ = std::thread([this] { run(); });
}

FlateWorker::~FlateWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::shared_ptr<FlateWorker::Ticket> FlateWorker::submit(std::vector<std::uint8_t> bytes, bool compressed,
                                                         Prediction prediction) {
    auto ticket = std::make_shared<Ticket>();
    Job job{std::move(bytes), compressed, prediction, ticket};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.size() < kMaxWaiting) {
            waiting_.push_back(std::move(job));
            changed_.notify_all();
            return ticket;
        }
    }
    // The worker is behind: this thread codes the image rather than wait.
    process(job);
    return ticket;
}

void FlateWorker::wait(const Ticket& ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ticket.done; });
}

void FlateWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        process(job);
    }
}

void FlateWorker::process(Job& job) {
    // Nothing may leave here: a failure, memory included, goes to the ticket and
    // from there into the job.
    std::vector<std::uint8_t> coded;
    int error = 0;
    try {
        coded = job.compressed ? std::move(job.bytes) : compress(job.bytes, job.prediction);
        if (coded.empty()) error = ENOMEM;  // the coders fail only for want of memory
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    } catch (...) {
        error = EIO;
    }
    std::vector<std::uint8_t>().swap(job.bytes);
    {
        // One writer of the spool at a time; the offsets follow the order of storing.
        std::lock_guard<std::mutex> lock(mutex_);
        if (error == 0 && !writeAll(spool_->fd(), coded.data(), coded.size())) error = errno ? errno : EIO;
        const bool ok = error == 0;
        job.ticket->failed = !ok;
        job.ticket->error = error;
        job.ticket->offset = end_;
        job.ticket->size = ok ? coded.size() : 0;
        job.ticket->done = true;
        if (ok) end_ += coded.size();
        else spool_->truncate(end_);
    }
    changed_.notify_all();
}

} // namespace scrivex
