/*
 * Runs the audit command in-process through Audit, with its arguments, optional standard input and
 * optional connection factory, and checks exit status, standard output and standard error
 * together. StoresTest gives a run a private home. ChainTest adds a stores file with two good
 * stores around a broken one, so most chain tests expect AuditLoadFailed alongside a full report
 * for the other two. Many checks are comparisons: a chain against single-store runs, parallel
 * against serial, merged against direct, so a change in wording or order has to reach both sides.
 * The last tests drive SaleChannel and ReportWorkbook directly, without the command, and then the
 * option errors. Tests that change process limits or environment variables put them back, because
 * later tests share the process.
 */
#include "audit/AuditCommand.h"
#include "audit/ReportWorkbook.h"
#include "audit/SaleChannel.h"
#include "audit/StoresRun.h"
#include "demo/DemoStore.h"
#include "platform/settings/StoresFile.h"
#include "platform/sqlite/SqliteConnection.h"
#include "testsupport/audit/AuditSupport.h"
#include "testsupport/core/OrdinaryUser.h"
#include "testsupport/core/PrivateHome.h"
#include "testsupport/core/Probes.h"
#include "testsupport/core/QtPrinters.h"
#include "testsupport/core/StoreFixture.h"
#include "testsupport/core/WorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

using namespace nuvexo;
using namespace nuvexo::testing;

namespace {

// A home of its own: the stores file, the settings and the protection key all in a temporary folder.
class StoresTest : public PrivateHomeTest {};

// Two stores files are in play: the default one under the private home and a second named by
// --stores-file. Loja 1 goes only to the first and Loja 2 only to the second, so each later
// listing or removal also shows which file the command opened.
TEST_F(StoresTest, TheCommandKeepsTheStoresFileAndNeverShowsAPassword)
{
    // The password comes in on standard input, so it is not among the arguments. A successful save
    // prints nothing on either stream.
    const AuditRun saved = Audit({QStringLiteral("--save-store"), QStringLiteral("Loja 1"), QStringLiteral("--server"),
                                  QStringLiteral("LOJA1"), QStringLiteral("--user"), QStringLiteral("auditor"),
                                  QStringLiteral("--password-stdin"), QStringLiteral("--jobs"), QStringLiteral("3")},
                                 QStringLiteral("segredo\n"));
    EXPECT_EQ(saved.status, AuditClean) << saved.err.toStdString();
    EXPECT_EQ(saved.out + saved.err, QString());
    // This save also covers the --option=value spelling and a store with no user or password.
    const QString other = home.filePath(QStringLiteral("outras.ini"));
    EXPECT_EQ(Audit({QStringLiteral("--save-store=Loja 2"), QStringLiteral("--server=sqlite:/srv/l2.sqlite"),
                     QStringLiteral("--stores-file"), other})
                  .status,
              AuditClean);
    // The raw bytes are searched, so the password would be found under any key of the file. The
    // next lines read the entry back and reveal the password, which shows it was stored in a
    // recoverable form and not dropped.
    EXPECT_FALSE(ReadBytes(StoresPath()).contains("segredo"));
    const StoreEntry first = *StoresFile(StoresPath()).Find(QStringLiteral("Loja 1"));
    EXPECT_EQ(Revealed(first.connection.senha), QStringLiteral("segredo"));
    EXPECT_EQ(first.jobs, 3);

    const AuditRun listed = Audit({QStringLiteral("--list-stores")});
    EXPECT_EQ(listed.status, AuditClean);
    // A listed line is name, server and user, separated by tabs. Loja 2 has no user, so its line
    // below ends in a tab with nothing after it; the column is kept.
    EXPECT_EQ(listed.out, QStringLiteral("Loja 1\tLOJA1\tauditor\n"));
    EXPECT_EQ(Audit({QStringLiteral("--list-stores"), QStringLiteral("--stores-file"), other}).out,
              QStringLiteral("Loja 2\tsqlite:/srv/l2.sqlite\t\n"));

    // Loja 2 exists, but only in the other file, so removing it from the default file must fail
    // and name that file's path.
    const AuditRun unknown = Audit({QStringLiteral("--remove-store"), QStringLiteral("Loja 2")});
    EXPECT_EQ(unknown.status, AuditStoresFileFailed);
    EXPECT_EQ(unknown.err, QStringLiteral("nuvexo-audit: a loja Loja 2 não está em %1\n").arg(StoresPath()));
    // The name was saved as "Loja 1": removal matches it whatever the case of the letters. The
    // empty listing after it proves that the entry is gone.
    EXPECT_EQ(Audit({QStringLiteral("--remove-store"), QStringLiteral("loja 1")}).status, AuditClean);
    EXPECT_EQ(Audit({QStringLiteral("--list-stores")}).out, QString());

    // A file too large to be read is never taken for an empty one without saying so, nor replaced by
    // a save that would hold only the new store.
    WriteBytes(StoresPath(), QByteArray(kMaxStoresFileSize + 1, '\n'));
    // With read and write for the owner alone, the size is what both messages below have to name.
    // One byte over the limit is enough: the limit itself is 67108864 bytes.
    ASSERT_EQ(::chmod(QFile::encodeName(StoresPath()).constData(), 0600), 0);
    const AuditRun ignored = Audit({QStringLiteral("--list-stores")});
    EXPECT_EQ(ignored.status, AuditStoresFileFailed);
    EXPECT_EQ(ignored.err,
              QStringLiteral("nuvexo-audit: o arquivo de lojas %1 foi ignorado: tem mais de 67108864 bytes\n")
                  .arg(StoresPath()));
    // The save has to read the existing entries before it can add one, so the same size limit
    // stops it.
    const AuditRun refused = Audit(
        {QStringLiteral("--save-store"), QStringLiteral("Loja 3"), QStringLiteral("--server"), QStringLiteral("X")});
    EXPECT_EQ(refused.status, AuditStoresFileFailed);
    EXPECT_EQ(refused.err,
              QStringLiteral("nuvexo-audit: o arquivo de lojas %1 não pôde ser gravado: tem mais de 67108864 bytes\n")
                  .arg(StoresPath()));
    // An unchanged size and no .bak beside it show that the refused save stopped before it
    // replaced the file or set a copy aside.
    EXPECT_EQ(QFileInfo(StoresPath()).size(), kMaxStoresFileSize + 1);
    EXPECT_FALSE(QFileInfo::exists(StoresPath() + QStringLiteral(".bak")));
}

// Keeps the order: first, then more. Tests pass the shared date selection as the second part, so
// the positions in the first part stay fixed; one test below changes an argument by its index.
QStringList args(std::initializer_list<QString> first, const QStringList& more = {})
{
    return QStringList(first) + more;
}

// A parse error is recorded as a test failure but does not stop the test: the caller then gets an
// empty object, and its own comparisons fail too. The text is printed with the failure so the bad
// output can be read.
QJsonObject jsonOf(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return document.object();
}

// Each line must be a JSON object on its own. Skipping empty parts drops the piece after the final
// newline, so the count is the number of lines written.
QList<QJsonObject> linesOf(const QString& text)
{
    QList<QJsonObject> lines;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        lines << jsonOf(line);
    return lines;
}

// Three SQLite stores in the stores file, saved through the command as an operator saves them: two
// demo stores ("Loja A" and "Loja C", each with deliberate divergences in its latest sale of today)
// and one whose file is missing ("Loja B").
class ChainTest : public StoresTest {
protected:
    // The base SetUp must come first, since the paths below lie in the home it prepares. A failed
    // assertion here keeps the test body from running on a half-built chain.
    void SetUp() override
    {
        StoresTest::SetUp();
        // Only two files are written; b.sqlite is left out on purpose. The different seeds let a
        // report that mixes up the two stores be noticed.
        for (const auto& [name, file, seed] :
             {std::tuple{"Loja A", "a.sqlite", 1}, std::tuple{"Loja C", "c.sqlite", 2}}) {
            demo::DemoStoreOptions options;
            options.seed = seed;
            demo::WriteDemoStore(home.filePath(QString::fromUtf8(file)), options);
        }
        // The order of the saves is the order the tests expect from --stores: A, B, C. Saving Loja
        // B must succeed although its file does not exist, so a bad store shows up when it is
        // audited and not when it is saved.
        for (const auto& [name, file] :
             {std::pair{"Loja A", "a.sqlite"}, std::pair{"Loja B", "b.sqlite"}, std::pair{"Loja C", "c.sqlite"}})
            ASSERT_EQ(
                saveStore(QString::fromUtf8(name), QStringLiteral("sqlite:") + home.filePath(QString::fromUtf8(file))),
                AuditClean);
    }

