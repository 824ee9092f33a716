#pragma once

#include "platform/Database.h"

namespace nuvexo {

// Opens an existing SQLite store read-only (it is never created) and registers the functions
// that give its statements Oracle's results and errors. Throws Error with SQLite's message.
std::unique_ptr<DbConnection> OpenSqlite(const QString& path);

} // namespace nuvexo
