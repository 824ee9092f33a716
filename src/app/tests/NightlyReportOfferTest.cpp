/*
 * Checks what the window says at its start about the last nightly audit. The result is written
 * into the state file in the harness's home and the answer to the box is scripted, both before the
 * window is shown, because the box comes up during the show. A fake desktop records what gets
 * opened, so no spreadsheet program starts.
 */
#include "audit/AuditReport.h"
#include "audit/NightlyState.h"
#include "testsupport/core/FakeDesktop.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/gui/WindowHarness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// The last night as the nightly run leaves it in the window's home.
void LeaveNight(const WindowHarness& harness, const NightlyResult& night)
{
    NightlyState(harness.Home() + QStringLiteral("/data/Nuvexo/Noturna.ini")).SaveNight(night, night.day);
}

TEST(NightlyReportOffer, TheWindowOffersTheLastNightOnceAndOpensItsWorkbook)
{
    FakeDesktop desktop;
    const QString report = QStringLiteral("/auditoria-2027-01-03.xlsx");
    {
        WindowHarness harness;
        // The workbook has to exist as a file, but its content is not read here.
        WriteBytes(harness.Home() + report, "planilha");
        // The 12 and the 3 come back in the box as 12 vendas and 3 lojas.
        LeaveNight(harness, {QDate(2027, 1, 3), AuditInconsistencies, 12, 3, 0, harness.Home() + report, {}});
        harness.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(QStringLiteral("Abrir"))});
        harness.Show();
        ASSERT_EQ(harness.Boxes().All().size(), 1u);
        const ScriptedDialogs::Shown& box = harness.Boxes().All()[0];
        EXPECT_EQ(box.text, QStringLiteral("Auditoria noturna de 03/01/2027: 12 vendas com divergências em 3 lojas"));
        EXPECT_EQ(box.buttons, QStringList({QStringLiteral("Abrir"), QStringLiteral("Fechar")}));
        EXPECT_EQ(desktop.opened, QStringList{harness.Home() + report});

        // Offered once: the next window opens without the box.
        WindowHarness next;
        // Each harness has its own home, so the state file is carried over by hand, after the
        // first window has made its offer; copying does not create the folder, hence mkpath.
        QDir().mkpath(next.Home() + QStringLiteral("/data/Nuvexo"));
        QFile::copy(harness.Home() + QStringLiteral("/data/Nuvexo/Noturna.ini"),
                    next.Home() + QStringLiteral("/data/Nuvexo/Noturna.ini"));
        next.Show();
        EXPECT_EQ(next.Boxes().All().size(), 0u);
    }
}

// A night that failed before writing its workbook is told, with nothing to open.
TEST(NightlyReportOffer, AFailedNightIsToldWithoutAWorkbookToOpen)
{
    FakeDesktop desktop;
    WindowHarness harness;
    // The result names a workbook that was not written, so the path alone must not bring up the
    // button Abrir.
    LeaveNight(harness, {QDate(2027, 1, 3), AuditExportFailed, 0, 0, 0, harness.Home() + QStringLiteral("/nada.xlsx"),
                         QStringLiteral("a pasta dos relatórios /x não pôde ser criada: permissão negada")});
    harness.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(QStringLiteral("Fechar"))});
    harness.Show();
    ASSERT_EQ(harness.Boxes().All().size(), 1u);
    EXPECT_EQ(harness.Boxes().All()[0].text,
              QStringLiteral("Auditoria noturna de 03/01/2027: a auditoria falhou: a pasta dos relatórios /x não pôde "
                             "ser criada: permissão negada"));
    EXPECT_EQ(harness.Boxes().All()[0].buttons, QStringList{QStringLiteral("Fechar")});
    // Closing the box opens nothing.
    EXPECT_EQ(desktop.opened, QStringList());
}

} // namespace
