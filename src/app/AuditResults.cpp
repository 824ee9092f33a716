// The results of an audit run as the Auditoria page's two tables show and sort them.
#include "app/AuditResults.h"

#include "export/AuditWorkbook.h"
#include "platform/database/RecordSet.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLocale>

#include <algorithm>

namespace nuvexo {

namespace {

QString numberText(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QString();
}

QString dayText(const QDate& day)
{
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

QVariant sortValue(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant sortValue(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QString statusText(AuditStatus status)
{
    return AuditedSaleStatusText(status == AuditStatus::CheckFailed    ? AuditedSaleStatus::CheckFailed
                                 : status == AuditStatus::Inconsistent ? AuditedSaleStatus::Inconsistent
                                                                       : AuditedSaleStatus::Clean);
}

QVariant header(const char16_t* const* names, int count, int section, Qt::Orientation orientation, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= count)
        return {};
    return QString::fromUtf16(names[section]);
}

const char16_t* const kSaleColumns[] = {u"Venda", u"Cupom", u"Caixa", u"Data", u"Situação", u"Divergências", u"Erro"};
const char16_t* const kFindingColumns[] = {u"Venda",      u"Caixa",     u"Data",       u"Verificação",
                                           u"Item",       u"Produto",   u"Componente", u"Esperado",
                                           u"Encontrado", u"Diferença", u"Mensagem"};

// Numbers, dates and codes stand to the right, as in a spreadsheet.
QVariant alignment(bool number)
{
    return number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
}

} // namespace

QString FigureText(const std::optional<double>& value)
{
    return value ? FormatFloatGeneral(*value, QString(QLocale().decimalPoint())) : QString();
}

void AuditResults::Clear()
{
    *this = AuditResults();
}

void AuditResults::Add(SaleAudit&& sale)
{
    // The header's values are the JSON report's; the tables and the workbook do without them.
    sale.header.clear();
    sale.header.shrink_to_fit();
    if (!sale.findings.empty())
        ++withFindings_;
    if (sale.status == AuditStatus::CheckFailed)
        ++withErrors_;
    findings_ += sale.findings.size();
    const qint64 till = sale.identity.numcaixafiscal.value_or(-1);
    std::map<QString, std::size_t>& day = perDay_[sale.identity.data];
    std::map<QString, std::size_t>& ofTill = perTill_[till];
    for (const Finding& finding : sale.findings) {
        ++perCheck_[finding.check];
        ++day[finding.check];
        ++ofTill[finding.check];
    }
    sales_.push_back(std::move(sale));
}

QString AuditResults::SummaryText() const
{
    QString text = QStringLiteral("Vendas auditadas: %1; com divergências: %2; com erro na verificação: %3.")
                       .arg(sales_.size())
                       .arg(withFindings_)
                       .arg(withErrors_);
    if (!perCheck_.empty()) {
        QStringList checks;
        for (const auto& [check, count] : perCheck_)
            checks << QStringLiteral("%1 %2").arg(check).arg(count);
        text += QStringLiteral("\nDivergências: %1 (%2).").arg(findings_).arg(checks.join(QStringLiteral(", ")));
    }
    return text;
}

AuditSalesModel::AuditSalesModel(const AuditResults& results, QObject* parent)
    : AuditTableModel(parent), results_(results)
{}

void AuditSalesModel::SalesAdded(std::size_t first)
{
    const int total = static_cast<int>(results_.Sales().size());
    if (first == 0) {
        beginResetModel();
        rows_ = total;
        endResetModel();
        return;
    }
    if (total <= rows_)
        return;
    beginInsertRows({}, rows_, total - 1);
    rows_ = total;
    endInsertRows();
}

int AuditSalesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int AuditSalesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AuditSalesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_)
        return {};
    const SaleAudit& sale = SaleAt(index.row());
    const SaleIdentity& id = sale.identity;
    const int column = index.column();
    if (role == Qt::TextAlignmentRole)
        return alignment(column != Situacao && column != Erro);
    if (role == kSortRole) {
        switch (column) {
        case Venda:
            return id.numpedecf;
        case Cupom:
            return sortValue(id.numcupom);
        case Caixa:
            return sortValue(id.numcaixafiscal);
        case Data:
            return id.data;
        case Divergencias:
            return qint64(sale.findings.size());
        default:
            break;
        }
    }
    if (role != Qt::DisplayRole && role != kSortRole && role != kExactTextRole)
        return {};
    switch (column) {
    case Venda:
        return QString::number(id.numpedecf);
    case Cupom:
        return numberText(id.numcupom);
    case Caixa:
        return numberText(id.numcaixafiscal);
    case Data:
        return dayText(id.data);
    case Situacao:
        return statusText(sale.status);
    case Divergencias:
        return QString::number(sale.findings.size());
    case Erro:
        return sale.error;
    default:
        return {};
    }
}

bool AuditSalesModel::RowLess(int a, int b, int column) const
{
    const SaleAudit& x = SaleAt(a);
    const SaleAudit& y = SaleAt(b);
    switch (column) {
    case Venda:
        return x.identity.numpedecf < y.identity.numpedecf;
    case Cupom:
        return x.identity.numcupom < y.identity.numcupom;
    case Caixa:
        return x.identity.numcaixafiscal < y.identity.numcaixafiscal;
    case Data:
        return x.identity.data < y.identity.data;
    case Situacao:
        return x.status < y.status;
    case Divergencias:
        return x.findings.size() < y.findings.size();
    case Erro:
        return x.error < y.error;
    default:
        return false;
    }
}

QVariant AuditSalesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(kSaleColumns, ColumnCount, section, orientation, role);
}