    // Returns the exit status and leaves the judgement to the caller, so it can sit inside an
    // assertion.
    int saveStore(const QString& name, const QString& server)
    {
        return Audit({QStringLiteral("--save-store"), name, QStringLiteral("--server"), server}).status;
    }

    // Gives the server text exactly as SetUp saved it, so it serves both as a --server argument
    // and as the expected value in reports.
    QString Store(const char* file) const { return QStringLiteral("sqlite:") + home.filePath(QString::fromUtf8(file)); }
    // Set once when the fixture is built, so the runs of one test that use it ask for the same day
    // and can be compared.
    const QStringList today{QStringLiteral("--all"), QStringLiteral("--date"), StoreFixture::Today()};
};

TEST_F(ChainTest, EveryFormatReportsEachStoreInItsOrderAndTheMissingOneOnItsOwn)
{
    // One message serves two checks. On standard error it follows the program's name and the
    // store's name; the text report shows only the part after them.
    const QString missing = QStringLiteral("nuvexo-audit: Loja B: Não foi possível abrir a loja %1: o arquivo não "
                                           "existe ou não pode ser lido (unable to open database file).\n")
                                .arg(home.filePath(QStringLiteral("b.sqlite")));

    // Text: each store named before its sales, its counts, and the counts of all.
    const AuditRun text = Audit(args({QStringLiteral("--stores")}, today));
    EXPECT_EQ(text.status, AuditLoadFailed);
    EXPECT_EQ(text.err, missing);
    const QStringList lines = text.OutLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), QStringLiteral("Loja: Loja A"));
    // Loja B must not be first: the line before it is read next, and has to be the closing count
    // of Loja A. An index of -1, for a store not found, stops the test here as well.
    const qsizetype b = lines.indexOf(QStringLiteral("Loja: Loja B"));
    ASSERT_GT(b, 1) << text.out.toStdString();
    EXPECT_TRUE(lines[b - 1].startsWith(QStringLiteral("Vendas auditadas: "))) << lines[b - 1].toStdString();
    // Splitting at ": " gives "nuvexo-audit", "Loja B" and the rest. Taking everything from field
    // 2 on drops the two prefixes and keeps the later ": " inside the reason; trimming removes the
    // newline.
    EXPECT_EQ(lines[b + 1],
              QStringLiteral("Falha na conexão ou na carga: ") + missing.section(QStringLiteral(": "), 2).trimmed());
    EXPECT_EQ(lines[b + 2], QStringLiteral("Loja: Loja C"));
    EXPECT_TRUE(lines[b + 3].startsWith(QStringLiteral("Venda ")));
    // The failed store is counted among the three audited and again as the one with a failure. The
    // two with divergences are counted in sales, one from Loja A and one from Loja C.
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("Lojas auditadas: 3; vendas auditadas: ")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("; com inconsistências: 2; lojas com falha: 1.")))
        << lines.last().toStdString();
    // One store at a time gives the same report.
    EXPECT_EQ(Audit(args({QStringLiteral("--stores"), QStringLiteral("--store-jobs"), QStringLiteral("1")}, today)).out,
              text.out);

    // JSON, schema 2: each store's sales exactly as a run over that store alone gives them in schema 1.
    const AuditRun json =
        Audit(args({QStringLiteral("--stores"), QStringLiteral("--format"), QStringLiteral("json")}, today));
    EXPECT_EQ(json.status, AuditLoadFailed);
    const QJsonObject report = jsonOf(json.out);
    EXPECT_EQ(report.value(QStringLiteral("schema")).toInt(), 2);
    EXPECT_EQ(report.value(QStringLiteral("status")).toString(), QStringLiteral("load_failed"));
    const QJsonArray stores = report.value(QStringLiteral("stores")).toArray();
    ASSERT_EQ(stores.size(), 3);
    const char* const files[] = {"a.sqlite", "b.sqlite", "c.sqlite"};
    const char* const statuses[] = {"inconsistent", "load_failed", "inconsistent"};
    // Index 1 is the missing store. Its neighbours carry a null error and their own status, so one
    // failure marks the whole report load_failed without touching the others.
    for (int i = 0; i < 3; ++i) {
        const QJsonObject store = stores[i].toObject();
        // The name is built from the index: 0 gives "Loja A", 1 "Loja B" and 2 "Loja C".
        EXPECT_EQ(store.value(QStringLiteral("store")).toString(), QStringLiteral("Loja %1").arg(QChar(u'A' + i)));
        EXPECT_EQ(store.value(QStringLiteral("server")).toString(), Store(files[i]));
        EXPECT_EQ(store.value(QStringLiteral("status")).toString(), QString::fromUtf8(statuses[i]));
        EXPECT_EQ(store.value(QStringLiteral("error")).isNull(), i != 1);
        // The same server audited alone gives the expected sales, so this test holds no fixed list
        // of findings. The comparison is made for the failing store too.
        const AuditRun alone = Audit(args(
            {QStringLiteral("--server"), Store(files[i]), QStringLiteral("--format"), QStringLiteral("json")}, today));
        EXPECT_EQ(store.value(QStringLiteral("sales")), jsonOf(alone.out).value(QStringLiteral("sales"))) << files[i];
    }

    // JSON lines: each sale with its store, each store closed by its own line.
    const AuditRun jsonl = Audit(args({QStringLiteral("--store"), QStringLiteral("Loja C"), QStringLiteral("--store"),
                                       QStringLiteral("loja b"), QStringLiteral("--format"), QStringLiteral("jsonl")},
                                      today));
    EXPECT_EQ(jsonl.status, AuditLoadFailed);
    const QList<QJsonObject> sold = linesOf(jsonl.out);
    QList<QJsonObject> aloneLines = linesOf(
        Audit(args({QStringLiteral("--server"), Store("c.sqlite"), QStringLiteral("--format"), QStringLiteral("jsonl")},
                   today))
            .out);
    // The two extra lines are the closing lines, one for each store. Loja B adds no sale line,
    // since it could not be opened.
    ASSERT_EQ(sold.size(), aloneLines.size() + 2);
    for (qsizetype i = 0; i < aloneLines.size(); ++i) {
        // A sale line of a chain is the single-store line with one more member, the store's name.
        // Adding it to the expected object makes whole objects comparable.
        aloneLines[i].insert(QStringLiteral("store"), QStringLiteral("Loja C"));
        EXPECT_EQ(sold[i], aloneLines[i]);
    }
    // With k sale lines at 0 to k-1, the closing line of Loja C stands at index k and gives k as
    // its count. A reader can use it to tell a whole store from one cut short, as --merge does.
    EXPECT_EQ(sold[aloneLines.size()], QJsonObject({{QStringLiteral("schema"), 2},
                                                    {QStringLiteral("store"), QStringLiteral("Loja C")},
                                                    {QStringLiteral("server"), Store("c.sqlite")},
                                                    {QStringLiteral("status"), QStringLiteral("inconsistent")},
                                                    {QStringLiteral("error"), QJsonValue::Null},
                                                    {QStringLiteral("sales"), aloneLines.size()}}));
    EXPECT_EQ(sold.last().value(QStringLiteral("store")).toString(), QStringLiteral("Loja B"));
    EXPECT_EQ(sold.last().value(QStringLiteral("status")).toString(), QStringLiteral("load_failed"));
    EXPECT_EQ(sold.last().value(QStringLiteral("sales")).toInt(), 0);

    // The workbook: the summary, a sheet of the stores, and the store first on every list.
    const QString book = home.filePath(QStringLiteral("lojas.xlsx"));
    EXPECT_EQ(Audit(args({QStringLiteral("--stores"), QStringLiteral("--report"), book}, today)).status,
              AuditLoadFailed);
    const std::vector<ReadSheet> sheets = ReadWorkbook(book);
    EXPECT_EQ(SheetNames(sheets),
              QStringList({QStringLiteral("Resumo"), QStringLiteral("Lojas"), QStringLiteral("Divergências"),
                           QStringLiteral("Vendas"), QStringLiteral("Explicações")}));
    // Starts at 1 because the summary sheet has no store column. Rows are numbered from 1, and row
    // 1 is the heading.
    for (std::size_t list = 1; list < sheets.size(); ++list)
        EXPECT_EQ(sheets[list].Row(1).value(0), QStringLiteral("Loja")) << sheets[list].name.toStdString();
    ASSERT_EQ(sheets.size(), 5u);
    EXPECT_EQ(sheets[1].Row(1),
              QStringList({QStringLiteral("Loja"), QStringLiteral("Servidor"), QStringLiteral("Situação"),
                           QStringLiteral("Vendas"), QStringLiteral("Com divergências"),
                           QStringLiteral("Com erro na verificação"), QStringLiteral("Erro")}));
    // Only the leading cells are compared; the counts after them depend on the demo data.
    EXPECT_EQ(sheets[1].Row(2).mid(0, 3),
              QStringList({QStringLiteral("Loja A"), Store("a.sqlite"), QStringLiteral("com divergências")}));
    EXPECT_EQ(sheets[1].Row(3).mid(0, 4),
              QStringList({QStringLiteral("Loja B"), Store("b.sqlite"), QStringLiteral("falha na conexão ou na carga"),
                           QStringLiteral("0")}));
    // One heading row plus the sales of A and C, taken from the JSON report above. The missing
    // store adds no row here and appears only on the sheet of stores and in the summary. The first
    // and last data rows then show that the order of stores holds on this sheet too.
    EXPECT_EQ(sheets[3].RowCount(), 1 + stores[0].toObject().value(QStringLiteral("sales")).toArray().size() +
                                        stores[2].toObject().value(QStringLiteral("sales")).toArray().size());
    EXPECT_EQ(sheets[3].Row(2).value(0), QStringLiteral("Loja A"));
    EXPECT_EQ(sheets[3].Row(sheets[3].RowCount()).value(0), QStringLiteral("Loja C"));
}

