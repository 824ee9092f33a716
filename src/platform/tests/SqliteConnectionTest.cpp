/*
 * Exercises read-only SQLite connections against real temporary database files, then the ORA_
 * functions those connections offer to SQL. Connection tests usually write a StoreFile, open it
 * with OpenSqlite and compare rows, or the message caught by errorOf, with the expected result.
 * Function tests go through expectCases, which puts each expression in a SELECT and has evaluate
 * turn the single value into a string that also names its kind. Many messages are compared whole,
 * in Portuguese or in SQLite's and Oracle's words, so rewording one in the connection means
 * changing it here too.
 */
#include "platform/sqlite/SqliteConnection.h"
#include "platform/sqlite/SqliteHandles.h"
#include "platform/system/Error.h"
#include "testsupport/core/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace nuvexo;

namespace {

// A store file written through the C API, with a writable handle kept for the tests that need
// a second party on the file.
class StoreFile {
public:
    // The script runs on the writable handle as soon as the file exists and may hold several
    // statements separated by semicolons. That handle stays open beside the read-only connection
    // under test.
    explicit StoreFile(const char* sql = "CREATE TABLE T(A);")
    {
        path_ = dir_.filePath(QStringLiteral("store.db"));
        int rc = SQLITE_OK;
        db_ = OpenSqliteHandle(path_.toUtf8().constData(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, rc);
        EXPECT_EQ(rc, SQLITE_OK);
        Exec(sql);
    }
    void Exec(const char* sql)
    {
        char* message = nullptr;
        // ASSERT_EQ returns from the enclosing function, so this helper must stay void. It leaves
        // only Exec: after a failed script the constructor and the calling test carry on with the
        // failure recorded.
        ASSERT_EQ(sqlite3_exec(db_.get(), sql, nullptr, nullptr, &message), SQLITE_OK) << message;
    }
    const QString& Path() const { return path_; }
    QString Folder() const { return dir_.path(); }

private:
    // Members are destroyed in reverse order, so db_ goes before the directory is removed with the
    // store file in it. Keep the directory declared first.
    QTemporaryDir dir_;
    QString path_;
    SqliteDatabase db_;
};

// Returns the message of a thrown Error, or the marker "<no error>" so that success can be
// compared like any other outcome. Other exception types pass through and fail the test in gtest.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& error) {
        return error.message().toStdString();
    }
    return "<no error>";
}

TEST(SqliteConnection, OpensReadOnlyWithTheSqliteDialect)
{
    StoreFile store;
    auto connection = OpenSqlite(store.Path());
    EXPECT_EQ(connection->Dialect(), SqlDialect::Sqlite);
    // The refusal comes from how the connection was opened, not from file permissions: StoreFile
    // has just written to the same file through its own handle.
    EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("INSERT INTO T VALUES (1)")); }),
              "attempt to write a readonly database");
}

TEST(SqliteConnection, MissingFileFailsNamingItAndIsNotCreated)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent.db"));
    EXPECT_EQ(errorOf([&] { OpenSqlite(path); }),
              "Não foi possível abrir a loja " + path.toStdString() +
                  ": o arquivo não existe ou não pode ser lido (unable to open database file).");
    // An open that allowed creation would leave an empty database here and report no error, hiding
    // a mistyped path.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(errorOf([] { OpenSqlite(QString()); }), "Nenhum arquivo de banco SQLite foi informado.");
    // A folder is named as one, not as a disk that fails.
    const std::string folder = errorOf([&] { OpenSqlite(dir.path()); });
    // rfind with position 0 is a prefix test: it returns 0 only when the message starts with this
    // text. The SQLite reason inside the parentheses is left unchecked.
    EXPECT_EQ(folder.rfind(
                  "Não foi possível abrir a loja " + dir.path().toStdString() + ": é uma pasta, não um arquivo (", 0),
              0u)
        << folder;
}

