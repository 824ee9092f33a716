#include "audit/AuditCommand.h"
#include "testsupport/audit/AuditSupport.h"

#include "demo/DemoStore.h"
#include "platform/secrets/SecretInput.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/system/Error.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// One item, 2 x 5.00, whose header, receivables, costs and discount agree.
void addCleanSale(StoreFixture& store, double vlatend = 10, double ptabela = 5)
{
    store.AddOneItemSale({.vltotal = 10,
                          .vltabela = 2 * ptabela,
                          .vlatend = vlatend,
                          .vlsubtotal = 10,
                          .numitens = 1,
                          .numcaixafiscal = 7,
                          .pvenda = 5,
                          .ptabela = ptabela,
                          .vlsubtotitem = 10,
                          .perdesc = 0,
                          .tipomerc = QStringLiteral("L"),
                          .descricao = QStringLiteral("Leite UHT Integral 1L"),
                          .receivable = 10});
}

const QString kReceivablesMessage = QStringLiteral("Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND");
const QString kAtendMessage =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend");

TEST(AuditCommand, CleanSaleExitsZeroAndPrintsNothing)
{
    StoreFixture store;
    addCleanSale(store);
    const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId()});
    EXPECT_EQ(run.status, AuditClean) << run.err.toStdString();
    EXPECT_EQ(run.out, QString());
    EXPECT_EQ(run.err, QString());
}

TEST(AuditCommand, InconsistenciesAsTextAndAsJson)
{
    StoreFixture store;
    addCleanSale(store, 11);

    const AuditRun text = Audit({QStringLiteral("--server=") + store.ConnectId()});
    EXPECT_EQ(text.status, AuditInconsistencies) << text.err.toStdString();
    EXPECT_EQ(text.out, kReceivablesMessage + u'\n' + kAtendMessage + u'\n'); // run order, no CR

    const AuditRun json =
        Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(json.status, AuditInconsistencies);
    QJsonParseError error;
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    EXPECT_EQ(report.value(QStringLiteral("schema")).toInt(), 1);
    EXPECT_EQ(report.value(QStringLiteral("status")).toString(), QStringLiteral("inconsistent"));
    const QJsonArray sales = report.value(QStringLiteral("sales")).toArray();
    ASSERT_EQ(sales.size(), 1);
    const QJsonObject sale = sales[0].toObject();
    QStringList messages;
    for (const QJsonValue finding : sale.value(QStringLiteral("findings")).toArray())
        messages << finding.toObject().value(QStringLiteral("message")).toString();
    EXPECT_EQ(messages, QStringList({kReceivablesMessage, kAtendMessage}));
    const QJsonObject header = sale.value(QStringLiteral("header")).toObject();
    EXPECT_EQ(header.value(QStringLiteral("VLATEND")).toDouble(), 11);
    EXPECT_EQ(header.value(QStringLiteral("VLTOTAL")).toDouble(), 10);
    EXPECT_EQ(header.value(QStringLiteral("NUMCAIXAFISCAL")).toInteger(), 7);
    EXPECT_EQ(header.value(QStringLiteral("NUMITENS")).toInteger(), 1);
    EXPECT_FALSE(header.contains(QStringLiteral("ID")));
}

TEST(AuditCommand, NoSaleTodayExitsTwo)
{
    StoreFixture store;
    StoreFixture::Header yesterday;
    yesterday.data = StoreFixture::DaysAgo(1);
    store.AddHeader(yesterday);
    for (const QStringList& extra : {QStringList{}, QStringList{QStringLiteral("--snapshot")}}) {
        const AuditRun run = Audit(QStringList{QStringLiteral("--server"), store.ConnectId()} << extra);
        EXPECT_EQ(run.status, AuditNoSale);
        EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: Não existem dados a serem validados!\n"));
        EXPECT_EQ(run.out, QString());
    }
}

TEST(AuditCommand, ConnectionOrLoadFailureExitsThreeWithTheErrorText)
{
    const AuditRun missing = Audit({QStringLiteral("--server"), QStringLiteral("sqlite:/nonexistent/store.db")});
    EXPECT_EQ(missing.status, AuditLoadFailed);
    EXPECT_FALSE(missing.err.trimmed().isEmpty());
    EXPECT_EQ(missing.out, QString());

    // An item sold at 0.00 makes the cost rules' margin divide by zero.
    StoreFixture store;
    addCleanSale(store);
    store.Exec(QStringLiteral("UPDATE QXPEDIECF SET PVENDA = 0"));
    const AuditRun load = Audit({QStringLiteral("--server"), store.ConnectId()});
    EXPECT_EQ(load.status, AuditLoadFailed);
    EXPECT_TRUE(load.err.contains(QLatin1String("divisor is equal to zero"), Qt::CaseInsensitive))
        << load.err.toStdString();
    EXPECT_EQ(load.out, QString());
}

