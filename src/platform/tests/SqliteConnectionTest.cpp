#include "platform/Error.h"
#include "platform/SqliteConnection.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace nuvexo;

namespace {

// A store file written through the C API, with a writable handle kept for the tests that need
// a second party on the file.
class StoreFile {
public:
    explicit StoreFile(const char* sql = "CREATE TABLE T(A);")
    {
        path_ = dir_.filePath(QStringLiteral("store.db"));
        EXPECT_EQ(sqlite3_open(path_.toUtf8().constData(), &db_), SQLITE_OK);
        Exec(sql);
    }
    ~StoreFile() { sqlite3_close(db_); }
    void Exec(const char* sql)
    {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &message), SQLITE_OK) << message;
    }
    const QString& Path() const { return path_; }

    static void Write(const QString& path, const char* sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

private:
    QTemporaryDir dir_;
    QString path_;
    sqlite3* db_ = nullptr;
};

QString ErrorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

TEST(SqliteConnection, OpensReadOnlyWithTheSqliteDialect)
{
    StoreFile store;
    auto connection = OpenSqlite(store.Path());
    EXPECT_EQ(connection->Dialect(), SqlDialect::Sqlite);
    EXPECT_EQ(ErrorOf([&] { connection->Execute(QStringLiteral("INSERT INTO T VALUES (1)")); }),
              QStringLiteral("attempt to write a readonly database"));
}

TEST(SqliteConnection, MissingFileFailsWithSqlitesMessageAndIsNotCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.db"));
    EXPECT_EQ(ErrorOf([&] { OpenSqlite(path); }), QStringLiteral("unable to open database file"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(ErrorOf([] { OpenSqlite(QString()); }).isEmpty());
}

TEST(SqliteConnection, FileThatIsNotADatabaseFailsAtOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_EQ(ErrorOf([&] { OpenSqlite(path); }), QStringLiteral("file is not a database"));
}

TEST(SqliteConnection, DeliversEachValueKindByColumnName)
{
    StoreFile store("CREATE TABLE T(N INTEGER, R REAL, S TEXT, Z);"
                    "INSERT INTO T VALUES (-9223372036854775808, 0.1, 'Feijão', NULL);"
                    "INSERT INTO T VALUES (7, -0.0, '', 2.5);");
    auto connection = OpenSqlite(store.Path());
    const ResultSet result = connection->Execute(QStringLiteral("SELECT N, R AS VALOR, S, Z FROM T ORDER BY N"));

    ASSERT_EQ(result.columns.size(), 4u);
    EXPECT_EQ(result.columns[1].name, QStringLiteral("VALOR"));
    EXPECT_EQ(result.columns[0].type, ColumnType::Untyped);
    ASSERT_EQ(result.rows.size(), 2u);
    const auto& first = result.rows[0];
    EXPECT_EQ(std::get<std::int64_t>(first[0]), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(std::get<double>(first[1]), 0.1);
    EXPECT_EQ(std::get<QString>(first[2]), QStringLiteral("Feijão"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(first[3]));
    const auto& second = result.rows[1];
    EXPECT_EQ(std::get<double>(second[1]), 0.0);
    EXPECT_EQ(std::get<QString>(second[2]), QString());
    EXPECT_EQ(std::get<double>(second[3]), 2.5);
}

TEST(SqliteConnection, BlobFailsNamingTheColumn)
{
    StoreFile store("CREATE TABLE T(FOTO); INSERT INTO T VALUES (x'00ff');");
    auto connection = OpenSqlite(store.Path());
    EXPECT_TRUE(ErrorOf([&] { connection->Execute(QStringLiteral("SELECT FOTO FROM T")); })
                    .contains(QStringLiteral("FOTO")));
}

TEST(SqliteConnection, RunsExactlyOneStatement)
{
    StoreFile store;
    auto connection = OpenSqlite(store.Path());
    EXPECT_EQ(connection->Execute(QStringLiteral("SELECT 1; -- done\r\n ;")).rows.size(), 1u);
    for (const char* text : {"", "  \r\n", "-- nothing\r\n", ";"})
        EXPECT_EQ(ErrorOf([&] { connection->Execute(QString::fromUtf8(text)); }),
                  QStringLiteral("The statement text is empty"))
            << text;
    EXPECT_TRUE(ErrorOf([&] { connection->Execute(QStringLiteral("SELECT 1; SELECT 2")); })
                    .contains(QStringLiteral("more than one statement")));
    EXPECT_TRUE(ErrorOf([&] { connection->Execute(QStringLiteral("SELEC 1")); }).contains(QStringLiteral("syntax")));
}

TEST(SqliteConnection, LockedStoreWaitsThenReportsSqlitesMessage)
{
    StoreFile store("CREATE TABLE T(A); INSERT INTO T VALUES (1);");
    const auto timeout = std::chrono::milliseconds(150);
    auto connection = OpenSqlite(store.Path(), timeout);

    store.Exec("BEGIN EXCLUSIVE; INSERT INTO T VALUES (2);");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { connection->Execute(QStringLiteral("SELECT A FROM T")); }),
              QStringLiteral("database is locked"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);
    EXPECT_EQ(ErrorOf([&] { OpenSqlite(store.Path(), timeout); }), QStringLiteral("database is locked"));

    store.Exec("COMMIT;");
    EXPECT_EQ(connection->Execute(QStringLiteral("SELECT A FROM T")).rows.size(), 2u);
}

TEST(SqliteConnection, StoreDeletedOrReplacedWhileConnectedFailsAtTheNextQuery)
{
    for (const bool replace : {false, true}) {
        StoreFile store("CREATE TABLE T(A); INSERT INTO T VALUES (1);");
        auto connection = OpenSqlite(store.Path());
        ASSERT_TRUE(QFile::remove(store.Path()));
        if (replace)
            StoreFile::Write(store.Path(), "CREATE TABLE T(A);");
        const QString message = ErrorOf([&] { connection->Execute(QStringLiteral("SELECT A FROM T")); });
        EXPECT_TRUE(message.contains(QStringLiteral("deleted or replaced"))) << replace << message.toStdString();
        EXPECT_TRUE(message.contains(store.Path()));
    }
}

} // namespace