TEST(SqliteConnection, PathIsAPlainFileNameNeverAUri)
{
    StoreFile store;
    const QString previous = QDir::currentPath();
    // SQLite recognises a URI only when the name begins with "file:", so the names below must be
    // relative. Joined to the folder's path they would no longer start that way and the test would
    // prove nothing.
    ASSERT_TRUE(QDir::setCurrent(store.Folder()));
    // The "./" keeps the name from starting with "file:", so the file created really has the colon
    // in its name.
    nuvexo::testing::ExecOnSqliteFile(QStringLiteral("./file:loja.db"), QStringLiteral("CREATE TABLE T(A);"));

    // Read as a URI, mode=rwc would create nova.db and the open would succeed. As a plain name it
    // is simply a file that does not exist.
    EXPECT_EQ(errorOf([] { OpenSqlite(QStringLiteral("file:nova.db?mode=rwc")); }),
              "Não foi possível abrir a loja file:nova.db?mode=rwc: o arquivo não existe ou não pode ser lido"
              " (unable to open database file).");
    // The filter matches "nova" anywhere in a name, so it catches a file created under the URI's
    // path as well as one under the whole literal string.
    EXPECT_EQ(QDir().entryList(QDir::Files).filter(QStringLiteral("nova")), QStringList());
    EXPECT_EQ(errorOf([] { OpenSqlite(QStringLiteral("file:loja.db")); }), "<no error>");
    // The working directory belongs to the whole process, so it is restored for later tests and
    // before the store's folder is removed. The checks since the change are EXPECTs, which do not
    // return early past this line.
    QDir::setCurrent(previous);
}

TEST(SqliteConnection, FileThatIsNotADatabaseFailsAtOpen)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("notes.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // SQLite opens a file without looking at its content and notices a bad header only on the
    // first read. Failing inside OpenSqlite therefore requires the open itself to read the file.
    file.write(QByteArray(4096, 'x'));
    file.close();
    EXPECT_EQ(errorOf([&] { OpenSqlite(path); }),
              "O arquivo " + path.toStdString() +
                  " não é uma loja: não é um banco de dados SQLite (file is not a database).");
}

TEST(SqliteConnection, MissingTableOrColumnIsNamedWithoutTheStatementsAlias)
{
    StoreFile store("CREATE TABLE T(A);");
    auto connection = OpenSqlite(store.Path());
    const std::string prefix = "A loja " + store.Path().toStdString() + " não tem ";
    EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT A FROM QXEST")); }),
              prefix + "a tabela QXEST, que as consultas da venda leem (no such table: QXEST).");
    // The sentence names TXVENDA alone, while SQLite's own words in the parentheses keep the
    // alias, I.TXVENDA.
    EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT I.TXVENDA FROM T I")); }),
              prefix + "a coluna TXVENDA, que as consultas da venda leem (no such column: I.TXVENDA).");
    // Other statement errors keep SQLite's words.
    EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT A FROM T WHERE")); }), "incomplete input");
}

TEST(SqliteConnection, DeliversEachValueKindByColumnName)
{
    // Z has no declared type and holds NULL in one row and 2.5 in the other, so the kind has to be
    // taken from each value rather than from the column. The first N is the smallest 64-bit
    // integer, which would not survive a trip through double.
    StoreFile store("CREATE TABLE T(N INTEGER, R REAL, S TEXT, Z);"
                    "INSERT INTO T VALUES (-9223372036854775808, 0.1, 'Feijão', NULL);"
                    "INSERT INTO T VALUES (7, -0.0, '', 2.5);");
    auto connection = OpenSqlite(store.Path());
    const ResultSet result = connection->Execute(QStringLiteral("SELECT N, R AS VALOR, S, Z FROM T ORDER BY N"));

    ASSERT_EQ(result.columns.size(), 4u);
    EXPECT_EQ(result.columns[1].name, QStringLiteral("VALOR"));
    // N is declared INTEGER and is still reported as Untyped, so callers must look at the values
    // and not at the column type.
    EXPECT_EQ(result.columns[0].type, ColumnType::Untyped);
    ASSERT_EQ(result.rows.size(), 2u);
    const auto& first = result.rows[0];
    EXPECT_EQ(std::get<std::int64_t>(first[0]), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(std::get<double>(first[1]), 0.1);
    EXPECT_EQ(std::get<QString>(first[2]), QStringLiteral("Feijão"));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(first[3]));
    const auto& second = result.rows[1];
    // 0.0 and -0.0 compare equal, so this checks the value and the double kind but not the sign.
    EXPECT_EQ(std::get<double>(second[1]), 0.0);
    EXPECT_EQ(std::get<QString>(second[2]), QString());
    EXPECT_EQ(std::get<double>(second[3]), 2.5);
}

