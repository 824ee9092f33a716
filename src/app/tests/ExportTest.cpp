/*
 * Exports through the real button and compares the workbook with the record sets it came from,
 * down to each cell's text, type and format. A test fills its own store, calls Execute to connect
 * and consolidate, then Generate to answer the dialogs and click. ExcelApp shows what became of
 * the workbook: it is expected empty after an export unless the operator asked to see one that was
 * never saved. The remaining tests cover refusal, cancelling, a failed save, a desktop with no
 * opener and a close in mid-export.
 */
#include "export/WorkbookExport.h"
#include "testsupport/core/BrazilianLocale.h"
#include "testsupport/core/FakeDesktop.h"
#include "testsupport/core/FullDisk.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/WorkbookReader.h"
#include "testsupport/gui/WindowHarness.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;
using Kind = ScriptedDialogs::Kind;

namespace {

const QString kGuard = QStringLiteral("Necessário executar as consolidações dos dados antes de gerar as planilhas!");
const QString kQuestion = QStringLiteral("Deseja abrir o arquivo?");

// Adds the one-item sale and, on request, two basket rows under codprod 501. Those rows are what
// makes cbCesta come out checked after Execute, and with it the fourth sheet.
void addSale(StoreFixture& store, bool basket)
{
    store.AddOneItemSale();
    if (basket) {
        store.AddBasketRow(
            {.codprod = 501, .codprodmp = 502, .qtmp = 2, .pvenda = 4.5, .ptabela = 5, .vlsubtotitem = 9});
        // The prices here are zeros, which are values and not nulls.
        store.AddBasketRow({.numseq = 2, .codprod = 501, .codprodmp = 503, .qtmp = 1, .pvenda = 0, .ptabela = 0});
    }
}

// Every cell of the workbook against the record set it came from: names, then literal texts.
void expectWorkbookHolds(const QString& path, const std::vector<RecordSet*>& sets)
{
    const auto sheets = ReadWorkbook(path);
    // The expected names go through NomePlanilha, so this checks agreement with that function; the
    // literal sheet names are not spelled out here.
    QStringList names;
    for (RecordSet* set : sets)
        names << NomePlanilha(set->Name());
    // Has to stop here on a mismatch, because the loop below indexes sheets by the position of the
    // set.
    ASSERT_EQ(SheetNames(sheets), names);
    for (std::size_t s = 0; s < sets.size(); ++s) {
        RecordSet& set = *sets[s];
        const ReadSheet& sheet = sheets[s];
        QStringList header;
        for (const Field& field : set.Fields())
            header << field.DisplayName();
        EXPECT_EQ(sheet.Row(1), header) << names[s].toStdString();
        // Row 1 holds the names, so records start at row 2. With three records the loop fills rows
        // 2 to 4 and ends with row at 5, and the sheet must then have 4 rows.
        int row = 2;
        // This walk moves the set's own cursor and leaves it at the end, so a check of where the
        // export left the cursor has to come before this function is called.
        for (set.First(); !set.Eof(); set.Next(), ++row) {
            for (std::size_t f = 0; f < set.Fields().size(); ++f) {
                // Sheet columns count from 1 and fields from 0: field 0 is in column 1.
                const ReadCell* cell = sheet.At(row, static_cast<int>(f) + 1);
                ASSERT_NE(cell, nullptr) << names[s].toStdString() << " row " << row;
                const QString text = set.Fields()[f].DisplayText();
                EXPECT_EQ(cell->text, text) << names[s].toStdString() << " row " << row << " column " << f + 1;
                // Text is stored as a shared string, type s, even where it looks like a number. An
                // empty text gives a cell without a string, which has the file format's default
                // type n.
                EXPECT_EQ(cell->type, text.isEmpty() ? QStringLiteral("n") : QStringLiteral("s"));
                // The format @ marks the cell as text, so a spreadsheet program does not turn
                // digits into a number when the cell is edited.
                EXPECT_EQ(cell->numberFormat, QStringLiteral("@"));
            }
        }
        EXPECT_EQ(sheet.RowCount(), row - 1) << names[s].toStdString();
    }
}

// The store is no member here: each test builds one with the rows it needs and passes it to
// Execute, while the window, desktop and folder last for the whole test.
class Export : public ::testing::Test {
protected:
    void TearDown() override { ExcelApp.reset(); }

