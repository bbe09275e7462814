#include "app/PromptUnit.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace rugolens::app {

PromptWindow::PromptWindow(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("fmPromptUnit"));
    setWindowTitle(QStringLiteral("Prompt"));
    setFixedSize(kWidth, kHeight);

    HintLabel = new QLabel(QStringLiteral("HintLabel"), this);
    HintLabel->setObjectName(QStringLiteral("HintLabel"));
    HintLabel->setWordWrap(true);
    HintLabel->setAlignment(Qt::AlignCenter);
    QFont font;
    // The tester software's Chinese face first; fontconfig picks a CJK face
    // that has it where it is not installed.
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Droid Sans Fallback")});
    font.setPixelSize(16);
    HintLabel->setFont(font);
    QPalette palette = HintLabel->palette();
    palette.setColor(QPalette::WindowText, QColor(128, 0, 128));  // purple
    HintLabel->setPalette(palette);

    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setAutoDefault(false);
    connect(CancelButton, &QPushButton::clicked, this, [this] {
        hide();
        emit Cancelled();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(HintLabel, 1);
    layout->addWidget(CancelButton, 0, Qt::AlignHCenter);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(kAutoCloseMs);
    connect(Timer1, &QTimer::timeout, this, &PromptWindow::Timer1Timer);
    Timer1->start();
}

void PromptWindow::SetHint(const QString& text) {
    HintLabel->setText(text);
}

QString PromptWindow::Hint() const {
    return HintLabel->text();
}

void PromptWindow::Timer1Timer() {
    Timer1->stop();  // closing a window that is not shown may not pass closeEvent
    close();
}

void PromptWindow::closeEvent(QCloseEvent* event) {
    // Once closed, the window is only ever hidden and shown again; the timer
    // stays off.
    Timer1->stop();
    QWidget::closeEvent(event);
}

}  // namespace rugolens::app
