#include "platform/session/DbSession.h"

#include "platform/oracle/OracleConnection.h"
#include "platform/sqlite/SqliteConnection.h"
#include "platform/system/Error.h"

namespace nuvexo {

namespace {
const QString kSqlitePrefix = QStringLiteral("sqlite:");
}

std::unique_ptr<DbConnection> OpenConnection(const QString& server, const QString& user, const QString& password)
{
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
    if (!connected) {
        connection_.reset();
        consistentReads_ = 0;
        return;
    }
    if (Connected())
        return;
    connection_.reset(); // one the database ended, and its transaction with it
    consistentReads_ = 0;
    std::unique_ptr<DbConnection> connection = factory_(Server, Username, Password);
    if (CallTimeoutSeconds > 0)
        connection->SetCallTimeout(CallTimeoutSeconds);
    connection_ = std::move(connection);
}

SqlDialect DbSession::Dialect() const
{
    if (!Connected())
        throw Error(QStringLiteral("A sessão não está conectada ao banco de dados."));
    return connection_->Dialect();
}

ResultSet DbSession::Execute(const QString& sql)
{
    if (!Connected())
        throw Error(QStringLiteral("A sessão não está conectada ao banco de dados."));
    return connection_->Execute(PrepareStatementText(sql));
}

DbConnection& DbSession::openConnection() const
{
    if (!connection_)
        throw Error(QStringLiteral("A sessão não está conectada ao banco de dados."));
    return *connection_;
}

std::unique_ptr<RowCursor> DbSession::OpenCursor(const QString& sql, const BindVariables& binds)
{
    return openConnection().OpenCursor(PrepareStatementText(sql), binds);
}

void DbSession::BeginConsistentRead()
{
    DbConnection& connection = openConnection();
    if (consistentReads_ == 0)
        connection.BeginConsistentRead();
    ++consistentReads_;
}

void DbSession::EndConsistentRead()
{
    if (consistentReads_ == 0 || --consistentReads_ > 0)
        return;
    if (Connected())
        connection_->EndConsistentRead();
}

ResultSet DbSession::FetchAll(const QString& sql, const BindVariables& binds)
{
    return openConnection().FetchAll(PrepareStatementText(sql), binds);
}

Query::Query(QString name, DbSession& session, QStringList oracleLines, QStringList sqliteLines)
    : name_(std::move(name)), session_(session), oracle_(oracleLines.join(QStringLiteral("\r\n"))),
      sqlite_(sqliteLines.join(QStringLiteral("\r\n")))
{}

QString Query::SQL(SqlDialect dialect) const
{
    return dialect == SqlDialect::Oracle ? oracle_ : sqlite_;
}

ResultSet Query::Open()
{
    return session_.Execute(SQL(session_.Dialect()));
}

} // namespace nuvexo
