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

TInstrumentDialogs::TInstrumentDialogs(QWidget& window, TDialogLinks& links, TTesterSession& session,
                                       TMeasurementRecord& record, Message error, Message inform)
    : QObject(&window),
      window_(window),
      links_(links),
      session_(session),
      record_(record),
      error_(std::move(error)),
      inform_(std::move(inform)) {}

TInstrumentDialogs::~TInstrumentDialogs() {
    delete Form5;
    delete CalForm;
    delete DownloadForm;
    delete onlinefrm;
    delete Form3;
    delete Form11;
}

void TInstrumentDialogs::Configure() {
    if (!Form3) {
        Form3 = new TForm3(links_, &window_);
        Form3->SetMessenger(inform_);
    }
    Form3->open();
}

void TInstrumentDialogs::Calibrate() {
    if (!CalForm) CalForm = new TCalForm(links_, &window_);
    CalForm->open();
}

void TInstrumentDialogs::Download() {
    if (!DownloadForm) DownloadForm = new TDownloadForm(links_, &window_);
    DownloadForm->open();
}

void TInstrumentDialogs::Pickup() {
    if (Form5 && Form5->isVisible()) return;
    session_.EnterPickup([this] {
        if (!Form5) Form5 = new TForm5(links_, &window_);
        Form5->EnteredPickup();
        // The stylus moves within the range the tester is set to now.
        const TConditions tester = session_.TesterConditions();
        Form5->Prepare(PickupAxisFor(TMeasurementRecord::RangeLengthOf(tester), record_.UnitSystem),
                       QString::fromStdString(RangeDisplayText(tester.Range, tester.Unit)));
        Form5->open();
    });
}

void TInstrumentDialogs::Online(int intervalUnitMs) {
    if (!onlinefrm) {
        onlinefrm = new Tonlinefrm(links_, &window_);
        onlinefrm->SetErrorReporter(error_);
        onlinefrm->SetMessenger(inform_);
    }
    onlinefrm->SetIntervalUnitMs(intervalUnitMs);
    onlinefrm->open();
}

void TInstrumentDialogs::OpenRkWindow(bool torranceZone) {
    if (!Form11) {
        Form11 = new TForm11(&window_);
        Form11->SetErrorReporter(error_);
    }
    Form11->SetRecord(&record_);
    torranceZone ? Form11->PrepareLimit() : Form11->PrepareRk05curve();
    Form11->ShowMeasurement();
    Form11->open();
}

QString TInstrumentDialogs::RkText() const {
    return Form11 ? Form11->Memo1->toPlainText() : QString();
}

void TInstrumentDialogs::CloseAll() {
    // The pickup window takes the tester out of pickup mode as it goes.
    for (QDialog* dialog : std::initializer_list<QDialog*>{Form5, CalForm, DownloadForm, Form3, Form11})
        if (dialog && dialog->isVisible()) dialog->reject();
    // Rejecting a running series only stops it; the window goes all the same.
    if (onlinefrm && onlinefrm->isVisible()) onlinefrm->done(QDialog::Rejected);
}

}  // namespace rugolens::app
