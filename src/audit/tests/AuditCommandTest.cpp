/*
 * Runs the audit command over small SQLite stores and checks its exit status, standard output and
 * standard error, which Audit returns together as an AuditRun. Many tests store one agreeing sale
 * with addCleanSale, bend a single figure so that the result is known beforehand, and compare the
 * printed text character by character. Others pass their own connection factory to see what the
 * logon receives, read written workbooks back, or build JSON lines with chainLines and feed them
 * to --merge. Some change environment variables, which belong to the whole process, and must put
 * them back before the next test runs.
 */
#include "audit/AuditCommand.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/PrivateHome.h"

#include "audit/OutputFormats.h"
#include "audit/StoresReport.h"
#include "checks/Explanation.h"
#include "checks/uConsistencias.h"

#include "demo/DemoStore.h"
#include "platform/secrets/SecretInput.h"
#include "platform/session/DbSession.h"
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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// One item, 2 x 5.00, whose header, receivables, costs and discount agree.
void addCleanSale(StoreFixture& store, double vlatend = 10, double ptabela = 5)
{
    // With the defaults the figures meet at 10: two units at 5.00, the subtotal, the item's
    // subtotal and the receivable. Passing vlatend 11 produces two findings, since the receivables
    // (10) and the items (2 x 5 = 10) both differ from it. Passing ptabela 0 also sets vltabela to
    // 0 and makes the discount check divide by zero.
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
// The two spaces before the "e" are part of the message. The tests compare it whole, so tidying
// the text here makes them fail.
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

    // The same store is audited again as JSON: the exit status must not depend on the format, and
    // the findings must come in the order of the text report.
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
    // ID is the first field of the header's record set, as the snapshot test shows, but it must
    // not appear among the JSON header's figures.
    EXPECT_FALSE(header.contains(QStringLiteral("ID")));
}

TEST(AuditCommand, NoSaleTodayExitsTwo)
{
    StoreFixture store;
    StoreFixture::Header yesterday;
    yesterday.data = StoreFixture::DaysAgo(1);
    store.AddHeader(yesterday);
    // The plain audit and the snapshot must end alike when the store's one sale is dated
    // yesterday: status 2, the message on standard error and nothing on standard output.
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
    // The wording of this failure is not fixed here, only that there is some; a blank message
    // would leave the operator with nothing but the exit status.
    EXPECT_FALSE(missing.err.trimmed().isEmpty());
    EXPECT_EQ(missing.out, QString());

    // An item sold at 0.00 makes the cost rules' margin divide by zero.
    StoreFixture store;
    addCleanSale(store);
    // addCleanSale always stores a price of 5 and has no parameter for it, so the row is changed
    // afterwards. The store holds a single item, which is why the statement needs no WHERE.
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
    // The 11 gives the earlier checks something to find and the table price of 0 then stops the
    // discount check. The empty standard output below therefore shows that findings made before
    // the error are withheld, not that there were none.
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
    // VLATEND is 11 against 10 elsewhere, yet the status is AuditClean: the exit status of a
    // snapshot does not tell of divergences.
    EXPECT_EQ(run.status, AuditClean) << run.err.toStdString();
    // A blank line parts the record sets. Splitting on it takes the final line feed from the first
    // four blocks while the fifth keeps its own, which is why the last comparison below ends in a
    // line feed and the first does not.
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
    // Several cases put hunter2 where a password could be typed by mistake, and the loop then
    // looks for that word in the error text. --server appears both without a value and with an
    // empty one, because the two reach the parser differently and both must be refused.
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
        // Two lines that each end in a line feed split into three parts, the last one empty. The
        // assertion stops the test before lines[0] and lines[1] are read from a shorter list.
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

// What the last logon was handed. An empty server means that the factory was not called, which the
// tests use to show that no connection was tried.
struct Seen {
    QString server, user, password;
};

// The factory keeps a reference to seen, so the caller's variable must outlive it. The password
// can be read only inside WithSecret, so it is copied out there for the test to compare.
ConnectionFactory recording(Seen& seen)
{
    return [&seen](const QString& server, const QString& user, const GuardedSecret& password) {
        password.WithSecret([&](const QString& revealed) { seen = {server, user, revealed}; });
        // Drops the seven characters of "sqlite:", so that "sqlite:/tmp/a.db" opens "/tmp/a.db".
        // The factory therefore serves only connect strings with that prefix.
        return OpenSqlite(server.mid(7));
    };
}

TEST(AuditCommand, PasswordComesFromTheFirstLineOfStandardInputAndIsNeverPrinted)
{
    StoreFixture store;
    addCleanSale(store, 11);
    Seen seen;
    // Standard input carries two lines and only the first may become the password. The run uses
    // JSON and a sale with findings, so there is a full report in which a leaked password would
    // show.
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

    // A factory that throws takes the place of a server refusing the logon. Its message must reach
    // the operator unchanged after the program's name, with the status of a failed load.
    const AuditRun refused =
        Audit({QStringLiteral("--server"), QStringLiteral("loja12"), QStringLiteral("--password-stdin")},
              QStringLiteral("s3cr3t\n"),
              [](const QString&, const QString&, const GuardedSecret&) -> std::unique_ptr<DbConnection> {
                  throw Error(QStringLiteral("ORA-01017: invalid username/password; logon denied"));
              });
    EXPECT_EQ(refused.status, AuditLoadFailed);
    EXPECT_EQ(refused.err, QStringLiteral("nuvexo-audit: ORA-01017: invalid username/password; logon denied\n"));

    // A line past the longest password is refused before any connection is tried.
    Seen none;
    const AuditRun tooLong = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--password-stdin")},
                                   QString(kMaxSecretLineBytes + 1, u'a') + u'\n', recording(none));
    // Each "a" is one byte, so the line is one byte over the limit of 65536. The message gives the
    // limit and repeats nothing of the line.
    EXPECT_EQ(tooLong.status, AuditLoadFailed);
    EXPECT_EQ(tooLong.err, QStringLiteral("nuvexo-audit: senha longa demais (mais de 65536 bytes)\n"));
    EXPECT_TRUE(none.server.isEmpty());
}

