/*
 * Writes demo stores into a temporary folder and checks them from three sides: raw table contents,
 * the program's own snapshot load with its consistency checks, and the command line with its exit
 * codes and messages. StoreFile reads and edits a finished file through its own SQLite connection,
 * so the assertions do not rest on the writer's summary alone. The DemoStore fixture supplies the
 * folder and a dump for a fixed day, which makes whole stores comparable byte for byte. The last
 * test also starts the built program, because signal handling is set up in its main and cannot be
 * seen by calling the command function.
 */
#include "demo/DemoStore.h"
#include "demo/DemoStoreCommand.h"

#include "checks/uConsistencias.h"
#include "platform/sqlite/SqliteHandles.h"
#include "platform/system/Error.h"
#include "snapshot/SaleSnapshot.h"
#include "snapshot/uDmDados.h"

#include "testsupport/core/Probes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nuvexo;
using namespace nuvexo::demo;
using namespace nuvexo::testing;

namespace {

// A store file read directly, for what the sale queries do not show.
class StoreFile {
public:
    // Neither mode includes SQLITE_OPEN_CREATE, so a store that was never written fails here
    // instead of appearing as a new, empty database.
    explicit StoreFile(const QString& path, bool writable = false)
    {
        int rc = SQLITE_OK;
        db_ = OpenSqliteHandle(path.toUtf8().constData(), writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, rc);
        EXPECT_EQ(rc, SQLITE_OK);
    }

    // Every value of every table in row order, doubles by their bits.
    QByteArray Contents()
    {
        QByteArray dump;
        for (const char* table : {"QXPEDCECF", "QXPEDIECF", "QXPEDIECFCESTA", "QXPRESTECF", "QXPRODUT", "QXEST"}) {
            // The table name goes into the dump too, so a row that moved to another table changes
            // the result.
            dump += table;
            // A table name cannot be a bound parameter, so it is put into the text; the names come
            // from the fixed list above. Ordering by rowid makes the dump sensitive to the order
            // of the rows as well.
            const SqliteStatement owned =
                prepare(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
            sqlite3_stmt* statement = owned.get();
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                    // Read before sqlite3_column_text, which may convert the value and leave its
                    // type undefined.
                    const int type = sqlite3_column_type(statement, c);
                    // The type digit keeps values apart that look alike as text: the integer 1 is
                    // dumped as "11|", the text 1 as "31|". A NULL adds nothing after its digit 5.
                    dump += char('0' + type);
                    if (type == SQLITE_FLOAT) {
                        // SQLite's text form of a double is rounded and could hide a difference in
                        // the last bits. The raw bytes are in the machine's order, so the pinned
                        // digest further down presumes that order too.
                        const double value = sqlite3_column_double(statement, c);
                        dump += QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
                    } else {
                        dump += reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    }
                    dump += '|';
                }
                dump += '\n';
            }
        }
        return dump;
    }

    // A failure is recorded with SQLite's message but does not stop the test.
    void Exec(const QString& sql)
    {
        EXPECT_EQ(sqlite3_exec(db_.get(), sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_.get());
    }

    // The first column of every row.
    QList<qint64> Numbers(const QString& sql)
    {
        // Reads the whole result before returning, so the caller can update the same table while
        // going through the list.
        QList<qint64> values;
        const SqliteStatement statement = prepare(sql);
        while (sqlite3_step(statement.get()) == SQLITE_ROW)
            values.append(sqlite3_column_int64(statement.get(), 0));
        return values;
    }

    // For queries that yield a row in any case, such as counts and aggregates. An empty result is
    // a test failure that shows the SQL; rows after the first are ignored.
    qint64 Number(const QString& sql)
    {
        const SqliteStatement statement = prepare(sql);
        EXPECT_EQ(sqlite3_step(statement.get()), SQLITE_ROW) << sql.toStdString();
        return sqlite3_column_int64(statement.get(), 0);
    }

private:
    SqliteStatement prepare(const QString& sql)
    {
        int rc = SQLITE_OK;
        SqliteStatement statement = PrepareSqliteStatement(db_.get(), sql.toUtf8().constData(), -1, nullptr, rc);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db_.get());
        return statement;
    }

    // Statements live only inside the methods above, so they are finalized before this handle
    // closes the database.
    SqliteDatabase db_;
};

