// The link thread: while the windows run, the one owner of the serial port.
// It holds its own instrument object and runs one job at a time on it (an
// exchange, a fetch, the port probe); windows submit jobs and get the result
// back on their own thread as a queued call, so no window waits on the
// serial line. What the link raises by itself (a tester error, an "s", the
// port hanging up) reaches the windows as queued signals.
#pragma once

#include "instrument/ComToKX150.h"
#include "instrument/InstrumentUi.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

namespace rugolens::app {

class TLinkWorker final : public QObject {
    Q_OBJECT
public:
    // The link's instrument object uses `serial` and reads SysCfg.ini from
    // `programDir` like the program's own; `serial` must outlive this.
    TLinkWorker(SerialPort& serial, const std::filesystem::path& programDir, QObject* parent = nullptr);
    // Lets the job running now end, then stops the thread; the port closes.
    ~TLinkWorker() override;

    // Runs `job` on the link thread, then `done(result)` on `receiver`'s
    // thread (nothing when the receiver is gone by then). Jobs run in the
    // order they were submitted.
    template <class R>
    void Submit(QObject* receiver, std::function<R(TComToKX150&)> job, std::function<void(R)> done) {
        QPointer<QObject> to(receiver);
        QMetaObject::invokeMethod(
            executor_,
            [this, to, job = std::move(job), done = std::move(done)] {
                auto result = std::make_shared<R>(job(link_));
                if (to)
                    QMetaObject::invokeMethod(to, [result, done] { done(std::move(*result)); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

signals:
    // The tester announced a finished measurement ("s").
    void Announced();
    // A message the link raises: the tester's error procedure, a reply that
    // stayed damaged. UTF-8 turned to Qt.
    void ErrorRaised(const QString& message);
    // The port hung up: the tester is gone; the link state is 1.
    void HungUp(const QString& message);

private:
    // The link thread's side of the instrument object's user interface.
    class LinkUi final : public InstrumentUi {
    public:
        explicit LinkUi(TLinkWorker& owner) : owner_(owner) {}
        void ShowError(const std::string& message) override;
        void ProcessMessages() override {}
        void Sleep(int milliseconds) override;
        void Post(std::function<void()> task) override;

    private:
        TLinkWorker& owner_;
    };

    QThread thread_;
    QObject* executor_;  // lives on thread_; jobs are queued calls to it
    LinkUi ui_;
    TComToKX150 link_;
};

}  // namespace rugolens::app
