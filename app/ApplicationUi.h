// The application's side of the instrument object and its standard boxes.
// It exists before any window (the instrument object is created first and
// needs it) and lives until the program ends. Every message the program
// shows goes through here, so a test can take the texts instead of a box
// that waits for a click.
#pragma once

#include "instrument/InstrumentUi.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QWidget;

namespace rugolens::app {

enum class BoxKind {
    Error,        // the application's standard error box
    Information,  // the "information" box with one OK button
    Question,     // a Yes/No question, No the default
};

// The answer to "save before closing?".
enum class SaveChoice { Save, Discard, Cancel };

class TApplicationUi final : public QObject, public InstrumentUi {
    Q_OBJECT
public:
    explicit TApplicationUi(QObject* parent = nullptr);

    // The application title, used as the caption of the error box.
    static QString Title();

    void ShowError(const std::string& message) override;
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void Post(std::function<void()> task) override;

    // The error box for a text already in Qt form.
    void Error(const QString& text);
    // The "information" box: one OK button, waits for it.
    void Inform(const QString& text);
    // A Yes/No question; true for Yes. With only the box hook set the hook
    // sees the text and the answer is No.
    bool Ask(const QString& text);
    // A Save / Discard / Cancel question, Save the default and Escape
    // Cancel. With only the box hook set the hook sees the text and the
    // answer is Cancel: nothing is lost.
    SaveChoice AskToSave(const QString& text);

    // Replaces the boxes: the hook gets each text and nothing waits.
    using BoxHook = std::function<void(BoxKind, const QString&)>;
    void SetBoxHook(BoxHook hook) { hook_ = std::move(hook); }
    // Replaces the question box: the hook gives the answer.
    using QuestionHook = std::function<bool(const QString&)>;
    void SetQuestionHook(QuestionHook hook) { questionHook_ = std::move(hook); }
    // Replaces the Save / Discard / Cancel box: the hook gives the answer.
    using SaveChoiceHook = std::function<SaveChoice(const QString&)>;
    void SetSaveChoiceHook(SaveChoiceHook hook) { saveChoiceHook_ = std::move(hook); }

    // The window boxes are centred on; the active window when null.
    void SetBoxParent(QWidget* parent) { boxParent_ = parent; }

    // Runs before every box: the main window takes its always-on-top prompt
    // out of the way, so that no box opens behind it.
    void SetBeforeBox(std::function<void()> beforeBox) { beforeBox_ = std::move(beforeBox); }
    // Boxes open now (a box waits for its OK while the event loop runs on).
    int BoxesOpen() const { return boxesOpen_; }

private:
    void Show(BoxKind kind, const QString& text);

    BoxHook hook_;
    QuestionHook questionHook_;
    SaveChoiceHook saveChoiceHook_;
    QWidget* boxParent_ = nullptr;
    std::function<void()> beforeBox_;
    int boxesOpen_ = 0;
};

}  // namespace rugolens::app
