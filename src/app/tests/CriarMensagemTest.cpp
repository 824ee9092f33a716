/*
 * Opens the window's real message box through CriarMensagem, inspects it while it is modal and
 * ends it with scripted steps. CriarMensagem returns only when the box has been answered, so ask
 * queues the steps and the inspection before it makes the call. What the inspection reads goes
 * into a Looked owned by the test, because the box is gone by the time ask returns. One harness
 * serves several questions in a test, and the box just answered is the last entry of its log.
 */
#include "testsupport/gui/WindowHarness.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;
using Action = ScriptedDialogs::Action;

namespace {

struct Looked {
    QString defaultCaption;
    QString escapeCaption;
    QMap<QString, int> widths;
    // Starts as true, the value the test rejects, so an inspection that never ran cannot pass as a
    // box without an icon.
    bool hasIcon = true;
};

// Drops the ampersands that mark keyboard shortcuts. A null button gives an empty caption, which
// is how the tables below write "no default button" and "no escape button".
QString captionOf(const QAbstractButton* button)
{
    return button ? button->text().remove(QLatin1Char('&')) : QString();
}

// Asks through CriarMensagem with the given answer, and looks at the real dialog while it is open.
QString ask(WindowHarness& h, TMsgDlgButtons buttons, std::vector<Action> steps, Looked* looked = nullptr,
            const QString& title = QStringLiteral("Gerador de DDT"))
{
    h.Boxes().AnswerMessageDialog(std::move(steps));
    h.Boxes().WhileShown(ScriptedDialogs::Kind::MessageDialog, [looked] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // A failed ASSERT leaves this lambda only; the box is still answered and ask still
        // returns.
        ASSERT_NE(box, nullptr);
        if (!looked)
            return;
        looked->defaultCaption = captionOf(box->defaultButton());
        looked->escapeCaption = captionOf(box->escapeButton());
        for (QAbstractButton* button : box->buttons())
            looked->widths[captionOf(button)] = button->width();
        looked->hasIcon = box->icon() != QMessageBox::NoIcon;
    });
    return h.Window().CriarMensagem(QStringLiteral("Deseja abrir o arquivo?"), title, TMsgDlgType::mtCustom, buttons,
                                    0);
}

// Both sides are sorted before they are compared, because the order of buttons in a QMessageBox
// depends on the platform's style.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

TEST(CriarMensagem, CaptionsDefaultAndEscapeButtonsFollowTheButtonSet)
{
    struct Case {
        TMsgDlgButtons buttons;
        QStringList captions;
        QString defaultCaption;
        QString escapeCaption;
    };
    const Case cases[] = {
        {mbYes | mbNo, {QStringLiteral("Sim"), QStringLiteral("Não")}, QStringLiteral("Sim"), QStringLiteral("Não")},
        {mbOK | mbCancel,
         {QStringLiteral("OK"), QStringLiteral("Cancelar")},
         QStringLiteral("OK"),
         QStringLiteral("Cancelar")},
        {mbYes | mbNo | mbOK,
         {QStringLiteral("Sim"), QStringLiteral("Não"), QStringLiteral("OK")},
         QStringLiteral("OK"),
         QStringLiteral("Não")},
        {mbAbort | mbRetry | mbIgnore,
         {QStringLiteral("Abortar"), QStringLiteral("Repetir"), QStringLiteral("Ignorar")},
         QStringLiteral("Repetir"),
         QString()},
        {mbAll | mbNoToAll | mbYesToAll,
         {QStringLiteral("Todos"), QStringLiteral("Não P/Todos"), QStringLiteral("Sim p/todos")},
         QString(),
         QString()},
        // Help and Close keep the toolkit's captions, which Qt's translations give in Portuguese.
        {mbOK | mbHelp | mbClose,
         {QStringLiteral("OK"), QStringLiteral("Ajuda"), QStringLiteral("Fechar")},
         QStringLiteral("OK"),
         QStringLiteral("OK")},
    };
    WindowHarness h;
    h.Show();
    for (const Case& c : cases) {
        Looked looked;
        // The box is closed by its title bar, so this step works for each set, including those
        // without an escape button.
        ask(h, c.buttons, {ScriptedDialogs::CloseBox()}, &looked);
        const auto& shown = h.Boxes().All().back();
        EXPECT_EQ(sorted(shown.buttons), sorted(c.captions)) << c.captions.join(u',').toStdString();
        EXPECT_EQ(shown.title, QStringLiteral("Gerador de DDT"));
        EXPECT_EQ(looked.defaultCaption, c.defaultCaption) << c.captions.join(u',').toStdString();
        EXPECT_EQ(looked.escapeCaption, c.escapeCaption) << c.captions.join(u',').toStdString();
        EXPECT_FALSE(looked.hasIcon);
        // These two long captions have a fixed width of 90 pixels. Just one row has them; for the
        // others the check is skipped.
        for (const QString& wide : {QStringLiteral("Não P/Todos"), QStringLiteral("Sim p/todos")}) {
            if (looked.widths.contains(wide)) {
                EXPECT_EQ(looked.widths[wide], 90);
            }
        }
    }
}

