// The configuration dialog against the simulator on a pseudo-terminal. The
// dialog's link runs the instrument object's blocking write on a thread of
// its own and answers on the user-interface thread, as the program's link does.
#include "app/ConfigureDialog.h"

#include "files/MeasurementFile.h"
#include "instrument/ComToKX150.h"
#include "simulator/PtySimulator.h"
#include "tests/app/BlockingLink.h"
#include "tests/app/SimTester.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <memory>

namespace rugolens::app {
namespace {

// The dialog's reads and the unit switch run straight on the user-interface thread against the
// instrument object; only the write goes through the BlockingLink thread.
class ThreadLink final : public TConfigureLink {
public:
    explicit ThreadLink(TComToKX150& kx) : kx_(kx) {}
    TConditions Conditions() const override { return kx_.Conditions; }
    int UnitSystem() const override { return kx_.UnitSystem; }
    void WriteConditions(const TConditions& c, std::function<void(bool)> done) override {
        thread_.Run<bool>([this, c] { return kx_.WriteConditions(c); }, std::move(done));
    }
    void SwitchUnits(int unit) override { kx_.SwitchUnits(unit); }
    // Refresh only counts calls, so a test can check that one successful write asks for exactly
    // one refresh.
    void Refresh() override { ++refreshes; }
    int refreshes = 0;

private:
    TComToKX150& kx_;
    test::BlockingLink thread_;
};

class ConfigureDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(tester.Start());
        link = std::make_unique<ThreadLink>(*tester.kx);
        form = std::make_unique<ConfigureDialog>(*link);
        // The messenger collects the dialog's result texts instead of showing boxes, which gives
        // each test an exact list to compare.
        form->SetMessenger([this](const QString& text) { messages.push_back(text); });
        form->show();
    }

    // The dialog and its link go before the tester they talk to.
    void TearDown() override {
        form.reset();
        link.reset();
    }

    // OK, then the answer.
    void PressOk() {
        form->suiButton1->click();
        // qWaitFor spins the event loop, which delivers the queued answer from the link's thread;
        // Writing() turns false once the dialog has handled it.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !form->Writing(); }, 5000));
    }

    sim::Conditions SimConditions() {
        // Reads the conditions the simulator holds, not the instrument object's copy, so a write
        // is checked on the tester's side.
        return tester.sim->With([](sim::TesterSimulator& t) { return t.CurrentConditions(); });
    }

    test::SimTester tester;
    std::unique_ptr<ThreadLink> link;
    std::unique_ptr<ConfigureDialog> form;
    std::vector<QString> messages;
};

TEST_F(ConfigureDialogTest, WritesTheChosenConditionsToTheTester) {
    // On show, each choice starts at the index held in the instrument object's conditions.
    EXPECT_EQ(form->RangeChoice.ItemIndex(), tester.kx->Conditions.Range);
    EXPECT_EQ(form->CutoffChoice.ItemIndex(), tester.kx->Conditions.Cutoff);
    // The clock's controls cannot be used, and the page says why.
    for (QGroupBox* box : form->ClockPage->findChildren<QGroupBox*>()) EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(form->ClockNote->isEnabled());
    EXPECT_TRUE(form->ClockNote->text().contains(QStringLiteral("set it on the tester")));
    QDir().mkpath(RUGOLENS_SCREENSHOT_DIR);
    form->grab().save(RUGOLENS_SCREENSHOT_DIR "/configure.png");

    form->RangeChoice.Buttons->button(2)->click();
    form->CutoffChoice.Buttons->button(2)->click();
    form->FilterChoice.Buttons->button(0)->click();
    form->AccessChoice.Buttons->button(1)->click();
    form->LanguageChoice.Buttons->button(1)->click();  // resets range and cutoff to the tester's
    EXPECT_EQ(form->RangeChoice.ItemIndex(), tester.kx->Conditions.Range);
    form->RangeChoice.Buttons->button(2)->click();
    // Range and cutoff are clicked again after the display choice as well, so the values checked
    // below are the last ones clicked.
    form->CutoffChoice.Buttons->button(2)->click();
    form->DisplayChoice.Buttons->button(3)->click();
    form->RangeChoice.Buttons->button(2)->click();
    form->CutoffChoice.Buttons->button(2)->click();
    // Items 0, 3 and 13 become bits of the print option mask: 1 + 8 + 8192 = 8201.
    for (int i : {0, 3, 13}) form->PrintItems[static_cast<size_t>(i)]->setChecked(true);
    // The refresh count is taken here, so only the refresh caused by this OK is counted.
    const int before = link->refreshes;
    PressOk();

    ASSERT_EQ(messages, std::vector<QString>{"Configure succeeded!"});
    // A successful write closes the dialog.
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(link->refreshes, before + 1);
    const sim::Conditions c = SimConditions();
    EXPECT_EQ(c.range, 2);
    EXPECT_EQ(c.cutoff, 2);
    EXPECT_EQ(c.filter, 0);
    EXPECT_EQ(c.access, 1);
    EXPECT_EQ(c.language, 1);
    EXPECT_EQ(c.mainDisplay, 3);
    EXPECT_EQ(c.printOptions, (1u << 0) | (1u << 3) | (1u << 13));
    EXPECT_EQ(tester.kx->Conditions.Range, 2);
    EXPECT_EQ(tester.kx->Conditions.RkSeries, 4);  // kept from the record
}

