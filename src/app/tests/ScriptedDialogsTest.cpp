/*
 * Tests the scripted dialogs by using them as a window test would: answers are queued on a
 * ScriptedDialogs, a dialog is then run through Dialogs(), and the result and the recorded boxes
 * are checked. The answers must be queued beforehand, since running a dialog blocks until it ends.
 * EnsureApplication comes first in each test, because a QMessageBox cannot be built without a
 * QApplication.
 */
#include "testsupport/gui/ScriptedDialogs.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include <QMessageBox>
#include <QPushButton>
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Action = ScriptedDialogs::Action;

// A question with Sim (default), Não and Cancelar (the escape button); returns the caption
// of the button that ended it, or "" when none did.
QString ask(ScriptedDialogs& dialogs, std::vector<Action> answer, bool withEscape = true)
{
    dialogs.AnswerMessageDialog(std::move(answer));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Gerador de DDT"), QStringLiteral("Abrir a planilha?"));
    QPushButton* sim = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
    if (withEscape)
        box.setEscapeButton(box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole));
    box.setDefaultButton(sim);
    Dialogs().ExecMessageDialog(box);
    return box.clickedButton() ? box.clickedButton()->text() : QString();
}

// Queues no answer at all, unlike ask() with an empty list, which queues an answer without steps.
void askUnanswered()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Gerador de DDT"), QStringLiteral("Sem resposta?"),
                    QMessageBox::Ok);
    Dialogs().ExecMessageDialog(box);
}

} // namespace

TEST(ScriptedDialogs, DrivesTheRealMessageDialog)
{
    EnsureApplication();
    ScriptedDialogs dialogs;
    // Enter takes the default button, while Escape and the close box both end in the escape
    // button, Cancelar.
    const std::pair<Action, const char16_t*> cases[] = {
        {ScriptedDialogs::PressEnter(), u"Sim"},
        {ScriptedDialogs::PressEscape(), u"Cancelar"},
        {ScriptedDialogs::CloseBox(), u"Cancelar"},
        {ScriptedDialogs::ClickButton(QStringLiteral("Não")), u"Não"},
    };
    for (const auto& [action, pressed] : cases)
        EXPECT_EQ(ask(dialogs, {action}), QString::fromUtf16(pressed)) << static_cast<int>(action.type);

    // Fatal, since front() below needs a record; the four cases ran on the same object and left
    // one each.
    ASSERT_EQ(dialogs.All().size(), 4u);
    const ScriptedDialogs::Shown& shown = dialogs.All().front();
    EXPECT_EQ(shown.kind, ScriptedDialogs::Kind::MessageDialog);
    EXPECT_EQ(shown.title, QStringLiteral("Gerador de DDT"));
    EXPECT_EQ(shown.text, QStringLiteral("Abrir a planilha?"));
    // Unordered, because a message box arranges its buttons by role and platform.
    EXPECT_THAT(shown.buttons, ::testing::UnorderedElementsAre(QStringLiteral("Sim"), QStringLiteral("Não"),
                                                               QStringLiteral("Cancelar")));
    EXPECT_EQ(dialogs.UnusedAnswers(), 0);
}

TEST(ScriptedDialogs, RunsFurtherStepsWhileTheDialogStaysOpen)
{
    EnsureApplication();
    ScriptedDialogs dialogs;
    // Without an escape button a message box refuses its close box; the next step answers it.
    EXPECT_EQ(ask(dialogs, {ScriptedDialogs::CloseBox(), ScriptedDialogs::ClickButton(QStringLiteral("Não"))}, false),
              QStringLiteral("Não"));
}

TEST(ScriptedDialogs, ADialogLeftOpenFailsTheTestAndIsClosed)
{
    EnsureApplication();
    ScriptedDialogs dialogs;
    // Passes if the call makes exactly one failure holding this text. That the call returns at all
    // shows that the dialog was closed, as it would block otherwise.
    EXPECT_NONFATAL_FAILURE(askUnanswered(), "nobody answered");
    EXPECT_NONFATAL_FAILURE(ask(dialogs, {}), "stayed open");
    // With exactly one failure allowed, a missing button must not be reported as a dialog left
    // open as well.
    EXPECT_NONFATAL_FAILURE(ask(dialogs, {ScriptedDialogs::ClickButton(QStringLiteral("Talvez"))}), "no button Talvez");
}

TEST(ScriptedDialogs, RecordsBoxesInOrderAndAnswersTheSaveDialog)
{
    EnsureApplication();
    ScriptedDialogs dialogs;
    bool looked = false;
    dialogs.WhileShown(ScriptedDialogs::Kind::DefaultError, [&] { looked = true; });
    // Taken in this order: the first save dialog gets the path, the second gets none, as if
    // cancelled.
    dialogs.AnswerSaveFileName(QStringLiteral("/tmp/x.xlsx"));
    dialogs.AnswerSaveFileName(std::nullopt);

    Dialogs().Information(nullptr, QStringLiteral("um"));
    Dialogs().DefaultError(nullptr, QStringLiteral("dois."));
    EXPECT_EQ(Dialogs().SaveFileName(nullptr, {QStringLiteral("/home"), QStringLiteral("xlsx"), {}}),
              std::optional<QString>(QStringLiteral("/tmp/x.xlsx")));
    EXPECT_EQ(Dialogs().SaveFileName(nullptr, {}), std::nullopt);

    EXPECT_TRUE(looked);
    // A save dialog is logged with its initial folder, so the request without one leaves nothing
    // after the colon.
    EXPECT_EQ(dialogs.Log(), (QStringList{QStringLiteral("information: um"), QStringLiteral("error: dois."),
                                          QStringLiteral("save: /home"), QStringLiteral("save: ")}));
    EXPECT_EQ(dialogs.All()[2].save.defaultSuffix, QStringLiteral("xlsx"));
}
