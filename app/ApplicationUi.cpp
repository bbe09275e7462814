#include "app/ApplicationUi.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QWidget>

#include <chrono>
#include <thread>

namespace rugolens::app {

TApplicationUi::TApplicationUi(QObject* parent) : QObject(parent) {}

QString TApplicationUi::Title() {
    return QCoreApplication::applicationName();
}

void TApplicationUi::ShowError(const std::string& message) {
    Error(QString::fromStdString(message));
}

void TApplicationUi::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TApplicationUi::Sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TApplicationUi::Post(std::function<void()> task) {
    // Queued to the thread this object lives on, the user-interface thread,
    // whichever thread calls.
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void TApplicationUi::Error(const QString& text) {
    Show(BoxKind::Error, text);
}

void TApplicationUi::Inform(const QString& text) {
    Show(BoxKind::Information, text);
}

bool TApplicationUi::Ask(const QString& text) {
    if (questionHook_) return questionHook_(text);
    if (hook_) {
        hook_(BoxKind::Question, text);
        return false;
    }
    QWidget* parent = boxParent_ ? boxParent_ : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Question, Title(), text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

SaveChoice TApplicationUi::AskToSave(const QString& text) {
    if (saveChoiceHook_) return saveChoiceHook_(text);
    if (hook_) {
        hook_(BoxKind::Question, text);
        return SaveChoice::Cancel;
    }
    if (beforeBox_) beforeBox_();
    QWidget* parent = boxParent_ ? boxParent_ : QApplication::activeWindow();
    QMessageBox box(QMessageBox::Warning, Title(), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save: return SaveChoice::Save;
    case QMessageBox::Discard: return SaveChoice::Discard;
    default: return SaveChoice::Cancel;
    }
}

void TApplicationUi::Show(BoxKind kind, const QString& text) {
    if (beforeBox_) beforeBox_();
    ++boxesOpen_;
    struct Closed {
        int& open;
        ~Closed() { --open; }
    } closed{boxesOpen_};
    if (hook_) {
        hook_(kind, text);
        return;
    }
    QWidget* parent = boxParent_ ? boxParent_ : QApplication::activeWindow();
    if (kind == BoxKind::Error) {
        QMessageBox box(QMessageBox::Critical, Title(), text, QMessageBox::Ok, parent);
        box.exec();
    } else {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok, parent);
        box.exec();
    }
}

}  // namespace rugolens::app
