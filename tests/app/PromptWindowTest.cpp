#include "app/PromptUnit.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtCore/qtestsupport_core.h>

#include "tests/app/QtPrinters.h"

#include <gtest/gtest.h>

namespace rugolens::app {
namespace {

// What the user sees: the hint in full, over the other windows, with a way
// to stop what it is about.
TEST(PromptWindow, ShowsItsHintOnTopWithACancelButton) {
    PromptWindow prompt;
    const QString hint = QStringLiteral("Measuring, please wait...");
    prompt.SetHint(hint);
    prompt.show();
    EXPECT_EQ(prompt.Hint(), hint);
    EXPECT_TRUE(prompt.windowFlags() & Qt::WindowStaysOnTopHint);
    // The hint is not cut off: its label is wide and tall enough for it.
    const QRect needed = prompt.HintLabel->fontMetrics().boundingRect(prompt.HintLabel->contentsRect(),
                                                                      Qt::AlignCenter | Qt::TextWordWrap, hint);
    EXPECT_LE(needed.height(), prompt.HintLabel->contentsRect().height());
    EXPECT_TRUE(prompt.CancelButton->isVisible());
    prompt.grab().save(QStringLiteral(RUGOLENS_SCREENSHOT_DIR "/prompt-window.png"));

    QSignalSpy cancelled(&prompt, &PromptWindow::Cancelled);
    prompt.CancelButton->click();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_FALSE(prompt.isVisible());
}

TEST(PromptWindow, ItsTimerClosesItOnceAndNeverAgain) {
    PromptWindow prompt;
    prompt.SetHint(QStringLiteral("Measuring, please wait..."));
    prompt.show();
    // Stands for the twenty seconds after program start.
    prompt.Timer1->setInterval(30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt.isVisible(); }, 2000));
    EXPECT_FALSE(prompt.Timer1->isActive());

    // The status poll shows it again on its next tick; now it stays.
    prompt.show();
    QTest::qWait(100);
    EXPECT_TRUE(prompt.isVisible());

    // Closed by the user before its time: the timer goes as well.
    PromptWindow early;
    early.show();
    early.close();
    EXPECT_FALSE(early.Timer1->isActive());
}

}  // namespace
}  // namespace rugolens::app
