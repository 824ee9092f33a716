// The one report of a run over a chain's stores, or of --merge: its output, its audit workbook and its exit status.
#include "audit/StoresReport.h"

#include "audit/AuditOutput.h"
#include "audit/AuditReport.h"
#include "audit/ReportWorkbook.h"
#include "export/AuditWorkbook.h"
#include "platform/system/Error.h"

#include <functional>

namespace nuvexo {

namespace {

// LoadFailed leaves by break to the last return, so the function returns a value on each path
// without a default label, and a compiler can still point out a status added later.
AuditedStoreStatus workbookStatusOf(AuditStatus status)
{
    switch (status) {
    case AuditStatus::Clean:
        return AuditedStoreStatus::Clean;
    case AuditStatus::Inconsistent:
        return AuditedStoreStatus::Inconsistent;
    case AuditStatus::CheckFailed:
        return AuditedStoreStatus::CheckFailed;
    case AuditStatus::NoSale:
        return AuditedStoreStatus::NoSale;
    case AuditStatus::LoadFailed:
        break;
    }
    return AuditedStoreStatus::LoadFailed;
}

} // namespace

StoresReport::StoresReport(const OutputFormat* format, std::optional<QString> workbookPath, QTextStream& out,
                           QTextStream& err, const TextReportOptions& text)
    : err_(err), output_(format->make(out, RunShape::Stores, text))
{
    // A workbook that cannot be written says so once, on standard error, and the run goes on: its
    // exit status tells it at the end.
    if (workbookPath) {
        // The callback holds this, which stays valid because the report can be neither copied nor
        // assigned.
        workbook_ = std::make_unique<ReportWorkbook>([this](const QString& message) { say(message); });
        workbook_->Make([&] { return std::make_unique<AuditWorkbook>(*workbookPath, AuditWorkbook::Stores::Listed); });
    }
}

// Defined here, where ReportWorkbook is a complete type: the header only declares it, and
// unique_ptr needs the whole type to delete it.
StoresReport::~StoresReport() = default;

void StoresReport::BeginStore(const QString& name)
{
    // Without the reset the next store would start with the counts of the one before.
    store_ = StoreResult{};
    store_.name = name;
    output_->BeginStore(name);
}

void StoresReport::Add(const SaleAudit& sale)
{
    ++store_.sales;
    // The status is looked at before the findings, so a sale whose check failed after two findings
    // adds one to checkFailed and nothing to inconsistent.
    if (sale.status == AuditStatus::CheckFailed)
        ++store_.checkFailed;
    else if (!sale.findings.empty())
        ++store_.inconsistent;
    output_->Sale(sale);
    if (sale.status == AuditStatus::LoadFailed) // the store goes on, as a period does
        say(store_.name + QStringLiteral(": ") + SaleNameLine(sale.identity) + QStringLiteral(": ") + sale.error);
    if (workbook_)
        workbook_->Step([&](AuditWorkbook& book) {
            AuditedSale listed = AuditedSaleOf(sale);
            listed.store = store_.name;
            book.Add(listed);
        });
}

void StoresReport::EndStore(const QString& server, AuditStatus status, const QString& error)
{
    store_.server = server;
    store_.status = status;
    store_.error = error;
    output_->EndStore(store_);
    if (workbook_)
        workbook_->Step([&](AuditWorkbook& book) {
            book.AddStore(AuditedStore{store_.name, store_.server, workbookStatusOf(store_.status), store_.sales,
                                       store_.inconsistent, store_.checkFailed, store_.error});
        });
    // An empty error means the failure was a sale's, which Add has already printed; a second line
    // would carry no reason.
    if (status == AuditStatus::LoadFailed && !error.isEmpty())
        say(store_.name + QStringLiteral(": ") + error);
    // The run's status starts at NoSale and is folded with each store's, which is how one store's
    // result still decides the exit status after later stores end.
    status_ = WorseStatus(status_, status);
}

int StoresReport::Finish()
{
    output_->Finish(status_, {});
    // Saving comes before the switch, so the workbook is written even when the audit's own failure
    // decides the status. With a failed save, LoadFailed still returns AuditLoadFailed, while
    // Clean and Inconsistent return AuditExportFailed.
    const bool saved = !workbook_ || workbook_->Save();
    switch (status_) {
    case AuditStatus::LoadFailed:
        return AuditLoadFailed;
    case AuditStatus::CheckFailed:
        return AuditCheckFailed;
    case AuditStatus::Inconsistent:
        return saved ? AuditInconsistencies : AuditExportFailed;
    case AuditStatus::Clean:
        return saved ? AuditClean : AuditExportFailed;
    case AuditStatus::NoSale:
        break;
    }
    return saved ? AuditNoSale : AuditExportFailed;
}

int StoresReport::FailBeforeAuditing(const QString& message)
{
    workbook_.reset(); // nothing was audited: no workbook
    output_->FailBeforeAuditing(message);
    say(message);
    return AuditLoadFailed;
}

void StoresReport::say(const QString& message)
{
    err_ << ErrorLines(kAuditProgram, message);
    err_.flush();
}

} // namespace nuvexo
