#include "SaleSupport.h"

#include "checks/Explanation.h"
#include "checks/FindingFields.h"
#include "platform/numbers/OracleNumber.h"
#include "platform/oracle/OracleConnection.h"
#include "platform/tests/ocistandin/OciStandinControl.h"
#include "snapshot/CostRuleInputs.h"
#include "snapshot/PeriodStatements.h"
#include "snapshot/SaleSelection.h"
#include "snapshot/SaleSnapshot.h"
#include "testsupport/core/StoreFixture.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// from_chars ignores the locale and, given the shortest text, returns the very same double, which
// is what lets the tests compare without a margin. On a failed conversion the value stays 0 and
// the test goes on with the failure recorded.
template <typename Number> Number parsed(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    Number value{};
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value);
    EXPECT_EQ(result.ec, std::errc()) << text.toStdString();
    return value;
}

// The operands are indexes into Explanation::inputs. A wrong one, even a negative one that turns
// into a huge size_t, makes at() throw and the test fail rather than read a stray value.
double inputValue(const Explanation& e, int index)
{
    return parsed<double>(e.inputs.at(std::size_t(index)).value);
}

// Returns nullptr for a name outside these five sets, which expectSourcesRead takes to mean that
// the input was read from the database.
RecordSet* recordSetNamed(TdmDados& dm, const QString& name)
{
    for (RecordSet* set : {&dm.cdsQXPEDCECF, &dm.cdsQXPRESTECF, &dm.cdsCMV, &dm.cdsQXPEDIECF, &dm.cdsQXPEDIECFCESTA})
        if (set->Name() == name)
            return set;
    return nullptr;
}

// Every input of a loaded record set names a real row: the row read back holds the value, its
// NULL and its NUMSEQ. The cursors move; the run is over.
void expectSourcesRead(TdmDados& dm, const Explanation& e)
{
    for (const ExplanationInput& input : e.inputs) {
        SCOPED_TRACE(SourceText(input.source).toStdString());
        RecordSet* set = recordSetNamed(dm, input.source.recordSet);
        // Inputs read again from the database have no loaded row to walk to, so only the start of
        // their source's name is checked here. The cost rule test compares the value of a QXEST
        // base itself.
        if (!set) {
            EXPECT_TRUE(input.source.recordSet.startsWith(QLatin1String("QXEST"))) << "no such record set";
            continue;
        }
        // The row must lie within the set before the cursor walks to it. A failed ASSERT leaves
        // this function only; the caller carries on.
        ASSERT_GE(input.source.row, 1);
        ASSERT_LE(input.source.row, set->RecordCount());
        // Each input starts again from the first record, so the result does not depend on where
        // the previous input left the cursor.
        set->First();
        // Rows count from 1: row 1 needs no step and row 3 needs two.
        for (qint64 row = 1; row < input.source.row; ++row)
            set->Next();
        const Field& field = set->FieldByName(input.source.field);
        // Comparing the shortest texts is as strict as comparing the doubles. A NULL is recorded
        // as 0, so the null flag is compared separately to tell it from a stored 0.
        EXPECT_EQ(input.value, ShortestText(field.AsFloat()));
        EXPECT_EQ(input.null, field.IsNull());
        if (input.source.numseq) {
            EXPECT_EQ(double(*input.source.numseq), set->FieldByName(QStringLiteral("NUMSEQ")).AsFloat());
        }
    }
}