TEST(AuditCommand, CheckErrorExitsFourWithNothingOnStandardOutput)
{
    // A table price of 0 ends the discount check, after earlier checks already found divergences.
    StoreFixture store;
    addCleanSale(store, 11, 0);
    const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId()});
    EXPECT_EQ(run.status, AuditCheckFailed);
    EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: Floating point division by zero\n"));
    EXPECT_EQ(run.out, QString());
}

TEST(AuditCommand, SnapshotPrintsTheFiveRecordSetsInLoadOrder)
{
    StoreFixture store;
    addCleanSale(store, 11);
    const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--snapshot")});
    EXPECT_EQ(run.status, AuditClean) << run.err.toStdString();
    const QStringList blocks = run.out.split(QStringLiteral("\n\n"));
    ASSERT_EQ(blocks.size(), 5) << run.out.toStdString();
    EXPECT_EQ(blocks[0], QStringLiteral("cdsQXPEDCECF\n"
                                        "ID\tDADOSID\tVLTOTAL\tVLTABELA\tVLATEND\tVLCUSTOFIN\tVLCUSTOREAL\tVLCUSTOREP\t"
                                        "VLCUSTOCONT\tNUMITENS\tVLSUBTOTAL\tVLDESCONTO\tNUMCAIXAFISCAL\n"
                                        "1\t1\t10\t10\t11\t0\t0\t0\t0\t1\t10\t0\t7"));
    EXPECT_TRUE(blocks[1].startsWith(QLatin1String("cdsQXPEDIECF\nID\tDADOSID\tNUMSEQ\tCODPROD\t")));
    EXPECT_TRUE(blocks[1].endsWith(QLatin1String("\n1\t1\t1\t501\t0\t0\t0\t0\t10\t2\t5\t5\t0\t0")));
    EXPECT_EQ(blocks[2].count(u'\n'), 1); // the basket set: its name and field names, no rows
    EXPECT_TRUE(blocks[2].startsWith(QLatin1String("cdsQXPEDIECFCESTA\n")));
    EXPECT_TRUE(blocks[3].startsWith(QLatin1String("cdsCMV\nCODPROD\tPRECO\tMARGEM_VENDA\t")));
    EXPECT_EQ(blocks[4], QStringLiteral("cdsQXPRESTECF\nID\tDADOSID\tVALOR\n1\t1\t10\n"));
}

TEST(AuditCommand, WrongUsageExits64AndNeverRepeatsAValue)
{
    const QStringList cases[] = {
        {QStringLiteral("--frobnicate")},
        {QStringLiteral("--format"), QStringLiteral("xml")},
        {QStringLiteral("--server")},
        {QStringLiteral("--server"), QString()},
        {QStringLiteral("--password"), QStringLiteral("hunter2")},
        {QStringLiteral("--password=hunter2")},
        {QStringLiteral("--user"), QStringLiteral("auditor"), QStringLiteral("hunter2")},
        {QStringLiteral("--snapshot"), QStringLiteral("--format"), QStringLiteral("json")},
        {QStringLiteral("--snapshot=hunter2")},
        {QStringLiteral("--only-findings"), QStringLiteral("--format"), QStringLiteral("json")},
        {QStringLiteral("--figures"), QStringLiteral("--format"), QStringLiteral("jsonl")},
        {QStringLiteral("--figures"), QStringLiteral("--snapshot")},
    };
    for (const QStringList& args : cases) {
        const AuditRun run = Audit(args);
        EXPECT_EQ(run.status, AuditUsageError) << args.join(u' ').toStdString();
        const QStringList lines = run.err.split(u'\n');
        ASSERT_EQ(lines.size(), 3) << run.err.toStdString(); // the fault, the hint, nothing after the last line feed
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("nuvexo-audit: "))) << run.err.toStdString();
        EXPECT_EQ(lines[1], QStringLiteral("Tente 'nuvexo-audit --help'."));
        EXPECT_FALSE(run.err.contains(QLatin1String("hunter2"))) << run.err.toStdString();
        EXPECT_EQ(run.out, QString());
    }

    const AuditRun help = Audit({QStringLiteral("--help")});
    EXPECT_EQ(help.status, AuditClean);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Uso: nuvexo-audit [OPÇÕES]\n")));
    EXPECT_EQ(help.err, QString());
}