// Every test gets a fresh folder, so store names can be reused between tests.
class DemoStore : public ::testing::Test {
protected:
    QString path(const char* name) const { return QDir(folder.path()).filePath(QLatin1String(name)); }

    // Fixes the day as well as the seed, otherwise the dates in the rows would change the dump
    // from one day to the next. The other options keep their defaults. The StoreFile is a
    // temporary, closed again before the caller gets the bytes.
    QByteArray contentsOf(const char* name, std::uint64_t seed)
    {
        DemoStoreOptions options;
        options.seed = seed;
        options.today = QDate(2025, 3, 14);
        WriteDemoStore(path(name), options);
        return StoreFile(path(name)).Contents();
    }

    // Deletes the folder and the stores in it when the test ends.
    QTemporaryDir folder;
};

TEST_F(DemoStore, SameSeedAndDayGiveTheSameContents)
{
    // The three stores have different file names, which shows that the name does not reach the
    // contents. The run with seed 8 guards against a generator that ignores its seed and would
    // pass the equality check trivially.
    const QByteArray first = contentsOf("a.sqlite", 7);
    EXPECT_EQ(contentsOf("b.sqlite", 7), first);
    EXPECT_NE(contentsOf("c.sqlite", 8), first);
    // Nothing but the finished stores is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 3);
}

// The stores that fixtures, benchmarks and users already hold: every value of the default store of one
// seed and day, pinned by its digest, so a change to the writer or the sales model cannot alter them unseen.
TEST_F(DemoStore, DefaultStoreKeepsItsContents)
{
    // The digest covers the default options, the seed, the fixed day and the dump format of
    // Contents. A deliberate change to any of these needs a new digest; an added or reordered
    // random draw is enough to alter it, since later draws shift with it.
    const QByteArray digest = QCryptographicHash::hash(contentsOf("pinned.sqlite", 7), QCryptographicHash::Sha256);
    EXPECT_EQ(digest.toHex().toStdString(), "e46c4701e18454759b6c01e5eec13ff5636b0a4bd55b7c8679508d0c086a158b");
}

TEST_F(DemoStore, KeepsAnExistingFileUnlessForced)
{
    // Content that is no database at all, so an attempt to open or extend it as a store would show
    // up too.
    QFile existing(path("store.sqlite"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("not a store");
    existing.close();

    DemoStoreOptions options;
    try {
        WriteDemoStore(path("store.sqlite"), options);
        // FAIL returns from the test rather than throwing, so the handler below cannot swallow it.
        FAIL() << "an existing file was overwritten";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("já existe"))) << error.what();
    }
    // Refusing is not enough: the old bytes must still be there, which rules out truncating the
    // file before the check.
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("not a store"));
    existing.close();

    options.overwrite = true;
    const DemoStoreSummary summary = WriteDemoStore(path("store.sqlite"), options);
    // Order numbers rise from sale to sale, so the highest one in the file is the latest sale. A
    // match shows that the old content was really replaced by the store the summary describes.
    EXPECT_EQ(StoreFile(path("store.sqlite")).Number(QStringLiteral("SELECT MAX(NUMPEDECF) FROM QXPEDCECF")),
              summary.latestSale);
}

