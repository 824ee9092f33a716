#include "SnapshotTestSupport.h"

#include "platform/oracle/OracleConnection.h"
#include "platform/system/Error.h"
#include "platform/tests/ocistandin/OciStandinControl.h"
#include "snapshot/SaleSelection.h"
#include "snapshot/SaleSnapshot.h"

#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Numbers = std::vector<std::optional<double>>;

std::vector<qint64> salesOf(SaleStream& stream)
{
    std::vector<qint64> numbers;
    SaleRows sale;
    while (stream.Next(sale))
        numbers.push_back(sale.identity.numpedecf);
    return numbers;
}

// A column of a sale's result, by name.
Numbers column(const ColumnRows& rows, const char* name)
{
    const ResultSet result = RowsOf(rows);
    std::size_t index = 0;
    while (index < result.columns.size() && result.columns[index].name != QLatin1String(name))
        ++index;
    EXPECT_LT(index, result.columns.size()) << name;
    Numbers values;
    for (const std::vector<DbValue>& row : result.rows) {
        const DbValue& v = row.at(index);
        if (const auto* i = std::get_if<std::int64_t>(&v))
            values.push_back(static_cast<double>(*i));
        else if (const auto* d = std::get_if<double>(&v))
            values.push_back(*d);
        else
            values.push_back(std::nullopt);
    }
    return values;
}

class SaleSelection : public ::testing::Test {
protected:
    void SetUp() override { ConnectTo(dados, store); }

    // A sale of one item of the product, with its own receivable.
    void addSale(qint64 number, qint64 coupon, const QString& day, double total)
    {
        store.AddHeader({.data = day, .numpedecf = number, .numcupom = coupon, .vltotal = total});
        store.AddItem({.numpedecf = number, .codprod = 1, .vlsubtotitem = total, .pvenda = total});
        store.AddReceivable(coupon, total);
    }

    // A plain product, a kit and a product twice in QXPRODUT, their stock rows and a component's.
    void addCatalogue()
    {
        store.AddProduct(1, QStringLiteral("PA"));
        store.AddProduct(2, QStringLiteral("KT"));
        store.AddProduct(3, QStringLiteral("PA"));
        store.AddProduct(3, QStringLiteral("PA")); // twice in QXPRODUT
        store.AddStock({.codprod = 1, .custofin = 1.1, .custoreal = 1.2, .custorep = 1.3, .custocont = 1.4});
        store.AddStock({.codprod = 3, .custofin = 3.1, .custoreal = 3.2, .custorep = 3.3, .custocont = std::nullopt});
        store.AddStock({.codprod = 4, .custofin = 4.1, .custoreal = 4.2, .custorep = 4.3, .custocont = 4.4});
    }

    StoreFixture store;
    TdmDados dados;
};

TEST_F(SaleSelection, OneSaleIsReadAsTheFiveStatementsReadTheLatestEvenWhenItIsNotTheLatest)
{
    store.AddProduct(1, QStringLiteral("PA"));
    store.AddStock({.custofin = 3});
    addSale(7, 70, StoreFixture::Today(), 70);
    // Sale 5: two header rows, one of them dated yesterday; its greatest coupon is 51.
    store.AddHeader({.numpedecf = 5, .numcupom = 50, .vltotal = 50, .numcaixafiscal = 2});
    store.AddHeader(
        {.data = StoreFixture::DaysAgo(1), .numpedecf = 5, .numcupom = 51, .vltotal = 51, .numcaixafiscal = 3});
    store.AddItem({.numpedecf = 5, .numseq = 2, .codprod = 1, .vlsubtotitem = 20, .pvenda = 20});
    store.AddItem({.numpedecf = 5, .numseq = 1, .codprod = 1, .vlsubtotitem = 10, .pvenda = 10});
    store.AddReceivable(50, 1);
    store.AddReceivable(51, 2.5);
    store.AddReceivable(51, 2.5);

    SaleStream stream(dados.dbLogin, 5);
    SaleRows sale;
    ASSERT_TRUE(stream.Next(sale));
    EXPECT_EQ(sale.identity.numpedecf, 5);
    EXPECT_EQ(sale.identity.numcupom, 51);
    EXPECT_EQ(sale.identity.numcaixafiscal, 3);
    EXPECT_EQ(sale.identity.data, QDate::currentDate().addDays(-1));
    EXPECT_EQ(column(sale.header, "VLTOTAL"), (Numbers{50, 51}));
    EXPECT_EQ(column(sale.header, "ID"), (Numbers{1, 2}));
    EXPECT_EQ(column(sale.items, "NUMSEQ"), (Numbers{2, 1}));
    EXPECT_EQ(column(sale.items, "DADOSID"), (Numbers{1, 2}));
    EXPECT_EQ(column(sale.costRules, "CMV_FIN"), (Numbers{3, 3}));
    EXPECT_EQ(column(sale.receivables, "VALOR"), (Numbers{5}));
    EXPECT_FALSE(stream.Next(sale));

    // The record sets take these rows as they take the statements' rows; the checks read them.
    ProvideSaleRows(dados, sale);
    ASSERT_TRUE(LoadSaleSnapshot(dados).Loaded());
    EXPECT_EQ(NumbersOf(dados.cdsQXPEDIECF, QStringLiteral("VLSUBTOTITEM")), (Numbers{20, 10}));
    EXPECT_EQ(dados.cdsQXPRESTECF.FieldByName(QStringLiteral("ID")).AsString(), QStringLiteral("1"));

    SaleStream missing(dados.dbLogin, 6);
    EXPECT_TRUE(salesOf(missing).empty());
}

