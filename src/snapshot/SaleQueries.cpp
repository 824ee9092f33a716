// The five sale statements as Oracle runs them, and beside each a SQLite text that gives the same rows and errors.
#include "snapshot/SaleQueries.h"

#include "snapshot/SqlDialects.h"

#include <QString>

namespace nuvexo::sql {

namespace {

// A SQLite text written as one raw literal, cut into the lines the query joins with CR LF.
QStringList lines(const QString& text)
{
    QStringList result = text.split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.first().isEmpty())
        result.removeFirst();
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// Today's headers under the alias.
QString datedToday(const char* alias)
{
    return DatedOnSqlite(QLatin1String(alias), TextsOf(SqlDialect::Sqlite).today);
}

QString add(SqlDialect d, const QString& a, const QString& b)
{
    return TextsOf(d).add.arg(a, b);
}
QString percentOfPrice(SqlDialect d, const char* column)
{
    const DialectTexts& texts = TextsOf(d);
    return texts.times.arg(texts.divide.arg(QStringLiteral("I.") + QLatin1String(column), QStringLiteral("100")),
                           QStringLiteral("I.PVENDA"));
}

} // namespace

QString WithCostAddition(SqlDialect d, const QString& base)
{
    return add(
        d, QStringLiteral("(%1)").arg(base),
        add(d, add(d, percentOfPrice(d, "CODICMTAB"), percentOfPrice(d, "PERCOM")), percentOfPrice(d, "TXVENDA")));
}

QString SaleMargin(SqlDialect d)
{
    return TextsOf(d).saleMargin;
}

QString DatedOnSqlite(const QString& alias, const QString& day)
{
    // The ranges begin where a text that rounds to the day's midnight may: a Julian day number of
    // many digits just below it, a moment in the last millisecond of the day before. Their bounds
    // are no numbers, so that a DATA of numeric type compares them as texts.
    return QStringLiteral("(%1.DATA = julianday(%2)\n"
                          "         OR %1.DATA > printf('%d.4-', julianday(%2))\n"
                          "        AND %1.DATA < printf('%d.5:', julianday(%2))\n"
                          "         OR %1.DATA >= date(%2, '-1 day') || ' 23:59:59.999'\n"
                          "        AND %1.DATA < %2 || 'U')\n"
                          "    AND NVX_DATE_JD(%1.DATA) = julianday(%2)")
        .arg(alias, day);
}

// The Oracle texts run on the store's database exactly as written here, comments and trailing
// blanks included; the cost-rule statement is put together from the parts it repeats for each
// cost kind, line for line.

QStringList HeaderOracle()
{
    return {
        QStringLiteral("SELECT ROWNUM as ID,"),
        QStringLiteral("       ROWNUM as DADOSID, "),
        QStringLiteral("       P.VLTOTAL,"),
        QStringLiteral("       P.VLTABELA,"),
        QStringLiteral("       P.VLATEND,"),
        QStringLiteral("       P.VLCUSTOFIN,"),
        QStringLiteral("       P.VLCUSTOREAL,"),
        QStringLiteral("       P.VLCUSTOREP,"),
        QStringLiteral("       P.VLCUSTOCONT,"),
        QStringLiteral("       P.NUMITENS,"),
        QStringLiteral("       P.VLSUBTOTAL,"),
        QStringLiteral("       P.VLDESCONTO,"),
        QStringLiteral("       P.NUMCAIXAFISCAL     "),
        QStringLiteral("  FROM QXPEDCECF P"),
        QStringLiteral(" WHERE P.\"DATA\" = TRUNC(SYSDATE)"),
        QStringLiteral("   AND NUMPEDECF = (SELECT MAX(P.NUMPEDECF)"),
        QStringLiteral("                     FROM QXPEDCECF P"),
        QStringLiteral("                    WHERE P.\"DATA\" = TRUNC(SYSDATE))"),
    };
}

QStringList ReceivablesOracle()
{
    return {
        QStringLiteral("SELECT '1' AS ID,"),
        QStringLiteral("       '1' AS DADOSID,"),
        QStringLiteral("       SUM(VALOR) AS VALOR"),
        QStringLiteral("  FROM QXPRESTECF"),
        QStringLiteral(" WHERE DUPLIC = (SELECT MAX(P.NUMCUPOM)"),
        QStringLiteral("                   FROM QXPEDCECF P"),
        QStringLiteral("                  WHERE P.\"DATA\" = TRUNC(SYSDATE))"),
    };
}

QStringList ItemsOracle()
{
    return {
        QStringLiteral("SELECT ROWNUM as ID,"),
        QStringLiteral("       ROWNUM as DADOSID,"),
        QStringLiteral("       I.NUMSEQ,"),
        QStringLiteral("       I.CODPROD,"),
        QStringLiteral("       I.VLCUSTOFIN,"),
        QStringLiteral("       I.VLCUSTOREAL,"),
        QStringLiteral("       I.VLCUSTOREP,"),
        QStringLiteral("       I.VLCUSTOCONT,"),
        QStringLiteral("       I.VLSUBTOTITEM,"),
        QStringLiteral("       I.QT,"),
        QStringLiteral("       I.PVENDA,"),
        QStringLiteral("       I.PTABELA,"),
        QStringLiteral("       I.PORIGINAL,"),
        QStringLiteral("       I.PERDESC"),
        QStringLiteral("  FROM QXPEDIECF I"),
        QStringLiteral(" WHERE NUMPEDECF ="),
        QStringLiteral("       (SELECT MAX(NUMPEDECF) FROM QXPEDCECF WHERE DATA = TRUNC(SYSDATE))"),
        QStringLiteral(" ORDER BY ID;"),
    };
}

QStringList BasketOracle()
{
    return {
        QStringLiteral("SELECT ROWNUM ID,"),
        QStringLiteral("       ROWNUM DADOSID,"),
        QStringLiteral("       IC.NUMSEQ,"),
        QStringLiteral("       IC.CODPROD,"),
        QStringLiteral("       IC.CODPRODMP,"),
        QStringLiteral("       IC.VLCUSTOFIN,"),
        QStringLiteral("       IC.VLCUSTOREAL,"),
        QStringLiteral("       IC.VLCUSTOREP,"),
        QStringLiteral("       IC.VLCUSTOCONT,"),
        QStringLiteral("       IC.QTMP,"),
        QStringLiteral("       IC.PVENDA,"),
        QStringLiteral("       IC.PTABELA,"),
        QStringLiteral("       IC.VLSUBTOTITEM"),
        QStringLiteral("  FROM QXPEDIECFCESTA IC"),
        QStringLiteral(" WHERE 1 = 1"),
        QStringLiteral("   AND IC.NUMPEDECF = (SELECT MAX(C.NUMPEDECF) FROM QXPEDCECF C WHERE DATA = TRUNC(SYSDATE));"),
    };
}

namespace {

// The parts that the cost-rule statement writes once for each cost kind, each line as the
// statement has it; tail follows the part's last parenthesis (" +" before an addition).

// The base of a basket or kit product: the stock column summed over the sale's basket rows.
QStringList basketStockOracle(const char* column, const char* tail)
{
    return {
        QStringLiteral("          (SELECT SUM(E.%1)").arg(QLatin1String(column)),
        QStringLiteral("             FROM QXEST E, QXPEDIECFCESTA CESTA"),
        QStringLiteral("            WHERE E.CODFILIAL = CESTA.CODFILIAL"),
        QStringLiteral("              AND E.CODPROD = CESTA.CODPRODMP"),
        QStringLiteral("              AND CESTA.NUMPEDECF ="),
        QStringLiteral("                  (SELECT MAX(NUMPEDECF)"),
        QStringLiteral("                     FROM QXPEDCECF"),
        QStringLiteral("                    WHERE DATA = TRUNC(SYSDATE)))") + QLatin1String(tail),
    };
}

// The base of any other product: the stock column of the item's own stock row.
QStringList ownStockOracle(const char* column, const char* tail)
{
    return {
        QStringLiteral("          (SELECT %1").arg(QLatin1String(column)),
        QStringLiteral("             FROM QXEST"),
        QStringLiteral("            WHERE CODFILIAL = I.CODFILIAL"),
        QStringLiteral("              AND CODPROD = I.CODPROD)") + QLatin1String(tail),
    };
}

// The addition of FIN and REAL: the taxes and the commission on the price.
QStringList additionOracle()
{
    return {
        QStringLiteral("          (((I.CODICMTAB / 100) * I.PVENDA) + ((I.PERCOM / 100) * I.PVENDA) +"),
        QStringLiteral("          ((I.TXVENDA / 100) * I.PVENDA))"),
    };
}

// One cost by rule from CASE to the line before its END; a gap (a blank line) follows each
// basket branch where the statement has one.
QStringList costByRuleOracle(const char* column, bool withAddition, const QStringList& gap = {})
{
    const char* tail = withAddition ? " +" : "";
    const QStringList addition = withAddition ? additionOracle() : QStringList();
    QStringList text{QStringLiteral("       CASE P.TIPOMERC"), QStringLiteral("         WHEN 'CB' THEN")};
    text << basketStockOracle(column, tail) << addition << gap;
    text << QStringLiteral("         WHEN 'KT' THEN");
    text << basketStockOracle(column, tail) << addition << gap;
    text << QStringLiteral("         ELSE");
    text << ownStockOracle(column, tail) << addition;
    return text;
}

} // namespace

QStringList CostRulesOracle()
{
    const QStringList blank{QStringLiteral("       ")};
    QStringList text{
        QStringLiteral("SELECT P.CODPROD,"),
        QStringLiteral("       P.TIPOMERC,"),
        QStringLiteral("       I.PVENDA PRECO,"),
        QStringLiteral("       (ROUND((I.PVENDA - I.VLCUSTOFIN) / I.PVENDA, 2) * 100) || '%' MARGEM_VENDA,"),
        QStringLiteral("       I.CUSTOFINEST CUSTO_COMPRA,"),
        QStringLiteral("       I.CODICMTAB IMP_EST,"),
        QStringLiteral("       I.PERCOM COMISSAO,"),
        QStringLiteral("       I.TXVENDA IMP_FED,"),
        QStringLiteral("       --------------- Início CustoFin ----------------------       "),
        QStringLiteral("       I.VLCUSTOFIN CMV_FIN_ROTINA, -- CustoFin gravado pela rotina 5183"),
    };
    text << costByRuleOracle("CUSTOFIN", true);
    text << QStringLiteral("       END CMV_FIN, -- Regra CustoFin")
         << QStringLiteral("       --------------- Fim Custo Fin ----------------------              ") << blank
         << QStringLiteral("       --------------- Início CustoReal ----------------------              ")
         << QStringLiteral("       I.VLCUSTOREAL CMV_REAL_ROTINA, -- CustoReal gravado pela rotina 5183");
    text << costByRuleOracle("CUSTOREAL", true, blank);
    text << QStringLiteral("       END CMV_REAL, -- RegraCustoReal")
         << QStringLiteral("       --------------- Fim CustoReal ----------------------                     ") << blank
         << QStringLiteral("       --------------- Início CustoRep ----------------------                     ")
         << QStringLiteral("       I.VLCUSTOREP CMV_REP_ROTINA, -- CustoRep gravado pela rotina 5183") << blank;
    text << costByRuleOracle("CUSTOREP", false);
    text << QStringLiteral("       END CMV_REP, -- Regra CustoRep ")
         << QStringLiteral("       --------------- Fim CustoRep ----------------------     ") << QStringLiteral("\t   ")
         << QStringLiteral("       --------------- Início CustoCont ----------------------                     ")
         << QStringLiteral("       I.VLCUSTOCONT CMV_CONT_ROTINA, -- CustoCont gravado pela rotina 5183");
    text << costByRuleOracle("CUSTOCONT", false);
    text << QStringLiteral("       END CMV_CONT -- Regra CustoCont")
         << QStringLiteral("       --------------- Fim CustoCont ----------------------                     ")
         << QStringLiteral("  FROM QXPEDIECF I, QXPRODUT P, QXPEDIECFCESTA C") << QStringLiteral(" WHERE I.NUMPEDECF =")
         << QStringLiteral("       (SELECT MAX(NUMPEDECF) FROM QXPEDCECF WHERE DATA = TRUNC(SYSDATE))")
         << QStringLiteral("   AND P.CODPROD = I.CODPROD") << QStringLiteral("   AND P.CODPROD = C.CODPRODMP(+)");
    return text;
}

// The SQLite texts. A copy keeps DATA in one of several forms; NVX_DATE_JD reads each as its
// Julian day, and a row is today's when that is today's local midnight, as Oracle's DATE equals
// TRUNC(SYSDATE) only at midnight (DatedOnSqlite). ROWNUM numbers rows in the order the table
// yields them: here the order of its rowids, which also orders the rows. Every arithmetic step
// goes through the driver's ORA_ functions, which give Oracle's exact decimal results, its null
// rules and its errors.

QStringList HeaderSqlite()
{
    return lines(QStringLiteral(R"SQL(
SELECT ROW_NUMBER() OVER W AS ID,
       ROW_NUMBER() OVER W AS DADOSID,
       P.VLTOTAL AS VLTOTAL,
       P.VLTABELA AS VLTABELA,
       P.VLATEND AS VLATEND,
       P.VLCUSTOFIN AS VLCUSTOFIN,
       P.VLCUSTOREAL AS VLCUSTOREAL,
       P.VLCUSTOREP AS VLCUSTOREP,
       P.VLCUSTOCONT AS VLCUSTOCONT,
       P.NUMITENS AS NUMITENS,
       P.VLSUBTOTAL AS VLSUBTOTAL,
       P.VLDESCONTO AS VLDESCONTO,
       P.NUMCAIXAFISCAL AS NUMCAIXAFISCAL
  FROM QXPEDCECF P
 WHERE %1
   AND P.NUMPEDECF = (SELECT MAX(H.NUMPEDECF)
                        FROM QXPEDCECF H
                       WHERE %2)
WINDOW W AS (ORDER BY P.rowid)
 ORDER BY P.rowid
)SQL")
                     .arg(datedToday("P"), datedToday("H")));
}

QStringList ReceivablesSqlite()
{
    return lines(QStringLiteral(R"SQL(
SELECT '1' AS ID,
       '1' AS DADOSID,
       ORA_SUM(R.VALOR) AS VALOR
  FROM QXPRESTECF R
 WHERE R.DUPLIC = (SELECT MAX(P.NUMCUPOM)
                     FROM QXPEDCECF P
                    WHERE %1)
)SQL")
                     .arg(datedToday("P")));
}

QStringList ItemsSqlite()
{
    return lines(QStringLiteral(R"SQL(
SELECT ROW_NUMBER() OVER W AS ID,
       ROW_NUMBER() OVER W AS DADOSID,
       I.NUMSEQ AS NUMSEQ,
       I.CODPROD AS CODPROD,
       I.VLCUSTOFIN AS VLCUSTOFIN,
       I.VLCUSTOREAL AS VLCUSTOREAL,
       I.VLCUSTOREP AS VLCUSTOREP,
       I.VLCUSTOCONT AS VLCUSTOCONT,
       I.VLSUBTOTITEM AS VLSUBTOTITEM,
       I.QT AS QT,
       I.PVENDA AS PVENDA,
       I.PTABELA AS PTABELA,
       I.PORIGINAL AS PORIGINAL,
       I.PERDESC AS PERDESC
  FROM QXPEDIECF I
 WHERE I.NUMPEDECF =
       (SELECT MAX(H.NUMPEDECF) FROM QXPEDCECF H WHERE %1)
WINDOW W AS (ORDER BY I.rowid)
 ORDER BY ID
)SQL")
                     .arg(datedToday("H")));
}

QStringList BasketSqlite()
{
    return lines(QStringLiteral(R"SQL(
SELECT ROW_NUMBER() OVER W AS ID,
       ROW_NUMBER() OVER W AS DADOSID,
       IC.NUMSEQ AS NUMSEQ,
       IC.CODPROD AS CODPROD,
       IC.CODPRODMP AS CODPRODMP,
       IC.VLCUSTOFIN AS VLCUSTOFIN,
       IC.VLCUSTOREAL AS VLCUSTOREAL,
       IC.VLCUSTOREP AS VLCUSTOREP,
       IC.VLCUSTOCONT AS VLCUSTOCONT,
       IC.QTMP AS QTMP,
       IC.PVENDA AS PVENDA,
       IC.PTABELA AS PTABELA,
       IC.VLSUBTOTITEM AS VLSUBTOTITEM
  FROM QXPEDIECFCESTA IC
 WHERE IC.NUMPEDECF = (SELECT MAX(H.NUMPEDECF) FROM QXPEDCECF H WHERE %1)
WINDOW W AS (ORDER BY IC.rowid)
 ORDER BY IC.rowid
)SQL")
                     .arg(datedToday("H")));
}

QStringList UnreadableDateSqlite()
{
    return lines(QStringLiteral(R"SQL(
SELECT CAST(P.DATA AS TEXT) AS DATA
  FROM QXPEDCECF P
 WHERE P.DATA IS NOT NULL
   AND P.DATA <> ''
   AND NVX_DATE_JD(P.DATA) IS NULL
 LIMIT 1
)SQL"));
}

namespace {

// One cost by rule. For a basket ("CB") or kit ("KT") product the base is the stock cost summed
// over every basket row of the sale, whatever item it belongs to; for any other type it is the
// item's own stock row, of which Oracle allows at most one (ORA_SINGLE raises ORA-01427 as
// Oracle's single-row subquery does). FIN and REAL add the taxes and commission on the price.
QString costByRule(const char* stockColumn, const char* name, bool withAddition)
{
    const QString base = QStringLiteral(R"SQL(CASE WHEN P.TIPOMERC IN ('CB', 'KT') THEN
          (SELECT ORA_SUM(E.%1)
             FROM QXEST E
             JOIN QXPEDIECFCESTA CESTA
               ON E.CODFILIAL = CESTA.CODFILIAL
              AND E.CODPROD = CESTA.CODPRODMP
            WHERE CESTA.NUMPEDECF =
                  (SELECT MAX(H.NUMPEDECF)
                     FROM QXPEDCECF H
                    WHERE %2))
         ELSE
          (SELECT ORA_SINGLE(COUNT(*), MAX(S.%1))
             FROM QXEST S
            WHERE S.CODFILIAL = I.CODFILIAL
              AND S.CODPROD = I.CODPROD)
       END)SQL")
                             .arg(QLatin1String(stockColumn), datedToday("H"));
    return QStringLiteral("       %1 AS %2")
        .arg(withAddition ? WithCostAddition(SqlDialect::Sqlite, base) : base, QLatin1String(name));
}

} // namespace

// The outer join repeats an item once for every basket row, of any sale, whose component is
// its product; an item whose product is missing from QXPRODUT yields no row.
QStringList CostRulesSqlite()
{
    QString text = QStringLiteral(R"SQL(
SELECT P.CODPROD AS CODPROD,
       P.TIPOMERC AS TIPOMERC,
       I.PVENDA AS PRECO,
       %1 AS MARGEM_VENDA,
       I.CUSTOFINEST AS CUSTO_COMPRA,
       I.CODICMTAB AS IMP_EST,
       I.PERCOM AS COMISSAO,
       I.TXVENDA AS IMP_FED,
       I.VLCUSTOFIN AS CMV_FIN_ROTINA,
)SQL")
                       .arg(SaleMargin(SqlDialect::Sqlite));
    text += costByRule("CUSTOFIN", "CMV_FIN", true) + QStringLiteral(",\n");
    text += QStringLiteral("       I.VLCUSTOREAL AS CMV_REAL_ROTINA,\n");
    text += costByRule("CUSTOREAL", "CMV_REAL", true) + QStringLiteral(",\n");
    text += QStringLiteral("       I.VLCUSTOREP AS CMV_REP_ROTINA,\n");
    text += costByRule("CUSTOREP", "CMV_REP", false) + QStringLiteral(",\n");
    text += QStringLiteral("       I.VLCUSTOCONT AS CMV_CONT_ROTINA,\n");
    text += costByRule("CUSTOCONT", "CMV_CONT", false) + QStringLiteral("\n");
    text += QStringLiteral(R"SQL(  FROM QXPEDIECF I
  JOIN QXPRODUT P ON P.CODPROD = I.CODPROD
  LEFT JOIN QXPEDIECFCESTA C ON C.CODPRODMP = P.CODPROD
 WHERE I.NUMPEDECF =
       (SELECT MAX(H.NUMPEDECF) FROM QXPEDCECF H WHERE %1)
 ORDER BY I.rowid, P.rowid, C.rowid
)SQL")
                .arg(datedToday("H"));
    return lines(text);
}

} // namespace nuvexo::sql
