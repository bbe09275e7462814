// Answers the modal windows a window test brings up, as a user would: calls
// `answer` once with every modal window that comes up while it lives.
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <utility>

namespace testsupport {

class ModalAnswers {
public:
    explicit ModalAnswers(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget(); w && w != last_) {
                last_ = w;
                answer_(w);
            }
        });
        timer_.start(20);
    }

private:
    std::function<void(QWidget*)> answer_;
    QWidget* last_ = nullptr;
    QTimer timer_;
};

}  // namespace testsupport
