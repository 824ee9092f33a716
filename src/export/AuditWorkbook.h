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
    // How an Oracle period read its database ("SCN 123, o mesmo para todas as sessões"), empty
    // for a SQLite store or one sale.
    QString readMoment = {};
};

// The audit workbook, for people rather than for other programs (the window's workbook is the
// export): a first sheet "Resumo" with the counts of sales and findings, the findings per check
// (each check described) and per day, and a chart of the findings per day stacked by check; a sheet
// "Divergências" with one row per finding (the sale, then the fields of kFindingFields that have a
// header, the difference the exact one); a sheet "Vendas" with one row per audited sale; and a sheet
// "Explicações" with one line per finding, its identity and result, under a closed group of rows
// with how its expected value was worked out, which opens on screen and does not print.
// Numbers are stored as numbers, the figures shown with two decimals (more where they have them);
// each list has a bold frozen header row with filters (the findings' reading upwards) and columns as
// wide as their texts, the findings' message wrapped in a column of its own. Every sheet prints
// landscape on A4, one page wide, its header row on every page, the store or stores, the sheet
// (and the filters of the view) and the period above, the page numbers below. The sales
// list is filtered to the sales with findings or errors, so that the clean sales of a long period
// stay a filter away on screen without filling the print-out. Sales are added one at a time and
// written out as they come, so a long period needs no more memory than one sale and the day's
// counts. A workbook of several stores begins every list with a column "Loja" and has a sheet
// "Lojas" after the summary, one row per store (its server, how it ended, its counts).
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
    // The run learns how its period read the database once the period has begun.
    void SetReadMoment(const QString& text);

    // Puts the complete workbook in the target's place in one step. Throws Error naming the path;
    // an existing file stays intact then.
    void Save();

private:
    struct Writer;
    std::unique_ptr<Writer> writer_;
};

// Where the summary sheet puts its parts (rows from 0), worked out from how many lines of counts it
// has and how many checks kChecks holds, so that a line or a check more moves what follows it: the
// counts' lines from the top, a blank row, the checks' table (its header, one row per check), a
// blank row, the chart over kChartRows rows, a blank row, then the days' table (its header, one row
// per day).
struct AuditSummaryLayout {
    int checksRow; // the checks' header
    int chartRow;  // the chart's top
    int daysRow;   // the days' header
    static constexpr int kChartRows = 22;
};
AuditSummaryLayout SummaryLayout(int countLines, int checks);

// The connection identifier as a printed page may show it: without a "user/password@" before it.
QString ShownConnection(const QString& connection);

// The status as the workbook shows it.
QString AuditedSaleStatusText(AuditedSaleStatus status);
QString AuditedStoreStatusText(AuditedStoreStatus status);

} // namespace nuvexo