// A sale of more items than a column's first chunk whose last item cannot be loaded fails as a
// whole with that item's error, read alone (as --sale N and the window's double-click read it) or
// inside a period, whose next sale is read on; no record set keeps any of its rows.
TEST(SaleSelectionLargeSale, ItsLastItemsErrorIsTheSalesAloneAndInAPeriod)
{
    const struct {
        const char* change; // of the last item
        const char* error;  // %1: the store's file
    } cases[] = {
        {"QT = 'dois'", "cdsQXPEDIECF: tipo incompatível no campo 'QT': esperado Float, encontrado String"},
        {"VLCUSTOFIN = X'01'", "A coluna VLCUSTOFIN da loja %1 contém dados binários (BLOB), que não podem ser lidos."},
        {"PVENDA = 0", "ORA-01476: divisor is equal to zero"},
        {"CODPROD = 2", "cdsCMV: o valor 'ABC' do campo 'TIPOMERC' passa dos seus 2 caracteres"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        StoreFixture store;
        store.AddProduct(1, QStringLiteral("PA"));
        store.AddProduct(2, QStringLiteral("ABC"));
        store.AddStock({.custofin = 3});
        store.AddStock({.codprod = 2, .custofin = 3});
        for (const qint64 sale : {40, 41}) {
            store.AddHeader({.numpedecf = sale, .numcupom = sale * 10, .vltotal = 10});
            store.AddItem({.numpedecf = sale, .codprod = 1, .vlsubtotitem = 10, .pvenda = 10});
            store.AddReceivable(sale * 10, 10);
        }
        store.Exec(QStringLiteral("WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 19999)\n"
                                  "INSERT INTO QXPEDIECF SELECT Q.* FROM QXPEDIECF Q, N WHERE Q.NUMPEDECF = 40"));
        store.Exec(QStringLiteral("UPDATE QXPEDIECF SET %1 WHERE ROWID = (SELECT MAX(ROWID) FROM QXPEDIECF "
                                  "WHERE NUMPEDECF = 40)")
                       .arg(QString::fromUtf8(c.change)));
        const QString error = QString::fromUtf8(c.error).arg(store.Path());
        TdmDados dados;
        ConnectTo(dados, store);
        auto loaded = [&dados](SaleRows& sale) {
            ProvideSaleRows(dados, sale);
            const SnapshotLoad load = LoadSaleSnapshot(dados);
            return load.Loaded() ? QString() : load.message;
        };
        auto closeAll = [&dados] {
            for (RecordSet* set : {&dados.cdsQXPEDCECF, &dados.cdsQXPEDIECF, &dados.cdsQXPEDIECFCESTA, &dados.cdsCMV,
                                   &dados.cdsQXPRESTECF})
                set->Close();
        };

        QString alone;
        try {
            SaleStream stream(dados.dbLogin, 40);
            SaleRows sale;
            ASSERT_TRUE(stream.Next(sale));
            alone = loaded(sale);
        } catch (const SaleRowsError& e) {
            alone = e.message();
        }
        EXPECT_EQ(alone, error);
        // The set whose binding failed, and the cost rules after the items, are not open.
        for (RecordSet* set : {&dados.cdsQXPEDIECF, &dados.cdsCMV})
            if (set == &dados.cdsCMV || error.startsWith(set->Name())) {
                EXPECT_TRUE(!set->Active() && set->RecordCount() == 0) << set->Name().toStdString();
            }
        closeAll();

        SaleStream period(dados.dbLogin, PeriodPart{QDate::currentDate(), QDate::currentDate()});
        SaleRows sale;
        QString inPeriod;
        try {
            ASSERT_TRUE(period.Next(sale));
            inPeriod = loaded(sale);
        } catch (const SaleRowsError& e) {
            inPeriod = e.message();
        }
        EXPECT_EQ(sale.identity.numpedecf, 40);
        EXPECT_EQ(inPeriod, error);
        closeAll();
        ASSERT_TRUE(period.Next(sale));
        EXPECT_EQ(sale.identity.numpedecf, 41);
        EXPECT_EQ(loaded(sale), QString());
        EXPECT_EQ(dados.cdsQXPEDIECF.RecordCount(), 1);
        closeAll();
    }
}

// The sale statements give the latest sale of today exactly the rows of the five statements,
// baskets, kits, repeated components and missing products included.
TEST_F(SaleSelection, TheLatestSaleReadsTheSameRowsAsTheFiveStatements)
{
    addCatalogue();
    for (qint64 sale : {8, 9}) {
        store.AddHeader({.numpedecf = sale, .numcupom = sale * 10, .vltotal = 10.0 * sale});
        store.AddItem({.numpedecf = sale, .numseq = 1, .codprod = 1, .pvenda = 5, .codicmtab = 17, .percom = 1.5});
        store.AddItem({.numpedecf = sale, .numseq = 2, .codprod = 2, .pvenda = 7, .txvenda = 3.65});
        store.AddItem({.numpedecf = sale, .numseq = 3, .codprod = 3, .pvenda = 2});
        store.AddItem({.numpedecf = sale, .numseq = 4, .codprod = 99, .pvenda = 2}); // no product
        store.AddBasketRow({.numpedecf = sale, .numseq = 2, .codprod = 2, .codprodmp = 3});
        store.AddBasketRow({.numpedecf = sale, .numseq = 2, .codprod = 2, .codprodmp = 4, .qtmp = 2});
        store.AddReceivable(sale * 10, 10.0 * sale);
    }
    store.AddHeader({.numpedecf = 9, .numcupom = 95});
    store.AddReceivable(95, 0.5);

    SaleStream stream(dados.dbLogin, 9);
    SaleRows sale;
    ASSERT_TRUE(stream.Next(sale));
    const struct {
        Query& query;
        const ResultSet rows;
    } pairs[] = {{dados.qryQXPEDCECF, RowsOf(sale.header)},
                 {dados.qryQXPEDIECF, RowsOf(sale.items)},
                 {dados.qryQXPEDIECFCESTA, RowsOf(sale.basket)},
                 {dados.qryCMV, RowsOf(sale.costRules)},
                 {dados.qryQXPRESTECF, RowsOf(sale.receivables)}};
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.query.Name().toStdString());
        const ResultSet expected = pair.query.Open();
        ASSERT_EQ(pair.rows.columns.size(), expected.columns.size());
        for (std::size_t c = 0; c < expected.columns.size(); ++c)
            EXPECT_EQ(pair.rows.columns[c].name, expected.columns[c].name);
        EXPECT_EQ(pair.rows.rows, expected.rows);
    }
    // Items 1 and 2 once, item 3 for each of its two product rows and two basket rows of any sale, item 99 never.
    EXPECT_EQ(sale.costRules.RowCount(), 6u);
}