// From the least to the worst, the cases give: no sale, clean, inconsistencies, check failed, load
// failed. No sale ranks below clean, so an empty store beside a clean one leaves the run clean.
TEST_F(ChainTest, TheExitStatusIsTheWorstStoresAndNoSaleOnlyWhenNoStoreHadOne)
{
    // Each fixture is a store database of its own, saved under a name beside the three from SetUp,
    // so a case can mix both kinds.
    StoreFixture clean, checkFails, noSale;
    clean.AddOneItemSale();
    // A table price of 0 ends the discount check with an error.
    checkFails.AddOneItemSale({.vltabela = 0, .ptabela = 0});
    // The only sale is dated yesterday, so the store exists and opens but has nothing for today.
    StoreFixture::Header yesterday;
    yesterday.data = StoreFixture::DaysAgo(1);
    noSale.AddHeader(yesterday);
    ASSERT_EQ(saveStore(QStringLiteral("Limpa"), clean.ConnectId()), AuditClean);
    ASSERT_EQ(saveStore(QStringLiteral("Erro"), checkFails.ConnectId()), AuditClean);
    ASSERT_EQ(saveStore(QStringLiteral("Vazia"), noSale.ConnectId()), AuditClean);

    // In {"Erro", "Loja B", "Loja C"} one store fails a check, one cannot be opened and one has
    // divergences: the load failure wins, though it is neither first nor last. The order of the
    // names must not matter.
    const std::pair<QStringList, int> cases[] = {
        {{"Limpa"}, AuditClean},
        {{"Limpa", "Vazia"}, AuditClean},
        {{"Vazia", "Limpa", "Loja A"}, AuditInconsistencies},
        {{"Loja A", "Erro"}, AuditCheckFailed},
        {{"Erro", "Loja B", "Loja C"}, AuditLoadFailed},
        {{"Vazia"}, AuditNoSale},
        {{"Vazia", "Loja B"}, AuditLoadFailed},
        {{"Nenhuma", "Limpa"}, AuditLoadFailed}, // not in the stores file
    };
    for (const auto& [names, status] : cases) {
        QStringList line;
        for (const QString& name : names)
            line << QStringLiteral("--store") << name;
        // Each case runs twice, once with no date selection and once with every sale of today; the
        // status must be the same for both.
        for (const QStringList& selection : {QStringList{}, today}) {
            const AuditRun run = Audit(line + selection);
            EXPECT_EQ(run.status, status) << (line + selection).join(u' ').toStdString() << '\n'
                                          << run.out.toStdString();
        }
    }
    // An unknown name does not refuse the run. It takes its place in the report as a store that
    // failed, and is counted in the total.
    const AuditRun unknown = Audit({QStringLiteral("--store"), QStringLiteral("Nenhuma")});
    EXPECT_EQ(unknown.out,
              QStringLiteral("Loja: Nenhuma\nFalha na conexão ou na carga: a loja Nenhuma não está em %1\n"
                             "Lojas auditadas: 1; vendas auditadas: 0; com inconsistências: 0; lojas com falha: 1.\n")
                  .arg(StoresPath()));
    const AuditRun none =
        Audit({QStringLiteral("--store"), QStringLiteral("Vazia"), QStringLiteral("--format"), QStringLiteral("json")});
    // A store without sales still carries a text in its error member, although its run counts as
    // no_sale and not as a failure.
    EXPECT_EQ(jsonOf(none.out).value(QStringLiteral("status")).toString(), QStringLiteral("no_sale"));
    EXPECT_EQ(jsonOf(none.out)
                  .value(QStringLiteral("stores"))
                  .toArray()[0]
                  .toObject()
                  .value(QStringLiteral("error"))
                  .toString(),
              QStringLiteral("Não existem dados a serem validados!"));

    // No stores at all: said once, and the JSON document says it too.
    const QString empty = home.filePath(QStringLiteral("vazio.ini"));
    const AuditRun nothing = Audit({QStringLiteral("--stores"), QStringLiteral("--stores-file"), empty,
                                    QStringLiteral("--format"), QStringLiteral("json")});
    EXPECT_EQ(nothing.status, AuditLoadFailed);
    EXPECT_EQ(nothing.err, QStringLiteral("nuvexo-audit: nenhuma loja em %1; grave uma com --save-store\n").arg(empty));
    // The expected error is the message on standard error without "nuvexo-audit: ", which is 14
    // characters long, and without the newline.
    EXPECT_EQ(jsonOf(nothing.out), QJsonObject({{QStringLiteral("schema"), 2},
                                                {QStringLiteral("stores"), QJsonArray()},
                                                {QStringLiteral("status"), QStringLiteral("load_failed")},
                                                {QStringLiteral("error"), nothing.err.mid(14).trimmed()}}));
}

