#pragma once

#include "platform/database/ResultSet.h"
#include "platform/numbers/OracleNumber.h"

#include <array>
#include <optional>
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

// One row's rules term by term, in the arithmetic of the ORA_ functions (nullopt for NULL), from a
// row of sql::SaleCostInputsStatement without its NUMPEDECF: the operands as the functions take them,
// each percentage of the price, their sum, the four bases (FIN, REAL, REP, CONT: the stock row's
// values or, for a kit, the sale's basket sums) and the four rules. SaleCostRules computes its rows
// from these; throws where it does. A stock row's REP or CONT that is no number has no base here,
// while its rule passes it on as stored.
struct CostRuleTerms {
    std::optional<OracleNumber> price, cost, stateTax, commission, federalTax;
    std::optional<OracleNumber> stateTaxPart, commissionPart, federalTaxPart; // percentage ÷ 100 × price
    std::optional<OracleNumber> addition; // (stateTaxPart + commissionPart) + federalTaxPart
    bool kit = false;
    std::array<std::optional<OracleNumber>, 4> bases, rules; // FIN and REAL: base + addition
};
CostRuleTerms CostRuleTermsOf(const std::vector<DbValue>& inputs);

// A value as the rules take it as an operand: nullopt for NULL and the empty text, a text that reads
// as a number as that number; throws Error (ORA-01722) for any other text.
std::optional<OracleNumber> CostRuleOperand(const DbValue& value);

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

// Where the sale's basket sums are read apart from the inputs (sql::SaleBasketSumsStatement): a
// kit's row of inputs takes them as its four bases (sums: CUSTOFIN, CUSTOREAL, CUSTOREP and
// CUSTOCONT, none where the sale has no row of them, which reads as NULL); another row keeps its
// stock row's values.
void TakeBasketSums(std::vector<DbValue>& row, const std::vector<DbValue>& sums);

} // namespace nuvexo
