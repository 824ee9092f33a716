#pragma once

#include "checks/Finding.h"
#include "snapshot/SaleSelection.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace nuvexo {

enum class AuditedSaleStatus { Clean, Inconsistent, CheckFailed };

// One audited sale as the audit workbook lists it: what names it, how its checks ended, and what they found.
struct AuditedSale {
    SaleIdentity identity; // an invalid date or a missing number is an empty cell
    AuditedSaleStatus status = AuditedSaleStatus::Clean;
    QString error = {}; // the error a check raised, where one did
    std::vector<Finding> findings = {};
};

// The audit workbook, for people rather than for other programs (the window's workbook is the
// export): a sheet "Divergências" with one row per finding (sale, coupon, till, date, check, item,
// product, component, expected, found, difference, message) and a sheet "Vendas" with one row per
// audited sale. Numbers are stored as numbers, the figures shown with two decimals (more where they
// have them); each sheet has a bold frozen header row with filters and columns as wide as their
// texts. Sales are added one at a time and written out as they come, so a long period needs no
// more memory than one sale.
class AuditWorkbook {
public:
    // Throws Error naming the path when no file can be made beside it.
    explicit AuditWorkbook(const QString& path);
    ~AuditWorkbook(); // unsaved: nothing is left behind and the target stays as it was
    AuditWorkbook(const AuditWorkbook&) = delete;
    AuditWorkbook& operator=(const AuditWorkbook&) = delete;

    // Throws Error naming the path when a row cannot be written; the workbook is of no further use then.
    void Add(const AuditedSale& sale);

    // Puts the complete workbook in the target's place in one step. Throws Error naming the path;
    // an existing file stays intact then.
    void Save();

private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

// The status as the workbook shows it.
QString AuditedSaleStatusText(AuditedSaleStatus status);

} // namespace nuvexo
