#include "app/DialogLinks.h"

#include "app/ApplicationUi.h"
#include "app/LinkWorker.h"
#include "app/DatabaseWindows.h"
#include "app/MainWindow.h"
#include "app/TesterSession.h"
#include "analysis/UnitTexts.h"
#include "database/MeasurementDatabase.h"

#include <utility>

namespace rugolens::app {

// ---------------------------------------------------------------------------
// The links

TConditions TDialogLinks::Conditions() const {
    return form_.TesterConditions();
}

int TDialogLinks::UnitSystem() const {
    return form_.Instrument.UnitSystem;
}

void TDialogLinks::WriteConditions(const TConditions& conditions, std::function<void(bool)> done) {
    form_.session_->Submit(
        [conditions](TComToKX150& link) {
            TTesterSession::LinkReply reply;
            reply.ok = link.WriteConditions(conditions);
            return reply;
        },
        [this, conditions, done = std::move(done)](TTesterSession::LinkReply& reply) {
            // The tester measures with these from now on; the measurement
            // shown was taken with its own and keeps them.
            if (reply.ok) {
                form_.session_->SetTesterConditions(conditions);
                if (form_.Instrument.DataValid == 0) form_.Instrument.Conditions = conditions;
            }
            done(reply.ok);
        });
}

void TDialogLinks::SwitchUnits(int unit) {
    form_.Instrument.SwitchUnits(unit);
    // The link's own record follows, so its next measurement comes in the same units.
    form_.session_->Submit(
        [unit](TComToKX150& link) {
            link.SwitchUnits(unit);
            return TTesterSession::LinkReply{};
        },
        [](TTesterSession::LinkReply&) {});
}

void TDialogLinks::Refresh() {
    form_.ShowMeasurement();
    form_.RefreshStatusBar();
    form_.UpdateActions();
}

void TDialogLinks::SendCalibration(double ra, std::function<void(bool)> done) {
    form_.session_->Submit(
        [ra](TComToKX150& link) {
            TTesterSession::LinkReply reply;
            reply.ok = link.SendCalibration(ra);
            return reply;
        },
        [done = std::move(done)](TTesterSession::LinkReply& reply) { done(reply.ok); });
}

void TDialogLinks::QueryStatus(std::function<void(int)> done) {
    form_.session_->Submit(
        [](TComToKX150& link) {
            TTesterSession::LinkReply reply;
            reply.word = link.QueryStatus();
            return reply;
        },
        [done = std::move(done)](TTesterSession::LinkReply& reply) { done(reply.word); });
}

void TDialogLinks::DownloadRecord(int index, std::function<void(bool)> done) {
    if (!form_.MayReplaceMeasurement()) {
        done(false);
        return;
    }
    form_.Instrument.RecordIndex = index;
    form_.session_->Submit(
        [index](TComToKX150& link) {
            TTesterSession::LinkReply reply;
            link.RecordIndex = index;
            reply.ok = link.DownloadRecord();
            if (reply.ok) {
                reply.record = std::make_shared<TMeasurementRecord>();
                reply.record->CopyMeasurementFrom(link);
            }
            return reply;
        },
        [this, done = std::move(done)](TTesterSession::LinkReply& reply) {
            if (reply.ok) form_.session_->Take(reply);
            done(reply.ok);
        });
}

void TDialogLinks::Downloaded() {
    form_.TookTesterMeasurement();
    form_.ShowMeasurement();
}

void TDialogLinks::Closed() {
    form_.Instrument.RecordIndex = 0;
    form_.session_->Submit(
        [](TComToKX150& link) {
            link.RecordIndex = 0;
            return TTesterSession::LinkReply{};
        },
        [](TTesterSession::LinkReply&) {});
}

void TDialogLinks::ReadPickup(std::function<void(double)> done) {
    auto position = std::make_shared<double>(0.0);
    form_.session_->Submit(
        [position](TComToKX150& link) {
            TTesterSession::LinkReply reply;
            *position = link.ReadPickup();
            reply.ok = link.LastExchange == ExchangeResult::Ok;
            return reply;
        },
        [position, done = std::move(done)](TTesterSession::LinkReply&) { done(*position); });
}

void TDialogLinks::LeavePickup(std::function<void(bool)> done) {
    // Queued jobs run even while the main window goes: the link thread
    // carries out every job before it stops.
    form_.session_->Submit(
        [](TComToKX150& link) {
            TTesterSession::LinkReply reply;
            reply.ok = link.LeavePickup();
            return reply;
        },
        [done = std::move(done)](TTesterSession::LinkReply& reply) {
            if (done) done(reply.ok);
        });
}

int TDialogLinks::State() const {
    return form_.Instrument.State;
}

bool TDialogLinks::Stored() const {
    return form_.Stored_ != 0;
}

void TDialogLinks::SetStored(bool stored) {
    form_.Stored_ = stored ? 1 : 0;
}

void TDialogLinks::RunMeasure() {
    StartMeasurement();
}

void TDialogLinks::StartMeasurement() {
    // Until the link answers, the measurement shown is no longer the one
    // just taken: a watcher must not take it for the next one. The series
    // asked about the measurement shown when it was opened.
    form_.Instrument.State = kStateMeasuring;
    form_.session_->StartMeasuring();
}

void TDialogLinks::AutoStoreMeasurement(const QString& operatorName, const QString& workpiece,
                                        const QString& remark) {
    form_.Guarded([&] {
        MeasurementTexts texts;
        texts.operatorName = operatorName.toStdString();
        texts.workName = workpiece.toStdString();
        texts.remark = remark.toStdString();
        form_.database_->AutoStore(texts);
    });
}

}  // namespace rugolens::app
