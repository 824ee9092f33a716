#include "platform/Database.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

using namespace nuvexo;

namespace {

// A connection that records the statements it is given.
class RecordingConnection : public DbConnection {
public:
    explicit RecordingConnection(QStringList& log) : log_(log) {}
    SqlDialect Dialect() const override { return SqlDialect::Oracle; }
    ResultSet Execute(const QString& sql) override
    {
        log_.append(sql);
        return {};
    }

private:
    QStringList& log_;
};

} // namespace

TEST(PrepareStatementText, TrimsTrailingSpaceAndTurnsTheFinalSemicolonIntoABlank)
{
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
    session.SetConnectionFactory([&](const QString& server, const QString& user, const QString& password) {
        seen = server + QLatin1Char('|') + user + QLatin1Char('|') + password;
        return std::make_unique<RecordingConnection>(log);
    });
    Query query(QStringLiteral("qryTeste"), session, {QStringLiteral("SELECT 1"), QStringLiteral("  FROM DUAL;")},
                {QStringLiteral("SELECT 2;")});
    EXPECT_EQ(query.SQL(SqlDialect::Oracle), QStringLiteral("SELECT 1\r\n  FROM DUAL;"));

    EXPECT_FALSE(session.Connected());
    EXPECT_THROW(query.Open(), Error);

    session.Server = QStringLiteral("XE");
    session.Username = QStringLiteral("caixa");
    session.Password = QStringLiteral("s3nha");
    session.SetConnected(true);
    EXPECT_TRUE(session.Connected());
    EXPECT_EQ(seen, QStringLiteral("XE|caixa|s3nha"));

    query.Open();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0], QStringLiteral("SELECT 1\r\n  FROM DUAL "));

    session.SetConnected(false);
    EXPECT_FALSE(session.Connected());
}

TEST(DbSession, FailedConnectLeavesTheSessionClosed)
{
    DbSession session;
    session.SetConnectionFactory([](const QString&, const QString&, const QString&) -> std::unique_ptr<DbConnection> {
        throw Error(QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified"));
    });
    try {
        session.SetConnected(true);
        ADD_FAILURE();
    } catch (const Error& error) {
        EXPECT_EQ(error.message(), QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified"));
    }
    EXPECT_FALSE(session.Connected());
}

TEST(OpenConnection, SqlitePrefixNeedsAPath)
{
    EXPECT_THROW(OpenConnection(QStringLiteral("sqlite:"), {}, {}), Error);
}