TEST_F(DemoStore, HistoryHoldsTheAskedItemRowsOverTheAskedDays)
{
    DemoStoreOptions options;
    options.historyDays = 4;
    // Does not divide evenly over four days: 250 items each leave 3 over, so the exact total below
    // also tests how the remainder is placed.
    options.historyItems = 1003;
    options.latestItems = 40;
    options.today = QDate(2025, 3, 14);
    const DemoStoreSummary summary = WriteDemoStore(path("store.sqlite"), options);

    StoreFile store(path("store.sqlite"));
    // Dates are stored as year-month-day text, whose alphabetical order is the order of time. The
    // literal must stay equal to options.today.
    const QString earlier = QStringLiteral("(SELECT NUMPEDECF FROM QXPEDCECF WHERE DATA < '2025-03-14')");
    EXPECT_EQ(store.Number(QStringLiteral("SELECT COUNT(*) FROM QXPEDIECF WHERE NUMPEDECF IN ") + earlier), 1003);
    EXPECT_EQ(summary.historyItems, 1003);
    EXPECT_EQ(store.Number(QStringLiteral("SELECT COUNT(DISTINCT DATA) FROM QXPEDCECF WHERE DATA < '2025-03-14'")), 4);
    // The comparison yields 1 when true. With today on the 14th, a first day on the 10th and four
    // different earlier days leave just the 10th to the 13th, without a gap.
    EXPECT_EQ(store.Number(QStringLiteral("SELECT MIN(DATA) = '2025-03-10' FROM QXPEDCECF")), 1);
    EXPECT_EQ(
        store.Number(QStringLiteral("SELECT COUNT(*) FROM QXPEDIECF WHERE NUMPEDECF = %1").arg(summary.latestSale)),
        40);
    // Every coupon is paid in the receivables, and the latest coupon is the latest sale's.
    EXPECT_EQ(store.Number(QStringLiteral("SELECT COUNT(*) FROM QXPEDCECF WHERE NUMCUPOM NOT IN "
                                          "(SELECT DUPLIC FROM QXPRESTECF)")),
              0);
    EXPECT_EQ(store.Number(QStringLiteral("SELECT NUMPEDECF FROM QXPEDCECF ORDER BY NUMCUPOM DESC LIMIT 1")),
              summary.latestSale);
}

// Every earlier sale of a busy store, made the latest of today in turn and run through the checks: the
// consistent ones give no finding, each spoiled one exactly one finding, and every kind of divergence turns up.
TEST_F(DemoStore, BusyDaysHoldSprinkledDivergencesEachCaughtByOneCheck)
{
    DemoStoreOptions options;
    options.seed = 5;
    options.historyDays = 2;
    options.salesPerDay = 300;
    const QString busy = path("busy.sqlite");
    const DemoStoreSummary summary = WriteDemoStore(busy, options);
    EXPECT_EQ(summary.historySales, 600);
    EXPECT_EQ(summary.salesToday, 6);
    // A second store from the same options must be identical, which covers the sprinkled
    // divergences too: they have to come from the seeded generator.
    WriteDemoStore(path("busy-again.sqlite"), options);
    EXPECT_EQ(StoreFile(path("busy-again.sqlite")).Contents(), StoreFile(busy).Contents());

    // Opened for writing because the test moves sales between days.
    StoreFile store(busy, true);
    // The loop below runs two updates for each of 600 sales, each its own transaction. Waiting for
    // the disk after every one would make the test very slow.
    store.Exec(QStringLiteral("PRAGMA synchronous = OFF"));
    EXPECT_EQ(store.Numbers(QStringLiteral("SELECT COUNT(*) FROM QXPEDCECF GROUP BY DATA ORDER BY DATA")),
              (QList<qint64>{300, 300, 6}));
    // Today's six sales carry the six highest order numbers, from latestSale - 5 up to latestSale,
    // so anything lower is history.
    EXPECT_EQ(
        store.Number(QStringLiteral("SELECT COUNT(*) FROM QXPEDIECF WHERE NUMPEDECF < %1").arg(summary.latestSale - 5)),
        summary.historyItems);
    // Today's sales out of the way; each earlier sale then becomes the only one of the day the load sees.
    store.Exec(
        QStringLiteral("UPDATE QXPEDCECF SET DATA = '1999-01-01' WHERE DATA = (SELECT MAX(DATA) FROM QXPEDCECF)"));
    // The day 1999-01-01 serves as the parking place, so the condition leaves out just the sales
    // of today moved there above.
    const QList<qint64> earlier =
        store.Numbers(QStringLiteral("SELECT NUMPEDECF FROM QXPEDCECF WHERE DATA > '1999-01-01' ORDER BY 1"));
    // Stops here if sales are missing, since the loop would otherwise pass over fewer sales than
    // intended.
    ASSERT_EQ(earlier.size(), 600);

    int spoiled = 0;
    QSet<QString> checks;
    for (const qint64 sale : earlier) {
        // The database's own local date is used, so the sale falls on the day on which the load
        // looks for it.
        store.Exec(
            QStringLiteral("UPDATE QXPEDCECF SET DATA = date('now', 'localtime') WHERE NUMPEDECF = %1").arg(sale));
        // A new object for each sale, so no records or flags carry over from the one before.
        TdmDados dados;
        dados.dbLogin.Server = QStringLiteral("sqlite:") + busy;
        dados.dbLogin.SetConnected(true);
        const SnapshotLoad load = LoadSaleSnapshot(dados);
        ASSERT_TRUE(load.Loaded()) << load.message.toStdString();
        InconsistencyList list;
        ValidaInconsistencias(dados, list);
        // Parked before the result is looked at, because the continue below skips the rest of the
        // pass. A sale left on today would be loaded together with the next one.
        store.Exec(QStringLiteral("UPDATE QXPEDCECF SET DATA = '1999-01-01' WHERE NUMPEDECF = %1").arg(sale));

        if (list.IsEmpty())
            continue;
        ++spoiled;
        EXPECT_EQ(list.Findings().size(), 1u) << "sale " << sale << ": " << list.Messages().join(u'|').toStdString();
        checks.insert(list.Findings().front().check);
    }
    // Together with the single finding per sale, this shows that no divergence went unnoticed and
    // no consistent sale was reported: either would change the count.
    EXPECT_EQ(spoiled, summary.divergentSales);
    // One check for each of the six kinds of divergence, and no other. That all of them turn up
    // depends on the seed and the number of sales, so changing either, or the order of the random
    // draws, can break this line while the checks still work.
    EXPECT_EQ(checks, (QSet<QString>{QStringLiteral("ValidaCustos"), QStringLiteral("ValidaPerDesc"),
                                     QStringLiteral("ComparaVlSubTotal"), QStringLiteral("ComparaContasAReceber"),
                                     QStringLiteral("ComparaPVendaEmVlSubTotItem"), QStringLiteral("ComparaPrecos")}));
}