TEST(SqliteConnection, CursorBindsEachValueKindByNameAndStreamsRowsInOrder)
{
    // The recursive query numbers the rows 1 to 5000 and stores 'x1' to 'x5000' in S.
    StoreFile store("CREATE TABLE T(N INTEGER, S TEXT);"
                    "WITH RECURSIVE C(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM C WHERE I < 5000)"
                    "  INSERT INTO T SELECT I, 'x' || I FROM C;");
    auto connection = OpenSqlite(store.Path());
    // A value that would change the statement if it were pasted into the text stays one value.
    const BindVariables binds{{QStringLiteral("DE"), std::int64_t{10}},
                              {QStringLiteral("ATE"), 4990.5},
                              {QStringLiteral("TEXTO"), QStringLiteral("' OR 1=1 --")},
                              {QStringLiteral("NADA"), DbValue{}}};
    // :DE appears twice but is bound once, by name. :NADA IS NULL yields the integer 1 only if the
    // empty DbValue arrives as a real NULL, and the fractional upper bound of 4990.5 makes 4990
    // the last row.
    auto cursor = connection->OpenCursor(
        QStringLiteral("SELECT N, :TEXTO AS S, :NADA IS NULL AS Z FROM T WHERE N BETWEEN :DE AND :ATE AND N >= :DE "
                       "ORDER BY N"),
        binds);
    ASSERT_EQ(cursor->Columns().size(), 3u);
    EXPECT_EQ(cursor->Columns()[1].name, QStringLiteral("S"));
    std::vector<DbValue> row;
    std::int64_t expected = 10;
    while (cursor->Fetch(row)) {
        ASSERT_EQ(row.size(), 3u);
        ASSERT_EQ(row[0], DbValue(expected)) << "rows in order";
        ASSERT_EQ(row[1], DbValue(QStringLiteral("' OR 1=1 --")));
        ASSERT_EQ(row[2], DbValue(std::int64_t{1}));
        ++expected;
    }
    // Counting starts at 10 and goes up once per row, so rows 10 to 4990 leave it at 4991. A
    // cursor that stopped early would pass each check in the loop and fail here.
    EXPECT_EQ(expected, 4991);
    // After the last row the statement is not run again.
    EXPECT_FALSE(cursor->Fetch(row));
    // A Fetch that returns false leaves the caller's row as the last successful one filled it.
    EXPECT_EQ(row[0], DbValue(std::int64_t{4990}));

    const ResultSet all = connection->FetchAll(QStringLiteral("SELECT COUNT(*) AS C FROM T WHERE S = :S"),
                                               {{QStringLiteral("S"), QStringLiteral("x7")}});
    ASSERT_EQ(all.rows.size(), 1u);
    EXPECT_EQ(all.rows[0][0], DbValue(std::int64_t{1}));
}

TEST(SqliteConnection, CursorRefusesAPlaceholderWithoutValueAndAValueWithoutPlaceholder)
{
    StoreFile store;
    auto connection = OpenSqlite(store.Path());
    // Placeholders and values are matched in OpenCursor, in both directions, so a mismatch is
    // raised before any row is fetched.
    EXPECT_EQ(errorOf([&] {
                  connection->OpenCursor(QStringLiteral("SELECT :A, :B"), {{QStringLiteral("A"), 1.0}});
              }),
              "Nenhum valor foi dado ao marcador :B da consulta.");
    EXPECT_EQ(errorOf([&] {
                  connection->OpenCursor(QStringLiteral("SELECT 1"), {{QStringLiteral("A"), 1.0}});
              }),
              "A consulta não tem o marcador :A.");
    // A nameless placeholder has only its position to be reported by, hence ?1.
    EXPECT_EQ(errorOf([&] { connection->OpenCursor(QStringLiteral("SELECT ?"), {}); }),
              "Nenhum valor foi dado ao marcador ?1 da consulta.");
    // A failing row is the database's message, raised when that row is fetched.
    auto cursor = connection->OpenCursor(QStringLiteral("SELECT ORA_SINGLE(2, 1)"), {});
    std::vector<DbValue> row;
    EXPECT_NE(errorOf([&] { cursor->Fetch(row); }), "<no error>");
    // The error is raised once. After it the cursor is finished and reports no more rows instead
    // of failing again.
    EXPECT_FALSE(cursor->Fetch(row));
}

