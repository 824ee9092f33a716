/*
 * Runs the five sale statements on SQLite and pins down the rows and figures they return: which
 * order counts as today's sale, how rows are ordered and numbered, and how sums, nulls, rounding
 * and errors follow Oracle. A test fills a small store, opens a record set through opened(), which
 * connects on first use, and reads whole columns with NumbersOf or TextsOf. Where opening must
 * fail, the test connects beforehand and calls Open itself, so the error it catches comes from the
 * statement. Columns are compared by position, so the order in which a test adds its rows matters.
 */
#include "SnapshotTestSupport.h"

#include "platform/system/Error.h"

#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Numbers = std::vector<std::optional<double>>;

// The five statements through the data module's record sets on a small store.
class SqliteSaleQueries : public ::testing::Test {
protected:
    // Returns the set it was given, so a call can stand directly inside NumbersOf or TextsOf.
    RecordSet& opened(RecordSet& set)
    {
        if (!dados.dbLogin.Connected())
            ConnectTo(dados, store);
        set.Open();
        return set;
    }

    StoreFixture store;
    TdmDados dados;
};

TEST_F(SqliteSaleQueries, HeadersSharingTheGreatestOrderNumberAreAllRead)
{
    // Order 7 is the greatest of today and stands on two headers, and both are read. Order 5 is
    // smaller, and the two headers of yesterday do not count although one has order 9.
    store.AddHeader({.numpedecf = 7, .vltotal = 70});
    store.AddHeader({.numpedecf = 5, .vltotal = 50});
    store.AddHeader({.numpedecf = 7, .vltotal = 71.5, .numitens = 3});
    store.AddHeader({.data = StoreFixture::DaysAgo(1), .numpedecf = 9, .vltotal = 90}); // another day, greater
    store.AddHeader({.data = StoreFixture::DaysAgo(1), .numpedecf = 7, .vltotal = 77}); // another day, same
    // Sequence 2 is added before sequence 1, so sorting by NUMSEQ would turn the expected result
    // round.
    for (const double numseq : {2.0, 1.0}) {
        store.AddItem({.numpedecf = 7, .numseq = numseq, .codprod = 11});
        store.AddItem({.numpedecf = 9, .numseq = numseq, .codprod = 99}); // between them in row order
    }
    store.AddItem({.numpedecf = 5, .codprod = 55});

    RecordSet& header = opened(dados.cdsQXPEDCECF);
    EXPECT_EQ(NumbersOf(header, QStringLiteral("VLTOTAL")), (Numbers{70, 71.5}));
    EXPECT_EQ(NumbersOf(header, QStringLiteral("ID")), (Numbers{1, 2}));
    EXPECT_EQ(NumbersOf(header, QStringLiteral("DADOSID")), (Numbers{1, 2}));
    EXPECT_EQ(NumbersOf(header, QStringLiteral("NUMITENS")), (Numbers{0, 3}));

    // Items of that order number, numbered in the order the table holds them, not by NUMSEQ.
    RecordSet& items = opened(dados.cdsQXPEDIECF);
    EXPECT_EQ(NumbersOf(items, QStringLiteral("NUMSEQ")), (Numbers{2, 1}));
    // Numbers count only the rows selected: with the items of order 9 lying between them, table
    // positions would give 1 and 3. Nor do the two headers of order 7 double the items.
    EXPECT_EQ(NumbersOf(items, QStringLiteral("ID")), (Numbers{1, 2}));
    EXPECT_EQ(NumbersOf(items, QStringLiteral("CODPROD")), (Numbers{11, 11}));
}

TEST_F(SqliteSaleQueries, ReceivablesFollowTheGreatestCouponOfToday)
{
    // Coupon and order are chosen separately: order 7 is the greatest today, but its coupon 100 is
    // below 120, so the receivables of order 6 are summed. Coupon 500 is greater still but belongs
    // to another day.
    store.AddHeader({.numpedecf = 7, .numcupom = 100});
    store.AddHeader({.numpedecf = 6, .numcupom = 120}); // an older order with the greater coupon
    store.AddHeader({.data = StoreFixture::DaysAgo(2), .numpedecf = 3, .numcupom = 500});
    store.AddReceivable(100, 99);
    store.AddReceivable(120, 10.1);
    store.AddReceivable(120, 20.2);
    store.AddReceivable(500, 1000);

    RecordSet& receivables = opened(dados.cdsQXPRESTECF);
    ASSERT_EQ(receivables.RecordCount(), 1);
    // Adding 10.1 and 20.2 as doubles gives 30.299999999999997, so the exact comparison holds only
    // if the sum is done in decimal.
    EXPECT_EQ(receivables.FieldByName(QStringLiteral("VALOR")).AsFloat(), 30.3); // exact, as Oracle sums
    EXPECT_EQ(receivables.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("1"));
    EXPECT_EQ(receivables.FieldByName(QStringLiteral("DADOSID")).AsString(), QStringLiteral("1"));
}

