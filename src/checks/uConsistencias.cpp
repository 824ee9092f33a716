// The ten consistency checks over a sale's record sets, and the inconsistency list they write their findings to.
#include "checks/uConsistencias.h"

#include "checks/Explanation.h"
#include "checks/FindingFields.h"
#include "platform/system/Error.h"
#include "snapshot/CostRuleInputs.h"
#include "snapshot/SaleCostRules.h"

#include <array>
#include <cmath>
#include <limits>

namespace nuvexo {

// Sums, products and differences are formed in the 80-bit extended type; every bit of the answers depends on it.
static_assert(std::numeric_limits<long double>::digits == 64, "long double must be the 80-bit extended type");

namespace {

// The extended value nearest to 0.21, which lies just below it.
constexpr long double kTolerance = 0.21L;
// The extended value nearest to 10^-6.
constexpr long double kMicro = 1e-6L;

// Equal values and unordered ones (a NaN on either side) count as no divergence.
inline bool differs(long double a, long double b)
{
    return std::islessgreater(a, b);
}

[[noreturn]] void throwInvalidOperation()
{
    throw Error(QStringLiteral("Invalid floating point operation"));
}

// Division by zero, invalid operations and overflow are errors, never silent infinities. They are decided
// from the operands rather than from the floating-point environment, whose flags the compiler is free to
// reorder. A NaN operand propagates quietly, as it does in every comparison of the checks; underflow and
// inexact results are no errors.
long double checkedSubtract(long double a, long double b)
{
    if (std::isinf(a) && std::isinf(b) && std::signbit(a) == std::signbit(b))
        throwInvalidOperation();
    return a - b;
}

long double checkedDivide(long double dividend, long double divisor)
{
    if (std::isnan(dividend) || std::isnan(divisor))
        return dividend / divisor;
    if (divisor == 0) { // an infinite dividend too: the price was not zero
        if (dividend == 0)
            throwInvalidOperation();
        throw Error(QStringLiteral("Floating point division by zero"));
    }
    if (std::isinf(dividend) && std::isinf(divisor))
        throwInvalidOperation();
    return dividend / divisor;
}

double checkedToDouble(long double value)
{
    const double result = static_cast<double>(value);
    if (std::isinf(result) && std::isfinite(value))
        throw Error(QStringLiteral("Floating point overflow"));
    return result;
}

// A row's key as the finding names it: none for NULL, for no current record, or for a value that is not
// a whole number in the 64-bit range.
std::optional<qint64> rowKey(const Field& field)
{
    if (field.IsNull())
        return std::nullopt;
    const double value = field.AsFloat();
    if (!(std::fabs(value) < 0x1p63) || value != std::trunc(value))
        return std::nullopt;
    return static_cast<qint64>(value);
}

// One step of a running sum: formed and added in extended precision, stored back as a double. A sum
// beyond the double range is an overflow, as storing it is. Returns the extended product.
inline long double addProduct(double& sum, double a, double b)
{
    const long double product = static_cast<long double>(a) * static_cast<long double>(b);
    sum = checkedToDouble(static_cast<long double>(sum) + product);
    return product;
}

inline void addValue(double& sum, double value)
{
    sum = checkedToDouble(static_cast<long double>(sum) + static_cast<long double>(value));
}

// The source of a field of the set's record at row (from 1), with the record's NUMSEQ where the set
// has one.
ExplanationSource sourceOf(const RecordSet& set, qint64 row, const Field& field, const Field* numSeq = nullptr)
{
    return {set.Name(), row, numSeq ? rowKey(*numSeq) : std::nullopt, field.FieldName()};
}

// Adds the field's value on the current record, as the check reads it, to the explanation's inputs;
// returns its index there.
int addInput(Explanation& explanation, const RecordSet& set, qint64 row, const Field& field,
             const Field* numSeq = nullptr)
{
    explanation.inputs.push_back(
        {field.FieldName(), sourceOf(set, row, field, numSeq), ShortestText(field.AsFloat()), field.IsNull()});
    return static_cast<int>(explanation.inputs.size() - 1);
}

// The set's current record, from 1: a check reads the record where the walks before it left the
// set, at its last record (Eof) or, where none has walked it, at its first.
qint64 currentRow(const RecordSet& set)
{
    return set.Eof() ? set.RecordCount() : 1;
}

// How many terms of one sum an explanation keeps: every term of any sale an auditor reads, while a
// sale of a million items keeps its explanation within a few tens of megabytes. The terms past it
// are one last line that names them and gives the sum they reach.
constexpr qint64 kTermsKept = 100'000;

// Makes room for a sum's terms over the set, each with its inputs, and its last line.
void reserveTerms(Explanation& explanation, const RecordSet& set, std::size_t inputsPerTerm)
{
    const auto terms = static_cast<std::size_t>(std::min<qint64>(set.RecordCount(), kTermsKept)) + 1;
    explanation.terms.reserve(explanation.terms.size() + terms);
    explanation.inputs.reserve(explanation.inputs.size() + terms * inputsPerTerm);
}

// The last line of a sum whose terms past kTermsKept were not kept: the rows it stands for and the
// running sum at the end, as the check stored it.
void addTermsLeftOut(Explanation& explanation, const QString& formula, qint64 rows, double sum)
{
    if (rows <= kTermsKept)
        return;
    explanation.terms.push_back({QStringLiteral("%1, linhas %2 a %3 (%4 termos não listados)")
                                     .arg(formula)
                                     .arg(kTermsKept + 1)
                                     .arg(rows)
                                     .arg(rows - kTermsKept),
                                 {},
                                 QString(),
                                 ShortestText(sum)});
}

// What a sum records of each term, when it records: the walk's set, and which of its sums.
struct SumRecord {
    Explanation& explanation;
    std::size_t which = 0;
};

// Walks the set from its first record and sums quantity x field for each of the fields, in their order.
// With a record, also keeps each term of that sum: the two inputs, their extended product and the
// running sum as stored back.
template <std::size_t N>
std::array<double, N> sumProducts(RecordSet& set, const QString& quantityField, const QString (&fieldNames)[N],
                                  const SumRecord* record = nullptr)
{
    const Field& quantity = set.FieldByName(quantityField);
    std::array<const Field*, N> fields;
    for (std::size_t i = 0; i < N; ++i)
        fields[i] = &set.FieldByName(fieldNames[i]);
    const Field* numSeq = record ? &set.FieldByName(QStringLiteral("NUMSEQ")) : nullptr;

    // Every term shares one formula text, and the explanation takes its room once.
    QString formula;
    if (record) {
        formula = quantityField + QStringLiteral(" × ") + fieldNames[record->which];
        reserveTerms(record->explanation, set, 2);
    }

    std::array<double, N> sums{};
    qint64 row = 0;
    set.First();
    while (!set.Eof()) {
        ++row;
        const double q = quantity.AsFloat();
        for (std::size_t i = 0; i < N; ++i) {
            const long double product = addProduct(sums[i], q, fields[i]->AsFloat());
            if (record && record->which == i && row <= kTermsKept) [[unlikely]] {
                Explanation& explanation = record->explanation;
                const int a = addInput(explanation, set, row, quantity, numSeq);
                const int b = addInput(explanation, set, row, *fields[i], numSeq);
                explanation.terms.push_back({formula, {a, b}, ShortestText(product), ShortestText(sums[i])});
            }
        }
        set.Next();
    }
    if (record)
        addTermsLeftOut(record->explanation, formula, row, sums[record->which]);
    return sums;
}

// The sum over the set of one of the fields, its terms recorded: the same walk as the check's.
template <std::size_t N>
void recordSum(Explanation& explanation, RecordSet& set, const QString& quantityField, const QString (&fieldNames)[N],
               std::size_t which, const QString& over)
{
    explanation.operation = QStringLiteral("Soma de %1 × %2 sobre %3").arg(quantityField, fieldNames[which], over);
    const SumRecord record{explanation, which};
    sumProducts(set, quantityField, fieldNames, &record);
}

// Walks the set from its first record and sums the field; with an explanation, keeps each term.
double sumValues(RecordSet& set, const Field& field, Explanation* explanation = nullptr)
{
    const Field* numSeq = explanation ? &set.FieldByName(QStringLiteral("NUMSEQ")) : nullptr;
    if (explanation)
        reserveTerms(*explanation, set, 1);
    double sum = 0;
    qint64 row = 0;
    set.First();
    while (!set.Eof()) {
        ++row;
        addValue(sum, field.AsFloat());
        if (explanation && row <= kTermsKept) [[unlikely]] {
            const int input = addInput(*explanation, set, row, field, numSeq);
            explanation->terms.push_back(
                {field.FieldName(), {input}, explanation->inputs[input].value, ShortestText(sum)});
        }
        set.Next();
    }
    if (explanation)
        addTermsLeftOut(*explanation, field.FieldName(), row, sum);
    return sum;
}

// The figures of one comparison; the difference is found - expected, formed in extended precision, so a
// difference beyond the double range reads as infinite and an unordered one as NaN.
Finding figures(const QString& message, double expected, double found, bool toleranceApplied)
{
    Finding finding;
    finding.message = message;
    finding.expected = expected;
    finding.found = found;
    finding.difference = static_cast<double>(static_cast<long double>(found) - static_cast<long double>(expected));
    finding.toleranceApplied = toleranceApplied;
    return finding;
}

// An exact term of a cost rule as its explanation writes it; "NULL" for none.
QString exactText(const std::optional<OracleNumber>& number)
{
    return number ? PlainDecimalText(*number) : QStringLiteral("NULL");
}

// A value of the cost-rule inputs as a double, as the record sets read it (NULL and the empty text
// as none); none also for a text that is no number.
std::optional<double> numberOf(const DbValue& value)
{
    try {
        if (const auto number = CostRuleOperand(value))
            return number->ToDouble();
    } catch (const Error&) {
    }
    return std::nullopt;
}

// Whether the value holds what the field reads on its current record.
bool sameValue(const DbValue& value, const Field& field)
{
    const std::optional<double> number = numberOf(value);
    return number ? !field.IsNull() && *number == field.AsFloat() : field.IsNull();
}

std::optional<std::size_t> columnOf(const ResultSet& set, const char* name)
{
    for (std::size_t column = 0; column < set.columns.size(); ++column)
        if (set.columns[column].name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return column;
    return std::nullopt;
}

// The four cost rules as ValidaCustos compares them: the rule's column, the stored cost, the stock
// column of its base, whether the taxes and commission add to it, and the message.
struct CostRuleCheck {
    const char* rule;
    const char* stored;
    const char* base;
    bool withAddition;
    const char* message;
};
constexpr CostRuleCheck kCostRules[] = {
    {"CMV_FIN", "CMV_FIN_ROTINA", "CUSTOFIN", true, "Divergência na regra do CMV, CUSTOFIN do produto "},
    {"CMV_REAL", "CMV_REAL_ROTINA", "CUSTOREAL", true, "Divergência na regra do CMV, CUSTOREAL do produto "},
    {"CMV_REP", "CMV_REP_ROTINA", "CUSTOREP", false, "Divergência na regra do CMV, CUSTOREP do produto "},
    {"CMV_CONT", "CMV_CONT_ROTINA", "CUSTOCONT", false, "Divergência na regra do CMV, CUSTOCONT do produto "},
};

// The inputs' columns that the cost-rule statement passes on as they are, in the row's terms: a row
// of the inputs is the one the check read when all of them and the rule hold the same values.
constexpr const char* kPassedColumns[] = {"CODPROD",        "PRECO",          "CUSTO_COMPRA",   "IMP_EST",
                                          "COMISSAO",       "IMP_FED",        "CMV_FIN_ROTINA", "CMV_REAL_ROTINA",
                                          "CMV_REP_ROTINA", "CMV_CONT_ROTINA"};

// The terms of the rule of the cdsCMV record, from the first row of the inputs read again that is the
// record's; none where no row is or the terms cannot be worked out.
std::optional<CostRuleTerms> termsOfRecord(const ResultSet& inputs, const RecordSet& cmv, const CostRuleCheck& rule,
                                           std::size_t ruleIndex)
{
    const Field& ruleField = cmv.FieldByName(QLatin1String(rule.rule));
    auto termsIfRecord = [&](const std::vector<DbValue>& values) -> std::optional<CostRuleTerms> {
        for (const char* name : kPassedColumns) {
            const auto column = columnOf(inputs, name);
            if (!column || *column >= values.size() ||
                !sameValue(values[*column], cmv.FieldByName(QLatin1String(name))))
                return std::nullopt;
        }
        try {
            CostRuleTerms terms = CostRuleTermsOf(values);
            const auto& value = terms.rules[ruleIndex];
            const bool same =
                value ? !ruleField.IsNull() && value->ToDouble() == ruleField.AsFloat() : ruleField.IsNull();
            return same ? std::optional<CostRuleTerms>(std::move(terms)) : std::nullopt;
        } catch (const Error&) {
            return std::nullopt;
        }
    };
    for (const std::vector<DbValue>& values : inputs.rows)
        if (auto terms = termsIfRecord(values))
            return terms;
    return std::nullopt;
}

// The derivation of one cost rule of the cdsCMV record at row: the rule's value and the stored cost as
// the check read them and, where the inputs were read again, the rule's inputs and terms.
void explainCostRule(Explanation& explanation, const RecordSet& cmv, qint64 row, const CostRuleCheck& rule,
                     std::size_t ruleIndex, const ResultSet* inputs)
{
    const QString base = QLatin1String(rule.base);
    explanation.operation =
        rule.withAddition
            ? QStringLiteral("Regra do CMV: %1 do estoque + (IMP_EST + COMISSAO + IMP_FED) ÷ 100 × PRECO").arg(base)
            : QStringLiteral("Regra do CMV: %1 do estoque").arg(base);
    const int ruleInput = addInput(explanation, cmv, row, cmv.FieldByName(QLatin1String(rule.rule)));
    addInput(explanation, cmv, row, cmv.FieldByName(QLatin1String(rule.stored)));
    const std::optional<CostRuleTerms> terms = inputs ? termsOfRecord(*inputs, cmv, rule, ruleIndex) : std::nullopt;
    if (!terms) { // the statement's value is all there is to show
        explanation.terms.push_back({QLatin1String(rule.rule), {ruleInput}, explanation.inputs[ruleInput].value, {}});
        return;
    }
    // The base: an item's own stock row, or a kit's sum over the sale's basket components.
    explanation.inputs.push_back(
        {base,
         {terms->kit ? QStringLiteral("QXEST (soma da cesta)") : QStringLiteral("QXEST"), row, std::nullopt, base},
         exactText(terms->bases[ruleIndex]),
         !terms->bases[ruleIndex]});
    const int baseInput = static_cast<int>(explanation.inputs.size() - 1);
    if (!rule.withAddition) {
        explanation.terms.push_back({base, {baseInput}, exactText(terms->rules[ruleIndex]), {}});
        return;
    }
    const int price = addInput(explanation, cmv, row, cmv.FieldByName(QStringLiteral("PRECO")));
    const std::pair<const char*, const std::optional<OracleNumber>*> parts[] = {
        {"IMP_EST", &terms->stateTaxPart}, {"COMISSAO", &terms->commissionPart}, {"IMP_FED", &terms->federalTaxPart}};
    std::vector<int> additionOperands;
    for (const auto& [name, part] : parts) {
        const int percent = addInput(explanation, cmv, row, cmv.FieldByName(QLatin1String(name)));
        additionOperands.push_back(percent);
        explanation.terms.push_back(
            {QLatin1String(name) + QStringLiteral(" ÷ 100 × PRECO"), {percent, price}, exactText(*part), {}});
    }
    additionOperands.push_back(price);
    explanation.terms.push_back({QStringLiteral("acréscimo = IMP_EST ÷ 100 × PRECO + COMISSAO ÷ 100 × PRECO + "
                                                "IMP_FED ÷ 100 × PRECO"),
                                 additionOperands,
                                 exactText(terms->addition),
                                 {}});
    explanation.terms.push_back(
        {base + QStringLiteral(" + acréscimo"), {baseInput}, exactText(terms->rules[ruleIndex]), {}});
}

} // namespace

bool ExplanationsRecorded()
{
    static const bool recorded = qEnvironmentVariableIsEmpty("NUVEXO_NO_EXPLANATIONS");
    return recorded;
}

void InconsistencyList::Add(const QString& message)
{
    Finding finding;
    finding.message = message;
    Add(std::move(finding));
}

void InconsistencyList::Add(Finding finding)
{
    entries_.append(QStringLiteral("\r") + finding.message);
    findings_.push_back(std::move(finding));
}

QString InconsistencyList::Text() const
{
    QString text;
    for (const QString& entry : entries_)
        text += entry + QStringLiteral("\r\n");
    return text;
}

QStringList InconsistencyList::Messages() const
{
    QStringList messages;
    messages.reserve(entries_.size());
    for (const QString& entry : entries_)
        messages.append(entry.mid(1));
    return messages;
}

// True also when the difference is unordered.
bool TConsistencia::ToleranciaExcedida(double a, double b) const
{
    const long double difference = std::fabs(static_cast<long double>(a) - static_cast<long double>(b));
    return !(difference <= kTolerance);
}

bool TConsistencia::diverges(double computed, double stored) const
{
    return differs(computed, stored) && ToleranciaExcedida(computed, stored);
}

void TConsistencia::compareTotal(double computed, const RecordSet& set, const QString& field, const QString& message,
                                 const std::function<void(Explanation&)>& terms)
{
    const Field& storedField = set.FieldByName(field);
    const double stored = storedField.AsFloat();
    if (!diverges(computed, stored))
        return;
    Finding finding = figures(message, computed, stored, true);
    const bool againstItem = &set == &dm_.cdsQXPEDIECF;
    if (againstItem) { // the basket sums against the current item: name that item
        finding.numseq = rowKey(set.FieldByName(QStringLiteral("NUMSEQ")));
        finding.codprod = rowKey(set.FieldByName(QStringLiteral("CODPROD")));
    }
    std::shared_ptr<Explanation> explanation;
    if (ExplanationsRecorded()) {
        explanation = std::make_shared<Explanation>();
        terms(*explanation);
        addInput(*explanation, set, currentRow(set), storedField,
                 againstItem ? &set.FieldByName(QStringLiteral("NUMSEQ")) : nullptr);
    }
    ListInconsistencias(std::move(finding), std::move(explanation));
}

void TConsistencia::compareSubtotals(RecordSet& set, const QString& quantityField, const QString& productField,
                                     const QString& message)
{
    const bool component = productField == QLatin1String("CODPRODMP");
    const Field& product = set.FieldByName(productField);
    const Field& numSeq = set.FieldByName(QStringLiteral("NUMSEQ"));
    const Field& quantity = set.FieldByName(quantityField);
    const Field& pVenda = set.FieldByName(QStringLiteral("PVENDA"));
    const Field& vlSubTotItem = set.FieldByName(QStringLiteral("VLSUBTOTITEM"));

    qint64 row = 0;
    set.First();
    while (!set.Eof()) {
        ++row;
        // The unrounded extended product meets the exact test; only the tolerance sees it as a double.
        const long double total =
            static_cast<long double>(quantity.AsFloat()) * static_cast<long double>(pVenda.AsFloat());
        const double subTotal = vlSubTotItem.AsFloat();
        if (differs(total, subTotal) && ToleranciaExcedida(static_cast<double>(total), subTotal)) {
            Finding finding = figures(message + product.AsString() + QStringLiteral(". Seq ") + numSeq.AsString(),
                                      static_cast<double>(total), subTotal, true);
            finding.numseq = rowKey(numSeq);
            (component ? finding.codprodmp : finding.codprod) = rowKey(product);
            std::shared_ptr<Explanation> explanation;
            if (ExplanationsRecorded()) {
                explanation = std::make_shared<Explanation>();
                explanation->operation = QStringLiteral("%1 × PVENDA, em precisão estendida").arg(quantityField);
                const int a = addInput(*explanation, set, row, quantity, &numSeq);
                const int b = addInput(*explanation, set, row, pVenda, &numSeq);
                explanation->terms.push_back(
                    {quantityField + QStringLiteral(" × PVENDA"), {a, b}, ShortestText(total), {}});
                addInput(*explanation, set, row, vlSubTotItem, &numSeq);
            }
            ListInconsistencias(std::move(finding), std::move(explanation));
        }
        set.Next();
    }
}

void TConsistencia::ValidaCustos()
{
    RecordSet& cmv = dm_.cdsCMV;
    const Field& codProd = cmv.FieldByName(QStringLiteral("CODPROD"));
    struct CostRule {
        const Field& rule;
        const Field& stored;
        QString message;
    };
    auto ruleOf = [&](const CostRuleCheck& rule) {
        return CostRule{cmv.FieldByName(QLatin1String(rule.rule)), cmv.FieldByName(QLatin1String(rule.stored)),
                        QString::fromUtf8(rule.message)};
    };
    const CostRule rules[] = {ruleOf(kCostRules[0]), ruleOf(kCostRules[1]), ruleOf(kCostRules[2]),
                              ruleOf(kCostRules[3])};
    // With explanations, the findings wait for the walk's end: the inputs of all their products are
    // then read at once, and the findings listed in the order they were found.
    struct Pending {
        Finding finding;
        qint64 row;
        std::size_t rule;
    };
    std::vector<Pending> pending;

    qint64 row = 0;
    cmv.First();
    while (!cmv.Eof()) {
        ++row;
        for (std::size_t i = 0; i < std::size(rules); ++i) {
            const CostRule& rule = rules[i];
            if (differs(rule.rule.AsFloat(), rule.stored.AsFloat())) {
                Finding finding =
                    figures(rule.message + codProd.AsString(), rule.rule.AsFloat(), rule.stored.AsFloat(), false);
                finding.codprod = rowKey(codProd);
                if (ExplanationsRecorded())
                    pending.push_back({std::move(finding), row, i});
                else
                    ListInconsistencias(std::move(finding));
            }
        }
        cmv.Next();
    }
    if (pending.empty())
        return;

    std::vector<qint64> products;
    for (const Pending& finding : pending)
        if (finding.finding.codprod &&
            std::find(products.begin(), products.end(), *finding.finding.codprod) == products.end())
            products.push_back(*finding.finding.codprod);
    const std::optional<ResultSet> inputs = costRuleInputs(products);
    // The record of each finding again, for the values the check read there; the walk ends where
    // the check's left the set.
    std::vector<std::shared_ptr<Explanation>> explanations;
    std::size_t next = 0;
    row = 0;
    for (cmv.First(); !cmv.Eof(); cmv.Next())
        for (++row; next < pending.size() && pending[next].row == row; ++next) {
            auto explanation = std::make_shared<Explanation>();
            explainCostRule(*explanation, cmv, row, kCostRules[pending[next].rule], pending[next].rule,
                            inputs ? &*inputs : nullptr);
            explanations.push_back(std::move(explanation));
        }
    for (std::size_t i = 0; i < pending.size(); ++i)
        ListInconsistencias(std::move(pending[i].finding), std::move(explanations[i]));
}

std::optional<ResultSet> TConsistencia::costRuleInputs(const std::vector<qint64>& products)
{
    if (!sale_)
        return std::nullopt;
    try {
        return ReadCostRuleInputs(dm_.dbLogin, *sale_, products);
    } catch (const std::exception&) {
        return ResultSet(); // no rows: the explanations keep the statement's values alone
    }
}

void TConsistencia::ComparaPVendaEmVlSubTotItem()
{
    compareSubtotals(
        dm_.cdsQXPEDIECF, QStringLiteral("QT"), QStringLiteral("CODPROD"),
        QStringLiteral("Divergência entre (QXPEDIECF.Qt * QXPEDIECF.PVenda) e QXPEDIECF.VlSubTotItem, Produto "));
}

void TConsistencia::ComparaContasAReceber()
{
    const RecordSet& receivables = dm_.cdsQXPRESTECF;
    const RecordSet& header = dm_.cdsQXPEDCECF;
    const Field& valorField = receivables.FieldByName(QStringLiteral("VALOR"));
    const Field& vlAtendField = header.FieldByName(QStringLiteral("VLATEND"));
    const double valor = valorField.AsFloat();
    const double vlAtend = vlAtendField.AsFloat();
    if (!differs(valor, vlAtend))
        return;
    std::shared_ptr<Explanation> explanation;
    if (ExplanationsRecorded()) {
        // The database sums the receivables: VALOR is that total, NULL where the sale has none.
        explanation = std::make_shared<Explanation>();
        explanation->operation = QStringLiteral("Total de VALOR das contas a receber do cupom, somado pelo banco");
        const int total = addInput(*explanation, receivables, currentRow(receivables), valorField);
        explanation->terms.push_back({QStringLiteral("SUM(VALOR)"), {total}, explanation->inputs[total].value, {}});
        addInput(*explanation, header, currentRow(header), vlAtendField);
    }
    ListInconsistencias(
        figures(QStringLiteral("Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND"), valor, vlAtend, false),
        std::move(explanation));
}

void TConsistencia::ComparaPrecos()
{
    RecordSet& items = dm_.cdsQXPEDIECF;
    const QString quantity = QStringLiteral("QT");
    const QString fields[] = {QStringLiteral("PVENDA"), QStringLiteral("PTABELA")};
    const auto [saleSum, tableSum] = sumProducts(items, quantity, fields);
    auto terms = [&](std::size_t which) {
        return [&, which](Explanation& e) { recordSum(e, items, quantity, fields, which, QStringLiteral("os itens")); };
    };
    const RecordSet& header = dm_.cdsQXPEDCECF;
    compareTotal(saleSum, header, QStringLiteral("VLTOTAL"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlTotal"),
                 terms(0));
    compareTotal(saleSum, header, QStringLiteral("VLATEND"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend"),
                 terms(0));
    compareTotal(tableSum, header, QStringLiteral("VLTABELA"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.PTabela * QXPEDIECF.Qt)  e QXPEDCECF.VlTabela"),
                 terms(1));
}

// The four cost sums of the set against the same fields of the record, each named in its message.
void TConsistencia::compareCosts(RecordSet& set, const QString& quantity, const RecordSet& record,
                                 const QString (&messages)[4], const QString& over)
{
    const QString fields[] = {QStringLiteral("VLCUSTOFIN"), QStringLiteral("VLCUSTOREAL"),
                              QStringLiteral("VLCUSTOCONT"), QStringLiteral("VLCUSTOREP")};
    const std::array<double, 4> sums = sumProducts(set, quantity, fields);
    for (std::size_t i = 0; i < 4; ++i)
        compareTotal(sums[i], record, fields[i], messages[i],
                     [&, i](Explanation& e) { recordSum(e, set, quantity, fields, i, over); });
}

void TConsistencia::ComparaCustos()
{
    compareCosts(dm_.cdsQXPEDIECF, QStringLiteral("QT"), dm_.cdsQXPEDCECF,
                 {QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOFIN * QT) e QXPEDCECF.VLCUSTOFIN"),
                  QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOREAL * QT) e QXPEDCECF.VLCUSTOREAL"),
                  QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOCONT * QT) e QXPEDCECF.VLCUSTOCONT"),
                  QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOREP * QT) e QXPEDCECF.VLCUSTOREP")},
                 QStringLiteral("os itens"));
}

void TConsistencia::ValidaPerDesc()
{
    RecordSet& items = dm_.cdsQXPEDIECF;
    const Field& codProd = items.FieldByName(QStringLiteral("CODPROD"));
    const Field& numSeq = items.FieldByName(QStringLiteral("NUMSEQ"));
    const Field& pVenda = items.FieldByName(QStringLiteral("PVENDA"));
    const Field& pTabela = items.FieldByName(QStringLiteral("PTABELA"));
    const Field& perDesc = items.FieldByName(QStringLiteral("PERDESC"));

    qint64 row = 0;
    items.First();
    while (!items.Eof()) {
        ++row;
        const long double table = pTabela.AsFloat();
        const long double discount = checkedSubtract(table, pVenda.AsFloat());
        const long double percent = checkedDivide(discount, table) * 100.0L;
        // Six decimals: rintl rounds ties to even under the default rounding mode (the inexact flag it
        // may raise is never read, and it costs a fraction of nearbyintl).
        const long double micros = std::rintl(percent * 1e6L);
        const double rounded = checkedToDouble(micros * kMicro);
        if (differs(perDesc.AsFloat(), rounded)) {
            Finding finding =
                figures(QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto ") +
                            codProd.AsString() + QStringLiteral(" ") + numSeq.AsString(),
                        rounded, perDesc.AsFloat(), false);
            finding.numseq = rowKey(numSeq);
            finding.codprod = rowKey(codProd);
            std::shared_ptr<Explanation> explanation;
            if (ExplanationsRecorded()) {
                explanation = std::make_shared<Explanation>();
                explanation->operation = QStringLiteral(
                    "(PTABELA − PVENDA) ÷ PTABELA × 100 em precisão estendida, arredondado a seis casas");
                const int t = addInput(*explanation, items, row, pTabela, &numSeq);
                const int v = addInput(*explanation, items, row, pVenda, &numSeq);
                explanation->terms = {
                    {QStringLiteral("PTABELA − PVENDA"), {t, v}, ShortestText(discount), {}},
                    {QStringLiteral("(PTABELA − PVENDA) ÷ PTABELA × 100"), {t, v}, ShortestText(percent), {}},
                    {QStringLiteral("arredondado: inteiro mais próximo de × 10^6 (empate ao par)"),
                     {},
                     ShortestText(micros),
                     {}},
                    {QStringLiteral("× 10^-6"), {}, ShortestText(rounded), {}},
                };
                addInput(*explanation, items, row, perDesc, &numSeq);
            }
            ListInconsistencias(std::move(finding), std::move(explanation));
        }
        items.Next();
    }
}

void TConsistencia::ComparaVlSubTotal()
{
    RecordSet& items = dm_.cdsQXPEDIECF;
    const Field& vlSubTotItem = items.FieldByName(QStringLiteral("VLSUBTOTITEM"));
    const double subTotalSum = sumValues(items, vlSubTotItem);
    compareTotal(subTotalSum, dm_.cdsQXPEDCECF, QStringLiteral("VLSUBTOTAL"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.VlSubTotItem) e QXPEDCECF.VlSubTotal"),
                 [&](Explanation& e) {
                     e.operation = QStringLiteral("Soma de VLSUBTOTITEM sobre os itens");
                     sumValues(items, vlSubTotItem, &e);
                 });
}

void TConsistencia::ComparaPVendaEmVlSubTotItemCesta()
{
    compareSubtotals(dm_.cdsQXPEDIECFCESTA, QStringLiteral("QTMP"), QStringLiteral("CODPRODMP"),
                     QStringLiteral("Divergência entre (QXPEDIECFCESTA.QtMp * QXPEDIECFCESTA.QXPEDIECF.PVenda)"
                                    " e QXPEDIECFCESTA.VlSubTotItem, Produto "));
}

// The basket sums cover every component of the sale and are compared with the item set's current record,
// the last item, where the item walks before left it.
void TConsistencia::ComparaPrecosCesta()
{
    RecordSet& basket = dm_.cdsQXPEDIECFCESTA;
    const QString quantity = QStringLiteral("QTMP");
    const QString fields[] = {QStringLiteral("PVENDA"), QStringLiteral("PTABELA")};
    const auto [saleSum, tableSum] = sumProducts(basket, quantity, fields);
    auto terms = [&](std::size_t which) {
        return [&, which](Explanation& e) {
            recordSum(e, basket, quantity, fields, which, QStringLiteral("os componentes da cesta"));
        };
    };
    const RecordSet& item = dm_.cdsQXPEDIECF;
    compareTotal(
        saleSum, item, QStringLiteral("PVENDA"),
        QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PVenda * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTotal"),
        terms(0));
    compareTotal(
        tableSum, item, QStringLiteral("PTABELA"),
        QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PTabela * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTabela"),
        terms(1));
}

void TConsistencia::ComparaCustosCesta()
{
    compareCosts(
        dm_.cdsQXPEDIECFCESTA, QStringLiteral("QTMP"), dm_.cdsQXPEDIECF,
        {QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.VLCUSTOFIN * QTMP) e QXPEDIECF.VLCUSTOFIN"),
         QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOREAL * QTMP) e QXPEDIECF.VLCUSTOREAL"),
         QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOCONT * QTMP) e QXPEDIECF.VLCUSTOCONT"),
         QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOREP * QTMP) e QXPEDIECF.VLCUSTOREP")},
        QStringLiteral("os componentes da cesta"));
}