TEST(SqliteConnection, BlobFailsNamingTheColumn)
{
    // The second looks like the exact numbers of the ORA_ functions but is none.
    for (const char* blob : {"x'00ff'", "x'004E554D2B0000000030'"}) {
        // The temporary std::string lives until the end of this declaration, so c_str() stays
        // valid while the constructor runs the script.
        StoreFile store(("CREATE TABLE T(FOTO); INSERT INTO T VALUES (" + std::string(blob) + ");").c_str());
        auto connection = OpenSqlite(store.Path());
        EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT FOTO FROM T")); }),
                  "A coluna FOTO da loja " + store.Path().toStdString() +
                      " contém dados binários (BLOB), que não podem ser lidos.")
            << blob;
    }
}

TEST(SqliteConnection, RunsExactlyOneStatement)
{
    StoreFile store;
    auto connection = OpenSqlite(store.Path());
    // The line break ends the comment, so the last semicolon is live SQL. An empty statement after
    // the first does not count as a second one.
    EXPECT_EQ(connection->Execute(QStringLiteral("SELECT 1; -- done\r\n ;")).rows.size(), 1u);
    for (const char* text : {"", "  \r\n", "-- nothing\r\n", ";"})
        EXPECT_EQ(errorOf([&] { connection->Execute(QString::fromUtf8(text)); }), "O texto da consulta está vazio.")
            << text;
    EXPECT_TRUE(errorOf([&] {
                    connection->Execute(QStringLiteral("SELECT 1; SELECT 2"));
                }).find("mais de uma instrução") != std::string::npos);
    EXPECT_TRUE(errorOf([&] { connection->Execute(QStringLiteral("SELEC 1")); }).find("syntax") != std::string::npos);
}

TEST(SqliteConnection, LockedStoreWaitsThenSaysWhichStoreIsLocked)
{
    StoreFile store("CREATE TABLE T(A); INSERT INTO T VALUES (1);");
    const auto timeout = std::chrono::milliseconds(150);
    auto connection = OpenSqlite(store.Path(), timeout);

    // An exclusive transaction keeps readers out until it commits, and its INSERT stays invisible
    // until then. The connection was opened before it because opening now would fail, as checked
    // below.
    store.Exec("BEGIN EXCLUSIVE; INSERT INTO T VALUES (2);");
    const auto start = std::chrono::steady_clock::now();
    const std::string locked = "A loja " + store.Path().toStdString() +
                               " está bloqueada por outro programa que grava nela (database is locked)."
                               " Tente de novo quando ele terminar.";
    EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT A FROM T")); }), locked);
    // Proves that the 150 ms were really waited. Without the timeout SQLite reports the lock at
    // once and the message alone would look the same.
    EXPECT_GE(std::chrono::steady_clock::now() - start, timeout);
    // Opening reads the file too, so a new connection meets the same lock and gives the same
    // message.
    EXPECT_EQ(errorOf([&] { OpenSqlite(store.Path(), timeout); }), locked);

    store.Exec("COMMIT;");
    // The connection that failed is usable again without reopening and sees both the first row and
    // the committed one.
    EXPECT_EQ(connection->Execute(QStringLiteral("SELECT A FROM T")).rows.size(), 2u);
}