    // Connects to the store and runs Execute to its end.
    void Execute(StoreFixture& store)
    {
        h.Show();
        h.Connect(store.ConnectId());
        h.Click(h.Find<QPushButton>("btnExecutar"));
        ASSERT_TRUE(DadosConsolidados) << h.Boxes().Log().join(u'\n').toStdString();
        // isVisible is true only while the button's page is the current one, so it tells whether
        // Execute switched to the inconsistencies.
        if (h.Find<QPushButton>("btnVoltar")->isVisible()) // divergences found: back to the buttons
            h.Click(h.Find<QPushButton>("btnVoltar"));
        h.Boxes().Forget();
    }

    // Gerar DDT saving to file (none: cancel), answering the question with the given button.
    void Generate(std::optional<QString> file, const QString& answer)
    {
        // An empty optional plays the operator cancelling the save dialog. The question needs its
        // answer even then, because it is asked after a cancel too.
        h.Boxes().AnswerSaveFileName(std::move(file));
        h.Boxes().AnswerMessageDialog({ScriptedDialogs::ClickButton(answer)});
        h.Click(h.Find<QPushButton>("btnGerarDDT"));
    }

    FakeDesktop desktop;
    WindowHarness h;
    QTemporaryDir folder;
};

} // namespace

TEST_F(Export, RefusesBeforeAnyExecuteAndAfterClear)
{
    StoreFixture store;
    addSale(store, false);
    h.Show();
    h.Connect(store.ConnectId());
    // The connection alone enables the button, so the refusal has to come from the click handler
    // and not from a disabled button.
    ASSERT_TRUE(h.Find<QPushButton>("btnGerarDDT")->isEnabled());
    h.Click(h.Find<QPushButton>("btnGerarDDT"));
    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: ") + kGuard});
    // Still empty, so the refusal came before any workbook was created.
    EXPECT_FALSE(ExcelApp);

    // The second half: data that was consolidated once must stop counting after Limpar.
    h.Click(h.Find<QPushButton>("btnExecutar"));
    ASSERT_TRUE(DadosConsolidados);
    h.Click(h.Find<QPushButton>("btnClear"));
    h.Boxes().Forget();
    h.Window().btnGerarDDTClick(); // pressed from code: the button may be disabled now
    EXPECT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: ") + kGuard});
    EXPECT_FALSE(ExcelApp);
}

TEST_F(Export, WritesOneSheetPerSetWithTheBasketLastWhileItsFlagIsOn)
{
    // Both turns share one window but have their own store, so the second also shows that the
    // basket flag follows the new data and not the previous run.
    for (bool basket : {false, true}) {
        SCOPED_TRACE(basket ? "basket" : "no basket");
        StoreFixture store;
        addSale(store, basket);
        Execute(store);
        ASSERT_EQ(h.Find<QCheckBox>("cbCesta")->isChecked(), basket);
        // The export changes the label's text but must not show or hide it, so its state is
        // compared before and after.
        const bool labelHidden = h.Find<QLabel>("lblFeedback")->isHidden();
        const QString file = folder.filePath(basket ? QStringLiteral("cesta.xlsx") : QStringLiteral("venda.xlsx"));
        Generate(file, QStringLiteral("Não"));

        // The whole log is compared, so an extra box, a missing one or another order fails here.
        // It also makes front() the save dialog and back() the question below.
        EXPECT_EQ(h.Boxes().Log(),
                  (QStringList{QStringLiteral("save: /home/maria/Desktop"), QStringLiteral("dialog: ") + kQuestion}));
        const auto& save = h.Boxes().All().front().save;
        EXPECT_EQ(save.defaultSuffix, QStringLiteral("xlsx"));
        EXPECT_EQ(save.filter, QStringLiteral("Excel file (*.xlsx)"));
        const auto& dialog = h.Boxes().All().back();
        EXPECT_EQ(dialog.title, QStringLiteral("Gerador de DDT"));
        EXPECT_EQ(dialog.buttons.size(), 2);
        EXPECT_EQ(h.Find<QLabel>("lblFeedback")->text(),
                  QStringLiteral("Arquivo ") + file + QStringLiteral(" salvo com sucesso."));
        EXPECT_EQ(h.Find<QLabel>("lblFeedback")->isHidden(), labelHidden);
        // After Não the workbook is let go and nothing is handed to the desktop.
        EXPECT_FALSE(ExcelApp);
        EXPECT_TRUE(desktop.opened.isEmpty());

        TdmDados& d = h.Dados();
        std::vector<RecordSet*> sets{&d.cdsQXPRESTECF, &d.cdsQXPEDCECF, &d.cdsQXPEDIECF};
        if (basket)
            sets.push_back(&d.cdsQXPEDIECFCESTA);
        expectWorkbookHolds(file, sets);
        // Clears the window for the next turn, which connects to another store.
        h.Click(h.Find<QPushButton>("btnClear"));
    }
}

