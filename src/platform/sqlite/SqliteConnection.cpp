// The SQLite driver: a store copy opened read-only, with Oracle's functions, results and errors.
#include "platform/sqlite/SqliteConnection.h"

#include "platform/database/ColumnRows.h"
#include "platform/files/AtomicFile.h"
#include "platform/sqlite/SqliteDateFunctions.h"
#include "platform/sqlite/SqliteHandles.h"
#include "platform/sqlite/SqliteOracleFunctions.h"
#include "platform/system/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <sqlite3.h>
#include <unistd.h>

namespace nuvexo {

namespace {

constexpr int kMostDefaultJobs = 6;

QString sqliteMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// A WAL store is read through its -shm and -wal files, which a reader must be able to create.
bool isWalStoreInReadOnlyFolder(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    // Bytes 18 and 19 of the header are the read and write versions: 2 for WAL.
    const bool wal = header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2;
    return wal && ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) != 0;
}

// The folder of SQLite's temporary files, as its Unix layer chooses it: the first of SQLITE_TMPDIR,
// TMPDIR, /var/tmp, /usr/tmp and /tmp that is a writable folder.
QString sqliteTemporaryFolder()
{
    QStringList candidates{qEnvironmentVariable("SQLITE_TMPDIR"), qEnvironmentVariable("TMPDIR")};
    candidates << QStringLiteral("/var/tmp") << QStringLiteral("/usr/tmp") << QStringLiteral("/tmp");
    for (const QString& folder : candidates)
        if (!folder.isEmpty() && QFileInfo(folder).isDir() &&
            ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
            return folder;
    return QStringLiteral(".");
}

// SQLite's own words name neither the store nor what to do about it; the operator gets both, with
// SQLite's text kept for whoever looks after the store.
QString storeMessage(sqlite3* db, const QString& path)
{
    const QString raw = sqliteMessage(db);
    // SQLite opens a folder and then fails to read it: its "disk I/O error" would send the operator
    // looking for a broken disk.
    if (QFileInfo(path).isDir())
        return QStringLiteral("Não foi possível abrir a loja %1: é uma pasta, não um arquivo (%2).").arg(path, raw);
    switch (sqlite3_errcode(db)) {
    case SQLITE_FULL:
        // A store is only read: what fills up is the folder where SQLite sorts and keeps its
        // temporary tables.
        return QStringLiteral("A loja %1 não pôde ser lida: sem espaço em disco na pasta temporária %2 (%3).")
            .arg(path, sqliteTemporaryFolder(), raw);
    case SQLITE_IOERR:
        return QStringLiteral("A loja %1 não pôde ser lida: erro de leitura ou gravação no disco (%2).").arg(path, raw);
    case SQLITE_NOMEM:
        return QStringLiteral("A loja %1 não pôde ser lida: memória insuficiente (%2).").arg(path, raw);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("A loja %1 está bloqueada por outro programa que grava nela (%2). "
                              "Tente de novo quando ele terminar.")
            .arg(path, raw);
    case SQLITE_NOTADB:
        return QStringLiteral("O arquivo %1 não é uma loja: não é um banco de dados SQLite (%2).").arg(path, raw);
    case SQLITE_CORRUPT:
        return QStringLiteral("O arquivo %1 não é uma loja que se possa ler: está truncado ou danificado (%2).")
            .arg(path, raw);
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
        if (isWalStoreInReadOnlyFolder(path))
            return QStringLiteral("A loja %1 está no modo WAL e não pode ser lida sem permissão de escrita na "
                                  "sua pasta %2 (%3).")
                .arg(path, QFileInfo(path).absolutePath(), raw);
        if (const int code = sqlite3_system_errno(db); code == EMFILE || code == ENFILE)
            return QStringLiteral("Não foi possível abrir a loja %1: %2 (%3).").arg(path, FileErrorReason(code), raw);
        if (sqlite3_errcode(db) == SQLITE_CANTOPEN)
            return QStringLiteral("Não foi possível abrir a loja %1: o arquivo não existe ou não pode ser lido (%2).")
                .arg(path, raw);
        break;
    default:
        break;
    }
    // A store of another layout: name the table or column without the statement's alias.
    static const QRegularExpression missing(QStringLiteral("^no such (table|column): (?:\\w+\\.)?(\\w+)$"));
    const QRegularExpressionMatch match = missing.match(raw);
    if (match.hasMatch()) {
        const QString kind =
            match.captured(1) == QLatin1String("table") ? QStringLiteral("a tabela") : QStringLiteral("a coluna");
        return QStringLiteral("A loja %1 não tem %2 %3, que as consultas da venda leem (%4).")
            .arg(path, kind, match.captured(2), raw);
    }
    return raw;
}

DbValue columnValue(sqlite3_stmt* stmt, int column, const QString& path)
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
    case SQLITE_BLOB:
        if (const auto number = ExactNumberValue(sqlite3_column_blob(stmt, column), sqlite3_column_bytes(stmt, column)))
            return *number;
        [[fallthrough]];
    default:
        throw Error(QStringLiteral("A coluna %1 da loja %2 contém dados binários (BLOB), que não podem ser lidos.")
                        .arg(QString::fromUtf8(sqlite3_column_name(stmt, column)), path));
    }
}

