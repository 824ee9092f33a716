#include "platform/SqliteConnection.h"

#include "platform/Error.h"
#include "platform/SqliteOracleFunctions.h"

#include <QRegularExpression>
#include <algorithm>
#include <sqlite3.h>

namespace nuvexo {

namespace {

QString SqliteMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// SQLite's own words name neither the store nor what to do about it; the operator gets both, with
// SQLite's text kept for whoever looks after the store.
QString StoreMessage(sqlite3* db, const QString& path)
{
    const QString raw = SqliteMessage(db);
    switch (sqlite3_errcode(db)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("The database %1 is locked by another program that is writing to it (%2). "
                              "Try again when it has finished.")
            .arg(path, raw);
    case SQLITE_NOTADB:
        return QStringLiteral("The file %1 is not a SQLite database (%2)").arg(path, raw);
    case SQLITE_CANTOPEN:
        return QStringLiteral("Cannot open the database file %1: it does not exist or cannot be read (%2)")
            .arg(path, raw);
    default:
        break;
    }
    // A store of another layout: name the table or column without the statement's alias.
    static const QRegularExpression missing(QStringLiteral("^no such (table|column): (?:\\w+\\.)?(\\w+)$"));
    const QRegularExpressionMatch match = missing.match(raw);
    if (match.hasMatch())
        return QStringLiteral("The database %1 has no %2 %3, which the sale queries read (%4)")
            .arg(path, match.captured(1), match.captured(2), raw);
    return raw;
}

// Finalizes a statement on every way out of Execute.
struct StatementGuard {
    sqlite3_stmt* stmt = nullptr;
    ~StatementGuard() { sqlite3_finalize(stmt); }
};

DbValue ColumnValue(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(stmt, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
    }
    case SQLITE_NULL:
        return std::monostate{};
    default:
        throw Error(QStringLiteral("Column %1 holds binary data (BLOB), which cannot be read")
                        .arg(QString::fromUtf8(sqlite3_column_name(stmt, column))));
    }
}

// Binds each value to its ":NAME" placeholder; an unknown name and a placeholder left without a
// value are errors (SQLite would read the latter as NULL).
void BindEach(sqlite3_stmt* stmt, const BindVariables& binds)
{
    for (const BindVariable& bind : binds) {
        const QByteArray placeholder = ':' + bind.name.toUtf8();
        const int index = sqlite3_bind_parameter_index(stmt, placeholder.constData());
        if (index == 0)
            throw Error(QStringLiteral("The statement has no placeholder :%1").arg(bind.name));
        int rc = SQLITE_OK;
        if (const auto* integer = std::get_if<std::int64_t>(&bind.value)) {
            rc = sqlite3_bind_int64(stmt, index, *integer);
        } else if (const auto* number = std::get_if<double>(&bind.value)) {
            rc = sqlite3_bind_double(stmt, index, *number);
        } else if (const auto* text = std::get_if<QString>(&bind.value)) {
            const QByteArray bytes = text->toUtf8();
            rc = sqlite3_bind_text64(stmt, index, bytes.constData(), static_cast<sqlite3_uint64>(bytes.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            rc = sqlite3_bind_null(stmt, index);
        }
        if (rc != SQLITE_OK)
            throw Error(QString::fromUtf8(sqlite3_errstr(rc)));
    }
    const int count = sqlite3_bind_parameter_count(stmt);
    for (int index = 1; index <= count; ++index) {
        const char* name = sqlite3_bind_parameter_name(stmt, index);
        const QString placeholder = name ? QString::fromUtf8(name) : QStringLiteral("?%1").arg(index);
        const bool given = std::any_of(binds.begin(), binds.end(), [&](const BindVariable& bind) {
            return QLatin1Char(':') + bind.name == placeholder;
        });
        if (!given)
            throw Error(QStringLiteral("No value was given for the placeholder %1").arg(placeholder));
    }
}

std::vector<ResultColumn> DescribeColumns(sqlite3_stmt* stmt)
{
    std::vector<ResultColumn> columns;
    const int count = sqlite3_column_count(stmt);
    for (int c = 0; c < count; ++c) {
        ResultColumn column;
        column.name = QString::fromUtf8(sqlite3_column_name(stmt, c));
        if (const char* declared = sqlite3_column_decltype(stmt, c))
            column.typeName = QString::fromUtf8(declared);
        columns.push_back(std::move(column));
    }
    return columns;
}

// Steps its statement one row per Fetch; the statement is finalized with the cursor.
class SqliteCursor final : public RowCursor {
public:
    SqliteCursor(sqlite3* db, QString path, sqlite3_stmt* stmt)
        : db_(db), path_(std::move(path)), stmt_(stmt), columns_(DescribeColumns(stmt))
    {}
    ~SqliteCursor() override { sqlite3_finalize(stmt_); }

    const std::vector<ResultColumn>& Columns() const override { return columns_; }

    bool Fetch(std::vector<DbValue>& row) override
    {
        if (done_)
            return false; // a further step would run the statement again
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        if (rc != SQLITE_ROW) {
            done_ = true;
            throw Error(StoreMessage(db_, path_));
        }
        row.resize(columns_.size());
        for (std::size_t c = 0; c < columns_.size(); ++c)
            row[c] = ColumnValue(stmt_, static_cast<int>(c));
        return true;
    }

private:
    sqlite3* db_;
    QString path_;
    sqlite3_stmt* stmt_;
    std::vector<ResultColumn> columns_;
    bool done_ = false;
};

class SqliteConnection final : public DbConnection {
public:
    SqliteConnection(const QString& path, std::chrono::milliseconds busyTimeout) : path_(path)
    {
        // SQLite would open a new temporary database for an empty name.
        if (path.isEmpty())
            throw Error(QStringLiteral("No SQLite database file was given"));
        // Debian's SQLite reads a name that starts with "file:" as a URI; "./" keeps it a file name.
        QString name = path;
        if (name.startsWith(QLatin1String("file:")))
            name.prepend(QLatin1String("./"));
        const int rc = sqlite3_open_v2(name.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY, nullptr);
        if (rc != SQLITE_OK) {
            const QString message = db_ ? StoreMessage(db_, path) : QString::fromUtf8(sqlite3_errstr(rc));
            sqlite3_close(db_);
            throw Error(message);
        }
        sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout.count()));
        try {
            // SQLite opens lazily: reading the schema is what tells a database from any other file.
            Run("SELECT count(*) FROM sqlite_schema");
            RegisterOracleFunctions(db_);
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }

    ~SqliteConnection() override { sqlite3_close(db_); }

    SqlDialect Dialect() const override { return SqlDialect::Sqlite; }

    ResultSet Execute(const QString& sql) override
    {
        // On Linux an open file survives its deletion, so without this check a removed store
        // would go on answering from its old contents.
        int moved = 0;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
            throw Error(QStringLiteral("The database file %1 was deleted or replaced while connected").arg(path_));
        return Run(sql.toUtf8());
    }

    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) override
    {
        int moved = 0;
        if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
            throw Error(QStringLiteral("The database file %1 was deleted or replaced while connected").arg(path_));
        const QByteArray text = sql.toUtf8();
        StatementGuard statement;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()), &statement.stmt, &tail) !=
            SQLITE_OK)
            throw Error(StoreMessage(db_, path_));
        if (!statement.stmt)
            throw Error(QStringLiteral("The statement text is empty"));
        RejectFurtherStatements(tail, text.constData() + text.size());
        BindEach(statement.stmt, binds);
        auto cursor = std::make_unique<SqliteCursor>(db_, path_, statement.stmt);
        statement.stmt = nullptr; // the cursor finalizes it now
        return cursor;
    }