// A connection that notes, as the audit reads its first statement, what has become of the guarded
// password its logon was handed.
class PasswordWatch final : public DbConnection {
public:
    // The password is held as a bare address that is never dereferenced here. That matters because
    // the memory behind it may already be unmapped when watch looks at it.
    PasswordWatch(std::unique_ptr<DbConnection> inner, const void* password, std::string& seen)
        : inner_(std::move(inner)), password_(password), seen_(seen)
    {}
    SqlDialect Dialect() const override { return inner_->Dialect(); }
    DbCapabilities Capabilities() const override { return inner_->Capabilities(); }
    ResultSet Execute(const QString& sql) override
    {
        // The look comes before the statement is passed on, so it shows the state of the memory
        // before the audit has read a row. OpenCursor does the same, since either call may be the
        // first.
        watch();
        return inner_->Execute(sql);
    }
    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) override
    {
        watch();
        return inner_->OpenCursor(sql, binds);
    }

private:
    void watch()
    {
        // Only the first look is kept. The string belongs to the test and is shared by the
        // connections its factory makes, so a later statement or a second connection does not
        // overwrite what the first one saw.
        if (seen_.empty())
            seen_ = AccessAt(password_);
    }
    std::unique_ptr<DbConnection> inner_;
    const void* password_;
    std::string& seen_;
};

