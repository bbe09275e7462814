// Runs the instrument object's blocking commands one after another on a
// thread of their own and hands each result to the user-interface thread,
// the way the dialogs expect their link to answer.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>
#include <thread>
#include <utility>

namespace rugolens::test {

class BlockingLink {
public:
    BlockingLink() = default;
    BlockingLink(const BlockingLink&) = delete;
    BlockingLink& operator=(const BlockingLink&) = delete;
    ~BlockingLink() { Join(); }

    // `work` runs on the link's thread; `done` gets its result on the
    // user-interface thread.
    template <class R>
    void Run(std::function<R()> work, std::function<void(R)> done) {
        Join();  // one exchange at a time
        worker_ = std::thread([work = std::move(work), done = std::move(done)] {
            R result = work();
            QMetaObject::invokeMethod(
                qApp, [done, result] { done(result); }, Qt::QueuedConnection);
        });
    }

    void Join() {
        if (worker_.joinable()) worker_.join();
    }

private:
    std::thread worker_;
};

}  // namespace rugolens::test
