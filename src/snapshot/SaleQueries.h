#pragma once

#include "platform/database/Database.h"

#include <QString>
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

// The condition, for a SQLite text, that the header under alias is dated on day (a SQL
// expression of its 'YYYY-MM-DD'): NVX_DATE_JD(alias.DATA) = julianday(day). The ranges it puts
// before the function take in every value that the function reads as that day's midnight (the
// Julian day as a number or as its text, 'YYYY-MM-DD' with or without a time), so that SQLite
// seeks them in the DATA index instead of reading the whole history through the function.
QString DatedOnSqlite(const QString& alias, const QString& day);

// The parts that the day's SQLite cost-rule text and the period's cost-rule statements compute
// alike, in the dialect's arithmetic: Oracle's own operators, or the SQLite driver's exact ORA_
// functions. The cost by rule of FIN and REAL: base plus the state tax, the commission and the
// federal tax on the price. MARGEM_VENDA: the margin on the price, rounded to two places, in
// percent, as text followed by '%'.
QString WithCostAddition(SqlDialect dialect, const QString& base);
QString SaleMargin(SqlDialect dialect);

// One DATA value of QXPEDCECF, as text, that NVX_DATE_JD does not read as a date (an empty text
// and NULL are no date at all, not a date in another form); no row when every date reads.
QStringList UnreadableDateSqlite();

} // namespace nuvexo::sql
