// The results of the window's audit runs, what its filters show of them, and the two tables over them.
#include "app/AuditResults.h"

#include "audit/AuditOutput.h"
#include "checks/Explanation.h"
#include "checks/FindingFields.h"
#include "checks/uConsistencias.h"
#include "export/AuditWorkbook.h"
#include "platform/database/RecordSet.h"
#include "platform/numbers/NumberText.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QLocale>

#include <algorithm>
#include <functional>

namespace nuvexo {

namespace {

// A missing number gives an empty cell, which keeps it apart from a 0.
QString numberText(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : QString();
}

QString dayText(const QDate& day)
{
    return day.isValid() ? day.toString(QStringLiteral("dd/MM/yyyy")) : QString();
}

// A missing value becomes an invalid QVariant, not a 0 that would pass for a real number.
QVariant sortValue(const std::optional<qint64>& value)
{
    return value ? QVariant(*value) : QVariant();
}

QVariant sortValue(const std::optional<double>& value)
{
    return value ? QVariant(*value) : QVariant();
}

// An exact decimal with a point, in the user's decimals.
QString userDecimals(const QString& text)
{
    return WithDecimalSeparator(text, UserDecimalSeparator());
}

// Serves both models. Rows get no header text, and a section beyond the names gets an empty
// answer.
QVariant header(const QStringList& names, int section, Qt::Orientation orientation, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= names.size())
        return {};
    return names[section];
}

// The order must be that of SaleCells and of the model's column constants, because data() picks a
// cell by its column number.
const QStringList& saleColumns()
{
    static const QStringList names{QStringLiteral("Venda"), QStringLiteral("Cupom"),    QStringLiteral("Caixa"),
                                   QStringLiteral("Data"),  QStringLiteral("Situação"), QStringLiteral("Divergências"),
                                   QStringLiteral("Erro")};
    return names;
}

// The findings table's own columns, before the finding's fields.
constexpr int kSaleOwnColumns = AuditFindingsModel::Verificacao;

// Keeps the order of kFindingFields and leaves out fields without a header. FindingCells and
// AuditFindingsModel both build on this list, which is what keeps the cells, the headers and the
// text filter in step. The pointers lead into the table itself.
std::vector<const FindingField*> listedFields()
{
    std::vector<const FindingField*> fields;
    for (const FindingField& field : kFindingFields)
        if (field.header)
            fields.push_back(&field);
    return fields;
}

// A finding's field as its cell shows it, and as its exact text (a figure's, with a point).
QString fieldText(const FindingField& field, const Finding& finding, bool exact)
{
    const FindingFieldValue value = field.value(finding);
    // Only decimal text has its point exchanged: with a comma as the user's separator, "1.5" shows
    // as "1,5" but stays "1.5" when exact. Other text, such as a message, keeps its points.
    if (const auto* text = std::get_if<QString>(&value))
        return field.kind == FindingFieldKind::DecimalText && !exact ? userDecimals(*text) : *text;
    if (const auto* number = std::get_if<qint64>(&value))
        return QString::number(*number);
    if (const auto* figure = std::get_if<double>(&value))
        return exact ? FigureText(*figure) : userDecimals(FigureText(*figure));
    // A field that holds none of the three types has no value in this finding and shows as an
    // empty cell.
    return {};
}

// Numbers, dates and codes stand to the right, as in a spreadsheet.
QVariant alignment(bool number)
{
    return number ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
}

// Looks in one cell at a time, ignoring case, so a text that would span two neighbouring cells is
// not found.
bool anyContains(const QStringList& cells, const QString& text)
{
    return std::any_of(cells.begin(), cells.end(),
                       [&text](const QString& cell) { return cell.contains(text, Qt::CaseInsensitive); });
}

} // namespace

// The status filter compares this very text, so the choices offered for it must be worded exactly
// as here.
QString SaleStatusText(AuditStatus status)
{
    return AuditedSaleStatusText(AuditedSaleStatusOf(status));
}