// Between BeginConsistentRead and EndConsistentRead every statement reads the snapshot the first
// one took, however many rows were written since; after the end the next statement sees them.
TEST(SqliteConnection, AConsistentReadSeesOneMomentUntilItEnds)
{
    // WAL lets the second handle commit while a read transaction is open. With a rollback journal
    // the reader would block that commit and the INSERT below would fail.
    StoreFile store("PRAGMA journal_mode=WAL; CREATE TABLE T(A); INSERT INTO T VALUES (1);");
    auto connection = OpenSqlite(store.Path());
    const QString count = QStringLiteral("SELECT count(*) AS N FROM T");
    connection->BeginConsistentRead();
    // This first query takes the snapshot, so it has to run before the INSERT. BeginConsistentRead
    // alone would not prove which moment is being read.
    EXPECT_EQ(connection->Execute(count).rows.at(0).at(0), DbValue(std::int64_t{1}));
    store.Exec("INSERT INTO T VALUES (2);");
    EXPECT_EQ(connection->Execute(count).rows.at(0).at(0), DbValue(std::int64_t{1}));
    EXPECT_EQ(connection->FetchAll(QStringLiteral("SELECT A FROM T"), {}).rows.size(), 1u);
    connection->EndConsistentRead();
    EXPECT_EQ(connection->Execute(count).rows.at(0).at(0), DbValue(std::int64_t{2}));
}

TEST(SqliteConnection, StoreDeletedOrReplacedWhileConnectedFailsAtTheNextQuery)
{
    for (const bool replace : {false, true}) {
        StoreFile store("CREATE TABLE T(A); INSERT INTO T VALUES (1);");
        auto connection = OpenSqlite(store.Path());
        // On POSIX systems an open handle goes on reading a removed file, so without a check of
        // its own the connection would quietly return the old row.
        ASSERT_TRUE(QFile::remove(store.Path()));
        // The new file has the same path and a valid table T, so neither a test for existence nor
        // the query itself would reveal the exchange.
        if (replace)
            nuvexo::testing::ExecOnSqliteFile(store.Path(), QStringLiteral("CREATE TABLE T(A);"));
        EXPECT_EQ(errorOf([&] { connection->Execute(QStringLiteral("SELECT A FROM T")); }),
                  "O arquivo da loja " + store.Path().toStdString() + " foi apagado ou substituído durante a conexão.")
            << replace;
    }
}

// The value of a one-value query, with its kind, or the error it raised.
std::string evaluate(DbConnection& connection, const QString& sql)
{
    try {
        const ResultSet result = connection.Execute(sql);
        // More or fewer than one row or column gives a marker that matches no expected value, so a
        // badly formed case fails visibly.
        if (result.rows.size() != 1 || result.rows[0].size() != 1)
            return "<not one value>";
        const DbValue& value = result.rows[0][0];
        if (const auto* integer = std::get_if<std::int64_t>(&value))
            return "int " + std::to_string(*integer);
        if (const auto* real = std::get_if<double>(&value)) {
            char text[40];
            // 17 significant digits tell any two different doubles apart, so comparing the strings
            // is as strict as comparing the values.
            std::snprintf(text, sizeof text, "real %.17g", *real);
            return text;
        }
        if (const auto* text = std::get_if<QString>(&value))
            return "text " + text->toStdString();
        return "null";
    } catch (const Error& error) {
        // The prefix keeps a raised error apart from a text value with the same words, which would
        // start with "text ".
        return "error " + error.message().toStdString();
    }
}

// Must use the same format as evaluate. For 0.3 it gives "real 0.29999999999999999", whereas the
// binary sum 0.1 + 0.2 would print 0.30000000000000004, so the two cannot be confused.
std::string realText(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "real %.17g", value);
    return text;
}

struct Case {
    const char* expression;
    std::string expected; // "{store}" stands for the store file
};

// Runs all cases on one connection to a fresh store. The text in from follows each expression,
// which is how the aggregate tests supply their rows.
void expectCases(const std::vector<Case>& cases, const char* from = "")
{
    StoreFile store;
    auto connection = OpenSqlite(store.Path());
    for (const Case& c : cases) {
        // "{store}" in an expected message stands for the store's path.
        std::string expected = c.expected;
        // Only the first "{store}" is replaced; 7 is its length.
        if (const std::size_t at = expected.find("{store}"); at != std::string::npos)
            expected.replace(at, 7, store.Path().toStdString());
        // The two-argument arg fills both places in one pass, so a percent sign inside an
        // expression, as in '12 %', is not taken for a placeholder.
        EXPECT_EQ(
            evaluate(*connection,
                     QStringLiteral("SELECT %1 %2").arg(QString::fromUtf8(c.expression), QString::fromUtf8(from))),
            expected)
            << c.expression;
    }
}