// Today's latest sale, as the program loads it.
TEST_F(DemoStore, LatestSaleOfTodayCarriesAKitBasket)
{
    DemoStoreOptions options;
    options.seed = 3;
    options.latestItems = 5;
    WriteDemoStore(path("store.sqlite"), options);

    TdmDados dados;
    dados.dbLogin.Server = QStringLiteral("sqlite:") + path("store.sqlite");
    dados.dbLogin.SetConnected(true);
    const SnapshotLoad load = LoadSaleSnapshot(dados);
    ASSERT_TRUE(load.Loaded()) << load.message.toStdString();

    EXPECT_TRUE(dados.BasketFlag());
    EXPECT_EQ(dados.cdsQXPEDCECF.RecordCount(), 1);
    // A basket counts as one item: four regular products and the kit make five. Its components are
    // counted only in the basket table.
    EXPECT_EQ(dados.cdsQXPEDCECF.FieldByName(QStringLiteral("NUMITENS")).AsFloat(), 5);
    EXPECT_EQ(dados.cdsQXPEDIECF.RecordCount(), 5);
    EXPECT_EQ(dados.cdsCMV.RecordCount(), 5); // components are never sold alone: one rule row per item

    // The kit is the last item, and every basket row belongs to it.
    RecordSet& items = dados.cdsQXPEDIECF;
    // The empty loop is there to move the cursor. The reads below rely on it resting on the last
    // record once Eof is reached.
    for (items.First(); !items.Eof(); items.Next()) {
    }
    const double kit = items.FieldByName(QStringLiteral("CODPROD")).AsFloat();
    const double kitSeq = items.FieldByName(QStringLiteral("NUMSEQ")).AsFloat();
    RecordSet& rules = dados.cdsCMV;
    QStringList types;
    // Collects the type for every matching row, so the comparison below also fails if the kit is
    // missing or listed twice.
    for (rules.First(); !rules.Eof(); rules.Next()) {
        if (rules.FieldByName(QStringLiteral("CODPROD")).AsFloat() == kit)
            types << rules.FieldByName(QStringLiteral("TIPOMERC")).AsString();
    }
    EXPECT_EQ(types, QStringList{QStringLiteral("KT")});
    RecordSet& basket = dados.cdsQXPEDIECFCESTA;
    EXPECT_GT(basket.RecordCount(), 1);
    // The sequence number is compared as well as the product code, since the code alone would not
    // tell two lines with the same kit apart.
    for (basket.First(); !basket.Eof(); basket.Next()) {
        EXPECT_EQ(basket.FieldByName(QStringLiteral("CODPROD")).AsFloat(), kit);
        EXPECT_EQ(basket.FieldByName(QStringLiteral("NUMSEQ")).AsFloat(), kitSeq);
    }
    // A consistent sale is paid in one instalment; a sale spoiled by MissingPayment would show
    // two.
    EXPECT_EQ(dados.cdsQXPRESTECF.RecordCount(), 1);
}

