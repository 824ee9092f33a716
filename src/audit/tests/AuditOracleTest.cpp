#include "testsupport/audit/AuditSupport.h"

#include "platform/oracle/OracleConnection.h"
#include "platform/tests/ocistandin/OciStandinControl.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/WorkbookReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

using Value = std::optional<std::string>;

// One sale of the scripted store: items of 2 x 5.00 each, consistent unless VLATEND is raised.
struct OracleSale {
    qint64 number = 0;
    int items = 1;
    double atendExtra = 0;
};

void addRow(OciStandin& standin, const std::vector<Value>& values)
{
    std::vector<const char*> row;
    for (const Value& value : values)
        row.push_back(value ? value->c_str() : nullptr);
    standin.AddRow(row);
}

void addNumbers(OciStandin& standin, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        standin.AddColumn(name, 2);
}

std::string number(double value)
{
    return QString::number(value, 'g', 17).toStdString();
}

// Which statements a script answers: the six of a period, each row led by its sale's NUMPEDECF,
// or the five of the window for the latest sale of today. Each statement is told by a phrase only
// it has; the period's cost rules, which name many columns, come first.
enum class Statements { Period, Window };

struct Statement {
    const char* periodPhrase;
    const char* windowPhrase;
};
const Statement kCostRules{"AS MARGEM_VENDA", "'%' MARGEM_VENDA"};
const Statement kReceivables{"CUPONS AS", "SUM(VALOR) AS VALOR"};
const Statement kBasket{"AS QTMP", "IC.VLSUBTOTITEM\r\n"};
const Statement kItems{"AS PERDESC", "I.PERDESC\r\n"};
const Statement kHeader{"AS VLTABELA", "P.VLTOTAL,"};

// The sales' rows as the statements of that kind give them; extraItem adds an item to every sale
// that only these statements see; note, when given, adds to each sale's header a LONG RAW column
// OBS, which no field reads, with its value for the sale.
void scriptStore(OciStandin& standin, const std::vector<OracleSale>& sales, const std::string& day,
                 Statements which = Statements::Period, bool extraItem = false,
                 const std::function<Value(const OracleSale&)>& note = {})
{
    const bool period = which == Statements::Period;
    auto begin = [&](const Statement& statement) {
        standin.AddResult(period ? statement.periodPhrase : statement.windowPhrase);
        if (period)
            standin.AddColumn("NUMPEDECF", 2);
    };
    auto row = [&](const OracleSale& sale, std::vector<Value> values) {
        if (period)
            values.insert(values.begin(), std::to_string(sale.number));
        addRow(standin, values);
    };
    auto items = [&](const OracleSale& sale) { return sale.items + (extraItem ? 1 : 0); };

    begin(kCostRules);
    addNumbers(standin, {"CODPROD"});
    standin.AddColumn("TIPOMERC", 1, 2);
    addNumbers(standin, {"PRECO"});
    standin.AddColumn("MARGEM_VENDA", 1, 41);
    addNumbers(standin, {"CUSTO_COMPRA", "IMP_EST", "COMISSAO", "IMP_FED", "CMV_FIN_ROTINA", "CMV_FIN",
                         "CMV_REAL_ROTINA", "CMV_REAL", "CMV_REP_ROTINA", "CMV_REP", "CMV_CONT_ROTINA", "CMV_CONT"});
    for (const OracleSale& sale : sales)
        for (int item = 0; item < items(sale); ++item)
            row(sale, {"501", "PA", "5", "80%", "1", "0", "0", "0", "1", "1", "1", "1", "1", "1", "1", "1"});

    begin(kReceivables);
    standin.AddColumn("ID", 96, 1);
    standin.AddColumn("DADOSID", 96, 1);
    addNumbers(standin, {"VALOR"});
    for (const OracleSale& sale : sales)
        row(sale, {"1", "1", number(sale.items * 10.0)});

    begin(kBasket);
    addNumbers(standin, {"ID", "DADOSID", "NUMSEQ", "CODPROD", "CODPRODMP", "VLCUSTOFIN", "VLCUSTOREAL", "VLCUSTOREP",
                         "VLCUSTOCONT", "QTMP", "PVENDA", "PTABELA", "VLSUBTOTITEM"});

    begin(kItems);
    addNumbers(standin, {"ID", "DADOSID", "NUMSEQ", "CODPROD", "VLCUSTOFIN", "VLCUSTOREAL", "VLCUSTOREP", "VLCUSTOCONT",
                         "VLSUBTOTITEM", "QT", "PVENDA", "PTABELA", "PORIGINAL", "PERDESC"});
    for (const OracleSale& sale : sales)
        for (int item = 1; item <= items(sale); ++item)
            row(sale, {std::to_string(item), std::to_string(item), std::to_string(item), "501", "1", "1", "1", "1",
                       "10", "2", "5", "5", "5", "0"});

    begin(kHeader);
    addNumbers(standin, {"ID", "DADOSID", "VLTOTAL", "VLTABELA", "VLATEND", "VLCUSTOFIN", "VLCUSTOREAL", "VLCUSTOREP",
                         "VLCUSTOCONT", "NUMITENS", "VLSUBTOTAL", "VLDESCONTO", "NUMCAIXAFISCAL"});
    if (note)
        standin.AddColumn("OBS", 24, 0);
    auto header = [&](const OracleSale& sale, std::vector<Value> values) {
        if (note)
            values.push_back(note(sale));
        row(sale, std::move(values));
    };
    for (const OracleSale& sale : sales) {
        const double total = sale.items * 10.0;
        const std::string cost = number(sale.items * 2.0); // each item's cost of 1 times its quantity of 2
        header(sale, {"1", "1", number(total), number(total), number(total + sale.atendExtra), cost, cost, cost, cost,
                      std::to_string(sale.items), number(total), "0", std::to_string(sale.number % 3 + 1)});
    }

    if (!period)
        return;
    standin.AddResult("N.R = 1"); // the sales' identities, for a period and for the latest sale alike
    addNumbers(standin, {"NUMPEDECF", "NUMCUPOM", "NUMCAIXAFISCAL"});
    standin.AddColumn("DATA", 1, 10);
    for (const OracleSale& sale : sales)
        addRow(standin, {std::to_string(sale.number), std::to_string(sale.number * 10),
                         std::to_string(sale.number % 3 + 1), day});
}