// The descriptions say what each check compares with what, and its tolerance, in the words of the
// shop floor; the messages keep the tables' and fields' names.
const std::array<CheckEntry, 10> kChecks{{
    {"ValidaCustos", &TConsistencia::ValidaCustos, false, CheckTolerance::Exact,
     "Cada custo gravado no item (financeiro, real, de reposição e contábil) deve ser o que a regra do CMV "
     "calcula para o produto a partir do estoque e dos percentuais (exata)"},
    {"ComparaPVendaEmVlSubTotItem", &TConsistencia::ComparaPVendaEmVlSubTotItem, false, CheckTolerance::UpTo021,
     "O subtotal de cada item deve ser a quantidade vezes o preço de venda (tolerância de 0,21)"},
    {"ComparaContasAReceber", &TConsistencia::ComparaContasAReceber, false, CheckTolerance::Exact,
     "A soma das contas a receber da venda deve ser o valor atendido do pedido (exata)"},
    {"ComparaPrecos", &TConsistencia::ComparaPrecos, false, CheckTolerance::UpTo021,
     "A soma de quantidade vezes preço de venda dos itens deve ser o valor total e o valor atendido do pedido, "
     "e a de quantidade vezes preço de tabela o valor de tabela (tolerância de 0,21)"},
    {"ComparaCustos", &TConsistencia::ComparaCustos, false, CheckTolerance::UpTo021,
     "A soma de quantidade vezes cada custo dos itens (financeiro, real, contábil e de reposição) deve ser o "
     "custo correspondente do pedido (tolerância de 0,21)"},
    {"ValidaPerDesc", &TConsistencia::ValidaPerDesc, false, CheckTolerance::Exact,
     "O percentual de desconto de cada item deve ser (preço de tabela − preço de venda) ÷ preço de tabela × 100, "
     "arredondado a seis casas (exata)"},
    {"ComparaVlSubTotal", &TConsistencia::ComparaVlSubTotal, false, CheckTolerance::UpTo021,
     "A soma dos subtotais dos itens deve ser o subtotal do pedido (tolerância de 0,21)"},
    {"ComparaPVendaEmVlSubTotItemCesta", &TConsistencia::ComparaPVendaEmVlSubTotItemCesta, true,
     CheckTolerance::UpTo021,
     "O subtotal de cada componente da cesta deve ser a quantidade do componente vezes o preço de venda "
     "(tolerância de 0,21)"},
    {"ComparaPrecosCesta", &TConsistencia::ComparaPrecosCesta, true, CheckTolerance::UpTo021,
     "A soma de quantidade vezes preço de venda dos componentes da cesta deve ser o preço de venda do último "
     "item da venda, e a de quantidade vezes preço de tabela o seu preço de tabela (tolerância de 0,21)"},
    {"ComparaCustosCesta", &TConsistencia::ComparaCustosCesta, true, CheckTolerance::UpTo021,
     "A soma de quantidade vezes cada custo dos componentes da cesta deve ser o custo correspondente do último "
     "item da venda (tolerância de 0,21)"},
}};

