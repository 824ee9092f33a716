// The database session: picks the driver from the connect identifier and runs the sale queries on it.
#include "platform/session/DbSession.h"

#include "platform/oracle/OracleConnection.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/system/Error.h"

namespace nuvexo {

namespace {
// Holds at most one connection, made by a replaceable factory, and sends each statement through
// it. Dialect, DefaultJobs and Execute demand an open connection; OpenCursor, FetchAll and
// BeginConsistentRead ask only that one be held. A Query asks the session for its dialect first,
// picks the matching text and hands it back to the session to run.
const QString kSqlitePrefix = QStringLiteral("sqlite:");
const QString kNotConnected = QStringLiteral("A sessão não está conectada ao banco de dados.");
} // namespace

std::unique_ptr<DbConnection> OpenConnection(const QString& server, const QString& user, const GuardedSecret& password)
{
    // The prefix matches in any case, and the path after it is passed on as written.
    if (server.startsWith(kSqlitePrefix, Qt::CaseInsensitive)) {
        const QString path = server.mid(kSqlitePrefix.size());
        if (path.isEmpty())
            throw Error(QStringLiteral("Informe o arquivo do banco SQLite depois de \"sqlite:\"."));
        return OpenSqlite(path); // SQLite has no accounts: user and password play no part
    }
    return OpenOracle(server, user, password);
}

DbSession::DbSession() : factory_(OpenConnection) {}

DbSession::~DbSession() = default;

bool DbSession::Connected() const
{
    return connection_ && connection_->IsOpen();
}

void DbSession::SetConnected(bool connected)
{
    // The count belongs to the connection, so it goes back to 0 with it; an EndConsistentRead that
    // comes later finds 0 and does nothing.
    if (!connected) {
        connection_.reset();
        consistentReads_ = 0;
        return;
    }
    if (Connected())
        return;
    connection_.reset(); // one the database ended, and its transaction with it
    consistentReads_ = 0;
    // Must be alive while the factory runs, as it bounds only the logons made during its life.
    const OracleLogonTimeout logonBound(CallTimeoutSeconds);
    static const GuardedSecret kNoPassword{QString()};
    // Held in a local until the call time-out is set: if either step throws, connection_ is still
    // empty and the session stays not connected.
    std::unique_ptr<DbConnection> connection = factory_(Server, Username, Password ? *Password : kNoPassword);
    if (CallTimeoutSeconds > 0)
        connection->SetCallTimeout(CallTimeoutSeconds);
    connection_ = std::move(connection);
}

SqlDialect DbSession::Dialect() const
{
    return liveConnection().Dialect();
}

int DbSession::DefaultJobs() const
{
    return liveConnection().DefaultJobs();
}

ResultSet DbSession::Execute(const QString& sql)
{
    return liveConnection().Execute(PrepareStatementText(sql));
}

DbConnection& DbSession::liveConnection() const
{
    if (!Connected())
        throw Error(kNotConnected);
    return *connection_;
}

DbConnection& DbSession::openConnection() const
{
    if (!connection_)
        throw Error(kNotConnected);
    return *connection_;
}

std::unique_ptr<RowCursor> DbSession::OpenCursor(const QString& sql, const BindVariables& binds)
{
    return openConnection().OpenCursor(PrepareStatementText(sql), binds);
}

void DbSession::BeginConsistentRead()
{
    DbConnection& connection = openConnection();
    // The count rises only after the connection has begun, so a failed begin leaves it at 0 and
    // the next caller tries again.
    if (consistentReads_ == 0)
        connection.BeginConsistentRead();
    ++consistentReads_;
}

void DbSession::EndConsistentRead()
{
    // With two readers the count goes 2, 1, 0, and only the step to 0 reaches the connection. A
    // surplus call stops at the first test, before the count could go negative.
    if (consistentReads_ == 0 || --consistentReads_ > 0)
        return;
    if (Connected())
        connection_->EndConsistentRead();
}

ConsistentRead::ConsistentRead(DbSession& session) : session_(session)
{
    session_.BeginConsistentRead();
}

ConsistentRead::~ConsistentRead()
{
    try {
        session_.EndConsistentRead();
    } catch (const std::exception&) {
    }
}

ResultSet DbSession::FetchAll(const QString& sql, const BindVariables& binds)
{
    return openConnection().FetchAll(PrepareStatementText(sql), binds);
}

Query::Query(QString name, DbSession& session, const QueryTexts& texts) : name_(std::move(name)), session_(session)
{
    for (const DialectText& text : texts)
        texts_.emplace_back(text.dialect, text.lines.join(QStringLiteral("\r\n")));
}

// The first text listed for the dialect wins if there are several.
QString Query::SQL(SqlDialect dialect) const
{
    for (const auto& [textDialect, text] : texts_)
        if (textDialect == dialect)
            return text;
    throw Error(QStringLiteral("A consulta %1 não tem texto para o banco de dados conectado.").arg(name_));
}

ResultSet Query::Open()
{
    return session_.Execute(SQL(session_.Dialect()));
}

std::unique_ptr<RowCursor> Query::OpenCursor()
{
    // Dialect() refuses a session that is not connected, as Execute does.
    return session_.OpenCursor(SQL(session_.Dialect()), {});
}

} // namespace nuvexo
