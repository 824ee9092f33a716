/*
 * Opens the program's modal boxes for real and checks what the operator sees in them: title, text,
 * icon, buttons and font. A modal call does not return until its box closes, so the first test
 * queues a timer that copies the box's properties and closes it; the checks then run on that copy.
 * The second test builds a box, the save dialog and a context menu without running them, and
 * compares their fonts with the main window's.
 */
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include "app/ModalDialogs.h"
#include "app/Startup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

struct SeenBox {
    bool seen = false, modal = false;
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
};

// Looks at the real box once it is open, then presses its OK as the operator would.
SeenBox lookAndPressOk(const std::function<void()>& show)
{
    SeenBox seen;
    // Queued before show(), which blocks until the box closes; the timer fires in the event loop
    // that the box runs meanwhile.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no message box active, seen.seen stays false and the caller's assertion reports it.
        if (!box)
            return;
        seen = {true, box->isModal(), box->windowTitle(), box->text(), box->textFormat(), box->icon(), {}};
        for (QAbstractButton* button : box->buttons())
            seen.buttons << box->standardButton(button);
        // The box has to close on both paths, or show() would never return and the test would
        // hang. Its buttons are already recorded, so a box without OK still fails the comparison.
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->done(QDialog::Rejected);
    });
    show();
    return seen;
}

} // namespace

TEST(ModalDialogs, TheRealBoxesCarryTheTitleTheirIconAndOneOk)
{
    EnsureApplication();
    // The no-sale box's two lines are parted by a lone CR, which the box shows as a line break.
    const QString second = QStringLiteral("Realize uma venda na 5183 e processe novamente.");
    const QString lines = QStringLiteral("Não existem dados a serem validados!\r") + second;
    const QString shown = QStringLiteral("Não existem dados a serem validados!\n") + second;
    // The tags must come through as typed, and the closing CR LF pair must become one line break,
    // not two.
    const QString markup = QStringLiteral("ORA-00942: <b>table</b> or view does not exist\r\n");
    const struct {
        bool error;
        QString text, expected;
        QMessageBox::Icon icon;
    } cases[] = {
        {false, lines, shown, QMessageBox::NoIcon},
        {true, markup, QStringLiteral("ORA-00942: <b>table</b> or view does not exist\n"), QMessageBox::Critical},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const SeenBox seen = lookAndPressOk([&] {
            if (c.error)
                Dialogs().DefaultError(nullptr, c.text);
            else
                Dialogs().Information(nullptr, c.text);
        });
        // Stops here because the other fields would hold just their defaults.
        ASSERT_TRUE(seen.seen) << "no box was open";
        EXPECT_TRUE(seen.modal);
        EXPECT_EQ(seen.title, QStringLiteral("Gerador de DDT"));
        EXPECT_EQ(seen.text, c.expected);
        EXPECT_EQ(seen.format, Qt::PlainText) << "a database's message is never read as markup";
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    }
}

TEST(ModalDialogs, TheBoxesTheSaveDialogAndTheMenusUseTheWindowsFont)
{
    WindowHarness h;
    const QFont font = h.Window().font();
    EXPECT_EQ(font, WindowFont());
    EXPECT_EQ(QApplication::font(), font);
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), QStringLiteral("texto"), QMessageBox::Ok, &h.Window());
    EXPECT_EQ(box.font(), font);
    for (QAbstractButton* button : box.buttons())
        EXPECT_EQ(button->font(), font);
    const std::unique_ptr<QFileDialog> dialog = NewSaveDialog(&h.Window(), {QDir::tempPath(), "xlsx", "*.xlsx"});
    EXPECT_EQ(dialog->font(), font);
    // A child can carry a font that differs from its dialog's, so each one is checked by itself.
    for (const QWidget* control : dialog->findChildren<QWidget*>())
        EXPECT_EQ(control->font(), font) << control->metaObject()->className();
    QLineEdit edit(&h.Window());
    // The caller owns this menu. Declared after edit, it is destroyed first, before the widget it
    // belongs to.
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    EXPECT_EQ(menu->font(), font);
}
