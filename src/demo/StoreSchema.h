#pragma once

#include <QString>

struct sqlite3;

namespace nuvexo::demo {

// The six tables of a store's sales database with the columns Nuvexo reads (and a product
// description), and the indexes that keep the five sale queries fast on a large store.
QString StoreSchemaSql();

// Creates the tables and indexes in an open, empty database; throws nuvexo::Error.
void CreateStoreSchema(sqlite3* db);

} // namespace nuvexo::demo