// The terms recombined in the check's own arithmetic give the finding's expected value exactly.
void expectTermsGiveExpected(const Finding& finding, const Explanation& e)
{
    // The branches below take the first or last term, so an explanation without terms has to stop
    // here.
    ASSERT_FALSE(e.terms.empty());
    const double expected = *finding.expected;
    const QString& check = finding.check;
    if (check == QLatin1String("ComparaPVendaEmVlSubTotItem") ||
        check == QLatin1String("ComparaPVendaEmVlSubTotItemCesta")) {
        ASSERT_EQ(e.terms.size(), 1u);
        const ExplanationTerm& term = e.terms.front();
        // Both factors are widened before the multiplication. A product formed in double would
        // already be rounded, and its text would differ from the extended value in the term.
        const long double product =
            (long double)inputValue(e, term.operands.at(0)) * (long double)inputValue(e, term.operands.at(1));
        EXPECT_EQ(term.value, ShortestText(product));
        // The expected value is the extended product rounded once to a double.
        EXPECT_EQ(double(product), expected);
    } else if (check == QLatin1String("ValidaPerDesc")) {
        // The four terms are the discount, the percentage, the percentage in millionths rounded to
        // a whole number, and that number scaled back. For 3.0 and 2.0 they are 1, 33.333…,
        // 33333333 and 33.333333.
        ASSERT_EQ(e.terms.size(), 4u);
        // The order of the first term's operands matters: the table price comes first, then the
        // sale price. Swapped, the discount would change its sign and the percentage its divisor.
        const long double table = inputValue(e, e.terms[0].operands.at(0));
        const long double sale = inputValue(e, e.terms[0].operands.at(1));
        const long double discount = table - sale;
        const long double percent = discount / table * 100.0L;
        // In the default rounding mode rintl takes an exact half to the even neighbour, unlike
        // roundl, which takes it away from zero. Near a half, the choice of function decides the
        // sixth decimal.
        const long double micros = std::rintl(percent * 1e6L);
        // Multiplying by 1e-6L is not the same as dividing by 1e6L, since 1e-6 has no exact binary
        // form. The expression has to follow the check's own to agree in the last bit.
        const double rounded = double(micros * 1e-6L);
        EXPECT_EQ(e.terms[0].value, ShortestText(discount));
        EXPECT_EQ(e.terms[1].value, ShortestText(percent));
        EXPECT_EQ(e.terms[2].value, ShortestText(micros));
        EXPECT_EQ(e.terms[3].value, ShortestText(rounded));
        EXPECT_EQ(rounded, expected);
    } else if (check == QLatin1String("ComparaContasAReceber") || check == QLatin1String("ValidaCustos")) {
        ASSERT_EQ(e.terms.size(), 1u); // the database's own total or rule, as read
        EXPECT_EQ(e.terms.front().value, e.inputs.at(std::size_t(e.terms.front().operands.at(0))).value);
        EXPECT_EQ(parsed<double>(e.terms.front().value), expected);
    } else { // a running sum, stored back as a double at each step
        // The sum is a double, not a long double, because the rounding after every addition is
        // part of the result. A total kept in extended precision could end on another value over
        // thousands of items.
        double sum = 0;
        for (const ExplanationTerm& term : e.terms) {
            const double value = inputValue(e, term.operands.at(0));
            long double step = value;
            // Two operands mean a product such as QT × PVENDA; a single one means that the field
            // itself is added.
            if (term.operands.size() == 2) {
                step *= (long double)inputValue(e, term.operands[1]);
                EXPECT_EQ(term.value, ShortestText(step));
            } else {
                // The double overload is needed here. The same number as a long double would need
                // more digits, since 0.1 held in a double is not the extended value nearest to
                // 0.1.
                EXPECT_EQ(term.value, ShortestText(value));
            }
            // The addition is made in extended precision and cut back to a double at once, so each
            // running text must match this intermediate value and not only the final one.
            sum = double((long double)sum + step);
            EXPECT_EQ(term.running, ShortestText(sum));
        }
        EXPECT_EQ(sum, expected);
    }
}

// Holds for a finding that has expected, found and an explanation; the two optionals are read
// without a test, so a check that leaves one empty cannot be passed here.
void expectExplained(TdmDados& dm, const Finding& finding)
{
    SCOPED_TRACE((finding.check + QStringLiteral(": ") + finding.message).toStdString());
    ASSERT_TRUE(finding.explanation);
    const Explanation& e = *finding.explanation;
    // These texts carry every digit needed to read the double back, whereas the difference below
    // is worked on figures of up to 15 digits. The two forms can therefore disagree in their last
    // digits without an error.
    EXPECT_EQ(e.expected, ShortestText(*finding.expected));
    EXPECT_EQ(e.found, ShortestText(*finding.found));
    EXPECT_EQ(e.difference, ExactDifferenceText(finding).value());
    // The tolerance comes from the check's own definition, not from the finding's
    // toleranceApplied, which tells only whether this verdict needed the second stage.
    const bool exact = CheckNamed(finding.check)->tolerance == CheckTolerance::Exact;
    EXPECT_EQ(e.tolerance, exact ? ExplanationTolerance::Exact : ExplanationTolerance::UpTo021);
    // The stored side must be among the inputs too, so that a reader can trace both sides of the
    // comparison. It is matched by its text, wherever it stands in the list.
    EXPECT_TRUE(std::any_of(e.inputs.begin(), e.inputs.end(), [&](const ExplanationInput& input) {
        return input.value == e.found;
    })) << "the stored side is no input";
    // A fatal failure inside the first helper returns only from that helper, so the sources are
    // still checked.
    expectTermsGiveExpected(finding, e);
    expectSourcesRead(dm, e);
}