TEST_F(SqliteSaleQueries, NoSaleTodayReadsNothingButOneEmptyReceivablesRow)
{
    // Every table has rows for order 7, so the empty results come from the header's day alone.
    store.AddHeader({.data = StoreFixture::DaysAgo(1), .numpedecf = 7, .numcupom = 70});
    store.AddItem({.numpedecf = 7});
    store.AddBasketRow({.numpedecf = 7});
    store.AddProduct(1, QStringLiteral("PA"));
    store.AddStock({});
    store.AddReceivable(70, 25);

    for (RecordSet* set : {&dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF, &dados.cdsQXPEDIECFCESTA, &dados.cdsCMV}) {
        SCOPED_TRACE(set->Name().toStdString());
        EXPECT_TRUE(opened(*set).IsEmpty());
    }
    RecordSet& receivables = opened(dados.cdsQXPRESTECF);
    // A sum over no rows still returns one row, holding null; the row count therefore does not
    // tell whether there are receivables.
    ASSERT_EQ(receivables.RecordCount(), 1);
    EXPECT_TRUE(receivables.FieldByName(QStringLiteral("VALOR")).IsNull());
}

TEST_F(SqliteSaleQueries, BasketRowsOfTheSaleInTableOrder)
{
    store.AddHeader({.numpedecf = 7});
    store.AddBasketRow({.numpedecf = 7, .numseq = 2, .codprod = 10, .codprodmp = 31, .qtmp = 3});
    store.AddBasketRow({.numpedecf = 6, .numseq = 1, .codprod = 10, .codprodmp = 39});
    // The row of order 6 lies between the two of order 7 and takes no number. The null quantity
    // must arrive as null, not as 0.
    store.AddBasketRow({.numpedecf = 7, .numseq = 1, .codprod = 10, .codprodmp = 30, .qtmp = std::nullopt});

    RecordSet& basket = opened(dados.cdsQXPEDIECFCESTA);
    EXPECT_EQ(NumbersOf(basket, QStringLiteral("CODPRODMP")), (Numbers{31, 30}));
    EXPECT_EQ(NumbersOf(basket, QStringLiteral("ID")), (Numbers{1, 2}));
    EXPECT_EQ(NumbersOf(basket, QStringLiteral("QTMP")), (Numbers{3, std::nullopt}));
}

// Sale 7 has two baskets: a kit (product 10) of components 30 and 31, and a basket (product 11)
// of components 30 and 32. Both sum the stock costs of all four component rows.
TEST_F(SqliteSaleQueries, KitAndBasketCostsSumEveryComponentRowOfTheSale)
{
    store.AddHeader({.numpedecf = 7});
    store.AddHeader({.data = StoreFixture::DaysAgo(1), .numpedecf = 5});
    store.AddProduct(10, QStringLiteral("KT"));
    store.AddProduct(11, QStringLiteral("CB"));
    store.AddItem(
        {.numpedecf = 7, .numseq = 1, .codprod = 10, .pvenda = 19.9, .codicmtab = 18, .percom = 2.5, .txvenda = 3.65});
    store.AddItem(
        {.numpedecf = 7, .numseq = 2, .codprod = 11, .pvenda = 10, .codicmtab = 12, .percom = 1.5, .txvenda = 9.25});
    // The quantity of 3 does not weigh the cost. FIN is 0.3 + 0.2 + 0.3 + 1.1 = 1.9, with
    // component 30 counted once for each of its two rows; three of it in the kit would make 2.5.
    store.AddBasketRow({.numpedecf = 7, .numseq = 1, .codprod = 10, .codprodmp = 30, .qtmp = 3});
    store.AddBasketRow({.numpedecf = 7, .numseq = 1, .codprod = 10, .codprodmp = 31});
    store.AddBasketRow({.numpedecf = 7, .numseq = 2, .codprod = 11, .codprodmp = 30});
    store.AddBasketRow({.numpedecf = 7, .numseq = 2, .codprod = 11, .codprodmp = 32});
    store.AddBasketRow({.numpedecf = 5, .codprod = 11, .codprodmp = 32}); // another sale
    store.AddStock({.codprod = 30, .custofin = 0.3, .custoreal = 0.2, .custorep = 0.3, .custocont = 1});
    store.AddStock({.codprod = 31, .custofin = 0.2, .custoreal = 0.4, .custorep = 0.7, .custocont = 2});
    store.AddStock({.codprod = 32, .custofin = 1.1, .custoreal = 2.2, .custorep = 2.3, .custocont = 3});
    // Stock of another branch than the items'. Its 500 would stand out in the sums if the branch
    // were not matched.
    store.AddStock({.codfilial = QStringLiteral("2"), .codprod = 30, .custofin = 500, .custorep = 500});

    RecordSet& cmv = opened(dados.cdsCMV);
    EXPECT_EQ(TextsOf(cmv, QStringLiteral("TIPOMERC")), (QStringList{QStringLiteral("KT"), QStringLiteral("CB")}));
    // Sums 1.9 (FIN), 3 (REAL), 3.6 (REP), 7 (CONT), which adding doubles misses in any order; FIN
    // and REAL add taxes and commission on the price: 4.80585 for the kit, 2.275 for the basket.
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_FIN")), (Numbers{6.70585, 4.175}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REAL")), (Numbers{7.80585, 5.275}));
    // REP and CONT are the bare sums without taxes or commission, so both rows show the same
    // figure.
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REP")), (Numbers{3.6, 3.6}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_CONT")), (Numbers{7, 7}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("PRECO")), (Numbers{19.9, 10}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("IMP_EST")), (Numbers{18, 12}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("COMISSAO")), (Numbers{2.5, 1.5}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("IMP_FED")), (Numbers{3.65, 9.25}));
}

