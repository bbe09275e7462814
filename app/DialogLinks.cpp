#include "app/DialogLinks.h"

#include "app/ApplicationUi.h"
#include "app/LinkWorker.h"
#include "app/DatabaseWindows.h"
#include "app/MainWindow.h"
#include "app/TesterSession.h"
#include "analysis/UnitTexts.h"
#include "charts/RkBaselineWindow.h"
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
    form_.ActionList1Update();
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
    form_.StartMeasuringFromDialog();
}

void TDialogLinks::StartMeasurement() {
    form_.StartMeasuringFromDialog();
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

// ---------------------------------------------------------------------------
// The main window's actions that open the instrument dialogs

TDialogLinks& Tform1::DialogLinks() {
    if (!dialogLinks_) dialogLinks_ = std::make_unique<TDialogLinks>(*this);
    return *dialogLinks_;
}

void Tform1::StartMeasuringFromDialog() {
    // Until the link answers, the measurement shown is no longer the one
    // just taken: a watcher must not take it for the next one.
    Instrument.State = kStateMeasuring;
    // The series asked about the measurement shown when it was opened.
    session_->StartMeasuring();
}

void Tform1::PreferenceConfigExecute() {
    if (!Form3) {
        Form3 = new TForm3(DialogLinks(), this);
        Form3->SetMessenger([this](const QString& text) { ui_.Inform(text); });
    }
    Form3->open();
}

void Tform1::CalibrationExecute() {
    if (!CalForm) CalForm = new TCalForm(DialogLinks(), this);
    CalForm->open();
}

void Tform1::DownloadDataExecute() {
    if (!DownloadForm) DownloadForm = new TDownloadForm(DialogLinks(), this);
    DownloadForm->open();
}

void Tform1::PickUpPositionExecute() {
    if (Form5 && Form5->isVisible()) return;
    session_->EnterPickup([this] {
        if (!Form5) Form5 = new TForm5(DialogLinks(), this);
        Form5->EnteredPickup();
        // The stylus moves within the range the tester is set to now.
        const TConditions tester = TesterConditions();
        Form5->Prepare(PickupAxisFor(TMeasurementRecord::RangeLengthOf(tester), Instrument.UnitSystem),
                       QString::fromStdString(RangeDisplayText(tester.Range, tester.Unit)));
        Form5->open();
    });
}

void Tform1::onlineExecute() {
    // The series replaces the measurement shown with its own.
    if (!MayReplaceMeasurement()) return;
    if (!onlinefrm) {
        onlinefrm = new Tonlinefrm(DialogLinks(), this);
        onlinefrm->SetErrorReporter([this](const QString& text) { ui_.Error(text); });
        onlinefrm->SetMessenger([this](const QString& text) { ui_.Inform(text); });
    }
    onlinefrm->SetIntervalUnitMs(OnlineIntervalUnitMs);
    onlinefrm->open();
}

void Tform1::OpenRkWindow(bool torranceZone) {
    if (!Form11) {
        Form11 = new TForm11(this);
        Form11->SetErrorReporter([this](const QString& text) { ui_.Error(text); });
    }
    Form11->SetRecord(&Instrument);
    torranceZone ? Form11->PrepareLimit() : Form11->PrepareRk05curve();
    Form11->ShowMeasurement();
    Form11->open();
}

void Tform1::CloseInstrumentDialogs() {
    // The pickup window takes the tester out of pickup mode as it goes.
    for (QDialog* dialog : std::initializer_list<QDialog*>{Form5, CalForm, DownloadForm, Form3, Form11})
        if (dialog && dialog->isVisible()) dialog->reject();
    // Rejecting a running series only stops it; the window goes all the same.
    if (onlinefrm && onlinefrm->isVisible()) onlinefrm->done(QDialog::Rejected);
}

void Tform1::DeleteInstrumentDialogs() {
    delete Form5;
    delete CalForm;
    delete DownloadForm;
    delete onlinefrm;
    delete Form3;
    delete Form11;
    Form5 = nullptr;
    CalForm = nullptr;
    DownloadForm = nullptr;
    onlinefrm = nullptr;
    Form3 = nullptr;
    Form11 = nullptr;
}

}  // namespace rugolens::app
