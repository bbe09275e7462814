// The download dialog and the pickup window against the simulator, their
// commands run on a thread of their own.
#include "app/DownloadDialog.h"
#include "app/PickupWindow.h"

#include "tests/app/BlockingLink.h"
#include "tests/app/SimTester.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

namespace rugolens::app {
namespace {

// The record index is set on the user-interface thread before the blocking download starts on the
// link's thread; Closed puts it back to 0.
class DownloadLink final : public TDownloadLink {
public:
    explicit DownloadLink(TComToKX150& kx) : kx_(kx) {}
    void DownloadRecord(int index, std::function<void(bool)> done) override {
        kx_.RecordIndex = index;
        thread_.Run<bool>([this] { return kx_.DownloadRecord(); }, std::move(done));
    }
    // The count stays at 1 after the failed download below, so the dialog reports only a download
    // that worked.
    void Downloaded() override { ++downloads; }
    void Closed() override { kx_.RecordIndex = 0; }
    int downloads = 0;

private:
    TComToKX150& kx_;
    test::BlockingLink thread_;
};

TEST(DownloadDialog, RecordOneIsIndexZeroAndAMissingRecordIsTheTestersMessage) {
    test::SimTester tester;
    sim::SimOptions options;
    // Three stored records, so record 5 does not exist.
    options.storedRecords = 3;
    ASSERT_NO_FATAL_FAILURE(tester.Start(options));
    TComToKX150& kx = *tester.kx;
    {
        DownloadLink link(kx);
        TDownloadForm form(link);
        form.show();
        QDir().mkpath(RUGOLENS_SCREENSHOT_DIR);
        form.grab().save(RUGOLENS_SCREENSHOT_DIR "/download.png");
        EXPECT_EQ(form.suiSpinEdit_Num->value(), 1);

        form.suiButton_download->click();
        EXPECT_FALSE(form.suiButton_download->isEnabled());
        // The spin value 1 arrives as index 0: the dialog passes the value minus one.
        EXPECT_EQ(kx.RecordIndex, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.suiButton_download->isEnabled(); }, 8000));
        EXPECT_EQ(link.downloads, 1);
        EXPECT_EQ(kx.DataValid, 1);
        EXPECT_GT(kx.EvaluationCount, 0);

        form.suiSpinEdit_Num->setValue(5);
        form.suiButton_download->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form.suiButton_download->isEnabled(); }, 8000));
        EXPECT_EQ(link.downloads, 1);
        EXPECT_EQ(kx.DataValid, 0);
        ASSERT_EQ(tester.ui.errors.size(), 1u);
        EXPECT_NE(tester.ui.errors[0].find("Data record does not exist!"), std::string::npos);
        // Record 5 is index 4, and it stays set after the failure.
        EXPECT_EQ(kx.RecordIndex, 4);

        form.close();
        // Closing calls Closed, which resets the index.
        EXPECT_EQ(kx.RecordIndex, 0);
    }
}

class PickupLink final : public TPickupLink {
public:
    explicit PickupLink(TComToKX150& kx) : kx_(kx) {}
    void ReadPickup(std::function<void(double)> done) override {
        thread_.Run<double>([this] { return kx_.ReadPickup(); }, std::move(done));
    }
    void LeavePickup(std::function<void(bool)> done) override {
        ++leaves;
        // Calling an empty std::function throws, so a missing callback is replaced by one that
        // ignores the answer.
        if (!done) done = [](bool) {};
        thread_.Run<bool>([this] { return kx_.LeavePickup(); }, std::move(done));
    }
    int leaves = 0;

private:
    TComToKX150& kx_;
    test::BlockingLink thread_;
};

// Metric range 0.02 gives an axis of 20 to -20.001 with step 0.1; the inch range is 0.02 ×
// 39.370078740157480317, widened by 25 × 0.7874015748031496 on top and a further 7.874015748031496
// below, with step 0.
TEST(PickupWindow, AxisOfTheRange) {
    const TPickupAxis metric = PickupAxisFor(0.02, 0);
    EXPECT_DOUBLE_EQ(metric.Maximum, 20);
    EXPECT_DOUBLE_EQ(metric.Minimum, -20.001);
    EXPECT_EQ(metric.Increment, 0.1);
    const TPickupAxis english = PickupAxisFor(0.02 * 39.370078740157480317, 1);
    EXPECT_DOUBLE_EQ(english.Maximum, 787.40157480314960634 + 0.7874015748031496 * 25);
    EXPECT_DOUBLE_EQ(english.Minimum, -english.Maximum - 7.874015748031496);
    EXPECT_EQ(english.Increment, 0);
}

TEST(PickupWindow, PlotsThePositionAndLeavesPickupModeOnEveryWayOut) {
    test::SimTester tester;
    ASSERT_NO_FATAL_FAILURE(tester.Start());
    TComToKX150& kx = *tester.kx;
    // Reads the pickup state the simulator holds, not the window's.
    auto inPickup = [&] { return tester.sim->With([](sim::TesterSimulator& t) { return t.InPickup(); }); };

    enum class WayOut { Close, Escape, Destroyed };
    // Each way out gets a fresh link and window, and SCOPED_TRACE tags any failure with the way's
    // number.
    for (WayOut way : {WayOut::Close, WayOut::Escape, WayOut::Destroyed}) {
        SCOPED_TRACE(static_cast<int>(way));
        PickupLink link(kx);
        {
            auto form = std::make_unique<PickupWindow>(link);
            // Pickup mode is entered on the instrument object directly; EnteredPickup then tells
            // the window.
            ASSERT_TRUE(kx.EnterPickup());
            ASSERT_TRUE(inPickup());
            form->EnteredPickup();
            std::string range;
            kx.RangeText(range);
            form->Prepare(PickupAxisFor(kx.RangeLength(), kx.UnitSystem), QString::fromStdString(range));
            EXPECT_EQ(form->Label2->text(), QString::fromUtf8("Range:±40μm"));
            form->show();
            // Waits for the window's timer to plot its first reading.
            ASSERT_TRUE(QTest::qWaitFor([&] { return form->Chart2->Series(0).Count() == 1; }, 3000));
            const double p = form->Chart2->Series(0).Y(0);
            EXPECT_EQ(form->Chart2->Series(0).X(0), 5);
            // The reading must lie inside the ±40 range with its small lower margin.
            EXPECT_GE(p, -40.002);
            EXPECT_LE(p, 40);
            if (way == WayOut::Close) {
                QDir().mkpath(RUGOLENS_SCREENSHOT_DIR);
                form->grab().save(RUGOLENS_SCREENSHOT_DIR "/pickup.png");
                form->close();
                EXPECT_FALSE(form->Timer1->isActive());
            } else if (way == WayOut::Escape) {
                form->reject();
                EXPECT_FALSE(form->Timer1->isActive());
            }
        }  // destroyed
        // Exactly one leave for every way out, including plain destruction where neither close nor
        // reject ran.
        EXPECT_EQ(link.leaves, 1);
        // The leave runs on the link's thread, so the test waits for the simulator to report that
        // pickup mode is over.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !inPickup(); }, 3000));
    }
}

}  // namespace
}  // namespace rugolens::app
