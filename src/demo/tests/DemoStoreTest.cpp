#include "demo/DemoStore.h"
#include "demo/DemoStoreCommand.h"

#include "platform/Error.h"
#include "snapshot/SaleSnapshot.h"
#include "snapshot/uDmDados.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace nuvexo::demo {
namespace {

// A store file read directly, for what the sale queries do not show.
class StoreFile {
public:
    explicit StoreFile(const QString& path)
    {
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    ~StoreFile() { sqlite3_close(db_); }

    // Every value of every table in row order, doubles by their bits.
    QByteArray Contents()
    {
        QByteArray dump;
        for (const char* table : {"QXPEDCECF", "QXPEDIECF", "QXPEDIECFCESTA", "QXPRESTECF", "QXPRODUT", "QXEST"}) {
            dump += table;
            sqlite3_stmt* statement =
                prepare(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
            while (sqlite3_step(statement) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                    const int type = sqlite3_column_type(statement, c);
                    dump += char('0' + type);
                    if (type == SQLITE_FLOAT) {
                        const double value = sqlite3_column_double(statement, c);
                        dump += QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
                    } else {
                        dump += reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                    }
                    dump += '|';
                }
                dump += '\n';
            }
            sqlite3_finalize(statement);
        }
        return dump;
    }

    qint64 Number(const QString& sql)
    {
        sqlite3_stmt* statement = prepare(sql);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW) << sql.toStdString();
        const qint64 value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3_stmt* prepare(const QString& sql)
    {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
        return statement;
    }

    sqlite3* db_ = nullptr;
};

class DemoStore : public ::testing::Test {
protected:
    QString path(const char* name) const { return QDir(folder.path()).filePath(QLatin1String(name)); }

    QByteArray contentsOf(const char* name, std::uint64_t seed)
    {
        DemoStoreOptions options;
        options.seed = seed;
        options.today = QDate(2025, 3, 14);
        WriteDemoStore(path(name), options);
        return StoreFile(path(name)).Contents();
    }

