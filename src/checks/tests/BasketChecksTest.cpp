/*
 * Exercises the checks that hold a sale's basket components against stored figures. A test fills a
 * TestSale with rows, calls Load, runs a check directly and reads the messages left in sale.list.
 * The price and cost checks take their reference from the item left current, so WalkItems comes
 * between Load and the check; the component subtotal check needs no item and is called without it.
 * Message lists are compared whole, so a surplus message or another order fails too.
 */
#include "SaleSupport.h"

#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

TEST(ComparaPVendaEmVlSubTotItemCesta, ComponentProductAgainstItsSubtotal)
{
    // The products 3 x 1.00 and 2 x 10.00 are 0.50 and 0.30 away from their subtotals, beyond the
    // tolerance of about 0.21, while 3 x 0.10 differs from 0.30 in its last bits at most. The
    // message names CODPRODMP and NUMSEQ, not CODPROD.
    TestSale sale;
    sale.Component({{"NUMSEQ", 3.0},
                    {"CODPROD", 900},
                    {"CODPRODMP", 7001},
                    {"QTMP", 3.0},
                    {"PVENDA", 1.00},
                    {"VLSUBTOTITEM", 2.50}})
        .Component({{"NUMSEQ", 3.0},
                    {"CODPROD", 900},
                    {"CODPRODMP", 7002},
                    {"QTMP", 3.0},
                    {"PVENDA", 0.10},
                    {"VLSUBTOTITEM", 0.30}})
        .Component({{"NUMSEQ", 4.0},
                    {"CODPROD", 901},
                    {"CODPRODMP", 7003},
                    {"QTMP", 2.0},
                    {"PVENDA", 10.00},
                    {"VLSUBTOTITEM", 19.70}})
        .Load();
    sale.checker.ComparaPVendaEmVlSubTotItemCesta();
    EXPECT_EQ(sale.list.Messages(), (QStringList{msg::ComponentSubTotal(QStringLiteral("7001"), QStringLiteral("3")),
                                                 msg::ComponentSubTotal(QStringLiteral("7003"), QStringLiteral("4"))}));
}

TEST(ComparaPrecosCesta, ComponentSumsAgainstTheLastItem)
{
    struct Case {
        double itemPVenda;
        double itemPTabela;
        QStringList messages;
    };
    // Components 2 x 1.50 and 1 x 2.00: BV = 5.00; table prices 2 x 2.00 and 1 x 3.00: BT = 7.00.
    const Case cases[] = {
        {5.00, 7.00, {}},
        {5.20, 7.00, {}},
        {5.30, 7.00, {msg::kBasketVlTotal}},
        {5.00, 6.50, {msg::kBasketVlTabela}},
        {4.00, 8.00, {msg::kBasketVlTotal, msg::kBasketVlTabela}},
    };
    // A fresh sale per case keeps messages from carrying over. Against BV = 5.00, a stored 5.20 is
    // 0.20 off and passes, 5.30 is 0.30 off and does not; the last case is off in both directions,
    // so the sign must not matter.
    for (const Case& c : cases) {
        TestSale sale;
        sale.Item({{"PVENDA", c.itemPVenda}, {"PTABELA", c.itemPTabela}})
            .Component({{"QTMP", 2.0}, {"PVENDA", 1.50}, {"PTABELA", 2.00}})
            .Component({{"QTMP", 1.0}, {"PVENDA", 2.00}, {"PTABELA", 3.00}})
            .Load();
        sale.WalkItems();
        sale.checker.ComparaPrecosCesta();
        EXPECT_EQ(sale.list.Messages(), c.messages) << c.itemPVenda << " " << c.itemPTabela;
    }
}

TEST(ComparaPrecosCesta, BasketItemNotLastIsStillComparedWithTheLastItem)
{
    // Item 1 owns the component and matches its 5.00, yet the reference is item 2: 5.00 against
    // 3.00 gives the price message, and the equal table prices give none.
    TestSale sale;
    sale.Item({{"NUMSEQ", 1.0}, {"PVENDA", 5.00}, {"PTABELA", 5.00}})
        .Item({{"NUMSEQ", 2.0}, {"PVENDA", 3.00}, {"PTABELA", 5.00}})
        .Component({{"NUMSEQ", 1.0}, {"QTMP", 1.0}, {"PVENDA", 5.00}, {"PTABELA", 5.00}})
        .Load();
    sale.WalkItems();
    sale.checker.ComparaPrecosCesta();
    EXPECT_EQ(sale.list.Messages(), QStringList{msg::kBasketVlTotal});
}

