/*
 * Runs the window's execute command on small stores and checks what the operator is left with:
 * boxes, memo, current page and feedback label, along with DadosConsolidados and
 * slInconsistencias, which outlive a run. Each test fills its store, connects a window and then
 * executes. A run loads the sale, checks it, reports divergences in a box, and only then fills the
 * memo and changes the page. The tests for a missing sale, a missing connection and a failing
 * check show which of these steps a run that stops early leaves untouched.
 */
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/gui/WindowHarness.h"

#include "demo/DemoStore.h"
#include "snapshot/SaleSnapshot.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

const QString kSubTotalMessage =
    QStringLiteral("Divergência entre (QXPEDIECF.Qt * QXPEDIECF.PVenda) e QXPEDIECF.VlSubTotItem, Produto 501. Seq 1");
const QString kDiscountMessage =
    QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto 501 1");

// A wrong item subtotal (in the header too) and a wrong discount: two messages.
void addSaleWithTwoDivergences(StoreFixture& store)
{
    // The header repeats the item's wrong 17, so the two agree with each other and no further
    // message about the header joins the expected two.
    store.AddOneItemSale({.vlsubtotal = 17, .vlsubtotitem = 17, .perdesc = 11});
}

const QString kNoSaleText =
    QStringLiteral("Não existem dados a serem validados!\rRealize uma venda na 5183 e processe novamente.");

// The messages the same load and checks give without the window.
QStringList headlessMessages(const QString& server)
{
    // Uses its own data module, so the window's record sets and the shared list stay as they are.
    TdmDados dados;
    dados.dbLogin.Server = server;
    dados.dbLogin.SetConnected(true);
    const SnapshotLoad load = LoadSaleSnapshot(dados);
    EXPECT_TRUE(load.Loaded()) << load.message.toStdString();
    InconsistencyList list;
    ValidaInconsistencias(dados, list);
    return list.Messages();
}

// A shown and connected window, ready to execute. The store must be filled before Execute, but not
// necessarily before this is built, since the sale is loaded by the run.
struct ConnectedWindow {
    explicit ConnectedWindow(const StoreFixture& store) : ConnectedWindow(store.ConnectId()) {}
    explicit ConnectedWindow(const QString& server)
    {
        h.Show();
        h.Connect(server);
        // EXPECT rather than ASSERT, because a constructor cannot use the fatal form. After a
        // failed connect the test goes on and its later checks fail too.
        EXPECT_TRUE(h.Dados().dbLogin.Connected());
    }
    void Execute() { h.Click(h.Find<QPushButton>("btnExecutar")); }
    QStringList Log() const { return h.Boxes().Log(); }

    // Mutable so that Log can be const and still reach the harness as a changeable object.
    mutable WindowHarness h;
};

} // namespace

TEST(ExecuteCommand, CleanSaleConsolidatesWithoutABox)
{
    StoreFixture store;
    store.AddOneItemSale();
    ConnectedWindow c(store);
    c.Execute();

    EXPECT_TRUE(c.Log().isEmpty()) << c.Log().join(u'\n').toStdString();
    EXPECT_TRUE(c.h.Window().MemoText().isEmpty());
    EXPECT_EQ(c.h.Find<QTabWidget>("pgcPrincipal")->currentWidget(), c.h.Find<QWidget>("tbsPrincipal"));
    // The flag says that a run was completed, not that something was found: it is set here without
    // a divergence and in the next test with two.
    EXPECT_TRUE(DadosConsolidados);
    EXPECT_EQ(c.h.Find<QLabel>("lblFeedback")->text(), QStringLiteral("Dados consolidados com sucesso!"));
    EXPECT_TRUE(c.h.Dados().cdsQXPEDIECF.Active()) << "the record sets stay loaded";
}

