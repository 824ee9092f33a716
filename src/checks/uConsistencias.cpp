#include "checks/uConsistencias.h"

#include "platform/Error.h"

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
inline bool differs(long double a, long double b) {
    return std::islessgreater(a, b);
}

[[noreturn]] void throwInvalidOperation() {
    throw Error(QStringLiteral("Invalid floating point operation"));
}

// Division by zero, invalid operations and overflow are errors, never silent infinities. They are decided
// from the operands rather than from the floating-point environment, whose flags the compiler is free to
// reorder. A NaN operand propagates quietly, as it does in every comparison of the checks; underflow and
// inexact results are no errors.
long double checkedSubtract(long double a, long double b) {
    if (std::isinf(a) && std::isinf(b) && std::signbit(a) == std::signbit(b))
        throwInvalidOperation();
    return a - b;
}

long double checkedDivide(long double dividend, long double divisor) {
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

double checkedToDouble(long double value) {
    const double result = static_cast<double>(value);
    if (std::isinf(result) && std::isfinite(value))
        throw Error(QStringLiteral("Floating point overflow"));
    return result;
}

// One step of a running sum: formed and added in extended precision, stored back as a double. A sum
// beyond the double range is an overflow, as storing it is.
inline void addProduct(double& sum, double a, double b) {
    sum = checkedToDouble(static_cast<long double>(sum) + static_cast<long double>(a) * static_cast<long double>(b));
}

inline void addValue(double& sum, double value) {
    sum = checkedToDouble(static_cast<long double>(sum) + static_cast<long double>(value));
}

} // namespace

QString InconsistencyList::Text() const {
    QString text;
    for (const QString& entry : entries_)
        text += entry + QStringLiteral("\r\n");
    return text;
}

QStringList InconsistencyList::Messages() const {
    QStringList messages;
    messages.reserve(entries_.size());
    for (const QString& entry : entries_)
        messages.append(entry.mid(1));
    return messages;
}

// True also when the difference is unordered.
bool TConsistencia::ToleranciaExcedida(double a, double b) const {
    const long double difference = std::fabs(static_cast<long double>(a) - static_cast<long double>(b));
    return !(difference <= kTolerance);
}

bool TConsistencia::diverges(double computed, double stored) const {
    return differs(computed, stored) && ToleranciaExcedida(computed, stored);
}

void TConsistencia::ValidaCustos() {
    RecordSet& cmv = dm_.cdsCMV;
    const Field& codProd = cmv.FieldByName(QStringLiteral("CODPROD"));
    const Field& finRotina = cmv.FieldByName(QStringLiteral("CMV_FIN_ROTINA"));
    const Field& fin = cmv.FieldByName(QStringLiteral("CMV_FIN"));
    const Field& realRotina = cmv.FieldByName(QStringLiteral("CMV_REAL_ROTINA"));
    const Field& real = cmv.FieldByName(QStringLiteral("CMV_REAL"));
    const Field& repRotina = cmv.FieldByName(QStringLiteral("CMV_REP_ROTINA"));
    const Field& rep = cmv.FieldByName(QStringLiteral("CMV_REP"));
    const Field& contRotina = cmv.FieldByName(QStringLiteral("CMV_CONT_ROTINA"));
    const Field& cont = cmv.FieldByName(QStringLiteral("CMV_CONT"));

    cmv.First();
    while (!cmv.Eof()) {
        if (differs(fin.AsFloat(), finRotina.AsFloat()))
            ListInconsistencias(QStringLiteral("Divergência na regra do CMV, CUSTOFIN do produto ") +
                                codProd.AsString());
        if (differs(real.AsFloat(), realRotina.AsFloat()))
            ListInconsistencias(QStringLiteral("Divergência na regra do CMV, CUSTOREAL do produto ") +
                                codProd.AsString());
        if (differs(rep.AsFloat(), repRotina.AsFloat()))
            ListInconsistencias(QStringLiteral("Divergência na regra do CMV, CUSTOREP do produto ") +
                                codProd.AsString());
        if (differs(cont.AsFloat(), contRotina.AsFloat()))
            ListInconsistencias(QStringLiteral("Divergência na regra do CMV, CUSTOCONT do produto ") +
                                codProd.AsString());
        cmv.Next();
    }
}

void TConsistencia::ComparaPVendaEmVlSubTotItem() {
    RecordSet& items = dm_.cdsQXPEDIECF;
    const Field& codProd = items.FieldByName(QStringLiteral("CODPROD"));
    const Field& numSeq = items.FieldByName(QStringLiteral("NUMSEQ"));
    const Field& qt = items.FieldByName(QStringLiteral("QT"));
    const Field& pVenda = items.FieldByName(QStringLiteral("PVENDA"));
    const Field& vlSubTotItem = items.FieldByName(QStringLiteral("VLSUBTOTITEM"));

    items.First();
    while (!items.Eof()) {
        // The unrounded extended product meets the exact test; only the tolerance sees it as a double.
        const long double product = static_cast<long double>(qt.AsFloat()) * static_cast<long double>(pVenda.AsFloat());
        const double subTotal = vlSubTotItem.AsFloat();
        if (differs(product, subTotal) && ToleranciaExcedida(static_cast<double>(product), subTotal))
            ListInconsistencias(
                QStringLiteral(
                    "Divergência entre (QXPEDIECF.Qt * QXPEDIECF.PVenda) e QXPEDIECF.VlSubTotItem, Produto ") +
                codProd.AsString() + QStringLiteral(". Seq ") + numSeq.AsString());
        items.Next();
    }
}

