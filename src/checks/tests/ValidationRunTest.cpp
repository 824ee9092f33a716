/*
 * Runs the whole validation over small in-memory sales and pins the exact messages, their order,
 * the return value and the error that ends a run early. One builder makes a sale that trips every
 * check, shared by a plain run, a repeated run and a run with the basket flag off. The other tests
 * cover a sale whose figures agree, a zero table price, and the message list on its own.
 */
#include "SaleSupport.h"

#include "platform/system/Error.h"

#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// One divergence for each of the ten checks.
void buildSaleFailingEveryCheck(TestSale& sale)
{
    // The item gives 2 x 9 = 18 at sale price and 2 x 10 = 20 at table price, so VLATEND and
    // VLTABELA agree, while VLTOTAL 10 and VLSUBTOTITEM 20 do not. The discount is (10 - 9) / 10 =
    // 10 percent, not 12. The component gives 1 x 4 = 4, which differs from its own subtotal 5 and
    // from the item's PVENDA 9.
    sale.Header({{"VLTOTAL", 10.0}, {"VLATEND", 18.0}, {"VLTABELA", 20.0}, {"VLCUSTOFIN", 5.0}, {"VLSUBTOTAL", 18.0}})
        .Receivables(17.0)
        .CostRule({{"CODPROD", 501}, {"CMV_FIN_ROTINA", 1.0}, {"CMV_FIN", 1.5}})
        .Item({{"CODPROD", 501},
               {"NUMSEQ", 1.0},
               {"QT", 2.0},
               {"PVENDA", 9.0},
               {"PTABELA", 10.0},
               {"PERDESC", 12.0},
               {"VLSUBTOTITEM", 20.0},
               {"VLCUSTOFIN", 1.0}})
        .Component({{"NUMSEQ", 1.0},
                    {"CODPROD", 501},
                    {"CODPRODMP", 8001},
                    {"QTMP", 1.0},
                    {"PVENDA", 4.0},
                    {"PTABELA", 10.0},
                    {"VLSUBTOTITEM", 5.0},
                    {"VLCUSTOFIN", 1.0},
                    {"VLCUSTOREAL", 3.0}})
        .Load();
}

// The three basket messages must stay last, because the flag-off test takes the first seven as its
// expected result.
const QStringList kEveryCheckInRunOrder = {
    msg::CostRule("CUSTOFIN", QStringLiteral("501")),
    msg::ItemSubTotal(QStringLiteral("501"), QStringLiteral("1")),
    msg::kReceivables,
    msg::kVlTotal,
    msg::kCustoFin,
    msg::Discount(QStringLiteral("501"), QStringLiteral("1")),
    msg::kSubTotal,
    msg::ComponentSubTotal(QStringLiteral("8001"), QStringLiteral("1")),
    msg::kBasketVlTotal,
    msg::kBasketCustoReal,
};

TEST(ValidaInconsistencias, MessagesInRunOrderAcrossChecks)
{
    TestSale sale;
    buildSaleFailingEveryCheck(sale);
    EXPECT_TRUE(ValidaInconsistencias(sale.dm, sale.list));
    EXPECT_EQ(sale.list.Messages(), kEveryCheckInRunOrder);
}

TEST(ValidaInconsistencias, SecondRunOnTheSameSnapshotStartsAfresh)
{
    TestSale sale;
    buildSaleFailingEveryCheck(sale);
    ValidaInconsistencias(sale.dm, sale.list);

    // A new list is needed because the first keeps its ten messages. The same ten come out again
    // since the checks that walk a set start from its first record.
    InconsistencyList second;
    EXPECT_TRUE(ValidaInconsistencias(sale.dm, second));
    EXPECT_EQ(second.Messages(), kEveryCheckInRunOrder);
}

TEST(ValidaInconsistencias, BasketFlagOffSkipsTheBasketChecks)
{
    TestSale sale;
    buildSaleFailingEveryCheck(sale);
    // Must follow Load, which turned the flag on because a component row exists.
    sale.dm.SetBasketFlag(false);
    EXPECT_TRUE(ValidaInconsistencias(sale.dm, sale.list));
    EXPECT_EQ(sale.list.Messages(), kEveryCheckInRunOrder.mid(0, 7));
}