// Inside a period a sale's items and cost rules are read by one statement: each sale still has
// exactly the rows it has read alone, its items once however many rows of cost inputs they make
// (components repeated, a product twice in QXPRODUT, a product missing, every product missing, no
// items), its kits' bases its own basket sums, which it may not have. Loaded sale after sale into
// record sets that hand their emptied columns back, each sale's record sets hold what a data module
// of their own loads for the sale alone.
TEST_F(SaleSelection, APeriodGivesEachSaleTheItemsAndCostRulesItHasAlone)
{
    addCatalogue();
    const QString day = QDate::currentDate().toString(Qt::ISODate);
    for (qint64 sale : {8, 9, 10, 11, 12}) {
        store.AddHeader({.data = day, .numpedecf = sale, .numcupom = sale * 10, .vltotal = 10.0 * sale});
        store.AddReceivable(sale * 10, 10.0 * sale);
    }
    for (qint64 sale : {8, 9}) {
        store.AddItem({.numpedecf = sale, .numseq = 1, .codprod = 1, .pvenda = 5, .codicmtab = 17, .percom = 1.5});
        store.AddItem({.numpedecf = sale, .numseq = 2, .codprod = 2, .pvenda = 7, .txvenda = 3.65});
        store.AddItem({.numpedecf = sale, .numseq = 3, .codprod = 3, .pvenda = 2});
        store.AddItem({.numpedecf = sale, .numseq = 4, .codprod = 99, .pvenda = 2}); // no product
        store.AddItem({.numpedecf = sale, .numseq = 5, .codprod = 3, .pvenda = 2.5});
        store.AddBasketRow({.numpedecf = sale, .numseq = 2, .codprod = 2, .codprodmp = 3});
        store.AddBasketRow({.numpedecf = sale, .numseq = 2, .codprod = 2, .codprodmp = 4, .qtmp = 2});
    }
    store.AddItem({.numpedecf = 10, .numseq = 1, .codprod = 98, .pvenda = 1}); // every product missing
    store.AddItem({.numpedecf = 10, .numseq = 2, .codprod = 97, .pvenda = 1});
    store.AddItem({.numpedecf = 12, .numseq = 1, .codprod = 3, .pvenda = 4}); // 11 has no items
    store.AddItem({.numpedecf = 12, .numseq = 2, .codprod = 2, .pvenda = 6}); // a kit without a basket

    // Every field of every row of the five record sets, as text.
    auto loadedRows = [](TdmDados& data) {
        QStringList rows;
        for (RecordSet* set :
             {&data.cdsQXPEDCECF, &data.cdsQXPEDIECF, &data.cdsQXPEDIECFCESTA, &data.cdsCMV, &data.cdsQXPRESTECF}) {
            rows << set->Name();
            for (int r = 0; r < set->RecordCount(); ++r) {
                QStringList values;
                for (const Field& field : set->Fields())
                    values << field.DisplayTextAt(static_cast<std::size_t>(r), QStringLiteral("."));
                rows << values.join(u'|');
            }
        }
        return rows;
    };
    TdmDados alone;
    ConnectTo(alone, store);
    SaleStream period(dados.dbLogin, PeriodPart{QDate::currentDate(), QDate::currentDate()});
    SaleRows sale;
    std::vector<qint64> read;
    while (period.Next(sale)) {
        const qint64 number = sale.identity.numpedecf;
        SCOPED_TRACE(number);
        read.push_back(number);
        SaleStream one(alone.dbLogin, number);
        SaleRows expected;
        ASSERT_TRUE(one.Next(expected));
        EXPECT_EQ(RowsOf(sale.header).rows, RowsOf(expected.header).rows);
        EXPECT_EQ(RowsOf(sale.items).rows, RowsOf(expected.items).rows);
        EXPECT_EQ(RowsOf(sale.basket).rows, RowsOf(expected.basket).rows);
        EXPECT_EQ(RowsOf(sale.costRules).rows, RowsOf(expected.costRules).rows);
        EXPECT_EQ(RowsOf(sale.receivables).rows, RowsOf(expected.receivables).rows);

        ProvideSaleRows(dados, sale);
        ASSERT_TRUE(LoadSaleSnapshot(dados).Loaded());
        ProvideSaleRows(alone, expected);
        ASSERT_TRUE(LoadSaleSnapshot(alone).Loaded());
        EXPECT_EQ(loadedRows(dados), loadedRows(alone));
        ASSERT_TRUE(!ReleaseSaleSnapshot(dados) && !ReleaseSaleSnapshot(alone));
        // What the record sets hand back is empty, whatever it held.
        EXPECT_EQ(sale.items.RowCount(), 0u);
    }
    EXPECT_EQ(read, (std::vector<qint64>{8, 9, 10, 11, 12}));
}

