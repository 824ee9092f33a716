/*
 * Runs the audit through Audit, or as a child process, against small stores built row by row, and
 * checks the exit status, the text, JSON and workbook reports and the number of sessions opened.
 * addSale writes one sale whose SaleShape decides whether it comes out clean, with findings, with
 * a failing check or with a failing load. args turns a store into a command line, and documentOf
 * parses what a JSON run printed. Tests over a period mostly compare runs with one another: a
 * period against each sale alone, or one number of jobs against another.
 */
#include "testsupport/audit/AuditSupport.h"

#include "platform/oracle/OracleConnection.h"
#include "platform/session/DbSession.h"
#include "platform/tests/ocistandin/OciStandinControl.h"
#include "testsupport/core/ChildProcess.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/WorkbookReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

const QString kReceivablesMessage = QStringLiteral("Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND");
// The reports are compared with this text character by character, so the two spaces before the "e"
// are part of the expected message.
const QString kAtendMessage =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend");

// The default shape is a clean sale: one item, quantity 2 at 5, so items, receivable and VLATEND
// all come to 10. Tests name just the fields they change, and designated initializers must follow
// the order in which the fields are declared.
struct SaleShape {
    int items = 1;
    // Raises VLATEND alone and leaves the items and the receivable at the total. VLATEND is
    // compared once with each of them, which is why one changed value gives two findings.
    double atendExtra = 0; // VLATEND above the items' sum: two findings
    double ptabela = 5;    // 0 makes the discount check fail
    double pvenda = 5;     // 0 makes the cost-rule statement fail
    bool basket = false;   // a kit item with two components
    // Adds a header with the same sale number but another coupon, for a sale number that occurs
    // twice among the headers.
    bool secondHeader = false;
};

// A sale of items of 2 x pvenda, consistent unless its shape says otherwise, and its receivable.
void addSale(StoreFixture& store, qint64 number, const QString& day, const SaleShape& shape = {})
{
    // Each ordinary item is 2 units at pvenda, so 3 items at 5 give 30. The kit item added for a
    // basket is not counted in this total.
    const double total = shape.items * 2 * shape.pvenda;
    // Coupon and cash register follow from the sale number, so tests can predict them: sale 7 has
    // coupon 70 and register 7 % 3 + 1 = 2.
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
    // Register 9 cannot come from number % 3 + 1, which gives 1 to 3, and coupon + 1 is not a
    // multiple of 10, so this header cannot be mistaken for the first header of any sale.
    if (shape.secondHeader)
        store.AddHeader({.data = day, .numpedecf = number, .numcupom = coupon + 1, .numcaixafiscal = 9});
    // The receivable is tied to the sale by coupon, not by sale number, so it belongs to the first
    // header. It holds the plain total, without atendExtra.
    store.AddReceivable(coupon, total);
    // Items are numbered from 1. The discount is worked out from the two prices, 0 when both are
    // 5, and a list price of 0 is caught here so that the division by zero happens in the audit
    // and not while the row is being built.
    for (int item = 1; item <= shape.items; ++item)
        store.AddItem({.numpedecf = number,
                       .numseq = double(item),
                       .codprod = 501,
                       .vlsubtotitem = 2 * shape.pvenda,
                       .qt = 2,
                       .pvenda = shape.pvenda,
                       .ptabela = shape.ptabela,
                       .perdesc = shape.ptabela > 0 ? 100 * (1 - shape.pvenda / shape.ptabela) : 0});
    // The kit takes NUMSEQ 9, so a shape with a basket must stay below 9 ordinary items. Its cost
    // of 3 is the sum of its two components, 1 and 2, which keeps the kit's cost in step with its
    // basket rows.
    if (shape.basket) {
        store.AddItem(
            {.numpedecf = number, .numseq = 9, .codprod = 900, .vlcustofin = 3, .qt = 1, .pvenda = 4, .ptabela = 4});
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

// Holds the products addSale refers to: 501 for ordinary items, 900 for the kit, 901 and 902 for
// its components. A new product code in addSale needs its row here, and its stock row too.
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
    // The middle number is stored first, so a report in NUMPEDECF order cannot come merely from
    // the order of insertion.
    addSale(store, base + 2, day, {.atendExtra = 1});
    addSale(store, base + 1, day);
    addSale(store, base + 3, day, {.ptabela = 0});
}

// Reads the run's output alone, so a saved output can be wrapped in a fresh AuditRun and passed
// in. Output that is not one JSON document fails the test here and yields an empty object, on
// which later lookups find nothing instead of crashing. The check is an EXPECT because gtest's
// ASSERT macros need a function returning void.
QJsonObject documentOf(const AuditRun& run)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return document.object();
}

