#pragma once

#include "checks/Finding.h"
#include "snapshot/SaleSelection.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace nuvexo {

enum class AuditedSaleStatus { Clean, Inconsistent, CheckFailed, LoadFailed };
enum class AuditedStoreStatus { Clean, Inconsistent, CheckFailed, NoSale, LoadFailed };

// One audited sale as the audit workbook lists it: what names it, how its checks ended, and what they found.
struct AuditedSale {
    SaleIdentity identity; // an invalid date or a missing number is an empty cell
    AuditedSaleStatus status = AuditedSaleStatus::Clean;
    QString error = {}; // the error a check or the load raised, where one did
    std::vector<Finding> findings = {};
    QString store = {}; // the sale's store, in a workbook of several
};

// One store of a workbook of several: how its audit ended, and its counts.
struct AuditedStore {
    QString name;
    QString server;
    AuditedStoreStatus status = AuditedStoreStatus::Clean;
    qint64 sales = 0, inconsistent = 0, checkFailed = 0;
    QString error = {}; // why it had no sale, or its failure
};

// What the audit workbook's pages name in their header: the store's connection identifier (a user
// and password written into it are left out) and what was audited ("Vendas de 14/12/2026 a
// 21/12/2026").
struct AuditWorkbookHeading {
    QString connection;
    QString choice;
    // The filters of the view a workbook was saved from ("Verificação: ValidaCustos; Caixa: 2"),
    // empty when it holds every sale audited.
    QString filters = {};
};

// The audit workbook, for people rather than for other programs (the window's workbook is the
// export): a first sheet "Resumo" with the counts of sales and findings, the findings per check and
// per day, and a chart of the findings per day stacked by check; a sheet "Divergências" with one row
// per finding (sale, coupon, till, date, check, item, product, component, expected, found,
// difference, message) and a sheet "Vendas" with one row per audited sale. Numbers are stored as
// numbers, the figures shown with two decimals (more where they have them); each sheet has a bold
// frozen header row with filters and columns as wide as their texts. Every sheet prints landscape,
// one page wide, its header row on every page, the heading above and the page numbers below. Sales
// are added one at a time and written out as they come, so a long period needs no more memory than
// one sale and the day's counts. A workbook of several stores begins every list with a column "Loja"
// and has a sheet "Lojas" after the summary, one row per store (its server, how it ended, its counts).
class AuditWorkbook {
public:
    enum class Stores { None, Listed };

    // Throws Error naming the path when no file can be made beside it.
    explicit AuditWorkbook(const QString& path, Stores stores = Stores::None, const AuditWorkbookHeading& heading = {});
    ~AuditWorkbook(); // unsaved: nothing is left behind and the target stays as it was
    AuditWorkbook(const AuditWorkbook&) = delete;
    AuditWorkbook& operator=(const AuditWorkbook&) = delete;

    // Throws Error naming the path when a row cannot be written; the workbook is of no further use then.
    void Add(const AuditedSale& sale);
    void AddStore(const AuditedStore& store); // only with Stores::Listed

    // Puts the complete workbook in the target's place in one step. Throws Error naming the path;
    // an existing file stays intact then.
    void Save();

private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

// The connection identifier as a printed page may show it: without a "user/password@" before it.
QString ShownConnection(const QString& connection);

// The status as the workbook shows it.
QString AuditedSaleStatusText(AuditedSaleStatus status);
QString AuditedStoreStatusText(AuditedStoreStatus status);

} // namespace nuvexo