struct Seen {
    QString server, user, password;
};

ConnectionFactory recording(Seen& seen)
{
    return [&seen](const QString& server, const QString& user, const QString& password) {
        seen = {server, user, password};
        return OpenSqlite(server.mid(7));
    };
}

TEST(AuditCommand, PasswordComesFromTheFirstLineOfStandardInputAndIsNeverPrinted)
{
    StoreFixture store;
    addCleanSale(store, 11);
    Seen seen;
    const AuditRun run =
        Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--user"), QStringLiteral("auditor"),
               QStringLiteral("--password-stdin"), QStringLiteral("--format"), QStringLiteral("json")},
              QStringLiteral("s3cr3t\nsecond line\n"), recording(seen));
    EXPECT_EQ(run.status, AuditInconsistencies);
    EXPECT_EQ(seen.server, store.ConnectId());
    EXPECT_EQ(seen.user, QStringLiteral("auditor"));
    EXPECT_EQ(seen.password, QStringLiteral("s3cr3t"));
    EXPECT_FALSE(run.out.contains(QLatin1String("s3cr3t")));
    EXPECT_FALSE(run.err.contains(QLatin1String("s3cr3t")));

    const AuditRun refused =
        Audit({QStringLiteral("--server"), QStringLiteral("loja12"), QStringLiteral("--password-stdin")},
              QStringLiteral("s3cr3t\n"),
              [](const QString&, const QString&, const QString&) -> std::unique_ptr<DbConnection> {
                  throw Error(QStringLiteral("ORA-01017: invalid username/password; logon denied"));
              });
    EXPECT_EQ(refused.status, AuditLoadFailed);
    EXPECT_EQ(refused.err, QStringLiteral("nuvexo-audit: ORA-01017: invalid username/password; logon denied\n"));

    // A line past the longest password is refused before any connection is tried.
    Seen none;
    const AuditRun tooLong = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--password-stdin")},
                                   QString(kMaxSecretLineBytes + 1, u'a') + u'\n', recording(none));
    EXPECT_EQ(tooLong.status, AuditLoadFailed);
    EXPECT_EQ(tooLong.err, QStringLiteral("nuvexo-audit: senha longa demais (mais de 65536 bytes)\n"));
    EXPECT_TRUE(none.server.isEmpty());
}

TEST(AuditCommand, RemovesTheStagedCopiesAndWorkFoldersOfKilledRunsOlderThanADay)
{
    StoreFixture store;
    addCleanSale(store, 11);
    QTemporaryDir cache;
    const QString scratch = cache.filePath(QStringLiteral("Nuvexo"));
    const QString staged = scratch + QStringLiteral("/.nuvexo-staged-abcdefgh");
    const QString work = scratch + QStringLiteral("/.nuvexo-work-abcdef");
    const QString fresh = scratch + QStringLiteral("/.nuvexo-staged-ijklmnop");
    WriteBytes(staged, "venda");
    WriteBytes(work + QStringLiteral("/sheet1"), "venda");
    WriteBytes(fresh, "venda");
    const std::time_t old = std::time(nullptr) - 48 * 3600;
    const timespec times[2] = {{old, 0}, {old, 0}};
    for (const QString& path : {staged, work + QStringLiteral("/sheet1"), work})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);

    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId()});
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();
    EXPECT_EQ(Entries(scratch), QStringList{QStringLiteral(".nuvexo-staged-ijklmnop")});
}

// Moves the user's config and data folders to empty temporary ones for one test.
class TemporaryHome {
public:
    TemporaryHome()
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, QDir(folder_.path()).filePath(QLatin1String(name)).toUtf8());
        }
    }
    ~TemporaryHome()
    {
        for (const auto& [name, value, set] : saved_) {
            if (set)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }
    QString Path() const { return folder_.path(); }

    // Every file below the folder with its contents.
    QMap<QString, QByteArray> Files() const
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files.insert(file.fileName(), file.readAll());
        }
        return files;
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    QTemporaryDir folder_;
    QList<Saved> saved_;
};

