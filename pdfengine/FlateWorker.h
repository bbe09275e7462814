// Flate compression of whole images on a second thread, so that the driver can go
// on handing over rows (the next page's drawing, the next image) while the last
// image is compressed. The output is ordinary zlib data, appended to a spool file
// of the worker's own.
#pragma once

#include "pdfengine/ImageSpool.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace scrivex {

class FlateWorker {
public:
    // Images up to this many raw bytes are compressed here; larger ones stream
    // through the image's own Flate filter.
    static constexpr std::size_t kLargestImage = std::size_t{8} << 20;
    // Images waiting at most; the driver waits beyond that, which bounds memory.
    static constexpr std::size_t kMaxWaiting = 2;

    // Where the compressed bytes of one image ended up.
    struct Ticket {
        bool done = false;
        bool failed = false;
        int error = 0;  // errno value of the failure (ENOMEM, ENOSPC ...)
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
    };

    // Null when no spool file or no thread can be made.
    static std::unique_ptr<FlateWorker> create(std::int32_t jobNumber);
    ~FlateWorker();
    FlateWorker(const FlateWorker&) = delete;
    FlateWorker& operator=(const FlateWorker&) = delete;

    // Queues raw bytes for compression (or bytes already compressed, to be stored).
    std::shared_ptr<Ticket> submit(std::vector<std::uint8_t> bytes, bool compressed);
    // Waits until the ticket is done.
    void wait(const Ticket& ticket);
    const ImageSpool& spool() const { return *spool_; }

    // The zlib stream of `raw`, as the worker makes it (same coder, same level);
    // empty when the coder fails. May throw std::bad_alloc.
    static std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& raw);

private:
    struct Job {
        std::vector<std::uint8_t> bytes;
        bool compressed;
        std::shared_ptr<Ticket> ticket;
    };
    explicit FlateWorker(std::unique_ptr<ImageSpool> spool);
    void run();

    std::unique_ptr<ImageSpool> spool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace scrivex
