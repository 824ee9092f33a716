/*
 * Runs the audit through Audit against small stores built for each test, and compares its exit
 * status, standard output, standard error and workbook with what the stored sales call for.
 * addCatalogue puts in the products, addSale turns a SaleShape into rows, and args builds the
 * command line that names the store. The largest test takes each sale audited alone as the
 * reference for the period's report, and then the report of one job as the reference for several.
 * Sales must be stored before Audit is called. One test also swaps in a scripted Oracle client to
 * count sessions.
 */
#include "testsupport/audit/AuditSupport.h"

#include "platform/oracle/OracleConnection.h"
#include "platform/session/DbSession.h"
#include "platform/tests/ocistandin/OciStandinControl.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/WorkbookReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

const QString kReceivablesMessage = QStringLiteral("Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND");
// Compared to the letter, so the two blanks before the "e" count.
const QString kAtendMessage =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend");

// What sets a sale apart from a clean one. The defaults give one item of 2 x 5.00, a total of 10.
// Tests name just the fields they change, and designated initializers must follow the order of
// declaration here.
struct SaleShape {
    int items = 1;
    double atendExtra = 0; // VLATEND above the items' sum: two findings
    double ptabela = 5;    // 0 makes the discount check fail
    double pvenda = 5;     // 0 makes the cost-rule statement fail
    bool basket = false;   // a kit item with two components
    bool secondHeader = false;
};

// A sale of items of 2 x pvenda, consistent unless its shape says otherwise, and its receivable.
void addSale(StoreFixture& store, qint64 number, const QString& day, const SaleShape& shape = {})
{
    // Three items at the default price give 3 * 2 * 5 = 30. An atendExtra of 1.5 then raises
    // VLATEND alone to 31.5, while VLTOTAL and the receivable stay at 30.
    const double total = shape.items * 2 * shape.pvenda;
    // The factor of 10 leaves room for the second header's coupon: sale 11 has 110 and 111, and
    // sale 12 starts at 120, so the coupons of different sales do not collide.
    const qint64 coupon = number * 10;
    store.AddHeader({.data = day,
                     .numpedecf = number,
                     .numcupom = coupon,
                     .vltotal = total,
                     .vltabela = shape.items * 2 * shape.ptabela,
                     .vlatend = total + shape.atendExtra,
                     .numitens = shape.items,
                     .vlsubtotal = total,
                     .numcaixafiscal = number % 3 + 1});
    // Same NUMPEDECF, but another coupon and a cash register, 9, that number % 3 + 1 cannot give.
    // A report that took this header for the sale, or counted it as a second sale, would be told
    // apart by those two fields.
    if (shape.secondHeader)
        store.AddHeader({.data = day, .numpedecf = number, .numcupom = coupon + 1, .numcaixafiscal = 9});
    // Tied to the sale by its coupon, not by NUMPEDECF, and left without atendExtra: that gap is
    // what brings the receivables finding.
    store.AddReceivable(coupon, total);
    // NUMSEQ counts from 1. PERDESC is derived from the two prices, so equal prices give 100 * (1
    // - 5 / 5) = 0 and a pvenda of 0 gives 100. A zero ptabela is kept out of the division and
    // stored with a discount of 0.
    for (int item = 1; item <= shape.items; ++item)
        store.AddItem({.numpedecf = number,
                       .numseq = double(item),
                       .codprod = 501,
                       .vlsubtotitem = 2 * shape.pvenda,
                       .qt = 2,
                       .pvenda = shape.pvenda,
                       .ptabela = shape.ptabela,
                       .perdesc = shape.ptabela > 0 ? 100 * (1 - shape.pvenda / shape.ptabela) : 0});
    if (shape.basket) {
        // NUMSEQ 9 keeps the kit clear of the plain items, which number four at most in these
        // tests. Its cost of 3 is the sum of its two components' costs, 1 and 2. The header's
        // figures were worked out above and do not include its price of 4.
        store.AddItem(
            {.numpedecf = number, .numseq = 9, .codprod = 900, .vlcustofin = 3, .qt = 1, .pvenda = 4, .ptabela = 4});
        // Both component rows repeat the kit item's NUMPEDECF, NUMSEQ and CODPROD, which tie them
        // to it; CODPRODMP alone names the component.
        store.AddBasketRow({.numpedecf = number,
                            .numseq = 9,
                            .codprod = 900,
                            .codprodmp = 901,
                            .vlcustofin = 1,
                            .pvenda = 4,
                            .ptabela = 4});
        store.AddBasketRow({.numpedecf = number,
                            .numseq = 9,
                            .codprod = 900,
                            .codprodmp = 902,
                            .vlcustofin = 2,
                            .pvenda = 4,
                            .ptabela = 4});
    }
}

