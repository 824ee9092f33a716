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

// One DATA value of QXPEDCECF, as text, that NVX_DATE_JD does not read as a date (an empty text
// and NULL are no date at all, not a date in another form); no row when every date reads.
QStringList UnreadableDateSqlite();

} // namespace nuvexo::sql
