#pragma once

#include "checks/Finding.h"
#include "snapshot/SaleSelection.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace nuvexo {

enum class AuditedSaleStatus { Clean, Inconsistent, CheckFailed };
enum class AuditedStoreStatus { Clean, Inconsistent, CheckFailed, NoSale, LoadFailed };

// One audited sale as the audit workbook lists it: what names it, how its checks ended, and what they found.
struct AuditedSale {
    SaleIdentity identity; // an invalid date or a missing number is an empty cell
    AuditedSaleStatus status = AuditedSaleStatus::Clean;
    QString error = {}; // the error a check raised, where one did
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

// The audit workbook, for people rather than for other programs (the window's workbook is the
// export): a sheet "Divergências" with one row per finding (sale, coupon, till, date, check, item,
// product, component, expected, found, difference, message) and a sheet "Vendas" with one row per
// audited sale. Numbers are stored as numbers, the figures shown with two decimals (more where they
// have them); each sheet has a bold frozen header row with filters and columns as wide as their
// texts. Sales are added one at a time and written out as they come, so a long period needs no
// more memory than one sale. A workbook of several stores begins every sheet with a column "Loja"
// and has a first sheet "Lojas", one row per store (its server, how it ended, its counts).
class AuditWorkbook {
public:
    enum class Stores { None, Listed };

    // Throws Error naming the path when no file can be made beside it.
    explicit AuditWorkbook(const QString& path, Stores stores = Stores::None);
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

// The status as the workbook shows it.
QString AuditedSaleStatusText(AuditedSaleStatus status);
QString AuditedStoreStatusText(AuditedStoreStatus status);

} // namespace nuvexo