TEST(AuditCommand, WithoutServerTheSettingsAreReadAndNeverWritten)
{
    TemporaryHome home;
    StoreFixture store;
    addCleanSale(store);

    // No settings file: nothing is tried (not the window's defaults), the message says where it looked, and
    // still nothing is created.
    const QString settings = home.Path() + QStringLiteral("/XDG_CONFIG_HOME/Nuvexo/Nuvexo.ini");
    Seen seen;
    const AuditRun none = Audit({}, {}, recording(seen));
    EXPECT_EQ(none.status, AuditLoadFailed);
    EXPECT_EQ(none.err, QStringLiteral("nuvexo-audit: nenhuma configuração de conexão encontrada (procurada em %1); "
                                       "informe --server\n")
                            .arg(settings));
    EXPECT_EQ(seen.server, QString());
    EXPECT_TRUE(home.Files().isEmpty()) << home.Files().keys().join(u' ').toStdString();

    // A file without a server of its own, or too large to be read, is no better: still nothing is
    // tried, and the message says what is wrong with the file.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settings).path()));
    const std::pair<QByteArray, QString> files[] = {
        {"[BD]\r\nUsuario=auditor\r\n[Outra]\r\nServer=elsewhere\r\n",
         QStringLiteral("não tem a chave Server na seção BD")},
        {QByteArray("[BD]\r\nServer=big\r\n") + QByteArray(2 * 1024 * 1024, ';'),
         QStringLiteral("tem mais de 1048576 bytes")}};
    for (const auto& [content, reason] : files) {
        QFile partial(settings);
        ASSERT_TRUE(partial.open(QIODevice::WriteOnly | QIODevice::Truncate));
        partial.write(content);
        partial.close();
        const AuditRun without = Audit({}, {}, recording(seen));
        EXPECT_EQ(without.status, AuditLoadFailed);
        EXPECT_EQ(without.err,
                  QStringLiteral("nuvexo-audit: nenhuma configuração de conexão encontrada: o arquivo %1 %2; informe "
                                 "--server\n")
                      .arg(settings, reason));
        EXPECT_EQ(seen.server, QString());
    }

    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[BD]\r\nServer=%1\r\nUsuario=auditor\r\nSenha=plain-secret\r\n")
                   .arg(store.ConnectId())
                   .toUtf8());
    file.close();
    const QMap<QString, QByteArray> before = home.Files();

    const AuditRun run = Audit({}, {}, recording(seen));
    EXPECT_EQ(run.status, AuditClean) << run.err.toStdString();
    EXPECT_EQ(seen.server, store.ConnectId());
    EXPECT_EQ(seen.user, QStringLiteral("auditor"));
    EXPECT_EQ(seen.password, QStringLiteral("plain-secret"));
    EXPECT_EQ(home.Files(), before);
}

// The demo store's latest sale shows exactly its four deliberate divergences, and each other
// sale of today, once it is the latest, none.
TEST(AuditCommand, DemoStoreShowsItsDeliberateDivergencesOnly)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("demo.sqlite"));
    demo::DemoStoreOptions options;
    options.seed = 5;
    options.latestItems = 9;
    const demo::DemoStoreSummary summary = demo::WriteDemoStore(path, options);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    auto number = [db](const QString& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const qint64 value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    const QString item = QStringLiteral("SELECT CODPROD FROM QXPEDIECF WHERE NUMPEDECF = %1 AND NUMSEQ = %2");
    const qint64 staleCost = number(item.arg(summary.latestSale).arg(1));
    const qint64 promoted = number(item.arg(summary.latestSale).arg(2));

    const QStringList args{QStringLiteral("--server"), QStringLiteral("sqlite:") + path};
    const AuditRun latest = Audit(args);
    EXPECT_EQ(latest.status, AuditInconsistencies) << latest.err.toStdString();
    EXPECT_EQ(
        latest.OutLines(),
        (QStringList{
            QStringLiteral("Divergência na regra do CMV, CUSTOFIN do produto %1").arg(staleCost), kReceivablesMessage,
            QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto %1 2").arg(promoted),
            QStringLiteral("Divergência entre SUM(QXPEDIECF.VlSubTotItem) e QXPEDCECF.VlSubTotal")}));

    for (int dropped = 1; dropped <= summary.salesToday; ++dropped) {
        const char* dropLatest = "DELETE FROM QXPEDIECF WHERE NUMPEDECF = (SELECT MAX(NUMPEDECF) FROM QXPEDCECF);"
                                 "DELETE FROM QXPEDIECFCESTA WHERE NUMPEDECF = (SELECT MAX(NUMPEDECF) FROM QXPEDCECF);"
                                 "DELETE FROM QXPRESTECF WHERE DUPLIC = (SELECT MAX(NUMCUPOM) FROM QXPEDCECF);"
                                 "DELETE FROM QXPEDCECF WHERE NUMPEDECF = (SELECT MAX(NUMPEDECF) FROM QXPEDCECF);";
        ASSERT_EQ(sqlite3_exec(db, dropLatest, nullptr, nullptr, nullptr), SQLITE_OK);
        const AuditRun earlier = Audit(args);
        const int expected = dropped < summary.salesToday ? AuditClean : AuditNoSale;
        EXPECT_EQ(earlier.status, expected) << dropped << " dropped: " << earlier.out.toStdString();
    }
    sqlite3_close(db);
}

} // namespace