TEST_F(SaleSelection, APeriodReadsEverySaleDatedInItInNumberOrderAcrossMidnight)
{
    store.AddProduct(1, QStringLiteral("PA"));
    const QDate first(2026, 3, 10);
    auto at = [&](int days, const char* time) {
        return first.addDays(days).toString(Qt::ISODate) + QLatin1String(time);
    };
    addSale(40, 400, at(-1, " 23:59:59"), 1); // the evening before
    addSale(12, 120, at(0, ""), 2);
    addSale(30, 300, at(0, " 23:59:59"), 3);
    addSale(20, 200, at(1, "T00:00:00"), 4); // just after midnight
    addSale(25, 250, at(1, " 18:30:00.250"), 5);
    addSale(10, 100, at(2, " 00:00:00"), 6); // the day after
    store.AddHeader({.data = at(1, ""), .numpedecf = 12, .numcupom = 121});

    SaleStream period(dados.dbLogin, PeriodPart{first, first.addDays(1)});
    SaleRows sale;
    std::vector<qint64> numbers;
    std::vector<Numbers> totals;
    while (period.Next(sale)) {
        numbers.push_back(sale.identity.numpedecf);
        totals.push_back(column(sale.header, "VLTOTAL"));
    }
    EXPECT_EQ(numbers, (std::vector<qint64>{12, 20, 25, 30}));
    EXPECT_EQ(totals, (std::vector<Numbers>{{2, 0}, {4}, {5}, {3}}));

    SaleStream oneDay(dados.dbLogin, PeriodPart{first.addDays(1), first.addDays(1)});
    EXPECT_EQ(salesOf(oneDay), (std::vector<qint64>{12, 20, 25}));
    SaleStream empty(dados.dbLogin, PeriodPart{first.addDays(5), first.addDays(9)});
    EXPECT_TRUE(salesOf(empty).empty());
}