// The text beside a label in the summary sheet of a workbook (its texts are inline), read from the
// archive itself: no reader process is started, which the thread checker could not follow.
QString summaryLine(const QString& workbook, const QString& label)
{
    const QByteArray sheet =
        nuvexo::testing::ArchivePart(workbook, QStringLiteral("xl/worksheets/sheet1.xml")).value_or(QByteArray());
    const QRegularExpression line(
        QStringLiteral("<t>%1</t></is></c><c [^>]*><is><t>([^<]*)</t>").arg(QRegularExpression::escape(label)));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(sheet));
    return match.hasMatch() ? match.captured(1) : QStringLiteral("(no such line)");
}

std::vector<OracleSale> manySales(int count)
{
    std::vector<OracleSale> sales;
    for (int i = 0; i < count; ++i)
        sales.push_back({1000 + 3 * i, 1 + i % 3, i % 7 == 2 ? 1.5 : 0});
    return sales;
}

class AuditOracle : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(standin.InvalidCalls(), 0) << "a call used a freed or unknown handle";
        EXPECT_EQ(standin.UnthreadedCalls(), 0) << "a thread used an environment created without OCI_THREADED";
        EXPECT_EQ(standin.LiveHandles(), 0);
    }

    AuditRun Run(QStringList more)
    {
        const ConnectionFactory oracle = [](const QString& server, const QString& user, const GuardedSecret& password) {
            return OpenOracleWithLibrary(QString::fromStdString(OciStandin::Path()), server, user, password);
        };
        return Audit(QStringList{QStringLiteral("--server"), QStringLiteral("LOJA12"), QStringLiteral("--user"),
                                 QStringLiteral("AUDITOR")} +
                         more,
                     {}, oracle);
    }

    AuditRun RunPeriod(const char* jobs, const char* format = "jsonl", const QStringList& more = {})
    {
        return Run(QStringList{QStringLiteral("--all"), QStringLiteral("--date"), QString::fromStdString(kDay),
                               QStringLiteral("--jobs"), QString::fromUtf8(jobs), QStringLiteral("--format"),
                               QString::fromUtf8(format)} +
                   more);
    }

    const std::string kDay = "2026-12-01";
    OciStandin standin;
};

