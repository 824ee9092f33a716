#pragma once

#include "platform/database/ResultSet.h"
#include "platform/session/DbSession.h"

#include <QString>
#include <QtGlobal>
#include <vector>

namespace nuvexo {

// The statement that reads again what the cost rules of sale NUMPEDECF (bound) take, for the
// derivation of a divergence in them: sql::SaleCostInputsStatement's text for one sale, so with
// the cost-rule statement's own joins, rows and order, the sale named by its number alone; on
// Oracle with Oracle's forms of the SQLite driver's functions. Throws Error for a dialect it has
// no form for.
QString CostRuleInputsStatement(SqlDialect dialect);

// Those rows of the products on the session, each once, without their leading NUMPEDECF: each a row
// as CostRuleTermsOf takes it. Throws Error with the database's message.
ResultSet ReadCostRuleInputs(DbSession& session, qint64 numpedecf, const std::vector<qint64>& products);

} // namespace nuvexo
