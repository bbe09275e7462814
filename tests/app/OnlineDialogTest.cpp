// The online series against the simulator. The link below measures with the
// instrument object on a thread of its own and mirrors the link state on the
// user-interface thread; the rows it stores are kept in a list here, as the
// database is not part of this test.
#include "app/OnlineDialog.h"

#include "tests/app/BlockingLink.h"
#include "tests/app/SimTester.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include <chrono>

namespace rugolens::app {
namespace {

// One stored row: the operator, workpiece and remark the dialog passes to AutoStoreMeasurement,
// with the Ra value read from the instrument object at that moment.
struct Row {
    QString operatorName, workpiece, remark;
    double ra;
};

// Stands between the dialog and the instrument object: the dialog reads State() and asks for
// measurements, while Measure runs start, status poll and fetch on thread_ and moves state_ from
// measuring through transferring to transferred, or to disconnected when a step fails.
class MeasuringLink final : public TOnlineLink {
public:
    explicit MeasuringLink(TComToKX150& kx, int state) : kx_(kx), state_(state) {}
    int State() const override { return state_; }
    bool Stored() const override { return stored_; }
    void SetStored(bool stored) override { stored_ = stored; }
    // Both ways the dialog can start a measurement lead to Measure, so started counts each request
    // once, whichever it uses.
    void RunMeasure() override { Measure(); }
    void StartMeasurement() override { Measure(); }
    void AutoStoreMeasurement(const QString& o, const QString& w, const QString& r) override {
        // Ra is taken from KX160Set when the row is stored, so it is the value of the measurement
        // fetched last.
        rows.push_back({o, w, r, kx_.KX160Set.Find(ParameterKind::Ra)->value});
    }
    // Waits for a measurement still running on thread_; TearDown calls it first, as the worker's
    // lambdas capture this and use kx_.
    void Join() { thread_.Join(); }

    std::vector<Row> rows;
    // Counts requests, not successes: a refused start still adds one.
    int started = 0;

private:
    void Measure() {
        ++started;
        // Set before the worker starts, so the dialog's next State() already sees the link busy.
        state_ = kStateMeasuring;
        thread_.Run<bool>(
            [this] {
                // A refused start returns false, which the completion callback turns into
                // kStateDisconnected.
                if (!kx_.StartMeasurement()) return false;
                while (kx_.QueryStatus() != kx150::kStatusFinished) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Posted as a queued call on qApp, so state_ is written by the application's event
                // loop, not by the worker thread.
                QMetaObject::invokeMethod(qApp, [this] { state_ = kStateTransferring; }, Qt::QueuedConnection);
                return kx_.FetchMeasurement();
            },
            [this](bool ok) { state_ = ok ? kStateTransferred : kStateDisconnected; });
    }

    TComToKX150& kx_;
    test::BlockingLink thread_;
    int state_;
    // Starts true, so the link reports a stored measurement until the dialog sets it otherwise.
    bool stored_ = true;
};

class OnlineDialogTest : public ::testing::Test {
protected:
    // The tester must be started before the link, which is built over its kx; error texts and
    // messages go to lists here, where the checks read them.
    void Open(int state = kStateIdle) {
        sim::SimOptions options;
        options.measureMs = 200;
        ASSERT_NO_FATAL_FAILURE(tester.Start(options));
        link = std::make_unique<MeasuringLink>(*tester.kx, state);
        form = std::make_unique<OnlineDialog>(*link);
        form->SetErrorReporter([this](const QString& t) { errors.push_back(t); });
        form->SetMessenger([this](const QString& t) { messages.push_back(t); });
        form->show();
    }
    void TearDown() override {
        if (link) link->Join();
        // The dialog was built over *link, so it goes first; tester is torn down after this, with
        // the fixture's members.
        form.reset();
        link.reset();
    }