// Only the parts that are set appear: till 3 with the text abc gives Caixa: 3; Texto: "abc", and
// no filter gives an empty string. The report carries this description.
QString AuditFilter::Description() const
{
    QStringList parts;
    if (!check.isEmpty())
        parts << QStringLiteral("Verificação: ") + check;
    if (till)
        parts << (*till == kNoTill ? QStringLiteral("Caixa: sem caixa") : QStringLiteral("Caixa: %1").arg(*till));
    if (!status.isEmpty())
        parts << QStringLiteral("Situação: ") + status;
    if (!text.isEmpty())
        parts << QStringLiteral("Texto: \"%1\"").arg(text);
    return parts.join(QStringLiteral("; "));
}

// Replacing the whole object resets every member, including any added later; only the filter is
// carried over, so that the next run is filtered as the last was. The models are not told:
// SalesAdded(0) has to follow before they are read again, or their rows point at sales that are
// gone.
void AuditResults::Clear()
{
    const AuditFilter filter = filter_;
    *this = AuditResults();
    filter_ = filter;
}

// Decides what the filter shows of one sale. The till and the status judge the sale as a whole,
// the check judges each finding, and the text may be met by either. The flags start as false, so
// an early return hides the sale with all its findings.
AuditResults::Visible AuditResults::shownOf(const SaleAudit& sale) const
{
    Visible shown;
    shown.findings.assign(sale.findings.size(), false);
    // A sale without a till is compared as kNoTill, so choosing that value finds exactly those
    // sales.
    if (filter_.till && sale.identity.numcaixafiscal.value_or(kNoTill) != *filter_.till)
        return shown;
    if (!filter_.status.isEmpty() && SaleStatusText(sale.status) != filter_.status)
        return shown;
    // Text found in the sale's own cells lets all its findings through, subject to the check;
    // otherwise each finding must hold it. The number of a sale thus brings all its findings,
    // while a word from one message brings that finding alone.
    const bool saleHoldsText = filter_.text.isEmpty() || anyContains(SaleCells(sale), filter_.text);
    bool anyFinding = false;
    for (std::size_t i = 0; i < sale.findings.size(); ++i) {
        const Finding& finding = sale.findings[i];
        shown.findings[i] = (filter_.check.isEmpty() || finding.check == filter_.check) &&
                            (saleHoldsText || anyContains(FindingCells(sale, finding), filter_.text));
        anyFinding = anyFinding || shown.findings[i];
    }
    // With a check chosen, a sale needs a finding that is shown. Without one, a sale that has no
    // findings still appears when its own cells match or no text is given.
    shown.sale = filter_.check.isEmpty() ? saleHoldsText || anyFinding : anyFinding;
    return shown;
}

// Only adds to counts_, so each sale must be counted once after the counts were last reset. Hidden
// sales add nothing.
void AuditResults::count(const SaleAudit& sale, const Visible& shown)
{
    if (!shown.sale)
        return;
    ++counts_.sales;
    if (sale.status == AuditStatus::CheckFailed)
        ++counts_.checkFailed;
    if (sale.status == AuditStatus::LoadFailed)
        ++counts_.loadFailed;
    // Looking the day and the till up creates their entries, so a day whose shown sales have no
    // findings is still present, with an empty map. Inserting into a std::map leaves references to
    // its other entries valid.
    std::map<QString, std::size_t>& day = counts_.perDay[sale.identity.data];
    std::map<QString, std::size_t>& ofTill = counts_.perTill[sale.identity.numcaixafiscal.value_or(kNoTill)];
    bool withFindings = false;
    for (std::size_t i = 0; i < sale.findings.size(); ++i) {
        if (!shown.findings[i])
            continue;
        const QString& check = sale.findings[i].check;
        withFindings = true;
        ++counts_.findings;
        ++counts_.perCheck[check];
        ++day[check];
        ++ofTill[check];
    }
    // Counts the sale once however many findings it has: three shown findings add 3 to findings
    // and 1 here.
    if (withFindings)
        ++counts_.withFindings;
}

