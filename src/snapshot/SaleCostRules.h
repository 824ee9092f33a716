#pragma once

#include "platform/database/ResultSet.h"

#include <array>
#include <unordered_map>

namespace nuvexo {

// One sale's rows of the cost-rule statement, computed from the rows that
// sql::SaleCostInputsStatement reads for it (the leading NUMPEDECF left out): the same columns,
// rows, order and values, MARGEM_VENDA and the four costs by rule worked out with the arithmetic
// of the ORA_ functions instead of by them. Throws Error wherever the statement raises an error for
// one of those rows (an invalid number, a zero price, a second stock row, an overflow), and may
// throw where the statement would not; the caller then reads the sale through the statement,
// which says what is wrong.
ResultSet SaleCostRules(ResultSet&& inputs);

// The rules of the rows already worked out, by the inputs they read: a period sells the same
// products at the same prices, costs and taxes over and over, and a row with the inputs of one
// before gets its values without the arithmetic. Holds a bounded number of rows.
class CostRuleMemo {
public:
    CostRuleMemo();
    ~CostRuleMemo();
    CostRuleMemo(const CostRuleMemo&) = delete;
    CostRuleMemo& operator=(const CostRuleMemo&) = delete;

    // The five values the rules give a row.
    struct Rules {
        QString margin;
        DbValue fin, real, rep, cont;
    };
    static constexpr std::size_t kRuleInputs = 11; // the inputs they read

private:
    friend void CostRulesOfRow(std::vector<DbValue>& row, CostRuleMemo& memo);
    static constexpr std::size_t kCapacity = 1024;
    using Key = std::array<DbValue, kRuleInputs>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct KeyEqual {
        bool operator()(const Key& a, const Key& b) const;
    };
    const Rules& rulesOf(const std::vector<DbValue>& row);

    std::unordered_map<Key, Rules, KeyHash, KeyEqual> known_;
};

// As SaleCostRules, with the rows memo has seen before taken from it; the results are the same.
ResultSet SaleCostRules(ResultSet&& inputs, CostRuleMemo& memo);

// The same a row at a time, for a reader that keeps no row of inputs: the columns of the rules'
// rows (Error for inputs of other columns), and one row of inputs turned into its row of rules.
std::vector<ResultColumn> CostRuleColumns(const std::vector<ResultColumn>& inputs);
void CostRulesOfRow(std::vector<DbValue>& row, CostRuleMemo& memo);

} // namespace nuvexo
