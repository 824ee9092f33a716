#pragma once

#include "platform/database/Database.h"
#include "platform/secrets/GuardedSecret.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace nuvexo {

// The default factory: "sqlite:PATH" opens that SQLite file read-only; every other identifier
// goes to the Oracle client.
std::unique_ptr<DbConnection> OpenConnection(const QString& server, const QString& user, const GuardedSecret& password);

// The database session (dbLogin).
class DbSession {
public:
    DbSession();
    ~DbSession();

    QString Server;
    QString Username;
    // Kept guarded, and shared by the sessions of one run: each logon hands it to the client from
    // its guarded memory. None is the empty password.
    std::shared_ptr<const GuardedSecret> Password;
    // Seconds after which a call to the database fails, set on each connection as it opens; 0: none.
    int CallTimeoutSeconds = 0;

    // Whether a connection is open; not once the database has ended it.
    bool Connected() const;
    // Whether a connection is held, open or ended by the database: closing releases it.
    bool HoldsConnection() const { return connection_ != nullptr; }
    // true opens with Server, Username and Password (Error with the client's message on
    // failure, and the session stays not connected), replacing a connection the database ended;
    // false closes.
    void SetConnected(bool connected);
    // The database's warning at the last logon, empty when it had none.
    QString LogonWarning() const { return connection_ ? connection_->LogonWarning() : QString(); }

    SqlDialect Dialect() const; // of the open connection; Error when not connected
    int DefaultJobs() const;    // of the open connection; Error when not connected
    DbCapabilities Capabilities() const { return liveConnection().Capabilities(); } // the same
    ResultSet Execute(const QString& sql);                                          // prepares the text, then runs it
    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds); // the same, streamed
    ResultSet FetchAll(const QString& sql, const BindVariables& binds);                    // every row of it
    // The connection's read-only transaction (DbConnection), shared by those who ask for it at
    // once: the first Begin begins it, the last End ends it. Ending it on a connection the database
    // already ended does nothing.
    void BeginConsistentRead();
    void EndConsistentRead();
    // The open connection's DbConnection::Facts and ServerCalls; Error when not connected.
    std::vector<std::pair<QString, QString>> Facts() const { return openConnection().Facts(); }
    std::optional<std::uint64_t> ServerCalls() const { return openConnection().ServerCalls(); }

    void SetConnectionFactory(ConnectionFactory factory) { factory_ = std::move(factory); }

private:
    DbConnection& openConnection() const; // the one held, open or ended by the database; Error without one
    DbConnection& liveConnection() const; // the open one; Error when not connected

    ConnectionFactory factory_;
    std::unique_ptr<DbConnection> connection_;
    int consistentReads_ = 0; // Begins not yet ended, on this connection
};

// A statement's text on each dialect it runs on, one line a string.
struct DialectText {
    SqlDialect dialect;
    QStringList lines;
};
using QueryTexts = std::vector<DialectText>;

// The session's consistent read for as long as this lives; ending it fails quietly, as nothing was
// written and the transaction ends with its session anyway.
class ConsistentRead {
public:
    explicit ConsistentRead(DbSession& session);
    ~ConsistentRead();
    ConsistentRead(const ConsistentRead&) = delete;
    ConsistentRead& operator=(const ConsistentRead&) = delete;

private:
    DbSession& session_;
};

// A query with a fixed text per dialect, bound to a session (TOraQuery).
class Query {
public:
    Query(QString name, DbSession& session, const QueryTexts& texts);
    const QString& Name() const { return name_; }
    // Its lines joined with CR LF; throws Error for a dialect it has no text for.
    QString SQL(SqlDialect dialect) const;
    ResultSet Open();                        // runs the text of the session's dialect
    std::unique_ptr<RowCursor> OpenCursor(); // the same, its rows read one at a time

private:
    QString name_;
    DbSession& session_;
    std::vector<std::pair<SqlDialect, QString>> texts_;
};

} // namespace nuvexo