// The set of checks is a minimum: others may report as well, and their findings must be explained
// just the same.
struct HostileSale {
    const char* name;
    std::function<void(TestSale&)> build;
    std::set<QString> checks; // those that must find something
};

// Prices that no sum of doubles keeps exactly: each step of a sum rounds.
void manyItems(TestSale& sale, int count)
{
    // Each subtotal follows its own product to within rounding: the second item has 3 × 0.11 and
    // 0.33. PERDESC is stored unrounded, 85.714285… for the first item, so it differs from a
    // percentage rounded to six decimals. NUMSEQ equals the row number, starting from 1.
    for (int i = 0; i < count; ++i)
        sale.Item({{"NUMSEQ", double(i + 1)},
                   {"CODPROD", 100 + i % 7},
                   {"QT", 3.0},
                   {"PVENDA", 0.1 + 0.01 * (i % 3)},
                   {"PTABELA", 0.7},
                   {"VLCUSTOFIN", 0.07},
                   {"VLCUSTOREAL", 1.0 / 3},
                   {"VLCUSTOCONT", 0.2},
                   {"VLCUSTOREP", 0.3},
                   {"VLSUBTOTITEM", 0.3 + 0.03 * (i % 3)},
                   {"PERDESC", (0.7 - (0.1 + 0.01 * (i % 3))) / 0.7 * 100}});
}

