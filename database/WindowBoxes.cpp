/*
 * Wraps QMessageBox as a yes/no question, a warning with one custom button, a choice among custom
 * buttons and an error box. Standard returns one shared instance, made on first use.
 */
#include "database/WindowBoxes.h"

#include <QMessageBox>
#include <QPushButton>

namespace rugolens {

// No is the default button, and only Yes returns true, so Enter or closing the box answers no.
bool WindowBoxes::Ask(QWidget* parent, const QString& text) {
    return QMessageBox::warning(parent, QStringLiteral("Warning"), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

void WindowBoxes::Warn(QWidget* parent, const QString& caption, const QString& text, const QString& button) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, parent);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

int WindowBoxes::Choose(QWidget* parent, const QString& text, const QStringList& buttons) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), text, QMessageBox::NoButton, parent);
    QList<QAbstractButton*> added;
    for (const QString& b : buttons) added << box.addButton(b, QMessageBox::ActionRole);
    box.exec();
    // Returns the clicked button's index in the given list, or -1 when the box is closed without a
    // button.
    return static_cast<int>(added.indexOf(box.clickedButton()));
}

void WindowBoxes::Error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QStringLiteral("rugolens"), text);
}

WindowBoxes& WindowBoxes::Standard() {
    static WindowBoxes boxes;
    return boxes;
}

}  // namespace rugolens
