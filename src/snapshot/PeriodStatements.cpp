#include "snapshot/PeriodStatements.h"

#include "platform/system/Error.h"
#include "snapshot/SaleQueries.h"

#include <QStringList>
#include <functional>

namespace nuvexo::sql {

namespace {

// How the five statements write today, and what a chosen day takes its place.
const QString kOracleToday = QStringLiteral("TRUNC(SYSDATE)");
const QString kOracleDay = QStringLiteral("TO_DATE(:DIA, 'YYYY-MM-DD')");
const QString kSqliteToday = QStringLiteral("date('now', 'localtime')");
const QString kSqliteDay = QStringLiteral(":DIA");

bool isOracle(SqlDialect dialect)
{
    return dialect == SqlDialect::Oracle;
}

// "A.X AS X" for each column, one a line, each followed by a comma.
QString columnsOf(const char* alias, std::initializer_list<const char*> names)
{
    QString text;
    for (const char* name : names)
        text += QStringLiteral("       %1.%2 AS %2,\n").arg(QLatin1String(alias), QLatin1String(name));
    return text;
}

// The sales the statements read, as VENDAS(NUMPEDECF), a number once or more.
QString scopeOf(SqlDialect dialect, SaleScope scope)
{
    if (scope == SaleScope::OneSale)
        return QStringLiteral("WITH VENDAS AS (SELECT H.NUMPEDECF AS NUMPEDECF\n"
                              "                  FROM QXPEDCECF H\n"
                              "                 WHERE H.NUMPEDECF = :NUMPEDECF)\n");
    const QString dated =
        isOracle(dialect)
            ? QStringLiteral(
                  "H.\"DATA\" >= TO_DATE(:DE, 'YYYY-MM-DD') AND H.\"DATA\" < TO_DATE(:ATE, 'YYYY-MM-DD') + 1")
            : QStringLiteral("%1 >= julianday(:DE) AND %1 < julianday(:ATE, '+1 day')")
                  .arg(SqliteRowDay(QStringLiteral("H.DATA")));
    // SQLite's % keeps the dividend's sign; the sum keeps a negative number's part in range.
    const QString part =
        isOracle(dialect) ? QStringLiteral("MOD(MOD(TRUNC(H.NUMPEDECF / :BLOCO), :PARTES) + :PARTES, :PARTES) = :PARTE")
                          : QStringLiteral("((H.NUMPEDECF / :BLOCO) % :PARTES + :PARTES) % :PARTES = :PARTE");
    return QStringLiteral("WITH VENDAS AS (SELECT H.NUMPEDECF AS NUMPEDECF\n"
                          "                  FROM QXPEDCECF H\n"
                          "                 WHERE %1\n"
                          "                   AND %2)\n")
        .arg(dated, part);
}

// The rows of one table that belong to the sales read, numbered within their sale in table order.
QString rowsOfSales(SqlDialect dialect, SaleScope scope, const char* table, const char* alias, const QString& columns)
{
    const QString a = QLatin1String(alias);
    const QString numbering = QStringLiteral("ROW_NUMBER() OVER (PARTITION BY %1.NUMPEDECF ORDER BY %1.ROWID)").arg(a);
    QString text = scopeOf(dialect, scope);
    text += QStringLiteral("SELECT %1.NUMPEDECF AS NUMPEDECF,\n").arg(a);
    text += QStringLiteral("       %1 AS ID,\n       %1 AS DADOSID,\n").arg(numbering);
    text += columns;
    text.chop(2); // the last column's comma and line break
    text += QStringLiteral("\n  FROM %1 %2\n").arg(QLatin1String(table), a);
    text += QStringLiteral(" WHERE %1.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)\n").arg(a);
    text += QStringLiteral(" ORDER BY %1.NUMPEDECF, %1.ROWID").arg(a);
    return text;
}

// One cost by rule, as the cost-rule statement computes it, with the sale's own basket rows. Oracle
// runs the statement's own subqueries. SQLite reads the same bases through two joins, the basket sum
// of each sale (K) and the stock rows of each branch and product (S), instead of four subqueries per
// item; ORA_SINGLE still refuses a second stock row, where the statement would use one.
QString costByRule(SqlDialect d, const char* stockColumn, const char* name, bool withAddition)
{
    const QString column = QLatin1String(stockColumn);
    QString base;
    if (isOracle(d))
        base = QStringLiteral("CASE WHEN P.TIPOMERC IN ('CB', 'KT') THEN\n"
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
                              "       END")
                   .arg(column);
    else
        base = QStringLiteral("CASE WHEN P.TIPOMERC IN ('CB', 'KT') THEN K.%1\n"
                              "         ELSE ORA_SINGLE(S.ROWS_FOUND, S.%1)\n"
                              "       END")
                   .arg(column);
    if (withAddition)
        base = WithCostAddition(d, base);
    return QStringLiteral("       %1 AS %2,\n").arg(base, QLatin1String(name));
}

// Each sale's identity among the header rows H that match the condition: its number, and the
// coupon, till and ISO day of its row of the greatest coupon (the first in the table among equals).
QString identityOf(SqlDialect dialect, const QString& condition)
{
    const QString isoDay = isOracle(dialect) ? QStringLiteral("TO_CHAR(H.\"DATA\", 'YYYY-MM-DD')")
                                             : QStringLiteral("date(%1)").arg(SqliteRowDay(QStringLiteral("H.DATA")));
    return QStringLiteral("SELECT N.NUMPEDECF AS NUMPEDECF,\n"
                          "       N.NUMCUPOM AS NUMCUPOM,\n"
                          "       N.NUMCAIXAFISCAL AS NUMCAIXAFISCAL,\n"
                          "       N.DATA AS DATA\n"
                          "  FROM (SELECT H.NUMPEDECF AS NUMPEDECF,\n"
                          "               H.NUMCUPOM AS NUMCUPOM,\n"
                          "               H.NUMCAIXAFISCAL AS NUMCAIXAFISCAL,\n"
                          "               %1 AS DATA,\n"
                          "               ROW_NUMBER() OVER (PARTITION BY H.NUMPEDECF\n"
                          "                                  ORDER BY H.NUMCUPOM DESC NULLS LAST, H.ROWID) AS R\n"
                          "          FROM QXPEDCECF H\n"
                          "         WHERE %2) N\n"
                          " WHERE N.R = 1\n"
                          " ORDER BY N.NUMPEDECF")
        .arg(isoDay, condition);
}

} // namespace

QString SqliteRowDay(const QString& column)
{
    return QStringLiteral("NVX_DATE_JD(%1)").arg(column);
}

QString SaleIdentityStatement(SqlDialect dialect, SaleScope scope)
{
    return scopeOf(dialect, scope) +
           identityOf(dialect, QStringLiteral("H.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)"));
}

QString SaleHeaderStatement(SqlDialect dialect, SaleScope scope)
{
    return rowsOfSales(dialect, scope, "QXPEDCECF", "P",
                       columnsOf("P", {"VLTOTAL", "VLTABELA", "VLATEND", "VLCUSTOFIN", "VLCUSTOREAL", "VLCUSTOREP",
                                       "VLCUSTOCONT", "NUMITENS", "VLSUBTOTAL", "VLDESCONTO", "NUMCAIXAFISCAL"}));
}

QString SaleItemsStatement(SqlDialect dialect, SaleScope scope)
{
    return rowsOfSales(dialect, scope, "QXPEDIECF", "I",
                       columnsOf("I", {"NUMSEQ", "CODPROD", "VLCUSTOFIN", "VLCUSTOREAL", "VLCUSTOREP", "VLCUSTOCONT",
                                       "VLSUBTOTITEM", "QT", "PVENDA", "PTABELA", "PORIGINAL", "PERDESC"}));
}

QString SaleBasketStatement(SqlDialect dialect, SaleScope scope)
{
    return rowsOfSales(dialect, scope, "QXPEDIECFCESTA", "IC",
                       columnsOf("IC", {"NUMSEQ", "CODPROD", "CODPRODMP", "VLCUSTOFIN", "VLCUSTOREAL", "VLCUSTOREP",
                                        "VLCUSTOCONT", "QTMP", "PVENDA", "PTABELA", "VLSUBTOTITEM"}));
}

// The outer join repeats an item once for every basket row, of any sale, whose component is its
// product; an item whose product is missing from QXPRODUT yields no row.
QString SaleCostRulesStatement(SqlDialect dialect, SaleScope scope)
{
    QString text = scopeOf(dialect, scope);
    text += QStringLiteral("SELECT I.NUMPEDECF AS NUMPEDECF,\n");
    text += columnsOf("P", {"CODPROD", "TIPOMERC"});
    text += QStringLiteral("       I.PVENDA AS PRECO,\n");
    text += QStringLiteral("       %1 AS MARGEM_VENDA,\n").arg(SaleMargin(dialect));
    text += QStringLiteral("       I.CUSTOFINEST AS CUSTO_COMPRA,\n"
                           "       I.CODICMTAB AS IMP_EST,\n"
                           "       I.PERCOM AS COMISSAO,\n"
                           "       I.TXVENDA AS IMP_FED,\n"
                           "       I.VLCUSTOFIN AS CMV_FIN_ROTINA,\n");
    text += costByRule(dialect, "CUSTOFIN", "CMV_FIN", true);
    text += QStringLiteral("       I.VLCUSTOREAL AS CMV_REAL_ROTINA,\n");
    text += costByRule(dialect, "CUSTOREAL", "CMV_REAL", true);
    text += QStringLiteral("       I.VLCUSTOREP AS CMV_REP_ROTINA,\n");
    text += costByRule(dialect, "CUSTOREP", "CMV_REP", false);
    text += QStringLiteral("       I.VLCUSTOCONT AS CMV_CONT_ROTINA,\n");
    text += costByRule(dialect, "CUSTOCONT", "CMV_CONT", false);
    text.chop(2);
    text += QStringLiteral("\n  FROM QXPEDIECF I\n"
                           "  JOIN QXPRODUT P ON P.CODPROD = I.CODPROD\n"
                           "  LEFT JOIN QXPEDIECFCESTA C ON C.CODPRODMP = P.CODPROD\n");
    if (!isOracle(dialect))
        text += QStringLiteral(
            "  LEFT JOIN (SELECT CESTA.NUMPEDECF AS NUMPEDECF,\n"
            "                    ORA_SUM(E.CUSTOFIN) AS CUSTOFIN, ORA_SUM(E.CUSTOREAL) AS CUSTOREAL,\n"
            "                    ORA_SUM(E.CUSTOREP) AS CUSTOREP, ORA_SUM(E.CUSTOCONT) AS CUSTOCONT\n"
            "               FROM QXPEDIECFCESTA CESTA\n"
            "               JOIN QXEST E ON E.CODFILIAL = CESTA.CODFILIAL AND E.CODPROD = CESTA.CODPRODMP\n"
            "              WHERE CESTA.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)\n"
            "              GROUP BY CESTA.NUMPEDECF) K ON K.NUMPEDECF = I.NUMPEDECF\n"
            "  LEFT JOIN (SELECT E.CODFILIAL AS CODFILIAL, E.CODPROD AS CODPROD, COUNT(*) AS ROWS_FOUND,\n"
            "                    MAX(E.CUSTOFIN) AS CUSTOFIN, MAX(E.CUSTOREAL) AS CUSTOREAL,\n"
            "                    MAX(E.CUSTOREP) AS CUSTOREP, MAX(E.CUSTOCONT) AS CUSTOCONT\n"
            "               FROM QXEST E\n"
            "              GROUP BY E.CODFILIAL, E.CODPROD) S ON S.CODFILIAL = I.CODFILIAL AND S.CODPROD = "
            "I.CODPROD\n");
    text += QStringLiteral(" WHERE I.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)\n"
                           " ORDER BY I.NUMPEDECF, I.ROWID, P.ROWID, C.ROWID");
    return text;
}

QString SaleReceivablesStatement(SqlDialect dialect, SaleScope scope)
{
    QString text = scopeOf(dialect, scope);
    text.chop(1);
    text += QStringLiteral(",\n"
                           "CUPONS AS (SELECT H.NUMPEDECF AS NUMPEDECF, MAX(H.NUMCUPOM) AS NUMCUPOM\n"
                           "             FROM QXPEDCECF H\n"
                           "            WHERE H.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)\n"
                           "            GROUP BY H.NUMPEDECF)\n"
                           "SELECT C.NUMPEDECF AS NUMPEDECF,\n"
                           "       '1' AS ID,\n"
                           "       '1' AS DADOSID,\n"
                           "       %1(R.VALOR) AS VALOR\n"
                           "  FROM CUPONS C\n"
                           "  LEFT JOIN QXPRESTECF R ON R.DUPLIC = C.NUMCUPOM\n"
                           " GROUP BY C.NUMPEDECF\n"
                           " ORDER BY C.NUMPEDECF")
                .arg(isOracle(dialect) ? QStringLiteral("SUM") : QStringLiteral("ORA_SUM"));
    return text;
}

QString LatestSaleIdentityStatement(SqlDialect dialect, bool today)
{
    std::function<QString(const char*)> dated; // an alias's row of that day
    if (isOracle(dialect)) {
        const QString day = today ? kOracleToday : kOracleDay;
        dated = [day](const char* alias) { return QStringLiteral("%1.\"DATA\" = %2").arg(QLatin1String(alias), day); };
    } else {
        const QString day = today ? kSqliteToday : kSqliteDay;
        dated = [day](const char* alias) { return DatedOnSqlite(QLatin1String(alias), day); };
    }
    return identityOf(dialect, QStringLiteral("%1\n"
                                              "           AND H.NUMPEDECF = (SELECT MAX(M.NUMPEDECF)\n"
                                              "                                FROM QXPEDCECF M\n"
                                              "                               WHERE %2)")
                                   .arg(dated("H"), dated("M")));
}

QString ForDay(SqlDialect dialect, const QString& todayText)
{
    QString text = todayText;
    if (isOracle(dialect))
        text.replace(kOracleToday, kOracleDay);
    else
        text.replace(kSqliteToday, kSqliteDay);
    if (text == todayText)
        throw Error(QStringLiteral("Uma consulta da venda não diz onde lê a data de hoje."));
    return text;
}

} // namespace nuvexo::sql