// The products addSale refers to by number: 501 for the plain items, 900 for the kit, 901 and 902
// for its components. addSale does not create them, so each store that gets sales gets these as
// well.
void addCatalogue(StoreFixture& store)
{
    store.AddProduct(501, QStringLiteral("PA"));
    store.AddProduct(900, QStringLiteral("KT"));
    store.AddProduct(901, QStringLiteral("PA"));
    store.AddProduct(902, QStringLiteral("PA"));
    for (qint64 product : {501, 900, 901, 902})
        store.AddStock({.codprod = product});
}

// Sales base + 2 (two findings), base + 1 (clean) and base + 3 (a failing check), stored in that order.
void addMixedDay(StoreFixture& store, const QString& day, qint64 base)
{
    // The middle number goes in first so that a report in stored order would differ from one in
    // NUMPEDECF order.
    addSale(store, base + 2, day, {.atendExtra = 1});
    addSale(store, base + 1, day);
    addSale(store, base + 3, day, {.ptabela = 0});
}

// The whole of standard output has to be one JSON document, as the parser reports an error for
// stray text after it. A failed parse is recorded without stopping the test, and the caller then
// goes on with an empty object.
QJsonObject documentOf(const AuditRun& run)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return document.object();
}

// The texts are copied before this returns, so a caller may pass the data of a temporary
// QByteArray, as the calls with toUtf8() do.
QStringList args(const StoreFixture& store, std::initializer_list<const char*> more)
{
    QStringList list{QStringLiteral("--server"), store.ConnectId()};
    for (const char* arg : more)
        list << QString::fromUtf8(arg);
    return list;
}

