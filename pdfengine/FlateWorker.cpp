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

// Puts the rows of `raw` with the tag byte and the average predictor applied into
// `out`; false when `raw` is not whole rows.
bool predictInto(const std::vector<std::uint8_t>& raw, FlateWorker::Prediction p, std::vector<std::uint8_t>& out) {
    const std::size_t bpp = static_cast<std::size_t>(p.colours);
    const std::size_t row = bpp * static_cast<std::size_t>(p.columns);
    if (row == 0 || raw.empty() || raw.size() % row != 0) return false;
    const std::size_t rows = raw.size() / row;
    out.resize(rows * (row + 1));
    for (std::size_t y = 0; y < rows; ++y) {
        const std::uint8_t* s = raw.data() + y * row;
        std::uint8_t* d = out.data() + y * (row + 1);
        d[0] = kAverage;
        predictRow(s, y > 0 ? s - row : nullptr, d + 1, bpp, row);
    }
    return true;
}

// The zlib stream of `in` at the front of `out`, which only ever grows (a buffer
// kept from image to image costs no fresh pages); returns its length, 0 when the
// coders fail.
std::size_t deflateInto(const std::vector<std::uint8_t>& in, int level, std::vector<std::uint8_t>& out) {
    if (libdeflate_compressor* c = libdeflate_alloc_compressor(level)) {
        const std::size_t bound = libdeflate_zlib_compress_bound(c, in.size());
        if (out.size() < bound) out.resize(bound);
        std::size_t n = libdeflate_zlib_compress(c, in.data(), in.size(), out.data(), out.size());
        libdeflate_free_compressor(c);
        if (n > 0) return n;
    }
    uLongf n = compressBound(static_cast<uLong>(in.size()));
    if (out.size() < n) out.resize(n);
    n = static_cast<uLongf>(out.size());
    if (compress2(out.data(), &n, in.data(), static_cast<uLong>(in.size()), level) != Z_OK) return 0;
    return n;
}

} // namespace

std::size_t FlateWorker::code(const std::vector<std::uint8_t>& raw, Prediction prediction, Scratch& scratch) {
    if (prediction.colours == 0) return deflateInto(raw, kLevel, scratch.coded);
    if (!predictInto(raw, prediction, scratch.rows)) return 0;
    return deflateInto(scratch.rows, kPredictedLevel, scratch.coded);
}

std::size_t FlateWorker::encodeInto(const std::vector<std::uint8_t>& raw, const EncoderSetup& setup,
                                    Scratch& scratch) {
    // The coder writes through a stream that keeps its bytes in memory.
    scratch.coded.clear();
    OutputStream stream(-1, 0);
    stream.beginCapture(&scratch.coded);
    EncoderStatus status;
    std::unique_ptr<StreamEncoder> encoder = makeImageEncoder(stream, setup, &status);
    if (!encoder || status.failed) return 0;
    stream.setEncoder(setup.mode, std::move(encoder));
    stream.write(raw.data(), raw.size());
    stream.flush();
    stream.endCapture();
    return status.failed || stream.failed() ? 0 : scratch.coded.size();
}

std::vector<std::uint8_t> FlateWorker::encode(const std::vector<std::uint8_t>& raw, const EncoderSetup& setup) {
    Scratch scratch;
    const std::size_t n = encodeInto(raw, setup, scratch);
    scratch.coded.resize(n);
    return std::move(scratch.coded);
}

std::vector<std::uint8_t> FlateWorker::compress(const std::vector<std::uint8_t>& raw, Prediction prediction) {
    Scratch scratch;
    const std::size_t n = code(raw, prediction, scratch);
    scratch.coded.resize(n);
    return std::move(scratch.coded);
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
    return enqueue(Job{std::move(bytes), compressed, prediction, std::make_shared<Ticket>(), {}});
}

std::shared_ptr<FlateWorker::Ticket> FlateWorker::submitCoded(std::vector<std::uint8_t> raw,
                                                              const EncoderSetup& setup) {
    return enqueue(Job{std::move(raw), false, {}, std::make_shared<Ticket>(), setup});
}

std::shared_ptr<FlateWorker::Ticket> FlateWorker::enqueue(Job job) {
    std::shared_ptr<Ticket> ticket = job.ticket;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.size() < kMaxWaiting) {
            waiting_.push_back(std::move(job));
            changed_.notify_all();
            return ticket;
        }
    }
    // The worker is behind: this thread codes the image rather than wait.
    process(job, callerScratch_);
    return ticket;
}

void FlateWorker::wait(const Ticket& ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ticket.done) {
        if (waiting_.empty()) {
            changed_.wait(lock);
            continue;
        }
        // Rather than sit idle behind a worker that may not even have a core,
        // the waiting thread codes the next queued job itself.
        Job job = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        process(job, callerScratch_);
        lock.lock();
    }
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
        process(job, workerScratch_);
    }
}

void FlateWorker::process(Job& job, Scratch& scratch) {
    // Nothing may leave here: a failure, memory included, goes to the ticket and
    // from there into the job.
    const std::uint8_t* coded = nullptr;
    std::size_t size = 0;
    int error = 0;
    try {
        if (job.compressed) {
            coded = job.bytes.data();
            size = job.bytes.size();
        } else if (job.coder.mode != FilterMode::Raw) {
            size = encodeInto(job.bytes, job.coder, scratch);
            coded = scratch.coded.data();
        } else {
            size = code(job.bytes, job.prediction, scratch);
            coded = scratch.coded.data();
        }
        if (size == 0) error = ENOMEM;  // the coders fail only for want of memory
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    } catch (...) {
        error = EIO;
    }
    {
        // One writer of the spool at a time; the offsets follow the order of storing.
        std::lock_guard<std::mutex> lock(mutex_);
        if (error == 0 && !writeAll(spool_->fd(), coded, size)) error = errno ? errno : EIO;
        const bool ok = error == 0;
        job.ticket->failed = !ok;
        job.ticket->error = error;
        job.ticket->offset = end_;
        job.ticket->size = ok ? size : 0;
        job.ticket->done = true;
        if (ok) end_ += size;
        else spool_->truncate(end_);
    }
    std::vector<std::uint8_t>().swap(job.bytes);
    changed_.notify_all();
}

} // namespace scrivex