void AuditResults::Add(SaleAudit&& sale)
{
    // The header's values are the JSON report's; the tables and the workbook do without them.
    sale.header.clear();
    // clear() alone keeps the memory, which would add up over a long period of sales.
    sale.header.shrink_to_fit();
    // Counts the findings before any filter; SetFilter leaves this total alone.
    findingCount_ += sale.findings.size();
    // Worked out while sale is still whole, before it is moved away. shown_ and sales_ grow
    // together, so one index serves both.
    Visible shown = shownOf(sale);
    count(sale, shown);
    shown_.push_back(std::move(shown));
    sales_.push_back(std::move(sale));
}

// Applies the filter to all the sales and counts them afresh. The proxy models notice nothing by
// themselves: their Refilter must be called afterwards.
void AuditResults::SetFilter(const AuditFilter& filter)
{
    filter_ = filter;
    filter_.text = filter_.text.trimmed();
    counts_ = AuditCounts();
    for (std::size_t sale = 0; sale < sales_.size(); ++sale) {
        shown_[sale] = shownOf(sales_[sale]);
        count(sales_[sale], shown_[sale]);
    }
}

// The pointers lead into sales_ and hold only until it next grows or is cleared.
std::vector<const SaleAudit*> AuditResults::ShownSales() const
{
    std::vector<const SaleAudit*> shown;
    for (std::size_t sale = 0; sale < sales_.size(); ++sale)
        if (shown_[sale].sale)
            shown.push_back(&sales_[sale]);
    return shown;
}

// Tells of the sales and findings the filter shows, not of all that were audited. The load errors
// and the line of findings per check appear only when there are some, as in "Divergências: 5 (A 3,
// B 2)."
QString AuditResults::SummaryText() const
{
    QString text = QStringLiteral("Vendas auditadas: %1; com divergências: %2; com erro na verificação: %3")
                       .arg(counts_.sales)
                       .arg(counts_.withFindings)
                       .arg(counts_.checkFailed);
    if (counts_.loadFailed > 0)
        text += QStringLiteral("; com erro na carga: %1").arg(counts_.loadFailed);
    text += QLatin1Char('.');
    if (!counts_.perCheck.empty()) {
        QStringList checks;
        for (const auto& [check, count] : counts_.perCheck)
            checks << QStringLiteral("%1 %2").arg(check).arg(count);
        text += QStringLiteral("\nDivergências: %1 (%2).").arg(counts_.findings).arg(checks.join(QStringLiteral(", ")));
    }
    return text;
}

// These cells are also what the text filter searches. The count is of all the sale's findings,
// even when the filter shows fewer.
QStringList SaleCells(const SaleAudit& sale)
{
    const SaleIdentity& id = sale.identity;
    return {QString::number(id.numpedecf),
            numberText(id.numcupom),
            numberText(id.numcaixafiscal),
            dayText(id.data),
            SaleStatusText(sale.status),
            QString::number(sale.findings.size()),
            sale.error};
}

// The sale's number, till and date come first, then the listed fields: the same order as the
// headers and columns of AuditFindingsModel. As the filter searches the displayed form, a figure
// is found as the user sees it, with the user's decimal separator.
QStringList FindingCells(const SaleAudit& sale, const Finding& finding)
{
    QStringList cells{QString::number(sale.identity.numpedecf), numberText(sale.identity.numcaixafiscal),
                      dayText(sale.identity.data)};
    for (const FindingField* field : listedFields())
        cells << fieldText(*field, finding, false);
    return cells;
}

// The model copies no sales: it reads results, which must outlive it. rows_ is the number of rows
// announced to the views and may lag behind the sales held.
AuditSalesModel::AuditSalesModel(const AuditResults& results, QObject* parent)
    : AuditTableModel(parent), results_(results)
{}

