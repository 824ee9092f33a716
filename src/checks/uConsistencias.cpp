// The ten consistency checks over a sale's record sets, and the inconsistency list they write their findings to.
#include "checks/uConsistencias.h"

#include "platform/system/Error.h"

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

// One step of a running sum: formed and added in extended precision, stored back as a double. A sum
// beyond the double range is an overflow, as storing it is.
inline void addProduct(double& sum, double a, double b)
{
    sum = checkedToDouble(static_cast<long double>(sum) + static_cast<long double>(a) * static_cast<long double>(b));
}

inline void addValue(double& sum, double value)
{
    sum = checkedToDouble(static_cast<long double>(sum) + static_cast<long double>(value));
}

// Walks the set from its first record and sums quantity x field for each of the fields, in their order.
template <std::size_t N>
std::array<double, N> sumProducts(RecordSet& set, const QString& quantityField, const QString (&fieldNames)[N])
{
    const Field& quantity = set.FieldByName(quantityField);
    std::array<const Field*, N> fields;
    for (std::size_t i = 0; i < N; ++i)
        fields[i] = &set.FieldByName(fieldNames[i]);

    std::array<double, N> sums{};
    set.First();
    while (!set.Eof()) {
        const double q = quantity.AsFloat();
        for (std::size_t i = 0; i < N; ++i)
            addProduct(sums[i], q, fields[i]->AsFloat());
        set.Next();
    }
    return sums;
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

} // namespace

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