    test::SimTester tester;
    std::unique_ptr<MeasuringLink> link;
    std::unique_ptr<OnlineDialog> form;
    std::vector<QString> errors, messages;
};

TEST_F(OnlineDialogTest, ThreeMeasurementsAtAnIntervalStoreThreeRows) {
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_TRUE(form->Panel1->isVisible());
    EXPECT_FALSE(form->CloseButtonShown());
    QDir().mkpath(RUGOLENS_SCREENSHOT_DIR);
    form->grab().save(RUGOLENS_SCREENSHOT_DIR "/online.png");

    // An interval "minute" of 5 s outlasts one measurement and its transfer.
    form->SetIntervalUnitMs(5000);
    // The interval is one unit, 5 s here; the first measurement starts on the click, the next two
    // about 5 s and 10 s later.
    form->Edit1->setText("1");
    form->Edit2->setText("Ines");
    form->Edit3->setText("gear 4");
    form->Memo1->setPlainText("batch 7");
    form->suiButton1->click();
    // The count is left as the dialog sets it, three by the checks below, so 2 are still to come
    // once the first has started.
    EXPECT_EQ(form->Label3->text(), "2");
    EXPECT_FALSE(form->Panel1->isVisible());
    EXPECT_TRUE(form->Running());
    ASSERT_TRUE(QTest::qWaitFor([this] { return link->rows.size() == 1; }, 5000));
    form->grab().save(RUGOLENS_SCREENSHOT_DIR "/online-running.png");
    EXPECT_EQ(form->Label4->text(), "Waiting for the next measurement... 1 of 3 measurements stored.");
    // The third measurement starts about 10 s in and takes 200 ms plus its transfer, so 14 s
    // leaves room.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Running(); }, 14000));
    EXPECT_EQ(link->rows.size(), 3u);
    EXPECT_EQ(link->started, 3);
    EXPECT_EQ(form->Label3->text(), "0");
    EXPECT_EQ(form->Label4->text(), "Done: 3 of 3 measurements stored.");
    EXPECT_TRUE(form->CloseButtonShown());
    EXPECT_FALSE(form->Timer1->isActive());
    for (const Row& r : link->rows) {
        EXPECT_EQ(r.operatorName, "Ines");
        EXPECT_EQ(r.workpiece, "gear 4");
        EXPECT_EQ(r.remark, "batch 7");
    }
}

// What the series is given is checked before anything starts: a count, an
// interval that is a number and, for more than one, not zero; a tester.
TEST_F(OnlineDialogTest, WhatCannotMakeASeriesStartsNothing) {
    ASSERT_NO_FATAL_FAILURE(Open());
    // Each refused pair must give exactly one error and leave the dialog open on its input panel.
    const struct {
        const char* count;
        const char* interval;
        const char* error;
    } refused[] = {
        {"3", "0", "The interval must be at least 1 min."},
        {"0", "4", "The number of measurements must be at least 1."},
        {"three", "4", "'three' is not a valid integer value"},
        {"2", "soon", "'soon' is not a valid integer value"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.count) + " every " + r.interval);
        errors.clear();
        form->Edit4->setText(r.count);
        form->Edit1->setText(r.interval);
        form->suiButton1->click();
        EXPECT_EQ(errors, std::vector<QString>{QString::fromUtf8(r.error)});
        EXPECT_FALSE(form->Running());
        EXPECT_TRUE(form->Panel1->isVisible());
        EXPECT_TRUE(form->isVisible());
    }
    // None of the refused inputs reached the link.
    EXPECT_EQ(link->started, 0);

    // One measurement needs no interval; it is done when it is stored.
    form->Edit4->setText("1");
    form->Edit1->setText("0");
    form->suiButton1->click();
    // With a count of one there is no next measurement, so Timer1 is never started and an interval
    // of 0 is accepted.
    EXPECT_FALSE(form->Timer1->isActive());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !form->Running(); }, 5000));
    EXPECT_EQ(link->rows.size(), 1u);
    EXPECT_EQ(form->Label4->text(), "Done: 1 of 1 measurements stored.");
}

TEST_F(OnlineDialogTest, WithoutATesterNothingStarts) {
    // The link reports disconnected from the start; the dialog says so through the messenger, not
    // the error reporter.
    ASSERT_NO_FATAL_FAILURE(Open(kStateDisconnected));
    form->suiButton1->click();
    EXPECT_EQ(messages, std::vector<QString>{"The tester is not connected."});
    EXPECT_FALSE(form->Running());
    EXPECT_TRUE(form->Panel1->isVisible());
    EXPECT_EQ(link->started, 0);
}

}  // namespace
}  // namespace rugolens::app