AuditFindingsModel::AuditFindingsModel(const AuditResults& results, QObject* parent)
    : AuditTableModel(parent), results_(results)
{}

void AuditFindingsModel::SalesAdded(std::size_t first)
{
    std::vector<Row> added;
    const std::vector<SaleAudit>& sales = results_.Sales();
    for (std::size_t sale = first; sale < sales.size(); ++sale)
        for (std::size_t finding = 0; finding < sales[sale].findings.size(); ++finding)
            added.push_back({static_cast<std::uint32_t>(sale), static_cast<std::uint32_t>(finding)});
    if (first == 0) {
        beginResetModel();
        rows_ = std::move(added);
        endResetModel();
        return;
    }
    if (added.empty())
        return;
    const int from = static_cast<int>(rows_.size());
    beginInsertRows({}, from, from + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.end(), added.begin(), added.end());
    endInsertRows();
}

int AuditFindingsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int AuditFindingsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const SaleAudit& AuditFindingsModel::SaleAt(int row) const
{
    return results_.Sales()[rows_[static_cast<std::size_t>(row)].sale];
}

QVariant AuditFindingsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const SaleAudit& sale = results_.Sales()[row.sale];
    const Finding& finding = sale.findings[row.finding];
    const int column = index.column();
    const bool figure = column == Esperado || column == Encontrado || column == Diferenca;
    const std::optional<double> value = column == Esperado     ? finding.expected
                                        : column == Encontrado ? finding.found
                                        : column == Diferenca  ? finding.difference
                                                               : std::nullopt;
    if (role == Qt::TextAlignmentRole)
        return alignment(column != Verificacao && column != Mensagem);
    if (role == kExactTextRole && figure)
        return value ? FormatFloatGeneral(*value, QStringLiteral(".")) : QString();
    if (role == Qt::ToolTipRole)
        return figure && value ? FormatFloatGeneral(*value, QStringLiteral(".")) : QVariant();
    if (role == kSortRole) {
        switch (column) {
        case Venda:
            return sale.identity.numpedecf;
        case Caixa:
            return sortValue(sale.identity.numcaixafiscal);
        case Data:
            return sale.identity.data;
        case Item:
            return sortValue(finding.numseq);
        case Produto:
            return sortValue(finding.codprod);
        case Componente:
            return sortValue(finding.codprodmp);
        case Esperado:
        case Encontrado:
        case Diferenca:
            return sortValue(value);
        default:
            break;
        }
    }
    if (role != Qt::DisplayRole && role != kSortRole && role != kExactTextRole)
        return {};
    switch (column) {
    case Venda:
        return QString::number(sale.identity.numpedecf);
    case Caixa:
        return numberText(sale.identity.numcaixafiscal);
    case Data:
        return dayText(sale.identity.data);
    case Verificacao:
        return finding.check;
    case Item:
        return numberText(finding.numseq);
    case Produto:
        return numberText(finding.codprod);
    case Componente:
        return numberText(finding.codprodmp);
    case Esperado:
    case Encontrado:
    case Diferenca:
        return FigureText(value);
    case Mensagem:
        return finding.message;
    default:
        return {};
    }
}

