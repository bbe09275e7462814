// The calibration dialog against the simulator: the block's Ra goes out, the
// dialog polls until the tester is idle again.
#include "app/CalibrationDialog.h"

#include "tests/app/BlockingLink.h"
#include "tests/app/SimTester.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

namespace rugolens::app {
namespace {

// Adapts the dialog's calibration link to the instrument object: both commands go through one
// BlockingLink, so a new exchange waits for the previous one to finish and every answer reaches
// the dialog on the user-interface thread.
class CalibrationLink final : public TCalibrationLink {
public:
    explicit CalibrationLink(TComToKX150& kx) : kx_(kx) {}
    void SendCalibration(double ra, std::function<void(bool)> done) override {
        thread_.Run<bool>([this, ra] { return kx_.SendCalibration(ra); }, std::move(done));
    }
    void QueryStatus(std::function<void(int)> done) override {
        // The count goes up when the dialog asks for a poll, not when the answer arrives, and the
        // test reads it to prove the dialog polled more than once.
        ++queries;
        thread_.Run<int>([this] { return kx_.QueryStatus(); }, std::move(done));
    }
    int queries = 0;

private:
    // Held by reference, so the tester that owns the instrument object has to outlive this link.
    TComToKX150& kx_;
    test::BlockingLink thread_;
};

class CalibrationDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim::SimOptions options;
        options.calibrateMs = 1500;  // outlasts the exchange that starts it
        ASSERT_NO_FATAL_FAILURE(tester.Start(options));
        link = std::make_unique<CalibrationLink>(*tester.kx);
        form = std::make_unique<CalibrationDialog>(*link);
        // A 50 ms poll keeps the wait for idle short against the 1500 ms calibration set above.
        form->Timer1->setInterval(50);
        form->show();
    }
    // The dialog holds a reference to the link and goes first; destroying the link then joins its
    // thread while the tester member is still alive.
    void TearDown() override {
        form.reset();
        link.reset();
    }

    test::SimTester tester;
    std::unique_ptr<CalibrationLink> link;
    std::unique_ptr<CalibrationDialog> form;
};

TEST_F(CalibrationDialogTest, SendsTheBlockAndPollsUntilIdle) {
    // The second edit shows the first divided by 100, so 158 reads 1.58.
    EXPECT_EQ(form->Edit1->text(), "158");
    EXPECT_EQ(form->Edit2->text(), "1.58");
    EXPECT_TRUE(form->StatusLabel->text().isEmpty());
    QDir().mkpath(RUGOLENS_SCREENSHOT_DIR);
    form->grab().save(RUGOLENS_SCREENSHOT_DIR "/calibration.png");

    form->suiButton3->click();
    // The status text changes only after the send's answer comes back through the queued call, so
    // the test waits for it instead of checking right after the click.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->StatusLabel->text() == "Calibrating, please wait..."; }, 3000));
    EXPECT_FALSE(form->suiButton3->isEnabled());
    EXPECT_EQ(tester.sim->With([](sim::TesterSimulator& t) { return t.CalibrationValue(); }), 158);
    // 5000 ms covers the 1500 ms calibration plus the 50 ms polls that follow it.
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->suiButton3->isEnabled(); }, 5000));
    // The user is told it is done, not left with an empty line.
    EXPECT_EQ(form->StatusLabel->text(), "Calibration finished.");
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_GE(link->queries, 2);  // at least one "calibrating" and the "idle"
}

TEST_F(CalibrationDialogTest, TheUpDownKeepsTheValueInRangeAndShowsMicrometres) {
    // 5 is held at 20, which reads 0.2, and 2000 is held where the second edit reads 10, that is
    // 1000.
    form->UpDown1->setValue(5);
    EXPECT_EQ(form->Edit1->text(), "20");
    EXPECT_EQ(form->Edit2->text(), "0.2");
    form->UpDown1->setValue(2000);
    EXPECT_EQ(form->Edit2->text(), "10");
}

TEST_F(CalibrationDialogTest, ARejectedValueShowsTheTestersMessageAndLeavesTheButton) {
    // The fault is queued before the click, so the send itself fails: the button comes back and
    // the poll timer never starts.
    tester.sim->AddFault({sim::FaultKind::TesterError, 0x9B, 4});
    form->suiButton3->click();
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->suiButton3->isEnabled(); }, 3000));
    EXPECT_FALSE(form->Timer1->isActive());
    // The tester's own message reaches the error hook exactly once.
    ASSERT_EQ(tester.ui.errors.size(), 1u);
    EXPECT_NE(tester.ui.errors[0].find("Measuring!"), std::string::npos);
}

}  // namespace
}  // namespace rugolens::app
