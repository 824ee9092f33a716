#include "SaleSupport.h"

#include "platform/system/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TolerancePair {
    double computed;
    double stored;
    bool message;
};

// The differences that read 0.21 in decimal fall on either side of the tolerance depending on
// how the operands are stored as doubles.
class ToleranceTest : public ::testing::TestWithParam<TolerancePair> {};

TEST_P(ToleranceTest, SubtotalSumAgainstHeader)
{
    const TolerancePair& pair = GetParam();
    TestSale sale;
    sale.Header({{"VLSUBTOTAL", pair.stored}}).Item({{"VLSUBTOTITEM", pair.computed}}).Load();
    sale.checker.ComparaVlSubTotal();
    EXPECT_EQ(sale.list.Messages(), pair.message ? QStringList{msg::kSubTotal} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Pairs, ToleranceTest,
                         ::testing::Values(TolerancePair{10.21, 10, true}, TolerancePair{10, 10.21, true},
                                           TolerancePair{0.21, 0, false}, TolerancePair{1.21, 1, false},
                                           TolerancePair{100.21, 100, false}, TolerancePair{10.22, 10, true},
                                           TolerancePair{5, 5, false}, TolerancePair{kNaN, 5, false},
                                           TolerancePair{5, kNaN, false},
                                           // Differences the extended tolerance, just below 0.21, tells apart
                                           // and the double 0.21 would not.
                                           TolerancePair{0x1.ae147ae147ae2p-3, 2.5e-17, false},
                                           TolerancePair{0x1.ae147ae147ae2p-3, 1.9e-17, true}));

TEST(ComparaContasAReceber, ExactTestWithoutTolerance)
{
    struct Case {
        Cell valor;
        Cell vlAtend;
        bool message;
    };
    const Case cases[] = {
        {99.99, 100.0, true},    {100.0, 100.0, false},
        {Null{}, 0.01, true},                          // a sale without receivables: VALOR reads 0
        {Null{}, Null{}, false}, {kNaN, 100.0, false}, // unordered counts as equal
    };
    for (const Case& c : cases) {
        TestSale sale;
        sale.Receivables(c.valor).Header({{"VLATEND", c.vlAtend}}).Load();
        sale.checker.ComparaContasAReceber();
        EXPECT_EQ(sale.list.Messages(), c.message ? QStringList{msg::kReceivables} : QStringList{});
    }
}

TEST(ComparaPrecos, SameDifferenceAsReceivablesIsWithinTolerance)
{
    TestSale sale;
    sale.Header({{"VLTOTAL", 100.0}, {"VLATEND", 99.99}, {"VLTABELA", 99.99}})
        .Item({{"QT", 1.0}, {"PVENDA", 99.99}, {"PTABELA", 99.99}})
        .Load();
    sale.checker.ComparaPrecos();
    EXPECT_TRUE(sale.list.IsEmpty());
}

TEST(ComparaPrecos, SumOfItemsAgainstHeaderTotals)
{
    struct Case {
        double vlTotal;
        double vlAtend;
        double vlTabela;
        QStringList messages;
    };
    // Items 2 x 5.00 and 1 x 0.21: SV = 10.21; table prices 2 x 6.00 and 1 x 0.30: ST = 12.30.
    const Case cases[] = {
        {10.00, 10.21, 12.30, {msg::kVlTotal}},
        {10.01, 10.21, 12.30, {}},
        {10.21, 9.00, 12.30, {msg::kVlAtend}},
        {10.21, 10.21, 12.00, {msg::kVlTabela}},
        {9.00, 11.00, 13.00, {msg::kVlTotal, msg::kVlAtend, msg::kVlTabela}},
    };
    for (const Case& c : cases) {
        TestSale sale;
        sale.Header({{"VLTOTAL", c.vlTotal}, {"VLATEND", c.vlAtend}, {"VLTABELA", c.vlTabela}})
            .Item({{"QT", 2.0}, {"PVENDA", 5.00}, {"PTABELA", 6.00}})
            .Item({{"QT", 1.0}, {"PVENDA", 0.21}, {"PTABELA", 0.30}})
            .Load();
        sale.checker.ComparaPrecos();
        EXPECT_EQ(sale.list.Messages(), c.messages) << c.vlTotal << " " << c.vlAtend << " " << c.vlTabela;
    }
}

TEST(ComparaCustos, EachCostAgainstItsOwnHeaderTotal)
{
    struct Case {
        double fin, real, rep, cont;
        QStringList messages;
    };
    // Items 2 x (1, 2, 3, 4) and 3 x (10, 20, 30, 40): FIN 32, REAL 64, REP 96, CONT 128.
    const Case cases[] = {
        {32, 64, 96, 128, {}},
        {32, 64, 97, 128, {msg::kCustoRep}},
        {32, 64, 96, 129, {msg::kCustoCont}},
        {33, 65, 97, 129, {msg::kCustoFin, msg::kCustoReal, msg::kCustoCont, msg::kCustoRep}},
    };
    for (const Case& c : cases) {
        TestSale sale;
        sale.Header({{"VLCUSTOFIN", c.fin}, {"VLCUSTOREAL", c.real}, {"VLCUSTOREP", c.rep}, {"VLCUSTOCONT", c.cont}})
            .Item({{"QT", 2.0}, {"VLCUSTOFIN", 1.0}, {"VLCUSTOREAL", 2.0}, {"VLCUSTOREP", 3.0}, {"VLCUSTOCONT", 4.0}})
            .Item(
                {{"QT", 3.0}, {"VLCUSTOFIN", 10.0}, {"VLCUSTOREAL", 20.0}, {"VLCUSTOREP", 30.0}, {"VLCUSTOCONT", 40.0}})
            .Load();
        sale.checker.ComparaCustos();
        EXPECT_EQ(sale.list.Messages(), c.messages) << c.fin << " " << c.real << " " << c.rep << " " << c.cont;
    }
}

TEST(OrderTotals, SaleWithoutItemsSumsToZero)
{
    TestSale clean;
    clean.Load();
    clean.checker.ComparaPrecos();
    clean.checker.ComparaCustos();
    clean.checker.ComparaVlSubTotal();
    EXPECT_TRUE(clean.list.IsEmpty());

    TestSale sale;
    sale.Header({{"VLTOTAL", 0.50}, {"VLATEND", 0.0}}).Load();
    sale.checker.ComparaPrecos();
    EXPECT_EQ(sale.list.Messages(), QStringList{msg::kVlTotal});
}

// A running sum that leaves the double range ends the check as storing it would, instead of
// comparing an infinity; each sum on its own check.
TEST(OrderTotals, SumBeyondTheDoubleRangeIsAnOverflow)
{
    const auto overflowOf = [](const char* field, void (TConsistencia::*check)()) {
        TestSale sale;
        sale.Header({{"VLTOTAL", 1e308}})
            .Item({{"QT", 1.0}, {"PVENDA", 1.0}, {"PTABELA", 1.0}, {field, 1e308}})
            .Item({{"QT", 1.0}, {"PVENDA", 1.0}, {"PTABELA", 1.0}, {field, 1e308}})
            .Load();
        try {
            (sale.checker.*check)();
        } catch (const Error& error) {
            return error.message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(overflowOf("PVENDA", &TConsistencia::ComparaPrecos), QStringLiteral("Floating point overflow"));
    EXPECT_EQ(overflowOf("VLCUSTOREP", &TConsistencia::ComparaCustos), QStringLiteral("Floating point overflow"));
    EXPECT_EQ(overflowOf("VLSUBTOTITEM", &TConsistencia::ComparaVlSubTotal), QStringLiteral("Floating point overflow"));
    // Near the limit but inside it, the sum is kept.
    TestSale sale;
    sale.Header({{"VLTOTAL", 1.5e308}, {"VLATEND", 1.5e308}, {"VLTABELA", 2.0}})
        .Item({{"QT", 1.0}, {"PVENDA", 1e308}, {"PTABELA", 1.0}})
        .Item({{"QT", 1.0}, {"PVENDA", 0.5e308}, {"PTABELA", 1.0}})
        .Load();
    sale.checker.ComparaPrecos();
    EXPECT_TRUE(sale.list.IsEmpty()) << sale.list.Text().toStdString();
}

// Each step of a sum is added in 80-bit extended precision and only then rounded to a double. These
// sums land exactly on the tolerance's edge, where one rounding more or less decides the message.
TEST(OrderTotals, RunningSumsAreFormedInExtendedPrecision)
{
    const double x = 0x1.35c28f5c28f5cp+0; // 1.21: 1.21 - 1 stays within the tolerance, the next double does not
    ASSERT_EQ(x, 1.21);

    // 1.21 + (2^-53 + 2^-66): the extended sum is 1.21 + 2^-53, a tie that rounds to 1.21. Adding in
    // doubles alone would round up to the next double and exceed the tolerance against 1.
    TestSale subTotals;
    subTotals.Header({{"VLSUBTOTAL", 1.0}})
        .Item({{"VLSUBTOTITEM", x}})
        .Item({{"VLSUBTOTITEM", 0x1p-53 + 0x1p-66}})
        .Load();
    subTotals.checker.ComparaVlSubTotal();
    EXPECT_TRUE(subTotals.list.IsEmpty());

    // A + (1 + 2^-30)^2: the product keeps its 2^-60 bit in extended precision, which pushes the sum
    // past the tie 1.21 + 2^-53 to the next double; a product rounded to a double first loses it.
    const double a = 0x1.ae147aa147ae4p-3;
    const double c = 1 + 0x1p-30;
    const double sum = 0x1.35c28f5c28f5dp+0;
    TestSale prices;
    prices.Header({{"VLTOTAL", 1.0}, {"VLATEND", sum}, {"VLTABELA", sum}})
        .Item({{"QT", 1.0}, {"PVENDA", a}, {"PTABELA", a}})
        .Item({{"QT", c}, {"PVENDA", c}, {"PTABELA", c}})
        .Load();
    prices.checker.ComparaPrecos();
    EXPECT_EQ(prices.list.Messages(), QStringList{msg::kVlTotal});
}

} // namespace
