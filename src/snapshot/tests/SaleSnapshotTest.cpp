/*
 * Loads and releases a sale snapshot over a test store, then checks which record sets are open,
 * which queries ran, and how the messages and the basket flag came out. The session gets its
 * connection from a factory that wraps it, so the SQL passing through lands in one list, which the
 * fixture turns back into query names. A test fills the store first and then calls the fixture's
 * load(), which connects when nothing has connected yet. The parameterised test at the end works
 * without the recording and checks which stored dates count as today.
 */
#include "SnapshotTestSupport.h"

#include "snapshot/SaleSelection.h"
#include "snapshot/SaleSnapshot.h"

#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// Passes every statement on to the store and notes it.
class RecordingConnection final : public DbConnection {
public:
    // Owns the wrapped connection but only refers to the list, so the list must still exist
    // whenever a statement runs through here.
    RecordingConnection(std::unique_ptr<DbConnection> inner, QStringList& log) : inner_(std::move(inner)), log_(log) {}
    SqlDialect Dialect() const override { return inner_->Dialect(); }
    ResultSet Execute(const QString& sql) override
    {
        // Noted before it runs, so a statement that throws is in the list too.
        log_.append(sql);
        return inner_->Execute(sql);
    }
    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) override
    {
        log_.append(sql);
        return inner_->OpenCursor(sql, binds);
    }

private:
    std::unique_ptr<DbConnection> inner_;
    QStringList& log_;
};

class SaleSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A global that outlives the fixture: without this reset, a value left by one test would
        // reach the next in the same process.
        DadosConsolidados = false;
        dados.dbLogin.SetConnectionFactory(
            [this](const QString& server, const QString& user, const GuardedSecret& password) {
                return std::make_unique<RecordingConnection>(OpenConnection(server, user, password), statements);
            });
    }

    SnapshotLoad::Outcome load()
    {
        if (!dados.dbLogin.Connected())
            ConnectTo(dados, store);
        // Cleared after connecting, so that statements run while the connection is set up do not
        // count as the load's.
        statements.clear();
        const SnapshotLoad result = LoadSaleSnapshot(dados);
        // A failure's text is kept for the test to examine; the other two outcomes must come
        // without one.
        if (result.outcome == SnapshotLoad::Outcome::Failed)
            messages.append(result.message);
        else
            EXPECT_EQ(result.message, QString());
        return result.outcome;
    }

    void release()
    {
        if (const std::optional<QString> failure = ReleaseSaleSnapshot(dados))
            messages.append(*failure);
    }

    static constexpr auto kLoaded = SnapshotLoad::Outcome::Loaded;
    static constexpr auto kNoSale = SnapshotLoad::Outcome::NoSale;
    static constexpr auto kFailed = SnapshotLoad::Outcome::Failed;

    // The queries that ran since the last load began, by name.
    QStringList queriesRun() const
    {
        // Follows the order of the log, not of the pointers below. The log holds SQL as it reached
        // the connection, so a query's text goes through PrepareStatementText before the two are
        // compared. A statement that matches none of the five queries is left out.
        QStringList names;
        for (const QString& sql : statements) {
            for (const Query* query : {&dados.qryQXPEDCECF, &dados.qryQXPRESTECF, &dados.qryCMV, &dados.qryQXPEDIECF,
                                       &dados.qryQXPEDIECFCESTA}) {
                if (PrepareStatementText(query->SQL(SqlDialect::Sqlite)) == sql)
                    names.append(query->Name());
            }
        }
        return names;
    }

    std::vector<bool> active() const
    {
        // Listed in the order the load opens them, so a load that stops halfway shows as a run of
        // true followed by false.
        return {dados.cdsQXPEDCECF.Active(), dados.cdsQXPEDIECF.Active(), dados.cdsQXPEDIECFCESTA.Active(),
                dados.cdsCMV.Active(), dados.cdsQXPRESTECF.Active()};
    }

    // Today's sale 7: two items, the first a kit with one component.
    void addSale(double pvenda = 10)
    {
        // The receivable below is tied to the sale by the coupon number 70, not by the sale number
        // 7.
        store.AddHeader({.numpedecf = 7, .numcupom = 70});
        store.AddProduct(10, QStringLiteral("KT"));
        store.AddProduct(20, QStringLiteral("PA"));
        store.AddItem({.numpedecf = 7, .numseq = 1, .codprod = 10, .pvenda = pvenda});
        store.AddItem({.numpedecf = 7, .numseq = 2, .codprod = 20, .pvenda = pvenda});
        store.AddBasketRow({.numpedecf = 7, .numseq = 1, .codprod = 10, .codprodmp = 30});
        store.AddStock({.codprod = 20, .custofin = 1});
        store.AddReceivable(70, 20);
    }

    // The order of loading, which differs from the order in which the data module declares its
    // queries: the receivables come last here.
    const QStringList allFive{QStringLiteral("qryQXPEDCECF"), QStringLiteral("qryQXPEDIECF"),
                              QStringLiteral("qryQXPEDIECFCESTA"), QStringLiteral("qryCMV"),
                              QStringLiteral("qryQXPRESTECF")};
    const std::vector<bool> allOpen{true, true, true, true, true};
    const std::vector<bool> allClosed{false, false, false, false, false};

    // Declared before dados and so destroyed after it: the session goes away while the store still
    // exists.
    StoreFixture store;
    TdmDados dados;
    QStringList statements;
    QStringList messages;
};