// Several jobs, each a session on a thread of its own, report a period exactly as one job does.
TEST_F(AuditOracle, SeveralJobsReportAPeriodAsOneJobDoes)
{
    const std::vector<OracleSale> sales = manySales(300); // sale numbers over several blocks of 64
    scriptStore(standin, sales, kDay);

    const AuditRun one = RunPeriod("1");
    EXPECT_EQ(one.status, AuditInconsistencies) << one.err.toStdString();
    const QStringList lines = one.OutLines();
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(sales.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject sale = QJsonDocument::fromJson(lines[i].toUtf8()).object();
        EXPECT_EQ(sale.value(QStringLiteral("numpedecf")).toInteger(), sales[static_cast<std::size_t>(i)].number);
        EXPECT_EQ(sale.value(QStringLiteral("status")).toString(), sales[static_cast<std::size_t>(i)].atendExtra > 0
                                                                       ? QStringLiteral("inconsistent")
                                                                       : QStringLiteral("clean"));
    }

    // The job read the period at the SCN read as it began, in flashback mode: every statement but
    // the one that read it sees that moment, and no read-only transaction was begun.
    EXPECT_EQ(standin.Transactions(), "0/0/0/7");
    EXPECT_EQ(standin.SessionsAtScn(7000000), 1);
    EXPECT_EQ(standin.QueriesAtScn(7000000), 6);
    EXPECT_EQ(standin.QueriesAtScn(0), 1);

    unsigned long long scn = 7000001; // each run reads the database's SCN anew
    for (const char* jobs : {"4", "7"}) {
        SCOPED_TRACE(jobs);
        const int logonsBefore = standin.Logons();
        const AuditRun parallel = RunPeriod(jobs);
        EXPECT_EQ(parallel.status, AuditInconsistencies) << parallel.err.toStdString();
        EXPECT_EQ(parallel.out, one.out);
        const int sessions = QString::fromUtf8(jobs).toInt();
        EXPECT_EQ(standin.Logons() - logonsBefore, sessions);
        EXPECT_EQ(standin.SessionsAtScn(scn), sessions) << "every job's session at the one SCN";
        EXPECT_EQ(standin.QueriesAtScn(scn++), 6 * sessions);
    }
    EXPECT_EQ(standin.EnvMode(), 1u);
    EXPECT_EQ(standin.QueriesAtScn(0), 3) << "only the SCN's own reads ran outside flashback mode";
}

// A row that fails in the middle of a fetch batch, or among the rows the execute prefetches, costs
// none of the other sales: each is reported as in the whole period, and the failing one on its own
// with the database's error.
TEST_F(AuditOracle, ARowThatFailsCostsNoneOfTheSalesBeforeIt)
{
    const std::vector<OracleSale> sales = manySales(300);
    scriptStore(standin, sales, kDay);
    const QStringList whole = RunPeriod("1").OutLines();
    ASSERT_EQ(whole.size(), 300);

    for (const std::size_t failing : {std::size_t{2}, std::size_t{120}}) {
        SCOPED_TRACE(failing);
        // The first cost-rule row of that sale: within the execute's prefetch, or in a later batch.
        long row = 0;
        for (std::size_t sale = 0; sale < failing; ++sale)
            row += sales[sale].items;
        standin.Reset();
        scriptStore(standin, sales, kDay);
        standin.FailRowOf("AS MARGEM_VENDA", row, 1476, "ORA-01476: divisor is equal to zero\n");
        const AuditRun run = RunPeriod("1");
        // The failing sale is reported on its own, named on standard error, and the others as in the whole period.
        EXPECT_EQ(run.status, AuditLoadFailed);
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("nuvexo-audit: Venda "))) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(": ORA-01476: divisor is equal to zero\n")))
            << run.err.toStdString();
        const QStringList lines = run.OutLines();
        ASSERT_EQ(lines.size(), 300);
        const qsizetype at = qsizetype(failing);
        EXPECT_EQ(lines.mid(0, at), whole.mid(0, at));
        EXPECT_TRUE(lines[at].contains(QLatin1String("\"status\":\"load_failed\""))) << lines[at].toStdString();
        EXPECT_EQ(lines.mid(at + 1), whole.mid(at + 1));
    }
}