TEST_F(DemoStore, CommandLine)
{
    // A null firstErrorLine means that the error stream must stay empty. Status 64 marks wrong
    // usage, 1 a failure while writing the store.
    struct Case {
        QStringList args;
        int status;
        const char* firstErrorLine;
    };
    const QString store = path("store.sqlite");
    const QString n = QStringLiteral("9");
    // Numbers lie just outside their limits where there is one, such as 2 items when 3 is the
    // least. The marker x1x stands for text a user might mistype, and must never come back in a
    // message. In the case reporting argument 4, --seed takes -x1x as its value, so the count goes
    // --seed 1, -x1x 2, path 3, -hx1x 4, and the unknown option is reported ahead of the bad seed.
    const Case cases[] = {
        {{}, 64, "falta o ARQUIVO da loja a gravar"},
        {{store, QStringLiteral("--items"), QStringLiteral("2")},
         64,
         "--items precisa de um número inteiro de 3 a 10000000"},
        {{store, QStringLiteral("--items")}, 64, "--items precisa de um valor"},
        {{store, QStringLiteral("--days"), QStringLiteral("-1")},
         64,
         "--days precisa de um número inteiro de 0 a 3650"},
        {{store, QStringLiteral("--seed"), QStringLiteral("x1x")},
         64,
         "--seed precisa de um número inteiro não negativo"},
        {{store, QStringLiteral("--sales-per-day"), QStringLiteral("0")},
         64,
         "--sales-per-day precisa de um número inteiro de 1 a 100000"},
        {{store, QStringLiteral("--days"), QStringLiteral("0"), QStringLiteral("--history-items"), QStringLiteral("5")},
         64,
         "--history-items precisa de --days de pelo menos 1"},
        {{store, QStringLiteral("--days"), QStringLiteral("0"), QStringLiteral("--sales-per-day"), n},
         64,
         "--sales-per-day precisa de --days de pelo menos 1"},
        {{store, QStringLiteral("--sales-per-day"), n, QStringLiteral("--history-items"), n},
         64,
         "--sales-per-day e --history-items não podem ser dados juntos"},
        // An unknown option is not repeated: it may be a value typed in the wrong place.
        {{store, QStringLiteral("--senha=x1x")}, 64, "opção desconhecida (argumento 2)"},
        {{QStringLiteral("--seed"), QStringLiteral("-x1x"), store, QStringLiteral("-hx1x")},
         64,
         "opção desconhecida (argumento 4)"},
        {{store, QStringLiteral("--force=x1x")}, 64, "--force não aceita valor"},
        {{store, store}, 64, "só um ARQUIVO pode ser dado"},
        // After "--" everything is a path, also what looks like an option.
        {{QStringLiteral("--"), store, QStringLiteral("--force")}, 64, "só um ARQUIVO pode ser dado"},
        {{QDir(folder.path()).filePath(QStringLiteral("missing/store.sqlite"))},
         1,
         "não é possível gravar na pasta de destino: "},
        {{QStringLiteral("--help")}, 0, nullptr},
        {{QStringLiteral("--version"), store}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        EXPECT_EQ(RunDemoStore(c.args, outStream, errStream), c.status);
        const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
        if (c.firstErrorLine) {
            const QString expected = QStringLiteral("nuvexo-demo-store: ") + QString::fromUtf8(c.firstErrorLine);
            // Usage errors are compared whole: the message, then the hint, and nothing more. For
            // other failures only the beginning is compared, because the system's own reason
            // follows it.
            if (c.status == 64)
                EXPECT_EQ(lines, (QStringList{expected, QStringLiteral("Tente 'nuvexo-demo-store --help'.")}));
            else
                EXPECT_TRUE(err.startsWith(expected)) << err.toStdString();
            EXPECT_FALSE(err.contains(QLatin1String("x1x")));
        } else {
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
        // None of the cases may create the store, including --version with a path. This also keeps
        // the cases independent, as a leftover file would change the outcome of later ones.
        EXPECT_FALSE(QFileInfo::exists(store));
    }

    // One error stream is shared by all the runs from here on, which the last check of this test
    // makes use of.
    QString help, version, err;
    QTextStream helpStream(&help), versionStream(&version), errStream(&err);
    RunDemoStore({QStringLiteral("-h")}, helpStream, errStream);
    EXPECT_TRUE(help.startsWith(QStringLiteral("Uso: nuvexo-demo-store [OPÇÕES] [--] ARQUIVO\n")))
        << help.toStdString();
    EXPECT_TRUE(help.contains(QLatin1String("--sales-per-day N")));
    RunDemoStore({QStringLiteral("--version")}, versionStream, errStream);
    EXPECT_EQ(version, QStringLiteral("nuvexo-demo-store " NUVEXO_VERSION "\n"));

    QString out;
    QTextStream outStream(&out);
    const QStringList args{store,
                           QStringLiteral("--seed"),
                           QStringLiteral("9"),
                           QStringLiteral("--days"),
                           QStringLiteral("1"),
                           QStringLiteral("--items"),
                           QStringLiteral("12")};
    EXPECT_EQ(RunDemoStore(args, outStream, errStream), 0) << err.toStdString();
    EXPECT_EQ(out.count(u'\n'), 1);
    EXPECT_TRUE(out.contains(QLatin1String("com 12 itens"))) << out.toStdString();
    // One day of history and today.
    EXPECT_EQ(StoreFile(store).Number(QStringLiteral("SELECT COUNT(DISTINCT DATA) FROM QXPEDCECF")), 2);
    // The same arguments again, without --force, now meet the store just written. As err has been
    // collecting since the -h run, startsWith also proves that the successful runs wrote nothing
    // to it.
    EXPECT_EQ(RunDemoStore(args, outStream, errStream), 1);
    EXPECT_TRUE(err.startsWith(QStringLiteral("nuvexo-demo-store: o arquivo de destino já existe; escolha outro "
                                              "caminho ou use --force para substituí-lo\n")))
        << err.toStdString();
}

// Output that cannot be written is exit 74 with a message, whether the disk is full or nobody reads the pipe.
TEST_F(DemoStore, UnwritableStandardOutput)
{
    // This Linux device opens normally but fails every write as if the disk were full. The text
    // stream buffers, so the command notices only if it flushes and checks the result before
    // choosing its exit status.
    QFile full(QStringLiteral("/dev/full"));
    ASSERT_TRUE(full.open(QIODevice::WriteOnly));
    QTextStream outStream(&full);
    QString err;
    QTextStream errStream(&err);
    EXPECT_EQ(RunDemoStore({QStringLiteral("--help")}, outStream, errStream), 74);
    EXPECT_EQ(err, QStringLiteral("nuvexo-demo-store: não foi possível escrever na saída padrão: ") +
                       full.errorString() + u'\n');

    // The program itself, on a pipe whose reading end is already closed, with SIGPIPE at its default.
    int pipeEnds[2];
    // The reading end is closed before the child starts, so no process holds it and the child's
    // first write to the pipe must fail. Closing it later would leave that to timing.
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    const QByteArray errPath = QFile::encodeName(path("stderr.txt"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output becomes the pipe and standard error a file, which can be read after the
    // child has ended.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An ignored signal stays ignored in a started program. If the test runner ignores SIGPIPE,
    // the child would inherit that and pass even without its own call to signal, so the default is
    // restored for it.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // The set of signals takes effect only with this flag.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    const QByteArray program = NUVEXO_BIN_DIR "/nuvexo-demo-store";
    // The list must end with a null pointer. The casts only satisfy the signature; posix_spawn
    // does not change the strings.
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("--help"), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself, so 0 is the one success value.
    ASSERT_EQ(posix_spawn(&child, program.constData(), &actions, &attributes, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeEnds[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by SIGPIPE has no exit status to compare; this stops the test and names the
    // signal instead.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 74);
    const QByteArray written = ReadBytes(path("stderr.txt"));
    EXPECT_TRUE(written.startsWith("nuvexo-demo-store: não foi possível escrever na saída padrão: ")) << written.data();
    // Exactly one line: the usage hint that follows wrong arguments must not appear after a write
    // error.
    EXPECT_EQ(written.count('\n'), 1) << written.data();
}

} // namespace