bool AuditFindingsModel::RowLess(int a, int b, int column) const
{
    const Row& r = rows_[static_cast<std::size_t>(a)];
    const Row& s = rows_[static_cast<std::size_t>(b)];
    const SaleIdentity& x = results_.Sales()[r.sale].identity;
    const SaleIdentity& y = results_.Sales()[s.sale].identity;
    const Finding& f = results_.Sales()[r.sale].findings[r.finding];
    const Finding& g = results_.Sales()[s.sale].findings[s.finding];
    switch (column) {
    case Venda:
        return x.numpedecf < y.numpedecf;
    case Caixa:
        return x.numcaixafiscal < y.numcaixafiscal;
    case Data:
        return x.data < y.data;
    case Verificacao:
        return f.check < g.check;
    case Item:
        return f.numseq < g.numseq;
    case Produto:
        return f.codprod < g.codprod;
    case Componente:
        return f.codprodmp < g.codprodmp;
    case Esperado:
        return f.expected < g.expected;
    case Encontrado:
        return f.found < g.found;
    case Diferenca:
        return f.difference < g.difference;
    case Mensagem:
        return f.message < g.message;
    default:
        return false;
    }
}

QVariant AuditFindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return header(kFindingColumns, ColumnCount, section, orientation, role);
}

AuditFilterModel::AuditFilterModel(int checkColumn, int tillColumn, int statusColumn, QObject* parent)
    : QSortFilterProxyModel(parent), checkColumn_(checkColumn), tillColumn_(tillColumn), statusColumn_(statusColumn)
{
    setSortRole(kSortRole);
}

void AuditFilterModel::SetCheck(const QString& check)
{
    check_ = check;
    refilter();
}

void AuditFilterModel::SetTill(const std::optional<qint64>& till)
{
    till_ = till;
    refilter();
}

void AuditFilterModel::SetStatus(const QString& statusText)
{
    status_ = statusText;
    refilter();
}

void AuditFilterModel::SetText(const QString& text)
{
    text_ = text.trimmed();
    refilter();
}

void AuditFilterModel::refilter()
{
    // Qt 6.9 wants beginFilterChange(); invalidateRowsFilter() is the form every Qt 6 has.
    invalidateRowsFilter();
}

bool AuditFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    return static_cast<const AuditTableModel*>(sourceModel())->RowLess(left.row(), right.row(), left.column());
}

bool AuditFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QAbstractItemModel* source = sourceModel();
    const auto cell = [&](int column) { return source->index(sourceRow, column, sourceParent).data().toString(); };
    if (!check_.isEmpty() && checkColumn_ >= 0 && cell(checkColumn_) != check_)
        return false;
    if (till_) {
        const QVariant till = source->index(sourceRow, tillColumn_, sourceParent).data(kSortRole);
        if (!till.isValid() || till.toLongLong() != *till_)
            return false;
    }
    if (!status_.isEmpty() && statusColumn_ >= 0 && cell(statusColumn_) != status_)
        return false;
    if (!text_.isEmpty()) {
        for (int column = 0; column < source->columnCount(sourceParent); ++column)
            if (cell(column).contains(text_, Qt::CaseInsensitive))
                return true;
        return false;
    }
    return true;
}

QString SelectedRowsText(const QAbstractItemView& view)
{
    const QItemSelectionModel* selection = view.selectionModel();
    const QAbstractItemModel* model = view.model();
    if (!selection || !model)
        return {};
    QModelIndexList rows = selection->selectedRows();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& row : rows) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            // A tab or a line break inside a message would start a new cell or row.
            QString cell = model->index(row.row(), column).data().toString();
            cell.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            cells << cell.remove(QLatin1Char('\r'));
        }
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

} // namespace nuvexo
