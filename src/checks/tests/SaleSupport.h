#pragma once

#include "checks/uConsistencias.h"
#include "platform/database/ResultSet.h"
#include "snapshot/uDmDados.h"

#include <QString>
#include <cstddef>
#include <vector>

namespace nuvexo::testing {

// A cell value written the short way: an int for the integer fields, a double, or Null.
struct Null {};
struct Cell {
    Cell(int value) : value(std::int64_t{value}) {}
    Cell(double value) : value(value) {}
    Cell(const QString& value) : value(value) {}
    Cell(Null) {}
    DbValue value;
};

struct Column {
    const char* name;
    Cell cell;
};
using Row = std::vector<Column>;

// A sale held in a data module's five record sets, built from compact rows: every declared
// field of a row not named reads as NULL. The header starts as one row of NULLs and the
// receivables as one row with a NULL VALOR, as the queries deliver them for an empty sale.
class TestSale {
public:
    TestSale();

    TestSale& Header(const Row& values);
    TestSale& Receivables(Cell valor);
    TestSale& CostRule(const Row& values);
    TestSale& Item(const Row& values);
    TestSale& Component(const Row& values);

    // Opens the five record sets as a load does and sets the basket flag from the basket rows.
    void Load();

    // Leaves the item set on its last item with Eof set, where the item checks of a run leave it.
    void WalkItems();

    // Runs the whole validation into list and returns its messages.
    QStringList Run();

    TdmDados dm;
    InconsistencyList list;
    TConsistencia checker{dm, list};

private:
    ResultSet header_;
    ResultSet receivables_;
    ResultSet costRules_;
    ResultSet items_;
    ResultSet basket_;
};

// The messages as the operator reads them.
namespace msg {
inline const QString kReceivables = QStringLiteral("Divergência entre SUM(QXPREST.VALOR) e QXPEDCECF.VLATEND");
inline const QString kVlTotal =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlTotal");
inline const QString kVlAtend =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.PVenda * QXPEDIECF.Qt)  e QXPEDCECF.VlAtend");
inline const QString kVlTabela =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.PTabela * QXPEDIECF.Qt)  e QXPEDCECF.VlTabela");
inline const QString kCustoFin =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOFIN * QT) e QXPEDCECF.VLCUSTOFIN");
inline const QString kCustoReal =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOREAL * QT) e QXPEDCECF.VLCUSTOREAL");
inline const QString kCustoCont =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOCONT * QT) e QXPEDCECF.VLCUSTOCONT");
inline const QString kCustoRep =
    QStringLiteral("Divergência entre SUM(QXPEDIECF.VLCUSTOREP * QT) e QXPEDCECF.VLCUSTOREP");
inline const QString kSubTotal = QStringLiteral("Divergência entre SUM(QXPEDIECF.VlSubTotItem) e QXPEDCECF.VlSubTotal");
inline const QString kBasketVlTotal =
    QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PVenda * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTotal");
inline const QString kBasketVlTabela =
    QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.PTabela * QXPEDIECFCESTA.QtMp)  e QXPEDIECF.VlTabela");
inline const QString kBasketCustoFin =
    QStringLiteral("Divergência entre SUM(QXPEDIECFCESTA.VLCUSTOFIN * QTMP) e QXPEDIECF.VLCUSTOFIN");
inline const QString kBasketCustoReal =
    QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOREAL * QTMP) e QXPEDIECF.VLCUSTOREAL");
inline const QString kBasketCustoCont =
    QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOCONT * QTMP) e QXPEDIECF.VLCUSTOCONT");
inline const QString kBasketCustoRep =
    QStringLiteral("Divergência entre SUM(CESTAQXPEDIECFCESTA.VLCUSTOREP * QTMP) e QXPEDIECF.VLCUSTOREP");

inline QString CostRule(const char* kind, const QString& product)
{
    return QStringLiteral("Divergência na regra do CMV, %1 do produto %2").arg(QLatin1String(kind), product);
}
inline QString ItemSubTotal(const QString& product, const QString& seq)
{
    return QStringLiteral("Divergência entre (QXPEDIECF.Qt * QXPEDIECF.PVenda) e QXPEDIECF.VlSubTotItem, Produto ") +
           product + QStringLiteral(". Seq ") + seq;
}
inline QString Discount(const QString& product, const QString& seq)
{
    return QStringLiteral("Divergência no percentual de desconto (QXPEDIECF.PERDESC), produto ") + product +
           QStringLiteral(" ") + seq;
}
inline QString ComponentSubTotal(const QString& product, const QString& seq)
{
    return QStringLiteral("Divergência entre (QXPEDIECFCESTA.QtMp * QXPEDIECFCESTA.QXPEDIECF.PVenda) e "
                          "QXPEDIECFCESTA.VlSubTotItem, Produto ") +
           product + QStringLiteral(". Seq ") + seq;
}
} // namespace msg

} // namespace nuvexo::testing