// Every string is copied into a QString before this returns. Callers may therefore pass toUtf8()
// temporaries, which convert to const char* and live until the end of the calling expression. A
// list of such pointers must not be kept in a variable for later use.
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
    // The different remainders spread the special shapes so that they fall on different sales and
    // sometimes together: i = 31 has both a raised VLATEND and a list price of 0. The number grows
    // by 1 and 2 in turn, which leaves gaps between the sales.
    StoreFixture store;
    addCatalogue(store);
    qint64 number = 1000;
    for (int day = 3; day >= 1; --day)
        for (int i = 0; i < 45; ++i, number += 1 + i % 2)
            addSale(store, number, StoreFixture::DaysAgo(day),
                    {.items = 1 + i % 4,
                     .atendExtra = i % 7 == 3 ? 1.5 : 0,
                     .ptabela = i % 13 == 5 ? 0.0 : 5.0,
                     .basket = i % 5 == 2,
                     .secondHeader = i % 17 == 4});
    // Number 5 is lower than the period's first sale, 1000, and its day is one before --from, so
    // it must not add to the 3 x 45 = 135 sales expected below.
    addSale(store, 5, StoreFixture::DaysAgo(4)); // before the period
    const QString from = StoreFixture::DaysAgo(3), to = StoreFixture::DaysAgo(1);

    // One job gives the reference output that the runs with 4 and 7 jobs are compared with further
    // down.
    const AuditRun period =
        Audit(args(store, {"--all", "--from", from.toUtf8(), "--to", to.toUtf8(), "--format", "json", "--jobs", "1"}));
    EXPECT_EQ(period.status, AuditCheckFailed) << period.err.toStdString();
    const QJsonArray sales = documentOf(period).value(QStringLiteral("sales")).toArray();
    ASSERT_EQ(sales.size(), 135);

    int inconsistent = 0, failed = 0;
    qint64 previous = 0;
    for (const QJsonValue value : sales) {
        const QJsonObject sale = value.toObject();
        const qint64 numpedecf = sale.value(QStringLiteral("numpedecf")).toInteger();
        // Strictly greater, not merely in order: a sale whose number has two headers would fail
        // here if it were reported twice.
        EXPECT_GT(numpedecf, previous) << "NUMPEDECF order";
        previous = numpedecf;
        // The sale is audited again by itself and the whole JSON objects are compared, so a
        // difference in any value, finding or error stops the test at the first sale that has one.
        const AuditRun alone = Audit(args(store, {"--sale", QByteArray::number(numpedecf), "--format", "json"}));
        const QJsonArray aloneSales = documentOf(alone).value(QStringLiteral("sales")).toArray();
        ASSERT_EQ(aloneSales.size(), 1);
        ASSERT_EQ(aloneSales[0].toObject(), sale) << numpedecf;
        inconsistent += sale.value(QStringLiteral("status")).toString() == QLatin1String("inconsistent");
        failed += sale.value(QStringLiteral("status")).toString() == QLatin1String("check_failed");
    }
    // These bounds make sure the comparison above met sales of both kinds. VLATEND is raised on 6
    // sales a day, 18 in all, of which 3 also have a list price of 0; that price is set on 4 a
    // day, 12 in all.
    EXPECT_GT(inconsistent, 10);
    EXPECT_GT(failed, 5);

    // Parallel jobs and one sale a line change nothing of what is reported, nor its order.
    for (const char* jobs : {"4", "7"}) {
        SCOPED_TRACE(jobs);
        const AuditRun parallel = Audit(
            args(store, {"--all", "--from", from.toUtf8(), "--to", to.toUtf8(), "--format", "jsonl", "--jobs", jobs}));
        EXPECT_EQ(parallel.status, AuditCheckFailed);
        // With jsonl there is no enclosing document: each line is one sale's object, equal to the
        // element at the same position of the "sales" array.
        const QStringList lines = parallel.OutLines();
        ASSERT_EQ(lines.size(), sales.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            ASSERT_EQ(QJsonDocument::fromJson(lines[i].toUtf8()).object(), sales[i].toObject()) << i;
    }
}