// Binds each value to its ":NAME" placeholder; an unknown name and a placeholder left without a
// value are errors (SQLite would read the latter as NULL).
void bindEach(sqlite3_stmt* stmt, const BindVariables& binds)
{
    for (const BindVariable& bind : binds) {
        const QByteArray placeholder = ':' + bind.name.toUtf8();
        const int index = sqlite3_bind_parameter_index(stmt, placeholder.constData());
        if (index == 0)
            throw Error(QStringLiteral("A consulta não tem o marcador :%1.").arg(bind.name));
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
            throw Error(QStringLiteral("Nenhum valor foi dado ao marcador %1 da consulta.").arg(placeholder));
    }
}

std::vector<ResultColumn> describeColumns(sqlite3_stmt* stmt)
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

// The connection's prepared statements not in use, by their text: a period prepares the same few
// statements for every pass, and the explanations of a sale's cost rules one for every sale they
// explain, whose parsing took longer than running it.
class StatementCache {
public:
    // The statement of that text, reset, or none.
    SqliteStatement Take(const QByteArray& sql)
    {
        for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
            if (kept->first == sql) {
                SqliteStatement statement = std::move(kept->second);
                kept_.erase(kept);
                return statement;
            }
        }
        return {};
    }

    // A statement done with, kept reset and without its values for the next cursor of its text;
    // the one kept longest is finalized to make room.
    void Keep(QByteArray sql, SqliteStatement statement)
    {
        sqlite3_reset(statement.get());
        sqlite3_clear_bindings(statement.get());
        if (kept_.size() >= kMost)
            kept_.erase(kept_.begin());
        kept_.emplace_back(std::move(sql), std::move(statement));
    }

private:
    static constexpr std::size_t kMost = 16;
    std::vector<std::pair<QByteArray, SqliteStatement>> kept_;
};

// Steps its statement one row per Fetch; the statement goes back to the connection's cache with
// the cursor, or is finalized when the connection has gone.
class SqliteCursor final : public RowCursor {
public:
    SqliteCursor(sqlite3* db, QString path, SqliteStatement statement, QByteArray sql,
                 std::weak_ptr<StatementCache> cache)
        : db_(db), path_(std::move(path)), statement_(std::move(statement)), sql_(std::move(sql)),
          cache_(std::move(cache)), columns_(describeColumns(statement_.get()))
    {}
    ~SqliteCursor() override
    {
        if (const std::shared_ptr<StatementCache> cache = cache_.lock())
            cache->Keep(std::move(sql_), std::move(statement_));
    }

    const std::vector<ResultColumn>& Columns() const override { return columns_; }

    bool Fetch(std::vector<DbValue>& row) override
    {
        if (!step())
            return false;
        row.resize(columns_.size());
        for (std::size_t c = 0; c < columns_.size(); ++c)
            row[c] = columnValue(statement_.get(), static_cast<int>(c), path_);
        return true;
    }

    bool FetchInto(ColumnRows& rows) override
    {
        if (!step())
            return false;
        sqlite3_stmt* stmt = statement_.get();
        rows.AppendRowBy(columns_.size(), [&](std::size_t c) {
            const int column = static_cast<int>(c);
            switch (sqlite3_column_type(stmt, column)) {
            case SQLITE_INTEGER:
                rows.AppendInteger(c, sqlite3_column_int64(stmt, column));
                break;
            case SQLITE_FLOAT:
                rows.AppendFloat(c, sqlite3_column_double(stmt, column));
                break;
            case SQLITE_NULL:
                rows.AppendNull(c);
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
                rows.AppendText(c, QString::fromUtf8(text, sqlite3_column_bytes(stmt, column)));
                break;
            }
            default:
                rows.AppendFloat(c, std::get<double>(columnValue(stmt, column, path_)));
            }
        });
        return true;
    }

private:
    // Steps to the next row: false after the last.
    bool step()
    {
        if (done_)
            return false; // a further step would run the statement again
        const int rc = sqlite3_step(statement_.get());
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        if (rc != SQLITE_ROW) {
            done_ = true;
            throw Error(storeMessage(db_, path_));
        }
        return true;
    }

    sqlite3* db_;
    QString path_;
    SqliteStatement statement_;
    QByteArray sql_;
    std::weak_ptr<StatementCache> cache_;
    std::vector<ResultColumn> columns_;
    bool done_ = false;
};

