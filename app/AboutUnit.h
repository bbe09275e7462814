// The About window: the program's name and version, shown without blocking
// the main window.
#pragma once

#include <QDialog>

namespace rugolens::app {

class TAboutBox final : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace rugolens::app
