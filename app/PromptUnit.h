// The small always-on-top window that tells the user the tester is
// measuring or that its measurement is being fetched, with a button that
// stops it. The main window's status poll sets its text and shows and hides
// it.
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

namespace rugolens::app {

class PromptWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 347;
    static constexpr int kHeight = 142;
    // Closes the window once, this long after it was created.
    static constexpr int kAutoCloseMs = 20000;

    explicit PromptWindow(QWidget* parent = nullptr);

    void SetHint(const QString& text);
    QString Hint() const;

    QLabel* HintLabel;
    QPushButton* CancelButton;  // stops the measurement under way
    QTimer* Timer1;

    void Timer1Timer();

signals:
    // The user asked to stop the measurement the prompt is about.
    void Cancelled();

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace rugolens::app
