#pragma once

#include "platform/database/Database.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace nuvexo {

// The default factory: "sqlite:PATH" opens that SQLite file read-only; every other identifier
// goes to the Oracle client.
std::unique_ptr<DbConnection> OpenConnection(const QString& server, const QString& user, const QString& password);

// The database session (dbLogin).
class DbSession {
public:
    DbSession();
    ~DbSession();

    QString Server;
    QString Username;
    QString Password;

    // Whether a connection is open; not once the database has ended it.
    bool Connected() const;
    // Whether a connection is held, open or ended by the database: closing releases it.
    bool HoldsConnection() const { return connection_ != nullptr; }
    // true opens with Server, Username and Password (Error with the client's message on
    // failure, and the session stays not connected), replacing a connection the database ended;
    // false closes.
    void SetConnected(bool connected);

    SqlDialect Dialect() const;            // of the open connection; Error when not connected
    int DefaultJobs() const;               // of the open connection; Error when not connected
    ResultSet Execute(const QString& sql); // prepares the text, then runs it
    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds); // the same, streamed
    ResultSet FetchAll(const QString& sql, const BindVariables& binds);                    // every row of it

    void SetConnectionFactory(ConnectionFactory factory) { factory_ = std::move(factory); }

private:
    DbConnection& openConnection() const; // the one held, open or ended by the database; Error without one
    DbConnection& liveConnection() const; // the open one; Error when not connected

    ConnectionFactory factory_;
    std::unique_ptr<DbConnection> connection_;
};

// A statement's text on each dialect it runs on, one line a string.
struct DialectText {
    SqlDialect dialect;
    QStringList lines;
};
using QueryTexts = std::vector<DialectText>;

// A query with a fixed text per dialect, bound to a session (TOraQuery).
class Query {
public:
    Query(QString name, DbSession& session, const QueryTexts& texts);
    const QString& Name() const { return name_; }
    // Its lines joined with CR LF; throws Error for a dialect it has no text for.
    QString SQL(SqlDialect dialect) const;
    ResultSet Open(); // runs the text of the session's dialect

private:
    QString name_;
    DbSession& session_;
    std::vector<std::pair<SqlDialect, QString>> texts_;
};

} // namespace nuvexo