// A SQLite connection that counts the connections open at once, and the most there were.
class CountedConnection final : public DbConnection {
public:
    // One Count is shared by the connections of a run, which may be opened and closed on several
    // threads at once; hence the atomics.
    struct Count {
        std::atomic<int> open = 0;
        std::atomic<int> most = 0;
    };
    // Takes over a connection that is already open and counts it from here until the wrapper is
    // destroyed.
    CountedConnection(std::unique_ptr<DbConnection> inner, Count& count) : inner_(std::move(inner)), count_(count)
    {
        const int open = ++count_.open;
        // Raises most to open unless it is already as high. When another thread gets in between,
        // the failed exchange reloads most and the test is made again: with 4 recorded first, a
        // thread holding 3 reads 4 and stops, so the maximum cannot go down.
        for (int most = count_.most; open > most && !count_.most.compare_exchange_weak(most, open);)
            ;
    }
    ~CountedConnection() override { --count_.open; }
    // This and the calls below pass straight to the inner connection, so counting must not alter a
    // report. The test relies on it when it compares a counted run with an ordinary one.
    SqlDialect Dialect() const override { return inner_->Dialect(); }
    int DefaultJobs() const override { return inner_->DefaultJobs(); }
    void BeginConsistentRead() override { inner_->BeginConsistentRead(); }
    void EndConsistentRead() override { inner_->EndConsistentRead(); }
    ResultSet Execute(const QString& sql) override { return inner_->Execute(sql); }
    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) override
    {
        return inner_->OpenCursor(sql, binds);
    }

private:
    std::unique_ptr<DbConnection> inner_;
    // Not owned: the Count must outlive the connections that refer to it, so the test declares it
    // before the run.
    Count& count_;
};

// Store jobs times each store's jobs stay within one ceiling: a run over it is lowered, says so
// once, and reports what the run at the defaults reports.
TEST_F(ChainTest, SessionsOverTheCeilingAreLoweredAndSaid)
{
    const AuditRun usual = Audit(args({QStringLiteral("--stores")}, today));
    const int ceiling = SessionCeiling();
    CountedConnection::Count count;
    // Stands in for the usual way of opening a store. The "sqlite:" prefix is cut off because
    // OpenSqlite is given the bare path; user and password are ignored.
    const ConnectionFactory counted = [&count](const QString& server, const QString&, const GuardedSecret&) {
        return std::make_unique<CountedConnection>(OpenSqlite(server.mid(QStringLiteral("sqlite:").size())), count);
    };
    // Three stores with 256 jobs each ask for 768 sessions, far above a ceiling that is 64 at
    // most.
    const AuditRun many = Audit(args({QStringLiteral("--stores"), QStringLiteral("--store-jobs"), QStringLiteral("3"),
                                      QStringLiteral("--jobs"), QStringLiteral("256")},
                                     today),
                                {}, counted);
    // More than one connection at once shows that the run really was parallel; without this, a run
    // that opened them one by one would pass the limit below.
    EXPECT_GT(count.most, 1);
    EXPECT_LE(count.most, ceiling);
    EXPECT_EQ(many.status, usual.status);
    EXPECT_EQ(many.out, usual.out);
    // The share is a whole division, rounded down: with a ceiling of 16, each of 3 stores gets 5,
    // and 15 sessions stay within it.
    EXPECT_TRUE(many.err.startsWith(
        QStringLiteral("nuvexo-audit: %1 sessões abertas ao mesmo tempo é o máximo nesta máquina (4 por núcleo, até "
                       "64); com 3 lojas ao mesmo tempo, cada loja abre no máximo %2 conexões\n")
            .arg(ceiling)
            .arg(ceiling / 3)))
        << many.err.toStdString();
    // Past the first line, standard error must be that of the default run: the message about Loja
    // B and nothing more, so the ceiling is mentioned once and not once per store.
    EXPECT_EQ(many.err.mid(many.err.indexOf(u'\n') + 1), usual.err);
    // Within the ceiling nothing is said.
    EXPECT_EQ(Audit(args({QStringLiteral("--stores"), QStringLiteral("--store-jobs"), QStringLiteral("3"),
                          QStringLiteral("--jobs"), QString::number(ceiling / 3)},
                         today))
                  .err,
              usual.err);
    // With a ceiling of 16 the three plans are 3 stores by 5, 1 by 16 and 16 by 1. Store jobs are
    // first cut to the number of stores and to the ceiling, then what is left is shared out, with
    // at least one session each.
    for (const auto& [storeJobs, stores, expected] : {std::tuple{8, std::size_t(3), StoreSessions{3, ceiling / 3}},
                                                      std::tuple{64, std::size_t(1), StoreSessions{1, ceiling}},
                                                      std::tuple{64, std::size_t(2000), StoreSessions{ceiling, 1}}}) {
        const StoreSessions plan = PlanStoreSessions(storeJobs, stores);
        EXPECT_EQ(plan.storeJobs, expected.storeJobs);
        EXPECT_EQ(plan.jobsPerStore, expected.jobsPerStore);
        EXPECT_LE(plan.storeJobs * plan.jobsPerStore, ceiling);
    }
}