// A store of several days with many sales and divergences and failing checks sprinkled among them.
TEST(AuditPeriod, EverySaleOfAPeriodIsAuditedExactlyAsItIsAlone)
{
    StoreFixture store;
    addCatalogue(store);
    // The step is taken after i has moved on, so the numbers run 1000, 1002, 1003, 1005 and so on,
    // with gaps. The oldest day gets the lowest numbers. The shapes recur every 4, 5, 7, 13 and 17
    // sales, so they meet in varying combinations: at i = 31 a raised VLATEND falls on a zero
    // table price.
    qint64 number = 1000;
    for (int day = 3; day >= 1; --day)
        for (int i = 0; i < 45; ++i, number += 1 + i % 2)
            addSale(store, number, StoreFixture::DaysAgo(day),
                    {.items = 1 + i % 4,
                     .atendExtra = i % 7 == 3 ? 1.5 : 0,
                     .ptabela = i % 13 == 5 ? 0.0 : 5.0,
                     .basket = i % 5 == 2,
                     .secondHeader = i % 17 == 4});
    // Has the lowest number of the store, so it would lead the report if the period's start were
    // not kept.
    addSale(store, 5, StoreFixture::DaysAgo(4)); // before the period
    const QString from = StoreFixture::DaysAgo(3), to = StoreFixture::DaysAgo(1);

    // One job gives the reference that the runs with several jobs are compared with further down.
    const AuditRun period =
        Audit(args(store, {"--all", "--from", from.toUtf8(), "--to", to.toUtf8(), "--format", "json", "--jobs", "1"}));
    // The period holds inconsistent sales as well; a failing check takes precedence over them in
    // the exit status.
    EXPECT_EQ(period.status, AuditCheckFailed) << period.err.toStdString();
    const QJsonArray sales = documentOf(period).value(QStringLiteral("sales")).toArray();
    // Three days of 45 sales. Three sales of each day have a second header, at i = 4, 21 and 38,
    // and still count once.
    ASSERT_EQ(sales.size(), 135);

    int inconsistent = 0, failed = 0;
    qint64 previous = 0;
    for (const QJsonValue value : sales) {
        const QJsonObject sale = value.toObject();
        const qint64 numpedecf = sale.value(QStringLiteral("numpedecf")).toInteger();
        // Strictly greater, so a sale reported twice fails here too.
        EXPECT_GT(numpedecf, previous) << "NUMPEDECF order";
        previous = numpedecf;
        // Each sale is audited again in a run of its own, chosen by number and without a date.
        const AuditRun alone = Audit(args(store, {"--sale", QByteArray::number(numpedecf), "--format", "json"}));
        const QJsonArray aloneSales = documentOf(alone).value(QStringLiteral("sales")).toArray();
        ASSERT_EQ(aloneSales.size(), 1);
        // Compares the whole object, so the identity, the status, each finding and its figures
        // have to agree, not just the outcome.
        ASSERT_EQ(aloneSales[0].toObject(), sale) << numpedecf;
        inconsistent += sale.value(QStringLiteral("status")).toString() == QLatin1String("inconsistent");
        failed += sale.value(QStringLiteral("status")).toString() == QLatin1String("check_failed");
    }
    // Guards against a comparison of nothing but clean sales. Over the three days, 15 sales have a
    // raised VLATEND without a zero table price, and 12 have the zero table price, so both bounds
    // leave some room.
    EXPECT_GT(inconsistent, 10);
    EXPECT_GT(failed, 5);

    // Parallel jobs and one sale a line change nothing of what is reported, nor its order.
    for (const char* jobs : {"4", "7"}) {
        SCOPED_TRACE(jobs);
        const AuditRun parallel = Audit(
            args(store, {"--all", "--from", from.toUtf8(), "--to", to.toUtf8(), "--format", "jsonl", "--jobs", jobs}));
        EXPECT_EQ(parallel.status, AuditCheckFailed);
        // In jsonl each line is a sale's object with no document around it, so line i is held
        // against element i of the array from the first run. Comparing by position checks the
        // order as well.
        const QStringList lines = parallel.OutLines();
        ASSERT_EQ(lines.size(), sales.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            ASSERT_EQ(QJsonDocument::fromJson(lines[i].toUtf8()).object(), sales[i].toObject()) << i;
    }
}

TEST(AuditPeriod, TheJsonDocumentTellsEveryOutcome)
{
    struct Case {
        const char* name;
        SaleShape shape;
        std::initializer_list<const char*> options;
        int status;
        const char* statusName;
        int sales;
        const char* error; // part of the document's error; nullptr: none
    };
    // The two kinds of failure differ in the array: a sale that cannot be loaded is left out, so
    // sales is 0, while one whose check fails stays in with its own status. Either way the
    // document carries an error.
    const Case cases[] = {
        {"clean", {}, {}, AuditClean, "clean", 1, nullptr},
        {"inconsistent", {.atendExtra = 1}, {}, AuditInconsistencies, "inconsistent", 1, nullptr},
        {"no sale", {}, {"--sale", "99"}, AuditNoSale, "no_sale", 0, "NUMPEDECF 99"},
        {"no sale in the period",
         {},
         {"--all", "--from", "2001-01-01", "--to", "2001-12-31"},
         AuditNoSale,
         "no_sale",
         0,
         "01/01/2001 a 31/12/2001"},
        {"load failed", {.pvenda = 0}, {}, AuditLoadFailed, "load_failed", 0, "divisor is equal to zero"},
        {"check failed", {.ptabela = 0}, {}, AuditCheckFailed, "check_failed", 1, "Floating point division by zero"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture store;
        addCatalogue(store);
        // Stored for the two no-sale cases too, so they show that the options select nothing, not
        // that the store is empty. With no options the audit takes this sale because it is dated
        // today.
        addSale(store, 7, StoreFixture::Today(), c.shape);
        QStringList arguments = args(store, {"--format", "json"});
        for (const char* option : c.options)
            arguments << QString::fromUtf8(option);
        const AuditRun run = Audit(arguments);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        const QJsonObject document = documentOf(run);
        EXPECT_EQ(document.value(QStringLiteral("schema")).toInt(), 1);
        EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QString::fromUtf8(c.statusName));
        // The key must be absent when there is no error, not present with a null or an empty text.
        EXPECT_EQ(document.contains(QStringLiteral("error")), c.error != nullptr);
        if (c.error) {
            EXPECT_TRUE(document.value(QStringLiteral("error")).toString().contains(QString::fromUtf8(c.error)))
                << document.value(QStringLiteral("error")).toString().toStdString();
        }
        const QJsonArray sales = document.value(QStringLiteral("sales")).toArray();
        ASSERT_EQ(sales.size(), c.sales);
        // Nothing is left to look at, and sales[0] below needs an element.
        if (c.sales == 0)
            continue;
        const QJsonObject sale = sales[0].toObject();
        EXPECT_EQ(sale.value(QStringLiteral("numpedecf")).toInteger(), 7);
        // Both figures come from addSale: 7 * 10 = 70 for the coupon and 7 % 3 + 1 = 2 for the
        // cash register.
        EXPECT_EQ(sale.value(QStringLiteral("numcupom")).toInteger(), 70);
        EXPECT_EQ(sale.value(QStringLiteral("numcaixafiscal")).toInteger(), 2);
        EXPECT_EQ(sale.value(QStringLiteral("data")).toString(), StoreFixture::Today());
        EXPECT_EQ(sale.value(QStringLiteral("status")).toString(), QString::fromUtf8(c.statusName));
        // The sale's own error is matched in full, while the document's error above need only
        // contain the phrase.
        if (c.status == AuditCheckFailed)
            EXPECT_EQ(sale.value(QStringLiteral("error")).toString(),
                      QStringLiteral("Floating point division by zero"));
        else
            EXPECT_FALSE(sale.contains(QStringLiteral("error")));
    }

    // A store that cannot be opened fails before any sale is read: still one document.
    StoreFixture store;
    const QString missing = QStringLiteral("sqlite:") + store.Folder() + QStringLiteral("/nenhuma.db");
    // Once for a single sale and once for a period, as both forms have to end in a well-formed
    // document when the store does not open.
    for (const QStringList& more :
         {QStringList{}, QStringList{QStringLiteral("--all"), QStringLiteral("--date"), StoreFixture::Today()}}) {
        const AuditRun run =
            Audit(QStringList{QStringLiteral("--server"), missing, QStringLiteral("--format"), QStringLiteral("json")} +
                  more);
        EXPECT_EQ(run.status, AuditLoadFailed);
        const QJsonObject document = documentOf(run);
        EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QStringLiteral("load_failed"));
        EXPECT_TRUE(document.value(QStringLiteral("sales")).toArray().isEmpty());
        EXPECT_TRUE(document.value(QStringLiteral("error")).toString().contains(QLatin1String("nenhuma.db")))
            << run.out.toStdString();
        // The JSON does not replace the message on standard error: the reason is given in both
        // places.
        EXPECT_TRUE(run.err.contains(QLatin1String("nenhuma.db")));
    }
}