const std::string kDivisorZero = "error ORA-01476: divisor is equal to zero";
const std::string kInvalidNumber = "error ORA-01722: invalid number";

TEST(OracleFunctions, ArithmeticIsExactDecimalAsInOracle)
{
    // Whole results that fit 64 bits arrive as int, the rest as real: 9223372036854775807 plus 0
    // stays an integer, while plus 1 it becomes 9223372036854775808.0. Numeric text is accepted
    // with surrounding spaces, so ' 1.5 ' plus '-2e-1' is 1.3.
    expectCases({
        {"ORA_ADD(0.1, 0.2)", realText(0.3)},
        {"ORA_SUB(0.3, 0.1)", realText(0.2)},
        {"ORA_MUL(ORA_DIV(18, 100), 10.99)", realText(1.9782)},
        {"ORA_MUL(-0.1, 3)", realText(-0.3)},
        {"ORA_DIV(2, 3)", realText(2.0 / 3.0)},
        {"ORA_ADD(0.5, 0.5)", "int 1"},
        {"ORA_SUB(0.5, 0.5)", "int 0"},
        {"ORA_ADD(9223372036854775807, 0)", "int 9223372036854775807"},
        {"ORA_ADD(9223372036854775807, 1)", realText(9223372036854775808.0)},
        {"ORA_ADD(-9223372036854775808, 0)", "int -9223372036854775808"},
        {"ORA_ADD(1e100, 1e-100)", realText(1e100)},
        {"ORA_SUB(1e20, 1)", realText(1e20)},
        {"ORA_ADD(1.7976931348623157e308, 1.7976931348623157e308)", "error ORA-01426: numeric overflow"},
        {"ORA_ADD(' 1.5 ', '-2e-1')", realText(1.3)},
        {"ORA_MUL('.5', '3.')", realText(1.5)},
    });
}

// Each function hands the next its exact result, so a chain rounds only where Oracle rounds,
// through subqueries and aggregates too; the value becomes a double once, in the result column.
TEST(OracleFunctions, ChainsStayExactUntilTheResultColumn)
{
    // In the second case 1 + 1e20 is 100000000000000000001, and times 100 it keeps the inner 1
    // that a double would lose. A third times 3 is a row of nines as text; as a result column it
    // rounds to 1.0 but stays real, because the exact value was not whole.
    expectCases({
        {"ORA_ADD(ORA_ADD(11.79, ORA_MUL(ORA_DIV(12, 100), 6.666666666666667)), "
         "ORA_MUL(ORA_DIV(3, 100), 6.666666666666667))",
         realText(12.790000000000001)},
        {"ORA_TO_CHAR(ORA_MUL(ORA_ROUND(ORA_DIV(ORA_SUB(1, -1e20), 1), 2), 100)) || '%'",
         "text 10000000000000000000100%"},
        {"ORA_TO_CHAR(ORA_MUL((SELECT ORA_DIV(1, 3)), 3))", "text .99999999999999999999999999999999999999"},
        {"ORA_MUL(ORA_DIV(1, 3), 3)", realText(1.0)},
        {"ORA_SUB(ORA_DIV(1, 3), ORA_DIV(2, 6))", "int 0"},
        {"ORA_DIV(1, 3)", realText(1.0 / 3.0)},
        {"ORA_SINGLE(1, ORA_DIV(-2, 3))", realText(-2.0 / 3.0)},
        {"ORA_ADD(x'004E554D', 0)", kInvalidNumber},
        {"x'004E554D2B0000000030' AS FOTO",
         "error A coluna FOTO da loja {store} contém dados binários (BLOB), que não podem ser lidos."},
    });
    // Three thirds again give nines, so the aggregate receives the exact quotients and not
    // doubles. column1 is the name SQLite gives to the first column of VALUES.
    expectCases({{"ORA_TO_CHAR(ORA_SUM(ORA_DIV(1, column1)))", "text .99999999999999999999999999999999999999"}},
                "FROM (VALUES (3), (3), (3))");
}