TEST_F(SaleSnapshot, LoadOpensTheFiveInOrderAndASecondLoadRunsNoQuery)
{
    addSale();
    ASSERT_EQ(load(), kLoaded);
    EXPECT_EQ(queriesRun(), allFive);
    EXPECT_EQ(active(), allOpen);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(dados.BasketFlag());
    for (RecordSet* set :
         {&dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF, &dados.cdsQXPEDIECFCESTA, &dados.cdsCMV, &dados.cdsQXPRESTECF})
        EXPECT_FALSE(set->Eof()) << set->Name().toStdString();

    // A newer sale and a moved cursor: the held rows and the cursor stay, the flag is set again.
    dados.cdsQXPEDIECF.Next();
    // Turned off by hand, so the flag expected to be on below can only come from the second load.
    dados.SetBasketFlag(false);
    // Sale 8 has no items: had the load read it, the item count below would be 0 instead of 2.
    store.AddHeader({.numpedecf = 8});
    ASSERT_EQ(load(), kLoaded);
    EXPECT_TRUE(queriesRun().isEmpty());
    EXPECT_TRUE(dados.BasketFlag());
    EXPECT_EQ(dados.cdsQXPEDIECF.FieldByName(QStringLiteral("NUMSEQ")).AsFloat(), 2);
    EXPECT_EQ(dados.cdsQXPEDIECF.RecordCount(), 2);
}

TEST_F(SaleSnapshot, NoSaleTodayClosesTheHeaderAgainAndLeavesTheBasketFlag)
{
    // On beforehand, so that a load which cleared it would show. The flag follows the opening of
    // the basket, and this load stops at the header.
    dados.SetBasketFlag(true);
    EXPECT_EQ(load(), kNoSale);
    EXPECT_EQ(queriesRun(), QStringList{QStringLiteral("qryQXPEDCECF")});
    EXPECT_EQ(active(), allClosed);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(dados.BasketFlag());

    // Works only because the empty header was closed: had it stayed open, the next load would take
    // it as already read and miss the new sale.
    addSale();
    EXPECT_EQ(load(), kLoaded);
    EXPECT_EQ(queriesRun(), allFive);
}

TEST_F(SaleSnapshot, ASaleWithoutBasketRowsClearsTheFlag)
{
    // A header alone is enough for a loaded sale. The basket set opens with no rows, and its
    // AfterOpen handler turns the flag off.
    store.AddHeader({.numpedecf = 7});
    dados.SetBasketFlag(true);
    ASSERT_EQ(load(), kLoaded);
    EXPECT_TRUE(dados.cdsQXPEDIECFCESTA.Active());
    EXPECT_TRUE(dados.cdsQXPEDIECFCESTA.Eof());
    EXPECT_FALSE(dados.BasketFlag());
}

