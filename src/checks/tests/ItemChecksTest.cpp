/*
 * Exercises the checks that work row by row: cost rules, item subtotals and discount percentages.
 * A test loads a TestSale, runs one check on it without walking the items first, and compares the
 * complete message list, or the error text where the arithmetic must fail. The checks differ in
 * strictness: costs and discounts are compared exactly, the discount after rounding to six
 * decimals, while subtotals get a tolerance. NaN, infinity and NULL inputs fix what happens at the
 * edges of each comparison.
 */
#include "SaleSupport.h"

#include "platform/system/Error.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Compares unordered with any number, which the exact tests count as no divergence.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ValidaCustos, EveryDivergingCostInRuleOrder)
{
    // Rule 501 is off in each cost, rule 502 in none. For rule -7 only FIN and CONT diverge: the
    // missing CMV_REAL_ROTINA equals 0.0, and the missing CMV_CONT reads as 0 against 4.0.
    // Messages go rule by rule, with REP before CONT within a rule.
    TestSale sale;
    sale.CostRule({{"CODPROD", 501},
                   {"CMV_FIN_ROTINA", 1.0},
                   {"CMV_FIN", 1.5},
                   {"CMV_REAL_ROTINA", 2.0},
                   {"CMV_REAL", 2.5},
                   {"CMV_REP_ROTINA", 3.0},
                   {"CMV_REP", 3.5},
                   {"CMV_CONT_ROTINA", 4.0},
                   {"CMV_CONT", 4.5}})
        .CostRule({{"CODPROD", 502},
                   {"CMV_FIN_ROTINA", 1.0},
                   {"CMV_FIN", 1.0},
                   {"CMV_REAL_ROTINA", 2.0},
                   {"CMV_REAL", 2.0},
                   {"CMV_REP_ROTINA", 3.0},
                   {"CMV_REP", 3.0},
                   {"CMV_CONT_ROTINA", 4.0},
                   {"CMV_CONT", 4.0}})
        // No tolerance: a millionth is a divergence. NULL reads as 0 and a NaN compares as equal.
        .CostRule({{"CODPROD", -7},
                   {"CMV_FIN_ROTINA", 10.0},
                   {"CMV_FIN", 10.000001},
                   {"CMV_REAL", 0.0},
                   {"CMV_REP_ROTINA", kNaN},
                   {"CMV_REP", 3.0},
                   {"CMV_CONT_ROTINA", 4.0}})
        .Load();
    sale.checker.ValidaCustos();
    EXPECT_EQ(sale.list.Messages(),
              (QStringList{
                  msg::CostRule("CUSTOFIN", QStringLiteral("501")), msg::CostRule("CUSTOREAL", QStringLiteral("501")),
                  msg::CostRule("CUSTOREP", QStringLiteral("501")), msg::CostRule("CUSTOCONT", QStringLiteral("501")),
                  msg::CostRule("CUSTOFIN", QStringLiteral("-7")), msg::CostRule("CUSTOCONT", QStringLiteral("-7"))}));
}

TEST(ValidaCustos, OneKindOffOnly)
{
    // FIN and REAL are missing on both sides, so they compare 0 with 0 and add no message beside
    // the one for REP.
    TestSale sale;
    sale.CostRule(
            {{"CODPROD", 9}, {"CMV_REP_ROTINA", 3.0}, {"CMV_REP", 4.0}, {"CMV_CONT_ROTINA", 5.0}, {"CMV_CONT", 5.0}})
        .Load();
    sale.checker.ValidaCustos();
    EXPECT_EQ(sale.list.Messages(), QStringList{msg::CostRule("CUSTOREP", QStringLiteral("9"))});
}

TEST(ComparaPVendaEmVlSubTotItem, ProductAgainstSubtotal)
{
    struct Case {
        double qt, pVenda, vlSubTotItem;
        bool message;
    };
    // The tolerance lies near 0.21: 19.70 is 0.30 from 20.00 and is reported, 19.80 is 0.20 away
    // and is not. The two decimal differences of 0.21 part ways because 10.21 - 10.00 comes out
    // slightly above 0.21 in doubles and 1.21 - 1.00 slightly below. The NaN row never gets as far
    // as the tolerance, since the exact test already finds no divergence.
    const Case cases[] = {
        {3, 0.10, 0.30, false}, // differ only in their last bits
        {2, 10.00, 19.70, true},
        {2, 10.00, 19.80, false},
        {2, 10.00, 20.00, false},
        {1, 10.21, 10.00, true}, // the tolerance sees the product rounded to a double
        {1, 1.21, 1.00, false},
        {kNaN, 1.00, 5.00, false},
        // The extended product is finite but rounds to infinity: inf - inf is unordered, which the
        // tolerance counts as exceeded.
        {1e200, 1e200, kInf, true},
    };
    for (const Case& c : cases) {
        TestSale sale;
        sale.Item({{"CODPROD", 501},
                   {"NUMSEQ", 2.0},
                   {"QT", c.qt},
                   {"PVENDA", c.pVenda},
                   {"VLSUBTOTITEM", c.vlSubTotItem}})
            .Load();
        sale.checker.ComparaPVendaEmVlSubTotItem();
        EXPECT_EQ(sale.list.Messages(), c.message
                                            ? QStringList{msg::ItemSubTotal(QStringLiteral("501"), QStringLiteral("2"))}
                                            : QStringList{})
            << c.qt << " x " << c.pVenda << " against " << c.vlSubTotItem;
    }
}

