// The command-line tool's side of the instrument object: errors go to
// stderr, tasks posted from the serial port's thread wait in a queue until
// the next ProcessMessages, and the wait of an exchange is a plain sleep.
#pragma once

#include "instrument/InstrumentUi.h"

#include <chrono>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace rugolens::cli {

class CliUi final : public InstrumentUi {
public:
    void ShowError(const std::string& message) override {
        std::cerr << "rugolens-cli: " << message << '\n';
        lastError = message;
        ++errorsShown;
    }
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
    void Sleep(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    void Post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }

    std::string lastError;  // the last message shown
    int errorsShown = 0;    // messages shown so far

private:
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace rugolens::cli
