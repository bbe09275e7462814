// An InstrumentUi for tests: records the error texts, runs posted tasks in
// ProcessMessages, sleeps for real.
#pragma once

#include "instrument/InstrumentUi.h"

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rugolens::test {

class TestUi final : public InstrumentUi {
public:
    void ShowError(const std::string& message) override { errors.push_back(message); }
    void ProcessMessages() override {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) return;
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }
    void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }

    // Pumps the queue until `done` or the time is up.
    template <class F>
    bool PumpUntil(F done, int timeoutMs = 2000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            ProcessMessages();
            if (done()) return true;
            Sleep(5);
        }
        return done();
    }

    std::vector<std::string> errors;

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace rugolens::test
