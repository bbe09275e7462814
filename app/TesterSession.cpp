/*
 * Drives the tester from the GUI thread while all port traffic runs on the TLinkWorker's thread.
 * Each action packages a job that works on the link's own TComToKX150, plus a continuation that
 * runs back here. The continuation copies the link's state into the shown instrument record, runs
 * the action's own handler and emits Answered. The measuring cycle gets callbacks that send its
 * status queries and fetches through the same Submit path; statusPoll_ ticks it every second until
 * it stops running. displayTimer_ emits MeasurementReady once the record's DataReady is 1, and
 * handler exceptions become Error signals through Guarded.
 */
#include "app/TesterSession.h"

#include "app/LinkWorker.h"
#include "instrument/MeasuringCycle.h"

#include <QTimer>

#include <exception>
#include <utility>

namespace rugolens::app {

TTesterSession::TTesterSession(TComToKX150& instrument, const std::filesystem::path& programDir, QObject* parent)
    : QObject(parent), instrument_(instrument) {
    setObjectName(QStringLiteral("TesterSession"));
    statusPoll_ = new QTimer(this);
    statusPoll_->setObjectName(QStringLiteral("TimergetState"));
    statusPoll_->setInterval(1000);
    connect(statusPoll_, &QTimer::timeout, this, [this] {
        // Asks the status unless an answer is outstanding: ticks never overlap.
        Guarded([this] { cycle_->Tick(); });
        // The poll stops itself once the cycle has ended, so a finished cycle is not ticked again.
        if (!cycle_->Running()) statusPoll_->stop();
    });
    displayTimer_ = new QTimer(this);
    displayTimer_->setObjectName(QStringLiteral("Timer2"));
    displayTimer_->setInterval(1000);
    connect(displayTimer_, &QTimer::timeout, this, [this] { Guarded([this] { DisplayTick(); }); });

    // The worker is given the shown record's serial port. The Announced handler below uses cycle_,
    // which CreateCycle sets as the constructor's last step.
    link_ = std::make_unique<TLinkWorker>(instrument_.Serial(), programDir);
    connect(link_.get(), &TLinkWorker::ErrorRaised, this, &TTesterSession::Error);
    connect(link_.get(), &TLinkWorker::HungUp, this, &TTesterSession::LinkHungUp);
    connect(link_.get(), &TLinkWorker::Announced, this, [this] {
        if (!loading_) cycle_->Announced();  // the load sequence's fetch takes it
    });
    CreateCycle();
}

TTesterSession::~TTesterSession() {
    // A pickup entered whose answer had not come back yet is left as well:
    // the link's jobs run in order, so this one comes after it.
    link_->Submit<bool>(
        this, [](TComToKX150& link) { return link.State == kStatePickup && link.LeavePickup(); }, [](bool) {});
    // The link thread first: its answers must not reach a session half gone.
    link_.reset();
}

// Only exceptions derived from std::exception are turned into an Error signal, with their what()
// text read as UTF-8. Anything else propagates.
void TTesterSession::Guarded(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        emit Error(QString::fromUtf8(e.what()));
    }
}

// jobs_ is raised here and lowered when the continuation runs, so PendingJobs counts the jobs
// still in flight.
void TTesterSession::Submit(std::function<LinkReply(TComToKX150&)> job, std::function<void(LinkReply&)> done) {
    ++jobs_;
    link_->Submit<LinkReply>(
        this,
        [job = std::move(job)](TComToKX150& link) {
            link.LastExchange = ExchangeResult::Ok;  // what this job's exchanges make of it
            LinkReply reply = job(link);
            // A tester that answers with an error (no such record, busy) is
            // still there: the link stays up and the user can go on.
            if (link.State == kStateDisconnected && link.LastExchange == ExchangeResult::TesterError && !link.HungUp)
                link.State = kStateIdle;
            // The state is read on the link thread after the job, so that the continuation can
            // copy it into the shown record before `done` sees it.
            reply.state = link.State;
            return reply;
        },
        [this, done = std::move(done)](LinkReply reply) {
            --jobs_;
            instrument_.State = reply.state;
            // Answered follows the handler, so the window's enabling reacts to what `done`
            // changed.
            Guarded([&] { done(reply); });
            emit Answered();
        });
}

// On success the measurement is copied into a fresh shared record, so the GUI side never reads the
// link's own object. On failure `record` stays null, so Take may only get replies whose ok is
// true.
TTesterSession::LinkReply TTesterSession::FetchJob(TComToKX150& link) {
    LinkReply reply;
    reply.ok = link.FetchMeasurement();
    if (reply.ok) {
        reply.record = std::make_shared<TMeasurementRecord>();
        reply.record->CopyMeasurementFrom(link);
    }
    return reply;
}

void TTesterSession::Take(const LinkReply& reply) {
    instrument_.CopyMeasurementFrom(*reply.record);
    emit MeasurementTaken();
}

