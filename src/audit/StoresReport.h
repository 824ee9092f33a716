#pragma once

#include "audit/AuditOptions.h"
#include "audit/AuditRun.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>

#include <memory>
#include <optional>

namespace nuvexo {

class ReportWorkbook;

// How one store's audit ended: its status is the worst of its sales', or NoSale or LoadFailed with
// the message in error.
struct StoreResult {
    QString name;
    QString server;
    AuditStatus status = AuditStatus::Clean;
    QString error;
    qint64 sales = 0;
    qint64 inconsistent = 0; // sales with findings whose checks all ran
    qint64 checkFailed = 0;  // sales whose checks failed
};

// The one report of a run over several stores, or of --merge: what standard output shows, the audit
// workbook and the exit status, fed store after store and, within a store, sale by sale.
//
// text: a line naming each store, its sales' blocks as a period shows them, its counts (or why it
// has no sale), and a last line counting every store. json: one document of schema 2, written as
// the sales come. jsonl: each sale a line with its store, and each store's end a line of its own
// (StoreEndLine); the input of --merge.
class StoresReport {
public:
    StoresReport(AuditFormat format, std::optional<QString> workbookPath, QTextStream& out, QTextStream& err);
    ~StoresReport();
    StoresReport(const StoresReport&) = delete;
    StoresReport& operator=(const StoresReport&) = delete;

    void BeginStore(const QString& name);
    void Add(const SaleAudit& sale);
    // The store's end; its result's sales count is the report's own.
    void EndStore(const QString& server, AuditStatus status, const QString& error);

    // The run's end once every store is in; returns the exit status: 3 when any store failed, else
    // 4 when any check failed, else 1 when any sale has findings, else 0; 2 only when no store had a
    // sale; 5 (but never over 3 or 4) when the workbook could not be written.
    int Finish();

    // The run fails before any store is audited (no stores, a refused merge): the message on
    // standard error, and the JSON outputs say it too. Returns AuditLoadFailed.
    int FailBeforeAuditing(const QString& message);

private:
    class Output;

    QTextStream& err_;
    std::unique_ptr<Output> output_;
    std::unique_ptr<ReportWorkbook> workbook_;
    StoreResult store_;
    AuditStatus status_ = AuditStatus::NoSale;
};

// The line that ends a store in the JSON lines: {"schema": 2, "store", "server", "status", "error",
// "sales"}, error null when there is none.
QJsonObject StoreEndLine(const StoreResult& store);

// A sale's line in the JSON lines: the sale as schema 1 gives it, and its "store".
QJsonObject StoreSaleLine(const QString& store, const SaleAudit& sale);

} // namespace nuvexo