// Each sale aims at a different branch of expectTermsGiveExpected or a different kind of input:
// long sums, basket rows, rounded percentages, NULLs and cost rules taken as read.
const HostileSale kSales[] = {
    {"a total over ten thousand items",
     [](TestSale& sale) {
         // The items' QT × PVENDA adds up to about 3300, while no header figure exceeds 8, so the
         // totals diverge however the sums round.
         manyItems(sale, 10000);
         sale.Header({{"VLTOTAL", 1.0},
                      {"VLATEND", 2.0},
                      {"VLTABELA", 3.0},
                      {"VLCUSTOFIN", 4.0},
                      {"VLCUSTOREAL", 5.0},
                      {"VLCUSTOCONT", 6.0},
                      {"VLCUSTOREP", 7.0},
                      {"VLSUBTOTAL", 8.0}})
             .Receivables(2.0);
     },
     {"ComparaPrecos", "ComparaCustos", "ComparaVlSubTotal", "ValidaPerDesc"}},
    {"a basket whose components disagree with the last item",
     [](TestSale& sale) {
         // Both components belong to the second and last item, NUMSEQ 2 with product 101. The
         // first one's 3 × 0.1 is 0.3 against a subtotal of 0.9, and its NULL cost puts an input
         // that reads as 0 into a sum.
         manyItems(sale, 2);
         sale.Component({{"NUMSEQ", 2.0},
                         {"CODPROD", 101},
                         {"CODPRODMP", 7001},
                         {"QTMP", 3.0},
                         {"PVENDA", 0.1},
                         {"PTABELA", 0.3},
                         {"VLCUSTOFIN", 0.07},
                         {"VLCUSTOREAL", 0.11},
                         {"VLCUSTOCONT", Null{}},
                         {"VLCUSTOREP", 0.13},
                         {"VLSUBTOTITEM", 0.9}})
             .Component({{"NUMSEQ", 2.0},
                         {"CODPROD", 101},
                         {"CODPRODMP", 7002},
                         {"QTMP", 7.0},
                         {"PVENDA", 1.1},
                         {"PTABELA", 1.3},
                         {"VLCUSTOFIN", 0.7},
                         {"VLCUSTOREAL", 0.9},
                         {"VLCUSTOCONT", 1.7},
                         {"VLCUSTOREP", 1.9},
                         {"VLSUBTOTITEM", 7.7}});
     },
     {"ComparaPVendaEmVlSubTotItemCesta", "ComparaPrecosCesta", "ComparaCustosCesta"}},
    {"discounts at the sixth decimal's rounding boundary",
     [](TestSale& sale) {
         // 4e-8 off 8.00 is 5e-7 %: half a millionth, which the extended arithmetic puts on one side.
         sale.Item({{"NUMSEQ", 1.0},
                    {"CODPROD", 1},
                    {"QT", 1.0},
                    {"PTABELA", 8.0},
                    {"PVENDA", 8.0 - 4e-8},
                    {"PERDESC", 0.0000005},
                    {"VLSUBTOTITEM", 8.0 - 4e-8}})
             .Item({{"NUMSEQ", 2.0},
                    {"CODPROD", 2},
                    {"QT", 1.0},
                    {"PTABELA", 3.0},
                    {"PVENDA", 2.0},
                    {"PERDESC", 33.333333},
                    {"VLSUBTOTITEM", 2.0}})
             .Item({{"NUMSEQ", 3.0},
                    {"CODPROD", 3},
                    {"QT", 1.0},
                    {"PTABELA", 0.3},
                    {"PVENDA", 0.1},
                    {"PERDESC", 66.666666},
                    {"VLSUBTOTITEM", 0.1}});
     },
     {"ValidaPerDesc"}},
    {"receivables missing and an item's subtotal beyond the tolerance",
     [](TestSale& sale) {
         // The item's 3 × 0.1 is 0.3 and its subtotal is 0.6; the gap of 0.3 is wider than the
         // tolerance of 0.21. The NULL receivables count as 0 against 30.
         sale.Header({{"VLATEND", 30.0}, {"VLTOTAL", 30.0}, {"VLSUBTOTAL", 30.0}})
             .Receivables(Null{})
             .Item({{"NUMSEQ", 1.0},
                    {"CODPROD", 9},
                    {"QT", 3.0},
                    {"PVENDA", 0.1},
                    {"PTABELA", 0.1},
                    {"VLSUBTOTITEM", 0.6}});
     },
     {"ComparaContasAReceber", "ComparaPVendaEmVlSubTotItem"}},
    {"cost rules read without the sale's number, one of them NULL",
     [](TestSale& sale) {
         // Two rules diverge in different ways: one by 0.35, the other because a NULL rule value
         // stands against a stored 4. Each explanation then has a single term, the rule's value as
         // read.
         sale.CostRule({{"CODPROD", 2005},
                        {"PRECO", 30.5},
                        {"IMP_EST", 18.0},
                        {"CMV_FIN_ROTINA", 26.39235},
                        {"CMV_FIN", 26.04235},
                        {"CMV_REP_ROTINA", 4.0},
                        {"CMV_REP", Null{}}});
     },
     {"ValidaCustos"}},
};

TEST(Explanations, EveryFindingOfAHostileSaleIsDerivedFromRealRows)
{
    for (const HostileSale& hostile : kSales) {
        SCOPED_TRACE(hostile.name);
        // A new sale for every case keeps the findings of one from being counted for the next.
        TestSale sale;
        hostile.build(sale);
        sale.Load();
        sale.Run();
        std::set<QString> found;
        for (const Finding& finding : sale.list.Findings()) {
            found.insert(finding.check);
            expectExplained(sale.dm, finding);
        }
        // Without this test, a sale that produced no findings would pass, since the loop above
        // would have nothing to examine.
        for (const QString& check : hostile.checks)
            EXPECT_TRUE(found.count(check)) << check.toStdString() << " found nothing";
    }
}