// Builds the cycle's effects. Each request carries its cycle number, which is handed back
// unchanged with the reply.
void TTesterSession::CreateCycle() {
    TMeasuringCycle::Effects fx;
    fx.QueryStatus = [this](int cycle) {
        Submit(
            [](TComToKX150& link) {
                LinkReply reply;
                reply.word = link.QueryStatus();
                // QueryStatus returns the status word, so success is judged from the exchange
                // result that Submit reset to Ok beforehand.
                reply.ok = link.LastExchange == ExchangeResult::Ok;
                return reply;
            },
            [this, cycle](LinkReply& reply) { cycle_->StatusReplied(cycle, reply.ok, reply.word); });
    };
    fx.Fetch = [this](int cycle) {
        Submit(&TTesterSession::FetchJob, [this, cycle](LinkReply& reply) {
            if (reply.ok) Take(reply);
            cycle_->FetchEnded(cycle, reply.ok);
        });
    };
    fx.Prompt = [this](const std::string& text) { emit Prompt(QString::fromStdString(text)); };
    fx.ClosePrompt = [this] { emit PromptEnded(); };
    // The poll stops first, whatever the outcome.
    fx.Ended = [this](TMeasuringCycle::Outcome outcome, const std::string& message) {
        statusPoll_->stop();
        using O = TMeasuringCycle::Outcome;
        if (outcome == O::Fetched) {
            // Shown now: the window always shows what Save would write.
            instrument_.DataReady = 1;
            // Called directly rather than waiting for displayTimer_, so MeasurementReady goes out
            // at once and the timer stops.
            DisplayTick();
        }
        // The link is marked disconnected through a job, after any jobs already queued. The shown
        // record is marked at once so that the window need not wait.
        if (outcome == O::Silent) {
            // Nobody answers on the port: Connect is the way back.
            Submit([](TComToKX150& link) {
                link.State = kStateDisconnected;
                return LinkReply{};
            }, [](LinkReply&) {});
            instrument_.State = kStateDisconnected;
        }
        if (!message.empty()) emit Error(QString::fromStdString(message));
    };
    cycle_ = std::make_unique<TMeasuringCycle>(std::move(fx));
}

// Fires once per DataReady = 1. Clearing the flag and stopping the timer make later ticks do
// nothing until a new measurement sets it again.
void TTesterSession::DisplayTick() {
    if (instrument_.DataReady != 1) return;
    emit MeasurementReady();
    displayTimer_->stop();
    instrument_.DataReady = 0;
}

// testerGone_ stays true until a connect succeeds.
void TTesterSession::LinkHungUp(const QString& message) {
    cycle_->Stop();
    statusPoll_->stop();
    instrument_.State = kStateDisconnected;
    testerGone_ = true;
    emit HungUp(message);
}

void TTesterSession::Stop() {
    cycle_->Stop();
    statusPoll_->stop();
    displayTimer_->stop();
}

void TTesterSession::Connect() {
    // A second request while one is in flight is dropped rather than queued. The flag is cleared
    // in the continuation whatever the outcome.
    if (connecting_) return;
    connecting_ = true;
    Submit(
        [](TComToKX150& link) {
            LinkReply reply;
            reply.ok = link.Connect();
            if (reply.ok) {
                reply.conditionsRead = link.ReadConditions();
                // Conditions are applied only when they could be read.
                if (reply.conditionsRead) link.ApplyConditions();
            }
            // Copied even on failure, but used only when conditionsRead is true.
            reply.conditions = link.Conditions;
            reply.unitSystem = link.UnitSystem;
            return reply;
        },
        [this](LinkReply& reply) {
            connecting_ = false;
            if (!reply.ok) {
                emit Connected(false, false);
                return;
            }
            testerGone_ = false;
            bool converted = false;
            if (reply.conditionsRead) {
                testerConditions_ = reply.conditions;
                // A measurement shown keeps the conditions it was taken with.
                if (instrument_.DataValid == 0) instrument_.Conditions = reply.conditions;
                // The measurement held is converted to the tester's unit, not
                // merely relabelled.
                converted = instrument_.UnitSystem != reply.unitSystem;
                // SwitchUnits runs even when the unit is unchanged; `converted` was decided before
                // it.
                instrument_.SwitchUnits(reply.unitSystem);
            }
            emit Connected(true, converted);
        });
}

void TTesterSession::Disconnect() {
    cycle_->Stop();
    statusPoll_->stop();
    // The record shows disconnected at once. The continuation later copies the link's own state
    // over it.
    instrument_.State = kStateDisconnected;
    Submit(
        [](TComToKX150& link) {
            LinkReply reply;
            reply.ok = link.Disconnect();
            return reply;
        },
        [](LinkReply&) {});
}

// displayTimer_ keeps running, so a measurement already set ready can still be shown.
void TTesterSession::Reset() {
    cycle_->Stop();
    statusPoll_->stop();
    Submit(
        [](TComToKX150& link) {
            LinkReply reply;
            reply.ok = link.ResetTester();
            return reply;
        },
        [](LinkReply&) {});
}

void TTesterSession::StartMeasuring() {
    // The shown record and the link's record are separate objects, so each is cleared on its own
    // thread. The cycle and its poll start only once the tester accepted the start.
    instrument_.ClearMeasurement();
    // The display timer runs in any case; a fetched measurement is shown
    // by it, also one the tester announces by itself.
    displayTimer_->start();
    Submit(
        [](TComToKX150& link) {
            LinkReply reply;
            link.ClearMeasurement();
            reply.ok = link.StartMeasurement();
            return reply;
        },
        [this](LinkReply& reply) {
            if (!reply.ok) return;
            cycle_->Start();
            statusPoll_->start();
        });
}

void TTesterSession::Load() {
    // Repeated loads are ignored while one runs. While loading_ is set, announcements are not
    // passed to the cycle.
    if (loading_) return;
    loading_ = true;
    emit LoadingChanged(true);
    Submit(&TTesterSession::FetchJob, [this](LinkReply& reply) {
        loading_ = false;
        emit LoadingChanged(false);
        if (reply.ok) {
            Take(reply);
            // Shown directly, without the display timer or DataReady.
            emit MeasurementReady();
        }
    });
}

void TTesterSession::EnterPickup(std::function<void()> entered) {
    Submit(
        [](TComToKX150& link) {
            LinkReply reply;
            reply.ok = link.EnterPickup();
            return reply;
        },
        [entered = std::move(entered)](LinkReply& reply) {
            // On failure `entered` is dropped. Only Answered tells the window that the job ended.
            if (reply.ok) entered();
        });
}

}  // namespace rugolens::app
