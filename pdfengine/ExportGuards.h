// How the exported functions keep exceptions inside the library: a failure
// becomes the call's failure result, and running out of memory half-way through
// a call leaves the document without what the call was writing, which the job
// remembers so that its end reports failure.
#pragma once

#include "pdfengine/Job.h"

#include <cerrno>
#include <new>

namespace scrivex {

template <typename R, typename F>
R guarded(R failure, F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return failure;
    }
}

template <typename F>
void guarded(F&& f) noexcept {
    try {
        f();
    } catch (...) {
    }
}

template <typename R, typename F>
R guarded(JobHandle* h, R failure, F&& f) noexcept {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        if (h->stream) h->stream->fail(ENOMEM);
    } catch (...) {
    }
    return failure;
}

template <typename F>
void guarded(JobHandle* h, F&& f) noexcept {
    try {
        f();
    } catch (const std::bad_alloc&) {
        if (h->stream) h->stream->fail(ENOMEM);
    } catch (...) {
    }
}

}  // namespace scrivex