TEST(ValidaInconsistencias, CleanSaleGivesNoMessage)
{
    TestSale sale;
    // The basket sums are compared with the item's unit figures, so the component carries PVENDA 9
    // and not the line total 18.
    sale.Header({{"VLTOTAL", 18.0}, {"VLATEND", 18.0}, {"VLTABELA", 20.0}, {"VLCUSTOFIN", 2.0}, {"VLSUBTOTAL", 18.0}})
        .Receivables(18.0)
        .CostRule({{"CODPROD", 501}, {"CMV_FIN_ROTINA", 1.0}, {"CMV_FIN", 1.0}})
        .Item({{"CODPROD", 501},
               {"NUMSEQ", 1.0},
               {"QT", 2.0},
               {"PVENDA", 9.0},
               {"PTABELA", 10.0},
               {"PERDESC", 10.0},
               {"VLSUBTOTITEM", 18.0},
               {"VLCUSTOFIN", 1.0}})
        .Component({{"NUMSEQ", 1.0},
                    {"CODPRODMP", 8001},
                    {"QTMP", 1.0},
                    {"PVENDA", 9.0},
                    {"PTABELA", 10.0},
                    {"VLSUBTOTITEM", 9.0},
                    {"VLCUSTOFIN", 1.0}})
        .Load();
    EXPECT_FALSE(ValidaInconsistencias(sale.dm, sale.list));
    EXPECT_TRUE(sale.list.IsEmpty());
    EXPECT_TRUE(sale.list.Text().isEmpty());
}

TEST(ValidaInconsistencias, DivisionErrorEndsTheRunAtThatItem)
{
    TestSale sale;
    // Line totals add up to 9 + 5 + 9 = 23 and table prices to 10 + 0 + 10 = 20, so the checks
    // ahead of the discount check stay silent. Item 2 then divides 0 - 5 by 0. Item 3's PERDESC
    // 50, the VLSUBTOTAL 999 and the component's 7 would each add a message if the run went on.
    sale.Header({{"VLTOTAL", 23.0}, {"VLATEND", 23.0}, {"VLTABELA", 20.0}, {"VLSUBTOTAL", 999.0}})
        .Receivables(23.0)
        .Item({{"CODPROD", 1},
               {"NUMSEQ", 1.0},
               {"QT", 1.0},
               {"PVENDA", 9.0},
               {"PTABELA", 10.0},
               {"PERDESC", 11.0},
               {"VLSUBTOTITEM", 9.0}})
        .Item({{"CODPROD", 2}, {"NUMSEQ", 2.0}, {"QT", 1.0}, {"PVENDA", 5.0}, {"PTABELA", 0.0}, {"VLSUBTOTITEM", 5.0}})
        .Item({{"CODPROD", 3},
               {"NUMSEQ", 3.0},
               {"QT", 1.0},
               {"PVENDA", 9.0},
               {"PTABELA", 10.0},
               {"PERDESC", 50.0},
               {"VLSUBTOTITEM", 9.0}})
        .Component({{"NUMSEQ", 3.0}, {"CODPRODMP", 8001}, {"QTMP", 1.0}, {"PVENDA", 1.0}, {"VLSUBTOTITEM", 7.0}})
        .Load();
    // With the flag off, the absence of basket messages would prove nothing about the error.
    ASSERT_TRUE(sale.dm.BasketFlag());

    try {
        ValidaInconsistencias(sale.dm, sale.list);
        FAIL() << "the run ended without the division error";
    } catch (const Error& e) {
        // A sale price of zero too would make this 0 / 0, which raises the invalid operation
        // message instead.
        EXPECT_EQ(e.message(), QStringLiteral("Floating point division by zero"));
    }
    // The first item's message stays; the third item, the subtotal and the basket checks never ran.
    EXPECT_EQ(sale.list.Messages(), QStringList{msg::Discount(QStringLiteral("1"), QStringLiteral("1"))});
}

TEST(InconsistencyList, TextAndMessages)
{
    InconsistencyList list;
    EXPECT_EQ(list.Text(), QString());
    list.Add(QStringLiteral("M1"));
    list.Add(QStringLiteral("Divergência M2"));
    list.Add(QStringLiteral("M1")); // duplicates are kept, in order
    // Each entry is stored with a leading \r and Text closes it with \r\n, while Messages strips
    // the \r again.
    EXPECT_EQ(list.Text(), QStringLiteral("\rM1\r\n\rDivergência M2\r\n\rM1\r\n"));
    EXPECT_EQ(list.Messages(),
              (QStringList{QStringLiteral("M1"), QStringLiteral("Divergência M2"), QStringLiteral("M1")}));
}

} // namespace