TEST_F(SqliteSaleQueries, PlainItemsTakeTheirOwnStockRow)
{
    store.AddHeader({.numpedecf = 7});
    store.AddProduct(20, QStringLiteral("PA"));
    store.AddProduct(21, QString()); // no type at all
    store.AddItem({.numpedecf = 7,
                   .codprod = 20,
                   .vlcustofin = 3.3,
                   .vlcustoreal = 3.4,
                   .vlcustorep = 3.5,
                   .vlcustocont = 3.6,
                   .pvenda = 12.35,
                   .custofinest = 2.9,
                   .codicmtab = 7,
                   .percom = 3,
                   .txvenda = 0.65});
    // Sold from branch 2, so its cost comes from that branch's stock row. With no rates given,
    // nothing is added and CMV_FIN stays at 4.
    store.AddItem({.numpedecf = 7, .codfilial = QStringLiteral("2"), .codprod = 21, .pvenda = 10});
    store.AddStock({.codprod = 20, .custofin = 2.3, .custoreal = 2.4, .custorep = 2.5, .custocont = 2.6});
    // The same product in the other branch; the item of product 20 must not take this 100.
    store.AddStock({.codfilial = QStringLiteral("2"), .codprod = 20, .custofin = 100});
    store.AddStock({.codfilial = QStringLiteral("2"), .codprod = 21, .custofin = 4, .custorep = 5});

    RecordSet& cmv = opened(dados.cdsCMV);
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_FIN")), (Numbers{3.615275, 4})); // 2.3 + 12.35 * 10.65%
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REP")), (Numbers{2.5, 5}));
    // The ROTINA costs and CUSTO_COMPRA come from the item row itself, not from the stock: 3.3
    // here against the 2.3 that went into CMV_FIN.
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_FIN_ROTINA")), (Numbers{3.3, 0}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REAL_ROTINA")), (Numbers{3.4, 0}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REP_ROTINA")), (Numbers{3.5, 0}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_CONT_ROTINA")), (Numbers{3.6, 0}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CUSTO_COMPRA")), (Numbers{2.9, 0}));
    EXPECT_EQ(TextsOf(cmv, QStringLiteral("TIPOMERC")), (QStringList{QStringLiteral("PA"), QString()}));
}