TEST(AuditPeriod, FindingsCarryTheirFiguresInTheJson)
{
    StoreFixture store;
    addCatalogue(store);
    addSale(store, 7, StoreFixture::Today(), {.atendExtra = 1.25});
    const QJsonObject sale =
        documentOf(Audit(args(store, {"--format", "json"}))).value(QStringLiteral("sales")).toArray()[0].toObject();
    const QJsonArray findings = sale.value(QStringLiteral("findings")).toArray();
    // The order is fixed too: receivables first, then the items' sum, as the indexes below rely on
    // it.
    ASSERT_EQ(findings.size(), 2);
    const QJsonObject receivables = findings[0].toObject();
    EXPECT_EQ(receivables.value(QStringLiteral("message")).toString(), kReceivablesMessage);
    EXPECT_EQ(receivables.value(QStringLiteral("check")).toString(), QStringLiteral("ComparaContasAReceber"));
    // Each key is written even when it has no value, so a reader of the JSON can count on finding
    // it.
    for (const char* key : {"check", "message", "numseq", "codprod", "codprodmp", "expected", "found", "expected_text",
                            "found_text", "difference", "tolerance_applied"})
        EXPECT_TRUE(receivables.contains(QString::fromUtf8(key))) << key;
    // True for a null that is there; a missing key would give an undefined value, for which isNull
    // is false.
    EXPECT_TRUE(receivables.value(QStringLiteral("codprodmp")).isNull());
    // Expected is the receivable of 10 and found is VLATEND, 10 + 1.25. Both are exact in binary,
    // so they can be compared without a tolerance. The texts below use a decimal point.
    EXPECT_EQ(receivables.value(QStringLiteral("expected")).toDouble(), 10.0);
    EXPECT_EQ(receivables.value(QStringLiteral("found")).toDouble(), 11.25);
    EXPECT_EQ(receivables.value(QStringLiteral("expected_text")).toString(), QStringLiteral("10"));
    EXPECT_EQ(receivables.value(QStringLiteral("found_text")).toString(), QStringLiteral("11.25"));
    const QJsonObject atend = findings[1].toObject();
    EXPECT_EQ(atend.value(QStringLiteral("message")).toString(), kAtendMessage);
    // Only the size of the difference is checked here; its sign is left open.
    EXPECT_EQ(std::abs(atend.value(QStringLiteral("difference")).toDouble()), 1.25);
    EXPECT_TRUE(atend.value(QStringLiteral("tolerance_applied")).toBool());
}

