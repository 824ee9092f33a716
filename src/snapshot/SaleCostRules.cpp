// A sale's cost-rule rows computed in C++ from their inputs, as the cost-rule statement computes them.
#include "snapshot/SaleCostRules.h"

#include "platform/numbers/OracleNumber.h"
#include "platform/system/Error.h"

#include <QHash>

#include <algorithm>
#include <bit>
#include <optional>

namespace nuvexo {

namespace {

// The input columns, in the order the statement reads them.
enum Input : std::size_t {
    kCodprod,
    kTipomerc,
    kPreco,
    kCustoCompra,
    kImpEst,
    kComissao,
    kImpFed,
    kFinRotina,
    kRealRotina,
    kRepRotina,
    kContRotina,
    kKit,
    kRowsFound,
    kBaseFin,
    kBaseReal,
    kBaseRep,
    kBaseCont,
    kInputs
};

[[noreturn]] void throwInvalidNumber()
{
    throw Error(QStringLiteral("ORA-01722: invalid number"));
}

using Number = std::optional<OracleNumber>;

// A value as an ORA_ function takes it as an operand: nullopt for NULL and for the empty text
// (Oracle's NULL), a text that reads as a number as that number, any other text an invalid number.
// The cursor has already refused a blob.
Number operand(const DbValue& value)
{
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return OracleNumber::FromInteger(*integer);
    if (const auto* real = std::get_if<double>(&value))
        return OracleNumber::FromDouble(*real);
    if (const auto* text = std::get_if<QString>(&value)) {
        if (text->isEmpty())
            return std::nullopt;
        const QByteArray utf8 = text->toUtf8();
        if (auto number = OracleNumber::Parse(std::string_view(utf8.constData(), utf8.size())))
            return number;
        throwInvalidNumber();
    }
    return std::nullopt;
}

// A result as the ORA_ functions hand it to the cursor: an integer when it is one within 64 bits,
// otherwise the nearest double; NULL stays NULL.
DbValue valueOf(const Number& number)
{
    if (!number)
        return DbValue();
    if (const auto integer = number->ToInteger())
        return *integer;
    return number->ToDouble();
}

Number plus(const Number& a, const Number& b)
{
    return a && b ? Number(*a + *b) : std::nullopt;
}

Number times(const Number& a, const Number& b)
{
    return a && b ? Number(*a * *b) : std::nullopt;
}

Number dividedBy(const Number& a, const Number& b)
{
    return a && b ? Number(*a / *b) : std::nullopt;
}

// IFNULL(ORA_TO_CHAR(ORA_MUL(ORA_ROUND(ORA_DIV(ORA_SUB(PVENDA, VLCUSTOFIN), PVENDA), 2), 100)), '') || '%'
QString saleMargin(const Number& price, const Number& cost)
{
    const Number difference = price && cost ? Number(*price - *cost) : std::nullopt;
    const Number ratio = dividedBy(difference, price);
    if (!ratio)
        return QStringLiteral("%");
    const OracleNumber percent = ratio->Rounded(2) * OracleNumber::FromInteger(100);
    return QString::fromStdString(percent.ToText()) + QLatin1Char('%');
}

// A kit's base: the sale's basket sum, exact in its digits.
Number basketSum(const DbValue& value)
{
    const auto* digits = std::get_if<QString>(&value);
    if (!digits)
        return std::nullopt;
    const QByteArray text = digits->toLatin1();
    if (auto sum = OracleNumber::Parse(std::string_view(text.constData(), text.size())))
        return sum;
    throwInvalidNumber();
}

// Any other item's base: its stock row's value, as ORA_SINGLE passes it on (NULL for none,
// ORA-01427 for a second row).
const DbValue& stockValue(const DbValue& value, const DbValue& rowsFound)
{
    static const DbValue none;
    const auto* count = std::get_if<std::int64_t>(&rowsFound);
    if (!count || *count < 1)
        return none;
    if (*count > 1)
        throw Error(QStringLiteral("ORA-01427: single-row subquery returns more than one row"));
    return value;
}

// The inputs the rules read, in this order; the others pass through.
constexpr Input kRuleColumns[] = {kPreco,     kImpEst,  kComissao, kImpFed,  kFinRotina, kKit,
                                  kRowsFound, kBaseFin, kBaseReal, kBaseRep, kBaseCont};
static_assert(std::size(kRuleColumns) == CostRuleMemo::kRuleInputs);

// Two values are the same input when they are stored alike: the same kind, and a double with the
// same bits (0 and -0, which compare equal, are kept apart).
bool sameInput(const DbValue& a, const DbValue& b)
{
    if (a.index() != b.index())
        return false;
    if (const auto* real = std::get_if<double>(&a))
        return std::bit_cast<std::uint64_t>(*real) == std::bit_cast<std::uint64_t>(std::get<double>(b));
    return a == b;
}

std::size_t hashOf(const DbValue& value)
{
    if (const auto* integer = std::get_if<std::int64_t>(&value))
        return std::hash<std::int64_t>()(*integer);
    if (const auto* real = std::get_if<double>(&value))
        return std::hash<std::uint64_t>()(std::bit_cast<std::uint64_t>(*real));
    if (const auto* text = std::get_if<QString>(&value))
        return qHash(*text);
    return 0;
}

// The rules of one row from its inputs; throws as the statement's functions would.
CostRuleMemo::Rules computeRules(const std::vector<DbValue>& row)
{
    const CostRuleTerms terms = CostRuleTermsOf(row);
    CostRuleMemo::Rules rules;
    rules.margin = saleMargin(terms.price, terms.cost);
    rules.fin = valueOf(terms.rules[0]);
    rules.real = valueOf(terms.rules[1]);
    // REP and CONT of an item's own stock row pass its value on as stored.
    rules.rep = terms.kit ? valueOf(terms.rules[2]) : stockValue(row[kBaseRep], row[kRowsFound]);
    rules.cont = terms.kit ? valueOf(terms.rules[3]) : stockValue(row[kBaseCont], row[kRowsFound]);
    return rules;
}

} // namespace

std::optional<OracleNumber> CostRuleOperand(const DbValue& value)
{
    return operand(value);
}

CostRuleTerms CostRuleTermsOf(const std::vector<DbValue>& row)
{
    static const OracleNumber hundred = OracleNumber::FromInteger(100);
    CostRuleTerms terms;
    // Every operand is read, as the functions read both of theirs before they look for a NULL.
    terms.price = operand(row[kPreco]);
    terms.cost = operand(row[kFinRotina]);
    terms.stateTax = operand(row[kImpEst]);
    terms.commission = operand(row[kComissao]);
    terms.federalTax = operand(row[kImpFed]);
    auto ofPrice = [&](const Number& percent) { return times(dividedBy(percent, hundred), terms.price); };
    terms.stateTaxPart = ofPrice(terms.stateTax);
    terms.commissionPart = ofPrice(terms.commission);
    terms.federalTaxPart = ofPrice(terms.federalTax);
    terms.addition = plus(plus(terms.stateTaxPart, terms.commissionPart), terms.federalTaxPart);

    // FIN and REAL add the taxes and commission to the base, REP and CONT are the base.
    const auto* kitFlag = std::get_if<std::int64_t>(&row[kKit]);
    terms.kit = kitFlag && *kitFlag == 1;
    const Input bases[] = {kBaseFin, kBaseReal, kBaseRep, kBaseCont};
    for (std::size_t rule = 0; rule < 4; ++rule) {
        if (terms.kit)
            terms.bases[rule] = basketSum(row[bases[rule]]);
        else if (rule < 2)
            terms.bases[rule] = operand(stockValue(row[bases[rule]], row[kRowsFound]));
        else // REP and CONT pass the stock row's value on as stored: a text that is no number is no error
            try {
                terms.bases[rule] = operand(stockValue(row[bases[rule]], row[kRowsFound]));
            } catch (const Error&) {
                terms.bases[rule].reset();
            }
        terms.rules[rule] = rule < 2 ? plus(terms.bases[rule], terms.addition) : terms.bases[rule];
    }
    return terms;
}

std::size_t CostRuleMemo::KeyHash::operator()(const Key& key) const
{
    std::size_t hash = 0;
    for (const DbValue& value : key)
        hash = hash * 31 + hashOf(value);
    return hash;
}

bool CostRuleMemo::KeyEqual::operator()(const Key& a, const Key& b) const
{
    return std::equal(a.begin(), a.end(), b.begin(), sameInput);
}

CostRuleMemo::CostRuleMemo() = default;
CostRuleMemo::~CostRuleMemo() = default;

const CostRuleMemo::Rules& CostRuleMemo::rulesOf(const std::vector<DbValue>& row)
{
    Key key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = row[kRuleColumns[i]];
    if (const auto known = known_.find(key); known != known_.end())
        return known->second;
    Rules rules = computeRules(row); // a row that throws is not remembered
    if (known_.size() >= kCapacity)
        known_.clear();
    return known_.emplace(std::move(key), std::move(rules)).first->second;
}

std::vector<ResultColumn> CostRuleColumns(const std::vector<ResultColumn>& inputs)
{
    if (inputs.size() != kInputs)
        throw Error(QStringLiteral("A leitura das regras de custo da venda não tem as colunas esperadas."));
    auto passed = [&](Input column) { return inputs[column]; };
    auto computed = [](const char* name) { return ResultColumn{QLatin1String(name), ColumnType::Untyped, {}}; };
    return {passed(kCodprod),     passed(kTipomerc),   passed(kPreco),      computed("MARGEM_VENDA"),
            passed(kCustoCompra), passed(kImpEst),     passed(kComissao),   passed(kImpFed),
            passed(kFinRotina),   computed("CMV_FIN"), passed(kRealRotina), computed("CMV_REAL"),
            passed(kRepRotina),   computed("CMV_REP"), passed(kContRotina), computed("CMV_CONT")};
}

void CostRulesOfRow(std::vector<DbValue>& row, CostRuleMemo& memo)
{
    const CostRuleMemo::Rules& rules = memo.rulesOf(row);

    // The row becomes the statement's, its columns put in place from the last one back, each
    // where the input it replaces has been read.
    row[15] = rules.cont;
    row[14] = std::move(row[kContRotina]);
    row[13] = rules.rep;
    row[12] = std::move(row[kRepRotina]);
    row[11] = rules.real;
    row[10] = std::move(row[kRealRotina]);
    row[9] = rules.fin;
    for (std::size_t column = kFinRotina + 1; column > kCustoCompra; --column)
        row[column] = std::move(row[column - 1]);
    row[3] = rules.margin;
    row.pop_back();
}

void TakeBasketSums(std::vector<DbValue>& row, const std::vector<DbValue>& sums)
{
    const auto* kitFlag = std::get_if<std::int64_t>(&row[kKit]);
    if (!kitFlag || *kitFlag != 1)
        return;
    const Input bases[] = {kBaseFin, kBaseReal, kBaseRep, kBaseCont};
    for (std::size_t base = 0; base < std::size(bases); ++base)
        row[bases[base]] = base < sums.size() ? sums[base] : DbValue();
}

ResultSet SaleCostRules(ResultSet&& inputs, CostRuleMemo& memo)
{
    std::vector<ResultColumn> columns = CostRuleColumns(inputs.columns);
    for (std::vector<DbValue>& row : inputs.rows)
        CostRulesOfRow(row, memo);
    inputs.columns = std::move(columns);
    return std::move(inputs);
}

ResultSet SaleCostRules(ResultSet&& inputs)
{
    CostRuleMemo memo;
    return SaleCostRules(std::move(inputs), memo);
}

} // namespace nuvexo