// A killed run's work folders hold sale data: every run removes the stale ones, a chain's too.
TEST_F(ChainTest, EveryRunRemovesStaleWorkFolders)
{
    // The cache is moved into the private home, so the runs look for work folders there and not in
    // the user's own cache.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    // The first run audits nothing and the second audits a store: both must clean up.
    for (const QStringList& run : {QStringList{QStringLiteral("--list-stores")},
                                   QStringList{QStringLiteral("--store"), QStringLiteral("Loja A")}}) {
        const QString stale = home.filePath(QStringLiteral("cache/Nuvexo/.nuvexo-work-abc123"));
        const QString fresh = home.filePath(QStringLiteral("cache/Nuvexo/.nuvexo-work-xyz789"));
        ASSERT_TRUE(QDir().mkpath(stale));
        ASSERT_TRUE(QDir().mkpath(fresh));
        // Three days is 259200 seconds. Both access and modification times are set back, after the
        // folder is made, since making it stamps it with the present time.
        const timespec old[2] = {{std::time(nullptr) - 3 * 24 * 3600, 0}, {std::time(nullptr) - 3 * 24 * 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(stale).constData(), old, 0), 0);
        Audit(run);
        EXPECT_FALSE(QFileInfo::exists(stale)) << run.join(u' ').toStdString();
        // The folder just made has the same name prefix and must survive: what sets the two apart
        // is their age.
        EXPECT_TRUE(QFileInfo::exists(fresh));
        // Removed so that the second round makes its own fresh folder and does not inherit one
        // from the first.
        QDir(fresh).removeRecursively();
    }
    qunsetenv("XDG_CACHE_HOME");
}

// A workbook that cannot be written is said once, leaves no file and turns a run with findings
// into a failed export; the report on standard output is whole all the same.
TEST_F(ChainTest, AWorkbookThatCannotBeWrittenIsSaidOnceAndFailsTheRun)
{
    // The folder "faltando" does not exist, so the workbook has nowhere to go.
    const QString book = home.filePath(QStringLiteral("faltando/lojas.xlsx"));
    const AuditRun run =
        Audit(args({QStringLiteral("--store"), QStringLiteral("Loja A"), QStringLiteral("--report"), book}, today));
    // Loja A has divergences, which alone would give AuditInconsistencies; the failed export
    // outranks them.
    EXPECT_EQ(run.status, AuditExportFailed);
    // Exactly one newline means exactly one message, even if several steps of the workbook were
    // due.
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("nuvexo-audit: "))) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(book));
    EXPECT_TRUE(run.out.contains(QStringLiteral("\nLojas auditadas: 1; vendas auditadas: "))) << run.out.toStdString();
}

// Stores audited ahead of their turn hold more sales than they may keep waiting: they wait for the
// report, and the report is the one a store at a time gives.
TEST_F(StoresTest, StoresLargerThanWhatTheyMayHoldAheadComeWholeAndInOrder)
{
    // The same list of stores is used for both runs, so they differ in --store-jobs alone.
    QStringList line;
    for (int n = 1; n <= 3; ++n) {
        demo::DemoStoreOptions options;
        options.seed = n;
        // One day of history with 2500 sales puts a known number on yesterday, the day that is
        // audited below.
        options.historyDays = 1;
        options.salesPerDay = 2500;
        const QString path = home.filePath(QStringLiteral("grande-%1.sqlite").arg(n));
        demo::WriteDemoStore(path, options);
        const QString name = QStringLiteral("Grande %1").arg(n);
        ASSERT_EQ(
            Audit({QStringLiteral("--save-store"), name, QStringLiteral("--server"), QStringLiteral("sqlite:") + path})
                .status,
            AuditClean);
        line << QStringLiteral("--store") << name;
    }
    // One job per store leaves the stores themselves as the thing that runs in parallel. Yesterday
    // is asked for, where the count is set by the options above.
    line << QStringLiteral("--all") << QStringLiteral("--date") << StoreFixture::DaysAgo(1)
         << QStringLiteral("--format") << QStringLiteral("jsonl") << QStringLiteral("--jobs") << QStringLiteral("1");
    const AuditRun together = Audit(line + QStringList{QStringLiteral("--store-jobs"), QStringLiteral("3")});
    const AuditRun inTurn = Audit(line + QStringList{QStringLiteral("--store-jobs"), QStringLiteral("1")});
    EXPECT_EQ(together.status, inTurn.status);
    // The output is compared as a whole, so a line that is lost, repeated or moved between stores
    // makes it differ.
    EXPECT_EQ(together.out, inTurn.out);
    const QList<QJsonObject> lines = linesOf(together.out);
    // Each store gives 2500 sale lines and a closing line, so 2501, and 7503 for three. The
    // closing lines stand at 2500, 5001 and 7502, which is 2500 + n * 2501.
    ASSERT_EQ(lines.size(), 3 * 2501);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(lines[2500 + n * 2501].value(QStringLiteral("sales")).toInt(), 2500) << n;
}

// The first file holds A and B and the second C. Given in that order, they follow the stores file,
// which is why the results can be compared exactly.
TEST_F(ChainTest, AMergeOfTwoRunsOverDisjointStoresIsTheRunOverAll)
{
    const QString a = home.filePath(QStringLiteral("a.jsonl")), c = home.filePath(QStringLiteral("c.jsonl"));
    const AuditRun first = Audit(args({QStringLiteral("--store"), QStringLiteral("Loja A"), QStringLiteral("--store"),
                                       QStringLiteral("Loja B"), QStringLiteral("--format"), QStringLiteral("jsonl")},
                                      today));
    WriteBytes(a, first.out.toUtf8());
    WriteBytes(c, Audit(args({QStringLiteral("--store"), QStringLiteral("Loja C"), QStringLiteral("--format"),
                              QStringLiteral("jsonl")},
                             today))
                      .out.toUtf8());
    // Standard error is compared too: the merge opens no store, yet it must repeat the failure of
    // Loja B, which it can know only from that store's closing line.
    for (const char* format : {"text", "json", "jsonl"}) {
        const AuditRun one =
            Audit(args({QStringLiteral("--stores"), QStringLiteral("--format"), QString::fromUtf8(format)}, today));
        const AuditRun merge =
            Audit({QStringLiteral("--merge"), QStringLiteral("--format"), QString::fromUtf8(format), a, c});
        EXPECT_EQ(merge.status, one.status) << format;
        EXPECT_EQ(merge.out, one.out) << format;
        EXPECT_EQ(merge.err, one.err) << format;
    }
    // The workbook is the same whatever the format beside it.
    const QString all = home.filePath(QStringLiteral("all.xlsx")),
                  merged = home.filePath(QStringLiteral("merged.xlsx"));
    EXPECT_EQ(Audit(args({QStringLiteral("--stores"), QStringLiteral("--report"), all}, today)).status,
              AuditLoadFailed);
    EXPECT_EQ(Audit({QStringLiteral("--merge"), QStringLiteral("--report"), merged, a, c}).status, AuditLoadFailed);
    const std::vector<ReadSheet> oneSheets = ReadWorkbook(all), mergedSheets = ReadWorkbook(merged);
    ASSERT_EQ(oneSheets.size(), 5u);
    ASSERT_EQ(mergedSheets.size(), 5u);
    // The sheets are compared by their cells and not as files. The row counts are asserted first,
    // so the inner loop reads the same rows on both sides.
    for (std::size_t sheet = 0; sheet < 5; ++sheet) {
        ASSERT_EQ(mergedSheets[sheet].RowCount(), oneSheets[sheet].RowCount());
        for (int row = 1; row <= oneSheets[sheet].RowCount(); ++row)
            EXPECT_EQ(mergedSheets[sheet].Row(row), oneSheets[sheet].Row(row)) << sheet << ' ' << row;
    }
    // With the file of Loja C alone there is no failed store, so the status comes from the
    // divergences: it is worked out from the merged lines.
    EXPECT_EQ(Audit({QStringLiteral("--merge"), c}).status, AuditInconsistencies);
}

