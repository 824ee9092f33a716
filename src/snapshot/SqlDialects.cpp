// What the sale statements write differently on each database, one table per dialect.
#include "snapshot/SqlDialects.h"

#include "platform/system/Error.h"
#include "snapshot/PeriodStatements.h"
#include "snapshot/SaleQueries.h"

namespace nuvexo::sql {

namespace {

QString oracleDatedOn(const QString& alias, const QString& day)
{
    return QStringLiteral("%1.\"DATA\" = %2").arg(alias, day);
}

// A header H dated from DE to ATE on SQLite, as three conditions. The exact test is the row's
// day; before it, each puts a range of DATA that an index can serve, and the three ranges together
// keep every row the exact test keeps, whatever DATA's declared type makes of their bounds: a
// number from the first day's Julian day on; a Julian day number written as digits; a text that
// begins with a day of the period or with the day before it, whose last moment rounds to the first
// day's midnight. The last day's Julian day plus one: julianday(:ATE, '+1 day') is null for
// 9999-12-31.
QStringList sqlitePeriodDays()
{
    const QString day = QStringLiteral("\n                   AND %1 >= julianday(:DE) AND %1 < julianday(:ATE) + 1")
                            .arg(SqliteRowDay(QStringLiteral("H.DATA")));
    return {QStringLiteral("H.DATA >= julianday(:DE) AND H.DATA < julianday(:ATE) + 1") + day,
            QStringLiteral("H.DATA >= printf('%d', julianday(:DE)) AND H.DATA < printf('%d', julianday(:ATE) + 2)") +
                day,
            QStringLiteral("H.DATA >= date(:DE, '-1 day') AND H.DATA < :ATE || 'U'") + day};
}

QStringList noStatement()
{
    return {};
}

DialectTexts oracleTexts()
{
    return {
        .dialect = SqlDialect::Oracle,
        .header = HeaderOracle,
        .receivables = ReceivablesOracle,
        .costRules = CostRulesOracle,
        .items = ItemsOracle,
        .basket = BasketOracle,
        .unreadableDate = noStatement,
        .add = QStringLiteral("(%1 + %2)"),
        .times = QStringLiteral("(%1 * %2)"),
        .divide = QStringLiteral("(%1 / %2)"),
        .sum = QStringLiteral("SUM"),
        .exactText = QStringLiteral("TO_CHAR(%1, 'TM9')"),
        .saleMargin = QStringLiteral("(ROUND((I.PVENDA - I.VLCUSTOFIN) / I.PVENDA, 2) * 100) || '%'"),
        .today = QStringLiteral("TRUNC(SYSDATE)"),
        .chosenDay = QStringLiteral("TO_DATE(:DIA, 'YYYY-MM-DD')"),
        .datedOn = oracleDatedOn,
        .isoDay = QStringLiteral("TO_CHAR(H.\"DATA\", 'YYYY-MM-DD')"),
        // The last day ends at its last second (Oracle's dates stop at seconds): the day after
        // 9999-12-31 is past the last date Oracle writes.
        .periodDays = {QStringLiteral("H.\"DATA\" >= TO_DATE(:DE, 'YYYY-MM-DD')\n"
                                      "                   AND H.\"DATA\" <= TO_DATE(:ATE || ' 23:59:59', "
                                      "'YYYY-MM-DD HH24:MI:SS')")},
        .periodPart = QStringLiteral("MOD(MOD(TRUNC(H.NUMPEDECF / :BLOCO), :PARTES) + :PARTES, :PARTES) = :PARTE"),
        // DATA is a date or null.
        .undated = QStringLiteral("H.\"DATA\" IS NULL"),
        .integerNumber = QStringLiteral("NUMPEDECF = TRUNC(NUMPEDECF) AND ABS(NUMPEDECF) <= 9223372036854775807"),
        .dataAsText = QStringLiteral("CAST(NULL AS VARCHAR2(1)) AS DATA,\n       'null' AS TIPO"),
        // Oracle runs the statement's own subqueries.
        .costByRule = QStringLiteral("CASE WHEN P.TIPOMERC IN ('CB', 'KT') THEN\n"
                                     "          (SELECT SUM(E.%1)\n"
                                     "             FROM QXEST E\n"
                                     "             JOIN QXPEDIECFCESTA CESTA\n"
                                     "               ON E.CODFILIAL = CESTA.CODFILIAL\n"
                                     "              AND E.CODPROD = CESTA.CODPRODMP\n"
                                     "            WHERE CESTA.NUMPEDECF = I.NUMPEDECF)\n"
                                     "         ELSE\n"
                                     "          (SELECT S.%1\n"
                                     "             FROM QXEST S\n"
                                     "            WHERE S.CODFILIAL = I.CODFILIAL\n"
                                     "              AND S.CODPROD = I.CODPROD)\n"
                                     "       END"),
        .basketSumsJoin = {},
        .stockRowsJoin = {},
    };
}

DialectTexts sqliteTexts()
{
    return {
        .dialect = SqlDialect::Sqlite,
        .header = HeaderSqlite,
        .receivables = ReceivablesSqlite,
        .costRules = CostRulesSqlite,
        .items = ItemsSqlite,
        .basket = BasketSqlite,
        .unreadableDate = UnreadableDateSqlite,
        .add = QStringLiteral("ORA_ADD(%1, %2)"),
        .times = QStringLiteral("ORA_MUL(%1, %2)"),
        .divide = QStringLiteral("ORA_DIV(%1, %2)"),
        .sum = QStringLiteral("ORA_SUM"),
        .exactText = QStringLiteral("ORA_EXACT_TEXT(%1)"),
        // Oracle's NULL || '%' is '%', hence the IFNULL.
        .saleMargin = QStringLiteral("IFNULL(ORA_TO_CHAR(ORA_MUL(ORA_ROUND(ORA_DIV(ORA_SUB(I.PVENDA, I.VLCUSTOFIN), "
                                     "I.PVENDA), 2), 100)), '') || '%'"),
        .today = QStringLiteral("date('now', 'localtime')"),
        .chosenDay = QStringLiteral(":DIA"),
        .datedOn = DatedOnSqlite,
        .isoDay = QStringLiteral("date(%1)").arg(SqliteRowDay(QStringLiteral("H.DATA"))),
        .periodDays = sqlitePeriodDays(),
        // SQLite's % keeps the dividend's sign; the sum keeps a negative number's part in range.
        .periodPart = QStringLiteral("((H.NUMPEDECF / :BLOCO) % :PARTES + :PARTES) % :PARTES = :PARTE"),
        // A copy may hold anything in DATA.
        .undated = QStringLiteral("%1 IS NULL").arg(SqliteRowDay(QStringLiteral("H.DATA"))),
        .integerNumber = QStringLiteral("typeof(NUMPEDECF) = 'integer'"),
        .dataAsText = QStringLiteral("CASE WHEN typeof(H.DATA) <> 'blob' THEN CAST(H.DATA AS TEXT) END AS DATA,\n"
                                     "       typeof(H.DATA) AS TIPO"),
        // The window function was most of those statements' work here.
        .readerNumbersRows = true,
        // The same bases read through two joins, the basket sum of each sale (K) and the stock rows
        // of each branch and product (S), instead of four subqueries per item; ORA_SINGLE still
        // refuses a second stock row, where the statement would use one.
        .costByRule = QStringLiteral("CASE WHEN P.TIPOMERC IN ('CB', 'KT') THEN K.%1\n"
                                     "         ELSE ORA_SINGLE(S.ROWS_FOUND, S.%1)\n"
                                     "       END"),
        .basketSumsJoin = QStringLiteral(
            "  LEFT JOIN (SELECT CESTA.NUMPEDECF AS NUMPEDECF,\n"
            "                    ORA_SUM(E.CUSTOFIN) AS CUSTOFIN, ORA_SUM(E.CUSTOREAL) AS CUSTOREAL,\n"
            "                    ORA_SUM(E.CUSTOREP) AS CUSTOREP, ORA_SUM(E.CUSTOCONT) AS CUSTOCONT\n"
            "               FROM QXPEDIECFCESTA CESTA\n"
            "               JOIN QXEST E ON E.CODFILIAL = CESTA.CODFILIAL AND E.CODPROD = CESTA.CODPRODMP\n"
            "              WHERE CESTA.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)\n"
            "              GROUP BY CESTA.NUMPEDECF) K ON K.NUMPEDECF = I.NUMPEDECF\n"),
        .stockRowsJoin = QStringLiteral(
            "  LEFT JOIN (SELECT E.CODFILIAL AS CODFILIAL, E.CODPROD AS CODPROD, COUNT(*) AS ROWS_FOUND,\n"
            "                    MAX(E.CUSTOFIN) AS CUSTOFIN, MAX(E.CUSTOREAL) AS CUSTOREAL,\n"
            "                    MAX(E.CUSTOREP) AS CUSTOREP, MAX(E.CUSTOCONT) AS CUSTOCONT\n"
            "               FROM QXEST E\n"
            "              GROUP BY E.CODFILIAL, E.CODPROD) S ON S.CODFILIAL = I.CODFILIAL AND S.CODPROD = "
            "I.CODPROD\n"),
    };
}

const std::vector<DialectTexts>& dialects()
{
    static const std::vector<DialectTexts> all{oracleTexts(), sqliteTexts()};
    return all;
}

} // namespace

const DialectTexts& TextsOf(SqlDialect dialect)
{
    for (const DialectTexts& texts : dialects())
        if (texts.dialect == dialect)
            return texts;
    throw Error(QStringLiteral("As consultas da venda não têm texto para o banco de dados conectado."));
}

QueryTexts StatementTexts(QStringList (*DialectTexts::*statement)())
{
    QueryTexts texts;
    for (const DialectTexts& dialect : dialects())
        texts.push_back({dialect.dialect, (dialect.*statement)()});
    return texts;
}

} // namespace nuvexo::sql