TEST_F(SaleSnapshot, AnErrorOnTheCostRulesKeepsTheFirstThreeAndALaterLoadRunsTheRest)
{
    addSale(0); // a price of 0 divides the margin by zero
    ASSERT_EQ(load(), kFailed);
    ASSERT_EQ(messages.size(), 1);
    // The store reports the division by zero with Oracle's error code.
    EXPECT_TRUE(messages.first().contains(QStringLiteral("ORA-01476"))) << messages.first().toStdString();
    // Header, items and basket stay open; the cost rules failed, and the receivables after them
    // were not opened. The basket had already opened with its one row, hence the flag below.
    EXPECT_EQ(active(), (std::vector<bool>{true, true, true, false, false}));
    EXPECT_TRUE(dados.BasketFlag());

    // With a price of 5 the division works. The retry goes on from the failed query and does not
    // read the three open sets again.
    store.Exec(QStringLiteral("UPDATE QXPEDIECF SET PVENDA = 5"));
    ASSERT_EQ(load(), kLoaded);
    EXPECT_EQ(queriesRun(), (QStringList{QStringLiteral("qryCMV"), QStringLiteral("qryQXPRESTECF")}));
    EXPECT_EQ(active(), allOpen);
}

TEST_F(SaleSnapshot, AnErrorBeforeTheBasketLeavesTheFlagAsItWas)
{
    addSale();
    // The header still opens and the items fail, so the basket is not reached. Its row in the
    // store would have turned the flag on, which is why the test starts with the flag off.
    store.Exec(QStringLiteral("DROP TABLE QXPEDIECF"));
    dados.SetBasketFlag(false);
    EXPECT_EQ(load(), kFailed);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("QXPEDIECF"))) << messages.first().toStdString();
    EXPECT_EQ(active(), (std::vector<bool>{true, false, false, false, false}));
    EXPECT_FALSE(dados.BasketFlag());
}

TEST_F(SaleSnapshot, ReleaseClosesAllAndClearsTheConsolidatedFlag)
{
    addSale();
    ASSERT_EQ(load(), kLoaded);
    // Set by hand, since no validation runs in this test.
    DadosConsolidados = true;
    release();
    EXPECT_EQ(active(), allClosed);
    EXPECT_FALSE(DadosConsolidados);
    EXPECT_TRUE(dados.BasketFlag()); // Clear turns it off, not the release
    EXPECT_TRUE(messages.isEmpty());

    ASSERT_EQ(load(), kLoaded);
    EXPECT_EQ(queriesRun(), allFive);
}

// Rows read elsewhere (a sale chosen by its number) serve one load; after the release the next load
// reads the statements again, today's latest sale, as the window's Limpar and Executar do after a
// sale was loaded from the Auditoria tab.
TEST_F(SaleSnapshot, RowsHandedOverServeOneLoadAndTheQueriesReadAgainAfterTheRelease)
{
    addSale();
    // Sale 3 is dated years back and has no items: the query for today cannot pick it, and an
    // empty item set tells it from sale 7, which has two.
    store.AddHeader({.data = QStringLiteral("2020-01-02"), .numpedecf = 3, .numcupom = 30});
    // Connected here because the stream needs the session before load() would open it.
    ConnectTo(dados, store);
    SaleRows rows;
    {
        // The inner block ends the stream before the load uses the same session.
        SaleStream stream(dados.dbLogin, 3);
        ASSERT_TRUE(stream.Next(rows));
    }
    ProvideSaleRows(dados, rows);
    ASSERT_EQ(load(), kLoaded);
    EXPECT_TRUE(queriesRun().isEmpty());
    // Empty as sale 3 is, so the rows handed over were used and not those of sale 7.
    EXPECT_TRUE(dados.cdsQXPEDIECF.IsEmpty());
    release();

    ASSERT_EQ(load(), kLoaded);
    EXPECT_EQ(queriesRun(), allFive);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(dados.cdsQXPEDIECF.RecordCount(), 2);
}

// A copy keeps DATA in one of several forms, in a TEXT column or in one typed DATE (numeric
// affinity): in each, today's midnight is today's sale, and the same day at another time or
// yesterday's midnight are not, as on Oracle.
struct DateForm {
    const char* name;
    const char* columnType;
    const char* format; // a SQL expression of %1, the day as 'YYYY-MM-DD', and %2, the hour as 'HH'
};

class TodayInEveryDateForm : public ::testing::TestWithParam<DateForm> {};

