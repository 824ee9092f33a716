/*
 * Clicks the export button against targets that are hard or impossible to replace, then checks
 * what the operator is told and what is left on disk. The fixture connects to a store with one
 * sale and runs the consolidation, so each test starts where an export is allowed. A test scripts
 * the dialog answers, clicks, and reads the box log, the folder and the workbook. The answers have
 * to be queued before the click, since the dialogs come up during it.
 */
#include "export/WorkbookExport.h"
#include "testsupport/core/FakeDesktop.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/WorkbookReader.h"
#include "testsupport/gui/WindowHarness.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Kind = ScriptedDialogs::Kind;

class ExportFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sale has to be in the store before Execute reads it.
        store.AddOneItemSale();
        h.Show();
        h.Connect(store.ConnectId());
        h.Click(h.Find<QPushButton>("btnExecutar"));
        ASSERT_TRUE(DadosConsolidados) << h.Boxes().Log().join(u'\n').toStdString();
        // Drops the boxes that Execute raised, so that the tests count those of the export alone.
        h.Boxes().Forget();
    }
    // ExcelApp outlives the fixture, so a workbook still held there would reach the next test.
    void TearDown() override { ExcelApp.reset(); }

    // Gerar DDT saving to the file; the question, when it comes, is answered with the button.
    void Generate(const QString& file, const QString& answer)
    {
        h.Boxes().AnswerSaveFileName(file);
        h.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(answer)});
        h.Click(h.Find<QPushButton>("btnGerarDDT"));
    }

    // The sale has no basket rows, so there is no fourth sheet; the order counts in the
    // comparisons.
    const QStringList Sheets{QStringLiteral("DadosQXPRESTECF"), QStringLiteral("DadosQXPEDCECF"),
                             QStringLiteral("DadosQXPEDIECF")};
    // Members are destroyed from the last to the first, so the window goes before the desktop and
    // the store it uses.
    StoreFixture store;
    FakeDesktop desktop;
    WindowHarness h;
    QTemporaryDir folder;
};

TEST_F(ExportFaults, AFolderChosenAsTheTargetIsReportedLeftEmptyAndTheNextExportWorks)
{
    const QString target = folder.filePath(QStringLiteral("Planilhas.xlsx"));
    ASSERT_TRUE(QDir().mkdir(target));

    h.Boxes().AnswerSaveFileName(target); // a failed save asks nothing more
    h.Click(h.Find<QPushButton>("btnGerarDDT"));
    const QStringList errors = h.Boxes().Texts(Kind::DefaultError);
    ASSERT_EQ(errors.size(), 1) << h.Boxes().Log().join(u'\n').toStdString();
    // The text is compared up to the colon only; the reason after it is left open.
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Não foi possível gravar o arquivo ") + target + u':'))
        << errors[0].toStdString();
    EXPECT_TRUE(h.Boxes().Texts(Kind::MessageDialog).isEmpty()) << "nothing to open";
    EXPECT_TRUE(QFileInfo(target).isDir());
    // A stray temporary file could lie inside the target or beside it, so both places are listed.
    EXPECT_EQ(Entries(target), QStringList());
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("Planilhas.xlsx")});

    h.Boxes().Forget();
    const QString good = folder.filePath(QStringLiteral("venda.xlsx"));
    Generate(good, QStringLiteral("Não"));
    // None left over means that both the save dialog and the question came up.
    EXPECT_EQ(h.Boxes().UnusedAnswers(), 0);
    EXPECT_TRUE(h.Boxes().Texts(Kind::DefaultError).isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
    EXPECT_EQ(SheetNames(ReadWorkbook(good)), Sheets);
}

// Read-only binds the superuser too here: the file is the operator's to protect.
TEST_F(ExportFaults, AReadOnlyTargetIsReportedInTheErrorBoxAndStaysAsItWas)
{
    const QString target = folder.filePath(QStringLiteral("Planilhas.xlsx"));
    WriteBytes(target, "the previous export");
    // The folder stays writable, so a rename over the file would still succeed; the export itself
    // has to respect mode 0444.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0444), 0);
    // Kept to show that a failed save leaves the label's text alone.
    const QString feedback = h.Find<QLabel>("lblFeedback")->text();

    h.Boxes().AnswerSaveFileName(target); // a failed save asks nothing more
    h.Click(h.Find<QPushButton>("btnGerarDDT"));
    EXPECT_EQ(
        h.Boxes().Texts(Kind::DefaultError),
        QStringList{QStringLiteral("Não foi possível gravar o arquivo %1: o arquivo está protegido contra gravação.")
                        .arg(target)});
    EXPECT_TRUE(h.Boxes().Texts(Kind::MessageDialog).isEmpty()) << "nothing to open";
    EXPECT_EQ(h.Find<QLabel>("lblFeedback")->text(), feedback);
    EXPECT_EQ(ReadBytes(target), QByteArray("the previous export"));
    EXPECT_EQ(Mode(target), 0444u);
    EXPECT_EQ(Entries(folder.path()), QStringList{QStringLiteral("Planilhas.xlsx")});
}

TEST_F(ExportFaults, ANameWithAccentsAndBlanksReplacesTheOldFileWhole)
{
    const QString subfolder = folder.filePath(QStringLiteral("Área de Trabalho"));
    ASSERT_TRUE(QDir().mkdir(subfolder));
    // Two blanks in a row, a dash outside Latin-1 and a comma have to survive both the save and
    // the hand-over to the desktop.
    const QString target = subfolder + QStringLiteral("/Relatório  de Vendas – março, São Paulo.xlsx");
    {
        // The block closes the old file, and so flushes it, before the export replaces it.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous export");
    }

    Generate(target, QStringLiteral("Sim"));
    EXPECT_TRUE(h.Boxes().Texts(Kind::DefaultError).isEmpty()) << h.Boxes().Log().join(u'\n').toStdString();
    EXPECT_EQ(Entries(subfolder), QStringList{QFileInfo(target).fileName()}) << "no temporary file left behind";
    EXPECT_EQ(SheetNames(ReadWorkbook(target)), Sheets);
    EXPECT_EQ(desktop.opened, QStringList{target});
}

} // namespace
