// Flate compression (and JPEG coding) of whole images on a second thread, so that the driver can go
// on handing over rows (the next page's drawing, the next image) while the last
// image is compressed. When the worker falls behind, the driver's thread
// compresses its image itself instead of waiting, so both cores code images.
// The output is ordinary zlib data, appended to a spool file of the worker's own;
// where in the spool an image lands depends on which thread finished first, its
// bytes do not.
#pragma once

#include "pdfengine/Encoders/ImageEncoders.h"
#include "pdfengine/ImageSpool.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace scrivex {

// Rows of 8-bit samples to be coded with the PNG average predictor before
// compression: a tag byte per row, then each sample less the mean of its left
// and upper neighbours. Photographs shrink by about a quarter that way, and a
// fast coder then finds what the slow one found without it. colours 0 leaves
// the bytes as they are.
struct FlatePrediction {
    std::int32_t colours = 0;  // samples per pixel
    std::int32_t columns = 0;  // pixels per row
};

class FlateWorker {
public:
    // Images up to this many raw bytes are compressed here; larger ones stream
    // through the image's own Flate filter.
    static constexpr std::size_t kLargestImage = std::size_t{8} << 20;
    // Colour images of fewer raw bytes are coded without the predictor.
    static constexpr std::size_t kSmallestPredicted = std::size_t{64} << 10;
    // Images waiting at most; beyond that the driver codes its image itself, which
    // bounds memory.
    static constexpr std::size_t kMaxWaiting = 1;

    using Prediction = FlatePrediction;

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
    // With the queue full the bytes are compressed and stored on the caller's
    // thread before this returns.
    std::shared_ptr<Ticket> submit(std::vector<std::uint8_t> bytes, bool compressed, Prediction prediction = {});
    // Queues whole rows of an image for the JPEG coder of `setup` instead of Flate.
    std::shared_ptr<Ticket> submitCoded(std::vector<std::uint8_t> raw, const EncoderSetup& setup);
    // Waits until the ticket is done, coding queued jobs on the caller's thread
    // meanwhile.
    void wait(const Ticket& ticket);
    const ImageSpool& spool() const { return *spool_; }

    // The zlib stream of `raw`, as the worker makes it (same predictor, coder and
    // level); empty when the coder fails or `raw` is not whole rows of the
    // prediction. May throw std::bad_alloc.
    static std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& raw, Prediction prediction = {});
    // The JPEG data of whole rows `raw`, as the worker makes them; empty when the
    // coder gives up.
    static std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& raw, const EncoderSetup& setup);

private:
    struct Job {
        std::vector<std::uint8_t> bytes;
        bool compressed;
        Prediction prediction;
        std::shared_ptr<Ticket> ticket;
        EncoderSetup coder;  // mode Raw: Flate
    };
    // Buffers of one coding thread, kept from image to image: fresh ones would
    // cost a page fault every 4 KiB of every image.
    struct Scratch {
        std::vector<std::uint8_t> rows;   // predicted rows
        std::vector<std::uint8_t> coded;  // the zlib stream, at the front
    };
    explicit FlateWorker(std::unique_ptr<ImageSpool> spool);
    void run();
    // The zlib stream's length at the front of scratch.coded; 0 when the coder
    // fails or `raw` is not whole rows of the prediction.
    static std::size_t code(const std::vector<std::uint8_t>& raw, Prediction prediction, Scratch& scratch);
    // The JPEG data of `raw` in scratch.coded; 0 when the coder gives up.
    static std::size_t encodeInto(const std::vector<std::uint8_t>& raw, const EncoderSetup& setup, Scratch& scratch);
    std::shared_ptr<Ticket> enqueue(Job job);
    // Codes and stores one job, on whichever thread calls it, in that thread's scratch.
    void process(Job& job, Scratch& scratch);

    std::unique_ptr<ImageSpool> spool_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> waiting_;
    bool stopping_ = false;
    std::uint64_t end_ = 0;  // end of the stored bytes in the spool (under mutex_)
    Scratch workerScratch_;  // the worker thread's
    Scratch callerScratch_;  // the driver's thread's, when it codes an image itself
    std::thread thread_;
};

} // namespace scrivex
