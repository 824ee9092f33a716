#pragma once

#include "platform/database/ResultSet.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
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

class ColumnRows;

// The rows of one running statement, read one at a time; the statement ends with the cursor.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual const std::vector<ResultColumn>& Columns() const = 0;
    // Puts the next row into row and returns true; false once every row has been read (row is
    // then left alone). Throws Error with the database's message.
    virtual bool Fetch(std::vector<DbValue>& row) = 0;
    // The same with the row appended to rows, whose columns are this cursor's, and nothing
    // appended once every row has been read or when it throws. A driver that can puts the values
    // there straight from its own buffers; by default the row comes through Fetch.
    virtual bool FetchInto(ColumnRows& rows);

private:
    std::vector<DbValue> fetched_;
};

// What a connection can do, for the readers that would otherwise ask which database it is.
struct DbCapabilities {
    // Further read-only sessions of their own may read beside this one, each opened from the same
    // identifier: a file on this machine, which a period's jobs read side by side.
    bool moreReadOnlySessions = false;
    // A period's sales may be found once into a temporary table of the session and then read in
    // passes over ranges of it.
    bool periodSalesTable = false;
    // A period's cost rules are computed in C++ from the inputs the statements read, with the
    // arithmetic of the database's own exact decimals.
    bool costInputsInCpp = false;
    // The session may read what the server says of itself: its character sets and the round trips
    // it has counted. By default, a connection whose calls go to a server (ServerCalls).
    bool serverStatistics = false;
    // Others write to the database while a period reads it, so the period's sessions read it as of
    // one moment that the first of them names. By default, as serverStatistics; a store's copy on
    // this machine does not change.
    bool changesWhileRead = false;
};

// One open connection of a driver. Closing it is destroying it.
//
// A connection keeps several cursors open at once: OpenCursor may be called again while the cursors
// opened before are still being read, and each cursor reads its own statement's rows, in its own
// order, whatever the others do (a period's sales are read from six statements side by side on one
// connection). Cursors end before their connection does. One connection serves one thread at a
// time; parallel work takes one connection per thread.
class DbConnection {
public:
    virtual ~DbConnection() = default;
    virtual SqlDialect Dialect() const = 0;
    // None of the above unless the driver says so, but for serverStatistics.
    virtual DbCapabilities Capabilities() const;
    // How many connections of this kind a long run works through side by side when nobody says: as
    // many as the machine has cores for a file read on this machine, one for a server that other
    // users share.
    virtual int DefaultJobs() const { return 1; }
    // false once the database has ended the session; the connection is then of no further use.
    virtual bool IsOpen() const { return true; }
    // The warning with which the database accepted the logon (a password about to expire); empty
    // when there was none.
    virtual QString LogonWarning() const { return {}; }
    // Ends every later call to the database that takes longer than this with an Error, where the
    // driver can; more than 0.
    virtual void SetCallTimeout(int seconds) { (void)seconds; }
    // Every statement from Begin to End reads the database as it was at one moment, and nothing can
    // be written meanwhile: a read-only transaction. End ends it; neither nests. Both drivers have
    // one; a connection without (a test's) reads as it would anyway.
    virtual void BeginConsistentRead() {}
    virtual void EndConsistentRead() {}
    // What a field check tells of the connection, as name and value: the client's and the
    // server's versions, the character set the client speaks.
    virtual std::vector<std::pair<QString, QString>> Facts() const { return {}; }
    // The calls this connection has made to the database server so far (executes and fetches), for
    // a driver whose calls go over a network; none for one that reads a local file.
    virtual std::optional<std::uint64_t> ServerCalls() const { return std::nullopt; }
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

class GuardedSecret;

// Opens a connection for a connect identifier, the password in guarded memory; throws Error with
// the client's message.
using ConnectionFactory = std::function<std::unique_ptr<DbConnection>(const QString& server, const QString& user,
                                                                      const GuardedSecret& password)>;

// The trailing white space of a statement removed and a final ";" turned into a blank.
QString PrepareStatementText(const QString& sql);

} // namespace nuvexo