// Covers each exit status together with its name in the document. A run over one sale that fails
// to load lists no sale, while a sale whose check fails is still listed, with its own error.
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
    // An empty options list audits today's sale 7 in the given shape. The two rows without a sale
    // leave sale 7 in the store and ask for a number or a period that does not match it.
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
        // A new store for each case, because each writes sale 7 again in a different shape.
        StoreFixture store;
        addCatalogue(store);
        addSale(store, 7, StoreFixture::Today(), c.shape);
        QStringList arguments = args(store, {"--format", "json"});
        for (const char* option : c.options)
            arguments << QString::fromUtf8(option);
        const AuditRun run = Audit(arguments);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        const QJsonObject document = documentOf(run);
        EXPECT_EQ(document.value(QStringLiteral("schema")).toInt(), 1);
        EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QString::fromUtf8(c.statusName));
        // The key is absent when there is nothing to tell, not null or empty, so its presence is
        // compared and not just its text.
        EXPECT_EQ(document.contains(QStringLiteral("error")), c.error != nullptr);
        if (c.error) {
            EXPECT_TRUE(document.value(QStringLiteral("error")).toString().contains(QString::fromUtf8(c.error)))
                << document.value(QStringLiteral("error")).toString().toStdString();
        }
        const QJsonArray sales = document.value(QStringLiteral("sales")).toArray();
        ASSERT_EQ(sales.size(), c.sales);
        if (c.sales == 0)
            continue;
        const QJsonObject sale = sales[0].toObject();
        EXPECT_EQ(sale.value(QStringLiteral("numpedecf")).toInteger(), 7);
        // Coupon 7 x 10 = 70 and register 7 % 3 + 1 = 2, as addSale derives them.
        EXPECT_EQ(sale.value(QStringLiteral("numcupom")).toInteger(), 70);
        EXPECT_EQ(sale.value(QStringLiteral("numcaixafiscal")).toInteger(), 2);
        EXPECT_EQ(sale.value(QStringLiteral("data")).toString(), StoreFixture::Today());
        EXPECT_EQ(sale.value(QStringLiteral("status")).toString(), QString::fromUtf8(c.statusName));
        if (c.status == AuditCheckFailed)
            EXPECT_EQ(sale.value(QStringLiteral("error")).toString(),
                      QStringLiteral("Floating point division by zero"));
        else
            EXPECT_FALSE(sale.contains(QStringLiteral("error")));
    }

    // A store that cannot be opened fails before any sale is read: still one document.
    StoreFixture store;
    // The folder exists but no such file is in it, so the failure comes from opening the store,
    // for the choice of one sale as well as for a whole day.
    const QString missing = QStringLiteral("sqlite:") + store.Folder() + QStringLiteral("/nenhuma.db");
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
        // The reason goes to the error stream too, so a reader of either stream learns which store
        // could not be opened.
        EXPECT_TRUE(run.err.contains(QLatin1String("nenhuma.db")));
    }
}

TEST(AuditPeriod, FindingsCarryTheirFiguresInTheJson)
{
    StoreFixture store;
    addCatalogue(store);
    // 1.25 and 11.25 are exact in binary, so the figures below can be compared with == and need no
    // tolerance.
    addSale(store, 7, StoreFixture::Today(), {.atendExtra = 1.25});
    const QJsonObject sale =
        documentOf(Audit(args(store, {"--format", "json"}))).value(QStringLiteral("sales")).toArray()[0].toObject();
    const QJsonArray findings = sale.value(QStringLiteral("findings")).toArray();
    ASSERT_EQ(findings.size(), 2);
    const QJsonObject receivables = findings[0].toObject();
    EXPECT_EQ(receivables.value(QStringLiteral("message")).toString(), kReceivablesMessage);
    EXPECT_EQ(receivables.value(QStringLiteral("check")).toString(), QStringLiteral("ComparaContasAReceber"));
    // Each key must be present even when it has no value for this finding: codprodmp is there but
    // null, since the finding concerns the sale as a whole.
    for (const char* key : {"check", "message", "numseq", "codprod", "codprodmp", "expected", "found", "expected_text",
                            "found_text", "difference", "tolerance_applied"})
        EXPECT_TRUE(receivables.contains(QString::fromUtf8(key))) << key;
    EXPECT_TRUE(receivables.value(QStringLiteral("codprodmp")).isNull());
    // Expected is the receivable, 1 item x 2 x 5 = 10, and found is VLATEND, 10 + 1.25. The
    // figures also come as text, written with a decimal point.
    EXPECT_EQ(receivables.value(QStringLiteral("expected")).toDouble(), 10.0);
    EXPECT_EQ(receivables.value(QStringLiteral("found")).toDouble(), 11.25);
    EXPECT_EQ(receivables.value(QStringLiteral("expected_text")).toString(), QStringLiteral("10"));
    EXPECT_EQ(receivables.value(QStringLiteral("found_text")).toString(), QStringLiteral("11.25"));
    const QJsonObject atend = findings[1].toObject();
    EXPECT_EQ(atend.value(QStringLiteral("message")).toString(), kAtendMessage);
    // The absolute value is taken, so this pins the size of the difference and leaves its sign
    // open.
    EXPECT_EQ(std::abs(atend.value(QStringLiteral("difference")).toDouble()), 1.25);
    EXPECT_TRUE(atend.value(QStringLiteral("tolerance_applied")).toBool());
}