TEST(CriarMensagem, ReturnsTheAnswerOfTheButtonThatEndedIt)
{
    struct Case {
        TMsgDlgButtons buttons;
        std::vector<Action> steps;
        QString answer;
    };
    // Twelve buttons in one box, so a row can click one of them and show that the others do not
    // affect its answer.
    const TMsgDlgButtons all = mbYes | mbNo | mbOK | mbCancel | mbAbort | mbRetry | mbIgnore | mbAll | mbNoToAll |
                               mbYesToAll | mbHelp | mbClose;
    const Case cases[] = {
        {mbYes | mbNo, {ScriptedDialogs::PressEnter()}, QStringLiteral("Sim")},
        {mbYes | mbNo, {ScriptedDialogs::PressEscape()}, QStringLiteral("Não")},
        {mbYes | mbNo, {ScriptedDialogs::CloseBox()}, QStringLiteral("Cancelar")},
        {mbOK | mbCancel, {ScriptedDialogs::PressEscape()}, QStringLiteral("Cancelar")},
        {mbAbort | mbRetry | mbIgnore, {ScriptedDialogs::PressEnter()}, QStringLiteral("Repetir")},
        // Without Cancel, No or OK, Esc answers nothing and the question stays.
        {mbAbort | mbRetry | mbIgnore,
         {ScriptedDialogs::PressEscape(), ScriptedDialogs::ClickButton(QStringLiteral("Ignorar"))},
         QStringLiteral("Ignorar")},
        {mbAbort | mbRetry | mbIgnore, {ScriptedDialogs::CloseBox()}, QStringLiteral("Cancelar")},
        {all, {ScriptedDialogs::ClickButton(QStringLiteral("Abortar"))}, QStringLiteral("Abortar")},
        {all, {ScriptedDialogs::ClickButton(QStringLiteral("OK"))}, QStringLiteral("OK")},
        {all, {ScriptedDialogs::ClickButton(QStringLiteral("Todos"))}, QStringLiteral("Todos")},
        {all, {ScriptedDialogs::ClickButton(QStringLiteral("Não P/Todos"))}, QStringLiteral("Não p/ todos")},
        {all, {ScriptedDialogs::ClickButton(QStringLiteral("Sim p/todos"))}, QStringLiteral("Sim p/ todos")},
        {all, {ScriptedDialogs::ClickButton(QStringLiteral("Fechar"))}, QString()},
        // Help keeps the question open.
        {mbHelp | mbYes,
         {ScriptedDialogs::ClickButton(QStringLiteral("Ajuda")), ScriptedDialogs::ClickButton(QStringLiteral("Sim"))},
         QStringLiteral("Sim")},
    };
    WindowHarness h;
    h.Show();
    for (const Case& c : cases) {
        // ask takes the steps by value and moves from its own copy, so c.steps is still whole for
        // the failure text.
        EXPECT_EQ(ask(h, c.buttons, c.steps), c.answer)
            << "ending with " << c.steps.back().caption.toStdString() << " / " << int(c.steps.back().type);
    }
    // Catches a box that closed too early: if Esc or Ajuda had ended its question, the click
    // queued after it would be left over.
    EXPECT_EQ(h.Boxes().UnusedAnswers(), 0);
}

// An empty title has to reach the box as it is, without another caption taking its place, and the
// question's text must be unaffected.
TEST(CriarMensagem, AnEmptyTitleGivesAnEmptyCaption)
{
    WindowHarness h;
    h.Show();
    EXPECT_EQ(ask(h, mbYes | mbNo, {ScriptedDialogs::PressEnter()}, nullptr, QString()), QStringLiteral("Sim"));
    EXPECT_EQ(h.Boxes().All().back().title, QString());
    EXPECT_EQ(h.Boxes().All().back().text, QStringLiteral("Deseja abrir o arquivo?"));
}

TEST(CriarMensagem, TheBoxIsWideEnoughForItsWholeCaption)
{
    WindowHarness h;
    h.Show();
    int width = 0;
    QFont font;
    // Queued by hand instead of through ask, because this test needs the box's width and font,
    // which Looked does not carry. Both are copied out while the box is still open.
    h.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(QStringLiteral("Não"))});
    h.Boxes().WhileShown(ScriptedDialogs::Kind::MessageDialog, [&] {
        QWidget* box = QApplication::activeModalWidget();
        ASSERT_NE(box, nullptr);
        width = box->width();
        font = box->font();
    });
    h.Window().CriarMensagem(QStringLiteral("Deseja abrir o arquivo?"), QStringLiteral("Gerador de DDT"),
                             TMsgDlgType::mtCustom, mbYes | mbNo, 0);
    // The caption in a bold title font half as large again as the box's, beside a title bar's icon
    // and buttons.
    QFont title = font;
    title.setBold(true);
    // Whole-number arithmetic: a box font of 13 pixels gives a title of 39 / 2 = 19. The check
    // below adds 3 * 40 = 120 pixels to the text's width.
    title.setPixelSize(font.pixelSize() * 3 / 2);
    EXPECT_GE(width, QFontMetrics(title).horizontalAdvance(QStringLiteral("Gerador de DDT")) + 3 * 40);
}