// Whatever type DATA is declared with and whatever it holds, a period reads exactly the sales whose
// row's day falls in it, as the day function alone decides (the index on DATA in place), a day's
// latest sale is the latest of them, and a period cannot place exactly those undated rows among them: dates at the
// edges of the period and at the last moment of a day, which rounds to the next midnight; Julian day numbers stored as
// numbers and as texts, some of whose digits round to the period's bounds; and values that are no date at all.
TEST_F(SaleSelection, APeriodReadsTheSalesOfItsDaysWhateverTypeAndFormDataHas)
{
    const QDate first(2026, 3, 10), last(2026, 3, 12); // Julian days 2461109.5 to 2461112.5
    const char* const values[] = {"'2026-03-10'",
                                  "'2026-03-09'",
                                  "'2026-03-13'",
                                  "'2026-03-11 12:00:00'",
                                  "'2026-03-12T23:59:59.999'",
                                  "'2026-03-12 23:59:59.9996'",
                                  "'2026-03-09 23:59:59.9996'",
                                  "'2026-03-09T23:59:59.999'",
                                  "2461109.5",
                                  "2461109.49",
                                  "2461110",
                                  "2461112.4999",
                                  "2461112.5",
                                  "2461113",
                                  "'2461109.5'",
                                  "'2461110'",
                                  "'2461112.25'",
                                  "'2461109.4999999999999999999'",
                                  "'2461112.4999999999999999999'",
                                  "'02461110'",
                                  "'2461110.'",
                                  "' 2461110'",
                                  "'2461110.5e0'",
                                  "NULL",
                                  "''",
                                  "'abc'",
                                  "X'323032362D30332D3130'",
                                  "-1",
                                  "1e300"};
    const char* const types[] = {"TEXT", "DATE", "", "REAL", "INTEGER", "TEXT COLLATE NOCASE", "VARCHAR(10)"};
    const QString exactDay = QStringLiteral("NVX_DATE_JD(DATA) >= julianday('2026-03-10') AND "
                                            "NVX_DATE_JD(DATA) < julianday('2026-03-12') + 1");
    auto numbersOf = [this](const QString& statement) {
        std::vector<qint64> numbers;
        for (const std::vector<DbValue>& row : dados.dbLogin.FetchAll(statement, {}).rows)
            numbers.push_back(std::get<std::int64_t>(row.at(0)));
        return numbers;
    };
    for (const char* type : types) {
        SCOPED_TRACE(type);
        store.Exec(QStringLiteral("DROP TABLE QXPEDCECF"));
        store.Exec(QStringLiteral("CREATE TABLE QXPEDCECF (DATA %1, NUMPEDECF INTEGER, NUMCUPOM INTEGER, VLTOTAL, "
                                  "VLTABELA, VLATEND, VLCUSTOFIN, VLCUSTOREAL, VLCUSTOREP, VLCUSTOCONT, NUMITENS, "
                                  "VLSUBTOTAL, VLDESCONTO, NUMCAIXAFISCAL)")
                       .arg(QLatin1String(type)));
        store.Exec(QStringLiteral("CREATE INDEX QXPEDCECF_DATA ON QXPEDCECF (DATA, NUMPEDECF, NUMCUPOM)"));
        qint64 number = 0;
        for (const char* value : values) {
            ++number;
            store.Exec(QStringLiteral("INSERT INTO QXPEDCECF (DATA, NUMPEDECF, NUMCUPOM) VALUES (%1, %2, %2)")
                           .arg(QLatin1String(value))
                           .arg(number));
        }
        const std::vector<qint64> dated =
            numbersOf(QStringLiteral("SELECT NUMPEDECF FROM QXPEDCECF WHERE %1 ORDER BY 1").arg(exactDay));
        // The edges that the index's ranges must reach: midnight of the first day from the evening
        // before, and the first day as a Julian number.
        for (const qint64 edge : {1, 7, 9})
            EXPECT_NE(std::find(dated.begin(), dated.end(), edge), dated.end()) << edge;
        for (const int salesPerPass : {0, 3}) {
            SaleStream period(dados.dbLogin, PeriodPart{first, last, 0, 1, 64, salesPerPass});
            EXPECT_EQ(salesOf(period), dated) << salesPerPass;
        }
        // The latest sale of a day is chosen among the same rows: those at its midnight.
        const std::vector<qint64> ofFirstDay = numbersOf(QStringLiteral(
            "SELECT NUMPEDECF FROM QXPEDCECF WHERE NVX_DATE_JD(DATA) = julianday('2026-03-10') ORDER BY 1"));
        ASSERT_FALSE(ofFirstDay.empty());
        const std::optional<SaleIdentity> latest = LatestSaleIdentity(dados.dbLogin, first);
        ASSERT_TRUE(latest);
        EXPECT_EQ(latest->numpedecf, ofFirstDay.back());
        std::vector<qint64> unplaced;
        for (const UnplacedSale& sale : UnplacedSales(dados.dbLogin, first, last))
            unplaced.push_back(sale.identity.numpedecf);
        EXPECT_EQ(unplaced, numbersOf(QStringLiteral("SELECT NUMPEDECF FROM QXPEDCECF WHERE NVX_DATE_JD(DATA) IS NULL "
                                                     "AND NUMPEDECF BETWEEN %1 AND %2 ORDER BY 1")
                                          .arg(dated.front())
                                          .arg(dated.back())));
    }
}

