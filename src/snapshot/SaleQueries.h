#pragma once

#include <QStringList>

namespace nuvexo::sql {

// The five sale statements, line by line, as the store's Oracle database runs them, and
// beside each a SQLite text that returns the same columns, rows, order, values and errors.
QStringList HeaderOracle();
QStringList HeaderSqlite();
QStringList ReceivablesOracle();
QStringList ReceivablesSqlite();
QStringList CostRulesOracle();
QStringList CostRulesSqlite();
QStringList ItemsOracle();
QStringList ItemsSqlite();
QStringList BasketOracle();
QStringList BasketSqlite();

} // namespace nuvexo::sql