class SqliteConnection final : public DbConnection {
public:
    SqliteConnection(const QString& path, std::chrono::milliseconds busyTimeout) : path_(path)
    {
        // SQLite would open a new temporary database for an empty name.
        if (path.isEmpty())
            throw Error(QStringLiteral("Nenhum arquivo de banco SQLite foi informado."));
        // Debian's SQLite reads a name that starts with "file:" as a URI; "./" keeps it a file name.
        QString name = path;
        if (name.startsWith(QLatin1String("file:")))
            name.prepend(QLatin1String("./"));
        int rc = SQLITE_OK;
        // One connection serves one thread at a time (a period's jobs each open their own), so
        // SQLite need not lock it around every call.
        db_ = OpenSqliteHandle(name.toUtf8().constData(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, rc);
        if (rc != SQLITE_OK)
            throw Error(db_ ? storeMessage(db_.get(), path) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_busy_timeout(db_.get(), static_cast<int>(busyTimeout.count()));
        // SQLite opens lazily: reading the schema is what tells a database from any other file.
        const ResultSet tables = run("SELECT count(*) FROM sqlite_schema WHERE type = 'table'");
        if (std::get<std::int64_t>(tables.rows.at(0).at(0)) == 0)
            throw Error(
                QFileInfo(path).size() == 0
                    ? QStringLiteral("O arquivo %1 não é uma loja: está vazio.").arg(path)
                    : QStringLiteral("O arquivo %1 não é uma loja: é um banco SQLite sem nenhuma tabela.").arg(path));
        RegisterOracleFunctions(db_.get());
        RegisterDateFunctions(db_.get());
    }

    // One read transaction: every statement until its end reads the snapshot its first read took.
    void BeginConsistentRead() override { run("BEGIN"); }
    void EndConsistentRead() override { run("COMMIT"); }

    std::vector<std::pair<QString, QString>> Facts() const override
    {
        return {{QStringLiteral("Cópia SQLite"), path_},
                {QStringLiteral("SQLite"), QString::fromUtf8(sqlite3_libversion())}};
    }

    SqlDialect Dialect() const override { return SqlDialect::Sqlite; }
    DbCapabilities Capabilities() const override
    {
        return {.moreReadOnlySessions = true, .periodSalesTable = true, .costInputsInCpp = true};
    }
    // A core each, at most kMostDefaultJobs: a job holds one pass of a period's statements, up to
    // some 10 MiB however long the period, beside the program's own 20 to 25 MiB, so that six keep
    // a run's peak near 75 MiB, under 100 MiB on any machine.
    int DefaultJobs() const override { return std::clamp(QThread::idealThreadCount(), 1, kMostDefaultJobs); }

    ResultSet Execute(const QString& sql) override
    {
        rejectMovedStore();
        return run(sql.toUtf8());
    }

    std::unique_ptr<RowCursor> OpenCursor(const QString& sql, const BindVariables& binds) override
    {
        rejectMovedStore();
        QByteArray text = sql.toUtf8();
        SqliteStatement statement = cache_->Take(text);
        if (!statement)
            statement = prepare(text);
        bindEach(statement.get(), binds);
        return std::make_unique<SqliteCursor>(db_.get(), path_, std::move(statement), std::move(text), cache_);
    }

private:
    // On Linux an open file survives its deletion, so without this check a removed store would go
    // on answering from its old contents.
    void rejectMovedStore()
    {
        int moved = 0;
        if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
            throw Error(
                QStringLiteral("O arquivo da loja %1 foi apagado ou substituído durante a conexão.").arg(path_));
    }

    // The one statement of the text, prepared.
    SqliteStatement prepare(const QByteArray& sql)
    {
        int rc = SQLITE_OK;
        const char* tail = nullptr;
        SqliteStatement statement =
            PrepareSqliteStatement(db_.get(), sql.constData(), static_cast<int>(sql.size()), &tail, rc);
        if (rc != SQLITE_OK)
            throw Error(storeMessage(db_.get(), path_));
        if (!statement)
            throw Error(QStringLiteral("O texto da consulta está vazio."));
        rejectFurtherStatements(tail, sql.constData() + sql.size());
        return statement;
    }

    ResultSet run(const QByteArray& sql)
    {
        const SqliteStatement statement = prepare(sql);
        sqlite3_stmt* stmt = statement.get();
        ResultSet result;
        result.columns = describeColumns(stmt);
        const int count = static_cast<int>(result.columns.size());
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<DbValue> row;
            row.reserve(count);
            for (int c = 0; c < count; ++c)
                row.push_back(columnValue(stmt, c, path_));
            result.rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            throw Error(storeMessage(db_.get(), path_));
        return result;
    }

    // Only blanks, comments and semicolons may follow the one statement.
    void rejectFurtherStatements(const char* tail, const char* end)
    {
        while (tail && tail < end) {
            int rc = SQLITE_OK;
            const char* rest = nullptr;
            const SqliteStatement next =
                PrepareSqliteStatement(db_.get(), tail, static_cast<int>(end - tail), &rest, rc);
            if (rc != SQLITE_OK)
                throw Error(sqliteMessage(db_.get()));
            if (next)
                throw Error(QStringLiteral("O texto contém mais de uma instrução; só uma pode ser executada."));
            if (rest == tail)
                break;
            tail = rest;
        }
    }

    QString path_;
    SqliteDatabase db_;
    // Its statements finalized before the connection closes.
    std::shared_ptr<StatementCache> cache_ = std::make_shared<StatementCache>();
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
