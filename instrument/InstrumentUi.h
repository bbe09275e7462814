// What the instrument object needs from the user interface. The windows
// implement it with message boxes and the event loop; the command-line tool
// with stderr and a plain sleep.
#pragma once

#include <functional>
#include <string>

namespace rugolens {

class InstrumentUi {
public:
    virtual ~InstrumentUi() = default;

    // A modal error box; returns when the user has dismissed it. The text is UTF-8.
    virtual void ShowError(const std::string& message) = 0;
    // Let the user interface process its pending events (timers, input,
    // notifications queued with Post).
    virtual void ProcessMessages() = 0;
    // The plain wait of an exchange.
    virtual void Sleep(int milliseconds) = 0;
    // Runs `task` on the user-interface thread, soon. Safe to call from any thread.
    virtual void Post(std::function<void()> task) = 0;
};

}  // namespace rugolens
