// The files the window writes, Gerar DDT's workbook and the Auditoria tab's audit workbook, are
// the same bytes under the users' C library locale (pt_BR.UTF-8, comma decimals) as under C. The
// toolkit's own locale is left at C: it changes the exported texts by design (the export writes
// each value as the operator reads it), which the export's own tests show.
#include "testsupport/core/FakeDesktop.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/UserLocale.h"
#include "testsupport/gui/WindowHarness.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

using namespace nuvexo::testing;

namespace {

struct WindowFiles {
    QString exported, audited;
};

// Executar and Gerar DDT on today's latest sale, then every sale of today audited on the tab
// "Auditoria" and saved with "Salvar relatório…", into the folder.
WindowFiles writeFromTheWindow(const StoreFixture& store, const QString& folder)
{
    FakeDesktop desktop;
    WindowHarness h;
    h.Show();
    h.Connect(store.ConnectId());
    WindowFiles files{folder + QStringLiteral("/ddt.xlsx"), folder + QStringLiteral("/auditoria.xlsx")};

    h.Click(h.Find<QPushButton>("btnExecutar"));
    if (h.Find<QPushButton>("btnVoltar")->isVisible()) // divergences found: back to the buttons
        h.Click(h.Find<QPushButton>("btnVoltar"));
    h.Boxes().AnswerSaveFileName(files.exported);
    h.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(QStringLiteral("Não"))});
    h.Click(h.Find<QPushButton>("btnGerarDDT"));
    EXPECT_EQ(h.Find<QLabel>("lblFeedback")->text(),
              QStringLiteral("Arquivo %1 salvo com sucesso.").arg(files.exported));

    h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(h.Find<QWidget>("tbsAuditoria"));
    h.Find<QComboBox>("cbxSelecao")->setCurrentIndex(2); // every sale of the period
    h.Find<QDateEdit>("edtDe")->setDate(QDate::currentDate());
    h.Find<QDateEdit>("edtAte")->setDate(QDate::currentDate());
    h.Click(h.Find<QPushButton>("btnAuditar"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.Window().AuditRunning(); }, 120000));
    h.Boxes().AnswerSaveFileName(files.audited);
    h.Click(h.Find<QPushButton>("btnSalvarRelatorio"));
    EXPECT_EQ(h.Find<QLabel>("lblAuditoria")->text(),
              QStringLiteral("Arquivo %1 salvo com sucesso.").arg(files.audited));
    return files;
}

} // namespace

TEST(UserLocaleWindowFiles, TheExportAndTheAuditWorkbookAreTheSameBytesInPortugueseAsInC)
{
    const BuiltLocale portuguese;
    ASSERT_TRUE(portuguese.Built()) << "localedef failed: " << portuguese.Error().toStdString();

    // Executar loads sale 2, the latest, so both workbooks hold figures with decimals.
    StoreFixture store;
    AddSalesWithAndWithoutDecimals(store);

    const QString c = store.Folder() + QStringLiteral("/c"), pt = store.Folder() + QStringLiteral("/pt");
    ASSERT_TRUE(QDir().mkpath(c) && QDir().mkpath(pt));
    const WindowFiles inC = writeFromTheWindow(store, c);
    WindowFiles inPortuguese;
    {
        const CLibraryLocale locale(portuguese);
        ASSERT_TRUE(locale.Active());
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", 18.37);
        ASSERT_STREQ(text, "18,37") << "the C library writes numbers in the user's locale";
        inPortuguese = writeFromTheWindow(store, pt);
    }
    EXPECT_EQ(DifferingParts(inC.exported, inPortuguese.exported), QStringList());
    EXPECT_EQ(DifferingParts(inC.audited, inPortuguese.audited), QStringList());
}
