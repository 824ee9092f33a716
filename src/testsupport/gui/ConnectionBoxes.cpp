/*
 * Reads the connection boxes of a given window, or of a fresh one built over its own data module
 * and shown, so that a test can see what a new start fills in.
 */
#include "testsupport/gui/ConnectionBoxes.h"

#include "snapshot/uDmDados.h"
#include "testsupport/gui/WindowHarness.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace nuvexo::testing {

QStringList ConnectionBoxes(TfrmAssistSQL& window)
{
    QStringList texts;
    for (const char* name : {"edtServer", "edtUsuario", "edtSenha"})
        texts << FindControl<QLineEdit>(window, QString::fromLatin1(name))->text();
    return texts;
}

QStringList ConnectionBoxesOfANewWindow()
{
    // Declared before the window so that, if a missing control throws, the window is still
    // destroyed first.
    auto dados = std::make_unique<TdmDados>();
    auto window = std::make_unique<TfrmAssistSQL>();
    window->SetDataModule(dados.get());
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QStringList boxes = ConnectionBoxes(*window);
    window.reset(); // before the data module it points to
    return boxes;
}

} // namespace nuvexo::testing
