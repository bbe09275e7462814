/*
 * Runs a timed series of measurements from a settings panel laid over a progress view. Start
 * checks the count and the interval, resets the counters and has the link run the first
 * measurement. Timer1 then starts each later one a period apart. StateWatch polls the link state
 * every 50 ms and stores each arrival once, using the link's stored mark, counting stored_ against
 * started_. Finish ends the series when every started measurement is stored and none is left to
 * start, after Stop, or when the tester disconnects; done stops both timers.
 */
#include "app/OnlineDialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace rugolens::app {

namespace {
// These are the values of TOnlineLink::State; any other value falls to the default case in
// WatchState and is ignored.
constexpr int kStateIdle = 0;
constexpr int kStateDisconnected = 1;
constexpr int kStateTransferred = 2;
constexpr int kStateAnnounced = 3;
constexpr int kStateMeasuring = 5;
constexpr int kStateTransferring = 6;
}  // namespace

OnlineDialog::OnlineDialog(TOnlineLink& link, QWidget* parent) : QDialog(parent), link_(link) {
    setObjectName(QStringLiteral("onlinefrm"));
    setWindowTitle(QStringLiteral("Online"));
    setFixedSize(415, 269);

    // Behind the settings panel: the progress of the series.
    auto* progress = new QWidget(this);
    Label1 = new QLabel(QStringLiteral("Measuring series"), progress);
    Label2 = new QLabel(QStringLiteral("Measurements still to start:"), progress);
    Label3 = new QLabel(progress);
    Label3->setObjectName(QStringLiteral("Label3"));
    Animate1 = new QProgressBar(progress);  // the copying animation
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setTextVisible(false);
    // The bar stays hidden until the tester announces a measurement (see WatchState).
    Animate1->setVisible(false);
    Label4 = new QLabel(progress);
    Label4->setObjectName(QStringLiteral("Label4"));
    auto* pg = new QGridLayout(progress);
    pg->addWidget(Label1, 0, 0, 1, 2);
    pg->addWidget(Label2, 1, 0);
    pg->addWidget(Label3, 1, 1);
    pg->addWidget(Animate1, 2, 0, 1, 2);
    Label4->setWordWrap(true);
    pg->addWidget(Label4, 3, 0, 1, 2);
    StopButton = new QPushButton(QStringLiteral("Stop"), progress);
    StopButton->setObjectName(QStringLiteral("StopButton"));
    pg->setRowStretch(4, 1);
    pg->addWidget(StopButton, 5, 1, Qt::AlignRight);
    // While a series runs, this button stops it. Once Finish has renamed it Close, the same button
    // closes the dialog.
    connect(StopButton, &QPushButton::clicked, this, [this] {
        if (running_)
            Stop();
        else
            close();
    });

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The filled background stops the progress controls in the same grid cell from showing
    // through.
    Panel1->setAutoFillBackground(true);
    // The defaults are an interval of 4 units and 3 measurements (Edit4).
    Edit1 = new QLineEdit(QStringLiteral("4"), Panel1);
    Edit2 = new QLineEdit(Panel1);
    Edit3 = new QLineEdit(Panel1);
    Edit2->setPlaceholderText(QStringLiteral("Operator"));
    Edit3->setPlaceholderText(QStringLiteral("Workpiece"));
    Edit4 = new QLineEdit(QStringLiteral("3"), Panel1);
    Memo1 = new QPlainTextEdit(Panel1);
    suiButton1 = new QPushButton(QStringLiteral("Start"), Panel1);
    suiButton2 = new QPushButton(QStringLiteral("Cancel"), Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    suiButton2->setObjectName(QStringLiteral("suiButton2"));
    auto* grid = new QGridLayout(Panel1);
    grid->addWidget(new QLabel(QStringLiteral("Interval:"), Panel1), 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("min"), Panel1), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Measurements:"), Panel1), 1, 0);
    grid->addWidget(Edit4, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("times"), Panel1), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Operator:"), Panel1), 2, 0);
    grid->addWidget(Edit2, 2, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Workpiece:"), Panel1), 3, 0);
    grid->addWidget(Edit3, 3, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Remark:"), Panel1), 4, 0, Qt::AlignTop);
    grid->addWidget(Memo1, 4, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(suiButton1);
    buttons->addWidget(suiButton2);
    grid->addLayout(buttons, 5, 0, 1, 3);

    // The panel lies over the progress controls while it is shown.
    auto* layout = new QGridLayout(this);
    layout->addWidget(progress, 0, 0);
    layout->addWidget(Panel1, 0, 0);
    Panel1->raise();

    Timer1 = new QTimer(this);
    StateWatch = new QTimer(this);
    // StateWatch runs from FormShow until done.
    StateWatch->setInterval(50);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(StateWatch, &QTimer::timeout, this, [this] { WatchState(); });
    connect(suiButton1, &QPushButton::clicked, this, [this] { suiButton1Click(); });
    connect(suiButton2, &QPushButton::clicked, this, [this] { suiButton2Click(); });

    // These two can be replaced through SetErrorReporter and SetMessenger.
    reportError_ = [this](const QString& text) {
        QMessageBox::critical(this, QApplication::applicationDisplayName(), text);
    };
    inform_ = [this](const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Information"), text, QMessageBox::Ok, this);
        box.exec();
    };
}

void OnlineDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // ShowCloseButton re-shows the window with restyling_ set, so changing the title bar during a
    // series does not bring the settings panel back.
    if (!restyling_) FormShow();
}

void OnlineDialog::ShowCloseButton(bool shown) {
    // An unchanged value returns early, because setting a window flag hides a visible window.
    if (closeButton_ == shown) return;
    closeButton_ = shown;
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowCloseButtonHint, shown);
    if (visible) {
        // new window flags hide the window; showing it again is no new showing
        restyling_ = true;
        show();
        restyling_ = false;
    }
}

// A 0..0 range makes QProgressBar show its busy indicator; 0..1 holds it still.
void OnlineDialog::Animate(bool playing) { Animate1->setRange(0, playing ? 0 : 1); }

void OnlineDialog::FormShow() {
    Panel1->setVisible(true);
    Animate1->setVisible(false);
    // Each new showing starts at the settings panel, without the title-bar close button.
    ShowCloseButton(false);
    StateWatch->start();
}

std::optional<int> OnlineDialog::ReadInteger(QLineEdit* edit) {
    bool ok = false;
    // Spaces around the number are accepted. Text that toInt rejects, including a number beyond
    // int range, is reported as it was typed.
    const int v = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        reportError_(QStringLiteral("'%1' is not a valid integer value").arg(edit->text()));
        return std::nullopt;
    }
    return v;
}

QString OnlineDialog::StoredText() const {
    return QStringLiteral("%1 of %2 measurements stored.").arg(stored_).arg(total_);
}

void OnlineDialog::suiButton1Click() {
    if (running_) return;
    const std::optional<int> n = ReadInteger(Edit4);
    if (!n) return;
    if (*n <= 0) {
        reportError_(QStringLiteral("The number of measurements must be at least 1."));
        return;
    }
    const std::optional<int> t = ReadInteger(Edit1);
    if (!t) return;
    // The period is computed in 64 bits so a large interval cannot overflow: 40000 min at 60000 ms
    // gives 2400000000, which is above the int maximum and is rejected below.
    const long long period = static_cast<long long>(*t) * unitMs_;
    // A series of more than one needs an interval to start the next ones at.
    if (*n > 1 && *t <= 0) {
        reportError_(QStringLiteral("The interval must be at least 1 min."));
        return;
    }
    // A negative interval still ends here even for one measurement: -1 min gives a period of
    // -60000.
    if (period < 0 || period > std::numeric_limits<int>::max()) {
        reportError_(QStringLiteral("The interval %1 is out of range").arg(*t));
        return;
    }
    if (link_.State() == kStateDisconnected) {
        inform_(QStringLiteral("The tester is not connected."));
        return;
    }
    // started_ is 1 because RunMeasure below starts the first measurement. Label3 then shows the
    // rest, 2 for a series of 3.
    total_ = *n;
    started_ = 1;
    stored_ = 0;
    counter_ = 2;
    running_ = true;
    stopping_ = false;
    Label1->setText(QStringLiteral("Measuring series"));
    Label3->setText(QString::number(total_ - started_));
    Label4->setText(QStringLiteral("Measuring..."));
    StopButton->setText(QStringLiteral("Stop"));
    // Only a series of more than one needs the timer. Its first tick, one period from now, starts
    // the second measurement.
    if (total_ > 1) Timer1->start(static_cast<int>(period));
    // Clearing the mark lets WatchState store the first arrival; a measurement already shown is
    // left alone.
    link_.SetStored(false);
    Panel1->setVisible(false);
    StopButton->setFocus();
    link_.RunMeasure();
}

void OnlineDialog::Timer1Timer() {
    // A tick after Stop, after Finish or after the last start only stops the timer.
    if (!running_ || stopping_ || started_ >= total_) {
        Timer1->stop();
        return;
    }
    if (link_.State() == kStateDisconnected) {
        Finish(QStringLiteral("The series ended: the tester is not connected. ") + StoredText());
        return;
    }
    // The mark is cleared before each start so the coming arrival is stored exactly once.
    link_.SetStored(false);
    link_.StartMeasurement();
    ++started_;
    counter_ = started_ + 1;
    Label3->setText(QString::number(total_ - started_));
    // The last start stops the timer; WatchState finishes the series once that measurement is
    // stored.
    if (started_ >= total_) Timer1->stop();
}

void OnlineDialog::WatchState() {
    // Only the series' own measurements are stored: one already shown
    // when the dialog opened is the main window's to save or not.
    if (!running_) return;
    switch (link_.State()) {
    case kStateTransferred:
        // The state stays at this value across several 50 ms polls; the stored mark makes each
        // arrival count once.
        if (!link_.Stored()) {
            link_.AutoStoreMeasurement(Edit2->text(), Edit3->text(), Memo1->toPlainText());
            link_.SetStored(true);
            ++stored_;
        }
        Animate(false);
        // For example, with 3 of 3 started and 2 stored the series waits, and the third store
        // gives 3 >= 3 and finishes with Done. When stopping, the series ends as soon as the
        // pending measurement is stored.
        if (stored_ >= started_ && (started_ >= total_ || stopping_)) {
            Finish((stopping_ ? QStringLiteral("Stopped: ") : QStringLiteral("Done: ")) + StoredText());
            break;
        }
        Label4->setText(QStringLiteral("Waiting for the next measurement... ") + StoredText());
        break;
    case kStateAnnounced:
        Animate1->setVisible(true);
        break;
    case kStateMeasuring:
        Animate1->setVisible(false);
        Label4->setText(QStringLiteral("Measuring... ") + StoredText());
        break;
    case kStateTransferring:
        Label4->setText(QStringLiteral("Loading... ") + StoredText());
        // The bar shows as busy while the measurement is fetched.
        Animate(true);
        break;
    case kStateDisconnected:
        Finish(QStringLiteral("The series ended: the tester is not connected. ") + StoredText());
        break;
    case kStateIdle:
        // Stopped, and the measurement under way ended without one (a reset).
        if (stopping_) Finish(QStringLiteral("Stopped: ") + StoredText());
        break;
    default:
        break;
    }
}

void OnlineDialog::Stop() {
    if (!running_) return;
    stopping_ = true;
    Timer1->stop();
    // No further measurement will start, so none remain in the label.
    Label3->setText(QStringLiteral("0"));
    // With nothing in flight the series ends now. Otherwise WatchState ends it once the pending
    // measurement is stored, or when the link returns to idle.
    if (stored_ >= started_) {
        Finish(QStringLiteral("Stopped: ") + StoredText());
        return;
    }
    Label4->setText(QStringLiteral("Stopping: the measurement under way is stored, then the series ends. ") +
                    StoredText());
}

void OnlineDialog::Finish(const QString& text) {
    running_ = false;
    stopping_ = false;
    Timer1->stop();
    Animate(false);
    Animate1->setVisible(false);
    Label1->setText(QStringLiteral("Series finished"));
    // The label shows the measurements never started: stopping after 2 of 5 leaves 3.
    Label3->setText(QString::number(std::max(0, total_ - started_)));
    Label4->setText(text);
    StopButton->setText(QStringLiteral("Close"));
    // This brings back the title-bar close button that FormShow hid.
    ShowCloseButton(true);
}

void OnlineDialog::reject() {
    // Escape during a series only stops it, and the dialog stays open to show how it ended.
    if (running_) {
        Stop();
        return;
    }
    QDialog::reject();
}

void OnlineDialog::suiButton2Click() {
    close();
    Timer1->stop();
}

// Whatever ends the dialog, the timers stop and running_ is cleared so that no later poll stores a
// measurement for a closed series.
void OnlineDialog::done(int result) {
    Timer1->stop();
    StateWatch->stop();
    running_ = false;
    QDialog::done(result);
}

}  // namespace rugolens::app
