// nuvexo-bench: times Nuvexo's own work inside one process and prints one JSON object.
//   statements DIR        the five SQLite sale statements, as sent and in plain arithmetic
//   period-statements DIR the six SQLite statements that read every sale of a period
//   load STORE SAMPLES    connect + load + the ten checks, each from a fresh data module
//   checks STORE SAMPLES  the ten checks alone over one loaded snapshot
//   dump STORE DIR        the exported record sets' cells as CSV, one file per worksheet
//   export STORE OUT      the headless workbook export of the loaded snapshot, with memory
//   join-floor STORE DE ATE one join of a period's rows read through SQLite's C API: the floor
// A sample repeats its work until it has run for at least NUVEXO_BENCH_MIN_SAMPLE seconds
// (0.2 by default) and reports the mean of one pass, so that short passes are timed well.
#include "PlainArithmetic.h"

#include "checks/uConsistencias.h"
#include "export/WorkbookExport.h"
#include "platform/system/Error.h"
#include "snapshot/PeriodStatements.h"
#include "snapshot/SaleQueries.h"
#include "snapshot/SaleSnapshot.h"
#include "snapshot/uDmDados.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace {

using nuvexo::Error;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double minimumSampleSeconds()
{
    bool ok = false;
    const double value = qEnvironmentVariable("NUVEXO_BENCH_MIN_SAMPLE").toDouble(&ok);
    return ok && value >= 0 ? value : 0.2;
}

// The mean seconds of one pass, over as many passes as fill one sample.
double sample(const std::function<void()>& pass)
{
    const double minimum = minimumSampleSeconds();
    int passes = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
        pass();
        ++passes;
        elapsed = secondsSince(start);
    } while (elapsed < minimum);
    return elapsed / passes;
}

void connect(nuvexo::TdmDados& dados, const QString& store)
{
    dados.dbLogin.Server = QStringLiteral("sqlite:") + store;
    dados.dbLogin.SetConnected(true);
}

void load(nuvexo::TdmDados& dados)
{
    const nuvexo::SnapshotLoad result = nuvexo::LoadSaleSnapshot(dados);
    if (result.outcome == nuvexo::SnapshotLoad::Outcome::Failed)
        throw Error(result.message);
    if (result.outcome == nuvexo::SnapshotLoad::Outcome::NoSale)
        throw Error(QStringLiteral("The store has no sale today"));
}

QJsonObject sizes(nuvexo::TdmDados& dados)
{
    return {
        {QStringLiteral("items"), dados.cdsQXPEDIECF.RecordCount()},
        {QStringLiteral("basket"), dados.cdsQXPEDIECFCESTA.RecordCount()},
        {QStringLiteral("cost_rules"), dados.cdsCMV.RecordCount()},
        {QStringLiteral("receivables"), dados.cdsQXPRESTECF.RecordCount()},
        {QStringLiteral("header"), dados.cdsQXPEDCECF.RecordCount()},
    };
}

// Rows the validation run walks: five walks over the items, one over the cost rules, the
// receivables comparison, and three walks over the basket while the basket flag is on.
qint64 rowVisits(nuvexo::TdmDados& dados)
{
    qint64 visits = 5LL * dados.cdsQXPEDIECF.RecordCount() + dados.cdsCMV.RecordCount() + 1;
    if (dados.BasketFlag())
        visits += 3LL * dados.cdsQXPEDIECFCESTA.RecordCount();
    return visits;
}

int samplesArgument(const QStringList& args, int index)
{
    bool ok = false;
    const int samples = args.value(index).toInt(&ok);
    if (!ok || samples < 1)
        throw Error(QStringLiteral("The number of samples must be a positive whole number"));
    return samples;
}