TEST(AuditPeriod, ASaleOrADayIsChosenAndAloneReportsItsLinesAsToday)
{
    StoreFixture store;
    addCatalogue(store);
    addSale(store, 3, StoreFixture::DaysAgo(2), {.atendExtra = 2});
    addSale(store, 4, StoreFixture::DaysAgo(2));
    addSale(store, 8, StoreFixture::DaysAgo(1), {.atendExtra = 2});
    addSale(store, 9, StoreFixture::Today());

    // Without options the audit takes today's sale, 9. A clean sale audited alone prints nothing,
    // not even a heading.
    const AuditRun today = Audit(args(store, {}));
    EXPECT_EQ(today.status, AuditClean);
    EXPECT_EQ(today.out, QString());

    const AuditRun chosen = Audit(args(store, {"--sale", "3"}));
    EXPECT_EQ(chosen.status, AuditInconsistencies);
    EXPECT_EQ(chosen.out, kReceivablesMessage + u'\n' + kAtendMessage + u'\n');

    // Without --all a date picks one sale of that day. The output equals that of sale 3 because
    // the lines of a sale audited alone do not name it.
    const AuditRun day = Audit(args(store, {"--date", StoreFixture::DaysAgo(1).toUtf8()}));
    EXPECT_EQ(day.status, AuditInconsistencies);
    EXPECT_EQ(day.out, chosen.out);
    // The day also holds sale 3, which would have given AuditInconsistencies, so a clean result
    // shows that the later one was taken.
    EXPECT_EQ(Audit(args(store, {"--date", StoreFixture::DaysAgo(2).toUtf8()})).status, AuditClean); // sale 4

    // A day without sales is a status of its own. Standard output stays empty, and the message on
    // standard error gives the date as day, month and year.
    const AuditRun empty = Audit(args(store, {"--date", StoreFixture::DaysAgo(3).toUtf8()}));
    EXPECT_EQ(empty.status, AuditNoSale);
    EXPECT_EQ(empty.out, QString());
    EXPECT_TRUE(empty.err.contains(QDate::currentDate().addDays(-3).toString(QStringLiteral("dd/MM/yyyy"))));
}

