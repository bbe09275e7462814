// The session with the tester, without widgets: the link thread (the port's
// one owner), the jobs submitted to it, the measuring cycle and its two
// timers. It changes the instrument record the windows show and only
// signals the window; it never opens a box or touches a widget.
#pragma once

#include "instrument/ComToKX150.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace rugolens {
class TMeasuringCycle;
}

namespace rugolens::app {

class TLinkWorker;

class TTesterSession final : public QObject {
    Q_OBJECT
public:
    // What a link job hands back besides its own result.
    struct LinkReply {
        bool ok = false;
        int word = 0;
        uint8_t state = 0;
        bool conditionsRead = false;
        TConditions conditions;
        uint8_t unitSystem = 0;
        std::shared_ptr<TMeasurementRecord> record;  // a fetched measurement
    };

    // `instrument` is the record the windows show; the link thread keeps
    // its own, on the same serial port.
    TTesterSession(TComToKX150& instrument, const std::filesystem::path& programDir, QObject* parent);
    // A pickup entered is left, then the link thread ends after its jobs.
    ~TTesterSession() override;

    // Runs `job` on the link thread; `done` runs here with its reply after
    // the link state has been taken over.
    void Submit(std::function<LinkReply(TComToKX150&)> job, std::function<void(LinkReply&)> done);
    static LinkReply FetchJob(TComToKX150& link);

    void Connect();
    void Disconnect();
    // The tester leaves whatever it does; so does the cycle.
    void Reset();
    // Starts the tester and the cycle that brings the measurement in.
    void StartMeasuring();
    // Fetches the tester's last measurement again.
    void Load();
    // Puts the tester in pickup mode; `entered` runs when it is.
    void EnterPickup(std::function<void()> entered);
    // Closing: the cycle and its timers stop.
    void Stop();
    // The display step's timer: shows a measurement fetched (bench, tests).
    void DisplayTick();

    // A fetched or downloaded measurement becomes the record's.
    void Take(const LinkReply& reply);

    TLinkWorker& Link() const { return *link_; }
    const TMeasuringCycle& Cycle() const { return *cycle_; }
    // Link jobs submitted whose answers have not come back yet.
    int PendingJobs() const { return jobs_; }
    bool Connecting() const { return connecting_; }
    // The load sequence holds some actions disabled while it fetches.
    bool Loading() const { return loading_; }
    // The port hung up; cleared by a connect.
    bool TesterGone() const { return testerGone_; }

    // The conditions the tester is set to: read at connect, changed by
    // Configure; the record's own until a connect read them.
    TConditions TesterConditions() const { return testerConditions_.value_or(instrument_.Conditions); }
    void SetTesterConditions(const TConditions& conditions) { testerConditions_ = conditions; }

signals:
    void Error(const QString& message);
    // The link answered a job; what the window enables may have changed.
    void Answered();
    // A connect ended: `ok` when the tester answered; `converted` when the
    // measurement held was converted to the tester's units.
    void Connected(bool ok, bool converted);
    void HungUp(const QString& message);
    // The measuring prompt with its text, and its end.
    void Prompt(const QString& text);
    void PromptEnded();
    // The tester's measurement is now the record's (fetched or loaded).
    void MeasurementTaken();
    // The record holds a measurement to show now.
    void MeasurementReady();
    // The load sequence began or ended.
    void LoadingChanged(bool loading);

private:
    void CreateCycle();
    void LinkHungUp(const QString& message);
    void Guarded(const std::function<void()>& handler);

    TComToKX150& instrument_;
    std::unique_ptr<TLinkWorker> link_;
    std::unique_ptr<TMeasuringCycle> cycle_;
    QTimer* statusPoll_;  // status poll
    QTimer* displayTimer_;         // display refresh
    int jobs_ = 0;
    bool connecting_ = false;
    bool loading_ = false;
    bool testerGone_ = false;
    std::optional<TConditions> testerConditions_;
};

}  // namespace rugolens::app