TEST(AuditPeriod, ASaleOrADayIsChosenAndAloneReportsItsLinesAsToday)
{
    StoreFixture store;
    addCatalogue(store);
    // Sales 3 and 4 share a day, and just the earlier one has findings. This is what shows below
    // which of the two a date chooses.
    addSale(store, 3, StoreFixture::DaysAgo(2), {.atendExtra = 2});
    addSale(store, 4, StoreFixture::DaysAgo(2));
    addSale(store, 8, StoreFixture::DaysAgo(1), {.atendExtra = 2});
    addSale(store, 9, StoreFixture::Today());

    // Without options today's sale is audited. A clean sale audited alone prints nothing, so the
    // status is the sole sign of success.
    const AuditRun today = Audit(args(store, {}));
    EXPECT_EQ(today.status, AuditClean);
    EXPECT_EQ(today.out, QString());

    const AuditRun chosen = Audit(args(store, {"--sale", "3"}));
    EXPECT_EQ(chosen.status, AuditInconsistencies);
    EXPECT_EQ(chosen.out, kReceivablesMessage + u'\n' + kAtendMessage + u'\n');

    const AuditRun day = Audit(args(store, {"--date", StoreFixture::DaysAgo(1).toUtf8()}));
    EXPECT_EQ(day.status, AuditInconsistencies);
    // Sales 3 and 8 have the same shape, and the text of a sale audited alone has neither sale
    // line nor counts, so the two outputs are identical.
    EXPECT_EQ(day.out, chosen.out);
    // Without --all a date stands for one sale, the last of that day. Choosing sale 3 instead
    // would give AuditInconsistencies.
    EXPECT_EQ(Audit(args(store, {"--date", StoreFixture::DaysAgo(2).toUtf8()})).status, AuditClean); // sale 4

    const AuditRun empty = Audit(args(store, {"--date", StoreFixture::DaysAgo(3).toUtf8()}));
    EXPECT_EQ(empty.status, AuditNoSale);
    EXPECT_EQ(empty.out, QString());
    // An empty day is told on the error stream with the date as dd/MM/yyyy, while standard output
    // stays empty for whoever reads the findings from it.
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

    const AuditRun run = Audit(args(store, {"--all", "--date", day.toUtf8()}));
    EXPECT_EQ(run.status, AuditCheckFailed);
    const QString date = QDate::currentDate().addDays(-1).toString(QStringLiteral("dd/MM/yyyy"));
    // Sales 11 to 14 have registers 3, 1, 2 and 3 by number % 3 + 1. Sale 11 is clean and shows
    // its line alone. The counts are 4 audited, 1 with findings (12) and 2 with errors (13 and
    // 14).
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
    EXPECT_EQ(run.err, QString());
}