TEST(AuditPeriod, TextNamesEachSaleAndCountsTheSalesAndThoseWithFindings)
{
    StoreFixture store;
    addCatalogue(store);
    const QString day = StoreFixture::DaysAgo(1);
    addMixedDay(store, day, 10);
    // Findings, then a failing check: the block shows the error alone, as the sale alone would, and the
    // sale counts among the errors only.
    addSale(store, 14, day, {.atendExtra = 1, .ptabela = 0});

    // Sale 11 is clean and gets its heading alone. In the closing count, 12 is the one with
    // inconsistencies, and 13 and 14 are the two with errors.
    const AuditRun run = Audit(args(store, {"--all", "--date", day.toUtf8()}));
    EXPECT_EQ(run.status, AuditCheckFailed);
    const QString date = QDate::currentDate().addDays(-1).toString(QStringLiteral("dd/MM/yyyy"));
    EXPECT_EQ(run.OutLines(), (QStringList{
                                  QStringLiteral("Venda 11, cupom 110, caixa 3, ") + date,
                                  QStringLiteral("Venda 12, cupom 120, caixa 1, ") + date,
                                  kReceivablesMessage,
                                  kAtendMessage,
                                  QStringLiteral("Venda 13, cupom 130, caixa 2, ") + date,
                                  QStringLiteral("Erro na verificação: Floating point division by zero"),
                                  QStringLiteral("Venda 14, cupom 140, caixa 3, ") + date,
                                  QStringLiteral("Erro na verificação: Floating point division by zero"),
                                  QStringLiteral("Vendas auditadas: 4; com inconsistências: 1; com erro na "
                                                 "verificação: 2."),
                              }));
    // A check that fails is told in its sale's block on standard output and leaves standard error
    // empty, unlike a load that fails.
    EXPECT_EQ(run.err, QString());
}

TEST(AuditPeriod, OnlyFindingsLeavesTheCleanSalesOutAndFiguresFollowEachMessage)
{
    StoreFixture store;
    addCatalogue(store);
    const QString day = StoreFixture::DaysAgo(1);
    addMixedDay(store, day, 10);
    // A second clean sale, numbered after the ones with something to report. With --only-findings
    // sales 11 and 20 lose their headings, yet the closing count still says four audited.
    addSale(store, 20, day);
    const QString date = QDate::currentDate().addDays(-1).toString(QStringLiteral("dd/MM/yyyy"));
    const QString counts = QStringLiteral("Vendas auditadas: 4; com inconsistências: 1; com erro na verificação: 1.");

    const AuditRun only = Audit(args(store, {"--all", "--date", day.toUtf8(), "--only-findings"}));
    EXPECT_EQ(only.status, AuditCheckFailed);
    EXPECT_EQ(only.OutLines(), (QStringList{
                                   QStringLiteral("Venda 12, cupom 120, caixa 1, ") + date,
                                   kReceivablesMessage,
                                   kAtendMessage,
                                   QStringLiteral("Venda 13, cupom 130, caixa 2, ") + date,
                                   QStringLiteral("Erro na verificação: Floating point division by zero"),
                                   counts,
                               }));

    // Sale 12's items and its receivable come to 10, and it charged 11.
    const QStringList figures{QStringLiteral("  esperado 10, encontrado 11, diferença 1"),
                              QStringLiteral("  esperado 10, encontrado 11, diferença 1")};
    const AuditRun both = Audit(args(store, {"--all", "--date", day.toUtf8(), "--only-findings", "--figures"}));
    EXPECT_EQ(both.OutLines(), (QStringList{
                                   QStringLiteral("Venda 12, cupom 120, caixa 1, ") + date,
                                   kReceivablesMessage,
                                   figures[0],
                                   kAtendMessage,
                                   figures[1],
                                   QStringLiteral("Venda 13, cupom 130, caixa 2, ") + date,
                                   QStringLiteral("Erro na verificação: Floating point division by zero"),
                                   counts,
                               }));
    // For a sale alone the figures follow each message in the same way, but there is no heading
    // and no count.
    const AuditRun alone = Audit(args(store, {"--sale", "12", "--figures"}));
    EXPECT_EQ(alone.OutLines(), (QStringList{kReceivablesMessage, figures[0], kAtendMessage, figures[1]}));

    // Without them the report stays as it was: every sale's block.
    EXPECT_EQ(Audit(args(store, {"--all", "--date", day.toUtf8()})).OutLines().size(), 8);
}

