#pragma once

#include "audit/AuditOptions.h"
#include "audit/AuditOutput.h"
#include "audit/AuditRun.h"

#include <QString>
#include <QTextStream>

#include <memory>
#include <optional>

namespace nuvexo {

class ReportWorkbook;

// The one report of a run over several stores, or of --merge: what standard output shows, the audit
// workbook and the exit status, fed store after store and, within a store, sale by sale.
//
// Standard output's part is the format's output for a chain (OutputFormats.h).
class StoresReport {
public:
    StoresReport(const OutputFormat* format, std::optional<QString> workbookPath, QTextStream& out, QTextStream& err,
                 const TextReportOptions& text = {});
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
    void say(const QString& message);

    QTextStream& err_;
    std::unique_ptr<AuditOutput> output_;
    std::unique_ptr<ReportWorkbook> workbook_;
    StoreResult store_;
    AuditStatus status_ = AuditStatus::NoSale;
};

} // namespace nuvexo
