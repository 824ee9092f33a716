#pragma once

#include "audit/AuditOptions.h"
#include "audit/AuditOutput.h"
#include "audit/AuditRun.h"
#include "export/AuditWorkbook.h"
#include "platform/system/CommandLine.h"

#include <QString>
#include <QTextStream>

#include <memory>
#include <optional>

namespace nuvexo {

class ReportWorkbook;

// Exit statuses of nuvexo-audit.
enum AuditExit : int {
    AuditClean = 0, // the sale was checked and nothing diverged
    AuditInconsistencies = 1,
    AuditNoSale = 2,
    AuditLoadFailed = 3, // connection or load
    AuditCheckFailed = 4,
    AuditExportFailed = 5,     // --export or --report could not write its workbook
    AuditStoresFileFailed = 6, // --save-store or --remove-store could not change the stores file, --list-stores read it
    AuditUsageError = ExitUsage,
    AuditOutputFailed = ExitOutputFailed,
};

// Thrown by a report of several sales when its standard output can no longer be written (a write
// failed, or the pipe's reader is gone), so that the run stops at the next sale.
struct StandardOutputGone {};

// What the audit of one sale or of a period hands its results to, sale by sale: the run's report,
// or one store's part of a run over several stores. The calls are AuditReport's, below.
class AuditSink {
public:
    virtual ~AuditSink() = default;
    virtual bool NeedsSaleIdentity() const = 0;
    virtual void Begin() = 0;
    virtual void Add(const SaleAudit& sale) = 0;
    virtual void StepFailed(const QString& message) = 0;
    virtual int Finish() = 0;
    virtual int Stop(AuditStatus status, const QString& message) = 0;
    virtual int FailBeforeAuditing(const QString& message) = 0;
};

// The report of one run: what standard output shows, the audit workbook of --report and the exit
// status, made once and fed sale by sale as the sales are audited. Every error line it writes on
// standard error begins with the program's name.
//
// A report of one sale is complete with that sale: its output ends there, and a check that failed
// is said on standard error. A report of several sales names each sale and ends with the whole
// run's status.
class AuditReport final : public AuditSink {
public:
    AuditReport(const OutputFormat* format, bool severalSales, std::optional<QString> workbookPath, QTextStream& out,
                QTextStream& err, const TextReportOptions& text = {});
    ~AuditReport() override;
    AuditReport(const AuditReport&) = delete;
    AuditReport& operator=(const AuditReport&) = delete;

    // Whether the sales must come with their identity (number, coupon, till, date). Only the text
    // of one sale without a workbook names no sale, so it needs no statement beyond the sale's own.
    bool NeedsSaleIdentity() const override;

    // Makes the workbook before the first sale: a path that cannot be written is said at once, and
    // a load that fails later still leaves the sales audited before it. Without this call the
    // workbook is made with the first sale, or at a run's end that found no sale, and a load that
    // fails first leaves no workbook.
    void Begin() override;

    void Add(const SaleAudit& sale) override;

    // A step after the sales that could not write its file (--export): the message on standard error,
    // and the run's exit status becomes AuditExportFailed.
    void StepFailed(const QString& message) override;

    // The run's end once every sale is in: the workbook saved, then the output finished, a JSON
    // document with the failure of a workbook as its error. Returns the exit status.
    int Finish() override;

    // The run ends before any more sales are audited, with NoSale or LoadFailed: the message on
    // standard error, and the output and the workbook say why. Returns the exit status.
    int Stop(AuditStatus status, const QString& message) override;

    // The run ends before any sale is read (no settings, no connection): the message on standard
    // error, and an output that is one document still writes it. Returns AuditLoadFailed.
    int FailBeforeAuditing(const QString& message) override;

    // What the workbook's pages name in their header; before the workbook is made.
    void SetWorkbookHeading(const AuditWorkbookHeading& heading);

    // The worst status of the sales added so far.
    AuditStatus Status() const { return status_; }

private:
    void say(const QString& message);
    void openWorkbook();
    int exitStatus(int status);

    QTextStream& out_;
    QTextStream& err_;
    bool severalSales_;
    std::unique_ptr<AuditOutput> output_;
    std::optional<QString> workbookPath_;
    AuditWorkbookHeading workbookHeading_;
    std::unique_ptr<ReportWorkbook> workbook_;
    AuditStatus status_ = AuditStatus::Clean;
    bool outputFinished_ = false;
    bool stepFailed_ = false;
    QString error_; // the one sale's error, or the failure of a step after it
};

} // namespace nuvexo
