#pragma once

#include "app/ModalDialogs.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace nuvexo::testing {

// Answers every box and dialog from a script instead of the operator, and records what was
// shown, in order. Installs itself for its lifetime.
class ScriptedDialogs : public ModalDialogs {
public:
    enum class Kind { Information, DefaultError, MessageDialog, SaveFileName };

    struct Shown {
        Kind kind;
        QString text;           // the box's text; the dialog's text; the save dialog's initial folder
        QString title;          // message dialog only
        QStringList buttons;    // message dialog only: the captions, as QMessageBox::buttons() lists them
        SaveDialogOptions save; // save dialog only
    };

    // One step of an answer to a real message dialog, applied while it runs modally.
    struct Action {
        enum class Type { PressEnter, PressEscape, CloseBox, ClickButton } type;
        QString caption; // ClickButton
    };
    static Action PressEnter() { return {Action::Type::PressEnter, {}}; }
    static Action PressEscape() { return {Action::Type::PressEscape, {}}; }
    static Action CloseBox() { return {Action::Type::CloseBox, {}}; }
    static Action ClickButton(const QString& caption) { return {Action::Type::ClickButton, caption}; }

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // The answer to the next message dialog: its steps run one after another while it stays
    // open. A dialog without an answer, a step that cannot be done, or a dialog still open after
    // the last step fails the test; the dialog is then closed without a button.
    void AnswerMessageDialog(std::vector<Action> steps);
    // The answer to the next save dialog; std::nullopt cancels it.
    void AnswerSaveFileName(std::optional<QString> fileName);
    // Runs while the next box of that kind is open, e.g. to look at the window at that moment.
    void WhileShown(Kind kind, std::function<void()> look);

    const std::vector<Shown>& All() const { return shown_; }
    // The texts shown, in order, as "information: ..." / "error: ..." / "dialog: ..." / "save: ...".
    QStringList Log() const;
    QStringList Texts(Kind kind) const;
    void Forget() { shown_.clear(); }
    // Answers queued but never used.
    int UnusedAnswers() const;

    void Information(QWidget* parent, const QString& text) override;
    void DefaultError(QWidget* parent, const QString& text) override;
    void ExecMessageDialog(QMessageBox& dialog) override;
    std::optional<QString> SaveFileName(QWidget* parent, const SaveDialogOptions& options) override;

private:
    void runLook(Kind kind);

    std::vector<Shown> shown_;
    std::deque<std::vector<Action>> dialogAnswers_;
    struct SaveAnswer {
        bool cancel;
        QString fileName;
    };
    std::deque<SaveAnswer> saveAnswers_;
    std::vector<std::pair<Kind, std::function<void()>>> looks_;
};

} // namespace nuvexo::testing