// Beyond NUMBER's range a result fails as Oracle fails; below its smallest magnitude it is 0.
TEST(OracleFunctions, ResultsKeepToTheRangeOfNumber)
{
    const std::string overflow = "error ORA-01426: numeric overflow";
    // A double could hold 1e140, so the overflow of 1e70 times 1e70 comes from NUMBER's narrower
    // range. An operand outside it fails as well, as 1e300 does. At the small end 1e-140 becomes
    // the integer 0, while 1e-130 is still kept.
    expectCases({
        {"ORA_MUL(1e70, 1e70)", overflow},
        {"ORA_ADD(ORA_MUL(ORA_DIV(1e70, 100), 1e70), 1)", overflow},
        {"ORA_DIV(1, 1e-130)", overflow},
        {"ORA_ADD(1e300, 1e-300)", overflow},
        {"ORA_TO_CHAR(1e200)", overflow},
        {"ORA_MUL(9.99e125, 1)", realText(9.99e125)},
        {"ORA_MUL(1e-70, 1e-70)", "int 0"},
        {"ORA_ADD(4.9406564584124654e-324, 0)", "int 0"},
        {"ORA_TO_CHAR(-1.5e-200)", "text 0"},
        {"ORA_ADD(1e-130, 0)", realText(1e-130)},
    });
    // Each value is in range by itself; only their sum, 1e126, is not.
    expectCases({{"ORA_SUM(column1)", overflow}}, "FROM (VALUES (1e125), (9e125))");
}

TEST(OracleFunctions, NullPropagatesAndFaultsRaiseOraclesErrors)
{
    // The order of checks shows in the divisions: NULL divided by 0 is null and 'x' divided by 0
    // is an invalid number, so both are settled before the divisor is tested for zero. A comma is
    // not a decimal separator, hence the failure of '1,5'.
    expectCases({
        {"ORA_ADD(NULL, 1)", "null"},
        {"ORA_SUB(1, NULL)", "null"},
        {"ORA_MUL(NULL, NULL)", "null"},
        {"ORA_DIV(NULL, 0)", "null"},
        {"ORA_DIV(1, NULL)", "null"},
        {"ORA_ADD('', 1)", "null"},
        {"ORA_DIV(1, 0)", kDivisorZero},
        {"ORA_DIV(0, 0.0)", kDivisorZero},
        {"ORA_DIV(5, '0')", kDivisorZero},
        {"ORA_ADD('abc', 1)", kInvalidNumber},
        {"ORA_ADD(1, '1,5')", kInvalidNumber},
        {"ORA_MUL(2, ' ')", kInvalidNumber},
        {"ORA_SUB('1e', 1)", kInvalidNumber},
        {"ORA_ADD(x'01', 1)", kInvalidNumber},
        {"ORA_DIV('x', 0)", kInvalidNumber},
        {"ORA_ROUND('-', 2)", kInvalidNumber},
        {"ORA_TO_CHAR('12 %')", kInvalidNumber},
    });
}

TEST(OracleFunctions, SumIsExactOverTheNonNullValues)
{
    const char* thousandCents = "FROM (WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 1000) "
                                "SELECT 0.01 AS V FROM N)";
    // Both sums read the same thousand rows of 0.01. The second case expects SQLite's own SUM to
    // miss 10, which shows that the first one depends on decimal addition.
    expectCases({{"ORA_SUM(V)", "int 10"}, {"SUM(V) <> 10", "int 1"}}, thousandCents);
    expectCases({{"ORA_SUM(column1)", realText(0.3)}}, "FROM (VALUES (NULL), (0.1), ('0.2'))");
    // With no value to add the sum is null, not 0, whether the rows are all NULL or, as in the
    // next case, there are none.
    expectCases({{"ORA_SUM(column1)", "null"}}, "FROM (VALUES (NULL), (NULL))");
    expectCases({{"ORA_SUM(column1)", "null"}}, "FROM (VALUES (1)) WHERE 0");
    expectCases({{"ORA_SUM(column1)", kInvalidNumber}}, "FROM (VALUES (1), ('um'), (2))");
}

