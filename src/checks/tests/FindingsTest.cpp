/*
 * Checks the figures recorded beside each listed message: what was compared, the signed
 * difference, whether the tolerance stage was needed and which row is named. A table pairs a
 * function that fills a sale with the check to run and the findings it should leave, and one
 * parameterized test takes each entry through build, Load, WalkItems and Run. Two further tests
 * cover a complete run, where findings and messages must stay parallel, and a message added
 * without any figures.
 */
#include "SaleSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// The figures a finding should carry; the message is checked by the check's own tests, here only that
// the finding holds the listed one.
struct Figures {
    // Matches Finding field by field except for the message. An empty optional is an expectation
    // too: the finding must then hold no value.
    const char* check;
    std::optional<double> expected, found, difference;
    bool toleranceApplied;
    std::optional<qint64> numseq, codprod, codprodmp;
};

struct Case {
    const char* name;
    std::function<void(TestSale&)> build;
    // A member pointer lets one test body run whichever check the case names.
    void (TConsistencia::*run)();
    std::vector<Figures> figures;
};

// Every difference below is exact in doubles (the operands lie within a factor of two of each other or the
// values are small binary fractions), so found - expected reads the same however it was formed.
const Case kCases[] = {
    {"CostRuleExactOnly",
     [](TestSale& sale) {
         // The CMV_*_ROTINA value is the found side and the plain CMV_* value the expected one, so
         // 4.0 against 4.000001 gives a negative difference. That tiny gap is reported because
         // this check has only the exact test; the two costs left unset agree and add no finding.
         sale.CostRule({{"CODPROD", 501},
                        {"CMV_FIN_ROTINA", 10.5},
                        {"CMV_FIN", 10.0},
                        {"CMV_CONT_ROTINA", 4.0},
                        {"CMV_CONT", 4.000001}});
     },
     &TConsistencia::ValidaCustos,
     {{"ValidaCustos", 10.0, 10.5, 0.5, false, std::nullopt, 501, std::nullopt},
      {"ValidaCustos", 4.000001, 4.0, 4.0 - 4.000001, false, std::nullopt, 501, std::nullopt}}},
    {"ItemSubtotal",
     [](TestSale& sale) {
         // The product 2 x 10.0 = 20.0 is expected and the stored 19.70 found, a difference of
         // -0.30. NUMSEQ is a double in the row but a whole number, so it becomes row number 2.
         sale.Item({{"NUMSEQ", 2.0}, {"CODPROD", 501}, {"QT", 2.0}, {"PVENDA", 10.0}, {"VLSUBTOTITEM", 19.70}});
     },
     &TConsistencia::ComparaPVendaEmVlSubTotItem,
     {{"ComparaPVendaEmVlSubTotItem", 20.0, 19.70, 19.70 - 20.0, true, 2, 501, std::nullopt}}},
    {"ReceivablesExactOnly",
     [](TestSale& sale) {
         // The receivables are the expected side and VLATEND the found one. A gap of 0.01 would
         // pass the tolerance, so the finding shows that the exact test alone decides.
         sale.Receivables(99.99).Header({{"VLATEND", 100.0}});
     },
     &TConsistencia::ComparaContasAReceber,
     {{"ComparaContasAReceber", 99.99, 100.0, 100.0 - 99.99, false, std::nullopt, std::nullopt, std::nullopt}}},
    {"PriceTotals",
     [](TestSale& sale) {
         // One check can leave several findings: the item sums are 10.0 and 12.0, so VLTOTAL is
         // 0.5 too high and VLTABELA 1.0 too low, while VLATEND agrees and leaves none. Totals
         // belong to the whole sale, so no row is named.
         sale.Header({{"VLTOTAL", 10.5}, {"VLATEND", 10.0}, {"VLTABELA", 11.0}})
             .Item({{"QT", 2.0}, {"PVENDA", 5.0}, {"PTABELA", 6.0}});
     },
     &TConsistencia::ComparaPrecos,
     {{"ComparaPrecos", 10.0, 10.5, 0.5, true, std::nullopt, std::nullopt, std::nullopt},
      {"ComparaPrecos", 12.0, 11.0, -1.0, true, std::nullopt, std::nullopt, std::nullopt}}},
    {"CostTotals",
     [](TestSale& sale) {
         // Each cost sums to 2 x 3.0 = 6.0, and only VLCUSTOREP differs from that.
         sale.Header({{"VLCUSTOFIN", 6.0}, {"VLCUSTOREAL", 6.0}, {"VLCUSTOCONT", 6.0}, {"VLCUSTOREP", 7.0}})
             .Item({{"QT", 2.0}, {"VLCUSTOFIN", 3.0}, {"VLCUSTOREAL", 3.0}, {"VLCUSTOCONT", 3.0}, {"VLCUSTOREP", 3.0}});
     },
     &TConsistencia::ComparaCustos,
     {{"ComparaCustos", 6.0, 7.0, 1.0, true, std::nullopt, std::nullopt, std::nullopt}}},
    {"DiscountExactOnly",
     [](TestSale& sale) {
         // The expected side is the percentage after rounding to six decimals: (3 - 2) / 3 x 100
         // gives 33.333333, not the unrounded quotient. The second item expects 10.0 and still
         // names its CODPROD although its NUMSEQ is dropped.
         sale.Item({{"NUMSEQ", 1.0}, {"CODPROD", 501}, {"PTABELA", 3.0}, {"PVENDA", 2.0}, {"PERDESC", 33.33}})
             // A sequence number that is not whole names no row.
             .Item({{"NUMSEQ", 2.5}, {"CODPROD", 502}, {"PTABELA", 10.0}, {"PVENDA", 9.0}, {"PERDESC", 10.5}});
     },
     &TConsistencia::ValidaPerDesc,
     {{"ValidaPerDesc", 33.333333, 33.33, 33.33 - 33.333333, false, 1, 501, std::nullopt},
      {"ValidaPerDesc", 10.0, 10.5, 0.5, false, std::nullopt, 502, std::nullopt}}},
    {"SubtotalSum",
     [](TestSale& sale) {
         sale.Header({{"VLSUBTOTAL", 10.0}}).Item({{"VLSUBTOTITEM", 10.0}}).Item({{"VLSUBTOTITEM", 0.5}});
     },
     &TConsistencia::ComparaVlSubTotal,
     {{"ComparaVlSubTotal", 10.5, 10.0, -0.5, true, std::nullopt, std::nullopt, std::nullopt}}},
    {"ComponentSubtotalNamesTheComponent",
     [](TestSale& sale) {
         // CODPROD is set to 900 here, yet the finding leaves codprod empty: a component is named
         // by its CODPRODMP and NUMSEQ.
         sale.Component({{"NUMSEQ", 3.0},
                         {"CODPROD", 900},
                         {"CODPRODMP", 7001},
                         {"QTMP", 3.0},
                         {"PVENDA", 1.0},
                         {"VLSUBTOTITEM", 2.5}});
     },
     &TConsistencia::ComparaPVendaEmVlSubTotItemCesta,
     {{"ComparaPVendaEmVlSubTotItemCesta", 3.0, 2.5, -0.5, true, 3, std::nullopt, 7001}}},
    {"BasketPricesNameTheLastItem",
     [](TestSale& sale) {
         // The components sum to 2 x 1.5 + 1 x 2.0 = 5.0 for both prices, so only PVENDA with 5.30
         // diverges. The row named is the last item, the one compared with, and no component,
         // since the sum spans several.
         sale.Item({{"NUMSEQ", 1.0}, {"CODPROD", 10}, {"PVENDA", 1.0}, {"PTABELA", 1.0}})
             .Item({{"NUMSEQ", 2.0}, {"CODPROD", 900}, {"PVENDA", 5.30}, {"PTABELA", 5.0}})
             .Component({{"NUMSEQ", 2.0}, {"CODPRODMP", 7001}, {"QTMP", 2.0}, {"PVENDA", 1.5}, {"PTABELA", 1.5}})
             .Component({{"NUMSEQ", 2.0}, {"CODPRODMP", 7002}, {"QTMP", 1.0}, {"PVENDA", 2.0}, {"PTABELA", 2.0}});
     },
     &TConsistencia::ComparaPrecosCesta,
     {{"ComparaPrecosCesta", 5.0, 5.30, 5.30 - 5.0, true, 2, 900, std::nullopt}}},
    {"BasketCostsWithoutItemsNameNoRow",
     [](TestSale& sale) {
         // 2 x 0.5 = 1.0 is held against 0 for want of an item. The found side is a real 0.0, not
         // an empty value, while the row fields stay empty.
         sale.Component({{"QTMP", 2.0}, {"VLCUSTOREP", 0.5}});
     },
     &TConsistencia::ComparaCustosCesta,
     {{"ComparaCustosCesta", 1.0, 0.0, -1.0, true, std::nullopt, std::nullopt, std::nullopt}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class FindingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(FindingsTest, EachFindingCarriesWhatItsCheckCompared)
{
    const Case& c = GetParam();
    TestSale sale;
    c.build(sale);
    sale.Load();
    sale.WalkItems(); // the basket checks compare with the item a run leaves current
    sale.checker.Run(c.run);

    const std::vector<Finding>& findings = sale.list.Findings();
    // This has to be fatal, because the loop indexes c.figures by the position in findings and
    // would otherwise read past its end.
    ASSERT_EQ(findings.size(), c.figures.size());
    const QStringList messages = sale.list.Messages();
    for (std::size_t i = 0; i < findings.size(); ++i) {
        SCOPED_TRACE(i);
        const Finding& finding = findings[i];
        const Figures& figures = c.figures[i];
        EXPECT_EQ(finding.check, QLatin1String(figures.check));
        EXPECT_EQ(finding.message, messages[static_cast<qsizetype>(i)]);
        // Comparing optionals with == is exact: two empty ones are equal, and an empty one never
        // equals a held 0.0.
        EXPECT_EQ(finding.expected, figures.expected);
        EXPECT_EQ(finding.found, figures.found);
        EXPECT_EQ(finding.difference, figures.difference);
        EXPECT_EQ(finding.toleranceApplied, figures.toleranceApplied);
        EXPECT_EQ(finding.numseq, figures.numseq);
        EXPECT_EQ(finding.codprod, figures.codprod);
        EXPECT_EQ(finding.codprodmp, figures.codprodmp);
    }
}

// The case name becomes part of the test name, so it must be unique in the table and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Checks, FindingsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Findings, OnePerEntryInRunOrder)
{
    TestSale sale;
    // Fields left out read as 0, which sets off the wanted checks: CMV_FIN 1.0 against 0, the
    // product 1.0 against an empty subtotal, receivables 5.0 against 0, the item price sums 1.0
    // against three empty totals, and a subtotal sum of 0 against 3.0. PTABELA must not be 0, or
    // the discount check would end in a division error.
    sale.CostRule({{"CODPROD", 7}, {"CMV_FIN", 1.0}})
        .Receivables(5.0)
        .Header({{"VLSUBTOTAL", 3.0}})
        .Item({{"NUMSEQ", 1.0}, {"CODPROD", 7}, {"QT", 1.0}, {"PTABELA", 1.0}, {"PVENDA", 1.0}})
        .Load();
    const QStringList messages = sale.Run();

    QStringList checks;
    for (const Finding& finding : sale.list.Findings())
        checks.append(finding.check);
    EXPECT_EQ(checks, (QStringList{QStringLiteral("ValidaCustos"), QStringLiteral("ComparaPVendaEmVlSubTotItem"),
                                   QStringLiteral("ComparaContasAReceber"), QStringLiteral("ComparaPrecos"),
                                   QStringLiteral("ComparaPrecos"), QStringLiteral("ComparaPrecos"),
                                   QStringLiteral("ComparaVlSubTotal")}));
    // Equal sizes are required before the loop below pairs the two lists by index.
    ASSERT_EQ(sale.list.Findings().size(), static_cast<std::size_t>(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i)
        EXPECT_EQ(sale.list.Findings()[static_cast<std::size_t>(i)].message, messages[i]);
}

TEST(Findings, AMessageAddedAloneHasNoFigures)
{
    InconsistencyList list;
    list.Add(QStringLiteral("M1"));
    ASSERT_EQ(list.Findings().size(), 1u);
    const Finding& finding = list.Findings().front();
    EXPECT_EQ(finding.message, QStringLiteral("M1"));
    EXPECT_TRUE(finding.check.isEmpty());
    // An optional in a condition tells whether it holds a value, so even a stored 0.0 would fail
    // here.
    EXPECT_FALSE(finding.expected || finding.found || finding.difference || finding.numseq || finding.codprod ||
                 finding.codprodmp);
    EXPECT_FALSE(finding.toleranceApplied);
}

} // namespace