// A long value of a column that no field reads is read whole and costs no sale; one that cannot be
// read (bytes that are no text) fails only its own sale's load, named with the column.
TEST_F(AuditOracle, AValueThatCannotBeReadFailsItsOwnSaleNamingTheColumn)
{
    const std::vector<OracleSale> sales = manySales(5);
    scriptStore(standin, sales, kDay);
    const QStringList whole = RunPeriod("1").OutLines();
    ASSERT_EQ(whole.size(), 5);

    const std::string text(100 * 1024, 'n');
    const qint64 failing = sales[2].number;
    standin.Reset();
    scriptStore(standin, sales, kDay, Statements::Period, false, [&](const OracleSale& sale) -> Value {
        return sale.number == failing ? std::string("\xff\xd8\xff\xe0 JFIF") : text;
    });
    const AuditRun run = RunPeriod("1");
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("nuvexo-audit: Venda %1").arg(failing))) << run.err.toStdString();
    EXPECT_TRUE(run.err.endsWith(QStringLiteral(": Um valor da coluna OBS (LONG RAW) tem dados binários, não um "
                                                "texto; o programa não lê dados binários.\n")))
        << run.err.toStdString();
    const QStringList lines = run.OutLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.mid(0, 2), whole.mid(0, 2));
    EXPECT_TRUE(lines[2].contains(QLatin1String("\"status\":\"load_failed\""))) << lines[2].toStdString();
    EXPECT_EQ(lines.mid(3), whole.mid(3));
}

// A lost connection in the middle of a period is connected again once and the period goes on
// after the last sale reported, as if nothing had happened; a second loss of the same session
// stops it with exit 3 after the sales reported until then. Each job's session has its one
// reconnect: a network that fails once fails all of them at once.
TEST_F(AuditOracle, ALostConnectionIsConnectedAgainOnceAndASecondLossStopsThePeriod)
{
    const std::vector<OracleSale> sales = manySales(300);
    scriptStore(standin, sales, kDay);
    const AuditRun whole = RunPeriod("1");
    ASSERT_EQ(whole.OutLines().size(), 300);

    const long identities = standin.RowsServed("N.R = 1");
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(jobs);
        const int logons = standin.Logons();
        const long before = standin.RowsServed("N.R = 1");
        standin.LoseConnection(12, 1);
        const AuditRun once = RunPeriod(jobs);
        // Resumed after the last sale handed on: only what had been read ahead of the report comes
        // again, never the 200 rows of the identities' first batch, all fetched before the loss.
        EXPECT_LT(standin.RowsServed("N.R = 1") - before - identities, 200);
        if (std::string(jobs) == "1") { // the statements executed last are the resumed job's
            EXPECT_TRUE(once.out.contains(
                QStringLiteral("\"numpedecf\":%1,").arg(QString::fromStdString(standin.BoundValue("DEPOIS")).mid(4))))
                << standin.BoundValue("DEPOIS");
        }
        EXPECT_EQ(once.status, whole.status) << once.err.toStdString();
        EXPECT_EQ(once.out, whole.out);
        EXPECT_EQ(once.err, QString());
        EXPECT_EQ(standin.Logons() - logons, QString::fromUtf8(jobs).toInt() + 1) << "one reconnect";
    }

    // A resumed session fetches little: the second loss comes a few fetches after the first.
    const int logons = standin.Logons();
    standin.LoseConnection(7, 2);
    const AuditRun twice = RunPeriod("1");
    EXPECT_EQ(twice.status, AuditLoadFailed);
    EXPECT_EQ(twice.err, QStringLiteral("nuvexo-audit: ORA-03113: end-of-file on communication channel\n"));
    EXPECT_EQ(standin.Logons() - logons, 2) << "no second reconnect";
    const QStringList reported = twice.OutLines();
    EXPECT_GT(reported.size(), 0);
    EXPECT_LT(reported.size(), 300);
    EXPECT_EQ(reported, whole.OutLines().mid(0, reported.size())) << "the sales before the second loss";
}

