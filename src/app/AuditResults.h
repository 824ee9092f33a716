#pragma once

#include "audit/AuditRun.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>

#include <map>
#include <optional>
#include <vector>

class QAbstractItemView;

namespace nuvexo {

struct FindingField;

// Beside the text a cell shows: the value it sorts by, and a figure's exact text (up to 15
// significant digits, a point as the decimal separator; the exact difference for Diferença).
constexpr int kSortRole = Qt::UserRole;
constexpr int kExactTextRole = Qt::UserRole + 1;

// The till that stands for a sale without one, in the counts per till and the till filter.
constexpr qint64 kNoTill = -1;

// What the page's filters let through; an empty part lets every row through. A sale is shown when
// its till and status are those chosen and, with a check or a text, one of its findings shown
// (or, for a text, its own row) holds them; a finding is shown when its sale's till and status
// are those chosen, its check is the one chosen, and its row or its sale's row holds the text.
struct AuditFilter {
    QString check;
    std::optional<qint64> till; // kNoTill: the sales without a till
    QString status;             // a status as the table shows it
    QString text;               // found in some cell, whatever its case

    bool IsEmpty() const { return check.isEmpty() && !till && status.isEmpty() && text.isEmpty(); }
    // The filters as the audit workbook names them: "Verificação: ValidaCustos; Caixa: 2".
    QString Description() const;
};

// The counts of the sales and findings shown.
struct AuditCounts {
    std::size_t sales = 0;
    std::size_t withFindings = 0;
    std::size_t checkFailed = 0;
    std::size_t loadFailed = 0;
    std::size_t findings = 0;
    std::map<QString, std::size_t> perCheck;
    // Findings per day and check, and per till and check, with every day and till of the sales
    // shown (those without findings too); kNoTill stands for none.
    std::map<QDate, std::map<QString, std::size_t>> perDay;
    std::map<qint64, std::map<QString, std::size_t>> perTill;
};

// The sales of one audit run in the order they were audited, which of them and of their findings
// the filter shows, and the counts of those shown. The two tables below read them; the sales are
// only ever appended to.
class AuditResults {
public:
    void Clear();
    // Room for that many sales in all, so that a year's sales are not moved as they come.
    void Reserve(std::size_t sales) { sales_.reserve(sales); }
    void Add(SaleAudit&& sale);

    const std::vector<SaleAudit>& Sales() const { return sales_; }
    std::size_t FindingCount() const { return findingCount_; }

    const AuditFilter& Filter() const { return filter_; }
    void SetFilter(const AuditFilter& filter);
    bool SaleShown(std::size_t sale) const { return shown_[sale].sale; }
    bool FindingShown(std::size_t sale, std::size_t finding) const { return shown_[sale].findings[finding]; }
    // The sales and the findings shown, in the order audited.
    std::vector<const SaleAudit*> ShownSales() const;
    const AuditCounts& ShownCounts() const { return counts_; }

    // "Vendas auditadas: 12; com divergências: 3; com erro na verificação: 1; com erro na carga: 1."
    // and a second line with the findings per check, of the sales and findings shown.
    QString SummaryText() const;

private:
    struct Visible {
        bool sale = false;
        std::vector<bool> findings;
    };
    Visible shownOf(const SaleAudit& sale) const;
    void count(const SaleAudit& sale, const Visible& shown);

    std::vector<SaleAudit> sales_;
    std::vector<Visible> shown_;
    std::size_t findingCount_ = 0;
    AuditFilter filter_;
    AuditCounts counts_;
};

// A sale's status as the tables show it: "erro na carga" for a sale that failed to load.
QString SaleStatusText(AuditStatus status);

// A table of the results that compares its rows by their values themselves, without a QVariant
// for each comparison, so that a year of sales sorts at once, and says which rows the results'
// filter shows.
class AuditTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Whether row a comes before row b by that column's values; a missing value comes first.
    virtual bool RowLess(int a, int b, int column) const = 0;
    virtual bool RowShown(int row) const = 0;
};

// The audited sales, one row each: Venda, Cupom, Caixa, Data, Situação, Divergências, Erro.
class AuditSalesModel final : public AuditTableModel {
public:
    enum Column { Venda, Cupom, Caixa, Data, Situacao, Divergencias, Erro, ColumnCount };

    explicit AuditSalesModel(const AuditResults& results, QObject* parent = nullptr);

    // The results' sales from `first` on have just been added (or, with 0, all were replaced).
    void SalesAdded(std::size_t first);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool RowLess(int a, int b, int column) const override;
    bool RowShown(int row) const override { return results_.SaleShown(std::size_t(row)); }

    const SaleAudit& SaleAt(int row) const { return results_.Sales()[static_cast<std::size_t>(row)]; }

private:
    const AuditResults& results_;
    int rows_ = 0;
};

// Every finding of the audited sales, one row each: the sale's Venda, Caixa and Data, then the
// finding's fields that the lists show (kFindingFields): Verificação, Item, Produto, Componente,
// Esperado, Encontrado, Diferença, Mensagem.
class AuditFindingsModel final : public AuditTableModel {
public:
    enum Column {
        Venda,
        Caixa,
        Data,
        Verificacao,
        Item,
        Produto,
        Componente,
        Esperado,
        Encontrado,
        Diferenca,
        Mensagem,
        ColumnCount
    };

    explicit AuditFindingsModel(const AuditResults& results, QObject* parent = nullptr);

    void SalesAdded(std::size_t first);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool RowLess(int a, int b, int column) const override;
    bool RowShown(int row) const override;

    // The sale a row's finding belongs to, and the finding.
    const SaleAudit& SaleAt(int row) const;
    const Finding& FindingAt(int row) const;

private:
    struct Row {
        std::uint32_t sale;
        std::uint32_t finding;
    };
    const AuditResults& results_;
    std::vector<const FindingField*> fields_; // the columns after the sale's own
    std::vector<Row> rows_;
};

// A sale's cells as its row in the sales table shows them, and a finding's as the findings table
// does; the text filter looks in these.
QStringList SaleCells(const SaleAudit& sale);
QStringList FindingCells(const SaleAudit& sale, const Finding& finding);

// Sorts an AuditTableModel by its rows' values and keeps the rows that the results' filter shows.
class AuditFilterModel final : public QSortFilterProxyModel {
public:
    explicit AuditFilterModel(QObject* parent = nullptr);

    // The results' filter has changed.
    void Refilter();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

// The selected rows of a table as tab-separated lines, in the order shown, each cell as shown,
// after a line of the column headers.
QString SelectedRowsText(const QAbstractItemView& view);

} // namespace nuvexo