// The good file c comes from a real run, and the bad ones are mostly made from it by one change
// each, so each refusal has a single cause.
TEST_F(ChainTest, AMergeRefusesLinesOfAnotherSchemaAndRunsThatDoNotAddUp)
{
    const QString one = home.filePath(QStringLiteral("um.jsonl")), c = home.filePath(QStringLiteral("c.jsonl"));
    const QString chain = Audit(args({QStringLiteral("--store"), QStringLiteral("Loja C"), QStringLiteral("--format"),
                                      QStringLiteral("jsonl")},
                                     today))
                              .out;
    WriteBytes(c, chain.toUtf8());
    WriteBytes(one, Audit(args({QStringLiteral("--server"), Store("a.sqlite"), QStringLiteral("--format"),
                                QStringLiteral("jsonl")},
                               today))
                        .out.toUtf8());
    const QStringList chainLines = chain.split(u'\n', Qt::SkipEmptyParts);
    const QString cut = home.filePath(QStringLiteral("cortado.jsonl"));
    // Without its last line, the file has the sales of Loja C but not the line that closes the
    // store.
    WriteBytes(cut, chainLines.mid(0, chainLines.size() - 1).join(u'\n').toUtf8() + '\n');
    const QString miscounted = home.filePath(QStringLiteral("contado.jsonl"));
    QString last = chainLines.last();
    // The pattern needs digits after the colon, so it matches the count on the closing line. 999
    // is a number the demo store's sales do not reach.
    last.replace(QRegularExpression(QStringLiteral("\"sales\":[0-9]+")), QStringLiteral("\"sales\":999"));
    WriteBytes(miscounted, (chainLines.mid(0, chainLines.size() - 1) << last).join(u'\n').toUtf8() + '\n');
    const QString schema1Document = home.filePath(QStringLiteral("documento.json"));
    WriteBytes(schema1Document, "{\"schema\": 1, \"sales\": [], \"status\": \"no_sale\"}\n");
    const QString other = home.filePath(QStringLiteral("outro.jsonl"));
    WriteBytes(other, "not json\n");
    const QString failed = home.filePath(QStringLiteral("falhou.jsonl"));
    const QString noStores = home.filePath(QStringLiteral("vazio.ini"));
    // A run that found no stores still writes a line, with an error. Merging it must fail;
    // otherwise that failed run would vanish from the joined report.
    WriteBytes(failed, Audit({QStringLiteral("--stores"), QStringLiteral("--stores-file"), noStores,
                              QStringLiteral("--format"), QStringLiteral("jsonl")})
                           .out.toUtf8());

    const std::pair<QStringList, QString> cases[] = {
        {{c, one},
         one + QStringLiteral(
                   ", linha 1: uma linha do esquema 1, de uma execução sem lojas; --merge junta as linhas JSON "
                   "(--format jsonl) de execuções com --stores ou --store")},
        {{schema1Document},
         schema1Document + QStringLiteral(", linha 1: uma linha do esquema 1; --merge junta as linhas do esquema 2, de "
                                          "execuções com --stores ou --store")},
        {{c, c}, c + QStringLiteral(", linha 1: a loja Loja C já veio antes")},
        {{cut, c}, cut + QStringLiteral(" termina antes da linha final da loja Loja C")},
        {{miscounted},
         miscounted + QStringLiteral(", linha %1: a linha final da loja conta 999 vendas, mas vieram %2")
                          .arg(chainLines.size())
                          .arg(chainLines.size() - 1)},
        {{other}, other + QStringLiteral(", linha 1: não é um objeto JSON")},
        {{c, failed},
         failed + QStringLiteral(", linha 1: a execução não auditou nenhuma loja: nenhuma loja em %1; grave uma com "
                                 "--save-store")
                      .arg(noStores)},
        {{home.filePath(QStringLiteral("falta.jsonl"))},
         QStringLiteral("Não foi possível ler o arquivo %1: No such file or directory")
             .arg(home.filePath(QStringLiteral("falta.jsonl")))},
    };
    for (const auto& [files, message] : cases) {
        const AuditRun run = Audit(QStringList{QStringLiteral("--merge")} + files);
        EXPECT_EQ(run.status, AuditLoadFailed) << message.toStdString();
        EXPECT_EQ(run.err, QStringLiteral("nuvexo-audit: ") + message + u'\n');
        // Nothing reaches standard output, even where a good file comes first, as in {c, one}: a
        // refused merge must not leave part of a report behind.
        EXPECT_EQ(run.out, QString()) << message.toStdString();
    }
}