private:
    ResultSet Run(const QByteArray& sql)
    {
        StatementGuard statement;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &statement.stmt, &tail) != SQLITE_OK)
            throw Error(StoreMessage(db_, path_));
        if (!statement.stmt)
            throw Error(QStringLiteral("The statement text is empty"));
        RejectFurtherStatements(tail, sql.constData() + sql.size());

        sqlite3_stmt* stmt = statement.stmt;
        ResultSet result;
        const int count = sqlite3_column_count(stmt);
        for (int c = 0; c < count; ++c) {
            ResultColumn column;
            column.name = QString::fromUtf8(sqlite3_column_name(stmt, c));
            if (const char* declared = sqlite3_column_decltype(stmt, c))
                column.typeName = QString::fromUtf8(declared);
            result.columns.push_back(std::move(column));
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<DbValue> row;
            row.reserve(count);
            for (int c = 0; c < count; ++c)
                row.push_back(ColumnValue(stmt, c));
            result.rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            throw Error(StoreMessage(db_, path_));
        return result;
    }

    // Only blanks, comments and semicolons may follow the one statement.
    void RejectFurtherStatements(const char* tail, const char* end)
    {
        while (tail && tail < end) {
            StatementGuard next;
            const char* rest = nullptr;
            if (sqlite3_prepare_v2(db_, tail, static_cast<int>(end - tail), &next.stmt, &rest) != SQLITE_OK)
                throw Error(SqliteMessage(db_));
            if (next.stmt)
                throw Error(QStringLiteral("The text holds more than one statement; only one can be run"));
            if (rest == tail)
                break;
            tail = rest;
        }
    }

    QString path_;
    sqlite3* db_ = nullptr;
};

} // namespace

std::unique_ptr<DbConnection> OpenSqlite(const QString& path)
{
    return OpenSqlite(path, std::chrono::seconds(2));
}

std::unique_ptr<DbConnection> OpenSqlite(const QString& path, std::chrono::milliseconds busyTimeout)
{
    return std::make_unique<SqliteConnection>(path, busyTimeout);
}

} // namespace nuvexo