TEST(AuditPeriod, OnlyFindingsLeavesTheCleanSalesOutAndFiguresFollowEachMessage)
{
    StoreFixture store;
    addCatalogue(store);
    const QString day = StoreFixture::DaysAgo(1);
    addMixedDay(store, day, 10);
    addSale(store, 20, day);
    const QString date = QDate::currentDate().addDays(-1).toString(QStringLiteral("dd/MM/yyyy"));
    // The same counts are expected with and without the clean sales in the listing:
    // --only-findings hides the blocks of 11 and 20 but they still count among the 4 audited.
    const QString counts = QStringLiteral("Vendas auditadas: 4; com inconsistências: 1; com erro na verificação: 1.");

    // A sale whose check failed is kept by --only-findings although it has no findings to show, so
    // an error cannot go unseen.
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
    // Each figures line comes directly under the message it belongs to, and an error line gets
    // none.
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
    const AuditRun alone = Audit(args(store, {"--sale", "12", "--figures"}));
    // Figures work for a sale audited alone as well, still without a sale line or counts.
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
    // The accented file name also checks that the path survives the trip through UTF-8 in args and
    // the writing of the file.
    const QString path = store.Folder() + QStringLiteral("/período.xlsx");

    const AuditRun run =
        Audit(args(store, {"--all", "--date", day.toUtf8(), "--jobs", "2", "--report", path.toUtf8()}));
    EXPECT_EQ(run.status, AuditCheckFailed) << run.err.toStdString();
    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    // An ASSERT, because the sheets are reached by index below and a missing one would be read out
    // of bounds.
    ASSERT_EQ(sheets.size(), 4u);
    // The sales in NUMPEDECF order, each with its status; the findings of sale 22 with their figures as numbers.
    const ReadSheet& sales = sheets[2];
    // Rows are counted from 1 and the sales start at row 2, so three sales make four rows. The
    // findings sheet has the two findings of sale 22 in rows 2 and 3.
    ASSERT_EQ(sales.RowCount(), 4);
    EXPECT_EQ(sales.Row(2).value(0), QStringLiteral("21"));
    EXPECT_EQ(sales.Row(3).value(0), QStringLiteral("22"));
    EXPECT_EQ(sales.Row(4).value(0), QStringLiteral("23"));
    EXPECT_EQ(sales.Row(4).value(4), QStringLiteral("erro na verificação"));
    const ReadSheet& findings = sheets[1];
    ASSERT_EQ(findings.RowCount(), 3);
    for (int row : {2, 3}) {
        EXPECT_EQ(findings.Row(row).value(0), QStringLiteral("22"));
        EXPECT_EQ(findings.At(row, 1)->type, QStringLiteral("n"));
    }
    // Row gives a list counted from 0 while At counts columns from 1, so index 11 here and column
    // 11 in the next check are neighbouring cells: the message, and the difference just before it.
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
    int sessions = 0;
    // Audit opens its connections through the factory it is given, so wrapping the ordinary one
    // counts the sessions without changing what they do.
    const ConnectionFactory counting = [&](const QString& server, const QString& user, const GuardedSecret& password) {
        ++sessions;
        return OpenConnection(server, user, password);
    };
    const QByteArray day = StoreFixture::DaysAgo(1).toUtf8();
    EXPECT_EQ(Audit(args(store, {"--all", "--date", day}), {}, counting).status, AuditCheckFailed);
    // The clamp mirrors the default: 4 cores give 4 sessions, 16 give 6. The day has just three
    // sales, so the number of sessions does not depend on how many sales there are.
    EXPECT_EQ(sessions, std::clamp(QThread::idealThreadCount(), 1, 6));
    sessions = 0;
    EXPECT_EQ(Audit(args(store, {"--all", "--date", day, "--jobs", "3"}), {}, counting).status, AuditCheckFailed);
    EXPECT_EQ(sessions, 3);
    sessions = 0;
    EXPECT_EQ(Audit(args(store, {"--sale", "11", "--jobs", "3"}), {}, counting).status, AuditClean);
    EXPECT_EQ(sessions, 1) << "one sale needs one session";

    OciStandin standin; // a store whose every sale statement finds nothing
    standin.AddResult("VENDAS");
    standin.AddColumn("NUMPEDECF", 2);
    sessions = 0;
    const ConnectionFactory oracle = [&](const QString& server, const QString& user, const GuardedSecret& password) {
        ++sessions;
        return OpenOracleWithLibrary(QString::fromStdString(OciStandin::Path()), server, user, password);
    };
    const AuditRun run = Audit({QStringLiteral("--server"), QStringLiteral("LOJA12"), QStringLiteral("--all"),
                                QStringLiteral("--date"), QString::fromUtf8(day)},
                               {}, oracle);
    EXPECT_EQ(run.status, AuditNoSale) << run.err.toStdString();
    EXPECT_EQ(sessions, 1);
    // The day must reach the statement as a bound text value, not as part of the SQL, and each
    // statement must have been released by the end of the run.
    EXPECT_EQ(standin.BoundValue("DE"), "text:" + day.toStdString());
    EXPECT_EQ(standin.LiveStatements(), 0);
}

