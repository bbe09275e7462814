// The boxes the database windows show: the application's error box, warning
// questions with Yes and No, and plain warnings. Tests put in their own.
#pragma once

#include <QString>

class QWidget;

namespace rugolens {

class WindowBoxes {
public:
    virtual ~WindowBoxes() = default;
    // A warning with Yes and No; true only for Yes.
    virtual bool Ask(QWidget* parent, const QString& text);
    // A warning with one button (caption, and the button's text).
    virtual void Warn(QWidget* parent, const QString& caption, const QString& text, const QString& button);
    // The standard error box.
    virtual void Error(QWidget* parent, const QString& text);

    // The boxes every window uses unless told otherwise.
    static WindowBoxes& Standard();
};

}  // namespace rugolens
