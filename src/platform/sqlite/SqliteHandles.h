#pragma once

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace nuvexo {

// The one owner of SQLite's handles: a connection is closed and a statement finalised when its
// pointer goes, on every way out.
struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept;
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
};
using SqliteDatabase = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// sqlite3_open_v2 into an owned handle; SQLite hands out a handle (to read the error from) also
// when the open fails, so the result is owned either way. rc receives SQLite's result code.
SqliteDatabase OpenSqliteHandle(const char* name, int flags, int& rc);

// sqlite3_prepare_v2 of one statement into an owned handle (null for a text without one); tail
// receives the rest of the text. rc receives SQLite's result code.
SqliteStatement PrepareSqliteStatement(sqlite3* db, const char* sql, int bytes, const char** tail, int& rc);

} // namespace nuvexo