TEST(ComparaPrecosCesta, TwoBasketsAreSummedTogether)
{
    // The sum is 2 x 2.00 + 3 x 2.00 = 10.00, the price of the last item. Summing only the
    // components of item 2 would give 6.00 and two messages.
    TestSale sale;
    sale.Item({{"NUMSEQ", 1.0}, {"PVENDA", 4.00}, {"PTABELA", 4.00}})
        .Item({{"NUMSEQ", 2.0}, {"PVENDA", 10.00}, {"PTABELA", 10.00}})
        .Component({{"NUMSEQ", 1.0}, {"QTMP", 2.0}, {"PVENDA", 2.00}, {"PTABELA", 2.00}})
        .Component({{"NUMSEQ", 2.0}, {"QTMP", 3.0}, {"PVENDA", 2.00}, {"PTABELA", 2.00}})
        .Load();
    sale.WalkItems();
    sale.checker.ComparaPrecosCesta();
    EXPECT_TRUE(sale.list.IsEmpty()) << sale.list.Text().toStdString();
}

TEST(ComparaCustosCesta, EachCostAgainstTheLastItem)
{
    struct Case {
        double fin, real, rep, cont;
        QStringList messages;
    };
    // Components 2 x (1, 2, 3, 4) and 1 x (5, 6, 7, 8): FIN 7, REAL 10, REP 13, CONT 16.
    const Case cases[] = {
        {7, 10, 13, 16, {}},
        {7, 10, 14, 16, {msg::kBasketCustoRep}},
        {7, 10, 13, 17, {msg::kBasketCustoCont}},
        {8, 11, 14, 17, {msg::kBasketCustoFin, msg::kBasketCustoReal, msg::kBasketCustoCont, msg::kBasketCustoRep}},
    };
    // The last case also fixes the message order: CONT comes before REP, although the case fields
    // hold rep before cont.
    for (const Case& c : cases) {
        TestSale sale;
        // The 99.0 values would set off messages if the first item were taken as the reference.
        sale.Item({{"VLCUSTOFIN", 99.0}, {"VLCUSTOREAL", 99.0}, {"VLCUSTOREP", 99.0}, {"VLCUSTOCONT", 99.0}})
            .Item({{"VLCUSTOFIN", c.fin}, {"VLCUSTOREAL", c.real}, {"VLCUSTOREP", c.rep}, {"VLCUSTOCONT", c.cont}})
            .Component(
                {{"QTMP", 2.0}, {"VLCUSTOFIN", 1.0}, {"VLCUSTOREAL", 2.0}, {"VLCUSTOREP", 3.0}, {"VLCUSTOCONT", 4.0}})
            .Component(
                {{"QTMP", 1.0}, {"VLCUSTOFIN", 5.0}, {"VLCUSTOREAL", 6.0}, {"VLCUSTOREP", 7.0}, {"VLCUSTOCONT", 8.0}})
            .Load();
        sale.WalkItems();
        sale.checker.ComparaCustosCesta();
        EXPECT_EQ(sale.list.Messages(), c.messages) << c.fin << " " << c.real << " " << c.rep << " " << c.cont;
    }
}

TEST(BasketChecks, ComponentsWithoutItemsCompareWithZero)
{
    // With no item to stand on, the sums 2.0, 1.0 and 0.5 are held against 0 and exceed the
    // tolerance; the sums that are 0 themselves stay silent.
    TestSale sale;
    sale.Component({{"QTMP", 1.0},
                    {"PVENDA", 2.0},
                    {"PTABELA", 0.0},
                    {"VLCUSTOFIN", 1.0},
                    {"VLCUSTOREAL", 0.0},
                    {"VLCUSTOREP", 0.5}})
        .Load();
    sale.WalkItems();
    sale.checker.ComparaPrecosCesta();
    sale.checker.ComparaCustosCesta();
    EXPECT_EQ(sale.list.Messages(), (QStringList{msg::kBasketVlTotal, msg::kBasketCustoFin, msg::kBasketCustoRep}));
}

} // namespace
