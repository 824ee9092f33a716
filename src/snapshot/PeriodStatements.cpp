// The statements that read every sale of a period in a few passes, each sale as the five statements read one.
#include "snapshot/PeriodStatements.h"

#include "platform/system/Error.h"
#include "snapshot/SaleQueries.h"
#include "snapshot/SqlDialects.h"

#include <QStringList>
#include <algorithm>

namespace nuvexo::sql {

namespace {

// "A.X AS X" for each column, one a line, each followed by a comma.
QString columnsOf(const char* alias, std::initializer_list<const char*> names)
{
    QString text;
    for (const char* name : names)
        text += QStringLiteral("       %1.%2 AS %2,\n").arg(QLatin1String(alias), QLatin1String(name));
    return text;
}

// The sales dated in the period, as VENDAS(NUMPEDECF), of the header rows that meet the condition
// first: each form of the days reads the header rows through its own range of DATA, and a row in
// two of them is a sale twice, which no statement minds.
QString periodSales(SqlDialect dialect, const QString& first)
{
    QStringList ofDays;
    for (const QString& days : TextsOf(dialect).periodDays)
        ofDays << QStringLiteral("SELECT H.NUMPEDECF AS NUMPEDECF\n"
                                 "                  FROM QXPEDCECF H\n"
                                 "                 WHERE %1%2")
                      .arg(first, days);
    return QStringLiteral("WITH VENDAS AS (%1)\n")
        .arg(ofDays.join(QStringLiteral("\n                UNION ALL\n                ")));
}

// The sales the statements read, as VENDAS(NUMPEDECF), a number once or more. A period's part is
// tested before the days: it costs a division, a row's day a function call.
QString scopeOf(SqlDialect dialect, SaleScope scope)
{
    if (scope == SaleScope::OneSale)
        return QStringLiteral("WITH VENDAS AS (SELECT H.NUMPEDECF AS NUMPEDECF\n"
                              "                  FROM QXPEDCECF H\n"
                              "                 WHERE H.NUMPEDECF = :NUMPEDECF)\n");
    if (scope == SaleScope::PeriodPass)
        return QStringLiteral("WITH VENDAS AS (SELECT V.NUMPEDECF AS NUMPEDECF\n"
                              "                  FROM temp.NVX_VENDAS V\n"
                              "                 WHERE V.ROWID > :APOS AND V.ROWID <= :ATEVENDA)\n");
    if (scope == SaleScope::PeriodAfter)
        return periodSales(dialect,
                           TextsOf(dialect).periodPart + QStringLiteral("\n                   AND H.NUMPEDECF > :DEPOIS"
                                                                        "\n                   AND "));
    return periodSales(dialect, TextsOf(dialect).periodPart + QStringLiteral("\n                   AND "));
}

// The condition that a header row under alias belongs to the sales read. A pass finds its header
// rows by their ROWIDs in the session's table of them, filled once for the period, instead of
// scanning the header table, which a store need not index by NUMPEDECF.
QString headerOfSales(SaleScope scope, const QString& alias)
{
    if (scope == SaleScope::PeriodPass)
        return QStringLiteral("%1.ROWID IN (SELECT C.CABECALHO FROM temp.NVX_CABECALHOS C\n"
                              "                    WHERE C.VENDA > :APOS AND C.VENDA <= :ATEVENDA)")
            .arg(alias);
    return QStringLiteral("%1.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)").arg(alias);
}

// The rows of one table that belong to the sales read, numbered within their sale in table order.
QString rowsOfSales(SqlDialect dialect, SaleScope scope, const char* table, const char* alias, const QString& columns)
{
    const QString a = QLatin1String(alias);
    const QString numbering =
        TextsOf(dialect).readerNumbersRows
            ? QStringLiteral("NULL")
            : QStringLiteral("ROW_NUMBER() OVER (PARTITION BY %1.NUMPEDECF ORDER BY %1.ROWID)").arg(a);
    QString text = scopeOf(dialect, scope);
    text += QStringLiteral("SELECT %1.NUMPEDECF AS NUMPEDECF,\n").arg(a);
    text += QStringLiteral("       %1 AS ID,\n       %1 AS DADOSID,\n").arg(numbering);
    text += columns;
    text.chop(2); // the last column's comma and line break
    text += QStringLiteral("\n  FROM %1 %2\n").arg(QLatin1String(table), a);
    const bool headers = QLatin1String(table) == QLatin1String("QXPEDCECF");
    text += QStringLiteral(" WHERE %1\n")
                .arg(headers ? headerOfSales(scope, a)
                             : QStringLiteral("%1.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)").arg(a));
    text += QStringLiteral(" ORDER BY %1.NUMPEDECF, %1.ROWID").arg(a);
    return text;
}

// One cost by rule, as the cost-rule statement computes it, with the sale's own basket rows.
QString costByRule(SqlDialect d, const char* stockColumn, const char* name, bool withAddition)
{
    QString base = TextsOf(d).costByRule.arg(QLatin1String(stockColumn));
    if (withAddition)
        base = WithCostAddition(d, base);
    return QStringLiteral("       %1 AS %2,\n").arg(base, QLatin1String(name));
}

// What follows the cost-rule statement's columns, the last of them without its comma: the joins
// that make its rows, its sales and its order. With the items, an item whose product is missing
// comes too, once, with P and C null, and the sale's basket sums are read apart.
QString costRuleRows(SqlDialect dialect, bool withItems = false)
{
    QString text = QStringLiteral("\n  FROM QXPEDIECF I\n"
                                  "  %1JOIN QXPRODUT P ON P.CODPROD = I.CODPROD\n"
                                  "  LEFT JOIN QXPEDIECFCESTA C ON C.CODPRODMP = P.CODPROD\n")
                       .arg(withItems ? QStringLiteral("LEFT ") : QString());
    if (!withItems)
        text += TextsOf(dialect).basketSumsJoin;
    text += TextsOf(dialect).stockRowsJoin;
    text += QStringLiteral(" WHERE I.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)\n"
                           " ORDER BY I.NUMPEDECF, I.ROWID, P.ROWID, C.ROWID");
    return text;
}

// Each sale's identity among the header rows H that match the condition: its number, and the
// coupon, till and ISO day of its row of the greatest coupon (the first in the table among equals).
QString identityOf(SqlDialect dialect, const QString& condition)
{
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
        .arg(TextsOf(dialect).isoDay, condition);
}

// The items' columns after NUMPEDECF, ID and DADOSID.
constexpr const char* kItemColumns[] = {"NUMSEQ",     "CODPROD",     "VLCUSTOFIN",   "VLCUSTOREAL",
                                        "VLCUSTOREP", "VLCUSTOCONT", "VLSUBTOTITEM", "QT",
                                        "PVENDA",     "PTABELA",     "PORIGINAL",    "PERDESC"};

QString itemColumns()
{
    QString text;
    for (const char* name : kItemColumns)
        text += QStringLiteral("       I.%1 AS %1,\n").arg(QLatin1String(name));
    return text;
}

// The cost inputs that the statement reads as they are: their values, names and, where the items
// statement has the same value, its column there.
struct PassedInput {
    const char* value;
    const char* name;
    const char* itemColumn = nullptr;
};
constexpr PassedInput kPassedInputs[] = {
    {"P.CODPROD", "CODPROD"},
    {"P.TIPOMERC", "TIPOMERC"},
    {"I.PVENDA", "PRECO", "PVENDA"},
    {"I.CUSTOFINEST", "CUSTO_COMPRA"},
    {"I.CODICMTAB", "IMP_EST"},
    {"I.PERCOM", "COMISSAO"},
    {"I.TXVENDA", "IMP_FED"},
    {"I.VLCUSTOFIN", "CMV_FIN_ROTINA", "VLCUSTOFIN"},
    {"I.VLCUSTOREAL", "CMV_REAL_ROTINA", "VLCUSTOREAL"},
    {"I.VLCUSTOREP", "CMV_REP_ROTINA", "VLCUSTOREP"},
    {"I.VLCUSTOCONT", "CMV_CONT_ROTINA", "VLCUSTOCONT"},
};
constexpr const char* kBases[] = {"CUSTOFIN", "CUSTOREAL", "CUSTOREP", "CUSTOCONT"};

// The columns of the cost rules' inputs after NUMPEDECF, each followed by a comma; with the items,
// those the items' columns already hold are left out.
QString costInputColumns(SqlDialect dialect, bool withItems = false)
{
    QString text;
    for (const PassedInput& input : kPassedInputs)
        if (!withItems || !input.itemColumn)
            text += QStringLiteral("       %1 AS %2,\n").arg(QLatin1String(input.value), QLatin1String(input.name));
    const QString kit = QStringLiteral("P.TIPOMERC IN ('CB', 'KT')");
    text += QStringLiteral("       %1 AS KIT,\n       S.ROWS_FOUND AS ROWS_FOUND,\n").arg(kit);
    // A kit's base is an exact sum, which a double would round: it comes as its digits. With the
    // items, the sums come apart, and the stock row's values stand in their place.
    for (const char* column : kBases)
        text += withItems ? QStringLiteral("       S.%1 AS BASE_%1,\n").arg(QLatin1String(column))
                          : QStringLiteral("       CASE WHEN %1 THEN %2 ELSE S.%3 END AS BASE_%3,\n")
                                .arg(kit, TextsOf(dialect).exactText.arg(QStringLiteral("K.") + QLatin1String(column)),
                                     QLatin1String(column));
    return text;
}

} // namespace

QString SqliteRowDay(const QString& column)
{
    return QStringLiteral("NVX_DATE_JD(%1)").arg(column);
}

QString SaleIdentityStatement(SqlDialect dialect, SaleScope scope)
{
    return scopeOf(dialect, scope) + identityOf(dialect, headerOfSales(scope, QStringLiteral("H")));
}

QString SaleHeaderStatement(SqlDialect dialect, SaleScope scope)
{
    return rowsOfSales(dialect, scope, "QXPEDCECF", "P",
                       columnsOf("P", {"VLTOTAL", "VLTABELA", "VLATEND", "VLCUSTOFIN", "VLCUSTOREAL", "VLCUSTOREP",
                                       "VLCUSTOCONT", "NUMITENS", "VLSUBTOTAL", "VLDESCONTO", "NUMCAIXAFISCAL"}));
}

QString SaleItemsStatement(SqlDialect dialect, SaleScope scope)
{
    return rowsOfSales(dialect, scope, "QXPEDIECF", "I", itemColumns());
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
    return text + costRuleRows(dialect);
}

QString SaleCostInputsStatement(SqlDialect dialect, SaleScope scope)
{
    QString text = scopeOf(dialect, scope);
    text += QStringLiteral("SELECT I.NUMPEDECF AS NUMPEDECF,\n");
    text += costInputColumns(dialect);
    text.chop(2);
    return text + costRuleRows(dialect);
}

QString SaleItemsAndCostInputsStatement(SqlDialect dialect, SaleScope scope)
{
    if (!TextsOf(dialect).readerNumbersRows)
        throw Error(QStringLiteral("As consultas da venda não têm texto para o banco de dados conectado."));
    QString text = scopeOf(dialect, scope);
    text += QStringLiteral("SELECT I.NUMPEDECF AS NUMPEDECF,\n       NULL AS ID,\n       NULL AS DADOSID,\n");
    text += itemColumns();
    text += QStringLiteral("       I.ROWID AS LINHA,\n       P.ROWID AS PRODUTO,\n");
    text += costInputColumns(dialect, true);
    text.chop(2);
    return text + costRuleRows(dialect, true);
}

QString SaleBasketSumsStatement(SqlDialect dialect, SaleScope scope)
{
    QString text = scopeOf(dialect, scope);
    text += QStringLiteral("SELECT CESTA.NUMPEDECF AS NUMPEDECF");
    for (const char* column : kBases)
        text += QStringLiteral(",\n       %1 AS %2")
                    .arg(TextsOf(dialect).exactText.arg(TextsOf(dialect).sum +
                                                        QStringLiteral("(E.%1)").arg(QLatin1String(column))),
                         QLatin1String(column));
    text += QStringLiteral("\n  FROM QXPEDIECFCESTA CESTA\n"
                           "  JOIN QXEST E ON E.CODFILIAL = CESTA.CODFILIAL AND E.CODPROD = CESTA.CODPRODMP\n"
                           " WHERE CESTA.NUMPEDECF IN (SELECT NUMPEDECF FROM VENDAS)\n"
                           " GROUP BY CESTA.NUMPEDECF\n"
                           " ORDER BY CESTA.NUMPEDECF");
    return text;
}

std::vector<std::pair<std::size_t, QString>> CostInputsOfItemsStatement()
{
    constexpr std::size_t kLeading = 3;                        // NUMPEDECF, ID, DADOSID
    std::size_t next = kLeading + std::size(kItemColumns) + 2; // after LINHA and PRODUTO
    std::vector<std::pair<std::size_t, QString>> places;
    for (const PassedInput& input : kPassedInputs) {
        const QString name = QLatin1String(input.name);
        if (!input.itemColumn) {
            places.emplace_back(next++, name);
            continue;
        }
        const auto* item = std::find_if(std::begin(kItemColumns), std::end(kItemColumns),
                                        [&](const char* column) { return qstrcmp(column, input.itemColumn) == 0; });
        places.emplace_back(kLeading + static_cast<std::size_t>(item - std::begin(kItemColumns)), name);
    }
    for (const char* name : {"KIT", "ROWS_FOUND"})
        places.emplace_back(next++, QLatin1String(name));
    for (const char* column : kBases)
        places.emplace_back(next++, QStringLiteral("BASE_") + QLatin1String(column));
    return places;
}

QString SaleReceivablesStatement(SqlDialect dialect, SaleScope scope)
{
    QString text = scopeOf(dialect, scope);
    text.chop(1);
    text += QStringLiteral(",\n"
                           "CUPONS AS (SELECT H.NUMPEDECF AS NUMPEDECF, MAX(H.NUMCUPOM) AS NUMCUPOM\n"
                           "             FROM QXPEDCECF H\n"
                           "            WHERE %2\n"
                           "            GROUP BY H.NUMPEDECF)\n"
                           "SELECT C.NUMPEDECF AS NUMPEDECF,\n"
                           "       '1' AS ID,\n"
                           "       '1' AS DADOSID,\n"
                           "       %1(R.VALOR) AS VALOR\n"
                           "  FROM CUPONS C\n"
                           "  LEFT JOIN QXPRESTECF R ON R.DUPLIC = C.NUMCUPOM\n"
                           " GROUP BY C.NUMPEDECF\n"
                           " ORDER BY C.NUMPEDECF")
                .arg(TextsOf(dialect).sum, headerOfSales(scope, QStringLiteral("H")));
    return text;
}

QString UnplacedHeaderStatement(SqlDialect dialect)
{
    // The bounds take the period's integers only: a text or a huge number sorts after them and
    // would make the range endless. A row's day is worked out only within them.
    const DialectTexts& texts = TextsOf(dialect);
    QString text = periodSales(dialect, QString());
    text.chop(1);
    text += QStringLiteral(",\n"
                           "LIMITES AS (SELECT MIN(NUMPEDECF) AS PRIMEIRA, MAX(NUMPEDECF) AS ULTIMA\n"
                           "              FROM VENDAS\n"
                           "             WHERE %1)\n"
                           "SELECT H.NUMPEDECF AS NUMPEDECF,\n"
                           "       H.NUMCUPOM AS NUMCUPOM,\n"
                           "       H.NUMCAIXAFISCAL AS NUMCAIXAFISCAL,\n"
                           "       %2\n"
                           "  FROM QXPEDCECF H, LIMITES L\n"
                           " WHERE H.NUMPEDECF BETWEEN L.PRIMEIRA AND L.ULTIMA\n"
                           "   AND %3\n"
                           "   AND H.NUMPEDECF NOT IN (SELECT NUMPEDECF FROM VENDAS)\n"
                           " ORDER BY H.NUMPEDECF, H.ROWID")
                .arg(texts.integerNumber, texts.dataAsText, texts.undated);
    return text;
}

QStringList PeriodSalesTableStatements()
{
    // A year's sales fill some megabytes of pages: beyond a few, SQLite keeps them in its temporary
    // file, which the passes read a few pages at a time.
    return {QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS NVX_VENDAS AS SELECT NUMPEDECF FROM QXPEDCECF WHERE 0"),
            QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS NVX_CABECALHOS (VENDA INTEGER NOT NULL, CABECALHO INTEGER "
                           "NOT NULL, PRIMARY KEY (VENDA, CABECALHO)) WITHOUT ROWID"),
            QStringLiteral("PRAGMA temp.cache_size = -64")};
}

QString PeriodSalesStatement(SqlDialect dialect)
{
    // The identity statement names no sale of a null number.
    return QStringLiteral("INSERT INTO temp.NVX_VENDAS (NUMPEDECF)\n") + scopeOf(dialect, SaleScope::Period) +
           QStringLiteral("SELECT DISTINCT NUMPEDECF FROM VENDAS WHERE NUMPEDECF IS NOT NULL ORDER BY NUMPEDECF");
}

QString PeriodHeadersStatement()
{
    // The header rows of each sale, as the other statements compare the sale's number with theirs.
    return QStringLiteral("INSERT INTO temp.NVX_CABECALHOS (VENDA, CABECALHO)\n"
                          "SELECT V.ROWID, H.ROWID\n"
                          "  FROM temp.NVX_VENDAS V\n"
                          "  JOIN QXPEDCECF H ON H.NUMPEDECF = V.NUMPEDECF\n"
                          " WHERE V.ROWID > :APOS AND V.ROWID <= :ATEVENDA");
}

QString LastPeriodSaleStatement()
{
    return QStringLiteral("SELECT IFNULL(MAX(ROWID), 0) FROM temp.NVX_VENDAS");
}

QStringList DeletePeriodSalesStatements()
{
    return {QStringLiteral("DELETE FROM temp.NVX_CABECALHOS WHERE VENDA > :APOS AND VENDA <= :ATEVENDA"),
            QStringLiteral("DELETE FROM temp.NVX_VENDAS WHERE ROWID > :APOS AND ROWID <= :ATEVENDA")};
}

QString PeriodScnStatement()
{
    return QStringLiteral("SELECT TO_CHAR(DBMS_FLASHBACK.GET_SYSTEM_CHANGE_NUMBER) AS SCN FROM DUAL");
}

// CALL, not a PL/SQL block: a block's closing ";" is not taken off the text it ends.
QString ReadAtScnStatement()
{
    return QStringLiteral("CALL DBMS_FLASHBACK.ENABLE_AT_SYSTEM_CHANGE_NUMBER(:SCN)");
}

QString EndReadAtScnStatement()
{
    return QStringLiteral("CALL DBMS_FLASHBACK.DISABLE()");
}

QString LatestSaleIdentityStatement(SqlDialect dialect, bool today)
{
    const DialectTexts& texts = TextsOf(dialect);
    const QString day = today ? texts.today : texts.chosenDay;
    auto dated = [&](const char* alias) { return texts.datedOn(QLatin1String(alias), day); };
    return identityOf(dialect, QStringLiteral("%1\n"
                                              "           AND H.NUMPEDECF = (SELECT MAX(M.NUMPEDECF)\n"
                                              "                                FROM QXPEDCECF M\n"
                                              "                               WHERE %2)")
                                   .arg(dated("H"), dated("M")));
}

QString ForDay(SqlDialect dialect, const QString& todayText)
{
    QString text = todayText;
    const DialectTexts& texts = TextsOf(dialect);
    text.replace(texts.today, texts.chosenDay);
    if (text == todayText)
        throw Error(QStringLiteral("Uma consulta da venda não diz onde lê a data de hoje."));
    return text;
}

} // namespace nuvexo::sql