const CheckEntry* CheckNamed(const QString& name)
{
    for (const CheckEntry& check : kChecks)
        if (name == QLatin1String(check.name))
            return &check;
    return nullptr;
}

void TConsistencia::Run(const CheckEntry& check)
{
    current_ = QLatin1String(check.name);
    tolerance_ = check.tolerance;
    (this->*check.method)();
}

void TConsistencia::Run(void (TConsistencia::*method)())
{
    for (const CheckEntry& check : kChecks)
        if (check.method == method)
            return Run(check);
    throw Error(QStringLiteral("Verificação desconhecida."));
}

void TConsistencia::ListInconsistencias(Finding finding, std::shared_ptr<Explanation> explanation)
{
    finding.check = current_;
    if (explanation) {
        explanation->expected = ShortestText(*finding.expected);
        explanation->found = ShortestText(*finding.found);
        explanation->difference = ExactDifferenceText(finding).value_or(QString());
        explanation->tolerance =
            tolerance_ == CheckTolerance::Exact ? ExplanationTolerance::Exact : ExplanationTolerance::UpTo021;
        finding.explanation = std::move(explanation);
    }
    list_.Add(std::move(finding));
}

bool ValidaInconsistencias(TdmDados& dados, InconsistencyList& list, std::optional<qint64> sale)
{
    TConsistencia checker(dados, list, sale);
    for (const CheckEntry& check : kChecks)
        if (!check.basketOnly || dados.BasketFlag())
            checker.Run(check);
    return !list.Text().isEmpty();
}

const QStringList& CheckNames()
{
    static const QStringList names = [] {
        QStringList all;
        for (const CheckEntry& check : kChecks)
            all << QLatin1String(check.name);
        return all;
    }();
    return names;
}

} // namespace nuvexo