// Hostile rows among good sales: each is reported on its own sale, or named where the period could
// not place it, and the sales after it are audited; whatever the number of jobs, the same output.
TEST(AuditPeriod, EveryHostileRowIsReportedOnItsOwnAndTheRestOfThePeriodIsAudited)
{
    StoreFixture store;
    addCatalogue(store);
    const QString day = StoreFixture::DaysAgo(1);
    // The assignment is pasted in as SQL, so it may use the row's own values, as in DATA || '
    // 24:00:00'. The second arg call scans the result again, hence the assignment must hold no %
    // followed by a digit.
    auto set = [&store](const char* assignment, qint64 number) {
        store.Exec(QStringLiteral("UPDATE QXPEDCECF SET %1 WHERE NUMPEDECF = %2")
                       .arg(QString::fromUtf8(assignment))
                       .arg(number));
    };
    // Header and items are renumbered together, so the items still belong to their sale and the
    // odd number is the one thing wrong with it.
    auto renumber = [&store](qint64 number, const char* to) {
        for (const char* table : {"QXPEDCECF", "QXPEDIECF"})
            store.Exec(QStringLiteral("UPDATE %1 SET NUMPEDECF = %2 WHERE NUMPEDECF = %3")
                           .arg(QString::fromUtf8(table), QString::fromUtf8(to))
                           .arg(number));
    };
    struct Case {
        const char* name;
        std::function<void(qint64)> make; // turns the good sale of that number hostile
        const char* saleLine;             // in the line that names it in the text report; "": its number
        const char* error;                // what its "Erro na carga" line says
    };
    // The error texts hold just the part that does not change from day to day: the cases that
    // build on the sale's own DATA leave out the date itself. Sales with a changed number also
    // need a saleLine, since their line no longer shows the number they were made with.
    const Case cases[] = {
        {"empty DATA", [&](qint64 n) { set("DATA = ''", n); }, "", "(DATA \"\")"},
        {"DATA not a date", [&](qint64 n) { set("DATA = 'abc'", n); }, "", "(DATA \"abc\")"},
        {"no such day", [&](qint64 n) { set("DATA = '2027-02-29'", n); }, "", "(DATA \"2027-02-29\")"},
        {"DATA after a blank", [&](qint64 n) { set("DATA = ' ' || DATA", n); }, "", "(DATA \" "},
        {"hour 24", [&](qint64 n) { set("DATA = DATA || ' 24:00:00'", n); }, "", " 24:00:00\")"},
        {"DATA a number", [&](qint64 n) { set("DATA = 20261218", n); }, "", "(DATA \"20261218\")"},
        {"DATA a blob", [&](qint64 n) { set("DATA = X'00FF'", n); }, "", "(DATA dados binários)"},
        {"fractional NUMPEDECF", [&](qint64 n) { renumber(n, "NUMPEDECF + 0.5"); }, ".5,", "não é um número inteiro"},
        {"NUMPEDECF 1e19", [&](qint64 n) { renumber(n, "1e19"); }, "Venda 1e+19,", "não é um número inteiro"},
        {"text NUMPEDECF", [&](qint64 n) { renumber(n, "'abc'"); }, "Venda \"abc\",", "não é um número inteiro"},
        {"division by zero in the cost rules",
         [&](qint64 n) { store.Exec(QStringLiteral("UPDATE QXPEDIECF SET PVENDA = 0 WHERE NUMPEDECF = %1").arg(n)); },
         "", "divisor is equal to zero"},
        {"text in a number column",
         [&](qint64 n) { store.Exec(QStringLiteral("UPDATE QXPEDIECF SET QT = 'dois' WHERE NUMPEDECF = %1").arg(n)); },
         "", "QT"},
    };
    // Good sales 37 numbers apart, so that the jobs' blocks of 64 numbers share them; a hostile one
    // after every two, the last sale good.
    const qint64 first = 100000;
    // The expected counts are gathered while the sales are stored, so a new case in the table
    // needs no change below.
    std::vector<qint64> good;
    std::size_t inconsistent = 0;
    std::vector<std::pair<const Case*, qint64>> hostile;
    qint64 number = first;
    // Each case uses three numbers: a sale with findings, a clean one and the hostile one. The 12
    // cases cover 12 x 3 x 37 = 1332 numbers, about 21 blocks of 64, so even 16 jobs have blocks
    // to share.
    for (const Case& c : cases) {
        for (int i = 0; i < 2; ++i, number += 37) {
            addSale(store, number, day, {.atendExtra = i == 0 ? 1.0 : 0.0});
            good.push_back(number);
            inconsistent += i == 0;
        }
        addSale(store, number, day);
        c.make(number);
        // Pointing into cases is fine because it is a fixed array that outlives this vector; if it
        // became a growing container, these pointers could dangle.
        hostile.emplace_back(&c, number);
        number += 37;
    }
    addSale(store, number, day);
    good.push_back(number);
    // Unreadable DATA beyond the period's last sale belongs to no period of these.
    addSale(store, number + 1000, day);
    set("DATA = 'abc'", number + 1000);

    QString text1, json1, lines1;
    for (const char* jobs : {"1", "3", "16"}) {
        SCOPED_TRACE(jobs);
        const AuditRun text = Audit(args(store, {"--all", "--date", day.toUtf8(), "--jobs", jobs}));
        const AuditRun json = Audit(args(store, {"--all", "--date", day.toUtf8(), "--jobs", jobs, "--format", "json"}));
        const AuditRun jsonl =
            Audit(args(store, {"--all", "--date", day.toUtf8(), "--jobs", jobs, "--format", "jsonl"}));
        // A sale that cannot be loaded decides the status of the whole run, even though sales with
        // findings were audited alongside it.
        for (const AuditRun* run : {&text, &json, &jsonl})
            EXPECT_EQ(run->status, AuditLoadFailed) << run->err.toStdString();
        // The first pass, with one job, sets the reference; the passes with 3 and 16 jobs must
        // give the same output byte for byte in the three formats.
        if (text1.isNull()) {
            text1 = text.out, json1 = json.out, lines1 = jsonl.out;
        } else {
            EXPECT_EQ(text.out, text1);
            EXPECT_EQ(json.out, json1);
            EXPECT_EQ(jsonl.out, lines1);
        }
        EXPECT_FALSE(text.out.contains(QString::number(number + 1000)));
    }

    // Dropping the empty piece after the last line break makes lines.back() the line with the
    // counts.
    const QStringList lines = text1.split(u'\n', Qt::SkipEmptyParts);
    // Exactly one line for each good sale: none lost next to a hostile row, none reported by two
    // jobs. The comma ends the number, so a longer number or one with a fraction does not match.
    for (qint64 n : good)
        EXPECT_EQ(lines.filter(QStringLiteral("Venda %1,").arg(n)).size(), 1) << n;
    for (const auto& [c, n] : hostile) {
        SCOPED_TRACE(c->name);
        const QString saleLine = *c->saleLine ? QString::fromUtf8(c->saleLine) : QStringLiteral("Venda %1,").arg(n);
        const auto found = std::find_if(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(QLatin1String("Venda ")) && line.contains(saleLine);
        });
        ASSERT_NE(found, lines.end()) << text1.toStdString();
        const qsizetype at = found - lines.begin();
        // The error is expected on the line right after the sale's own, so that line must exist
        // before it is read.
        ASSERT_LT(at + 1, lines.size());
        EXPECT_TRUE(lines[at + 1].startsWith(QLatin1String("Erro na carga: "))) << lines[at + 1].toStdString();
        EXPECT_TRUE(lines[at + 1].contains(QString::fromUtf8(c->error))) << lines[at + 1].toStdString();
    }
    const qsizetype hostileCount = qsizetype(std::size(cases));
    // With 12 cases this reads 37 audited, 12 with findings and 12 with load errors: 25 good
    // sales, two for each case and the last one, plus the hostile ones. Those that failed to load
    // count as audited too.
    EXPECT_EQ(lines.back(), QStringLiteral("Vendas auditadas: %1; com inconsistências: %2; com erro na carga: %3.")
                                .arg(good.size() + hostile.size())
                                .arg(inconsistent)
                                .arg(hostileCount));

    const QJsonArray sales = documentOf(AuditRun{0, json1, {}}).value(QStringLiteral("sales")).toArray();
    // Unlike a run over a single sale, a period lists the sales that failed to load, each with its
    // status and a text saying why.
    ASSERT_EQ(sales.size(), qsizetype(good.size()) + hostileCount);
    int failed = 0;
    for (const QJsonValue sale : sales)
        if (sale[QStringLiteral("status")].toString() == QLatin1String("load_failed")) {
            ++failed;
            EXPECT_FALSE(sale[QStringLiteral("error")].toString().isEmpty());
        }
    EXPECT_EQ(failed, hostileCount);
    EXPECT_EQ(documentOf(AuditRun{0, json1, {}}).value(QStringLiteral("status")).toString(),
              QStringLiteral("load_failed"));
}