TEST(AuditPeriod, TheAuditWorkbookListsEverySaleOfThePeriodAndItsFindings)
{
    StoreFixture store;
    addCatalogue(store);
    const QString day = StoreFixture::DaysAgo(1);
    addMixedDay(store, day, 20);
    // The accent in the name checks that the path survives the trip through UTF-8 arguments.
    const QString path = store.Folder() + QStringLiteral("/período.xlsx");

    // Two jobs, so the rows checked below must come out in order even when the sales are shared
    // out.
    const AuditRun run =
        Audit(args(store, {"--all", "--date", day.toUtf8(), "--jobs", "2", "--report", path.toUtf8()}));
    EXPECT_EQ(run.status, AuditCheckFailed) << run.err.toStdString();
    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 3u);
    // The sales in NUMPEDECF order, each with its status; the findings of sale 22 with their figures as numbers.
    const ReadSheet& sales = sheets[2];
    // The count includes the heading row: three sales and one heading. Rows are numbered from 1
    // and columns from 0, so the first sale is Row(2).
    ASSERT_EQ(sales.RowCount(), 4);
    EXPECT_EQ(sales.Row(2).value(0), QStringLiteral("21"));
    EXPECT_EQ(sales.Row(3).value(0), QStringLiteral("22"));
    EXPECT_EQ(sales.Row(4).value(0), QStringLiteral("23"));
    EXPECT_EQ(sales.Row(4).value(4), QStringLiteral("erro na verificação"));
    const ReadSheet& findings = sheets[1];
    // The heading and the two findings of sale 22; the clean sale and the one whose check failed
    // add no row here.
    ASSERT_EQ(findings.RowCount(), 3);
    for (int row : {2, 3}) {
        EXPECT_EQ(findings.Row(row).value(0), QStringLiteral("22"));
        // "n" is the workbook format's type for a number, which a spreadsheet can add up, unlike a
        // figure stored as text.
        EXPECT_EQ(findings.At(row, 1)->type, QStringLiteral("n"));
    }
    EXPECT_EQ(findings.Row(3).value(11), kAtendMessage);
    EXPECT_EQ(findings.At(3, 11)->type, QStringLiteral("n")); // the difference
}

