#include "SnapshotTestSupport.h"

#include "demo/DemoStore.h"
#include "platform/system/Error.h"
#include "snapshot/PeriodStatements.h"
#include "snapshot/SaleCostRules.h"
#include "snapshot/SaleSelection.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <random>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

std::string describe(const DbValue& value)
{
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return "integer " + std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value))
        return "real " + QString::number(*real, 'g', 17).toStdString();
    if (const auto* text = std::get_if<QString>(&value))
        return "text '" + text->toStdString() + "'";
    return "null";
}

std::string describe(const ResultSet& set)
{
    std::string text;
    for (const ResultColumn& column : set.columns)
        text += column.name.toStdString() + ":" + column.typeName.toStdString() + " ";
    for (const std::vector<DbValue>& row : set.rows) {
        text += "\n  ";
        for (const DbValue& value : row)
            text += describe(value) + ", ";
    }
    return text;
}

// Columns by name and declared type, and rows value by value, each of its own type.
bool sameRows(const ResultSet& a, const ResultSet& b)
{
    if (a.columns.size() != b.columns.size() || a.rows != b.rows)
        return false;
    for (std::size_t c = 0; c < a.columns.size(); ++c)
        if (a.columns[c].name != b.columns[c].name || a.columns[c].typeName != b.columns[c].typeName ||
            a.columns[c].type != b.columns[c].type)
            return false;
    return true;
}

// A statement's rows without the leading NUMPEDECF, or its error.
struct Outcome {
    ResultSet rows;
    QString error;
};

template <typename Read> Outcome outcomeOf(Read&& read)
{
    Outcome outcome;
    try {
        outcome.rows = read();
    } catch (const Error& error) {
        outcome.error = error.message();
    }
    return outcome;
}

ResultSet withoutSaleNumber(ResultSet set)
{
    set.columns.erase(set.columns.begin());
    for (std::vector<DbValue>& row : set.rows)
        row.erase(row.begin());
    return set;
}

// Every sale of the day, read by the period's statements, gives what its own statements give: the
// same five sets of rows, or the same error.
void expectPeriodReadsAsEachSale(DbSession& session, const QDate& from, const QDate& to, int salesPerPass)
{
    std::vector<std::pair<SaleRows, QString>> period;
    {
        SaleStream stream(session, PeriodPart{.from = from, .to = to, .salesPerPass = salesPerPass});
        for (;;) {
            SaleRows sale;
            try {
                if (!stream.Next(sale))
                    break;
                period.emplace_back(std::move(sale), QString());
            } catch (const SaleRowsError& error) {
                period.emplace_back(std::move(sale), error.message());
            }
        }
    }
    ASSERT_FALSE(period.empty());
    for (const auto& [sale, error] : period) {
        const qint64 number = sale.identity.numpedecf;
        SCOPED_TRACE("sale " + std::to_string(number));
        SaleRows alone;
        QString aloneError;
        try {
            SaleStream stream(session, number);
            ASSERT_TRUE(stream.Next(alone));
        } catch (const Error& e) {
            aloneError = e.message();
        }
        EXPECT_EQ(error, aloneError);
        if (!error.isEmpty() || !aloneError.isEmpty())
            continue;
        EXPECT_TRUE(sameRows(RowsOf(sale.costRules), RowsOf(alone.costRules)))
            << describe(RowsOf(sale.costRules)) << "\nagainst\n"
            << describe(RowsOf(alone.costRules));
        EXPECT_EQ(RowsOf(sale.header).rows, RowsOf(alone.header).rows);
        EXPECT_EQ(RowsOf(sale.items).rows, RowsOf(alone.items).rows);
        EXPECT_EQ(RowsOf(sale.basket).rows, RowsOf(alone.basket).rows);
        EXPECT_EQ(RowsOf(sale.receivables).rows, RowsOf(alone.receivables).rows);
    }
}

class SaleCostRulesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy may hold any value in any column: items and stock lose their types.
        store.Exec(QStringLiteral(
            "DROP TABLE QXPEDIECF;"
            "CREATE TABLE QXPEDIECF (NUMPEDECF, NUMSEQ, CODFILIAL, CODPROD, VLCUSTOFIN, VLCUSTOREAL, VLCUSTOREP,"
            " VLCUSTOCONT, VLSUBTOTITEM, QT, PVENDA, PTABELA, PORIGINAL, PERDESC, CUSTOFINEST, CODICMTAB, PERCOM,"
            " TXVENDA);"
            "CREATE INDEX QXPEDIECF_NUMPEDECF ON QXPEDIECF (NUMPEDECF);"
            "DROP TABLE QXEST;"
            "CREATE TABLE QXEST (CODFILIAL, CODPROD, CUSTOFIN, CUSTOREAL, CUSTOREP, CUSTOCONT);"
            "CREATE INDEX QXEST_FILIAL_PROD ON QXEST (CODFILIAL, CODPROD);"));
        ConnectTo(dados, store);
    }

    // Items of one sale, each "NUMSEQ, CODPROD, PVENDA, VLCUSTOFIN, CODICMTAB, PERCOM, TXVENDA".
    void addSale(qint64 number, const std::vector<const char*>& items)
    {
        store.AddHeader({.numpedecf = number, .numcupom = number});
        for (const char* item : items)
            store.Exec(QStringLiteral("INSERT INTO QXPEDIECF (NUMPEDECF, CODFILIAL, QT, PTABELA, VLCUSTOREAL, "
                                      "VLCUSTOREP, VLCUSTOCONT, CUSTOFINEST, NUMSEQ, CODPROD, PVENDA, VLCUSTOFIN, "
                                      "CODICMTAB, PERCOM, TXVENDA) VALUES (%1, '1', 1, 0, 1.5, 2.5, 3.5, 4.5, %2)")
                           .arg(number)
                           .arg(QLatin1String(item)));
    }
    void addStock(const QByteArray& values) // "CODPROD, CUSTOFIN, CUSTOREAL, CUSTOREP, CUSTOCONT" of branch 1
    {
        store.Exec(QStringLiteral("INSERT INTO QXEST VALUES ('1', %1)").arg(QString::fromUtf8(values)));
    }
    void addComponent(qint64 sale, qint64 kit, qint64 component)
    {
        store.AddBasketRow({.numpedecf = sale, .codprod = kit, .codprodmp = component});
    }

    // Each sale from 1 to last, read by the cost-rule statement and by the computed rules: both fail,
    // or both give the same rows. How many failed; emptySales counts those without a row.
    int failingSales(qint64 last)
    {
        // Today's sales in the session's table of a period's sales, where a pass finds them.
        const QString today = StoreFixture::Today();
        for (const QString& statement : sql::PeriodSalesTableStatements())
            dados.dbLogin.Execute(statement);
        dados.dbLogin.Execute(QStringLiteral("DELETE FROM temp.NVX_VENDAS"));
        dados.dbLogin.FetchAll(sql::PeriodSalesStatement(SqlDialect::Sqlite),
                               {{QStringLiteral("DE"), today},
                                {QStringLiteral("ATE"), today},
                                {QStringLiteral("BLOCO"), std::int64_t{64}},
                                {QStringLiteral("PARTES"), std::int64_t{1}},
                                {QStringLiteral("PARTE"), std::int64_t{0}}});
        int failures = 0;
        for (qint64 number = 1; number <= last; ++number) {
            SCOPED_TRACE("sale " + std::to_string(number));
            const ResultSet place = dados.dbLogin.FetchAll(
                QStringLiteral("SELECT ROWID FROM temp.NVX_VENDAS WHERE NUMPEDECF = %1").arg(number), {});
            EXPECT_EQ(place.rows.size(), 1u);
            const std::int64_t at = place.rows.empty() ? 0 : std::get<std::int64_t>(place.rows.front().front());
            const BindVariables binds{{QStringLiteral("APOS"), at - 1}, {QStringLiteral("ATEVENDA"), at}};
            const Outcome statement = outcomeOf([&] {
                return withoutSaleNumber(dados.dbLogin.FetchAll(
                    sql::SaleCostRulesStatement(SqlDialect::Sqlite, sql::SaleScope::PeriodPass), binds));
            });
            const Outcome computed = outcomeOf([&] {
                return SaleCostRules(withoutSaleNumber(dados.dbLogin.FetchAll(
                    sql::SaleCostInputsStatement(SqlDialect::Sqlite, sql::SaleScope::PeriodPass), binds)));
            });
            // Where the statement fails, the stream reads the sale through it, which names the error.
            EXPECT_EQ(statement.error.isEmpty(), computed.error.isEmpty())
                << statement.error.toStdString() << computed.error.toStdString();
            if (statement.error.isEmpty()) {
                emptySales += statement.rows.rows.empty() ? 1 : 0;
                EXPECT_TRUE(sameRows(computed.rows, statement.rows)) << describe(computed.rows) << "\nagainst\n"
                                                                     << describe(statement.rows);
            } else {
                ++failures;
            }
        }
        return failures;
    }

    StoreFixture store;
    TdmDados dados;
    int emptySales = 0;
};

