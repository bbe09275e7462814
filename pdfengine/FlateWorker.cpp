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

} // namespace

std::vector<std::uint8_t> FlateWorker::compress(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> out;
    if (libdeflate_compressor* c = libdeflate_alloc_compressor(kLevel)) {
        out.resize(libdeflate_zlib_compress_bound(c, raw.size()));
        std::size_t n = libdeflate_zlib_compress(c, raw.data(), raw.size(), out.data(), out.size());
        libdeflate_free_compressor(c);
        if (n > 0) {
            out.resize(n);
            return out;
        }
    }
    uLongf n = compressBound(static_cast<uLong>(raw.size()));
    out.resize(n);
    if (compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), kLevel) != Z_OK) return {};
    out.resize(n);
    return out;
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

std::shared_ptr<FlateWorker::Ticket> FlateWorker::submit(std::vector<std::uint8_t> bytes, bool compressed) {
    auto ticket = std::make_shared<Ticket>();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < kMaxWaiting; });
    waiting_.push_back({std::move(bytes), compressed, ticket});
    changed_.notify_all();
    return ticket;
}

void FlateWorker::wait(const Ticket& ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ticket.done; });
}

void FlateWorker::run() {
    std::uint64_t end = 0;
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
            if (waiting_.empty()) return;
            job = std::move(waiting_.front());
            waiting_.pop_front();
        }
        changed_.notify_all();  // room in the queue
        // Nothing may leave this thread: a failure, memory included, goes to
        // the ticket and from there into the job.
        std::vector<std::uint8_t> coded;
        int error = 0;
        try {
            coded = job.compressed ? std::move(job.bytes) : compress(job.bytes);
            if (coded.empty()) error = ENOMEM;  // the coders fail only for want of memory
        } catch (const std::bad_alloc&) {
            error = ENOMEM;
        } catch (...) {
            error = EIO;
        }
        std::vector<std::uint8_t>().swap(job.bytes);
        if (error == 0 && !writeAll(spool_->fd(), coded.data(), coded.size())) error = errno ? errno : EIO;
        const bool ok = error == 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job.ticket->failed = !ok;
            job.ticket->error = error;
            job.ticket->offset = end;
            job.ticket->size = ok ? coded.size() : 0;
            job.ticket->done = true;
        }
        if (ok) end += coded.size();
        else spool_->truncate(end);
        changed_.notify_all();
    }
}

} // namespace scrivex