TEST(ExecuteCommand, DivergencesComeAfterTheBoxInTheMemoThenTheTab)
{
    StoreFixture store;
    addSaleWithTwoDivergences(store);
    ConnectedWindow c(store);
    TfrmAssistSQL& w = c.h.Window();
    // A text that the memo never holds, so the check fails if the box did not open and the lambda
    // never ran.
    QString memoWhileBoxOpen = QStringLiteral("not looked at");
    QWidget* pageWhileBoxOpen = nullptr;
    // Looks at the window from inside the open box: at that moment the memo must still be empty
    // and the first page still in front.
    c.h.Boxes().WhileShown(ScriptedDialogs::Kind::Information, [&] {
        memoWhileBoxOpen = w.MemoText();
        pageWhileBoxOpen = c.h.Find<QTabWidget>("pgcPrincipal")->currentWidget();
    });

    c.Execute();

    EXPECT_EQ(c.Log(), QStringList{QStringLiteral("information: Inconsistências encontradas!")});
    EXPECT_EQ(memoWhileBoxOpen, QString());
    EXPECT_EQ(pageWhileBoxOpen, c.h.Find<QWidget>("tbsPrincipal"));
    // Each message has a carriage return before it and a line end after it, and one more line end
    // closes the list. With two messages the text is CR, first, CR LF, CR, second, CR LF, CR LF.
    const QString memo =
        u'\r' + kSubTotalMessage + QStringLiteral("\r\n\r") + kDiscountMessage + QStringLiteral("\r\n\r\n");
    EXPECT_EQ(w.MemoText(), memo);
    // Only searched for the message, because QPlainTextEdit turns line ends into its own form; the
    // exact characters are checked through MemoText.
    EXPECT_TRUE(c.h.Find<QPlainTextEdit>("mmInconsistencias")->toPlainText().contains(kSubTotalMessage));
    EXPECT_EQ(c.h.Find<QTabWidget>("pgcPrincipal")->currentWidget(), c.h.Find<QWidget>("tbsInconsistencias"));
    EXPECT_TRUE(c.h.Find<QTabWidget>("pgcPrincipal")->isTabEnabled(1));
    EXPECT_TRUE(DadosConsolidados);
    EXPECT_EQ(c.h.Find<QLabel>("lblFeedback")->text(), QStringLiteral("Dados consolidados com sucesso!"));

    // A second run on the same snapshot, by F8 from the memo, shows each message once.
    c.h.Boxes().Forget();
    c.h.Find<QPlainTextEdit>("mmInconsistencias")->setFocus();
    QTest::keyClick(c.h.Find<QPlainTextEdit>("mmInconsistencias"), Qt::Key_F8);
    EXPECT_EQ(c.Log(), QStringList{QStringLiteral("information: Inconsistências encontradas!")});
    EXPECT_EQ(w.MemoText(), memo);
    // The list is filled anew by the second run; if it were added to, there would be four messages
    // here.
    EXPECT_EQ(slInconsistencias->Messages(), (QStringList{kSubTotalMessage, kDiscountMessage}));
}

TEST(ExecuteCommand, NoSaleTodayShowsTheTwoLinesAndKeepsTheFlag)
{
    StoreFixture store;
    // The only header is dated yesterday, so the store has a sale but none for today.
    store.AddHeader({.data = StoreFixture::DaysAgo(1)});
    ConnectedWindow c(store);
    c.Execute();

    EXPECT_EQ(c.Log(), QStringList{QStringLiteral("information: ") + kNoSaleText});
    EXPECT_FALSE(DadosConsolidados);
    EXPECT_EQ(c.h.Find<QLabel>("lblFeedback")->text(), QStringLiteral("Conectado com sucesso!"));
    // The record sets are closed again after finding nothing, which lets the next run load afresh
    // instead of working on an empty snapshot.
    EXPECT_FALSE(c.h.Dados().cdsQXPEDCECF.Active());

    // A sale made meanwhile is found by the next run.
    store.AddOneItemSale();
    c.h.Boxes().Forget();
    c.Execute();
    EXPECT_TRUE(c.Log().isEmpty()) << c.Log().join(u'\n').toStdString();
    EXPECT_TRUE(DadosConsolidados);
}