// Every job's session reads at the SCN read as the period began, a session connected again after
// a loss too; the JSON document and the workbook's summary name that SCN.
TEST_F(AuditOracle, EverySessionOfAPeriodReadsAtTheOneScnAndTheReportNamesIt)
{
    scriptStore(standin, manySales(300), kDay);
    ASSERT_EQ(RunPeriod("1").OutLines().size(), 300);
    standin.SetScn(8123456);
    standin.LoseConnection(12, 1);
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("periodo.xlsx"));
    const AuditRun run = RunPeriod("3", "json", {QStringLiteral("--report"), report});
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();
    EXPECT_EQ(run.err, QString());
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(document.value(QStringLiteral("sales")).toArray().size(), 300);
    EXPECT_EQ(document.value(QStringLiteral("snapshot")).toObject(), (QJsonObject{{QStringLiteral("scn"), 8123456}}));
    EXPECT_EQ(standin.SessionsAtScn(8123456), 4) << "three jobs and the one connected again";
    EXPECT_EQ(standin.QueriesAtScn(0), 2) << "the SCN's own reads, this run's and the first run's";

    EXPECT_EQ(summaryLine(report, QStringLiteral("Leitura do banco")),
              QStringLiteral("SCN 8123456, o mesmo para todas as sessões"));
}

// A SQLite copy does not change while it is read: its document has no snapshot member.
TEST(AuditSqlitePeriod, HasNoSnapshotMember)
{
    StoreFixture store;
    const AuditRun copy =
        Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--all"), QStringLiteral("--date"),
               StoreFixture::Today(), QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_FALSE(copy.out.contains(QLatin1String("snapshot"))) << copy.out.toStdString();
}

// An account without EXECUTE on DBMS_FLASHBACK reads each job's part in a read-only transaction of its
// own, and every output says so.
TEST_F(AuditOracle, WithoutThePrivilegeEachSessionReadsAtItsOwnStartAndTheRunSaysSo)
{
    const std::vector<OracleSale> sales = manySales(300);
    scriptStore(standin, sales, kDay);
    standin.DenyFlashback();
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("periodo.xlsx"));
    const AuditRun run = RunPeriod("2", "json", {QStringLiteral("--report"), report});
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: a conta não pode ler o banco num só momento (falta EXECUTE em "
                                      "DBMS_FLASHBACK): cada sessão do período leu o banco como estava ao começar, e "
                                      "uma venda gravada entre os começos pode faltar ou sobrar\n"));
    const QJsonObject document = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(document.value(QStringLiteral("sales")).toArray().size(), 300);
    EXPECT_EQ(document.value(QStringLiteral("snapshot")), QJsonValue(QStringLiteral("per_session")));
    EXPECT_EQ(standin.Transactions(), "2/2/12/12") << "one read-only transaction a job";

    EXPECT_EQ(
        summaryLine(report, QStringLiteral("Leitura do banco")),
        QStringLiteral("por sessão: cada sessão leu o banco como estava ao começar (sem acesso a DBMS_FLASHBACK)"));
}

// When the undo no longer reaches the period's moment the run stops with the cause, after the sales
// read at that moment: never a report of sales from two moments.
TEST_F(AuditOracle, AMomentTheUndoNoLongerReachesStopsThePeriod)
{
    const std::vector<OracleSale> sales = manySales(300);
    scriptStore(standin, sales, kDay);
    const QStringList whole = RunPeriod("1").OutLines();
    long row = 0; // the first cost-rule row of sale 150, in a later batch than the first
    for (std::size_t sale = 0; sale < 150; ++sale)
        row += sales[sale].items;
    for (const auto& [code, message] :
         {std::pair{1555, "ORA-01555: snapshot too old: rollback segment number 9 with name \"_SYSSMU9$\" too small"},
          std::pair{8181, "ORA-08181: specified number is not a valid system change number"}}) {
        SCOPED_TRACE(code);
        standin.Reset();
        scriptStore(standin, sales, kDay);
        standin.FailRowOf("AS MARGEM_VENDA", row, code, (std::string(message) + "\n").c_str());
        const AuditRun run = RunPeriod("1");
        EXPECT_EQ(run.status, AuditLoadFailed);
        EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: o período não pôde ser lido como estava no seu início: o "
                                          "banco já não guarda os dados desfeitos (undo) daquele momento (%1). "
                                          "Nenhuma venda lida de outro momento foi relatada; audite de novo, num "
                                          "período menor ou com mais retenção de undo (UNDO_RETENTION).\n")
                               .arg(QString::fromUtf8(message)));
        const QStringList lines = run.OutLines();
        EXPECT_LE(lines.size(), 150);
        EXPECT_EQ(lines, whole.mid(0, lines.size()));
        EXPECT_FALSE(run.out.contains(QLatin1String("load_failed"))) << "no sale failed on its own";
    }
}