TEST_F(ConfigureDialogTest, RejectedConditionsFailButInchStillConvertsTheMeasurement) {
    // The loaded fixture gives the instrument object a measurement whose Ra the unit switch will
    // convert.
    LoadMeasurementFile(*tester.kx, RUGOLENS_FIXTURE_SRT);
    // Metric in the record, so choosing inch is a real change.
    tester.kx->Conditions.Unit = 0;
    const double ra = tester.kx->KX160Set.Find(ParameterKind::Ra)->value;
    form->FormShow();
    // The fault is queued after FormShow, so it hits the write that OK sends.
    tester.sim->AddFault({sim::FaultKind::TesterError, 0x21, 0x81});
    const sim::Conditions old = SimConditions();

    form->UnitChoice.Buttons->button(1)->click();  // Inch: the items speak inches
    EXPECT_EQ(form->RangeChoice.ItemText(0), QString::fromUtf8("±800μin"));
    EXPECT_EQ(form->CutoffChoice.ItemText(2), "0.1inch");
    PressOk();

    ASSERT_EQ(messages, std::vector<QString>{"Configure failed!"});
    // On failure the dialog stays open and the simulator keeps its old conditions.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(SimConditions(), old);
    ASSERT_EQ(tester.ui.errors.size(), 1u);
    EXPECT_NE(tester.ui.errors[0].find("Out of range!"), std::string::npos);
    EXPECT_EQ(tester.kx->UnitSystem, 1);
    // The unit switch runs even though the write failed: Ra is multiplied by 39.370078740157480317
    // (1/0.0254).
    EXPECT_NEAR(tester.kx->KX160Set.Find(ParameterKind::Ra)->value, ra * 39.370078740157480317, 1e-9);

    // Cancel puts the unit back to the measurement's, not the tester's.
    form->suiButton2->click();
    EXPECT_EQ(form->UnitChoice.ItemIndex(), 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(ConfigureDialogTest, ASilentTesterIsNoSuccessEvenWithTheSameConditions) {
    // Only the print options change; the compared conditions are those in force.
    tester.sim->AddFault({sim::FaultKind::Silence, 0x21});
    form->PrintItems[5]->setChecked(true);
    PressOk();
    EXPECT_EQ(messages, std::vector<QString>{"Configure failed!"});
    // With no answer the print options stay 0 on the tester.
    EXPECT_EQ(SimConditions().printOptions, 0);

    // The tester answering again: the same request succeeds.
    tester.sim->ClearFaults();
    messages.clear();
    // The same dialog state is sent again without touching any choice.
    PressOk();
    EXPECT_EQ(messages, std::vector<QString>{"Configure succeeded!"});
    EXPECT_EQ(SimConditions().printOptions, 1u << 5);
}

TEST_F(ConfigureDialogTest, ACodeWithoutAnItemSendsNothing) {
    tester.kx->Conditions.Cutoff = 10;  // as a file may carry
    form->FormShow();
    // Code 10 has no item, so the choice shows no selection, index -1.
    EXPECT_EQ(form->CutoffChoice.ItemIndex(), -1);
    const uint64_t frames = tester.sim->FramesReceived();
    // OK stops before any write: Writing stays false, one message names the empty choice, and the
    // simulator's frame count does not move.
    form->suiButton1->click();
    EXPECT_FALSE(form->Writing());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Cutoff: nothing is selected.");
    EXPECT_EQ(tester.sim->FramesReceived(), frames);
}

}  // namespace
}  // namespace rugolens::app