void TConsistencia::compareTotal(double computed, const RecordSet& set, const QString& field, const QString& message)
{
    const double stored = set.FieldByName(field).AsFloat();
    if (!diverges(computed, stored))
        return;
    Finding finding = figures(message, computed, stored, true);
    if (&set == &dm_.cdsQXPEDIECF) { // the basket sums against the current item: name that item
        finding.numseq = rowKey(set.FieldByName(QStringLiteral("NUMSEQ")));
        finding.codprod = rowKey(set.FieldByName(QStringLiteral("CODPROD")));
    }
    ListInconsistencias(std::move(finding));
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

    set.First();
    while (!set.Eof()) {
        // The unrounded extended product meets the exact test; only the tolerance sees it as a double.
        const long double total =
            static_cast<long double>(quantity.AsFloat()) * static_cast<long double>(pVenda.AsFloat());
        const double subTotal = vlSubTotItem.AsFloat();
        if (differs(total, subTotal) && ToleranciaExcedida(static_cast<double>(total), subTotal)) {
            Finding finding = figures(message + product.AsString() + QStringLiteral(". Seq ") + numSeq.AsString(),
                                      static_cast<double>(total), subTotal, true);
            finding.numseq = rowKey(numSeq);
            (component ? finding.codprodmp : finding.codprod) = rowKey(product);
            ListInconsistencias(std::move(finding));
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
    const CostRule rules[] = {
        {cmv.FieldByName(QStringLiteral("CMV_FIN")), cmv.FieldByName(QStringLiteral("CMV_FIN_ROTINA")),
         QStringLiteral("Divergência na regra do CMV, CUSTOFIN do produto ")},
        {cmv.FieldByName(QStringLiteral("CMV_REAL")), cmv.FieldByName(QStringLiteral("CMV_REAL_ROTINA")),
         QStringLiteral("Divergência na regra do CMV, CUSTOREAL do produto ")},
        {cmv.FieldByName(QStringLiteral("CMV_REP")), cmv.FieldByName(QStringLiteral("CMV_REP_ROTINA")),
         QStringLiteral("Divergência na regra do CMV, CUSTOREP do produto ")},
        {cmv.FieldByName(QStringLiteral("CMV_CONT")), cmv.FieldByName(QStringLiteral("CMV_CONT_ROTINA")),
         QStringLiteral("Divergência na regra do CMV, CUSTOCONT do produto ")},
    };

    cmv.First();
    while (!cmv.Eof()) {
        for (const CostRule& rule : rules)
            if (differs(rule.rule.AsFloat(), rule.stored.AsFloat())) {
                Finding finding =
                    figures(rule.message + codProd.AsString(), rule.rule.AsFloat(), rule.stored.AsFloat(), false);
                finding.codprod = rowKey(codProd);
                ListInconsistencias(std::move(finding));
            }
        cmv.Next();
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
    const double valor = dm_.cdsQXPRESTECF.FieldByName(QStringLiteral("VALOR")).AsFloat();
    const double vlAtend = dm_.cdsQXPEDCECF.FieldByName(QStringLiteral("VLATEND")).AsFloat();
    if (differs(valor, vlAtend))
        ListInconsistencias(
            figures(QStringLiteral("Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND"), valor, vlAtend, false));
}

void TConsistencia::ComparaPrecos()
{
    const auto [saleSum, tableSum] =
        sumProducts(dm_.cdsQXPEDIECF, QStringLiteral("QT"), {QStringLiteral("PVENDA"), QStringLiteral("PTABELA")});
    const RecordSet& header = dm_.cdsQXPEDCECF;
    compareTotal(saleSum, header, QStringLiteral("VLTOTAL"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlTotal"));
    compareTotal(saleSum, header, QStringLiteral("VLATEND"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend"));
    compareTotal(tableSum, header, QStringLiteral("VLTABELA"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.PTabela * QXPEDIECF.Qt)  e QXPEDCECF.VlTabela"));
}

void TConsistencia::ComparaCustos()
{
    const auto [finSum, realSum, contSum, repSum] =
        sumProducts(dm_.cdsQXPEDIECF, QStringLiteral("QT"),
                    {QStringLiteral("VLCUSTOFIN"), QStringLiteral("VLCUSTOREAL"), QStringLiteral("VLCUSTOCONT"),
                     QStringLiteral("VLCUSTOREP")});
    const RecordSet& header = dm_.cdsQXPEDCECF;
    compareTotal(finSum, header, QStringLiteral("VLCUSTOFIN"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOFIN * QT) e QXPEDCECF.VLCUSTOFIN"));
    compareTotal(realSum, header, QStringLiteral("VLCUSTOREAL"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOREAL * QT) e QXPEDCECF.VLCUSTOREAL"));
    compareTotal(contSum, header, QStringLiteral("VLCUSTOCONT"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOCONT * QT) e QXPEDCECF.VLCUSTOCONT"));
    compareTotal(repSum, header, QStringLiteral("VLCUSTOREP"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOREP * QT) e QXPEDCECF.VLCUSTOREP"));
}

void TConsistencia::ValidaPerDesc()
{
    RecordSet& items = dm_.cdsQXPEDIECF;
    const Field& codProd = items.FieldByName(QStringLiteral("CODPROD"));
    const Field& numSeq = items.FieldByName(QStringLiteral("NUMSEQ"));
    const Field& pVenda = items.FieldByName(QStringLiteral("PVENDA"));
    const Field& pTabela = items.FieldByName(QStringLiteral("PTABELA"));
    const Field& perDesc = items.FieldByName(QStringLiteral("PERDESC"));

    items.First();
    while (!items.Eof()) {
        const long double table = pTabela.AsFloat();
        const long double discount = checkedSubtract(table, pVenda.AsFloat());
        const long double percent = checkedDivide(discount, table) * 100.0L;
        // Six decimals: rintl rounds ties to even under the default rounding mode (the inexact flag it
        // may raise is never read, and it costs a fraction of nearbyintl).
        const double rounded = checkedToDouble(std::rintl(percent * 1e6L) * kMicro);
        if (differs(perDesc.AsFloat(), rounded)) {
            Finding finding =
                figures(QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto ") +
                            codProd.AsString() + QStringLiteral(" ") + numSeq.AsString(),
                        rounded, perDesc.AsFloat(), false);
            finding.numseq = rowKey(numSeq);
            finding.codprod = rowKey(codProd);
            ListInconsistencias(std::move(finding));
        }
        items.Next();
    }
}

void TConsistencia::ComparaVlSubTotal()
{
    RecordSet& items = dm_.cdsQXPEDIECF;
    const Field& vlSubTotItem = items.FieldByName(QStringLiteral("VLSUBTOTITEM"));

    double subTotalSum = 0;
    items.First();
    while (!items.Eof()) {
        addValue(subTotalSum, vlSubTotItem.AsFloat());
        items.Next();
    }

    compareTotal(subTotalSum, dm_.cdsQXPEDCECF, QStringLiteral("VLSUBTOTAL"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECF.VlSubTotItem) e QXPEDCECF.VlSubTotal"));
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
    const auto [saleSum, tableSum] = sumProducts(dm_.cdsQXPEDIECFCESTA, QStringLiteral("QTMP"),
                                                 {QStringLiteral("PVENDA"), QStringLiteral("PTABELA")});
    const RecordSet& item = dm_.cdsQXPEDIECF;
    compareTotal(
        saleSum, item, QStringLiteral("PVENDA"),
        QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PVenda * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTotal"));
    compareTotal(
        tableSum, item, QStringLiteral("PTABELA"),
        QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PTabela * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTabela"));
}

void TConsistencia::ComparaCustosCesta()
{
    const auto [finSum, realSum, contSum, repSum] =
        sumProducts(dm_.cdsQXPEDIECFCESTA, QStringLiteral("QTMP"),
                    {QStringLiteral("VLCUSTOFIN"), QStringLiteral("VLCUSTOREAL"), QStringLiteral("VLCUSTOCONT"),
                     QStringLiteral("VLCUSTOREP")});
    const RecordSet& item = dm_.cdsQXPEDIECF;
    compareTotal(finSum, item, QStringLiteral("VLCUSTOFIN"),
                 QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.VLCUSTOFIN * QTMP) e QXPEDIECF.VLCUSTOFIN"));
    compareTotal(
        realSum, item, QStringLiteral("VLCUSTOREAL"),
        QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOREAL * QTMP) e QXPEDIECF.VLCUSTOREAL"));
    compareTotal(
        contSum, item, QStringLiteral("VLCUSTOCONT"),
        QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOCONT * QTMP) e QXPEDIECF.VLCUSTOCONT"));
    compareTotal(repSum, item, QStringLiteral("VLCUSTOREP"),
                 QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOREP * QTMP) e QXPEDIECF.VLCUSTOREP"));
}

const std::array<CheckEntry, 10> kChecks{{
    {"ValidaCustos", &TConsistencia::ValidaCustos, false},
    {"ComparaPVendaEmVlSubTotItem", &TConsistencia::ComparaPVendaEmVlSubTotItem, false},
    {"ComparaContasAReceber", &TConsistencia::ComparaContasAReceber, false},
    {"ComparaPrecos", &TConsistencia::ComparaPrecos, false},
    {"ComparaCustos", &TConsistencia::ComparaCustos, false},
    {"ValidaPerDesc", &TConsistencia::ValidaPerDesc, false},
    {"ComparaVlSubTotal", &TConsistencia::ComparaVlSubTotal, false},
    {"ComparaPVendaEmVlSubTotItemCesta", &TConsistencia::ComparaPVendaEmVlSubTotItemCesta, true},
    {"ComparaPrecosCesta", &TConsistencia::ComparaPrecosCesta, true},
    {"ComparaCustosCesta", &TConsistencia::ComparaCustosCesta, true},
}};

void TConsistencia::Run(const CheckEntry& check)
{
    current_ = QLatin1String(check.name);
    (this->*check.method)();
}

void TConsistencia::Run(void (TConsistencia::*method)())
{
    for (const CheckEntry& check : kChecks)
        if (check.method == method)
            return Run(check);
    throw Error(QStringLiteral("Verificação desconhecida."));
}

void TConsistencia::ListInconsistencias(Finding finding)
{
    finding.check = current_;
    list_.Add(std::move(finding));
}

bool ValidaInconsistencias(TdmDados& dados, InconsistencyList& list)
{
    TConsistencia checker(dados, list);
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
