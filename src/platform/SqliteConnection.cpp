#include "platform/SqliteConnection.h"

#include "platform/Error.h"
#include "platform/SqliteDateFunctions.h"
#include "platform/SqliteHandles.h"
#include "platform/SqliteOracleFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>
#include <unistd.h>

namespace nuvexo {

namespace {

QString SqliteMessage(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// A WAL store is read through its -shm and -wal files, which a reader must be able to create.
bool IsWalStoreInReadOnlyFolder(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    // Bytes 18 and 19 of the header are the read and write versions: 2 for WAL.
    const bool wal = header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2;
    return wal && ::access(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), W_OK) != 0;
}

// SQLite's own words name neither the store nor what to do about it; the operator gets both, with
// SQLite's text kept for whoever looks after the store.
QString StoreMessage(sqlite3* db, const QString& path)
{
    const QString raw = SqliteMessage(db);
    switch (sqlite3_errcode(db)) {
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
        if (IsWalStoreInReadOnlyFolder(path))
            return QStringLiteral("A loja %1 está no modo WAL e não pode ser lida sem permissão de escrita na "
                                  "sua pasta %2 (%3).")
                .arg(path, QFileInfo(path).absolutePath(), raw);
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

DbValue ColumnValue(sqlite3_stmt* stmt, int column, const QString& path)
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
        db_ = OpenSqliteHandle(name.toUtf8().constData(), SQLITE_OPEN_READONLY, rc);
        if (rc != SQLITE_OK)
            throw Error(db_ ? StoreMessage(db_.get(), path) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_busy_timeout(db_.get(), static_cast<int>(busyTimeout.count()));
        // SQLite opens lazily: reading the schema is what tells a database from any other file.
        const ResultSet tables = Run("SELECT count(*) FROM sqlite_schema WHERE type = 'table'");
        if (std::get<std::int64_t>(tables.rows.at(0).at(0)) == 0)
            throw Error(
                QFileInfo(path).size() == 0
                    ? QStringLiteral("O arquivo %1 não é uma loja: está vazio.").arg(path)
                    : QStringLiteral("O arquivo %1 não é uma loja: é um banco SQLite sem nenhuma tabela.").arg(path));
        RegisterOracleFunctions(db_.get());
        RegisterDateFunctions(db_.get());
    }

    SqlDialect Dialect() const override { return SqlDialect::Sqlite; }

    ResultSet Execute(const QString& sql) override
    {
        // On Linux an open file survives its deletion, so without this check a removed store
        // would go on answering from its old contents.
        int moved = 0;
        if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
            throw Error(
                QStringLiteral("O arquivo da loja %1 foi apagado ou substituído durante a conexão.").arg(path_));
        return Run(sql.toUtf8());
    }

private:
    ResultSet Run(const QByteArray& sql)
    {
        int rc = SQLITE_OK;
        const char* tail = nullptr;
        const SqliteStatement statement =
            PrepareSqliteStatement(db_.get(), sql.constData(), static_cast<int>(sql.size()), &tail, rc);
        if (rc != SQLITE_OK)
            throw Error(StoreMessage(db_.get(), path_));
        if (!statement)
            throw Error(QStringLiteral("O texto da consulta está vazio."));
        RejectFurtherStatements(tail, sql.constData() + sql.size());

        sqlite3_stmt* stmt = statement.get();
        ResultSet result;
        const int count = sqlite3_column_count(stmt);
        for (int c = 0; c < count; ++c) {
            ResultColumn column;
            column.name = QString::fromUtf8(sqlite3_column_name(stmt, c));
            if (const char* declared = sqlite3_column_decltype(stmt, c))
                column.typeName = QString::fromUtf8(declared);
            result.columns.push_back(std::move(column));
        }
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<DbValue> row;
            row.reserve(count);
            for (int c = 0; c < count; ++c)
                row.push_back(ColumnValue(stmt, c, path_));
            result.rows.push_back(std::move(row));
        }
        if (rc != SQLITE_DONE)
            throw Error(StoreMessage(db_.get(), path_));
        return result;
    }

    // Only blanks, comments and semicolons may follow the one statement.
    void RejectFurtherStatements(const char* tail, const char* end)
    {
        while (tail && tail < end) {
            int rc = SQLITE_OK;
            const char* rest = nullptr;
            const SqliteStatement next =
                PrepareSqliteStatement(db_.get(), tail, static_cast<int>(end - tail), &rest, rc);
            if (rc != SQLITE_OK)
                throw Error(SqliteMessage(db_.get()));
            if (next)
                throw Error(QStringLiteral("O texto contém mais de uma instrução; só uma pode ser executada."));
            if (rest == tail)
                break;
            tail = rest;
        }
    }

    QString path_;
    SqliteDatabase db_;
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
