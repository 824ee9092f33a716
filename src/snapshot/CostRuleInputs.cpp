// The cost rules' inputs read again for the products whose rule diverged, to explain it.
#include "snapshot/CostRuleInputs.h"

#include "platform/system/Error.h"
#include "snapshot/PeriodStatements.h"

#include <cmath>

namespace nuvexo {

namespace {

// The SQLite text with each of the driver's functions in Oracle's form. A text that no longer holds
// one of them is an error rather than a statement that would read something else.
QString oracleForm(QString text)
{
    const std::pair<QString, QString> forms[] = {
        {QStringLiteral("ORA_SUM("), QStringLiteral("SUM(")},
        // The exact sum as its digits: TO_CHAR writes every one of them.
        {QStringLiteral("ORA_EXACT_TEXT("), QStringLiteral("TO_CHAR(")},
        // Oracle selects no condition as a value.
        {QStringLiteral("P.TIPOMERC IN ('CB', 'KT') AS KIT"),
         QStringLiteral("CASE WHEN P.TIPOMERC IN ('CB', 'KT') THEN 1 ELSE 0 END AS KIT")},
    };
    for (const auto& [sqlite, oracle] : forms) {
        if (!text.contains(sqlite))
            throw Error(QStringLiteral("A leitura das regras de custo da venda não tem a forma esperada."));
        text.replace(sqlite, oracle);
    }
    return text;
}

} // namespace

QString CostRuleInputsStatement(SqlDialect dialect)
{
    // The sale is known to have its header rows: it was loaded from them. Naming it outright spares
    // the scan for them, which a copy without an index on the header's NUMPEDECF makes for every
    // sale explained in a period.
    QString text = sql::SaleCostInputsStatement(SqlDialect::Sqlite, sql::SaleScope::OneSale);
    const qsizetype select = text.indexOf(QStringLiteral("SELECT I.NUMPEDECF AS NUMPEDECF"));
    if (!text.startsWith(QStringLiteral("WITH VENDAS AS (")) || select < 0)
        throw Error(QStringLiteral("A leitura das regras de custo da venda não tem a forma esperada."));
    switch (dialect) {
    case SqlDialect::Sqlite:
        return text.replace(0, select, QStringLiteral("WITH VENDAS AS (SELECT :NUMPEDECF AS NUMPEDECF)\n"));
    case SqlDialect::Oracle:
        return oracleForm(
            text.replace(0, select, QStringLiteral("WITH VENDAS AS (SELECT :NUMPEDECF AS NUMPEDECF FROM DUAL)\n")));
    }
    throw Error(QStringLiteral("As consultas da venda não têm texto para o banco de dados conectado."));
}

ResultSet ReadCostRuleInputs(DbSession& session, qint64 numpedecf, const std::vector<qint64>& products)
{
    // The statement repeats an item once for every basket row of any sale whose component is its
    // product, the same inputs each time: they are read once.
    BindVariables binds{{QStringLiteral("NUMPEDECF"), std::int64_t{numpedecf}}};
    QStringList names;
    for (const qint64 product : products) {
        binds.push_back({QStringLiteral("P%1").arg(names.size()), std::int64_t{product}});
        names << QLatin1Char(':') + binds.back().name;
    }
    if (names.isEmpty())
        names << QStringLiteral("NULL");
    ResultSet rows =
        session.FetchAll(QStringLiteral("SELECT DISTINCT * FROM (%1) R WHERE R.CODPROD IN (%2)")
                             .arg(CostRuleInputsStatement(session.Dialect()), names.join(QStringLiteral(", "))),
                         binds);
    // The counts come as integers from SQLite and as numbers from Oracle: the rules take integers.
    for (const char* count : {"KIT", "ROWS_FOUND"})
        for (std::size_t column = 0; column < rows.columns.size(); ++column)
            if (rows.columns[column].name.compare(QLatin1String(count), Qt::CaseInsensitive) == 0)
                for (std::vector<DbValue>& row : rows.rows)
                    if (const auto* number = std::get_if<double>(&row[column]);
                        number && *number == std::trunc(*number) && std::fabs(*number) < 0x1p53)
                        row[column] = static_cast<std::int64_t>(*number);
    if (!rows.columns.empty())
        rows.columns.erase(rows.columns.begin());
    for (std::vector<DbValue>& row : rows.rows)
        if (!row.empty())
            row.erase(row.begin());
    return rows;
}

} // namespace nuvexo