// Catalogue, stock and sales with the values a copy may hold: each sale shows one case.
TEST_F(SaleCostRulesTest, ComputedRulesGiveTheStatementsRowsValuesAndErrors)
{
    for (const auto& [code, type] : std::initializer_list<std::pair<qint64, const char*>>{{1, "PA"},
                                                                                          {2, "KT"},
                                                                                          {3, "CB"},
                                                                                          {4, "PA"},
                                                                                          {4, "KT"},
                                                                                          {7, "PA"},
                                                                                          {8, "KT"},
                                                                                          {9, "PA"},
                                                                                          {10, "PA"},
                                                                                          {11, "PA"},
                                                                                          {12, "PA"},
                                                                                          {20, "PA"},
                                                                                          {21, "PA"},
                                                                                          {22, "PA"}})
        store.AddProduct(code, QLatin1String(type));
    store.Exec(QStringLiteral("INSERT INTO QXPRODUT (CODPROD, TIPOMERC) VALUES (6, NULL)"));
    addStock("1, 1.1, 1.2, 1.3, 1.4");
    addStock("4, 4.5, 0.30000000000000004, NULL, 4");
    addStock("6, NULL, 6.25, 6, NULL");
    addStock("7, 7.1, 7.2, 7.3, 7.4");
    addStock("7, 7.5, 7.6, 7.7, 7.8"); // a second stock row
    addStock("8, 8, 8, 8, 8");
    addStock("8, 9, 9, 9, 9");
    addStock("9, '3.50', ' 2 ', '1e2', ''"); // numbers stored as text
    addStock("10, 1, 2, 'abc', 'x'");        // no number, where only the base is read
    addStock("11, 'abc', 1, 1, 1");
    addStock("12, 0.1, 0.2, 0.3, 0.4");
    addStock("20, 6.666666666666667, 0.2, 0.30000000000000004, 6.666666666666667");
    addStock("21, 171.66000000000003, 1e-7, 98765432109876.54, 171.66000000000003");
    addStock("22, 'abc', 1, 1, 1");

    addSale(1, {"1, 1, 10.5, 7.25, 17, 1.5, 3.65"});
    addSale(2, {"1, 99, 5, 1, 0, 0, 0", "2, 1, 6, 2, 0, 0, 0"}); // a product missing from QXPRODUT
    addSale(3, {"1, 4, 8, 3, 12, 0, 0"});                        // a product twice in QXPRODUT, once a kit
    addSale(4, {"1, 2, 7, 3, 10, 2, 1.65"});                     // a kit, its sums exact
    addComponent(4, 2, 20);
    addComponent(4, 2, 21);
    addComponent(4, 2, 12);
    addSale(5, {"1, 3, 9, 4, 0, 0, 0"}); // a basket product without components
    addSale(6, {"1, 6, 9, 4, 1, 1, 1"}); // no type: not a kit
    addSale(7, {"1, 7, 5, 1, 0, 0, 0"}); // ORA-01427
    addSale(8, {"1, 8, 5, 1, 0, 0, 0"}); // a kit's own second stock row is not read
    addComponent(8, 8, 20);
    addComponent(8, 8, 12);
    addSale(9, {"1, 1, 0, 1, 0, 0, 0"});        // ORA-01476
    addSale(10, {"1, 1, 0, NULL, 5, NULL, 0"}); // a zero price divides nothing
    addSale(11, {"1, 1, NULL, 1, 1, 1, 1", "2, 1, 5, 1, NULL, 1, 1", "3, 1, 5, 1, 1, 1, NULL",
                 "4, 6, 5, 1, 1, 1, 1"});                                          // NULLs in each input
    addSale(12, {"1, 1, '12.50', ' 7 ', '1e1', '', '.5'", "2, 9, 4, 1, 1, 1, 1"}); // numbers as text
    addSale(13, {"1, 1, 'abc', 1, 0, 0, 0"});                                      // ORA-01722
    addSale(14, {"1, 1, 5, 1, '1,5', 0, 0"});
    addSale(15, {"1, 11, 5, 1, 0, 0, 0"});
    addSale(16, {"1, 10, 5, 1, 0, 0, 0"});                                               // passed on as stored
    addSale(17, {"3, 12, 5, 1, 0, 0, 0", "1, 1, 5, 1, 0, 0, 0", "2, 4, 5, 1, 0, 0, 0"}); // ROWID order
    addSale(18, {"1, 1, 1e10, 1, 1e120, 0, 0"});                                         // ORA-01426
    addSale(19, {"1, 1, '12345678901234567890123456789012345678.9', '0.000000000000000000000000000000000000001', "
                 "'99999999999999999999999999999999999999', 0, '1e-130'"}); // 38 digits
    addSale(20, {"1, 1, 9223372036854775807, 9223372036854775807, 200, 0, 0", "2, 1, 8, 7.96, 0, 0, 0",
                 "3, 1, 8, 8.04, 0, 0, 0", "4, 1, -0.07, 0.01, 0, 0, 0"}); // beyond 64 bits; ties
    addSale(21, {"1, 2, 5, 1, 0, 0, 0"}); // a component's stock holds no number: the basket sum fails
    addComponent(21, 2, 22);
    addSale(22, {"1, 1, 5, 1, 0, 0, 0"}); // the same sum fails for a sale without a kit item
    addComponent(22, 2, 22);
    addSale(23, {"1, 1, 5, 1, 0, 0, 0"});
    store.Exec(QStringLiteral("UPDATE QXPEDIECF SET PVENDA = X'01' WHERE NUMPEDECF = 23"));
    // A basket sum of 18 digits, 178.326666666666697, and as much more as makes it the integer 179.
    addSale(24, {"1, 2, '0.673333333333303', 3, 100, 0, 0"});
    addComponent(24, 2, 20);
    addComponent(24, 2, 21);
    addSale(25, {"1, 1, NULL, 1, 0, 0, 'abc'"}); // ORA-01722 whatever the other operand
    const qint64 sales = 25;

    EXPECT_EQ(failingSales(sales), 10); // 7, 9, 13, 14, 15, 18, 21, 22, 23, 25
    EXPECT_EQ(emptySales, 0);

    // A sale of failing rows reports the statement's error (the first row's zero price before its
    // invalid number), and the period reads on past it.
    addSale(26, {"1, 1, 0, 1, 0, 0, 'abc'", "2, 7, 5, 1, 0, 0, 0"});
    addSale(27, {"1, 4, 5, 1, 0, 0, 0"});
    for (const int salesPerPass : {0, 2})
        expectPeriodReadsAsEachSale(dados.dbLogin, QDate::currentDate(), QDate::currentDate(), salesPerPass);
}