TEST_F(SaleSelection, PartsTakeTheSaleNumbersInTurnsOfBlocksAndTogetherReadEachOnce)
{
    const QDate day = QDate::currentDate();
    for (qint64 number = 10; number <= 21; ++number)
        store.AddHeader({.numpedecf = number});
    store.AddHeader({.numpedecf = -3});
    std::vector<qint64> parts[3];
    for (int part = 0; part < 3; ++part) {
        SaleStream stream(dados.dbLogin, PeriodPart{day, day, part, 3, 2});
        parts[part] = salesOf(stream);
    }
    EXPECT_EQ(parts[0], (std::vector<qint64>{12, 13, 18, 19}));
    EXPECT_EQ(parts[1], (std::vector<qint64>{14, 15, 20, 21}));
    EXPECT_EQ(parts[2], (std::vector<qint64>{-3, 10, 11, 16, 17}));
}

// Read in passes of a few sales, a period's part gives every sale once, in order, with the rows
// that one pass over the whole part gives it: kits and their basket sums, a second stock row and
// a sale of two header rows fall on either side of a pass's end.
TEST_F(SaleSelection, APeriodReadInPassesGivesWhatOnePassGives)
{
    const QDate day = QDate::currentDate();
    store.AddProduct(1, QStringLiteral("PA"));
    store.AddProduct(2, QStringLiteral("KT"));
    store.AddStock({.codprod = 1, .custofin = 1.25});
    store.AddStock({.codprod = 2, .custofin = 3.5});
    store.AddStock({.codprod = 7, .custofin = 0.1});
    store.AddStock({.codprod = 7, .custofin = 0.2}); // a second stock row
    store.AddProduct(7, QStringLiteral("PA"));
    for (qint64 number : {-3, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 40}) {
        addSale(number, number + 100, day.toString(Qt::ISODate), 1.5 * static_cast<double>(number));
        store.AddItem({.numpedecf = number, .numseq = 2, .codprod = number % 3 == 0 ? 2 : 1, .pvenda = 4.35});
        if (number % 3 == 0)
            store.AddBasketRow({.numpedecf = number, .codprod = 2, .codprodmp = 1, .vlcustofin = 1.5});
    }
    store.AddItem({.numpedecf = 16, .numseq = 3, .codprod = 7, .pvenda = 2});
    store.AddHeader({.numpedecf = 13, .numcupom = 999, .vltotal = 7}); // a second header row

    // The sales read, up to the error that stops the stream, if one does.
    struct Read {
        std::vector<SaleRows> sales;
        QString error;
    };
    const auto readAll = [&](int part, int parts, int salesPerPass) {
        Read read;
        try {
            SaleStream stream(dados.dbLogin, PeriodPart{day, day, part, parts, 2, salesPerPass});
            SaleRows sale;
            while (stream.Next(sale))
                read.sales.push_back(std::move(sale));
        } catch (const Error& error) {
            read.error = error.message();
        }
        return read;
    };
    bool stopped = false;
    for (const int parts : {1, 3}) {
        for (int part = 0; part < parts; ++part) {
            const Read wholeRead = readAll(part, parts, 0);
            const std::vector<SaleRows>& whole = wholeRead.sales;
            ASSERT_FALSE(whole.empty());
            stopped = stopped || !wholeRead.error.isEmpty();
            for (const int salesPerPass : {1, 2, 3, 5, 100}) {
                const Read passRead = readAll(part, parts, salesPerPass);
                const std::vector<SaleRows>& passes = passRead.sales;
                EXPECT_EQ(passRead.error, wholeRead.error);
                ASSERT_EQ(passes.size(), whole.size()) << parts << " " << part << " " << salesPerPass;
                for (std::size_t i = 0; i < whole.size(); ++i) {
                    EXPECT_EQ(passes[i].identity.numpedecf, whole[i].identity.numpedecf);
                    EXPECT_EQ(passes[i].identity.numcupom, whole[i].identity.numcupom);
                    EXPECT_EQ(RowsOf(passes[i].header).rows, RowsOf(whole[i].header).rows);
                    EXPECT_EQ(RowsOf(passes[i].items).rows, RowsOf(whole[i].items).rows);
                    EXPECT_EQ(RowsOf(passes[i].basket).rows, RowsOf(whole[i].basket).rows);
                    EXPECT_EQ(RowsOf(passes[i].costRules).rows, RowsOf(whole[i].costRules).rows);
                    EXPECT_EQ(RowsOf(passes[i].receivables).rows, RowsOf(whole[i].receivables).rows);
                }
            }
        }
    }
    EXPECT_TRUE(stopped); // the second stock row stops a part at its sale, in passes as in one
    // Read or stopped, a period leaves none of its sales in the session's table of them.
    EXPECT_TRUE(dados.dbLogin.FetchAll(QStringLiteral("SELECT NUMPEDECF FROM temp.NVX_VENDAS"), {}).rows.empty());
}

