/*
 * Checks that the texts Qt itself supplies, on the save dialog and on an edit box's context menu,
 * appear in Brazilian Portuguese. Each test shows the harness's window, opens the dialog or menu
 * over it and reads the captions from the live widgets.
 */
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include "app/ModalDialogs.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Works on its own copy of the caption and drops each ampersand: "&Salvar" gives "Salvar".
QString withoutMnemonic(QString text)
{
    return text.remove(u'&');
}

} // namespace

// The program's own start-up loads Qt's Brazilian Portuguese texts; the tests run with LC_ALL=C.UTF-8,
// so nothing here comes from the user's locale.
TEST(PortugueseQtTexts, SaveDialogSpeaksPortuguese)
{
    WindowHarness h;
    h.Show();
    const std::unique_ptr<QFileDialog> dialog =
        NewSaveDialog(&h.Window(), {QDir::tempPath(), QStringLiteral("xlsx"), QStringLiteral("Excel file (*.xlsx)")});
    // show() returns at once, unlike exec(), so the test can read the dialog while it is open.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));

    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Salvar como"));
    QStringList buttons;
    // These object names belong to the dialog Qt draws itself; a native dialog would not have such
    // children.
    for (QAbstractButton* button : FindControl<QDialogButtonBox>(*dialog, QStringLiteral("buttonBox"))->buttons())
        buttons << withoutMnemonic(button->text());
    // Sorted, so the check does not depend on the order in which the button box lists its buttons.
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{QStringLiteral("Cancelar"), QStringLiteral("Salvar")}));
    EXPECT_EQ(FindControl<QLabel>(*dialog, QStringLiteral("lookInLabel"))->text(), QStringLiteral("Procurar em:"));
    EXPECT_EQ(withoutMnemonic(FindControl<QLabel>(*dialog, QStringLiteral("fileNameLabel"))->text()),
              QStringLiteral("Nome do arquivo:"));
    EXPECT_EQ(FindControl<QLabel>(*dialog, QStringLiteral("fileTypeLabel"))->text(),
              QStringLiteral("Arquivos do tipo:"));
    dialog->reject();
}

TEST(PortugueseQtTexts, EditBoxContextMenuSpeaksPortuguese)
{
    WindowHarness h;
    h.Show();
    auto* box = h.Find<QLineEdit>("edtUsuario");
    box->setFocus();

    // What a right click on the box delivers.
    const QPoint inside = box->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, inside, box->mapToGlobal(inside));
    // sendEvent delivers at once, so the menu is already the active popup on the next line.
    QApplication::sendEvent(box, &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr) << "no context menu opened";

    QStringList entries;
    for (const QAction* action : menu->actions()) {
        // A menu text may carry its shortcut after a tab: "&Desfazer\tCtrl+Z" is cut to
        // "Desfazer".
        if (!action->isSeparator())
            entries << withoutMnemonic(action->text()).section(u'\t', 0, 0);
    }
    // Not sorted, so the order of the entries is checked too.
    EXPECT_EQ(entries, (QStringList{QStringLiteral("Desfazer"), QStringLiteral("Refazer"), QStringLiteral("Recortar"),
                                    QStringLiteral("Copiar"), QStringLiteral("Colar"), QStringLiteral("Excluir"),
                                    QStringLiteral("Selecionar tudo")}));
    // Closed so that the popup does not stay active after the test.
    menu->close();
}