// Random inputs drawn from the edges: ties, 15 to 17 significant digits, 38 digits, 64-bit
// integers, the ends of NUMBER's range and beyond, numbers as text and texts that are none.
TEST_F(SaleCostRulesTest, RandomInputsAtTheEdgesGiveTheStatementsRowsAndErrors)
{
    const char* plain[] = {"0",
                           "1",
                           "-1",
                           "100",
                           "2.5",
                           "-0.005",
                           "0.125",
                           "7.96",
                           "0.1",
                           "0.30000000000000004",
                           "6.666666666666667",
                           "171.66000000000003",
                           "98765432109876.54",
                           "1e-7",
                           "'0.673333333333303'",
                           "' 12.5 '",
                           "'-.5'",
                           "'1e2'"};
    const char* edges[] = {"9007199254740993",
                           "9223372036854775807",
                           "-9223372036854775807",
                           "1e-130",
                           "1e125",
                           "9.99e125",
                           "1e300",
                           "'99999999999999999999999999999999999999'",
                           "'12345678901234567890123456789012345678.9'"};
    const char* others[] = {"NULL", "''", "'abc'", "'1,5'"};
    std::mt19937 random(20261221);
    auto pick = [&] {
        const std::uint32_t kind = random() % 32;
        if (kind == 0)
            return QLatin1String(others[random() % std::size(others)]);
        if (kind < 4)
            return QLatin1String(edges[random() % std::size(edges)]);
        return QLatin1String(plain[random() % std::size(plain)]);
    };
    for (const auto& [code, type] : std::initializer_list<std::pair<qint64, const char*>>{
             {1, "PA"}, {2, "KT"}, {3, "CB"}, {4, "PA"}, {4, "KT"}, {5, "PA"}, {7, "PA"}})
        store.AddProduct(code, QLatin1String(type));
    for (const qint64 code : {1, 2, 3, 4, 5, 7, 7})
        addStock(QStringLiteral("%1, %2, %3, %4, %5").arg(code).arg(pick(), pick(), pick(), pick()).toUtf8());
    const qint64 sales = 150;
    for (qint64 number = 1; number <= sales; ++number) {
        std::vector<QByteArray> items;
        for (std::uint32_t item = 0; item <= random() % 3; ++item)
            items.push_back(QStringLiteral("%1, %2, %3, %4, %5, %6, %7")
                                .arg(item + 1)
                                .arg(random() % 8)
                                .arg(pick(), pick(), pick(), pick(), pick())
                                .toUtf8());
        std::vector<const char*> texts;
        for (const QByteArray& item : items)
            texts.push_back(item.constData());
        addSale(number, texts);
        if (random() % 3 == 0)
            addComponent(number, 2, 1 + random() % 5);
    }
    const int failures = failingSales(sales);
    EXPECT_GT(failures, 0);
    EXPECT_LT(failures, sales);
}