TEST(AuditCommand, ExportWritesTheCheckedSalesWorkbookWithoutADialog)
{
    StoreFixture store;
    addCleanSale(store, 11);
    const QString path = store.Folder() + QStringLiteral("/auditoria de hoje.xlsx");
    const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--export"), path});
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();
    EXPECT_EQ(run.out, kReceivablesMessage + u'\n' + kAtendMessage + u'\n');

    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    EXPECT_EQ(SheetNames(sheets), QStringList({QStringLiteral("DadosQXPRESTECF"), QStringLiteral("DadosQXPEDCECF"),
                                               QStringLiteral("DadosQXPEDIECF")}));
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].Row(1),
              QStringList({QStringLiteral("ID"), QStringLiteral("DADOSID"), QStringLiteral("VALOR")}));
    EXPECT_EQ(sheets[0].Row(2), QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("10")}));
    EXPECT_EQ(sheets[2].Row(2).value(3), QStringLiteral("501"));

    // A workbook that cannot be written is its own exit status, after the report.
    const AuditRun failed = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--export"),
                                   store.Folder() + QStringLiteral("/sem/pasta.xlsx")});
    EXPECT_EQ(failed.status, AuditExportFailed);
    EXPECT_EQ(failed.out, run.out);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("sem/pasta.xlsx"))) << failed.err.toStdString();

    EXPECT_EQ(Audit({QStringLiteral("--snapshot"), QStringLiteral("--export"), path}).status, AuditUsageError);
}

TEST(AuditCommand, ReportWritesTheAuditWorkbookOfTheCheckedSale)
{
    StoreFixture store;
    addCleanSale(store, 11);
    const QString path = store.Folder() + QStringLiteral("/relatório.xlsx");
    const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--report"), path});
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();
    EXPECT_EQ(run.out, kReceivablesMessage + u'\n' + kAtendMessage + u'\n'); // the report beside, not instead
    EXPECT_EQ(run.err, QString());

    std::vector<ReadSheet> sheets = ReadWorkbook(path);
    ASSERT_EQ(SheetNames(sheets), QStringList({QStringLiteral("Resumo"), QStringLiteral("Divergências"),
                                               QStringLiteral("Vendas"), QStringLiteral("Explicações")}));
    ASSERT_EQ(sheets[1].RowCount(), 3);
    // The sale named by number, coupon, till and day; each finding with its check, figures and message.
    const QString today = QDate::fromString(StoreFixture::Today(), Qt::ISODate).toString(QStringLiteral("yyyy, M, d"));
    EXPECT_EQ(sheets[1].Row(2).mid(0, 5), QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("7"),
                                                       QStringLiteral("datetime.datetime(%1, 0, 0)").arg(today),
                                                       QStringLiteral("ComparaContasAReceber")}));
    EXPECT_EQ(sheets[1].Row(2).value(11), kReceivablesMessage);
    EXPECT_EQ(sheets[1].Row(3).value(11), kAtendMessage);
    for (int column : {9, 10, 11})
        EXPECT_EQ(sheets[1].At(2, column)->type, QStringLiteral("n")) << column;
    EXPECT_EQ(sheets[2].Row(2).mid(4), QStringList({QStringLiteral("com divergências"), QStringLiteral("2")}));
    // Its pages name the store and what was audited.
    const QByteArray page = ArchivePart(path, QStringLiteral("xl/worksheets/sheet2.xml")).value_or("");
    EXPECT_TRUE(page.contains("<oddHeader>&amp;L" + store.ConnectId().toUtf8() +
                              "&amp;CDivergências&amp;R"
                              "Última venda de hoje</oddHeader>"))
        << page.mid(page.indexOf("<oddHeader>"), 300).constData();

    // A check that raises an error: exit 4 as before, and the report says so on its sale.
    StoreFixture failing;
    addCleanSale(failing, 11, 0);
    const AuditRun failed = Audit({QStringLiteral("--server"), failing.ConnectId(), QStringLiteral("--report"), path});
    EXPECT_EQ(failed.status, AuditCheckFailed);
    sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 4u);
    EXPECT_EQ(sheets[2].Row(2).value(4), QStringLiteral("erro na verificação"));
    EXPECT_EQ(sheets[2].Row(2).value(6), QStringLiteral("Floating point division by zero"));

    // A report that cannot be written is exit 5, after the report on standard output.
    const AuditRun unwritable = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--report"),
                                       store.Folder() + QStringLiteral("/sem/pasta.xlsx")});
    EXPECT_EQ(unwritable.status, AuditExportFailed);
    EXPECT_EQ(unwritable.out, run.out);
    EXPECT_TRUE(unwritable.err.startsWith(QStringLiteral("nuvexo-audit: Não foi possível gravar o arquivo ")))
        << unwritable.err.toStdString();
    // A failed check keeps its 4 over a report that could not be written.
    EXPECT_EQ(Audit({QStringLiteral("--server"), failing.ConnectId(), QStringLiteral("--report"),
                     store.Folder() + QStringLiteral("/sem/pasta.xlsx")})
                  .status,
              AuditCheckFailed);
}