// Starting from 0 resets the model, which also covers results that were cleared and are now fewer.
// Otherwise the new rows follow those already announced: with 500 rows and 700 sales, rows 500 to
// 699 are inserted.
void AuditSalesModel::SalesAdded(std::size_t first)
{
    const int total = static_cast<int>(results_.Sales().size());
    if (first == 0) {
        beginResetModel();
        rows_ = total;
        endResetModel();
        return;
    }
    // Qt does not allow an insertion whose last row lies before its first, so nothing is announced
    // when nothing is new.
    if (total <= rows_)
        return;
    beginInsertRows({}, rows_, total - 1);
    // The count must change between the begin and end calls, since the views and the proxy rely on
    // it matching the announcement.
    rows_ = total;
    endInsertRows();
}

int AuditSalesModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children; answering the full count for a valid parent would make it look like
    // a tree.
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
    // Gives typed values, so that 9 comes before 10; as text it would come after. Situacao and
    // Erro fall through to their text below.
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
    if (role == Qt::ToolTipRole && column == Erro && !sale.error.isEmpty())
        return sale.error;
    if (role != Qt::DisplayRole && role != kSortRole && role != kExactTextRole)
        return {};
    return SaleCells(sale).value(column);
}

// Compares the fields directly, sparing the sort a QVariant or a list of cells for each
// comparison. An empty optional is less than any value, so sales without a cupom or a till come
// first in ascending order.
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
        return SaleStatusText(x.status) < SaleStatusText(y.status);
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
    return header(saleColumns(), section, orientation, role);
}

AuditFindingsModel::AuditFindingsModel(const AuditResults& results, QObject* parent)
    : AuditTableModel(parent), results_(results), fields_(listedFields())
{}

// Makes one row per finding, so a sale without findings adds none: from sale 2 on, with 2, 0 and 1
// findings, the rows are (2,0), (2,1) and (4,0). They hold indices rather than pointers because
// the vector of sales can move as it grows.
void AuditFindingsModel::SalesAdded(std::size_t first)
{
    std::vector<Row> added;
    const std::vector<SaleAudit>& sales = results_.Sales();
    for (std::size_t sale = first; sale < sales.size(); ++sale)
        for (std::size_t finding = 0; finding < sales[sale].findings.size(); ++finding)
            added.push_back({static_cast<std::uint32_t>(sale), static_cast<std::uint32_t>(finding)});
    // Resets even when no finding was added, which empties the table after a Clear.
    if (first == 0) {
        beginResetModel();
        rows_ = std::move(added);
        endResetModel();
        return;
    }
    if (added.empty())
        return;
    const int from = static_cast<int>(rows_.size());
    // The last row is inclusive: 3 rows added to 10 are announced as 10 to 12.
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
    return parent.isValid() ? 0 : kSaleOwnColumns + static_cast<int>(fields_.size());
}

// Takes a row of this model, not of the proxy, and does not check it: it must be below rowCount().
const SaleAudit& AuditFindingsModel::SaleAt(int row) const
{
    return results_.Sales()[rows_[static_cast<std::size_t>(row)].sale];
}

const Finding& AuditFindingsModel::FindingAt(int row) const
{
    const Row& at = rows_[static_cast<std::size_t>(row)];
    return results_.Sales()[at.sale].findings[at.finding];
}

// The finding's flag is enough, since shownOf leaves every flag false in a sale excluded by till
// or status.
bool AuditFindingsModel::RowShown(int row) const
{
    const Row& r = rows_[static_cast<std::size_t>(row)];
    return results_.FindingShown(r.sale, r.finding);
}