// A call the time-out ends, at an execute or at a fetch and with each of the client's three codes,
// ends the job's part as a lost call: connected again once, the period goes on as if nothing had
// happened; a second time-out stops it with exit 3 after the sales reported until then.
TEST_F(AuditOracle, ATimeOutAtAnyCallReconnectsOnceAndASecondOneStopsThePeriod)
{
    const std::vector<OracleSale> sales = manySales(300);
    scriptStore(standin, sales, kDay);
    const AuditRun whole = RunPeriod("1");
    auto run = [&] { return RunPeriod("1", "jsonl", {QStringLiteral("--timeout"), QStringLiteral("5")}); };
    // The executes before the period's statements: the SCN's read and the flashback call.
    for (const auto& [call, after] : {std::pair{"execute", 2}, std::pair{"fetch", 6}})
        for (const int code : {3136, 3156, 12161}) {
            SCOPED_TRACE(std::string(call) + " " + std::to_string(code));
            int logons = standin.Logons();
            standin.TimeOut(call, after, 1, code);
            const AuditRun once = run();
            EXPECT_EQ(once.err, QString());
            EXPECT_EQ(once.out, whole.out);
            EXPECT_EQ(standin.Logons() - logons, 2) << "one reconnect";

            logons = standin.Logons();
            standin.TimeOut(call, after, 2, code);
            const AuditRun twice = run();
            EXPECT_EQ(twice.status, AuditLoadFailed);
            EXPECT_EQ(twice.err, QStringLiteral("nuvexo-audit: a consulta excedeu o tempo limite de 5 s\n"));
            EXPECT_EQ(standin.Logons() - logons, 2) << "no second reconnect";
            const QStringList reported = twice.OutLines();
            EXPECT_EQ(reported, whole.OutLines().mid(0, reported.size()));
        }
}

// A job whose session is lost twice stops the period where that job stands: just after the last
// sale it reported, in NUMPEDECF order. The other jobs' sales before that place are all reported
// and none after it, however far ahead those jobs have read. Sale 2113 opens a block of the first
// of three parts, beyond the rows its first execute brings, so that job reports sales before it.
TEST_F(AuditOracle, AJobThatStopsStopsThePeriodJustAfterItsLastSale)
{
    const std::vector<OracleSale> sales = manySales(900);
    scriptStore(standin, sales, kDay);
    const QStringList whole = RunPeriod("1").OutLines();
    ASSERT_EQ(whole.size(), 900);

    const qint64 failing = 2113;
    const auto partOf = [](qint64 sale) { return sale / 64 % 3; };
    long row = 0; // the sale's first cost-rule row
    for (const OracleSale& sale : sales)
        if (sale.number < failing)
            row += sale.items;
    standin.Reset();
    scriptStore(standin, sales, kDay);
    // The row loses the connection each time it is served: only that job's session is lost, twice.
    standin.FailRowOf("AS MARGEM_VENDA", row, 3113, "ORA-03113: end-of-file on communication channel\n", true);
    const AuditRun run = RunPeriod("3");
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: ORA-03113: end-of-file on communication channel\n"));

    // Every sale up to the failing job's last one, and that one last.
    const QStringList lines = run.OutLines();
    ASSERT_FALSE(lines.isEmpty()) << "the job reported sales before the failure";
    EXPECT_EQ(lines, whole.mid(0, lines.size()));
    const qint64 last =
        QJsonDocument::fromJson(lines.back().toUtf8()).object().value(QStringLiteral("numpedecf")).toInteger();
    EXPECT_EQ(partOf(last), partOf(failing)) << last;
    EXPECT_LT(last, failing);
}

