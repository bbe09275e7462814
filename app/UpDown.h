// A pair of small arrow buttons, one over the other, that step a number in
// the edit beside them.
#pragma once

#include <QWidget>

class QToolButton;

namespace rugolens::app {

class TUpDown final : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    QToolButton* UpButton;
    QToolButton* DownButton;

signals:
    // up: the upper arrow was clicked, else the lower one.
    void Click(bool up);
};

}  // namespace rugolens::app
