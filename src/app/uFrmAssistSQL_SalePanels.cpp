// What the last completed Execute audited, shown read-only on the first page: the sale's
// identity and totals in pnlMemo, its items in pnlGrid with the rows a finding names marked.
#include "app/uFrmAssistSQL.h"
#include "app/uFrmAssistSQL_Layout.h"

#include <QBrush>
#include <QPlainTextEdit>
#include <QTableWidget>

#include <cmath>
#include <set>

namespace nuvexo {

namespace {

// The item columns of the grid, after the column of the findings.
const char* const itemColumns[] = {"NUMSEQ",  "CODPROD",      "QT",         "PVENDA",      "PTABELA",    "PORIGINAL",
                                   "PERDESC", "VLSUBTOTITEM", "VLCUSTOFIN", "VLCUSTOREAL", "VLCUSTOREP", "VLCUSTOCONT"};

const QColor markedRow(255, 214, 214);

std::optional<qint64> rowKey(const Field& field)
{
    if (field.IsNull() || !std::isfinite(field.AsFloat()))
        return std::nullopt;
    return std::llround(field.AsFloat());
}

QString fieldText(const RecordSet& set, const char* field)
{
    return set.FieldByName(QString::fromLatin1(field)).AsString();
}

// The identity, then the totals of the header's first row and the receivables.
QString saleSummary(TdmDados& dados, const std::optional<SaleIdentity>& sale)
{
    RecordSet& header = dados.cdsQXPEDCECF;
    header.First();
    QStringList lines;
    if (sale) {
        lines << QStringLiteral(
                     "Venda (NUMPEDECF): %1    Cupom (NUMCUPOM): %2    Caixa (NUMCAIXAFISCAL): %3    Data: %4")
                     .arg(sale->numpedecf)
                     .arg(sale->numcupom ? QString::number(*sale->numcupom) : QString())
                     .arg(sale->numcaixafiscal ? QString::number(*sale->numcaixafiscal) : QString())
                     .arg(sale->data.isValid() ? sale->data.toString(QStringLiteral("dd/MM/yyyy")) : QString());
    } else {
        lines << QStringLiteral("Venda não identificada    Caixa (NUMCAIXAFISCAL): %1")
                     .arg(fieldText(header, "NUMCAIXAFISCAL"));
    }
    lines << QStringLiteral("Total (VLTOTAL): %1    Tabela (VLTABELA): %2    Atendido (VLATEND): %3")
                 .arg(fieldText(header, "VLTOTAL"), fieldText(header, "VLTABELA"), fieldText(header, "VLATEND"));
    lines << QStringLiteral("Subtotal (VLSUBTOTAL): %1    Desconto (VLDESCONTO): %2    Itens (NUMITENS): %3")
                 .arg(fieldText(header, "VLSUBTOTAL"), fieldText(header, "VLDESCONTO"), fieldText(header, "NUMITENS"));
    RecordSet& receivables = dados.cdsQXPRESTECF;
    receivables.First();
    lines << QStringLiteral("Recebido (QXPREST.VALOR): %1")
                 .arg(receivables.IsEmpty() ? QString() : fieldText(receivables, "VALOR"));
    if (header.RecordCount() > 1)
        lines << QStringLiteral("A venda tem %1 registros de cabeçalho; os valores são os do primeiro.")
                     .arg(header.RecordCount());
    return lines.join(u'\n');
}

// The checks whose findings name an item: by its NUMSEQ, or by its product where a finding
// names only the product (the cost rules).
std::set<QString> checksNaming(const std::vector<Finding>& findings, std::optional<qint64> numseq,
                               std::optional<qint64> codprod)
{
    std::set<QString> checks;
    for (const Finding& finding : findings) {
        const bool byRow = finding.numseq && finding.numseq == numseq;
        const bool byProduct = !finding.numseq && finding.codprod && finding.codprod == codprod;
        if (byRow || byProduct)
            checks.insert(finding.check);
    }
    return checks;
}

void fillItems(QTableWidget& grid, RecordSet& items, const std::vector<Finding>& findings)
{
    QStringList headers{QStringLiteral("Divergências")};
    for (const char* column : itemColumns)
        headers << QString::fromLatin1(column);
    grid.setColumnCount(static_cast<int>(headers.size()));
    grid.setHorizontalHeaderLabels(headers);
    grid.setRowCount(items.RecordCount());
    int row = 0;
    for (items.First(); !items.Eof() && row < items.RecordCount(); items.Next(), ++row) {
        const std::set<QString> checks = checksNaming(findings, rowKey(items.FieldByName(QStringLiteral("NUMSEQ"))),
                                                      rowKey(items.FieldByName(QStringLiteral("CODPROD"))));
        QStringList named(checks.begin(), checks.end());
        grid.setItem(row, 0, new QTableWidgetItem(named.join(QStringLiteral(", "))));
        for (int column = 0; column < static_cast<int>(std::size(itemColumns)); ++column) {
            auto* cell = new QTableWidgetItem(fieldText(items, itemColumns[column]));
            cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid.setItem(row, column + 1, cell);
        }
        if (!checks.empty())
            for (int column = 0; column < grid.columnCount(); ++column)
                grid.item(row, column)->setBackground(markedRow);
    }
    grid.resizeColumnsToContents();
}

} // namespace

bool TfrmAssistSQL::loadSaleAndIdentity()
{
    // An open snapshot is validated again as it stands; its identity was read when it was loaded.
    if (dataModule().cdsQXPEDCECF.Active())
        return PrepararDados();
    loadedSale_.reset();
    if (!PrepararDados())
        return false;
    // The identity is a statement of its own, run once the load is done, so that it never
    // changes what the load reports. A failure leaves the sale unnamed, as does an identity of
    // another till than the loaded header's (a newer sale came in between).
    try {
        const std::optional<SaleIdentity> identity = LatestSaleIdentity(dataModule().dbLogin, std::nullopt);
        RecordSet& header = dataModule().cdsQXPEDCECF;
        header.First();
        const std::optional<qint64> till = rowKey(header.FieldByName(QStringLiteral("NUMCAIXAFISCAL")));
        if (identity && (!identity->numcaixafiscal || !till || identity->numcaixafiscal == till))
            loadedSale_ = identity;
    } catch (const std::exception&) {
    }
    return true;
}

void TfrmAssistSQL::showSalePanels()
{
    ui_->mmVenda->setPlainText(saleSummary(dataModule(), loadedSale_));
    fillItems(*ui_->grdItens, dataModule().cdsQXPEDIECF, slInconsistencias->Findings());
}

void TfrmAssistSQL::clearSalePanels()
{
    ui_->mmVenda->clear();
    ui_->grdItens->clear();
    ui_->grdItens->setRowCount(0);
    ui_->grdItens->setColumnCount(0);
}

} // namespace nuvexo