// Edges of the choice of sales and of the reports, each a run of its own.
TEST(AuditPeriod, EdgesOfTheChoiceAndOfTheReports)
{
    StoreFixture store;
    addCatalogue(store);
    const QString day = StoreFixture::DaysAgo(1);
    addSale(store, 1, day, {.ptabela = 0});    // a failing check before ...
    addSale(store, 2, day, {.atendExtra = 1}); // ... a sale with findings: still 4
    addSale(store, 3, QStringLiteral("9999-12-31"));
    store.AddHeader({.data = StoreFixture::DaysAgo(5), .numpedecf = 999999999999999999}); // the largest sale number
    store.AddHeader({.data = StoreFixture::DaysAgo(6), .numpedecf = 6, .numcupom = 60});  // no receivable at all

    const AuditRun mixed = Audit(args(store, {"--all", "--date", day.toUtf8()}));
    // The worst outcome decides the status, not the last one: sale 2 has findings and comes after
    // sale 1, yet the failed check of sale 1 stands.
    EXPECT_EQ(mixed.status, AuditCheckFailed) << mixed.out.toStdString();

    // A one-day period is that day; the last day SQLite writes is a day like another.
    const AuditRun oneDay =
        Audit(args(store, {"--all", "--from", day.toUtf8(), "--to", day.toUtf8(), "--format", "jsonl"}));
    EXPECT_EQ(oneDay.status, AuditCheckFailed) << oneDay.err.toStdString();
    EXPECT_EQ(oneDay.OutLines().size(), 2);
    // The day after 9999-12-31 is outside the range of SQLite's date functions, so a period whose
    // end was found by adding a day would lose this sale.
    const AuditRun lastDay = Audit(args(store, {"--all", "--from", "9999-12-30", "--to", "9999-12-31"}));
    EXPECT_EQ(lastDay.status, AuditClean) << lastDay.err.toStdString();
    EXPECT_TRUE(lastDay.out.startsWith(QLatin1String("Venda 3,"))) << lastDay.out.toStdString();

    const AuditRun largest = Audit(args(store, {"--sale", "999999999999999999", "--format", "json"}));
    EXPECT_EQ(largest.status, AuditClean) << largest.err.toStdString();
    const QJsonObject sale = documentOf(largest).value(QStringLiteral("sales")).toArray().at(0).toObject();
    // Eighteen nines fit in 64 bits but lie beyond 2^53, where a double no longer holds each
    // integer and would round this to 1e18. The number therefore has to stay an integer all the
    // way through the JSON, and is read with toInteger.
    EXPECT_EQ(sale.value(QStringLiteral("numpedecf")).toInteger(), 999999999999999999);
    // The header's values are the sale's own: the row numbers are not among them.
    const QJsonObject header = sale.value(QStringLiteral("header")).toObject();
    EXPECT_TRUE(header.contains(QStringLiteral("VLTOTAL")));
    EXPECT_FALSE(header.contains(QStringLiteral("ID")));
    EXPECT_FALSE(header.contains(QStringLiteral("DADOSID")));

    // No sale in a period prints no counts.
    const AuditRun none = Audit(args(store, {"--all", "--from", "2001-01-01", "--to", "2001-01-31"}));
    EXPECT_EQ(none.status, AuditNoSale);
    EXPECT_EQ(none.out, QString());

    // A sale without receivables has its one receivables row, empty, as the window's statement gives it.
    const AuditRun alone = Audit(args(store, {"--sale", "6", "--snapshot"}));
    // Sale 6 is the only one on its day, so the date chooses the same sale as its number does, and
    // the two snapshots must match in full.
    const AuditRun asTheWindow = Audit(args(store, {"--date", StoreFixture::DaysAgo(6).toUtf8(), "--snapshot"}));
    EXPECT_EQ(alone.status, AuditClean) << alone.err.toStdString();
    EXPECT_EQ(alone.out, asTheWindow.out);
    // The snapshot ends with this table: its name, its columns and one row whose VALOR is empty.
    // No row at all, or a 0 in its place, would fail here.
    EXPECT_TRUE(alone.out.endsWith(QStringLiteral("cdsQXPRESTECF\nID\tDADOSID\tVALOR\n1\t1\t\n")))
        << alone.out.toStdString();
}