void TConsistencia::ComparaContasAReceber() {
    const double valor = dm_.cdsQXPRESTECF.FieldByName(QStringLiteral("VALOR")).AsFloat();
    const double vlAtend = dm_.cdsQXPEDCECF.FieldByName(QStringLiteral("VLATEND")).AsFloat();
    if (differs(valor, vlAtend))
        ListInconsistencias(QStringLiteral("Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND"));
}

void TConsistencia::ComparaPrecos() {
    RecordSet& items = dm_.cdsQXPEDIECF;
    const Field& qt = items.FieldByName(QStringLiteral("QT"));
    const Field& pVenda = items.FieldByName(QStringLiteral("PVENDA"));
    const Field& pTabela = items.FieldByName(QStringLiteral("PTABELA"));

    double saleSum = 0;
    double tableSum = 0;
    items.First();
    while (!items.Eof()) {
        const double quantity = qt.AsFloat();
        addProduct(saleSum, quantity, pVenda.AsFloat());
        addProduct(tableSum, quantity, pTabela.AsFloat());
        items.Next();
    }

    const RecordSet& header = dm_.cdsQXPEDCECF;
    if (diverges(saleSum, header.FieldByName(QStringLiteral("VLTOTAL")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlTotal"));
    if (diverges(saleSum, header.FieldByName(QStringLiteral("VLATEND")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend"));
    if (diverges(tableSum, header.FieldByName(QStringLiteral("VLTABELA")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(QXPEDIECF.PTabela * QXPEDIECF.Qt)  e QXPEDCECF.VlTabela"));
}

void TConsistencia::ComparaCustos() {
    RecordSet& items = dm_.cdsQXPEDIECF;
    const Field& qt = items.FieldByName(QStringLiteral("QT"));
    const Field& custoFin = items.FieldByName(QStringLiteral("VLCUSTOFIN"));
    const Field& custoReal = items.FieldByName(QStringLiteral("VLCUSTOREAL"));
    const Field& custoCont = items.FieldByName(QStringLiteral("VLCUSTOCONT"));
    const Field& custoRep = items.FieldByName(QStringLiteral("VLCUSTOREP"));

    double finSum = 0;
    double realSum = 0;
    double contSum = 0;
    double repSum = 0;
    items.First();
    while (!items.Eof()) {
        const double quantity = qt.AsFloat();
        addProduct(finSum, quantity, custoFin.AsFloat());
        addProduct(realSum, quantity, custoReal.AsFloat());
        addProduct(contSum, quantity, custoCont.AsFloat());
        addProduct(repSum, quantity, custoRep.AsFloat());
        items.Next();
    }

    const RecordSet& header = dm_.cdsQXPEDCECF;
    if (diverges(finSum, header.FieldByName(QStringLiteral("VLCUSTOFIN")).AsFloat()))
        ListInconsistencias(QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOFIN * QT) e QXPEDCECF.VLCUSTOFIN"));
    if (diverges(realSum, header.FieldByName(QStringLiteral("VLCUSTOREAL")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOREAL * QT) e QXPEDCECF.VLCUSTOREAL"));
    if (diverges(contSum, header.FieldByName(QStringLiteral("VLCUSTOCONT")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOCONT * QT) e QXPEDCECF.VLCUSTOCONT"));
    if (diverges(repSum, header.FieldByName(QStringLiteral("VLCUSTOREP")).AsFloat()))
        ListInconsistencias(QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOREP * QT) e QXPEDCECF.VLCUSTOREP"));
}

void TConsistencia::ValidaPerDesc() {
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
        if (differs(perDesc.AsFloat(), rounded))
            ListInconsistencias(QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto ") +
                                codProd.AsString() + QStringLiteral(" ") + numSeq.AsString());
        items.Next();
    }
}

void TConsistencia::ComparaVlSubTotal() {
    RecordSet& items = dm_.cdsQXPEDIECF;
    const Field& vlSubTotItem = items.FieldByName(QStringLiteral("VLSUBTOTITEM"));

    double subTotalSum = 0;
    items.First();
    while (!items.Eof()) {
        addValue(subTotalSum, vlSubTotItem.AsFloat());
        items.Next();
    }

    if (diverges(subTotalSum, dm_.cdsQXPEDCECF.FieldByName(QStringLiteral("VLSUBTOTAL")).AsFloat()))
        ListInconsistencias(QStringLiteral("Divergência entre SUM(QXPEDIECF.VlSubTotItem) e QXPEDCECF.VlSubTotal"));
}

void TConsistencia::ComparaPVendaEmVlSubTotItemCesta() {
    RecordSet& basket = dm_.cdsQXPEDIECFCESTA;
    const Field& codProdMp = basket.FieldByName(QStringLiteral("CODPRODMP"));
    const Field& numSeq = basket.FieldByName(QStringLiteral("NUMSEQ"));
    const Field& qtMp = basket.FieldByName(QStringLiteral("QTMP"));
    const Field& pVenda = basket.FieldByName(QStringLiteral("PVENDA"));
    const Field& vlSubTotItem = basket.FieldByName(QStringLiteral("VLSUBTOTITEM"));

    basket.First();
    while (!basket.Eof()) {
        const long double product =
            static_cast<long double>(qtMp.AsFloat()) * static_cast<long double>(pVenda.AsFloat());
        const double subTotal = vlSubTotItem.AsFloat();
        if (differs(product, subTotal) && ToleranciaExcedida(static_cast<double>(product), subTotal))
            ListInconsistencias(
                QStringLiteral("Divergência entre (QXPEDIECFCESTA.QtMp * QXPEDIECFCESTA.QXPEDIECF.PVenda)"
                               " e QXPEDIECFCESTA.VlSubTotItem, Produto ") +
                codProdMp.AsString() + QStringLiteral(". Seq ") + numSeq.AsString());
        basket.Next();
    }
}

// The basket sums cover every component of the sale and are compared with the item set's current record,
// the last item, where the item walks before left it.
void TConsistencia::ComparaPrecosCesta() {
    RecordSet& basket = dm_.cdsQXPEDIECFCESTA;
    const Field& qtMp = basket.FieldByName(QStringLiteral("QTMP"));
    const Field& pVenda = basket.FieldByName(QStringLiteral("PVENDA"));
    const Field& pTabela = basket.FieldByName(QStringLiteral("PTABELA"));

    double saleSum = 0;
    double tableSum = 0;
    basket.First();
    while (!basket.Eof()) {
        const double quantity = qtMp.AsFloat();
        addProduct(saleSum, quantity, pVenda.AsFloat());
        addProduct(tableSum, quantity, pTabela.AsFloat());
        basket.Next();
    }

    const RecordSet& item = dm_.cdsQXPEDIECF;
    if (diverges(saleSum, item.FieldByName(QStringLiteral("PVENDA")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PVenda * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTotal"));
    if (diverges(tableSum, item.FieldByName(QStringLiteral("PTABELA")).AsFloat()))
        ListInconsistencias(QStringLiteral(
            "Divergência entre SUM(QXPEDIECFCESTA.PTabela * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTabela"));
}

void TConsistencia::ComparaCustosCesta() {
    RecordSet& basket = dm_.cdsQXPEDIECFCESTA;
    const Field& qtMp = basket.FieldByName(QStringLiteral("QTMP"));
    const Field& custoFin = basket.FieldByName(QStringLiteral("VLCUSTOFIN"));
    const Field& custoReal = basket.FieldByName(QStringLiteral("VLCUSTOREAL"));
    const Field& custoCont = basket.FieldByName(QStringLiteral("VLCUSTOCONT"));
    const Field& custoRep = basket.FieldByName(QStringLiteral("VLCUSTOREP"));

    double finSum = 0;
    double realSum = 0;
    double contSum = 0;
    double repSum = 0;
    basket.First();
    while (!basket.Eof()) {
        const double quantity = qtMp.AsFloat();
        addProduct(finSum, quantity, custoFin.AsFloat());
        addProduct(realSum, quantity, custoReal.AsFloat());
        addProduct(contSum, quantity, custoCont.AsFloat());
        addProduct(repSum, quantity, custoRep.AsFloat());
        basket.Next();
    }

    const RecordSet& item = dm_.cdsQXPEDIECF;
    if (diverges(finSum, item.FieldByName(QStringLiteral("VLCUSTOFIN")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.VLCUSTOFIN * QTMP) e QXPEDIECF.VLCUSTOFIN"));
    if (diverges(realSum, item.FieldByName(QStringLiteral("VLCUSTOREAL")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOREAL * QTMP) e QXPEDIECF.VLCUSTOREAL"));
    if (diverges(contSum, item.FieldByName(QStringLiteral("VLCUSTOCONT")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOCONT * QTMP) e QXPEDIECF.VLCUSTOCONT"));
    if (diverges(repSum, item.FieldByName(QStringLiteral("VLCUSTOREP")).AsFloat()))
        ListInconsistencias(
            QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOREP * QTMP) e QXPEDIECF.VLCUSTOREP"));
}

bool ValidaInconsistencias(TdmDados& dados, InconsistencyList& list) {
    TConsistencia checker(dados, list);
    checker.ValidaCustos();
    checker.ComparaPVendaEmVlSubTotItem();
    checker.ComparaContasAReceber();
    checker.ComparaPrecos();
    checker.ComparaCustos();
    checker.ValidaPerDesc();
    checker.ComparaVlSubTotal();
    if (dados.BasketFlag()) {
        checker.ComparaPVendaEmVlSubTotItemCesta();
        checker.ComparaPrecosCesta();
        checker.ComparaCustosCesta();
    }
    return !list.Text().isEmpty();
}

} // namespace nuvexo
