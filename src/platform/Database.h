#pragma once

#include "platform/ResultSet.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

namespace nuvexo {

enum class SqlDialect { Oracle, Sqlite };

// A value for one placeholder of a statement, written ":NAME" in its text on both drivers. The
// value travels to the database beside the text and never becomes part of it.
struct BindVariable {
    QString name; // without the colon
    DbValue value;
};
using BindVariables = std::vector<BindVariable>;

// The rows of one running statement, read one at a time; the statement ends with the cursor.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual const std::vector<ResultColumn>& Columns() const = 0;
    // Puts the next row into row and returns true; false once every row has been read (row is
    // then left alone). Throws Error with the database's message.
    virtual bool Fetch(std::vector<DbValue>& row) = 0;
};

// One open connection of a driver. Closing it is destroying it.
class DbConnection {
public:
    virtual ~DbConnection() = default;
    virtual SqlDialect Dialect() const = 0;
    // false once the database has ended the session; the connection is then of no further use.
    virtual bool IsOpen() const { return true; }
    // The warning with which the database accepted the logon (a password about to expire); empty
    // when there was none.
    virtual QString LogonWarning() const { return {}; }
    // Ends every later call to the database that takes longer than this with an Error, where the
    // driver can; more than 0.
    virtual void SetCallTimeout(int seconds) { (void)seconds; }
    // Runs one prepared statement text and returns every row; throws Error with the
    // database's message.
    virtual ResultSet Execute(const QString& sql) = 0;
    // Runs one prepared statement text with its bind variables and hands its rows out as the
    // database delivers them. Every placeholder must have a value and every value a placeholder
    // (Error otherwise).
    virtual std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) = 0;
    // Every row of a statement with bind variables.
    ResultSet FetchAll(const QString& sql, const BindVariables& binds);
};

// Opens a connection for a connect identifier; throws Error with the client's message.
using ConnectionFactory =
    std::function<std::unique_ptr<DbConnection>(const QString& server, const QString& user, const QString& password)>;

// The default factory: "sqlite:PATH" opens that SQLite file read-only; every other identifier
// goes to the Oracle client.
std::unique_ptr<DbConnection> OpenConnection(const QString& server, const QString& user, const QString& password);

// The trailing white space of a statement removed and a final ";" turned into a blank.
QString PrepareStatementText(const QString& sql);

// The database session (dbLogin).
class DbSession {
public:
    DbSession();
    ~DbSession();

    QString Server;
    QString Username;
    QString Password;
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

    SqlDialect Dialect() const;            // of the open connection; Error when not connected
    ResultSet Execute(const QString& sql); // prepares the text, then runs it
    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds); // the same, streamed
    ResultSet FetchAll(const QString& sql, const BindVariables& binds);                    // every row of it

    void SetConnectionFactory(ConnectionFactory factory) { factory_ = std::move(factory); }

private:
    DbConnection& openConnection() const; // Error when not connected

    ConnectionFactory factory_;
    std::unique_ptr<DbConnection> connection_;
};

// A query with a fixed text per dialect, bound to a session (TOraQuery).
class Query {
public:
    Query(QString name, DbSession& session, QStringList oracleLines, QStringList sqliteLines);
    const QString& Name() const { return name_; }
    QString SQL(SqlDialect dialect) const; // its lines joined with CR LF
    ResultSet Open();                      // runs the text of the session's dialect

private:
    QString name_;
    DbSession& session_;
    QString oracle_;
    QString sqlite_;
};

} // namespace nuvexo