TEST(ComparaPVendaEmVlSubTotItem, OneMessagePerDivergingItemInRecordOrder)
{
    // The first subtotal is 1.0 too low and the third 1.0 too high, so both directions are
    // reported; the matching item between them must not end the pass over the rows.
    TestSale sale;
    sale.Item({{"CODPROD", 11}, {"NUMSEQ", 1.0}, {"QT", 1.0}, {"PVENDA", 5.0}, {"VLSUBTOTITEM", 4.0}})
        .Item({{"CODPROD", 12}, {"NUMSEQ", 2.0}, {"QT", 1.0}, {"PVENDA", 5.0}, {"VLSUBTOTITEM", 5.0}})
        .Item({{"CODPROD", 13}, {"NUMSEQ", 3.0}, {"QT", 1.0}, {"PVENDA", 5.0}, {"VLSUBTOTITEM", 6.0}})
        .Load();
    sale.checker.ComparaPVendaEmVlSubTotItem();
    EXPECT_EQ(sale.list.Messages(), (QStringList{msg::ItemSubTotal(QStringLiteral("11"), QStringLiteral("1")),
                                                 msg::ItemSubTotal(QStringLiteral("13"), QStringLiteral("3"))}));
}

struct DiscountCase {
    double pTabela;
    double pVenda;
    // A Cell and not a double, so that a case can store NULL, which has to behave like a discount
    // of 0.
    Cell perDesc;
    bool message;
};

class ValidaPerDescTest : public ::testing::TestWithParam<DiscountCase> {};

// The check works out (PTABELA - PVENDA) / PTABELA x 100, rounds it to six decimals and compares
// it exactly with PERDESC. For prices 10 and 9 that is 10, so a stored 10.000001 already gives the
// message.
TEST_P(ValidaPerDescTest, PercentRoundedToSixDecimals)
{
    const DiscountCase& c = GetParam();
    TestSale sale;
    sale.Item({{"CODPROD", 77}, {"NUMSEQ", 4.0}, {"PTABELA", c.pTabela}, {"PVENDA", c.pVenda}, {"PERDESC", c.perDesc}})
        .Load();
    sale.checker.ValidaPerDesc();
    EXPECT_EQ(sale.list.Messages(),
              c.message ? QStringList{msg::Discount(QStringLiteral("77"), QStringLiteral("4"))} : QStringList{});
}

// The cases with 512 pin the rounding mode from both sides. 509 / 512 gives 99414062.5 millionths,
// which goes down to the even 99414062; 511 / 512 gives 99804687.5, which goes up to the even
// 99804688. Rounding halves up would fail the first pair, truncating the second.
INSTANTIATE_TEST_SUITE_P(Cases, ValidaPerDescTest,
                         ::testing::Values(DiscountCase{10, 9, 10.0, false}, DiscountCase{10, 9, 10.000001, true},
                                           // The percent computed in doubles alone would land one bit beside 33.333333.
                                           DiscountCase{3, 2, 33.333333, false}, DiscountCase{3, 2, 33.33, true},
                                           // 99.4140625 x 10^6 is a tie, which goes to the even integer.
                                           DiscountCase{512, 3, 99.414062, false},
                                           DiscountCase{512, 3, 99.414063, true},
                                           DiscountCase{512, 1, 99.804688, false},
                                           DiscountCase{512, 1, 99.804687, true}, DiscountCase{7.5, 7.5, 0.0, false},
                                           DiscountCase{7.5, 7.5, Null{}, false},
                                           DiscountCase{7.5, 7.5, 0.000001, true},
                                           // A price above the table price is a negative discount.
                                           DiscountCase{10, 11, -10.0, false},
                                           // NaN propagates into R, and an unordered comparison is no divergence.
                                           DiscountCase{10, kNaN, 5.0, false}, DiscountCase{10, 9, kNaN, false}));

TEST(ValidaPerDesc, FloatingPointFaultsAreErrors)
{
    struct Case {
        Cell pTabela;
        Cell pVenda;
        const char* error;
    };
    // The error follows from the step that fails in (PTABELA - PVENDA) / PTABELA. A zero or NULL
    // table price gives -5 / 0, a division by zero, but 0 / 0 when both prices are 0, which is an
    // invalid operation. In the last row 1e300 is divided by the smallest positive double, and the
    // result of about 2e623 is far beyond the double range.
    const Case cases[] = {
        {0.0, 5.0, "Floating point division by zero"},
        {Null{}, 5.0, "Floating point division by zero"},
        {0.0, 0.0, "Invalid floating point operation"},
        {Null{}, Null{}, "Invalid floating point operation"},
        {kInf, 5.0, "Invalid floating point operation"},  // inf / inf
        {kInf, kInf, "Invalid floating point operation"}, // inf - inf
        {std::numeric_limits<double>::denorm_min(), -1e300, "Floating point overflow"},
    };
    for (const Case& c : cases) {
        TestSale sale;
        sale.Item({{"CODPROD", 1}, {"NUMSEQ", 1.0}, {"PTABELA", c.pTabela}, {"PVENDA", c.pVenda}}).Load();
        try {
            sale.checker.ValidaPerDesc();
            // Reached only when the check returns normally. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "no error for " << c.error;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.error));
        }
    }
}

TEST(ValidaPerDesc, InfinitePriceAgainstFiniteTableIsADivergenceNotAnError)
{
    // (10 - inf) / 10 is minus infinity, and arithmetic that merely carries an infinity along
    // raises no fault, unlike inf - inf or inf / inf. The result is ordered and differs from 5.0,
    // so the check reports a divergence.
    TestSale sale;
    sale.Item({{"CODPROD", 1}, {"NUMSEQ", 1.0}, {"PTABELA", 10.0}, {"PVENDA", kInf}, {"PERDESC", 5.0}}).Load();
    sale.checker.ValidaPerDesc();
    EXPECT_EQ(sale.list.Messages(), QStringList{msg::Discount(QStringLiteral("1"), QStringLiteral("1"))});
}

} // namespace