TEST(OracleFunctions, RoundIsDecimalAndHalfAwayFromZero)
{
    // The double nearest 1.005 lies slightly below it, so rounding in binary would give 1.0; 1.01
    // shows that the decimal digits are rounded. Negative places round left of the point, 1250 to
    // 1300, and fractional places are cut, so 2.9 counts as 2 and 0.126 becomes 0.13.
    expectCases({
        {"ORA_ROUND(0.125, 2)", realText(0.13)},
        {"ORA_ROUND(-0.125, 2)", realText(-0.13)},
        {"ORA_ROUND(0.285, 2)", realText(0.29)},
        {"ORA_ROUND(1.005, 2)", realText(1.01)},
        {"ORA_ROUND(0.994, 2)", realText(0.99)},
        {"ORA_ROUND(0.995, 2)", "int 1"},
        {"ORA_ROUND(2.5)", "int 3"},
        {"ORA_ROUND(-2.5, 0)", "int -3"},
        {"ORA_ROUND(0.4, 0)", "int 0"},
        {"ORA_ROUND(1250, -2)", "int 1300"},
        {"ORA_ROUND(0.00001, 2)", "int 0"},
        {"ORA_ROUND(0.126, 2.9)", realText(0.13)},
        {"ORA_ROUND(7.25, 5)", realText(7.25)},
        {"ORA_ROUND(NULL, 2)", "null"},
        {"ORA_ROUND(0.125, NULL)", "null"},
    });
}

TEST(OracleFunctions, ToCharWritesNumbersAsOracleDoes)
{
    // SQLite evaluates 0.1 + 0.2 in binary before the function sees it, so the trailing 4 is
    // correct here. In the last case (10 - 7.5) / 10 is 0.25, which times 100 prints as 25 with no
    // decimal point.
    expectCases({
        {"ORA_TO_CHAR(25)", "text 25"},
        {"ORA_TO_CHAR(-3)", "text -3"},
        {"ORA_TO_CHAR(0.5)", "text .5"},
        {"ORA_TO_CHAR(-0.25)", "text -.25"},
        {"ORA_TO_CHAR(12.5)", "text 12.5"},
        {"ORA_TO_CHAR(100.0)", "text 100"},
        {"ORA_TO_CHAR(0)", "text 0"},
        {"ORA_TO_CHAR(-0.0)", "text 0"},
        {"ORA_TO_CHAR(0.1 + 0.2)", "text .30000000000000004"},
        {"ORA_TO_CHAR(1e-10)", "text .0000000001"},
        {"ORA_TO_CHAR(1e20)", "text 100000000000000000000"},
        {"ORA_TO_CHAR(-1.5e-120)", "text -1.5E-120"},
        {"ORA_TO_CHAR('99999999999999999999999999999999999999e13')", "text 1E+51"},
        {"ORA_TO_CHAR(NULL)", "null"},
        {"ORA_TO_CHAR(ORA_MUL(ORA_ROUND(ORA_DIV(ORA_SUB(10, 7.5), 10), 2), 100)) || '%'", "text 25%"},
    });
}

TEST(OracleFunctions, SingleRowSubqueryRefusesASecondRow)
{
    // Key 0 has no row, 1 has one, 2 has two and 3 holds text, covering each outcome of the lambda
    // below.
    StoreFile store("CREATE TABLE E(K, V); INSERT INTO E VALUES (1, 5.5), (2, 1), (2, 2), (3, 'x');");
    auto connection = OpenSqlite(store.Path());
    // SQLite silently takes the first row of a scalar subquery, so the row count is passed beside
    // the value for ORA_SINGLE to judge. Key 2 amounts to ORA_SINGLE(2, V) and fails; key 0 passes
    // on the NULL of an empty subquery.
    const auto single = [&](int key) {
        return evaluate(*connection, QStringLiteral("SELECT ORA_SINGLE((SELECT COUNT(*) FROM E WHERE K = %1), "
                                                    "(SELECT V FROM E WHERE K = %1))")
                                         .arg(key));
    };
    EXPECT_EQ(single(0), "null");
    EXPECT_EQ(single(1), realText(5.5));
    EXPECT_EQ(single(3), "text x");
    EXPECT_EQ(single(2), "error ORA-01427: single-row subquery returns more than one row");
}

} // namespace
