#include "app/PromptUnit.h"

#include <QLabel>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include "tests/app/QtPrinters.h"

#include <gtest/gtest.h>

namespace rugolens::app {
namespace {

TEST(PromptWindow, IsASmallTopmostWindowWithItsHint) {
    TfmPromptUnit prompt;
    EXPECT_EQ(prompt.windowTitle(), QStringLiteral("Prompt"));
    EXPECT_EQ(prompt.size(), QSize(347, 142));
    EXPECT_TRUE(prompt.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(prompt.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(prompt.Hint(), QStringLiteral("HintLabel"));
    EXPECT_TRUE(prompt.HintLabel->wordWrap());
    EXPECT_EQ(prompt.HintLabel->font().pixelSize(), 16);
    EXPECT_EQ(prompt.Timer1->interval(), 20000);
    EXPECT_TRUE(prompt.Timer1->isActive());

    prompt.SetHint(QStringLiteral("Measuring,please wait..."));
    prompt.grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/prompt-window.png"));
}

TEST(PromptWindow, ItsTimerClosesItOnceAndNeverAgain) {
    TfmPromptUnit prompt;
    prompt.SetHint(QStringLiteral("Measuring,please wait..."));
    prompt.show();
    // Stands for the twenty seconds after program start.
    prompt.Timer1->setInterval(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt.isVisible(); }, 2000));
    EXPECT_FALSE(prompt.Timer1->isActive());

    // The status poll shows it again on its next tick; now it stays.
    prompt.show();
    QTest::qWait(100);
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_EQ(prompt.Hint(), QStringLiteral("Measuring,please wait..."));
}

TEST(PromptWindow, ClosingItStopsTheTimer) {
    TfmPromptUnit prompt;
    prompt.show();
    prompt.close();
    EXPECT_FALSE(prompt.Timer1->isActive());
}

}  // namespace
}  // namespace rugolens::app
