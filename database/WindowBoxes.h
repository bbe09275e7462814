// The boxes the database windows show: the application's error box, warning
// questions with Yes and No, and plain warnings. Tests put in their own.
#pragma once

#include "database/MeasurementDatabase.h"

#include <QString>
#include <QStringList>
#include <string>

class QWidget;

namespace rugolens {

class WindowBoxes {
public:
    virtual ~WindowBoxes() = default;
    // A warning with Yes and No; true only for Yes.
    virtual bool Ask(QWidget* parent, const QString& text);
    // A warning with one button (caption, and the button's text).
    virtual void Warn(QWidget* parent, const QString& caption, const QString& text, const QString& button);
    // A question with the buttons given; the index of the one clicked, -1
    // when the box was closed otherwise.
    virtual int Choose(QWidget* parent, const QString& text, const QStringList& buttons);
    // The standard error box.
    virtual void Error(QWidget* parent, const QString& text);

    // The boxes every window uses unless told otherwise.
    static WindowBoxes& Standard();
};

// The store's questions, asked with the warning box over `parent`.
class BoxQuestions final : public DatabaseQuestions {
public:
    BoxQuestions(WindowBoxes& boxes, QWidget* parent) : boxes_(boxes), parent_(parent) {}
    bool AskYesNo(const std::string& question) override {
        return boxes_.Ask(parent_, QString::fromStdString(question));
    }

private:
    WindowBoxes& boxes_;
    QWidget* parent_;
};

}  // namespace rugolens