TEST_F(Export, CommaDecimalsNullsAndEmptySetsReachTheCellsAsText)
{
    StoreFixture store;
    store.AddHeader({.vltotal = 12.5, .vltabela = 12.5, .vlatend = 12.5, .vlsubtotal = 12.5});
    const QString file = folder.filePath(QStringLiteral("venda.xlsx"));
    {
        // The locale covers both Execute and the export but ends with this block. The comma read
        // back below, 12,5 for 12.5, therefore comes from the text stored in the file and not from
        // the reading.
        BrazilianLocale locale;
        Execute(store); // no items and no receivables
        Generate(file, QStringLiteral("Não"));
    }

    const auto sheets = ReadWorkbook(file);
    ASSERT_EQ(sheets.size(), 3u);
    // Rows and columns count from 1, so row 2 is the first record.
    const ReadCell* total = sheets[1].At(2, 3); // VLTOTAL
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->text, QStringLiteral("12,5"));
    EXPECT_EQ(total->type, QStringLiteral("s"));
    // A null still gets a cell, but one without a value; neither a 0 nor a gap in the row would
    // do.
    const ReadCell* receivables = sheets[0].At(2, 3); // the sum over no receivable: null
    ASSERT_NE(receivables, nullptr);
    EXPECT_FALSE(receivables->hasValue);
    // A set without records keeps its sheet, with the row of names alone and all 14 columns in it.
    EXPECT_EQ(sheets[2].RowCount(), 1); // the items: names only
    EXPECT_EQ(sheets[2].Row(1).size(), 14);
}

TEST_F(Export, TwoExportsInARowHoldEveryRecord)
{
    StoreFixture store;
    addSale(store, true);
    Execute(store);
    TdmDados& d = h.Dados();
    const std::vector<RecordSet*> sets{&d.cdsQXPRESTECF, &d.cdsQXPEDCECF, &d.cdsQXPEDIECF, &d.cdsQXPEDIECFCESTA};
    // The first export leaves each set at its end, so the second holds records only if it goes
    // back to the first one by itself.
    for (const char* name : {"primeira.xlsx", "segunda.xlsx"}) {
        Generate(folder.filePath(QString::fromUtf8(name)), QStringLiteral("Não"));
        // Checked before expectWorkbookHolds, whose own walk would leave the sets at their end
        // whatever the export did.
        for (RecordSet* set : sets)
            EXPECT_TRUE(set->Eof());
        expectWorkbookHolds(folder.filePath(QString::fromUtf8(name)), sets);
    }
}

TEST_F(Export, CancellingStillAsksAndSimShowsTheUnsavedWorkbook)
{
    StoreFixture store;
    addSale(store, false);
    Execute(store);
    // A marker text: neither cancelled export may replace it with the message of success.
    h.Find<QLabel>("lblFeedback")->setText(QStringLiteral("antes"));

    Generate(std::nullopt, QStringLiteral("Não"));
    EXPECT_EQ(h.Boxes().Log().back(), QStringLiteral("dialog: ") + kQuestion);
    EXPECT_FALSE(ExcelApp);
    EXPECT_TRUE(desktop.opened.isEmpty());

    // With no file chosen, Sim keeps the workbook in ExcelApp, visible, and opens a copy from a
    // place other than the test's folder.
    Generate(std::nullopt, QStringLiteral("Sim"));
    ASSERT_EQ(desktop.opened.size(), 1);
    ASSERT_TRUE(ExcelApp);
    EXPECT_TRUE(ExcelApp->Visible());
    EXPECT_EQ(SheetNames(ReadWorkbook(desktop.opened[0])).size(), 3);
    EXPECT_EQ(h.Find<QLabel>("lblFeedback")->text(), QStringLiteral("antes"));
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
    // The opened copy lies outside the test's folder, so the folder's own clean-up does not reach
    // it and its directory is removed here.
    QDir(QFileInfo(desktop.opened[0]).absolutePath()).removeRecursively();

    // Closing the question by its close box closes the application, as any answer but "Sim".
    h.Boxes().AnswerSaveFileName(folder.filePath(QStringLiteral("venda.xlsx")));
    h.Boxes().AnswerMessageDialog({ScriptedDialogs::CloseBox()});
    h.Click(h.Find<QPushButton>("btnGerarDDT"));
    // ExcelApp was still set from the Sim above, so this also shows that a later export lets the
    // earlier workbook go.
    EXPECT_FALSE(ExcelApp);
    // Still the one file opened by the Sim above: the close box opens nothing.
    EXPECT_EQ(desktop.opened.size(), 1);
}