TEST(Explanations, ASumKeepsEveryTermAndTheFoundSideIsTheComparedRecord)
{
    TestSale sale;
    manyItems(sale, 10000);
    sale.Header({{"VLTOTAL", 1.0}});
    sale.Load();
    // Running this check alone makes the first finding the header total's, with no other check's
    // findings ahead of it.
    sale.checker.Run(&TConsistencia::ComparaPrecos);
    ASSERT_FALSE(sale.list.Findings().empty());
    const Explanation& e = *sale.list.Findings().front().explanation;
    // Ten thousand terms are below the number an explanation keeps, so each item has its own term
    // and no closing line replaces the last ones.
    EXPECT_EQ(e.terms.size(), 10000u);
    EXPECT_EQ(e.terms.back().formula, QStringLiteral("QT × PVENDA"));
    // The inputs follow the order of reading: each item's QT and then its PVENDA, with the
    // compared header field at the end. Index 1 is therefore the first item's price, and the
    // header's source carries no NUMSEQ.
    EXPECT_EQ(e.inputs.back().source, (ExplanationSource{QStringLiteral("cdsQXPEDCECF"), 1, {}, "VLTOTAL"}));
    EXPECT_EQ(e.inputs[1].source, (ExplanationSource{QStringLiteral("cdsQXPEDIECF"), 1, 1, "PVENDA"}));
}

