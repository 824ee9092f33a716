#pragma once

#include "platform/database/ResultSet.h"

namespace nuvexo {

// One sale's rows of the cost-rule statement, computed from the rows that
// sql::SaleCostInputsStatement reads for it (the leading NUMPEDECF left out): the same columns,
// rows, order and values, MARGEM_VENDA and the four costs by rule worked out with the arithmetic
// of the ORA_ functions instead of by them. Throws Error wherever the statement raises an error for
// one of those rows (an invalid number, a zero price, a second stock row, an overflow), and may
// throw where the statement would not; the caller then reads the sale through the statement,
// which says what is wrong.
ResultSet SaleCostRules(ResultSet&& inputs);

} // namespace nuvexo
