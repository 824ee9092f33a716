// A loadable SQLite extension that registers the driver's ORA_ and date functions, so that the sqlite3
// shell runs the sale statements exactly as Nuvexo sends them (".load" it after each ".open").
#include "platform/sqlite/SqliteDateFunctions.h"
#include "platform/sqlite/SqliteOracleFunctions.h"
#include "platform/system/Error.h"

#include <sqlite3.h>

extern "C" __attribute__((visibility("default"))) int sqlite3_extension_init(sqlite3* db, char** error, const void*)
{
    try {
        nuvexo::RegisterOracleFunctions(db);
        nuvexo::RegisterDateFunctions(db);
        return SQLITE_OK;
    } catch (const nuvexo::Error& failure) {
        if (error)
            *error = sqlite3_mprintf("%s", failure.what());
        return SQLITE_ERROR;
    }
}
