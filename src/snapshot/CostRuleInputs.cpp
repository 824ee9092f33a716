#include "snapshot/CostRuleInputs.h"

#include "platform/system/Error.h"
#include "snapshot/PeriodStatements.h"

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
    const QString sqlite = sql::SaleCostInputsStatement(sql::SaleScope::OneSale);
    switch (dialect) {
    case SqlDialect::Sqlite:
        return sqlite;
    case SqlDialect::Oracle:
        return oracleForm(sqlite);
    }
    throw Error(QStringLiteral("As consultas da venda não têm texto para o banco de dados conectado."));
}

ResultSet ReadCostRuleInputs(DbSession& session, qint64 numpedecf)
{
    ResultSet rows = session.FetchAll(CostRuleInputsStatement(session.Dialect()),
                                      {{QStringLiteral("NUMPEDECF"), std::int64_t{numpedecf}}});
    if (!rows.columns.empty())
        rows.columns.erase(rows.columns.begin());
    for (std::vector<DbValue>& row : rows.rows)
        if (!row.empty())
            row.erase(row.begin());
    return rows;
}

} // namespace nuvexo