// The demo stores, with their sprinkled divergences and kits, read by period as sale by sale.
TEST(SaleCostRulesDemo, DemoStoresReadByPeriodAsSaleBySale)
{
    for (const std::uint64_t seed : {1, 7, 23}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("store.db"));
        demo::DemoStoreOptions options;
        options.seed = seed;
        options.historyDays = 2;
        options.salesPerDay = 40;
        demo::WriteDemoStore(path, options);
        TdmDados dados;
        dados.dbLogin.Server = QStringLiteral("sqlite:") + path;
        dados.dbLogin.SetConnected(true);
        const QDate today = QDate::currentDate();
        expectPeriodReadsAsEachSale(dados.dbLogin, today.addDays(-2), today, 25);
    }
}

// One memo over rows that each change one input of the ones before, and over more rows than it
// holds: every row gets what it gets alone, and a row that fails fails again.
TEST(SaleCostRuleMemo, EveryRowGetsWhatItGetsAlone)
{
    // CODPROD, TIPOMERC, PRECO, CUSTO_COMPRA, IMP_EST, COMISSAO, IMP_FED, the four costs of the
    // routine, KIT, ROWS_FOUND and the four bases.
    const std::vector<DbValue> base = {
        std::int64_t{1}, QStringLiteral("PA"), 10.5, 3.0,  18.0, 2.0, 3.65, 7.25, 7.0, 6.0, 6.5,
        std::int64_t{0}, std::int64_t{1},      5.5,  5.25, 5.0,  4.75};
    const std::vector<std::pair<std::size_t, DbValue>> changes = {{0, std::int64_t{2}},
                                                                  {2, 11.5},
                                                                  {2, QStringLiteral("abc")},
                                                                  {4, 12.0},
                                                                  {5, 0.0},
                                                                  {6, std::int64_t{4}},
                                                                  {7, 8.0},
                                                                  {11, std::int64_t{1}},
                                                                  {12, std::int64_t{0}},
                                                                  {12, std::int64_t{2}},
                                                                  {13, 6.5},
                                                                  {14, 6.25},
                                                                  {15, 4.0},
                                                                  {16, 4.0}};
    auto setOf = [](const std::vector<DbValue>& row) {
        ResultSet set;
        for (std::size_t c = 0; c < row.size(); ++c)
            set.columns.push_back({QStringLiteral("C%1").arg(c), ColumnType::Untyped, {}});
        set.rows = {row};
        return set;
    };
    CostRuleMemo memo;
    auto expectAsAlone = [&](const std::vector<DbValue>& row) {
        const Outcome alone = outcomeOf([&] { return SaleCostRules(setOf(row)); });
        const Outcome remembered = outcomeOf([&] { return SaleCostRules(setOf(row), memo); });
        EXPECT_EQ(remembered.error, alone.error);
        EXPECT_TRUE(sameRows(remembered.rows, alone.rows)) << describe(remembered.rows) << "\nalone\n"
                                                           << describe(alone.rows);
        return alone;
    };
    const Outcome first = expectAsAlone(base);
    for (const auto& [column, value] : changes) {
        SCOPED_TRACE("column " + std::to_string(column) + ", " + describe(value));
        std::vector<DbValue> changed = base;
        changed[column] = value;
        for (int twice = 0; twice < 2; ++twice) {
            const Outcome outcome = expectAsAlone(changed);
            EXPECT_TRUE(!outcome.error.isEmpty() || outcome.rows.rows != first.rows.rows);
            expectAsAlone(base);
        }
    }
    for (int price = 0; price < 3000; ++price) {
        std::vector<DbValue> row = base;
        row[2] = 1.0 + price / 8.0;
        expectAsAlone(row);
    }
    expectAsAlone(base);
}

} // namespace