TEST(ExecuteCommand, NotConnectedReportsItAndKeepsThePreviousList)
{
    StoreFixture store;
    addSaleWithTwoDivergences(store);
    ConnectedWindow c(store);
    c.Execute();
    // The pointer is kept to show below that the refused run left the very same list in place, and
    // not an equal new one.
    const InconsistencyList* previous = slInconsistencias;
    // The run has left the window on the inconsistencies page, so the test goes back before it
    // disconnects.
    c.h.Click(c.h.Find<QPushButton>("btnVoltar"));
    c.h.Click(c.h.Find<QPushButton>("btnDesconectar"));
    c.h.Boxes().Forget();

    c.Execute();

    EXPECT_EQ(c.Log(),
              QStringList{QStringLiteral("error: É necessário criar a conexão com o banco do caixa primero.")});
    EXPECT_EQ(slInconsistencias, previous);
    EXPECT_EQ(slInconsistencias->Messages().size(), 2);
    EXPECT_EQ(c.h.Find<QLabel>("lblFeedback")->text(), QString());
}

TEST(ExecuteCommand, ACheckErrorLeavesMemoPageFlagAndLabel)
{
    StoreFixture store;
    // The totals agree with the two items: 9 + 5 = 14 for the sale and 10 + 0 = 10 at table
    // prices. The first item sells at 9 against 10, which is 10 percent off, while its row says
    // 11.
    store.AddHeader({.vltotal = 14, .vltabela = 10, .vlatend = 14, .vlsubtotal = 14});
    store.AddReceivable(1, 14);
    // The first item's discount diverges; the second has no table price, so its discount divides by zero.
    store.AddItem({.numseq = 1, .codprod = 501, .vlsubtotitem = 9, .qt = 1, .pvenda = 9, .ptabela = 10, .perdesc = 11});
    store.AddItem({.numseq = 2, .codprod = 502, .vlsubtotitem = 5, .qt = 1, .pvenda = 5, .ptabela = 0});
    ConnectedWindow c(store);
    // The operator runs it by F8 from the second tab, with the flag set as a completed run leaves it.
    TfrmAssistSQL& w = c.h.Window();
    c.h.Find<QTabWidget>("pgcPrincipal")->setCurrentWidget(c.h.Find<QWidget>("tbsInconsistencias"));
    // Set by hand, so that the check below can tell a flag left alone from one that was reset.
    DadosConsolidados = true;
    c.h.Find<QPlainTextEdit>("mmInconsistencias")->setFocus();
    QTest::keyClick(c.h.Find<QPlainTextEdit>("mmInconsistencias"), Qt::Key_F8);

    EXPECT_EQ(c.Log(), QStringList{QStringLiteral("error: Floating point division by zero.")});
    // The first item's divergence was there to be found before the second item failed, yet nothing
    // of it is shown: a check that fails gives no partial list.
    EXPECT_TRUE(w.MemoText().isEmpty());
    EXPECT_EQ(c.h.Find<QTabWidget>("pgcPrincipal")->currentWidget(), c.h.Find<QWidget>("tbsInconsistencias"));
    EXPECT_TRUE(DadosConsolidados);
    EXPECT_EQ(c.h.Find<QLabel>("lblFeedback")->text(), QStringLiteral("Conectado com sucesso!"));
}

TEST(ExecuteCommand, DemoStoreShowsItsDivergencesInTheWindow)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("loja-demo.sqlite"));
    // Written before either side connects; the run without the window and the window then read the
    // same file.
    demo::WriteDemoStore(path, {});
    const QString server = QStringLiteral("sqlite:") + path;
    // The expected texts come from the same checks run without the window, so this test compares
    // the two paths and fixes only the number of messages.
    const QStringList expected = headlessMessages(server);
    ASSERT_EQ(expected.size(), 4) << "the demo store's four deliberate divergences";

    ConnectedWindow c(server);
    c.Execute();

    EXPECT_EQ(c.Log(), QStringList{QStringLiteral("information: Inconsistências encontradas!")});
    QString memo;
    for (const QString& message : expected)
        memo += u'\r' + message + QStringLiteral("\r\n");
    // The same layout as for two messages above: the extra line end comes once, after the last
    // message.
    EXPECT_EQ(c.h.Window().MemoText(), memo + QStringLiteral("\r\n"));
    EXPECT_TRUE(c.h.Find<QCheckBox>("cbCesta")->isChecked()) << "the latest sale carries a basket";
}