// The period statements take the whole last day, up to its last second, as the sales' bound.
TEST_F(AuditOracle, ThePeriodTakesTheWholeLastDay)
{
    scriptStore(standin, manySales(2), kDay);
    const AuditRun run = Run({QStringLiteral("--all"), QStringLiteral("--from"), QStringLiteral("2026-11-30"),
                              QStringLiteral("--to"), QString::fromStdString(kDay)});
    EXPECT_EQ(run.status, AuditClean) << run.err.toStdString();
    EXPECT_EQ(standin.BoundValue("DE"), "text:2026-11-30");
    EXPECT_EQ(standin.BoundValue("ATE"), "text:" + kDay);
    // Either sound form of the bound: up to 23:59:59 of that day, or before the next day.
    const QString statement = QString::fromStdString(standin.LastStatement()).simplified();
    EXPECT_TRUE(
        statement.contains(QStringLiteral("H.\"DATA\" <= TO_DATE(:ATE || ' 23:59:59', 'YYYY-MM-DD HH24:MI:SS')")) ||
        statement.contains(QStringLiteral("H.\"DATA\" < TO_DATE(:ATE, 'YYYY-MM-DD') + 1")))
        << statement.toStdString();
}

TEST_F(AuditOracle, ALogonWarningIsALineOnStandardErrorAndTheRunGoesOn)
{
    scriptStore(standin, manySales(2), kDay);
    standin.LogonWarning(28002, "ORA-28002: the password will expire within 7 days\n");
    const AuditRun run = RunPeriod("2", "text");
    EXPECT_EQ(run.status, AuditClean) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: aviso do banco de dados: ORA-28002: the password will expire "
                                      "within 7 days\n"));
    EXPECT_EQ(run.OutLines().size(), 3) << "two sales and the count";
}