// A sum of more terms than an explanation keeps lists the first ones and ends with a line that
// names the rest and reaches the check's own sum, so a sale of a million items stays in memory.
TEST(Explanations, ASumPastTheTermsKeptEndsWithTheSumOfTheRest)
{
    TestSale sale;
    // Three items more than the 100,000 terms kept, so the closing line has a short range that can
    // be checked by its exact text.
    manyItems(sale, 100'003);
    sale.Header({{"VLSUBTOTAL", 1.0}});
    sale.Load();
    sale.checker.Run(&TConsistencia::ComparaVlSubTotal);
    ASSERT_EQ(sale.list.Findings().size(), 1u);
    const Finding& finding = sale.list.Findings().front();
    const Explanation& e = *finding.explanation;
    // The 100,000 listed terms and the closing one.
    ASSERT_EQ(e.terms.size(), 100'001u);
    EXPECT_EQ(e.terms[99'999].running.isEmpty(), false);
    EXPECT_EQ(e.terms.back().formula, QStringLiteral("VLSUBTOTITEM, linhas 100001 a 100003 (3 termos não listados)"));
    // The closing term names no inputs, so this explanation cannot go through
    // expectTermsGiveExpected, which reads the first operand of every term of a sum.
    EXPECT_TRUE(e.terms.back().operands.empty());
    EXPECT_EQ(e.terms.back().running, ShortestText(*finding.expected));
    // This sum reads one field per item, so the input at index 99,999 comes from row 100,000.
    EXPECT_EQ(e.inputs[99'999].source.row, 100'000);
}

// The cost rules of a SQLite store, read as a sale is read, and each diverging rule explained by its
// inputs read again: the terms worked in the rules' arithmetic give the statement's value exactly.
class CostRuleExplanationTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the login held in dados goes before the store it
    // is connected to. Keep the store first.
    StoreFixture store;
    TdmDados dados;
    InconsistencyList list;

    void SetUp() override
    {
        // The server is set before the login is marked connected, so that the connection is made
        // to this store.
        dados.dbLogin.Server = store.ConnectId();
        dados.dbLogin.SetConnected(true);
    }

    // Follows the order a sale is read in: the stream yields its rows, they are handed to dados,
    // and the snapshot is loaded from them. A failed ASSERT returns from here without ending the
    // test that called it.
    void load(qint64 number)
    {
        SaleStream stream(dados.dbLogin, number);
        SaleRows rows;
        ASSERT_TRUE(stream.Next(rows));
        ProvideSaleRows(dados, rows);
        ASSERT_TRUE(LoadSaleSnapshot(dados).Loaded());
    }

    // The statement's own value of a rule for the row of the product, as the database gives it.
    DbValue statementValue(qint64 number, qint64 codprod, const QString& rule)
    {
        const ResultSet rows =
            dados.dbLogin.FetchAll(sql::SaleCostRulesStatement(SqlDialect::Sqlite, sql::SaleScope::OneSale),
                                   {{QStringLiteral("NUMPEDECF"), std::int64_t{number}}});
        // The column is found by its name but the product by its position, row[1], so a change to
        // the statement's leading columns affects this lookup. The comparison also needs the
        // product to arrive as an integer, as a DbValue of another kind is not equal.
        for (std::size_t c = 0; c < rows.columns.size(); ++c)
            if (rows.columns[c].name == rule)
                for (const auto& row : rows.rows)
                    if (row[1] == DbValue(std::int64_t{codprod}))
                        return row[c];
        ADD_FAILURE() << "no row of product " << codprod;
        return {};
    }
};

// A number as the rules take an input the check read as this double.
std::optional<OracleNumber> ruleOperand(const ExplanationInput& input)
{
    // A NULL has to stay absent here. Its text reads 0, and taking that would turn a rule that
    // yields NULL into one that yields a number.
    return input.null ? std::nullopt : std::optional(OracleNumber::FromDouble(parsed<double>(input.value)));
}

TEST_F(CostRuleExplanationTest, TheRuleTermsGiveTheStatementsValue)
{
    // Product 2005 on its own stock row with every term; 2006 without a commission (a NULL term);
    // kit 2007 over the sale's components 2008 and 2009. Every stored cost is off by 0.35.
    store.AddHeader({.numpedecf = 40, .numcupom = 40});
    store.AddProduct(2005, QStringLiteral("PA"));
    store.AddProduct(2006, QStringLiteral("PA"));
    store.AddProduct(2007, QStringLiteral("KT"));
    store.AddStock({.codprod = 2005, .custofin = 19.7, .custoreal = 20.1, .custorep = 21.3, .custocont = 22.9});
    store.AddStock({.codprod = 2006, .custofin = 3.3, .custoreal = 3.1, .custorep = 2.7, .custocont = 2.9});
    store.AddStock({.codprod = 2008, .custofin = 0.1, .custoreal = 0.2, .custorep = 0.3, .custocont = 0.7});
    store.AddStock({.codprod = 2009, .custofin = 1.1, .custoreal = 1.3, .custorep = 1.7, .custocont = std::nullopt});
    store.AddItem({.numpedecf = 40,
                   .numseq = 1,
                   .codprod = 2005,
                   .vlcustofin = 26.39235,
                   .vlcustoreal = 26.8,
                   .vlcustorep = 21.65,
                   .vlcustocont = 23.25,
                   .qt = 1,
                   .pvenda = 30.5,
                   .ptabela = 30.5,
                   .codicmtab = 18,
                   .percom = 1.5,
                   .txvenda = 2.65});
    store.AddItem({.numpedecf = 40,
                   .numseq = 2,
                   .codprod = 2006,
                   .vlcustofin = 3.65,
                   .vlcustoreal = 3.45,
                   .vlcustorep = 3.05,
                   .vlcustocont = 3.25,
                   .qt = 1,
                   .pvenda = 7.3,
                   .ptabela = 7.3,
                   .codicmtab = 12,
                   .percom = std::nullopt,
                   .txvenda = 0.65});
    store.AddItem({.numpedecf = 40,
                   .numseq = 3,
                   .codprod = 2007,
                   .vlcustofin = 9.1,
                   .vlcustoreal = 9.2,
                   .vlcustorep = 9.3,
                   .vlcustocont = 9.4,
                   .qt = 1,
                   .pvenda = 11.1,
                   .ptabela = 11.1,
                   .codicmtab = 7,
                   .percom = 0.3,
                   .txvenda = 0.1});
    store.AddBasketRow({.numpedecf = 40, .numseq = 3, .codprod = 2007, .codprodmp = 2008});
    store.AddBasketRow({.numpedecf = 40, .numseq = 3, .codprod = 2007, .codprodmp = 2009});
    load(40);
    ValidaInconsistencias(dados, list, 40);

    std::set<QString> explained; // product and rule
    for (const Finding& finding : list.Findings()) {
        // All the checks run on this sale, but only the cost rules are reworked here.
        if (finding.check != QLatin1String("ValidaCustos"))
            continue;
        SCOPED_TRACE(finding.message.toStdString());
        ASSERT_TRUE(finding.explanation);
        const Explanation& e = *finding.explanation;
        expectSourcesRead(dados, e);
        // The inputs are read by position: 0 names the rule, 2 is the base cost, 3 the price and 4
        // to 6 the percentages. A change to the order in which they are recorded has to be carried
        // over to this test.
        const QString rule = e.inputs.at(0).name;
        const auto base = e.inputs.at(2);
        // The base is parsed from its decimal text instead of passing through a double, so a
        // decimal that no double holds exactly keeps its value.
        const std::optional<OracleNumber> baseNumber =
            base.null ? std::nullopt : OracleNumber::Parse(base.value.toStdString());
        std::optional<OracleNumber> value = baseNumber;
        if (e.terms.size() == 5) { // FIN and REAL: the percentages of the price added to the base
            const auto price = ruleOperand(e.inputs.at(3));
            std::optional<OracleNumber> addition;
            for (int part = 0; part < 3; ++part) {
                const auto percent = ruleOperand(e.inputs.at(std::size_t(4 + part)));
                // The order of division and multiplication follows the rule's own, as a quotient
                // may be rounded. With 18 and 30.5 the term is 18 / 100 × 30.5 = 5.49.
                const std::optional<OracleNumber> term =
                    percent && price ? std::optional(*percent / OracleNumber::FromInteger(100) * *price) : std::nullopt;
                EXPECT_EQ(e.terms[std::size_t(part)].value, term ? PlainDecimalText(*term) : QStringLiteral("NULL"));
                // The first term starts the sum; after that, one NULL makes the sum NULL for good,
                // as in SQL. Product 2006 has no commission, so its FIN and REAL rules end as NULL
                // although its other figures are present.
                addition = part == 0 ? term : addition && term ? std::optional(*addition + *term) : std::nullopt;
            }
            value = value && addition ? std::optional(*value + *addition) : std::nullopt;
        } else {
            // The remaining rules are the base cost alone, so value keeps the base set above.
            ASSERT_EQ(e.terms.size(), 1u);
        }
        EXPECT_EQ(e.terms.back().value, value ? PlainDecimalText(*value) : QStringLiteral("NULL"));
        // The statement's own value, and the figure the check compared, are the terms' exactly.
        const DbValue statement = statementValue(40, *finding.codprod, rule);
        if (value) {
            // SQLite may return a whole result as an integer, so both numeric kinds are accepted.
            // Any other kind makes std::get throw and the test fail.
            const auto* real = std::get_if<double>(&statement);
            const double number = real ? *real : double(std::get<std::int64_t>(statement));
            EXPECT_EQ(number, value->ToDouble());
            EXPECT_EQ(*finding.expected, value->ToDouble());
        } else {
            // The statement gives NULL while the finding shows 0, because the check reads a NULL
            // as 0 before comparing. The last term still reads "NULL", which keeps the two cases
            // apart.
            EXPECT_TRUE(std::holds_alternative<std::monostate>(statement));
            EXPECT_EQ(*finding.expected, 0.0);
        }
        // A stock row's base is the row of QXEST itself.
        if (base.source.recordSet == QLatin1String("QXEST") && baseNumber) {
            // Kit 2007 was given no stock row of its own, so this lookup serves a base read from
            // the product's own row.
            const ResultSet stock = dados.dbLogin.FetchAll(
                QStringLiteral("SELECT %1 FROM QXEST WHERE CODPROD = %2").arg(base.source.field).arg(*finding.codprod),
                {});
            EXPECT_EQ(OracleNumber::FromDouble(std::get<double>(stock.rows.at(0).at(0))).ExactText(),
                      baseNumber->ExactText());
        }
        // The key joins product and rule, as in "2005CMV_FIN". Three products with four rules each
        // make the 12 expected below, and a repeated finding would not raise the count.
        explained.insert(QString::number(*finding.codprod) + rule);
    }
    // Every rule of the three products diverges, each explained.
    EXPECT_EQ(explained.size(), 12u);
    // Two keys worth naming: the rule made NULL by the missing commission, and the kit's rule over
    // a component whose cost is NULL.
    EXPECT_TRUE(explained.count(QStringLiteral("2006CMV_FIN")));
    EXPECT_TRUE(explained.count(QStringLiteral("2007CMV_CONT")));
}

} // namespace

// On Oracle the same code reads the inputs through the Oracle forms of the statement, the sale and
// the products bound, and works the rule's terms from them.
TEST(CostRuleExplanationOracle, TheInputsAreReadThroughTheOracleStatement)
{
    OciStandin standin;
    standin.AddResult("BASE_CUSTOFIN");
    for (const char* name : {"NUMPEDECF", "CODPROD"})
        standin.AddColumn(name, 2);
    standin.AddColumn("TIPOMERC", 1, 2);
    for (const char* name : {"PRECO", "CUSTO_COMPRA", "IMP_EST", "COMISSAO", "IMP_FED", "CMV_FIN_ROTINA",
                             "CMV_REAL_ROTINA", "CMV_REP_ROTINA", "CMV_CONT_ROTINA", "KIT", "ROWS_FOUND",
                             "BASE_CUSTOFIN", "BASE_CUSTOREAL", "BASE_CUSTOREP", "BASE_CUSTOCONT"})
        standin.AddColumn(name, 2);
    // The values are matched to the columns by position, so the 18 values must follow the order in
    // which the columns were added above.
    standin.AddRow({"40", "2005", "PA", "30.5", "4", "18", "1.5", "2.65", "26.04235", "1", "21.3", "22.9", "0", "1",
                    "19.7", "20.1", "21.3", "22.9"});

    TestSale sale;
    // Only CMV_FIN differs from its stored counterpart, 26.45575 against 26.04235. The other three
    // pairs are equal, which is why exactly one finding is expected.
    sale.CostRule({{"CODPROD", 2005},
                   {"PRECO", 30.5},
                   {"CUSTO_COMPRA", 4.0},
                   {"IMP_EST", 18.0},
                   {"COMISSAO", 1.5},
                   {"IMP_FED", 2.65},
                   {"CMV_FIN_ROTINA", 26.04235},
                   {"CMV_FIN", 26.45575},
                   {"CMV_REAL_ROTINA", 1.0},
                   {"CMV_REAL", 1.0},
                   {"CMV_REP_ROTINA", 21.3},
                   {"CMV_REP", 21.3},
                   {"CMV_CONT_ROTINA", 22.9},
                   {"CMV_CONT", 22.9}});
    sale.Load();
    sale.dm.dbLogin.SetConnectionFactory([](const QString& server, const QString& user, const GuardedSecret& password) {
        return OpenOracleWithLibrary(QString::fromStdString(OciStandin::Path()), server, user, password);
    });
    sale.dm.dbLogin.SetConnected(true);
    ValidaInconsistencias(sale.dm, sale.list, 40);

    EXPECT_EQ(standin.LastStatement().find("ORA_"), std::string::npos) << standin.LastStatement();
    // Both keys must arrive as bound integers, the sale's number under its own name and the
    // product under P0, not as text inside the statement.
    EXPECT_EQ(standin.BoundValue("NUMPEDECF"), "int:40");
    EXPECT_EQ(standin.BoundValue("P0"), "int:2005");
    ASSERT_EQ(sale.list.Findings().size(), 1u);
    const Explanation& e = *sale.list.Findings().front().explanation;
    ASSERT_EQ(e.terms.size(), 5u);
    EXPECT_EQ(e.inputs.at(2).value, QStringLiteral("19.7"));
    EXPECT_EQ(e.inputs.at(2).source.recordSet, QStringLiteral("QXEST"));
    // On a price of 30.5 the percentages 18, 1.5 and 2.65 give 5.49, 0.4575 and 0.80825. Their sum
    // is 6.75575, and with the base of 19.7 the result is 26.45575, the CMV_FIN set above.
    EXPECT_EQ(e.terms[0].value, QStringLiteral("5.49"));
    EXPECT_EQ(e.terms[3].value, QStringLiteral("6.75575"));
    EXPECT_EQ(e.terms[4].value, QStringLiteral("26.45575"));
    // The connection is closed before the count, so a statement still alive after it was not
    // released.
    sale.dm.dbLogin.SetConnected(false);
    EXPECT_EQ(standin.LiveStatements(), 0);
    EXPECT_EQ(standin.InvalidCalls(), 0);
}