void writeText(const QString& path, const QString& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QJsonObject statements(const QString& folder)
{
    const QStringList sent[] = {nuvexo::sql::HeaderSqlite(), nuvexo::sql::ItemsSqlite(), nuvexo::sql::BasketSqlite(),
                                nuvexo::sql::CostRulesSqlite(), nuvexo::sql::ReceivablesSqlite()};
    QString withFunctions;
    QString plain;
    for (const QStringList& lines : sent) {
        const QString text = lines.join(QLatin1Char('\n'));
        withFunctions += text + QStringLiteral(";\n");
        plain += nuvexo::bench::PlainArithmetic(text) + QStringLiteral(";\n");
    }
    QDir().mkpath(folder);
    writeText(folder + QStringLiteral("/statements-ora.sql"), withFunctions);
    writeText(folder + QStringLiteral("/statements-plain.sql"), plain);
    return {{QStringLiteral("statements"), 5}};
}

// The period's statements as nuvexo-audit --all sends them, its bind variables left for the shell.
QJsonObject periodStatements(const QString& folder)
{
    using namespace nuvexo::sql;
    QString text;
    int count = 0;
    for (QString (*statement)(nuvexo::SqlDialect, SaleScope) :
         {SaleIdentityStatement, SaleHeaderStatement, SaleItemsStatement, SaleBasketStatement, SaleCostRulesStatement,
          SaleReceivablesStatement}) {
        text += statement(nuvexo::SqlDialect::Sqlite, SaleScope::Period) + QStringLiteral(";\n");
        ++count;
    }
    QDir().mkpath(folder);
    writeText(folder + QStringLiteral("/period-ora.sql"), text);
    return {{QStringLiteral("statements"), count}};
}

QJsonObject loadAndCheck(const QString& store, int samples)
{
    QJsonArray loads, checks, totals;
    QJsonObject shape;
    for (int s = 0; s < samples; ++s) {
        double loadSeconds = 0, checkSeconds = 0;
        int passes = 0;
        const double total = sample([&] {
            nuvexo::TdmDados dados;
            Clock::time_point start = Clock::now();
            connect(dados, store);
            load(dados);
            loadSeconds += secondsSince(start);
            start = Clock::now();
            nuvexo::InconsistencyList list;
            nuvexo::ValidaInconsistencias(dados, list);
            checkSeconds += secondsSince(start);
            if (shape.isEmpty()) {
                shape = sizes(dados);
                shape.insert(QStringLiteral("inconsistencies"), list.Entries().size());
            }
            if (const auto failure = nuvexo::ReleaseSaleSnapshot(dados))
                throw Error(*failure);
            dados.dbLogin.SetConnected(false);
            ++passes;
        });
        loads.append(loadSeconds / passes);
        checks.append(checkSeconds / passes);
        totals.append(total);
    }
    shape.insert(QStringLiteral("load_s"), loads);
    shape.insert(QStringLiteral("checks_s"), checks);
    shape.insert(QStringLiteral("total_s"), totals);
    return shape;
}

QJsonObject checksAlone(const QString& store, int samples)
{
    nuvexo::TdmDados dados;
    connect(dados, store);
    load(dados);
    QJsonObject result = sizes(dados);
    result.insert(QStringLiteral("row_visits"), rowVisits(dados));
    QJsonArray seconds;
    for (int s = 0; s < samples; ++s)
        seconds.append(sample([&] {
            nuvexo::InconsistencyList list;
            nuvexo::ValidaInconsistencias(dados, list);
        }));
    result.insert(QStringLiteral("checks_s"), seconds);
    return result;
}

QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The cells the export writes: a row of field names, then each record's display texts.
QJsonObject dump(const QString& store, const QString& folder)
{
    nuvexo::TdmDados dados;
    connect(dados, store);
    load(dados);
    QDir().mkpath(folder);
    QJsonArray sheets;
    qint64 cells = 0;
    int index = 0;
    for (nuvexo::RecordSet* set : nuvexo::ExportedRecordSets(dados, dados.BasketFlag())) {
        const QString path =
            QStringLiteral("%1/%2-%3.csv").arg(folder).arg(++index).arg(nuvexo::NomePlanilha(set->Name()));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
        QTextStream out(&file);
        QStringList row;
        for (const nuvexo::Field& field : set->Fields())
            row.append(csvField(field.DisplayName()));
        out << row.join(QLatin1Char(',')) << '\n';
        for (set->First(); !set->Eof(); set->Next()) {
            row.clear();
            for (const nuvexo::Field& field : set->Fields())
                row.append(csvField(field.DisplayText()));
            out << row.join(QLatin1Char(',')) << '\n';
        }
        out.flush();
        const qint64 rows = set->RecordCount() + 1;
        const qint64 columns = static_cast<qint64>(set->Fields().size());
        cells += rows * columns;
        sheets.append(QJsonObject{{QStringLiteral("name"), nuvexo::NomePlanilha(set->Name())},
                                  {QStringLiteral("file"), path},
                                  {QStringLiteral("rows"), rows},
                                  {QStringLiteral("columns"), columns}});
    }
    return {{QStringLiteral("sheets"), sheets}, {QStringLiteral("cells"), cells}};
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
qint64 statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(key) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stoll(line.substr(prefix.size()));
    return -1;
}

// Lowers the peak resident size to the present one, so the next peak is the export's own.
bool resetPeakMemory()
{
    std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
    if (!file)
        return false;
    const bool written = std::fputs("5", file) >= 0;
    return std::fclose(file) == 0 && written;
}

QJsonObject exportWorkbook(const QString& store, const QString& out)
{
    nuvexo::TdmDados dados;
    connect(dados, store);
    load(dados);
    qint64 cells = 0;
    for (nuvexo::RecordSet* set : nuvexo::ExportedRecordSets(dados, dados.BasketFlag()))
        cells += (set->RecordCount() + 1LL) * static_cast<qint64>(set->Fields().size());
    const qint64 loaded = statusKiB("VmRSS");
    const bool reset = resetPeakMemory();
    const Clock::time_point start = Clock::now();
    nuvexo::WriteWorkbookFile(dados, out);
    const double seconds = secondsSince(start);
    const qint64 peak = statusKiB("VmHWM");

    // The part of the export that turns each value into its cell text once, which the peers,
    // handed texts already, never do.
    qint64 characters = 0;
    const Clock::time_point formatting = Clock::now();
    for (nuvexo::RecordSet* set : nuvexo::ExportedRecordSets(dados, dados.BasketFlag()))
        for (set->First(); !set->Eof(); set->Next())
            for (const nuvexo::Field& field : set->Fields())
                characters += field.DisplayText().size();
    const double formatSeconds = secondsSince(formatting);
    return {{QStringLiteral("seconds"), seconds},          {QStringLiteral("format_s"), formatSeconds},
            {QStringLiteral("characters"), characters},    {QStringLiteral("cells"), cells},
            {QStringLiteral("rss_loaded_kib"), loaded},    {QStringLiteral("peak_kib"), peak},
            {QStringLiteral("peak_is_export_only"), reset}};
}

// Every row a period's audit reads, in one statement: each header with its items, their products
// and stock rows, then the basket rows with their stock, then the receivables of each header, 35
// columns wide, each value read as its type through the C API and nothing else done with it.
QJsonObject joinFloor(const QString& store, const QString& from, const QString& to)
{
    const char* statement = R"SQL(
WITH H AS (SELECT * FROM QXPEDCECF WHERE DATA >= :DE AND DATA < :ATE || 'U')
SELECT H.NUMPEDECF, H.NUMCUPOM, H.NUMCAIXAFISCAL, H.DATA, H.VLTOTAL, H.VLTABELA, H.VLATEND, H.VLCUSTOFIN,
       H.VLCUSTOREAL, H.VLCUSTOREP, H.VLCUSTOCONT, H.NUMITENS, H.VLSUBTOTAL, H.VLDESCONTO, I.NUMSEQ, I.CODPROD,
       I.VLCUSTOFIN, I.VLCUSTOREAL, I.VLCUSTOREP, I.VLCUSTOCONT, I.VLSUBTOTITEM, I.QT, I.PVENDA, I.PTABELA,
       I.PORIGINAL, I.PERDESC, I.CUSTOFINEST, I.CODICMTAB, I.PERCOM, I.TXVENDA, P.TIPOMERC, E.CUSTOFIN,
       E.CUSTOREAL, E.CUSTOREP, E.CUSTOCONT
  FROM H JOIN QXPEDIECF I ON I.NUMPEDECF = H.NUMPEDECF
  JOIN QXPRODUT P ON P.CODPROD = I.CODPROD
  LEFT JOIN QXEST E ON E.CODFILIAL = I.CODFILIAL AND E.CODPROD = I.CODPROD
UNION ALL
SELECT C.NUMPEDECF, C.NUMSEQ, C.CODPROD, C.CODPRODMP, C.VLCUSTOFIN, C.VLCUSTOREAL, C.VLCUSTOREP, C.VLCUSTOCONT,
       C.QTMP, C.PVENDA, C.PTABELA, C.VLSUBTOTITEM, E.CUSTOFIN, E.CUSTOREAL, E.CUSTOREP, E.CUSTOCONT, NULL, NULL,
       NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL
  FROM H JOIN QXPEDIECFCESTA C ON C.NUMPEDECF = H.NUMPEDECF
  LEFT JOIN QXEST E ON E.CODFILIAL = C.CODFILIAL AND E.CODPROD = C.CODPRODMP
UNION ALL
SELECT H.NUMPEDECF, R.DUPLIC, R.VALOR, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
       NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
       NULL, NULL, NULL
  FROM H JOIN QXPRESTECF R ON R.DUPLIC = H.NUMCUPOM
)SQL";
    const Clock::time_point start = Clock::now();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(store).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &stmt, nullptr) != SQLITE_OK)
        throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
    const QByteArray de = from.toUtf8(), ate = to.toUtf8();
    sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, ":DE"), de.constData(), -1, SQLITE_STATIC);
    sqlite3_bind_text(stmt, sqlite3_bind_parameter_index(stmt, ":ATE"), ate.constData(), -1, SQLITE_STATIC);
    const int columns = sqlite3_column_count(stmt);
    qint64 rows = 0, bytes = 0;
    double sum = 0;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                sum += static_cast<double>(sqlite3_column_int64(stmt, c));
                break;
            case SQLITE_FLOAT:
                sum += sqlite3_column_double(stmt, c);
                break;
            case SQLITE_TEXT:
                bytes += static_cast<qint64>(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))));
                break;
            default:
                break;
            }
        }
    }
    const bool done = rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (!done)
        throw Error(QStringLiteral("The join stopped: %1").arg(QString::fromUtf8(sqlite3_errstr(rc))));
    return {{QStringLiteral("seconds"), secondsSince(start)},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("columns"), columns},
            {QStringLiteral("text_bytes"), bytes},
            {QStringLiteral("sum"), sum}};
}