// An error text with quotes, a backslash and a line break is one JSON string in the document.
TEST(AuditPeriod, TheDocumentsErrorIsAJsonString)
{
    QTemporaryDir folder;
    // The name has the characters JSON must escape. documentOf fails if they were written raw, and
    // finding the exact path after parsing shows that they were escaped just once.
    const QString missing = folder.filePath(QStringLiteral("loja \"12\"\\\n.db"));
    const AuditRun run = Audit({QStringLiteral("--server"), QStringLiteral("sqlite:") + missing,
                                QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_TRUE(documentOf(run).value(QStringLiteral("error")).toString().contains(missing)) << run.out.toStdString();
}

// A job far ahead of the report waits for room, and is woken once the report takes its sales: with
// one job's sales light and the other's heavy, the light one soon holds all it may.
TEST(AuditPeriod, AJobThatRunsFarAheadIsWokenWhenTheReportCatchesUp)
{
    StoreFixture store;
    addCatalogue(store);
    const QString day = StoreFixture::DaysAgo(1);
    // One transaction spares a separate commit for each of the many thousand inserts. It has to be
    // committed before the run, because the child process reads through a connection of its own
    // and sees committed rows only.
    store.Exec(QStringLiteral("BEGIN"));
    constexpr int kBlocks = 12; // of 64 numbers, dealt in turns to the two jobs: 384 light sales
    // Blocks with an odd index get 100 items a sale and the even ones a single item. Dealt in
    // turns, one job receives the six light blocks and the other the six heavy ones, 384 sales x
    // 100 items.
    for (qint64 number = 0; number < 64 * kBlocks; ++number)
        addSale(store, number, day, {.items = (number / 64) % 2 == 1 ? 100 : 1});
    store.Exec(QStringLiteral("COMMIT"));

    // Run as a separate process so that a job never woken shows up as a child that did not finish,
    // instead of blocking the test program itself.
    const ChildOutcome run =
        RunChild({QStringLiteral(NUVEXO_BIN_DIR "/nuvexo-audit"), QStringLiteral("--server"), store.ConnectId(),
                  QStringLiteral("--all"), QStringLiteral("--date"), day, QStringLiteral("--jobs"), QStringLiteral("2"),
                  QStringLiteral("--format"), QStringLiteral("jsonl")});
    ASSERT_TRUE(run.finished) << "the period never ended";
    EXPECT_EQ(run.exitCode, AuditClean) << run.err.toStdString();
    // One line for each sale, 64 x 12 = 768: finishing is not enough, the job that waited must
    // also have delivered the rest of its sales.
    EXPECT_EQ(run.out.count('\n'), 64 * kBlocks);
}

} // namespace
