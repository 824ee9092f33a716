#pragma once

#include "platform/database/Database.h"

#include <chrono>

namespace nuvexo {

// Opens an existing SQLite store read-only (it is never created) and registers the functions
// that give its statements Oracle's results and errors. Throws Error with SQLite's message.
std::unique_ptr<DbConnection> OpenSqlite(const QString& path);

// The same with another wait for a store that a writer holds locked (2 s above).
std::unique_ptr<DbConnection> OpenSqlite(const QString& path, std::chrono::milliseconds busyTimeout);

} // namespace nuvexo
