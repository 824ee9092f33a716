/*
 * Drives the real window against a small store and follows the sale text and the item grid from
 * step to step: empty at first, filled by btnExecutar, emptied by a button, still empty after a
 * load that finds nothing, and ready for another sale. The test body runs once for btnClear and
 * once for btnDesconectar, with a store and a window of its own each time. Within a run the steps
 * build on one another, since the store is changed between the loads.
 */
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/gui/WindowHarness.h"

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Sale 42, coupon 7, till 3: two items, the first with a wrong discount.
void addSaleWithAWrongDiscount(StoreFixture& store)
{
    // The header agrees with the items: 9 + 5 = 14 sold, 10 + 5 = 15 at table prices, and 15 - 14
    // = 1 of discount. The wrong percentage of the first item thus stands alone.
    store.AddHeader({.numpedecf = 42,
                     .numcupom = 7,
                     .vltotal = 14,
                     .vltabela = 15,
                     .vlatend = 14,
                     .numitens = 2,
                     .vlsubtotal = 14,
                     .vldesconto = 1,
                     .numcaixafiscal = 3});
    // Keyed by the coupon number, 7, not by the sale number, 42; the 14 comes back in the panel's
    // last line.
    store.AddReceivable(7, 14);
    // A table price of 10 sold at 9 is a discount of 10 percent, so the recorded 11 is wrong.
    store.AddItem({.numpedecf = 42,
                   .numseq = 1,
                   .codprod = 501,
                   .vlsubtotitem = 9,
                   .qt = 1,
                   .pvenda = 9,
                   .ptabela = 10,
                   .perdesc = 11});
    store.AddItem({.numpedecf = 42,
                   .numseq = 2,
                   .codprod = 502,
                   .vlsubtotitem = 5,
                   .qt = 1,
                   .pvenda = 5,
                   .ptabela = 5,
                   .perdesc = 0});
}

// item() gives null for a cell never filled, so the column must hold an item in every row, if only
// one with an empty text.
QStringList columnTexts(QTableWidget* grid, int column)
{
    QStringList texts;
    for (int row = 0; row < grid->rowCount(); ++row)
        texts << grid->item(row, column)->text();
    return texts;
}

QStringList headers(QTableWidget* grid)
{
    QStringList texts;
    for (int column = 0; column < grid->columnCount(); ++column)
        texts << grid->horizontalHeaderItem(column)->text();
    return texts;
}

// No columns as well as no rows: the headers must go too.
void expectEmpty(WindowHarness& h)
{
    EXPECT_EQ(h.Find<QPlainTextEdit>("mmVenda")->toPlainText(), QString());
    EXPECT_EQ(h.Find<QTableWidget>("grdItens")->rowCount(), 0);
    EXPECT_EQ(h.Find<QTableWidget>("grdItens")->columnCount(), 0);
}

} // namespace

TEST(SalePanels, ShowTheAuditedSaleAfterExecuteAndAreEmptiedByLimparAndDesconectar)
{
    for (const char* emptiedBy : {"btnClear", "btnDesconectar"}) {
        SCOPED_TRACE(emptiedBy);
        StoreFixture store;
        addSaleWithAWrongDiscount(store);
        WindowHarness h;
        h.Show();
        expectEmpty(h);
        h.Connect(store.ConnectId());
        h.Click(h.Find<QPushButton>("btnExecutar"));
        ASSERT_EQ(h.Boxes().Log(), QStringList{QStringLiteral("information: Inconsistências encontradas!")});
        h.Click(h.Find<QPushButton>("btnVoltar"));

        // The header was added without a date, and the panel is expected to show today's.
        const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
        EXPECT_EQ(
            h.Find<QPlainTextEdit>("mmVenda")->toPlainText(),
            QStringLiteral("Venda (NUMPEDECF): 42    Cupom (NUMCUPOM): 7    Caixa (NUMCAIXAFISCAL): 3    Data: ") +
                today +
                QStringLiteral("\nTotal (VLTOTAL): 14    Tabela (VLTABELA): 15    Atendido (VLATEND): 14\n"
                               "Subtotal (VLSUBTOTAL): 14    Desconto (VLDESCONTO): 1    Itens (NUMITENS): 2\n"
                               "Recebido (QXPREST.VALOR): 14"));
        auto* grid = h.Find<QTableWidget>("grdItens");
        EXPECT_EQ(headers(grid).mid(0, 4), (QStringList{QStringLiteral("Divergências"), QStringLiteral("NUMSEQ"),
                                                        QStringLiteral("CODPROD"), QStringLiteral("QT")}));
        EXPECT_EQ(columnTexts(grid, 1), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        EXPECT_EQ(columnTexts(grid, 2), (QStringList{QStringLiteral("501"), QStringLiteral("502")}));
        EXPECT_EQ(columnTexts(grid, 0), (QStringList{QStringLiteral("ValidaPerDesc"), QString()}))
            << "the item the finding names is marked";
        // Column 3 is QT, so the mark has to reach beyond the Divergências column; which colour it
        // takes is left open.
        EXPECT_NE(grid->item(0, 3)->background(), grid->item(1, 3)->background());
        EXPECT_TRUE(h.Find<QPlainTextEdit>("mmVenda")->isReadOnly());
        EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);

        // Tab never stops in them, also now that they hold something.
        h.Find<QPushButton>("btnExecutar")->setFocus();
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_NE(QApplication::focusWidget(), grid);
            EXPECT_NE(QApplication::focusWidget(), h.Find<QPlainTextEdit>("mmVenda"));
            // The focus could also sit in a child of the grid, such as its viewport, which the
            // comparison with the grid itself would miss.
            EXPECT_NE(QApplication::focusWidget()->parentWidget(), grid);
        }

        h.Click(h.Find<QPushButton>(QString::fromLatin1(emptiedBy)));
        expectEmpty(h);

        // A load that finds no sale leaves them empty.
        store.Exec(QStringLiteral("DELETE FROM QXPEDCECF"));
        // Needed after btnDesconectar; the btnClear run connects again as well.
        h.Connect(store.ConnectId());
        // Drops the box of the first load, so that the count below is that of this click alone.
        h.Boxes().Forget();
        h.Click(h.Find<QPushButton>("btnExecutar"));
        ASSERT_EQ(h.Boxes().Log().size(), 1);
        EXPECT_TRUE(h.Boxes().Log().front().startsWith(QStringLiteral("information: Não existem dados")));
        expectEmpty(h);

        // The next sale loaded is named afresh.
        store.AddHeader({.numpedecf = 43, .numcupom = 8, .numcaixafiscal = 3});
        h.Boxes().Forget();
        h.Click(h.Find<QPushButton>("btnExecutar"));
        EXPECT_EQ(h.Boxes().Log(), QStringList());
        EXPECT_TRUE(h.Find<QPlainTextEdit>("mmVenda")->toPlainText().startsWith(
            QStringLiteral("Venda (NUMPEDECF): 43    Cupom (NUMCUPOM): 8    Caixa (NUMCAIXAFISCAL): 3")))
            << h.Find<QPlainTextEdit>("mmVenda")->toPlainText().toStdString();
        // Sale 43 was added without items. The columns are left unchecked here, unlike in
        // expectEmpty.
        EXPECT_EQ(h.Find<QTableWidget>("grdItens")->rowCount(), 0);
    }
}
