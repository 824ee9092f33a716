/*
 * Stands in for the operator: answers and looks are queued beforehand and used up as the program
 * asks for boxes. Each request is first recorded in shown_, then runs a matching look, then takes
 * the oldest answer of its sort. Information and error boxes are only recorded, but a message
 * dialog really runs, with its steps driven by timers inside its event loop. Requests without an
 * answer fail the test and return instead of waiting.
 */
#include "testsupport/gui/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace nuvexo::testing {

namespace {

QString captionOf(const QAbstractButton* button)
{
    // Drops the mnemonic mark, so a button with the text "&Yes" is found as "Yes".
    return button->text().remove(QLatin1Char('&'));
}

QStringList captionsOf(const QMessageBox& dialog)
{
    QStringList captions;
    for (const QAbstractButton* button : dialog.buttons())
        captions << captionOf(button);
    return captions;
}

// False when the step cannot be done (the test has failed then).
bool applyAction(const ScriptedDialogs::Action& action, QMessageBox& dialog)
{
    using Type = ScriptedDialogs::Action::Type;
    // Keys go where the operator's keys would: to the focused button, else to the dialog.
    QWidget* target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
    switch (action.type) {
    case Type::PressEnter:
        QTest::keyClick(target, Qt::Key_Return);
        return true;
    case Type::PressEscape:
        QTest::keyClick(target, Qt::Key_Escape);
        return true;
    case Type::CloseBox:
        dialog.close();
        return true;
    case Type::ClickButton:
        for (QAbstractButton* button : dialog.buttons()) {
            // The whole caption has to match, case included; the first such button is taken.
            if (captionOf(button) == action.caption) {
                button->click();
                return true;
            }
        }
        ADD_FAILURE() << "The dialog has no button " << action.caption.toStdString() << "; it has "
                      << captionsOf(dialog).join(QStringLiteral(", ")).toStdString();
        return false;
    }
    return false;
}

} // namespace

ScriptedDialogs::ScriptedDialogs()
{
    SetDialogs(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    SetDialogs(nullptr);
}

void ScriptedDialogs::AnswerMessageDialog(std::vector<Action> steps)
{
    dialogAnswers_.push_back(std::move(steps));
}

void ScriptedDialogs::AnswerSaveFileName(std::optional<QString> fileName)
{
    // Cancelling has a flag of its own, so an empty file name remains a possible answer.
    saveAnswers_.push_back({!fileName.has_value(), fileName.value_or(QString())});
}

void ScriptedDialogs::WhileShown(Kind kind, std::function<void()> look)
{
    looks_.emplace_back(kind, std::move(look));
}

void ScriptedDialogs::runLook(Kind kind)
{
    for (auto it = looks_.begin(); it != looks_.end(); ++it) {
        if (it->first == kind) {
            // Taken out of the list before it runs, since the look may queue another one or open a
            // further box; that could invalidate the iterator or run the same look twice.
            // Returning right after the call keeps the loop off the changed list.
            auto look = std::move(it->second);
            looks_.erase(it);
            look();
            return;
        }
    }
}

QStringList ScriptedDialogs::Log() const
{
    QStringList log;
    for (const Shown& box : shown_) {
        switch (box.kind) {
        case Kind::Information:
            log << QStringLiteral("information: ") + box.text;
            break;
        case Kind::DefaultError:
            log << QStringLiteral("error: ") + box.text;
            break;
        case Kind::MessageDialog:
            log << QStringLiteral("dialog: ") + box.text;
            break;
        case Kind::SaveFileName:
            log << QStringLiteral("save: ") + box.text;
            break;
        }
    }
    return log;
}

QStringList ScriptedDialogs::Texts(Kind kind) const
{
    QStringList texts;
    for (const Shown& box : shown_)
        if (box.kind == kind)
            texts << box.text;
    return texts;
}

int ScriptedDialogs::UnusedAnswers() const
{
    // Looks that have not run count as well, not just answers.
    return static_cast<int>(dialogAnswers_.size() + saveAnswers_.size() + looks_.size());
}

void ScriptedDialogs::Information(QWidget*, const QString& text)
{
    // Recorded before the look runs, so the look already finds this box in All().
    shown_.push_back({Kind::Information, text, {}, {}, {}});
    runLook(Kind::Information);
}

void ScriptedDialogs::DefaultError(QWidget*, const QString& text)
{
    shown_.push_back({Kind::DefaultError, text, {}, {}, {}});
    runLook(Kind::DefaultError);
}

void ScriptedDialogs::ExecMessageDialog(QMessageBox& dialog)
{
    shown_.push_back({Kind::MessageDialog, dialog.text(), dialog.windowTitle(), captionsOf(dialog), {}});
    // Shared, because each timer gets its own copy of the runner and all copies must take steps
    // from the same queue.
    auto steps = std::make_shared<std::deque<Action>>();
    if (dialogAnswers_.empty()) {
        ADD_FAILURE() << "A message dialog nobody answered: " << dialog.text().toStdString();
        // The dialog is never opened here, so the caller gets it back with no button clicked.
        return;
    }
    steps->assign(dialogAnswers_.front().begin(), dialogAnswers_.front().end());
    dialogAnswers_.pop_front();

    // Each step runs from the dialog's own event loop, the next one after the previous one's
    // effects, for as long as the dialog stays open.
    QPointer<QMessageBox> box(&dialog);
    // The function holds only a weak pointer to itself, as a strong one would form a cycle and
    // never be freed. This local pointer keeps it alive until exec() returns; after that no
    // further step is queued.
    auto runner = std::make_shared<std::function<void()>>();
    std::weak_ptr<std::function<void()>> weakRunner = runner;
    *runner = [box, steps, weakRunner] {
        // A step may have closed the dialog with its successor already queued; that late call ends
        // here, and steps still left are dropped without a failure.
        if (!box || !box->isVisible())
            return;
        // The check comes one turn after the last step. With two steps, the first turn runs one,
        // the second runs the other, and the third finds the queue empty: a dialog still visible
        // then has not been answered. Closing it lets exec() return, so the test fails instead of
        // hanging.
        if (steps->empty()) {
            ADD_FAILURE() << "The message dialog stayed open after its answer: " << box->text().toStdString();
            box->done(QDialog::Rejected);
            return;
        }
        const Action action = steps->front();
        steps->pop_front();
        if (!applyAction(action, *box)) {
            box->done(QDialog::Rejected);
            return;
        }
        if (auto next = weakRunner.lock())
            QTimer::singleShot(0, *next);
    };
    // Queued ahead of the first step, so the look sees the dialog open and untouched.
    QTimer::singleShot(0, [this, box] {
        if (box && box->isVisible())
            runLook(Kind::MessageDialog);
    });
    QTimer::singleShot(0, *runner);
    dialog.exec();
}

std::optional<QString> ScriptedDialogs::SaveFileName(QWidget*, const SaveDialogOptions& options)
{
    // The initial folder serves as the text, which is what Log() and Texts() give for a save
    // dialog.
    shown_.push_back({Kind::SaveFileName, options.initialFolder, {}, {}, options});
    runLook(Kind::SaveFileName);
    if (saveAnswers_.empty()) {
        ADD_FAILURE() << "A save dialog nobody answered";
        return std::nullopt;
    }
    const SaveAnswer answer = saveAnswers_.front();
    saveAnswers_.pop_front();
    if (answer.cancel)
        return std::nullopt;
    return answer.fileName;
}

} // namespace nuvexo::testing