// Each failure names its own cause, in Portuguese with the system's words after it.
TEST_F(ChainTest, FailuresGiveTheirRightReason)
{
    // A day with no sale, on a store with a DATA that is no date, names that day.
    sqlite3* db = nullptr;
    // The store is changed directly through SQLite, one row only, and closed again before the
    // audit opens it.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(home.filePath(QStringLiteral("a.sqlite"))).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE QXPEDCECF SET DATA = 'ontem' WHERE rowid = (SELECT min(rowid) FROM QXPEDCECF)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    const AuditRun day =
        Audit({QStringLiteral("--server"), Store("a.sqlite"), QStringLiteral("--date"), QStringLiteral("2020-01-01")});
    // The answer is a load failure and not AuditNoSale: with a DATA that cannot be read as a date,
    // the absence of sales on that day is not certain.
    EXPECT_EQ(day.status, AuditLoadFailed);
    EXPECT_TRUE(day.err.startsWith(QStringLiteral("nuvexo-audit: Nenhuma venda de 01/01/2020 foi encontrada, e a "
                                                  "coluna DATA da tabela QXPEDCECF guarda valores que não são datas, "
                                                  "como \"ontem\".")))
        << day.err.toStdString();

    // Too many open files says so, not that the store is missing.
    {
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
        // The system gives out the lowest free descriptor, so opening and closing one tells which
        // number comes next. With 0 to 2 in use it is 3, and a limit of 3 allows just 0 to 2,
        // which are taken.
        const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(lowest, 0);
        ::close(lowest);
        // Only the soft limit is lowered; the hard one stays, so the process may raise it again.
        // That is done right after the run and before the checks, which may need files themselves.
        rlimit none = saved;
        none.rlim_cur = rlim_t(lowest); // no descriptor left to open
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
        const AuditRun crowded = Audit({QStringLiteral("--server"), Store("c.sqlite")});
        ::setrlimit(RLIMIT_NOFILE, &saved);
        EXPECT_EQ(crowded.status, AuditLoadFailed);
        // The comparison ends at the opening bracket, since the system's own words follow it.
        EXPECT_TRUE(crowded.err.startsWith(
            QStringLiteral("nuvexo-audit: Não foi possível abrir a loja %1: arquivos abertos demais (")
                .arg(home.filePath(QStringLiteral("c.sqlite")))))
            << crowded.err.toStdString();
    }

    // Without HOME every path would begin at the root: the run is refused before it reads or writes.
    const QByteArray savedHome = qgetenv("HOME");
    // HOME is taken away for this one run and put back before the checks, as other code in the
    // process relies on it.
    qunsetenv("HOME");
    const AuditRun homeless = Audit({QStringLiteral("--list-stores")});
    qputenv("HOME", savedHome);
    EXPECT_EQ(homeless.status, AuditUsageError);
    EXPECT_EQ(homeless.err,
              QStringLiteral("nuvexo-audit: a variável de ambiente HOME não está definida (ou não é um caminho "
                             "absoluto), e sem ela não há onde ler as configurações, o arquivo de lojas e a chave das "
                             "senhas; defina HOME (ou XDG_CACHE_HOME)\n"));
}

// The threads of this process's user, all processes together, as the limit on them counts them.
rlim_t userThreads()
{
    // The sum is a snapshot: threads may start or end while /proc is being read.
    rlim_t threads = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        // Entries of /proc that are not numbers are not processes. A process may also end between
        // the listing and the opening; it is then skipped.
        if (!pid.front().isDigit() || !status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(status.readAll());
        // The first number after "Uid:" is the real user, the one this limit goes by. The leading
        // newline ties each pattern to the start of a line. Being static, the patterns are
        // compiled once and not for every process.
        static const QRegularExpression uid(QStringLiteral("\nUid:\\s+([0-9]+)")),
            count(QStringLiteral("\nThreads:\\s+([0-9]+)"));
        if (uid.match(text).captured(1).toUInt() == ::getuid())
            threads += count.match(text).captured(1).toULong();
    }
    return threads;
}

// A store thread that cannot be started leaves the run to those that did start: the report is
// the one fewer threads give, not the end of the program.
TEST_F(ChainTest, AStoreThreadThatCannotStartLeavesTheRunToTheOthers)
{
    if (!InOrdinaryUserStep()) {
        RunStepAsOrdinaryUser({}); // the limit on threads does not bind the superuser
        return;
    }
    // The value of --store-jobs is at index 2, where it is replaced further down. One job per
    // store keeps other threads from using up the allowance.
    const QStringList serial = args({QStringLiteral("--stores"), QStringLiteral("--store-jobs"), QStringLiteral("1"),
                                     QStringLiteral("--jobs"), QStringLiteral("1")},
                                    today);
    // The reference run comes before the limit is set, so it works under normal conditions.
    const AuditRun usual = Audit(serial);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NPROC, &saved), 0);
    rlimit one = saved;
    // With 12 threads now, the limit becomes 13: one more can start and the next is refused. The
    // count is taken just before the limit is set, to leave little time for it to change.
    one.rlim_cur = userThreads() + 1; // the first store thread, and no second
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &one), 0);
    QStringList crowded = serial;
    crowded[2] = QStringLiteral("3");
    const AuditRun run = Audit(crowded);
    ::setrlimit(RLIMIT_NPROC, &saved);
    EXPECT_EQ(run.status, usual.status);
    EXPECT_EQ(run.out, usual.out);
}

// A report that stops early closes the channels of the stores ahead, whose threads may be waiting
// for room: each must wake, or the run never joins them.
TEST(SaleChannel, CloseWakesAProducerWaitingForRoom)
{
    // Made on the heap so that it can outlive the test: if the producer stays stuck it still uses
    // the channel, which is then not deleted. Two events fill this channel, so the third Push has
    // to wait.
    auto* channel = new SaleChannel<std::variant<SaleAudit, int>>(2, 1);
    // Carries the result of the third Push out of the thread, and lets the test wait for it with a
    // time limit, which a plain join cannot do.
    std::promise<bool> pushed;
    std::future<bool> result = pushed.get_future();
    std::thread producer([&] {
        channel->Push(0);
        channel->Push(1);
        pushed.set_value(channel->Push(2)); // the channel is full: waits for room
    });
    // Time for the producer to wait; one that has not yet makes the test pass, never fail.
    EXPECT_NE(result.wait_for(std::chrono::milliseconds(200)), std::future_status::ready);
    channel->Close();
    // The minute is an upper bound for a slow machine: a missed wake-up ends as a failed test and
    // not as one that hangs.
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        producer.detach(); // the channel is left to it
        FAIL() << "Close did not wake the waiting producer";
    }
    producer.join();
    // Push returns false once the channel is closed, which tells the producer that its event was
    // not taken and it should stop.
    EXPECT_FALSE(result.get());
    delete channel;
}