TEST_F(SaleSelection, TheLatestSaleOfADayIsChosenAsTodaysIs)
{
    const QString yesterday = StoreFixture::DaysAgo(1);
    store.AddHeader({.data = yesterday, .numpedecf = 7, .numcupom = 70, .vltotal = 1, .numcaixafiscal = 4});
    store.AddHeader({.data = yesterday, .numpedecf = 7, .numcupom = 71, .vltotal = 2, .numcaixafiscal = 5});
    store.AddHeader({.data = yesterday, .numpedecf = 6, .numcupom = 90}); // the day's greatest coupon
    store.AddHeader({.data = StoreFixture::DaysAgo(2), .numpedecf = 7, .numcupom = 99, .vltotal = 3});
    store.AddHeader({.numpedecf = 8, .numcupom = 80});
    store.AddItem({.numpedecf = 7, .codprod = 77});
    store.AddReceivable(90, 9);
    store.AddReceivable(71, 7);

    const QDate day = QDate::currentDate().addDays(-1);
    const std::optional<SaleIdentity> latest = LatestSaleIdentity(dados.dbLogin, day);
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->numpedecf, 7);
    EXPECT_EQ(latest->numcupom, 71);
    EXPECT_EQ(latest->numcaixafiscal, 5);
    EXPECT_EQ(latest->data, day);
    EXPECT_EQ(LatestSaleIdentity(dados.dbLogin, std::nullopt)->numpedecf, 8);
    EXPECT_FALSE(LatestSaleIdentity(dados.dbLogin, QDate::currentDate().addDays(-5)));

    ReadLatestSaleOfDay(dados, day);
    ASSERT_TRUE(LoadSaleSnapshot(dados).Loaded());
    EXPECT_EQ(NumbersOf(dados.cdsQXPEDCECF, QStringLiteral("VLTOTAL")), (Numbers{1, 2})); // that day's rows only
    EXPECT_EQ(NumbersOf(dados.cdsQXPEDIECF, QStringLiteral("CODPROD")), (Numbers{77}));
    // As for today: the receivables of the day's greatest coupon.
    EXPECT_EQ(NumbersOf(dados.cdsQXPRESTECF, QStringLiteral("VALOR")), (Numbers{9}));
}