// Once every session is connected, a sale's run lets the password go, its guarded memory with it,
// before it reads a row; a period keeps it guarded, closed to every read, for a reconnect.
TEST(AuditCommand, TheGuardedPasswordOutlivesTheLogonOnlyWhereAReconnectMayNeedIt)
{
    StoreFixture store;
    addCleanSale(store, 11);
    // From today to today takes in the store's one sale, so both choices audit the same data and
    // differ only in being a single sale or a period.
    const QStringList period{QStringLiteral("--all"), QStringLiteral("--from"), StoreFixture::Today(),
                             QStringLiteral("--to"), StoreFixture::Today()};
    // "unmapped" means that the address no longer belongs to the process. "---" means that the
    // pages are still there but without read, write or execute permission, so the secret is kept
    // and cannot be read until it is opened again.
    for (const auto& [choice, expected] : {std::pair{QStringList(), "unmapped"}, std::pair{period, "---"}}) {
        std::string seen;
        const ConnectionFactory watching = [&seen](const QString& server, const QString& user,
                                                   const GuardedSecret& password) {
            // The address is taken while the logon still holds the password, and the real
            // connection is wrapped so that the audit runs as usual.
            return std::make_unique<PasswordWatch>(OpenConnection(server, user, password), password.Location(), seen);
        };
        const AuditRun run = Audit(
            QStringList{QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--password-stdin")} + choice,
            QStringLiteral("s3cr3t\n"), watching);
        EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();
        EXPECT_EQ(seen, expected) << choice.join(u' ').toStdString();
    }
}

TEST(AuditCommand, RemovesTheStagedCopiesAndWorkFoldersOfKilledRunsOlderThanADay)
{
    StoreFixture store;
    addCleanSale(store, 11);
    QTemporaryDir cache;
    const QString scratch = cache.filePath(QStringLiteral("Nuvexo"));
    // One stale file, one stale folder with a file in it, and one file named like the first but
    // left with its present date. Since the two staged copies differ in age and not in pattern,
    // the test shows that age decides.
    const QString staged = scratch + QStringLiteral("/.nuvexo-staged-abcdefgh");
    const QString work = scratch + QStringLiteral("/.nuvexo-work-abcdef");
    const QString fresh = scratch + QStringLiteral("/.nuvexo-staged-ijklmnop");
    WriteBytes(staged, "venda");
    WriteBytes(work + QStringLiteral("/sheet1"), "venda");
    WriteBytes(fresh, "venda");
    // Forty-eight hours is twice the age limit of one day, so the result does not hang on a few
    // seconds either way.
    const std::time_t old = std::time(nullptr) - 48 * 3600;
    const timespec times[2] = {{old, 0}, {old, 0}};
    // The dates are set after the files are written, because creating a file inside the work
    // folder gives that folder a new modification time. The two entries of times are the access
    // and the modification time.
    for (const QString& path : {staged, work + QStringLiteral("/sheet1"), work})
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);

    // The variable is changed only around the run and put back before the results are checked, so
    // later tests do not work in a cache folder that this test deletes.
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", cache.path().toUtf8());
    const AuditRun run = Audit({QStringLiteral("--server"), store.ConnectId()});
    if (saved.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", saved);
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();
    // The whole listing is compared: the old copy and the work folder with its sheet are gone, and
    // nothing else was left behind by the run itself.
    EXPECT_EQ(Entries(scratch), QStringList{QStringLiteral(".nuvexo-staged-ijklmnop")});
}

// Moves the user's config and data folders to empty temporary ones for one test.
class TemporaryHome {
public:
    // Each variable points to a subfolder named after it, which is not created here. A run that
    // creates or writes settings therefore shows up as new files below one known folder.
    TemporaryHome()
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            // The old value is read before it is replaced, together with whether there was one at
            // all; an empty value and an absent variable look alike by content.
            saved_.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            qputenv(name, QDir(folder_.path()).filePath(QLatin1String(name)).toUtf8());
        }
    }
    // A variable that was not set before is removed, not set to an empty string. The body runs
    // before the members are destroyed, so the environment no longer names the temporary folder
    // when that is deleted.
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
        // Keys are full paths and values whole contents, so comparing two of these maps finds a
        // file that was added, removed or edited. Hidden files count too; a folder that holds no
        // file does not appear.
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
    // The same variable serves the failing runs below without being cleared: one connection
    // attempt in any of them would fill it and fail the checks on seen.server.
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
    // The first file does have a Server key, but under another section, so it must not be taken
    // for the one of BD. The second has a valid key at its start followed by 2 x 1024 x 1024 =
    // 2097152 bytes, over the limit of 1048576, so it is refused for its size although the key
    // could be found.
    const std::pair<QByteArray, QString> files[] = {
        {"[BD]\r\nUsuario=auditor\r\n[Outra]\r\nServer=elsewhere\r\n",
         QStringLiteral("não tem a chave Server na seção BD")},
        {QByteArray("[BD]\r\nServer=big\r\n") + QByteArray(2 * 1024 * 1024, ';'),
         QStringLiteral("tem mais de 1048576 bytes")}};
    // Each content replaces the previous file completely. The file is closed before the run,
    // because written bytes may otherwise still sit in the buffer of QFile.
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
    // Taken after the settings are written and compared after the run. Equal maps show that the
    // plain password was used as it stands and that the file was not rewritten in some other form.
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
    // The options are fixed so that each run of the test builds the same kind of store; product
    // numbers are still read back from the file below instead of being written into the
    // expectations.
    options.seed = 5;
    options.latestItems = 9;
    const demo::DemoStoreSummary summary = demo::WriteDemoStore(path, options);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    // Runs a query that must give one row and returns its first column. The value is copied before
    // the statement is finalized, since the row goes with it. It uses EXPECT because the ASSERT
    // macros return without a value and cannot stand in a function that returns one.
    auto number = [db](const QString& sql) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const qint64 value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    // arg returns a new string, so this text serves as a pattern for both lookups: item 1 of the
    // latest sale is the one with the divergent cost, item 2 the one with the divergent discount.
    const QString item = QStringLiteral("SELECT CODPROD FROM QXPEDIECF WHERE NUMPEDECF = %1 AND NUMSEQ = %2");
    const qint64 staleCost = number(item.arg(summary.latestSale).arg(1));
    const qint64 promoted = number(item.arg(summary.latestSale).arg(2));

    const QStringList args{QStringLiteral("--server"), QStringLiteral("sqlite:") + path};
    const AuditRun latest = Audit(args);
    EXPECT_EQ(latest.status, AuditInconsistencies) << latest.err.toStdString();
    // The lines come in the order in which the checks run, so a check that moves changes this
    // list. In the third message the 2 after the product is literal text; arg replaces only %1.
    EXPECT_EQ(
        latest.OutLines(),
        (QStringList{
            QStringLiteral("Divergência na regra do CMV, CUSTOFIN do produto %1").arg(staleCost), kReceivablesMessage,
            QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto %1 2").arg(promoted),
            QStringLiteral("Divergência entre SUM(QXPEDIECF.VlSubTotItem) e QXPEDCECF.VlSubTotal")}));

    // Each round removes the latest sale and audits the one that takes its place. With three sales
    // today, rounds one and two must be clean, and after round three no sale of today is left, so
    // the status becomes AuditNoSale.
    for (int dropped = 1; dropped <= summary.salesToday; ++dropped) {
        // The header row goes last. The other three statements find the sale through the highest
        // number in QXPEDCECF, so deleting the header first would make them empty the sale before
        // it.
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
    // A successful export leaves the exit status to the audit, and the findings are still printed
    // in full.
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();
    EXPECT_EQ(run.out, kReceivablesMessage + u'\n' + kAtendMessage + u'\n');

    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    EXPECT_EQ(SheetNames(sheets), QStringList({QStringLiteral("DadosQXPRESTECF"), QStringLiteral("DadosQXPEDCECF"),
                                               QStringLiteral("DadosQXPEDIECF")}));
    ASSERT_EQ(sheets.size(), 3u);
    EXPECT_EQ(sheets[0].Row(1),
              QStringList({QStringLiteral("ID"), QStringLiteral("DADOSID"), QStringLiteral("VALOR")}));
    EXPECT_EQ(sheets[0].Row(2), QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("10")}));
    // Rows count from 1, with the field names in row 1, while value counts from 0. So value(3) of
    // row 2 is the first item's fourth field, CODPROD, as in the snapshot's field order.
    EXPECT_EQ(sheets[2].Row(2).value(3), QStringLiteral("501"));

    // A workbook that cannot be written is its own exit status, after the report.
    const AuditRun failed = Audit({QStringLiteral("--server"), store.ConnectId(), QStringLiteral("--export"),
                                   store.Folder() + QStringLiteral("/sem/pasta.xlsx")});
    EXPECT_EQ(failed.status, AuditExportFailed);
    // The output matches that of the successful run, so the findings are not lost when the
    // workbook fails; only the status and standard error differ.
    EXPECT_EQ(failed.out, run.out);
    EXPECT_TRUE(failed.err.contains(QStringLiteral("sem/pasta.xlsx"))) << failed.err.toStdString();

    // Snapshot and export exclude each other, and the pair is refused as wrong usage, although the
    // path itself could be written.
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
    // Row 1 holds the headings, so three rows mean the two findings.
    ASSERT_EQ(sheets[1].RowCount(), 3);
    // The sale named by number, coupon, till and day; each finding with its check, figures and message.
    const QString today = QDate::fromString(StoreFixture::Today(), Qt::ISODate).toString(QStringLiteral("yyyy, M, d"));
    // The reader gives a date cell as text such as "datetime.datetime(2026, 3, 5, 0, 0)". That is
    // why today is formatted without leading zeros and completed here with the hour and the
    // minute.
    EXPECT_EQ(sheets[1].Row(2).mid(0, 5), QStringList({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("7"),
                                                       QStringLiteral("datetime.datetime(%1, 0, 0)").arg(today),
                                                       QStringLiteral("ComparaContasAReceber")}));
    EXPECT_EQ(sheets[1].Row(2).value(11), kReceivablesMessage);
    EXPECT_EQ(sheets[1].Row(3).value(11), kAtendMessage);
    // The expected, found and difference figures must be number cells (type "n"), not text that
    // looks like numbers. At counts columns from 1 and value from 0, so the message read above as
    // value(11) is column 12 here, right after these three.
    for (int column : {9, 10, 11})
        EXPECT_EQ(sheets[1].At(2, column)->type, QStringLiteral("n")) << column;
    EXPECT_EQ(sheets[2].Row(2).mid(4), QStringList({QStringLiteral("com divergências"), QStringLiteral("2")}));
    // Its pages name the store and what was audited.
    const QByteArray page = ArchivePart(path, QStringLiteral("xl/worksheets/sheet2.xml")).value_or("");
    // The codes L, C and R begin the left, centre and right parts of a page header; their
    // ampersands appear as entities because the raw XML of the sheet is searched, not a parsed
    // value.
    EXPECT_TRUE(page.contains("<oddHeader>&amp;L" + store.ConnectId().toUtf8() +
                              "&amp;CDivergências&amp;R"
                              "Última venda de hoje</oddHeader>"))
        << page.mid(page.indexOf("<oddHeader>"), 300).constData();

    // A check that raises an error: exit 4 as before, and the report says so on its sale.
    StoreFixture failing;
    // This sale takes the path of the earlier report, so the sheets read next must come from the
    // new workbook. The table price of 0 makes its discount check fail.
    addCleanSale(failing, 11, 0);
    const AuditRun failed = Audit({QStringLiteral("--server"), failing.ConnectId(), QStringLiteral("--report"), path});
    EXPECT_EQ(failed.status, AuditCheckFailed);
    sheets = ReadWorkbook(path);
    // The number of sheets stays the same after a failed check, and the assertion guards the
    // indexing that follows.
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
    // The list is the common part of the runs below, each of which adds its own report path,
    // format or number of jobs.
    const QStringList period{QStringLiteral("--server"), QStringLiteral("sqlite:") + store, QStringLiteral("--all"),
                             QStringLiteral("--date"), QDate::currentDate().toString(Qt::ISODate)};
    // With two jobs, sales may be audited side by side and finish in a different order. The row
    // checks below show that the report still lists them by number.
    const AuditRun run =
        Audit(period + QStringList{QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--report"), path});
    EXPECT_EQ(run.status, AuditInconsistencies) << run.err.toStdString();

    const std::vector<ReadSheet> sheets = ReadWorkbook(path);
    ASSERT_EQ(sheets.size(), 4u);
    const ReadSheet& sales = sheets[2];
    ASSERT_EQ(sales.RowCount(), summary.salesToday + 1);
    // Row 2 is the first sale, so the comparison starts at row 3 with its predecessor. Numbers are
    // compared as integers, since as text "10" would come before "9", and strictly, so that a sale
    // listed twice fails as well.
    for (int row = 3; row <= sales.RowCount(); ++row)
        EXPECT_LT(sales.Row(row - 1).value(0).toLongLong(), sales.Row(row).value(0).toLongLong()) << row;
    EXPECT_EQ(sales.Row(sales.RowCount()).value(0), QString::number(summary.latestSale));
    EXPECT_EQ(sales.Row(sales.RowCount()).mid(4),
              QStringList({QStringLiteral("com divergências"), QStringLiteral("4")}));
    EXPECT_EQ(sales.Row(2).value(4), QStringLiteral("sem divergências"));
    // Four findings and the heading row make five. The loop below then ties each of them to the
    // latest sale, so the other sales add none.
    ASSERT_EQ(sheets[1].RowCount(), 5); // the latest sale's four deliberate divergences
    for (int row = 2; row <= 5; ++row)
        EXPECT_EQ(sheets[1].Row(row).value(0), QString::number(summary.latestSale)) << row;

    // An unwritable report says so and the period is still audited and reported.
    const AuditRun unwritable =
        Audit(period + QStringList{QStringLiteral("--report"), folder.filePath(QStringLiteral("sem/pasta.xlsx"))});
    EXPECT_EQ(unwritable.status, AuditExportFailed);
    // The first run used two jobs and this one does not ask for any, yet the text must be
    // identical: neither the number of jobs nor the failed workbook may change the report.
    EXPECT_EQ(unwritable.out, run.out);
    EXPECT_TRUE(unwritable.err.startsWith(QStringLiteral("nuvexo-audit: Não foi possível gravar o arquivo ")))
        << unwritable.err.toStdString();

    // The JSON document tells it too: the audit's own status, and the workbook's failure as its error.
    const AuditRun json =
        Audit(period + QStringList{QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("--report"),
                                   folder.filePath(QStringLiteral("sem/pasta.xlsx"))});
    // The exit status tells of the workbook, while the document keeps both facts apart: its status
    // is still the audit's verdict and its error carries the failure to write.
    EXPECT_EQ(json.status, AuditExportFailed);
    const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(document.value(QStringLiteral("status")).toString(), QStringLiteral("inconsistent"));
    EXPECT_TRUE(document.value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("Não foi possível gravar o arquivo ")))
        << json.out.toStdString();
}