TEST_F(Export, SimWithNothingToOpenTheWorkbookSaysWhereItIs)
{
    StoreFixture store;
    addSale(store, false);
    Execute(store);
    // The desktop now has no program for the file, so Sim has to end in a third box that gives the
    // path.
    desktop.noOpener = true;
    const QString file = folder.filePath(QStringLiteral("venda.xlsx"));
    Generate(file, QStringLiteral("Sim"));
    EXPECT_EQ(h.Boxes().Log(),
              (QStringList{QStringLiteral("save: /home/maria/Desktop"), QStringLiteral("dialog: ") + kQuestion,
                           QStringLiteral("information: Nenhum programa deste computador abre arquivos .xlsx.\r"
                                          "O arquivo está em ") +
                               file}));
    EXPECT_EQ(SheetNames(ReadWorkbook(file)).size(), 3) << "the saved workbook stays";
}

TEST_F(Export, AnUnwritableTargetIsReportedAndTheOldFileKept)
{
    StoreFixture store;
    addSale(store, false);
    Execute(store);
    const QString file = folder.filePath(QStringLiteral("venda.xlsx"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    h.Find<QLabel>("lblFeedback")->setText(QStringLiteral("antes"));

    h.Boxes().AnswerSaveFileName(file);
    {
        // The shortage lasts for the click alone, so the checks after the block read the folder
        // under normal conditions.
        FullDisk full;
        h.Click(h.Find<QPushButton>("btnGerarDDT"));
    }

    const QStringList errors = h.Boxes().Texts(Kind::DefaultError);
    ASSERT_EQ(errors.size(), 1) << h.Boxes().Log().join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Não foi possível gravar o arquivo ") + file + QStringLiteral(":")))
        << errors[0].toStdString();
    EXPECT_TRUE(h.Boxes().Texts(Kind::MessageDialog).isEmpty());
    EXPECT_EQ(h.Find<QLabel>("lblFeedback")->text(), QStringLiteral("antes"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("venda.xlsx")});
}

TEST_F(Export, ACloseAskedForDuringTheExportWaitsUntilItHasEnded)
{
    StoreFixture store;
    addSale(store, true);
    Execute(store);
    TdmDados& d = h.Dados();
    bool setsOpenAtClose = false;
    // Runs while the save dialog is up, which is in the middle of the export. The close asked for
    // here must leave the window visible and the sets open, since their records are still to be
    // written.
    h.Boxes().WhileShown(Kind::SaveFileName, [&] {
        h.Window().close(); // the window manager's close while the export runs
        setsOpenAtClose = d.cdsQXPEDIECF.Active() && h.Window().isVisible();
    });
    const QString file = folder.filePath(QStringLiteral("venda.xlsx"));
    Generate(file, QStringLiteral("Não"));
    // The flag starts as false, so this fails as well if the save dialog never came up.
    EXPECT_TRUE(setsOpenAtClose);
    expectWorkbookHolds(file, {&d.cdsQXPRESTECF, &d.cdsQXPEDCECF, &d.cdsQXPEDIECF, &d.cdsQXPEDIECFCESTA});

    // Once the export has ended, the close runs its steps.
    QTRY_VERIFY(!h.Window().isVisible());
    // The closed connection shows that the close went through its steps and did not merely hide
    // the window.
    EXPECT_FALSE(d.dbLogin.Connected());
}