TEST(AuditCommand, ReportOfAPeriodListsEverySaleInOrderWithItsFindings)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("demo.sqlite"));
    const demo::DemoStoreSummary summary = demo::WriteDemoStore(store, {});
    const QString path = folder.filePath(QStringLiteral("período.xlsx"));
    const QStringList period{QStringLiteral("--server"), QStringLiteral("sqlite:") + store, QStringLiteral("--all"),
                             QStringLiteral("--date"), QDate::currentDate().toString(Qt::ISODate)};
    const AuditRun run =
        Audit(period + QStringList{QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--report"), path});
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();

    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 4u);
    const ReadSheet& sales = sheets[2];
    ASSERT_EQ(sales.RowCount(), summary.salesToday + 1);
    for (int row = 3; row <= sales.RowCount(); ++row)
        EXPECT_LT(sales.Row(row - 1).value(0).toLongLong(), sales.Row(row).value(0).toLongLong()) << row;
    EXPECT_EQ(sales.Row(sales.RowCount()).value(0), QString::number(summary.latestSale));
    EXPECT_EQ(sales.Row(sales.RowCount()).mid(4),
              QStringList({QStringLiteral("com divergências"), QStringLiteral("4")}));
    EXPECT_EQ(sales.Row(2).value(4), QStringLiteral("sem divergências"));
    ASSERT_EQ(sheets[1].RowCount(), 5); // the latest sale's four deliberate divergences
    for (int row = 2; row <= 5; ++row)
        EXPECT_EQ(sheets[1].Row(row).value(0), QString::number(summary.latestSale)) << row;

    // An unwritable report says so and the period is still audited and reported.
    const AuditRun unwritable =
        Audit(period + QStringList{QStringLiteral("--report"), folder.filePath(QStringLiteral("sem/pasta.xlsx"))});
    EXPECT_EQ(unwritable.status, AuditExportFailed);
    EXPECT_EQ(unwritable.out, run.out);
    EXPECT_TRUE(unwritable.err.startsWith(QStringLiteral("nuvexo-audit: Não foi possível gravar o arquivo ")))
        << unwritable.err.toStdString();

    // The JSON document tells it too: the audit's own status, and the workbook's failure as its error.
    const AuditRun json =
        Audit(period + QStringList{QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--report"),
                                   folder.filePath(QStringLiteral("sem/pasta.xlsx"))});
    EXPECT_EQ(json.status, AuditExportFailed);
    const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QStringLiteral("inconsistent"));
    EXPECT_TRUE(document.value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("Não foi possível gravar o arquivo ")))
        << json.out.toStdString();
}
