// What a test reads and drives in a window: its actions, the widgets the
// user sees and the dialogs it opened, found by their object names.
#pragma once

#include "app/TesterSession.h"

#include <QAction>
#include <QObject>
#include <QString>

#include <stdexcept>
#include <string>

namespace rugolens::app {

// The child of `window` called `name`; a test that looks for one the
// window does not have fails with its name.
template <class T = QWidget>
T* Find(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found) throw std::runtime_error(std::string("the window has no ") + name);
    return found;
}

inline QAction* Action(const QObject& window, const char* name) {
    return Find<QAction>(window, name);
}

// A dialog the window opened; null before its first showing.
template <class T>
T* Opened(const QObject& window) {
    return window.findChild<T*>();
}

// The window's session with the tester: its link jobs and measuring cycle.
inline TTesterSession& Session(const QObject& window) {
    return *Find<TTesterSession>(window, "TesterSession");
}

}  // namespace rugolens::app