    QTemporaryDir folder;
};

TEST_F(DemoStore, SameSeedAndDayGiveTheSameContents)
{
    const QByteArray first = contentsOf("a.sqlite", 7);
    EXPECT_EQ(contentsOf("b.sqlite", 7), first);
    EXPECT_NE(contentsOf("c.sqlite", 8), first);
    // Nothing but the finished stores is left behind.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(DemoStore, KeepsAnExistingFileUnlessForced)
{
    QFile existing(path("store.sqlite"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("not a store");
    existing.close();

    DemoStoreOptions options;
    try {
        WriteDemoStore(path("store.sqlite"), options);
        FAIL() << "an existing file was overwritten";
    } catch (const Error& error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("already exists"))) << error.what();
    }
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("not a store"));
    existing.close();

    options.overwrite = true;
    const DemoStoreSummary summary = WriteDemoStore(path("store.sqlite"), options);
    EXPECT_EQ(StoreFile(path("store.sqlite")).Number(QStringLiteral("SELECT MAX(NUMPEDECF) FROM QXPEDCECF")),
              summary.latestSale);
}

TEST_F(DemoStore, HistoryHoldsTheAskedItemRowsOverTheAskedDays)
{
    DemoStoreOptions options;
    options.historyDays = 4;
    options.historyItems = 1003;
    options.latestItems = 40;
    options.today = QDate(2025, 3, 14);
    const DemoStoreSummary summary = WriteDemoStore(path("store.sqlite"), options);

    StoreFile store(path("store.sqlite"));
    const QString earlier = QStringLiteral("(SELECT NUMPEDECF FROM QXPEDCECF WHERE DATA < '2025-03-14')");
    EXPECT_EQ(store.Number(QStringLiteral("SELECT COUNT(*) FROM QXPEDIECF WHERE NUMPEDECF IN ") + earlier), 1003);
    EXPECT_EQ(summary.historyItems, 1003);
    EXPECT_EQ(store.Number(QStringLiteral("SELECT COUNT(DISTINCT DATA) FROM QXPEDCECF WHERE DATA < '2025-03-14'")), 4);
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
    QStringList messages;
    ASSERT_TRUE(LoadSaleSnapshot(dados, [&](const QString& text) { messages << text; }))
        << messages.join(u'\n').toStdString();

    EXPECT_TRUE(dados.BasketFlag());
    EXPECT_EQ(dados.cdsQXPEDCECF.RecordCount(), 1);
    EXPECT_EQ(dados.cdsQXPEDCECF.FieldByName(QStringLiteral("NUMITENS")).AsFloat(), 5);
    EXPECT_EQ(dados.cdsQXPEDIECF.RecordCount(), 5);
    EXPECT_EQ(dados.cdsCMV.RecordCount(), 5); // components are never sold alone: one rule row per item

    // The kit is the last item, and every basket row belongs to it.
    RecordSet& items = dados.cdsQXPEDIECF;
    for (items.First(); !items.Eof(); items.Next()) {
    }
    const double kit = items.FieldByName(QStringLiteral("CODPROD")).AsFloat();
    const double kitSeq = items.FieldByName(QStringLiteral("NUMSEQ")).AsFloat();
    RecordSet& rules = dados.cdsCMV;
    QStringList types;
    for (rules.First(); !rules.Eof(); rules.Next()) {
        if (rules.FieldByName(QStringLiteral("CODPROD")).AsFloat() == kit)
            types << rules.FieldByName(QStringLiteral("TIPOMERC")).AsString();
    }
    EXPECT_EQ(types, QStringList{QStringLiteral("KT")});
    RecordSet& basket = dados.cdsQXPEDIECFCESTA;
    EXPECT_GT(basket.RecordCount(), 1);
    for (basket.First(); !basket.Eof(); basket.Next()) {
        EXPECT_EQ(basket.FieldByName(QStringLiteral("CODPROD")).AsFloat(), kit);
        EXPECT_EQ(basket.FieldByName(QStringLiteral("NUMSEQ")).AsFloat(), kitSeq);
    }
    EXPECT_EQ(dados.cdsQXPRESTECF.RecordCount(), 1);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DemoStore, CommandLine)
{
    struct Case {
        QStringList args;
        int status;
        const char* error; // part of the error text
    };
    const QString store = path("store.sqlite");
    const Case cases[] = {
        {{}, 64, "PATH"},
        {{store, QStringLiteral("--items"), QStringLiteral("2")}, 64, "--items"},
        {{store, QStringLiteral("--items")}, 64, "needs a value"},
        {{store, QStringLiteral("--days"), QStringLiteral("-1")}, 64, "--days"},
        {{store, QStringLiteral("--seed"), QStringLiteral("x")}, 64, "--seed"},
        {{store, QStringLiteral("--days"), QStringLiteral("0"), QStringLiteral("--history-items"), QStringLiteral("5")},
         64,
         "--days"},
        {{store, QStringLiteral("--frobnicate")}, 64, "--frobnicate"},
        {{store, store}, 64, "one PATH"},
        {{QDir(folder.path()).filePath(QStringLiteral("missing/store.sqlite"))}, 1, "Cannot write"},
        {{QStringLiteral("--help")}, 0, ""},
    };
    for (const Case& c : cases) {
        QString out, err;
        QTextStream outStream(&out), errStream(&err);
        EXPECT_EQ(RunDemoStore(c.args, outStream, errStream), c.status) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(err.contains(QLatin1String(c.error))) << err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(store));
        if (c.status == 0) {
            EXPECT_TRUE(out.startsWith(QLatin1String("Usage: nuvexo-demo-store PATH")));
        }
    }

    QString out, err;
    QTextStream outStream(&out), errStream(&err);
    const QStringList args{store,
                           QStringLiteral("--seed"),
                           QStringLiteral("9"),
                           QStringLiteral("--days"),
                           QStringLiteral("1"),
                           QStringLiteral("--items"),
                           QStringLiteral("12")};
    EXPECT_EQ(RunDemoStore(args, outStream, errStream), 0) << err.toStdString();
    EXPECT_EQ(out.count(u'\n'), 1);
    EXPECT_TRUE(out.contains(QLatin1String("with 12 items"))) << out.toStdString();
    EXPECT_EQ(StoreFile(store).Number(QStringLiteral("SELECT COUNT(DISTINCT DATA) FROM QXPEDCECF")), 2);
    EXPECT_EQ(RunDemoStore(args, outStream, errStream), 1);
    EXPECT_TRUE(err.contains(QLatin1String("--force")));
}

} // namespace
} // namespace nuvexo::demo