// Every call has the time-out, 900 s unless --timeout says otherwise; a call that hangs fails the
// run with the time-out's message.
TEST_F(AuditOracle, EveryCallHasTheTimeOutAndOneThatHangsFailsTheRun)
{
    scriptStore(standin, manySales(2), kDay);
    EXPECT_EQ(RunPeriod("1").status, AuditClean);
    EXPECT_EQ(standin.CallTimeoutMs(), 900000u);

    standin.StallExecutes(1);
    const AuditRun run = Run({QStringLiteral("--all"), QStringLiteral("--date"), QString::fromStdString(kDay),
                              QStringLiteral("--timeout"), QStringLiteral("5")});
    EXPECT_EQ(standin.CallTimeoutMs(), 5000u);
    EXPECT_EQ(run.status, AuditLoadFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: a consulta excedeu o tempo limite de 5 s\n"));
}

// The field check reads the latest sale both ways inside one read-only transaction and says
// whether they agree; a store whose two ways differ is named by its record set.
TEST_F(AuditOracle, TheFieldCheckComparesBothWaysAndWritesNothing)
{
    for (const bool differ : {false, true}) {
        SCOPED_TRACE(differ);
        standin.Reset();
        const std::vector<OracleSale> sale{{4242, 2, 0}};
        scriptStore(standin, sale, kDay);
        scriptStore(standin, sale, kDay, Statements::Window, differ);
        standin.AddResult("NLS_DATABASE_PARAMETERS");
        standin.AddColumn("PARAMETER", 1, 30);
        standin.AddColumn("VALUE", 1, 30);
        standin.AddRow({"NLS_CHARACTERSET", "WE8PC850"});
        standin.AddRow({"NLS_NCHAR_CHARACTERSET", "AL16UTF16"});

        const AuditRun run =
            Run({QStringLiteral("--check-connection"), QStringLiteral("--timeout"), QStringLiteral("60")});
        EXPECT_EQ(run.status, differ ? AuditInconsistencies : AuditClean) << run.err.toStdString();
        const QStringList lines = run.OutLines();
        ASSERT_GE(lines.size(), 11) << run.out.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Conexão: LOJA12, só leitura"));
        EXPECT_EQ(lines[1], QStringLiteral("Cliente Oracle: 19.0.0.0.0"));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Servidor Oracle: Oracle Database 19c")))
            << lines[2].toStdString();
        for (const char* expected :
             {"Conjunto de caracteres do cliente: AL32UTF8", "Tempo limite de chamada: 60 s",
              "Conjunto de caracteres do banco: WE8PC850", "Conjunto de caracteres nacional do banco: AL16UTF16"})
            EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
        EXPECT_TRUE(
            run.out.contains(QStringLiteral("Última venda de hoje: Venda 4242, cupom 42420, caixa 1, 01/12/2026")));
        EXPECT_TRUE(run.out.contains(QStringLiteral("As cinco consultas da janela: ")));
        EXPECT_TRUE(run.out.contains(QStringLiteral("As consultas do período de 01/12/2026 (1 vendas lidas): ")));
        EXPECT_TRUE(run.out.contains(QStringLiteral(
            "chamadas ao cliente Oracle (idas e voltas não disponíveis sem acesso a V$MYSTAT; as chamadas contam")));
        if (differ) {
            EXPECT_TRUE(run.out.contains(QStringLiteral("Comparação: as duas formas diferem\n")));
            EXPECT_TRUE(run.out.contains(
                QStringLiteral("  cdsQXPEDIECF: 3 linhas pelas cinco consultas, 2 pelas do período\n")));
        } else {
            EXPECT_TRUE(run.out.contains(QStringLiteral("Comparação: as duas formas dão a mesma venda")))
                << run.out.toStdString();
        }
        // Every query ran inside the one read-only transaction, which was rolled back.
        const std::string transactions = standin.Transactions();
        EXPECT_EQ(transactions.substr(0, 4), "1/1/") << transactions;
        const std::string queries = transactions.substr(4);
        EXPECT_EQ(queries.substr(0, queries.find('/')), queries.substr(queries.find('/') + 1)) << transactions;
    }
}

// Where V$MYSTAT is readable the field check gives the session's own round trips, fewer than the
// driver's calls (a fetch the prefetched rows answer goes nowhere), and no count of calls.
TEST_F(AuditOracle, TheFieldCheckCountsRoundTripsFromTheSessionsOwnStatistic)
{
    const std::vector<OracleSale> sale{{4242, 2, 0}};
    scriptStore(standin, sale, kDay);
    scriptStore(standin, sale, kDay, Statements::Window);
    standin.AddResult("NLS_DATABASE_PARAMETERS");
    standin.AddColumn("PARAMETER", 1, 30);
    standin.AddColumn("VALUE", 1, 30);
    standin.ServeRoundTrips();
    const AuditRun run = Run({QStringLiteral("--check-connection")});
    EXPECT_EQ(run.status, AuditClean) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(QLatin1String("chamadas"))) << run.out.toStdString();
    // The five statements of the window: an execute each, whose prefetched rows answer every fetch
    // (the driver makes ten calls or more).
    const QRegularExpression five(
        QStringLiteral("As cinco consultas da janela: \\d+ ms, (\\d+) idas e voltas ao servidor\n"));
    const QRegularExpressionMatch match = five.match(run.out);
    ASSERT_TRUE(match.hasMatch()) << run.out.toStdString();
    EXPECT_EQ(match.captured(1).toInt(), 5);
}

TEST(AuditFieldCheck, OnASqliteCopyBothWaysGiveTheSameSale)
{
    StoreFixture store;
    store.AddProduct(501, QStringLiteral("PA"));
    store.AddStock({.codprod = 501});
    store.AddHeader({.data = StoreFixture::Today(), .numpedecf = 7, .numcupom = 70, .vltotal = 10, .vlatend = 10});
    store.AddItem(
        {.numpedecf = 7, .numseq = 1, .codprod = 501, .vlsubtotitem = 10, .qt = 2, .pvenda = 5, .ptabela = 5});
    store.AddReceivable(70, 10);
    const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--check-connection")});
    EXPECT_EQ(run.status, AuditClean) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Comparação: as duas formas dão a mesma venda")))
        << run.out.toStdString();

    const AuditRun refused = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--check-connection"),
                                    QStringLiteral("--all"), QStringLiteral("--date"), StoreFixture::Today()});
    EXPECT_EQ(refused.status, AuditUsageError);
}

} // namespace
