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

// Beside the text a cell shows: the value it sorts by, and a figure's exact text (up to 15
// significant digits, a point as the decimal separator).
constexpr int kSortRole = Qt::UserRole;
constexpr int kExactTextRole = Qt::UserRole + 1;

// The sales of one audit run in the order they were audited, with the counts its summary gives.
// The two tables below read them; the sales are only ever appended to.
class AuditResults {
public:
    void Clear();
    // Room for that many sales in all, so that a year's sales are not moved as they come.
    void Reserve(std::size_t sales) { sales_.reserve(sales); }
    void Add(SaleAudit&& sale);

    const std::vector<SaleAudit>& Sales() const { return sales_; }
    std::size_t WithFindings() const { return withFindings_; }
    std::size_t WithErrors() const { return withErrors_; }
    std::size_t FindingCount() const { return findings_; }
    const std::map<QString, std::size_t>& FindingsPerCheck() const { return perCheck_; }
    // Findings per day and check, and per till and check, with every day and till of the sales
    // audited (those without findings too); the till -1 stands for none.
    const std::map<QDate, std::map<QString, std::size_t>>& FindingsPerDay() const { return perDay_; }
    const std::map<qint64, std::map<QString, std::size_t>>& FindingsPerTill() const { return perTill_; }

    // "Vendas auditadas: 12; com divergências: 3; com erro na verificação: 1." and a second line
    // with the findings per check.
    QString SummaryText() const;

private:
    std::vector<SaleAudit> sales_;
    std::size_t withFindings_ = 0;
    std::size_t withErrors_ = 0;
    std::size_t findings_ = 0;
    std::map<QString, std::size_t> perCheck_;
    std::map<QDate, std::map<QString, std::size_t>> perDay_;
    std::map<qint64, std::map<QString, std::size_t>> perTill_;
};

// A table of the results that compares its rows by their values themselves, without a QVariant
// for each comparison, so that a year of sales sorts at once.
class AuditTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // Whether row a comes before row b by that column's values; a missing value comes first.
    virtual bool RowLess(int a, int b, int column) const = 0;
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

    const SaleAudit& SaleAt(int row) const { return results_.Sales()[static_cast<std::size_t>(row)]; }

private:
    const AuditResults& results_;
    int rows_ = 0;
};

// Every finding of the audited sales, one row each: Venda, Caixa, Data, Verificação, Item, Produto,
// Componente, Esperado, Encontrado, Diferença, Mensagem.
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

    // The sale a row's finding belongs to.
    const SaleAudit& SaleAt(int row) const;

private:
    struct Row {
        std::uint32_t sale;
        std::uint32_t finding;
    };
    const AuditResults& results_;
    std::vector<Row> rows_;
};

// Sorts an AuditTableModel by its rows' values and keeps the rows that every filter set lets through: a check
// (only rows that have a check column), a till, a sale's status (only rows that have a status
// column) and a text that some cell contains, whatever its case.
class AuditFilterModel final : public QSortFilterProxyModel {
public:
    AuditFilterModel(int checkColumn, int tillColumn, int statusColumn, QObject* parent = nullptr);

    void SetCheck(const QString& check);             // empty: every check
    void SetTill(const std::optional<qint64>& till); // none: every till
    void SetStatus(const QString& statusText);       // empty: every status
    void SetText(const QString& text);               // empty: every row

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    void refilter();

    int checkColumn_;
    int tillColumn_;
    int statusColumn_;
    QString check_;
    std::optional<qint64> till_;
    QString status_;
    QString text_;
};

// The selected rows of a table as tab-separated lines, in the order shown, each cell as shown.
QString SelectedRowsText(const QAbstractItemView& view);

// A figure as the tables show it: up to 15 significant digits, the user's decimal separator and no
// thousands separator, so that a spreadsheet of that locale reads it back as the same number.
QString FigureText(const std::optional<double>& value);

} // namespace nuvexo