TEST_P(TodayInEveryDateForm, FindsOnlyTheSaleAtTodaysMidnight)
{
    const DateForm& form = GetParam();
    StoreFixture store;
    // The index goes first because SQLite refuses to drop a column that an index uses. The column
    // is then added again with the form's own type, which decides its affinity.
    store.Exec(QStringLiteral("DROP INDEX QXPEDCECF_DATA; ALTER TABLE QXPEDCECF DROP COLUMN DATA;"
                              " ALTER TABLE QXPEDCECF ADD COLUMN DATA %1;")
                   .arg(QString::fromUtf8(form.columnType)));
    struct Sale {
        qint64 numpedecf;
        int daysAgo;
        const char* hour;
    };
    // Today at midnight, yesterday at midnight, and today at 08:00; only sale 7 may be found.
    for (const Sale sale : {Sale{7, 0, "00"}, Sale{8, 1, "00"}, Sale{9, 0, "08"}}) {
        // The sale number also serves as coupon, total and product code, so a value read back
        // names the sale it came from.
        store.AddHeader({.numpedecf = sale.numpedecf, .numcupom = sale.numpedecf, .vltotal = double(sale.numpedecf)});
        store.AddItem({.numpedecf = sale.numpedecf, .codprod = sale.numpedecf, .pvenda = 1});
        store.AddProduct(sale.numpedecf, QStringLiteral("PA"));
        // SQLite works out the day in local time when the UPDATE runs.
        const QString day = QStringLiteral("date('now', 'localtime', '-%1 days')").arg(sale.daysAgo);
        // The inner arg() fills the day and the hour in one pass, wherever they occur in the form.
        // For sale 9 under DateTeeTime, DATA becomes today's date || 'T' || '08' || ':00:00'.
        store.Exec(
            QStringLiteral("UPDATE QXPEDCECF SET DATA = %1 WHERE NUMPEDECF = %2")
                .arg(QString::fromUtf8(form.format).arg(day, QStringLiteral("'%1'").arg(QLatin1String(sale.hour))))
                .arg(sale.numpedecf));
    }
    // Belongs to coupon 7 alone, so the value 5 shows that the receivables follow the sale found.
    store.AddReceivable(7, 5);

    TdmDados dados;
    ConnectTo(dados, store);
    const SnapshotLoad load = LoadSaleSnapshot(dados);
    ASSERT_TRUE(load.Loaded()) << load.message.toStdString();
    // Whole lists are compared, so a row from sale 8 or 9 fails the test even when sale 7 is there
    // too.
    EXPECT_EQ(NumbersOf(dados.cdsQXPEDCECF, QStringLiteral("VLTOTAL")), (std::vector<std::optional<double>>{7}));
    EXPECT_EQ(NumbersOf(dados.cdsQXPEDIECF, QStringLiteral("CODPROD")), (std::vector<std::optional<double>>{7}));
    EXPECT_EQ(NumbersOf(dados.cdsCMV, QStringLiteral("CODPROD")), (std::vector<std::optional<double>>{7}));
    EXPECT_EQ(NumbersOf(dados.cdsQXPRESTECF, QStringLiteral("VALOR")), (std::vector<std::optional<double>>{5}));
}

// The first form writes a bare day for midnight and adds the time for other hours. Julian days
// begin at noon, so in the last two forms a midnight is a number ending in .5. The names become
// part of the test names, where GoogleTest accepts no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Forms, TodayInEveryDateForm,
    ::testing::Values(DateForm{"Date", "TEXT", "CASE %2 WHEN '00' THEN %1 ELSE %1 || ' ' || %2 || ':00:00' END"},
                      DateForm{"DateAndTime", "TEXT", "%1 || ' ' || %2 || ':00:00'"},
                      DateForm{"DateAndTimeWithFraction", "TEXT", "%1 || ' ' || %2 || ':00:00.000'"},
                      DateForm{"DateTeeTime", "TEXT", "%1 || 'T' || %2 || ':00:00'"},
                      DateForm{"DateTeeTimeWithFraction", "DATE", "%1 || 'T' || %2 || ':00:00.000000'"},
                      DateForm{"JulianDayNumber", "DATE", "julianday(%1 || ' ' || %2 || ':00:00')"},
                      DateForm{"JulianDayNumberAsText", "TEXT", "julianday(%1 || ' ' || %2 || ':00:00')"}),
    [](const ::testing::TestParamInfo<DateForm>& info) { return std::string(info.param.name); });

} // namespace