// On Oracle the chosen sale, day and period travel as bind variables; no value is in the text.
TEST(SaleSelectionOracle, SaleDayAndPeriodAreBindVariablesNeverText)
{
    OciStandin standin;
    const std::pair<const char*, const char*> results[] = {
        {"N.R = 1", "NUMPEDECF"},
        {"FROM QXPEDCECF P", "NUMPEDECF"},
        {"FROM QXPEDIECF I\n WHERE", "NUMPEDECF"},
        {"FROM QXPEDIECFCESTA IC", "NUMPEDECF"},
        {"MARGEM_VENDA", "NUMPEDECF"},
        {"CUPONS AS", "NUMPEDECF"},
    };
    for (const auto& [match, key] : results) {
        standin.AddResult(match);
        standin.AddColumn(key, 2);
    }
    TdmDados dados;
    dados.dbLogin.SetConnectionFactory([](const QString& server, const QString& user, const GuardedSecret& password) {
        return OpenOracleWithLibrary(QString::fromStdString(OciStandin::Path()), server, user, password);
    });
    dados.dbLogin.SetConnected(true);

    {
        SaleStream stream(dados.dbLogin, 987654321);
        EXPECT_EQ(standin.BoundValue("NUMPEDECF"), "int:987654321");
        EXPECT_EQ(standin.LastStatement().find("987654321"), std::string::npos);
    }
    {
        SaleStream stream(dados.dbLogin, PeriodPart{QDate(2026, 1, 31), QDate(2026, 2, 28), 1, 4, 64});
        EXPECT_EQ(standin.BoundValue("DE"), "text:2026-01-31");
        EXPECT_EQ(standin.BoundValue("ATE"), "text:2026-02-28");
        EXPECT_EQ(standin.BoundValue("PARTE"), "int:1");
        EXPECT_EQ(standin.BoundValue("PARTES"), "int:4");
        EXPECT_EQ(standin.BoundValue("BLOCO"), "int:64");
        EXPECT_EQ(standin.LastStatement().find("2026"), std::string::npos);
    }
    EXPECT_FALSE(LatestSaleIdentity(dados.dbLogin, QDate(2025, 12, 24)));
    EXPECT_EQ(standin.BoundValue("DIA"), "text:2025-12-24");
    EXPECT_EQ(standin.LastStatement().find("2025"), std::string::npos);
    EXPECT_EQ(standin.LiveStatements(), 0);
    EXPECT_EQ(standin.InvalidCalls(), 0);

    // A chosen day takes the place of every mention of today in the five statements.
    for (Query* query :
         {&dados.qryQXPEDCECF, &dados.qryQXPEDIECF, &dados.qryQXPEDIECFCESTA, &dados.qryCMV, &dados.qryQXPRESTECF}) {
        SCOPED_TRACE(query->Name().toStdString());
        const QString oracle = sql::ForDay(SqlDialect::Oracle, query->SQL(SqlDialect::Oracle));
        EXPECT_FALSE(oracle.contains(QLatin1String("SYSDATE")));
        EXPECT_TRUE(oracle.contains(QLatin1String("TO_DATE(:DIA, 'YYYY-MM-DD')")));
        const QString sqlite = sql::ForDay(SqlDialect::Sqlite, query->SQL(SqlDialect::Sqlite));
        EXPECT_FALSE(sqlite.contains(QLatin1String("'now'")));
        EXPECT_TRUE(sqlite.contains(QLatin1String(":DIA")));
    }
    // A statement that does not say where it reads today cannot be read for another day.
    for (const SqlDialect dialect : {SqlDialect::Oracle, SqlDialect::Sqlite})
        EXPECT_THROW(sql::ForDay(dialect, QStringLiteral("SELECT 1 FROM QXPEDCECF")), Error);
}

} // namespace