TEST_F(SqliteSaleQueries, AnItemRepeatsOnceForEveryBasketRowThatHoldsItsProduct)
{
    store.AddHeader({.numpedecf = 7});
    store.AddProduct(40, QStringLiteral("PA"));
    store.AddProduct(41, QStringLiteral("PA"));
    store.AddItem({.numpedecf = 7, .numseq = 1, .codprod = 40, .pvenda = 8});
    store.AddItem({.numpedecf = 7, .numseq = 2, .codprod = 41, .pvenda = 9});
    store.AddItem({.numpedecf = 7, .numseq = 3, .codprod = 42, .pvenda = 9}); // not in QXPRODUT: no row
    store.AddStock({.codprod = 40, .custofin = 1});
    store.AddStock({.codprod = 41, .custofin = 2});
    // Product 40 is a component in three basket rows, two of them of other sales, and the match is
    // by product alone, so its item comes out three times. Product 41 is in no basket and still
    // comes out once.
    for (const qint64 sale : {3, 5, 7})
        store.AddBasketRow({.numpedecf = sale, .codprod = 90, .codprodmp = 40});

    RecordSet& cmv = opened(dados.cdsCMV);
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CODPROD")), (Numbers{40, 40, 40, 41}));
    // The repeated rows carry the full cost and price each; nothing is divided among them or
    // multiplied.
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_FIN")), (Numbers{1, 1, 1, 2}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("PRECO")), (Numbers{8, 8, 8, 9}));
}

TEST_F(SqliteSaleQueries, NullsPropagateIntoTheCostsByRule)
{
    store.AddHeader({.numpedecf = 7});
    store.AddProduct(20, QStringLiteral("PA"));
    store.AddProduct(21, QStringLiteral("PA"));
    // Without a stock row the item is still listed, with its four costs null.
    store.AddItem({.numpedecf = 7, .codprod = 20, .pvenda = 10}); // no stock row
    // The missing commission makes the whole surcharge null, and with it FIN and REAL, although
    // the stock has both costs. CONT is null because the stock row itself has none.
    store.AddItem({.numpedecf = 7, .codprod = 21, .pvenda = 10, .percom = std::nullopt});
    store.AddStock({.codprod = 21, .custofin = 1, .custoreal = 2, .custorep = 3, .custocont = std::nullopt});

    RecordSet& cmv = opened(dados.cdsCMV);
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_FIN")), (Numbers{std::nullopt, std::nullopt}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REAL")), (Numbers{std::nullopt, std::nullopt}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REP")), (Numbers{std::nullopt, 3})); // no commission in REP
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_CONT")), (Numbers{std::nullopt, std::nullopt}));
    // NumbersOf left the cursor past the last row, so it goes back to the first one, whose cost is
    // null. AsFloat reads a null as 0, which is why NumbersOf asks IsNull first.
    cmv.First();
    EXPECT_EQ(cmv.FieldByName(QStringLiteral("CMV_FIN")).AsFloat(), 0);
}

TEST_F(SqliteSaleQueries, SaleMarginPrintsAsOracleDoes)
{
    struct Case {
        double pvenda;
        Number vlcustofin;
        const char* margin;
    };
    // The margin is (price - cost) / price, rounded to two decimals and shown as a percentage. For
    // price 8 and cost 9 it is -1 / 8 = -0.125, which rounds to -0.13 and prints as -13%.
    const Case cases[] = {
        {20, 15, "25%"},                                           // a quarter
        {200, 199, "1%"},                                          // 0.005 rounds away from zero
        {8, 9, "-13%"},                                            // -0.125 likewise
        {3, 2, "33%"},                                             // 0.333... rounds down
        {10, 0, "100%"},  {10, 10, "0%"}, {10, std::nullopt, "%"}, // NULL || '%' is '%' in Oracle
    };
    store.AddHeader({.numpedecf = 7});
    store.AddProduct(1, QStringLiteral("PA"));
    for (const Case& c : cases)
        store.AddItem({.numpedecf = 7, .codprod = 1, .vlcustofin = c.vlcustofin, .pvenda = c.pvenda});

    const QStringList margins = TextsOf(opened(dados.cdsCMV), QStringLiteral("MARGEM_VENDA"));
    // Stops the test on a wrong row count, since the loop below pairs rows and cases by index. The
    // rows come in the order in which the items were added.
    ASSERT_EQ(margins.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(margins.at(i), QString::fromLatin1(cases[i].margin)) << "price " << cases[i].pvenda;
}

// Every step exact and rounded only beyond 38 digits, as Oracle computes: the taxes on a price of
// 16 digits add 0.80000000000000004 and 0.20000000000000001, and the value becomes a double once.
TEST_F(SqliteSaleQueries, CostRulesAreExactDecimalUntilTheColumnIsRead)
{
    store.AddHeader({.numpedecf = 7});
    store.AddProduct(1, QStringLiteral("PA"));
    store.AddProduct(2, QStringLiteral("PA"));
    store.AddItem({.numpedecf = 7,
                   .codprod = 1,
                   .vlcustofin = 12.790000000000001,
                   .pvenda = 6.666666666666667,
                   .codicmtab = 12,
                   .percom = 3,
                   .txvenda = 0});
    // Price 1 less cost -1e20 is 100000000000000000001. A double cannot hold that last 1, which
    // shows up as the final 100 in the margin.
    store.AddItem({.numpedecf = 7, .codprod = 2, .vlcustofin = -1e20, .pvenda = 1});
    store.AddStock({.codprod = 1, .custofin = 11.79, .custoreal = 11.79, .custorep = 11.79, .custocont = 11.79});
    store.AddStock({.codprod = 2, .custofin = 0.1, .custoreal = 0.2});

    RecordSet& cmv = opened(dados.cdsCMV);
    // The surcharge is 1.00000000000000005, so the cost is 12.79000000000000005. That tail is just
    // enough to tip the value to the next double, printed as 12.790000000000001; had the taxes
    // been rounded to 0.8 and 0.2, the result would read 12.79.
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_FIN")), (Numbers{12.790000000000001, 0.1}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REAL")), (Numbers{12.790000000000001, 0.2}));
    EXPECT_EQ(NumbersOf(cmv, QStringLiteral("CMV_REP")), (Numbers{11.79, 0}));
    // First row: (6.666666666666667 - 12.790000000000001) / 6.666666666666667 is about -0.9185,
    // hence -92%.
    EXPECT_EQ(TextsOf(cmv, QStringLiteral("MARGEM_VENDA")),
              (QStringList{QStringLiteral("-92%"), QStringLiteral("10000000000000000000100%")}));
}