namespace {

// Reads a text of the source tree, so the tree must still be in place when the test runs. If the
// file cannot be opened, the test is marked as failed and goes on with an empty text.
QString sourceFile(const char* path)
{
    QFile file(QStringLiteral(NUVEXO_SOURCE_DIR "/") + QLatin1String(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QString::fromUtf8(file.readAll());
}

TEST(AuditCommand, ListChecksPrintsEachCheckWithTheWordsOfTheManualAndTheReadme)
{
    const AuditRun run = Audit({QStringLiteral("--list-checks")});
    EXPECT_EQ(run.status, AuditClean);
    const QStringList lines = run.OutLines();
    // The sizes must agree before the loop, which indexes the printed lines by the position in
    // kChecks.
    ASSERT_EQ(lines.size(), qsizetype(kChecks.size())) << run.out.toStdString();
    const QString manual = sourceFile("packaging/man/nuvexo-audit.1"), readme = sourceFile("README.md");
    for (std::size_t i = 0; i < kChecks.size(); ++i) {
        const QString description = QString::fromUtf8(kChecks[i].description);
        EXPECT_EQ(lines[qsizetype(i)], QLatin1String(kChecks[i].name) + u'\t' + description);
        // The description is searched as one unbroken text. Wrapping it over two lines in the
        // manual or the README fails the test even though the words are the same.
        EXPECT_TRUE(manual.contains(description)) << kChecks[i].name;
        EXPECT_TRUE(readme.contains(description)) << kChecks[i].name;
    }
}

// The manual's synopsis and its --format entry, and the completion, list the formats of the list.
TEST(AuditCommand, TheManualAndTheCompletionListTheOutputFormats)
{
    const QString manual = sourceFile("packaging/man/nuvexo-audit.1");
    const QString completion = sourceFile("packaging/completion/nuvexo-audit");
    const QString names = OutputFormatNames(QStringLiteral(" "), QStringLiteral(" "));
    EXPECT_TRUE(completion.contains(QStringLiteral("compgen -W '%1'").arg(names))) << names.toStdString();
    const QString synopsis =
        QStringLiteral(".BR ") + OutputFormatNames(QStringLiteral(" | "), QStringLiteral(" | ")) + QStringLiteral(" ]");
    // The list of formats must stand exactly twice in the synopsis form, so a manual in which only
    // one of the two places was updated fails.
    EXPECT_EQ(manual.count(synopsis), 2) << synopsis.toStdString();
    const QString option = QStringLiteral(".BR \\-\\-format \" ") +
                           OutputFormatNames(QStringLiteral("|"), QStringLiteral("|")) + QStringLiteral("\"\n");
    // Without this text the section taken below would be empty and each format would then be
    // reported as missing, hiding the real cause.
    ASSERT_TRUE(manual.contains(option)) << option.toStdString();
    // Takes what follows the option's heading and cuts it at the next .TP, the macro that starts
    // another entry. A format described elsewhere in the manual therefore does not count as
    // described here.
    const QString entry = manual.section(option, 1).section(QStringLiteral(".TP"), 0, 0);
    for (const OutputFormat& format : kOutputFormats)
        EXPECT_TRUE(entry.contains(QStringLiteral("\n.B ") + QLatin1String(format.name) + u'\n')) << format.name;
}

// Two stores' JSON lines, as two runs over one store each write them: "Loja A" with a clean sale and
// one whose finding carries its derivation, "Loja B" with one clean sale.
struct ChainLines {
    // The two texts are kept apart so that tests can merge them, reorder their lines or damage one
    // of them.
    QString a, b;
};

// Builds a sale by hand instead of auditing a store, so its numbers, coupon and day are fixed and
// the JSON lines come out the same each time. Sale 2, for instance, gets coupon 102.
SaleAudit chainSale(qint64 number, bool finding)
{
    SaleAudit audit;
    audit.identity.numpedecf = number;
    audit.identity.numcupom = number + 100;
    audit.identity.data = QDate(2026, 12, 20);
    audit.header.push_back({QStringLiteral("VLATEND"), 10.5, false});
    // A clean sale keeps the default status and has no findings; only its identity and one header
    // figure are filled.
    if (!finding)
        return audit;
    audit.status = AuditStatus::Inconsistent;
    Finding f;
    f.check = QStringLiteral("ComparaContasAReceber");
    f.message = kReceivablesMessage;
    f.expected = 10.5;
    f.found = 10.85;
    // The subtraction is done on binary doubles and need not give the number written as 0.35. The
    // explanation below carries the decimal texts, and the merge test looks for "0.35" among them.
    f.difference = 10.85 - 10.5;
    Explanation explanation;
    explanation.operation = QStringLiteral("Soma de VALOR sobre as contas a receber");
    explanation.inputs = {{QStringLiteral("VALOR"),
                           {QStringLiteral("cdsQXPRESTECF"), 1, std::nullopt, QStringLiteral("VALOR")},
                           QStringLiteral("10.85"),
                           false}};
    explanation.terms = {{QStringLiteral("VALOR"), {0}, QStringLiteral("10.85"), QStringLiteral("10.85")}};
    explanation.expected = QStringLiteral("10.5");
    explanation.found = QStringLiteral("10.85");
    explanation.difference = QStringLiteral("0.35");
    f.explanation = std::make_shared<const Explanation>(explanation);
    audit.findings.push_back(f);
    return audit;
}

// Each store gets a report of its own with its own Finish, as if its run had been separate. Loja A
// yields two sale lines and a closing line, Loja B one sale line and a closing line.
ChainLines chainLines()
{
    ChainLines lines;
    for (const auto& [text, store, sales] :
         {std::tuple{&lines.a, "Loja A", std::vector{chainSale(1, false), chainSale(2, true)}},
          std::tuple{&lines.b, "Loja B", std::vector{chainSale(3, false)}}}) {
        // Both streams write into the same string, so an unexpected error message would land among
        // the JSON lines and spoil them instead of passing unnoticed.
        QTextStream out(text), err(text);
        StoresReport report(OutputFormatNamed(QStringLiteral("jsonl")), std::nullopt, out, err);
        report.BeginStore(QString::fromUtf8(store));
        for (const SaleAudit& audit : sales)
            report.Add(audit);
        // The status has to agree with the sales just added, since a merge refuses a closing line
        // that contradicts them. Only Loja A has two sales, and its second one is inconsistent.
        report.EndStore(QStringLiteral("sqlite:loja.sqlite"),
                        sales.size() > 1 ? AuditStatus::Inconsistent : AuditStatus::Clean, {});
        report.Finish();
    }
    return lines;
}

// Writes bytes into a pipe or FIFO from a thread of its own, as another program would, and closes
// its end.
class Writer {
public:
    // Writing needs its own thread because a pipe holds a limited amount and opening a FIFO for
    // writing waits for a reader. Done in the test's thread before the merge starts, either could
    // block for good. The bytes are captured by copy, so the caller's temporary may go.
    Writer(int fd, const QByteArray& bytes) : thread_([fd, bytes] { write(fd, bytes); }) {}
    Writer(const QString& fifo, const QByteArray& bytes)
        : thread_([fifo, bytes] { write(::open(QFile::encodeName(fifo).constData(), O_WRONLY), bytes); })
    {}
    // Joining makes the end of the enclosing block wait until the bytes are written and the
    // descriptor is closed.
    ~Writer() { thread_.join(); }

private:
    static void write(int fd, const QByteArray& bytes)
    {
        ASSERT_GE(fd, 0);
        // The descriptor is closed right after the write, because the reader sees the end of its
        // input only when no writer is left; otherwise the merge would wait for more.
        EXPECT_EQ(::write(fd, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(fd);
    }

    std::thread thread_;
};

TEST(AuditCommand, AMergeReadsPipesFifosAndStandardInputAsFilesAndKeepsEveryFindingByteForByte)
{
    QTemporaryDir folder;
    const ChainLines lines = chainLines();
    const QString a = folder.filePath(QStringLiteral("a.jsonl")), b = folder.filePath(QStringLiteral("b.jsonl"));
    WriteBytes(a, lines.a.toUtf8());
    WriteBytes(b, lines.b.toUtf8());
    // These two assertions guard the comparison that follows: if the lines carried no decimal
    // texts and no explanation, a merge that drops them could still match.
    ASSERT_TRUE(lines.a.contains(QStringLiteral("\"difference_text\":\"0.35\""))) << lines.a.toStdString();
    ASSERT_TRUE(lines.a.contains(QStringLiteral("\"explanation\":{"))) << lines.a.toStdString();

    for (const char* format : {"text", "json", "jsonl"}) {
        // The first store is always read from a plain file and each run appends the second input
        // in another form, so the outputs can differ only through how that input is read.
        const QStringList merge{QStringLiteral("--merge"), QStringLiteral("--format"), QString::fromUtf8(format), a};
        const AuditRun files = Audit(merge + QStringList{b});
        EXPECT_EQ(files.status, AuditInconsistencies) << files.err.toStdString();
        if (QLatin1String(format) == QLatin1String("jsonl")) {
            // Merging to the format of the input must give back the two texts one after the other,
            // without reordered keys or reformatted numbers.
            EXPECT_EQ(files.out, lines.a + lines.b); // every member of every line, the explanation's too
        }

        const AuditRun standardInput = Audit(merge + QStringList{QStringLiteral("-")}, lines.b);
        EXPECT_EQ(standardInput.out, files.out) << format;
        EXPECT_EQ(standardInput.status, files.status) << format;

        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        AuditRun piped;
        {
            // The writer takes over the pipe's write end and closes it, so the test itself closes
            // only the read end. It does so after the block, once the writer is done; closing it
            // earlier would make a pending write fail.
            Writer writer(ends[1], lines.b.toUtf8());
            piped = Audit(merge + QStringList{QStringLiteral("/dev/fd/%1").arg(ends[0])});
        }
        ::close(ends[0]);
        EXPECT_EQ(piped.out, files.out) << format << piped.err.toStdString();
        EXPECT_EQ(piped.status, files.status) << format;

        const QString fifo = folder.filePath(QStringLiteral("b.fifo"));
        // The FIFO is created anew for each format and removed after use, since mkfifo fails on a
        // path that already exists.
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        AuditRun fromFifo;
        {
            // The writer's open waits in its thread until the merge opens the same path for
            // reading, so neither side has to come first.
            Writer writer(fifo, lines.b.toUtf8());
            fromFifo = Audit(merge + QStringList{fifo});
        }
        QFile::remove(fifo);
        EXPECT_EQ(fromFifo.out, files.out) << format << fromFifo.err.toStdString();
        EXPECT_EQ(fromFifo.status, files.status) << format;
    }
}

TEST(AuditCommand, ADamagedMergeIsRefusedWithItsFileAndLine)
{
    QTemporaryDir folder;
    const ChainLines lines = chainLines();
    // The empty part after the last line feed is dropped. That leaves a with two sale lines and
    // its closing line, and b with one sale line in b[0] and its closing line in b[1].
    const QStringList a = lines.a.split(u'\n', Qt::SkipEmptyParts), b = lines.b.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(a.size(), 3);
    // Works on a copy of the line and first checks that the text to be replaced is there. If the
    // JSON layout changed, the replacement would otherwise do nothing and the case would offer an
    // undamaged file.
    const auto edited = [](QString line, const char* from, const char* to) {
        EXPECT_TRUE(line.contains(QLatin1String(from))) << from;
        return line.replace(QLatin1String(from), QLatin1String(to));
    };
    // The line is counted from 1 within the damaged file, as the message prints it.
    struct Case {
        QStringList lines;
        int line;
        const char* fault;
    };
    const Case cases[] = {
        {{a[0], a[1], edited(a[2], "\"status\":\"inconsistent\"", "\"status\":\"clean\"")},
         3,
         "a linha final da loja diz clean, mas as suas vendas dão inconsistent"},
        {{a[0], a[1], edited(a[2], "\"status\":\"inconsistent\"", "\"status\":\"no_sale\"")},
         3,
         "a linha final da loja diz no_sale, mas as suas vendas dão inconsistent"},
        {{a[0], a[1], a[1], edited(a[2], "\"sales\":2", "\"sales\":3")}, 3, "a venda 2 já veio antes na loja Loja A"},
        {{a[0], a[1], edited(a[2], "{\"error\":null", "{\"status\":\"inconsistent\",\"error\":null")},
         3,
         "a chave status aparece duas vezes"},
        {{edited(a[0], "\"findings\":[]", "\"findings\":[],\"st\\u0061tus\":\"clean\""), a[1], a[2]},
         1,
         "a chave status aparece duas vezes"},
        // A file cut after a store's sale, followed by another store's closing line that counts as many.
        {{a[0], b[1]}, 2, "a loja Loja B começa antes da linha final da loja Loja A"},
        {{a[0], edited(a[1], "\"tolerance\":\"exact\"", "\"tolerance\":\"quase\""), a[2]},
         2,
         "explanation não é uma explicação"},
    };
    const QString good = folder.filePath(QStringLiteral("b.jsonl"));
    WriteBytes(good, lines.b.toUtf8());
    const QString damaged = folder.filePath(QStringLiteral("danificado.jsonl"));
    for (const Case& c : cases) {
        // The split removed the line feeds, so they are put back between the lines and after the
        // last.
        WriteBytes(damaged, c.lines.join(u'\n').toUtf8() + '\n');
        for (const QString& format : {QStringLiteral("text"), QStringLiteral("json")}) {
            // The good file comes first on purpose: by the time the fault is met its store has
            // been read, and the checks below show that it is still not reported.
            const AuditRun run = Audit({QStringLiteral("--merge"), QStringLiteral("--format"), format, good, damaged});
            EXPECT_EQ(run.status, AuditLoadFailed) << c.fault;
            EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: %1, linha %2: %3\n")
                                   .arg(damaged)
                                   .arg(c.line)
                                   .arg(QString::fromUtf8(c.fault)));
            // Nothing of the good file before it is reported: the merge is refused whole.
            EXPECT_FALSE(run.out.contains(QStringLiteral("sqlite:loja.sqlite")) ||
                         run.out.contains(QStringLiteral("Loja: ")))
                << run.out.toStdString();
        }
    }

    // A file without a store says so, whether it is empty or standard input.
    const QString empty = folder.filePath(QStringLiteral("vazio.jsonl"));
    // The file is not quite empty: a single line feed shows that a blank line counts neither as a
    // store nor as a damaged line.
    WriteBytes(empty, "\n");
    EXPECT_EQ(Audit({QStringLiteral("--merge"), good, empty}).err,
              QStringLiteral("nuvexo-audit: nenhuma loja nas linhas JSON de %1\n").arg(empty));
    // No input text is passed, so standard input ends at once. The message names it in words,
    // since "-" would tell the operator little.
    EXPECT_EQ(Audit({QStringLiteral("--merge"), good, QStringLiteral("-")}).err,
              QStringLiteral("nuvexo-audit: nenhuma loja nas linhas JSON de a entrada padrão\n"));
}

// A home of its own, for the stores file and its key.
class ChainOptionsTest : public PrivateHomeTest {};

// --only-findings, --figures and --explain are the text report's, over a chain's stores and their
// merge alike.
TEST_F(ChainOptionsTest, TheTextOptionsServeAChainAndItsMergeAlike)
{
    const QString path = home.filePath(QStringLiteral("demo.sqlite"));
    const demo::DemoStoreSummary summary = demo::WriteDemoStore(path, {});
    // The store has to be saved first, because --stores takes its stores from the stores file,
    // which here lies in the private home of the fixture.
    ASSERT_EQ(Audit({QStringLiteral("--save-store"), QStringLiteral("Loja 1"), QStringLiteral("--server"),
                     QStringLiteral("sqlite:") + path})
                  .status,
              AuditClean);
    const QStringList day{QStringLiteral("--stores"), QStringLiteral("--all"), QStringLiteral("--date"),
                          StoreFixture::Today()};
    const QStringList options{QStringLiteral("--only-findings"), QStringLiteral("--figures"),
                              QStringLiteral("--explain")};
    const AuditRun chain = Audit(day + options);
    EXPECT_EQ(chain.status, AuditInconsistencies) << chain.err.toStdString();
    const QStringList shown = chain.OutLines();
    // At least four lines are needed before shown[0], shown[1] and shown[3] are read: the store,
    // the sale, its first finding and that finding's figures.
    ASSERT_GE(shown.size(), 4) << chain.out.toStdString();
    EXPECT_EQ(shown[0], QStringLiteral("Loja: Loja 1"));
    // Only the latest sale has findings: the clean sales' blocks are left out.
    EXPECT_EQ(shown.filter(QRegularExpression(QStringLiteral("^Venda "))), QStringList{shown[1]});
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Venda %1, ").arg(summary.latestSale))) << shown[1].toStdString();
    EXPECT_TRUE(shown[3].startsWith(QStringLiteral("  esperado "))) << shown[3].toStdString();
    // The store's own counts come next to last and the chain's counts last. With a single store
    // both show the same number of sales, and the clean ones are counted although their blocks
    // were left out.
    EXPECT_EQ(shown.mid(shown.size() - 2),
              QStringList({QStringLiteral("Vendas auditadas: %1; com inconsistências: 1.").arg(summary.salesToday),
                           QStringLiteral("Lojas auditadas: 1; vendas auditadas: %1; com inconsistências: 1.")
                               .arg(summary.salesToday)}));

    const QString lines = home.filePath(QStringLiteral("lojas.jsonl"));
    // The JSON lines are made without the text options. That the merge can still print figures and
    // explanations shows that the lines carry them and that the options act only when the text is
    // written.
    WriteBytes(lines, Audit(day + QStringList{QStringLiteral("--format"), QStringLiteral("jsonl")}).out.toUtf8());
    const AuditRun merged = Audit(QStringList{QStringLiteral("--merge")} + options + QStringList{lines});
    EXPECT_EQ(merged.out, chain.out);
    EXPECT_EQ(merged.status, chain.status);
}

// A sale that fails to load is its store's: the store goes on, and no failure of the store as a whole
// with an empty reason is made of it.
TEST_F(ChainOptionsTest, ASaleThatFailsToLoadInAChainIsNamedOnceAndCountedAsSuch)
{
    StoreFixture store;
    addCleanSale(store);
    store.AddStock({.codprod = 501}); // a stock row twice: the load of its sale fails
    // Saved without user or password, since the connect string alone opens the fixture's SQLite
    // file.
    ASSERT_EQ(
        Audit({QStringLiteral("--save-store"), QStringLiteral("Loja 1"), QStringLiteral("--server"), store.ConnectId()})
            .status,
        AuditClean);
    const AuditRun chain =
        Audit({QStringLiteral("--stores"), QStringLiteral("--all"), QStringLiteral("--date"), StoreFixture::Today()});
    EXPECT_EQ(chain.status, AuditLoadFailed);
    const QStringList shown = chain.OutLines();
    // The five lines are the store, the sale, its load error, the store's counts and the chain's
    // counts. A failure made up for the store as a whole would add a sixth.
    ASSERT_EQ(shown.size(), 5) << chain.out.toStdString();
    EXPECT_TRUE(shown[2].startsWith(QStringLiteral("Erro na carga: "))) << shown[2].toStdString();
    // "Erro na carga: " is 15 characters long, so the rest is the error's own text, which must
    // come back unchanged on standard error.
    const QString error = shown[2].mid(15);
    // The sale counts among those audited and those not loaded, but not among the inconsistent
    // ones, and the chain's line mentions no failed store.
    EXPECT_EQ(shown.mid(3),
              QStringList({QStringLiteral("Vendas auditadas: 1; com inconsistências: 0; com erro na carga: 1."),
                           QStringLiteral("Lojas auditadas: 1; vendas auditadas: 1; com inconsistências: "
                                          "0; com erro na carga: 1.")}));
    // The whole of standard error is compared, so the failure is told exactly once, with the
    // store, the sale's line and the reason.
    EXPECT_EQ(chain.err, QStringLiteral("nuvexo-audit: Loja 1: ") + shown[1] + QStringLiteral(": ") + error + u'\n');
}

} // namespace
