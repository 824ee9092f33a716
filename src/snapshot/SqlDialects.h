#pragma once

#include "platform/session/DbSession.h"

#include <QString>
#include <QStringList>

namespace nuvexo::sql {

// Everything the sale statements write differently on each database, one table per dialect, so
// that a statement is built once from its parts and a third database is one table more. Patterns
// take their operands as %1 and %2.
struct DialectTexts {
    SqlDialect dialect;

    // The five sale statements over the latest sale of today, line by line.
    QStringList (*header)();
    QStringList (*receivables)();
    QStringList (*costRules)();
    QStringList (*items)();
    QStringList (*basket)();
    // A statement that gives one stored date the dialect's date functions cannot read, where the
    // store's dates are kept in more than one form; none where the database has one date type.
    QStringList (*unreadableDate)();

    // Exact decimal arithmetic: Oracle's own operators, or the SQLite driver's ORA_ functions.
    QString add, times, divide, sum;
    // An exact decimal %1 as the text of all its digits, which a double would round.
    QString exactText;
    // MARGEM_VENDA: the margin on the price, rounded to two places, in percent, as text followed by '%'.
    QString saleMargin;

    // How the five statements write today, and what a chosen day (bound as DIA) takes its place.
    QString today, chosenDay;
    // The condition that the header under alias %1 is dated on day %2.
    QString (*datedOn)(const QString& alias, const QString& day);
    // A header H's day as 'YYYY-MM-DD'.
    QString isoDay;

    // The period's conditions on a header H: dated from DE to ATE, both days whole, as one or more
    // conditions that together keep the period's rows (a row may pass more than one); and in the
    // blocks of BLOCO sale numbers of part PARTE of PARTES.
    QStringList periodDays;
    QString periodPart;
    // For the rows a period cannot place: a header H whose DATA is no date; an integer NUMPEDECF;
    // and DATA as text (null for a null or a binary value) with TIPO, the value's type.
    QString undated, integerNumber, dataAsText;
    // Whether the reader of a period's header, item and basket rows counts their numbers ID and
    // DADOSID within each sale (the rows come in that order) instead of the statement.
    bool readerNumbersRows = false;

    // The cost by rule of stock column %1, before any addition, for an item I of product P; and the
    // joins after the cost-rule statement's own that it reads: the sale's basket sums (K) and the
    // stock rows of each branch and product (S).
    QString costByRule, basketSumsJoin, stockRowsJoin;
};

// The table of a dialect; throws Error for a dialect without one.
const DialectTexts& TextsOf(SqlDialect dialect);

// Every dialect's text of one sale statement, for a Query.
QueryTexts StatementTexts(QStringList (*DialectTexts::*statement)());

} // namespace nuvexo::sql