// Each job is a session of its own: by default every core on a SQLite copy up to six, which keep
// the run's memory under 100 MiB, and one session on Oracle, where each job would be a session on
// the store's production database.
TEST(AuditPeriod, JobsAreSessionsOfTheirOwnACoreEachUpToSixOnSqliteOneOnOracle)
{
    StoreFixture store;
    addCatalogue(store);
    addMixedDay(store, StoreFixture::DaysAgo(1), 10);
    // Counts the connections opened by a run. Both factories below add to it, so it goes back to 0
    // before each run that is measured.
    int sessions = 0;
    const ConnectionFactory counting = [&](const QString& server, const QString& user, const QString& password) {
        ++sessions;
        return OpenConnection(server, user, password);
    };
    const QByteArray day = StoreFixture::DaysAgo(1).toUtf8();
    EXPECT_EQ(Audit(args(store, {"--all", "--date", day}), {}, counting).status, AuditCheckFailed);
    // A machine with 4 cores gives 4 sessions and one with 16 gives 6.
    EXPECT_EQ(sessions, std::clamp(QThread::idealThreadCount(), 1, 6));
    sessions = 0;
    // An explicit --jobs replaces the default, whatever the number of cores.
    EXPECT_EQ(Audit(args(store, {"--all", "--date", day, "--jobs", "3"}), {}, counting).status, AuditCheckFailed);
    EXPECT_EQ(sessions, 3);
    sessions = 0;
    EXPECT_EQ(Audit(args(store, {"--sale", "11", "--jobs", "3"}), {}, counting).status, AuditClean);
    EXPECT_EQ(sessions, 1) << "one sale needs one session";

    OciStandin standin; // a store whose every sale statement finds nothing
    // A result with a column and no rows: the statement succeeds and finds no sale, which must end
    // as AuditNoSale and not as a failed load.
    standin.AddResult("VENDAS");
    standin.AddColumn("NUMPEDECF", 2);
    sessions = 0;
    const ConnectionFactory oracle = [&](const QString& server, const QString& user, const QString& password) {
        ++sessions;
        return OpenOracleWithLibrary(QString::fromStdString(OciStandin::Path()), server, user, password);
    };
    // No --jobs here, so the single session counted below is the default for Oracle.
    const AuditRun run = Audit({QStringLiteral("--server"), QStringLiteral("LOJA12"), QStringLiteral("--all"),
                                QStringLiteral("--date"), QString::fromUtf8(day)},
                               {}, oracle);
    EXPECT_EQ(run.status, AuditNoSale) << run.err.toStdString();
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(standin.BoundValue("DE"), "text:" + day.toStdString());
    // The statements must have been released by the end of the run, even though it found nothing.
    EXPECT_EQ(standin.LiveStatements(), 0);
}

TEST(AuditPeriod, AFailedLoadStopsThePeriodAfterTheSalesBeforeIt)
{
    StoreFixture store;
    addCatalogue(store);
    const QString day = StoreFixture::DaysAgo(1);
    addSale(store, 1, day, {.atendExtra = 1});
    // A price of 0 makes this sale's cost-rule statement divide by zero, so the failure comes
    // while loading and not in a check. It stands between two good sales to show what is kept and
    // what is not.
    addSale(store, 2, day, {.pvenda = 0});
    addSale(store, 3, day);

    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const AuditRun text = Audit(args(store, {"--all", "--date", day.toUtf8(), "--jobs", jobs}));
        EXPECT_EQ(text.status, AuditLoadFailed);
        EXPECT_TRUE(text.err.contains(QLatin1String("divisor is equal to zero"))) << text.err.toStdString();
        const QStringList lines = text.OutLines();
        // The heading of sale 1, its two messages and the count. Neither sale 2 nor sale 3 has a
        // line, with one job or with three.
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("Venda 1,")));
        // The count covers just the sales reported before the failure, and it leaves out the part
        // about failed checks, as there were none.
        EXPECT_EQ(lines[3], QStringLiteral("Vendas auditadas: 1; com inconsistências: 1."));

        const AuditRun json = Audit(args(store, {"--all", "--date", day.toUtf8(), "--jobs", jobs, "--format", "json"}));
        const QJsonObject document = documentOf(json);
        EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QStringLiteral("load_failed"));
        // Sale 1 is kept in the document although its status is load_failed, so what was audited
        // before the failure is not lost.
        EXPECT_EQ(document.value(QStringLiteral("sales")).toArray().size(), 1);
    }
}

} // namespace
