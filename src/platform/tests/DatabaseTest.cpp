/*
 * Checks the session layer without a database: how statement text is prepared, how a session opens
 * and closes its connection, and how a query picks the text for the connected dialect. A recording
 * connection, handed to the session through its factory, notes the text that reaches it, so the
 * tests can compare what was asked with what would be sent. The remaining cases cover a connection
 * that cannot be opened and a connection name without a path.
 */
#include "platform/session/DbSession.h"
#include "platform/system/Error.h"

#include <gtest/gtest.h>

using namespace nuvexo;

namespace {

// A connection that records the statements it is given.
class RecordingConnection : public DbConnection {
public:
    // Keeps a reference, so the list must outlive the connection; the test declares it before the
    // session that owns the connection.
    explicit RecordingConnection(QStringList& log) : log_(log) {}
    SqlDialect Dialect() const override { return SqlDialect::Oracle; }
    ResultSet Execute(const QString& sql) override
    {
        log_.append(sql);
        return {};
    }
    // Notes the text and the bind names, and delivers one row holding the first bound value.
    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) override
    {
        QStringList names;
        for (const BindVariable& bind : binds)
            names << bind.name;
        // The bar and the bind names mark an entry as coming from a cursor; Execute logs the bare
        // text.
        log_.append(sql + QLatin1Char('|') + names.join(QLatin1Char(',')));
        // Without binds the row holds a default DbValue, so there is still one row to fetch.
        return std::make_unique<OneRowCursor>(binds.empty() ? DbValue{} : binds.front().value);
    }

private:
    class OneRowCursor final : public RowCursor {
    public:
        explicit OneRowCursor(DbValue value) : value_(std::move(value)) {}
        const std::vector<ResultColumn>& Columns() const override { return columns_; }
        bool Fetch(std::vector<DbValue>& row) override
        {
            // The first call delivers the row and later ones report the end, leaving the caller's
            // row untouched.
            if (done_)
                return false;
            done_ = true;
            row = {value_};
            return true;
        }

    private:
        std::vector<ResultColumn> columns_{ResultColumn{QStringLiteral("V"), ColumnType::Untyped, {}}};
        DbValue value_;
        bool done_ = false;
    };

private:
    QStringList& log_;
};

} // namespace

TEST(PrepareStatementText, TrimsTrailingSpaceAndTurnsTheFinalSemicolonIntoABlank)
{
    // One final semicolon becomes a blank, so of two the first stays; a semicolon inside a literal
    // is not at the end and is kept. Without a semicolon the trailing blanks simply go.
    const std::pair<const char*, const char*> cases[] = {
        {"SELECT 1 FROM DUAL;", "SELECT 1 FROM DUAL "},
        {"SELECT 1\r\n ORDER BY ID;\r\n  \t", "SELECT 1\r\n ORDER BY ID "},
        {"SELECT 1   ", "SELECT 1"},
        {"SELECT ';' FROM DUAL", "SELECT ';' FROM DUAL"},
        {"SELECT 1;;", "SELECT 1; "},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(PrepareStatementText(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(DbSession, ConnectsWithItsPropertiesAndRunsTheDialectsText)
{
    QStringList log;
    QString seen;
    DbSession session;
    session.SetConnectionFactory([&](const QString& server, const QString& user, const GuardedSecret& password) {
        password.WithSecret(
            [&](const QString& revealed) { seen = server + QLatin1Char('|') + user + QLatin1Char('|') + revealed; });
        return std::make_unique<RecordingConnection>(log);
    });
    Query query(QStringLiteral("qryTeste"), session,
                {{SqlDialect::Oracle, {QStringLiteral("SELECT 1"), QStringLiteral("  FROM DUAL;")}},
                 {SqlDialect::Sqlite, {QStringLiteral("SELECT 2;")}}});
    // SQL() joins the lines with CR LF and keeps the semicolon; the text is prepared later, when
    // it is run.
    EXPECT_EQ(query.SQL(SqlDialect::Oracle), QStringLiteral("SELECT 1\r\n  FROM DUAL;"));
    EXPECT_EQ(query.SQL(SqlDialect::Sqlite), QStringLiteral("SELECT 2;"));
    // A dialect the query has no text for is refused, never given another dialect's text.
    const Query oracleOnly(QStringLiteral("qryOracle"), session, {{SqlDialect::Oracle, {QStringLiteral("SELECT 1")}}});
    try {
        oracleOnly.SQL(SqlDialect::Sqlite);
        // Reached when nothing was thrown, which would otherwise pass unnoticed.
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("A consulta qryOracle não tem texto para o banco de dados conectado."));
    }

    EXPECT_FALSE(session.Connected());
    // Opening on a closed session must fail before any text is sent; the log size of 1 further
    // down confirms that this attempt left no entry.
    EXPECT_THROW(query.Open(), Error);

    session.Server = QStringLiteral("XE");
    session.Username = QStringLiteral("caixa");
    session.Password = std::make_shared<const GuardedSecret>(QStringLiteral("s3nha"));
    session.SetConnected(true);
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(seen, QStringLiteral("XE|caixa|s3nha"));

    query.Open();
    ASSERT_EQ(log.size(), 1);
    // No bar follows the text, so a query without binds went through Execute and not through a
    // cursor.
    EXPECT_EQ(log[0], QStringLiteral("SELECT 1\r\n  FROM DUAL "));

    // With bind variables the text is prepared the same way, and every row reaches the caller.
    std::vector<DbValue> row;
    auto cursor = session.OpenCursor(QStringLiteral("SELECT :N FROM DUAL;\r\n"), {{QStringLiteral("N"), 7.5}});
    ASSERT_TRUE(cursor->Fetch(row));
    EXPECT_EQ(row, std::vector<DbValue>{DbValue(7.5)});
    EXPECT_FALSE(cursor->Fetch(row));
    EXPECT_EQ(log.last(), QStringLiteral("SELECT :N FROM DUAL |N"));

    session.SetConnected(false);
    EXPECT_FALSE(session.Connected());
    EXPECT_THROW(session.OpenCursor(QStringLiteral("SELECT 1"), {}), Error);
}

TEST(DbSession, FailedConnectLeavesTheSessionClosed)
{
    DbSession session;
    session.SetConnectionFactory(
        [](const QString&, const QString&, const GuardedSecret&) -> std::unique_ptr<DbConnection> {
            throw Error(QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified"));
        });
    try {
        session.SetConnected(true);
        // Marks the test as failed if the connect returns normally.
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified"));
    }
    EXPECT_FALSE(session.Connected());
}

TEST(OpenConnection, SqlitePrefixNeedsAPath)
{
    // The prefix alone names no database file, so opening is refused.
    EXPECT_THROW(OpenConnection(QStringLiteral("sqlite:"), {}, GuardedSecret(QString())), Error);
}