QVariant AuditFindingsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const SaleAudit& sale = results_.Sales()[row.sale];
    const Finding& finding = sale.findings[row.finding];
    const int column = index.column();
    // Null for the sale's own columns; from kSaleOwnColumns on, the column less that constant is
    // the index in fields_.
    const FindingField* field = column >= kSaleOwnColumns ? fields_[std::size_t(column - kSaleOwnColumns)] : nullptr;
    const bool figure =
        field && (field->kind == FindingFieldKind::Number || field->kind == FindingFieldKind::DecimalText);
    if (role == Qt::TextAlignmentRole)
        return alignment(!field || (field->kind != FindingFieldKind::Text));
    // Only figures have a separate exact form; for other columns this role ends in the displayed
    // text below.
    if (role == kExactTextRole && figure)
        return fieldText(*field, finding, true);
    if (role == Qt::ToolTipRole) {
        if (figure) {
            const QString exact = fieldText(*field, finding, true);
            return exact.isEmpty() ? QVariant() : QVariant(userDecimals(exact));
        }
        // The tooltip explains the check by its description; a name that CheckNamed does not find
        // gets none.
        if (column == Verificacao)
            if (const CheckEntry* check = CheckNamed(finding.check))
                return QString::fromUtf8(check->description);
        return {};
    }
    // As in the sales table, numbers and dates are given as such; the check and the message fall
    // through to their text.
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
            return sortValue(finding.expected);
        case Encontrado:
            return sortValue(finding.found);
        case Diferenca:
            return sortValue(finding.difference);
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
    default:
        return field ? fieldText(*field, finding, false) : QString();
    }
}

// Both rows are resolved to their sale and finding first, because a column may belong to either.
// Missing values come first in ascending order, and a column not listed counts as equal.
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

// The three names must match the first three cells of FindingCells; the rest come from fields_, as
// the cells do.
QVariant AuditFindingsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QStringList names{QStringLiteral("Venda"), QStringLiteral("Caixa"), QStringLiteral("Data")};
    for (const FindingField* field : fields_)
        names << QString::fromUtf8(field->header);
    return header(names, section, orientation, role);
}

AuditFilterModel::AuditFilterModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(kSortRole);
}

// Reads flags that AuditResults already holds, so SetFilter must have run before this.
void AuditFilterModel::Refilter()
{
    // Qt 6.9 wants beginFilterChange(); invalidateRowsFilter() is the form every Qt 6 has.
    invalidateRowsFilter();
}

bool AuditFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // The cast is unchecked: the source model must be an AuditTableModel. Qt passes indexes of the
    // source here, which is what RowLess takes.
    return static_cast<const AuditTableModel*>(sourceModel())->RowLess(left.row(), right.row(), left.column());
}

// Costs one lookup per row, as the filter was worked out when the sale was added or the filter
// set.
bool AuditFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    return static_cast<const AuditTableModel*>(sourceModel())->RowShown(sourceRow);
}

// Gives tab-separated lines, the headers first, as a spreadsheet takes them when pasted. With no
// row selected the text is empty, without even the headers.
QString SelectedRowsText(const QAbstractItemView& view)
{
    const QItemSelectionModel* selection = view.selectionModel();
    const QAbstractItemModel* model = view.model();
    if (!selection || !model)
        return {};
    QModelIndexList rows = selection->selectedRows();
    if (rows.isEmpty())
        return {};
    // The selection lists its rows in no promised order; sorting puts them in the order the view
    // shows.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    const auto line = [model](const std::function<QString(int)>& cellOf) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            // A tab or a line break inside a message would start a new cell or row.
            QString cell = cellOf(column);
            // Carriage returns are removed rather than replaced, so a "\r\n" leaves one space and
            // not two.
            cell.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            cells << cell.remove(QLatin1Char('\r'));
        }
        return cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    };
    QString text = line([model](int column) { return model->headerData(column, Qt::Horizontal).toString(); });
    for (const QModelIndex& row : rows)
        text += line([model, &row](int column) { return model->index(row.row(), column).data().toString(); });
    return text;
}

} // namespace nuvexo