// Events cross the channel a batch at a time: every one arrives once and in order while the
// producer waits for room again and again, and what the report is done with is destroyed on the
// producer's thread (but for the last batches, which it never takes back).
TEST(SaleChannel, BatchesKeepTheOrderAndGoBackToTheProducer)
{
    // An event that knows the thread it was made on and reports being destroyed on another. Its
    // move operations rule out copies, so there is one live mark for each number.
    struct Marked {
        int number = 0;
        std::atomic<int>* destroyedAway = nullptr; // destroyed off the producer's thread, while it runs
        const std::atomic<bool>* producing = nullptr;
        std::thread::id producer;
        Marked() = default;
        Marked(int n, std::atomic<int>* away, const std::atomic<bool>* running)
            : number(n), destroyedAway(away), producing(running), producer(std::this_thread::get_id())
        {}
        // The mark passes to the new object and the source is left with null, so an emptied shell
        // is not counted when it is destroyed, wherever that happens.
        Marked(Marked&& other) noexcept
            : number(other.number), destroyedAway(std::exchange(other.destroyedAway, nullptr)),
              producing(other.producing), producer(other.producer)
        {}
        Marked& operator=(Marked&& other) noexcept
        {
            number = other.number;
            destroyedAway = std::exchange(other.destroyedAway, nullptr);
            producing = other.producing;
            producer = other.producer;
            return *this;
        }
        ~Marked()
        {
            // The null test comes first, so a default or moved-from object does not touch
            // producing. Once producing is false nothing is counted: the last batches stay with
            // the consumer.
            if (destroyedAway && *producing && std::this_thread::get_id() != producer)
                ++*destroyedAway;
        }
    };
    using Event = std::variant<SaleAudit, Marked, int>;
    constexpr int kSales = 20000;
    SaleChannel<Event> channel(8, 4);
    std::atomic<int> destroyedAway = 0;
    std::atomic<bool> producing = true;
    std::thread producer([&] {
        for (int n = 0; n < kSales; ++n) {
            // Of 20000 events, 2000 are marked (0, 10, 20 and so on) and 18000 are sales. Both
            // kinds share one numbering, so order is checked across them and not only within each.
            if (n % 10 == 0) { // a marked event among the sales wakes the report at once
                EXPECT_TRUE(channel.Push(Marked(n, &destroyedAway, &producing)));
                continue;
            }
            SaleAudit sale;
            sale.identity.numpedecf = n;
            EXPECT_TRUE(channel.Push(std::move(sale)));
        }
        // The report takes this one with its last batch; until then, spent events come back here.
        producing = false;
        channel.Push(-1);
    });
    std::vector<Event> batch;
    int expected = 0;
    bool ended = false;
    std::size_t takes = 0;
    while (!ended) {
        // The same vector goes in each time. It still holds the events of the last round, which
        // are done with, and Take uses the call to hand them back as it brings the new ones.
        channel.Take(batch);
        ++takes;
        ASSERT_FALSE(batch.empty());
        // expected rises with every event but the last, so a missing, repeated or swapped one
        // fails at once with both numbers.
        for (const Event& event : batch) {
            if (const int* end = std::get_if<int>(&event)) {
                EXPECT_EQ(*end, -1);
                ended = true;
            } else if (const auto* marked = std::get_if<Marked>(&event)) {
                EXPECT_EQ(marked->number, expected++);
            } else {
                EXPECT_EQ(std::get<SaleAudit>(event).identity.numpedecf, expected++);
            }
        }
    }
    producer.join();
    EXPECT_EQ(expected, kSales);
    // At most 8 events come with each take, and there are 20001 with the end mark: that needs at
    // least 2501 takes, just above 20000 / 8 = 2500.
    EXPECT_GT(takes, std::size_t(kSales / 8)); // the channel never held more than it may
    // Zero means that while the producer ran, no marked event was destroyed on the consumer's
    // thread.
    EXPECT_EQ(destroyedAway, 0);
}

// A workbook whose step failed is dropped: its save never writes over the target.
TEST(ReportWorkbookSave, AFailedStepLeavesTheTargetAsItWas)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("relatorio.xlsx"));
    // The target already has content, so an overwritten or emptied file can be told from an
    // untouched one.
    WriteBytes(target, "antes");
    QStringList said;
    // Messages are collected in a list and not just the last one, so that a repeated message would
    // show.
    ReportWorkbook workbook([&](const QString& message) { said << message; });
    workbook.Make([&] { return std::make_unique<AuditWorkbook>(target); });
    // The error thrown by a step does not reach the caller: it is kept as the failure, and from
    // then on steps are passed over, as the next one checks by failing if it runs.
    workbook.Step([](AuditWorkbook&) { throw Error(QStringLiteral("sem memória")); });
    workbook.Step([](AuditWorkbook&) { ADD_FAILURE() << "a step after the failed one ran"; });
    EXPECT_FALSE(workbook.Save());
    EXPECT_EQ(ReadBytes(target), QByteArray("antes"));
    // One entry, although a second step and a save came after the failure. Failure() keeps the
    // same text for later use.
    EXPECT_EQ(said, QStringList{QStringLiteral("sem memória")});
    EXPECT_EQ(workbook.Failure(), QStringLiteral("sem memória"));
}

TEST(StoreOptions, WhatCannotGoTogetherIsAUsageError)
{
    // Each case pairs a command line with the exact complaint. Names are compared without regard
    // to case here too, so Loja and LOJA are a repeat. 65 is the first number past the top of the
    // range. For unexpected or unknown arguments, the message gives the position, counted from 1,
    // and not the text: "--bogus" is argument 3.
    const std::pair<QStringList, const char*> cases[] = {
        {{"--save-store", "Loja"}, "--save-store precisa de --server"},
        {{"--save-store", "Loja", "--server", "X", "--all", "--date", "2026-12-20"},
         "--save-store grava uma loja; vai só com --server, --user, --password-stdin, --jobs e --stores-file"},
        {{"--save-store", "[Loja]", "--server", "X"},
         "--save-store precisa de um nome de loja: até 64 caracteres, sem colchetes, sem quebras de linha e sem "
         "espaços nas pontas"},
        {{"--remove-store", "Loja", "--list-stores"},
         "--save-store, --remove-store e --list-stores vão um de cada vez"},
        {{"--list-stores", "--format", "json"}, "--remove-store e --list-stores vão só com --stores-file"},
        {{"--stores", "--store", "Loja"}, "--stores audita todas as lojas; não vai com --store"},
        {{"--store", "Loja", "--store", "LOJA"}, "--store repete uma loja"},
        {{"--stores", "--server", "X"},
         "com lojas, conexão e senha vêm do arquivo de lojas; --server, --user, --password-stdin, --snapshot e "
         "--export não vão com --stores e --store"},
        {{"--store-jobs", "2"}, "--store-jobs vai com --stores ou --store"},
        {{"--stores", "--store-jobs", "65"}, "--store-jobs precisa de um número de lojas inteiro de 1 a 64"},
        {{"--stores-file", "x.ini"},
         "--stores-file vai com --stores, --store, --save-store, --remove-store ou --list-stores"},
        {{"--merge"}, "--merge precisa dos arquivos de linhas JSON, depois das opções"},
        {{"--merge", "a.jsonl", "--date", "2026-12-20"},
         "--merge junta relatórios já feitos; vai só com --format e --report"},
        {{"a.jsonl"}, "argumento inesperado (argumento 1); as opções começam com --"},
        {{"--merge", "a.jsonl", "--bogus"}, "opção desconhecida (argumento 3)"},
    };
    // Within this loop args is the argument list of the case and hides the function of that name.
    // Every refusal has the same frame: the program's name, the complaint, then the line that
    // points to --help.
    for (const auto& [args, fault] : cases) {
        const AuditRun run = Audit(args);
        EXPECT_EQ(run.status, AuditUsageError) << args.join(u' ').toStdString();
        EXPECT_EQ(run.err,
                  QStringLiteral("nuvexo-audit: %1\nTente 'nuvexo-audit --help'.\n").arg(QString::fromUtf8(fault)))
            << args.join(u' ').toStdString();
    }
}

} // namespace
