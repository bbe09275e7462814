/*
 * Creates each instrument dialog on its first request, parented to the main window, and reuses it
 * after that; messengers and error reporters are set only at creation. Pickup first asks the
 * tester session to enter pickup mode, and only the session's callback builds and opens the
 * window. CloseAll rejects whatever is visible, and the destructor deletes every dialog itself.
 */
#include "app/InstrumentDialogs.h"

#include "analysis/MeasurementRecord.h"
#include "analysis/UnitTexts.h"
#include "app/DialogLinks.h"
#include "app/TesterSession.h"
#include "charts/RkBaselineWindow.h"

#include <QPlainTextEdit>
#include <QWidget>

#include <initializer_list>

namespace rugolens::app {

// With the main window as its QObject parent, this object is deleted along with that window.
TInstrumentDialogs::TInstrumentDialogs(QWidget& window, TDialogLinks& links, TTesterSession& session,
                                       TMeasurementRecord& record, Message error, Message inform)
    : QObject(&window),
      window_(window),
      links_(links),
      session_(session),
      record_(record),
      error_(std::move(error)),
      inform_(std::move(inform)) {}

// Deleting a child removes it from its parent's children, so the main window will not delete these
// a second time. A pointer still null, for a dialog never made, deletes nothing.
TInstrumentDialogs::~TInstrumentDialogs() {
    delete pickupWindow_;
    delete calibrationDialog_;
    delete downloadDialog_;
    delete onlineDialog_;
    delete configureDialog_;
    delete rkWindow_;
}

void TInstrumentDialogs::Configure() {
    if (!configureDialog_) {
        configureDialog_ = new ConfigureDialog(links_, &window_);
        configureDialog_->SetMessenger(inform_);
    }
    configureDialog_->open();
}

void TInstrumentDialogs::Calibrate() {
    if (!calibrationDialog_) calibrationDialog_ = new CalibrationDialog(links_, &window_);
    calibrationDialog_->open();
}

void TInstrumentDialogs::Download() {
    if (!downloadDialog_) downloadDialog_ = new TDownloadForm(links_, &window_);
    downloadDialog_->open();
}

void TInstrumentDialogs::Pickup() {
    // While the pickup window is visible, another request returns at once instead of entering
    // pickup mode again.
    if (pickupWindow_ && pickupWindow_->isVisible()) return;
    // Nothing is shown until the session calls back; the window is created there on first use.
    session_.EnterPickup([this] {
        if (!pickupWindow_) pickupWindow_ = new PickupWindow(links_, &window_);
        pickupWindow_->EnteredPickup();
        // The stylus moves within the range the tester is set to now.
        const TConditions tester = session_.TesterConditions();
        pickupWindow_->Prepare(PickupAxisFor(TMeasurementRecord::RangeLengthOf(tester), record_.UnitSystem),
                       QString::fromStdString(RangeDisplayText(tester.Range, tester.Unit)));
        pickupWindow_->open();
    });
}

void TInstrumentDialogs::Online(int intervalUnitMs) {
    if (!onlineDialog_) {
        onlineDialog_ = new OnlineDialog(links_, &window_);
        onlineDialog_->SetErrorReporter(error_);
        onlineDialog_->SetMessenger(inform_);
    }
    // Set on every opening, so a changed unit reaches a dialog that was made earlier.
    onlineDialog_->SetIntervalUnitMs(intervalUnitMs);
    onlineDialog_->open();
}

void TInstrumentDialogs::OpenRkWindow(bool torranceZone) {
    if (!rkWindow_) {
        rkWindow_ = new RkBaselineWindow(&window_);
        rkWindow_->SetErrorReporter(error_);
    }
    // Handed over again on each opening, so a window made earlier shows the current record.
    rkWindow_->SetRecord(&record_);
    torranceZone ? rkWindow_->PrepareLimit() : rkWindow_->PrepareRk05curve();
    rkWindow_->ShowMeasurement();
    rkWindow_->open();
}

QString TInstrumentDialogs::RkText() const {
    return rkWindow_ ? rkWindow_->Memo1->toPlainText() : QString();
}

// Dialogs never made or already hidden are skipped, so a second call does nothing more.
void TInstrumentDialogs::CloseAll() {
    // The pickup window takes the tester out of pickup mode as it goes.
    for (QDialog* dialog : std::initializer_list<QDialog*>{pickupWindow_, calibrationDialog_, downloadDialog_, configureDialog_, rkWindow_})
        if (dialog && dialog->isVisible()) dialog->reject();
    // Rejecting a running series only stops it; the window goes all the same.
    if (onlineDialog_ && onlineDialog_->isVisible()) onlineDialog_->done(QDialog::Rejected);
}

}  // namespace rugolens::app