TEST_F(SqliteSaleQueries, CostsBeyondTheRangeOfNumberFailAsOnOracle)
{
    store.AddHeader({.numpedecf = 7});
    store.AddProduct(1, QStringLiteral("PA"));
    // The tax multiplies 1e70 by 1e70, which even after the division by 100 lies far above
    // Oracle's limit for NUMBER, just under 1e126. A double would hold it without an error.
    store.AddItem({.numpedecf = 7, .codprod = 1, .vlcustofin = 1, .pvenda = 1e70, .codicmtab = 1e70});
    store.AddStock({.codprod = 1, .custofin = 1});
    ConnectTo(dados, store);
    try {
        dados.cdsCMV.Open();
        FAIL() << "the cost rules opened";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("ORA-01426: numeric overflow"))) << error.what();
    }
    // A failed Open leaves the set closed, so a later attempt can run the statement again.
    EXPECT_FALSE(dados.cdsCMV.Active());
}

TEST_F(SqliteSaleQueries, PriceZeroFailsWithOraclesDivisionError)
{
    store.AddHeader({.numpedecf = 7});
    store.AddProduct(1, QStringLiteral("PA"));
    // The margin divides by the price, so one item with price 0 fails the whole statement rather
    // than just its own row. The load tests use the same price to make a load stop at the cost
    // rules.
    store.AddItem({.numpedecf = 7, .codprod = 1, .vlcustofin = 2, .pvenda = 0});
    ConnectTo(dados, store);
    try {
        dados.cdsCMV.Open();
        FAIL() << "the cost rules opened";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("ORA-01476: divisor is equal to zero"))) << error.what();
    }
    EXPECT_FALSE(dados.cdsCMV.Active());
}

TEST_F(SqliteSaleQueries, TwoStockRowsFailOnlyForTypesThatReadTheirOwn)
{
    store.AddHeader({.numpedecf = 7});
    store.AddProduct(10, QStringLiteral("KT"));
    store.AddProduct(20, QStringLiteral("PA"));
    store.AddItem({.numpedecf = 7, .codprod = 10, .pvenda = 5});
    store.AddStock({.codprod = 10, .custofin = 1});
    store.AddStock({.codprod = 10, .custofin = 2});
    // Product 20 has two stock rows as well, but no item sells it yet, so they do no harm to the
    // first opening.
    store.AddStock({.codprod = 20, .custofin = 1});
    store.AddStock({.codprod = 20, .custofin = 2});

    // A kit reads the basket rows, never its own stock rows.
    EXPECT_EQ(opened(dados.cdsCMV).RecordCount(), 1);
    // Closed so that the next Open runs the statement on the table with the new item.
    dados.cdsCMV.Close();

    store.AddItem({.numpedecf = 7, .codprod = 20, .pvenda = 5});
    try {
        dados.cdsCMV.Open();
        FAIL() << "the cost rules opened";
    } catch (const Error& error) {
        // The Oracle error for a single-row subquery that returns more than one row: a plain item
        // looks up one stock row and finds two.
        EXPECT_TRUE(error.message().contains(QStringLiteral("ORA-01427"))) << error.what();
    }
}

} // namespace
