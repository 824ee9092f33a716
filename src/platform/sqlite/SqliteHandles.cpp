// Owns SQLite's connection and statement handles, so that each is closed on every way out.
#include "platform/sqlite/SqliteHandles.h"

#include <sqlite3.h>

namespace nuvexo {

void SqliteCloser::operator()(sqlite3* db) const noexcept
{
    // Every statement is owned as well and gone first, so the close never stays pending.
    sqlite3_close(db);
}

void SqliteFinalizer::operator()(sqlite3_stmt* statement) const noexcept
{
    sqlite3_finalize(statement);
}

SqliteDatabase OpenSqliteHandle(const char* name, int flags, int& rc)
{
    // SQLite counts its memory under one mutex of the process, taken at every allocation, which
    // the parallel jobs' sessions then wait on in turn; nothing here reads those counts. The call
    // takes effect only before SQLite's first use, so it is made before the first handle opens.
    static const int unmetered = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)unmetered;
    sqlite3* db = nullptr;
    rc = sqlite3_open_v2(name, &db, flags, nullptr);
    return SqliteDatabase(db);
}

SqliteStatement PrepareSqliteStatement(sqlite3* db, const char* sql, int bytes, const char** tail, int& rc)
{
    sqlite3_stmt* statement = nullptr;
    rc = sqlite3_prepare_v2(db, sql, bytes, &statement, tail);
    return SqliteStatement(statement);
}

} // namespace nuvexo