QJsonObject run(const QStringList& args)
{
    const QString command = args.value(0);
    if (args.size() == 2 && command == QLatin1String("statements"))
        return statements(args[1]);
    if (args.size() == 2 && command == QLatin1String("period-statements"))
        return periodStatements(args[1]);
    if (args.size() == 3 && command == QLatin1String("load"))
        return loadAndCheck(args[1], samplesArgument(args, 2));
    if (args.size() == 3 && command == QLatin1String("checks"))
        return checksAlone(args[1], samplesArgument(args, 2));
    if (args.size() == 3 && command == QLatin1String("dump"))
        return dump(args[1], args[2]);
    if (args.size() == 3 && command == QLatin1String("export"))
        return exportWorkbook(args[1], args[2]);
    if (args.size() == 4 && command == QLatin1String("join-floor"))
        return joinFloor(args[1], args[2], args[3]);
    throw Error(QStringLiteral("Usage: nuvexo-bench statements DIR | period-statements DIR | load STORE SAMPLES"
                               " | checks STORE SAMPLES | dump STORE DIR | export STORE OUT.xlsx"
                               " | join-floor STORE DE ATE"));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    try {
        const QJsonObject result = run(app.arguments().mid(1));
        std::fputs(QJsonDocument(result).toJson(QJsonDocument::Compact).constData(), stdout);
        std::fputc('\n', stdout);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "nuvexo-bench: %s\n", error.what());
        return 1;
    }
}
