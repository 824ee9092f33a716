// The one report of an audit run, fed sale by sale: its output, its audit workbook and its exit status.
#include "audit/AuditReport.h"

#include "audit/AuditOutput.h"
#include "audit/ReportWorkbook.h"
#include "export/AuditWorkbook.h"
#include "platform/oracle/ReadMoment.h"
#include "platform/system/Error.h"

#include <QFileDevice>

#include <poll.h>

namespace nuvexo {

namespace {

int exitStatusOf(AuditStatus status)
{
    switch (status) {
    case AuditStatus::Clean:
        return AuditClean;
    case AuditStatus::Inconsistent:
        return AuditInconsistencies;
    case AuditStatus::NoSale:
        return AuditNoSale;
    case AuditStatus::LoadFailed:
        return AuditLoadFailed;
    case AuditStatus::CheckFailed:
        return AuditCheckFailed;
    }
    return AuditCheckFailed;
}

// Whether standard output can no longer be written: a write failed, or the pipe's reader is gone
// (poll says so at once, where a buffered document would find out only at its next flush).
bool standardOutputGone(QTextStream& out)
{
    if (out.status() == QTextStream::WriteFailed)
        return true;
    const auto* file = qobject_cast<QFileDevice*>(out.device());
    if (!file || file->handle() < 0)
        return false;
    pollfd check{file->handle(), 0, 0};
    if (::poll(&check, 1, 0) != 1 || (check.revents & POLLERR) == 0)
        return false;
    out.flush(); // what is still buffered fails with the system's reason
    if (out.status() != QTextStream::WriteFailed)
        out.setStatus(QTextStream::WriteFailed);
    return true;
}

} // namespace

AuditReport::AuditReport(const OutputFormat* format, bool severalSales, std::optional<QString> workbookPath,
                         QTextStream& out, QTextStream& err, const TextReportOptions& text)
    : out_(out), err_(err), severalSales_(severalSales),
      output_(format->make(out, severalSales ? RunShape::Sales : RunShape::OneSale, text)),
      workbookPath_(std::move(workbookPath))
{
    SetLastReadMoment(std::nullopt); // a run's moment is that of its own period, once it begins
    if (workbookPath_)
        workbook_ = std::make_unique<ReportWorkbook>([this](const QString& message) { say(message); });
}

AuditReport::~AuditReport() = default;

void AuditReport::SetWorkbookHeading(const AuditWorkbookHeading& heading)
{
    workbookHeading_ = heading;
}

bool AuditReport::NeedsSaleIdentity() const
{
    return output_->NeedsSaleIdentity() || workbook_;
}

void AuditReport::Begin()
{
    openWorkbook();
}

void AuditReport::Add(const SaleAudit& sale)
{
    status_ = WorseStatus(status_, sale.status);
    output_->Sale(sale);
    if (!severalSales_) {
        error_ = sale.error;
        out_.flush();
    }
    if (workbook_) {
        openWorkbook();
        workbook_->Step([&](AuditWorkbook& book) { book.Add(AuditedSaleOf(sale)); });
    }
    if (!severalSales_ && sale.status == AuditStatus::CheckFailed)
        say(sale.error);
    if (severalSales_ && sale.status == AuditStatus::LoadFailed)
        say(SaleNameLine(sale.identity) + QStringLiteral(": ") + sale.error);
    if (severalSales_ && standardOutputGone(out_))
        throw StandardOutputGone{};
}

void AuditReport::StepFailed(const QString& message)
{
    say(message);
    stepFailed_ = true;
    if (error_.isEmpty())
        error_ = message;
}

int AuditReport::Finish()
{
    if (const QString notice = ReadMomentNotice(); !notice.isEmpty() && !outputFinished_)
        say(notice);
    const int status = exitStatus(exitStatusOf(status_));
    if (!outputFinished_) {
        output_->Finish(status_, error_.isEmpty() && workbook_ ? workbook_->Failure() : error_);
        outputFinished_ = true;
        out_.flush();
    }
    return status;
}

int AuditReport::Stop(AuditStatus status, const QString& message)
{
    // No sale still makes an empty workbook, which says so; a failed load keeps only what was begun.
    if (status == AuditStatus::NoSale)
        openWorkbook();
    if (const QString notice = ReadMomentNotice(); !notice.isEmpty())
        say(notice);
    output_->Stop(status, message);
    outputFinished_ = true;
    say(message);
    return exitStatus(exitStatusOf(status));
}

int AuditReport::FailBeforeAuditing(const QString& message)
{
    output_->FailBeforeAuditing(message);
    outputFinished_ = true;
    out_.flush();
    say(message);
    return AuditLoadFailed;
}

void AuditReport::say(const QString& message)
{
    err_ << ErrorLines(kAuditProgram, message);
    err_.flush();
}

// A workbook that cannot be written says so once, on standard error, and the run goes on: its exit
// status tells it at the end.
void AuditReport::openWorkbook()
{
    if (workbook_)
        workbook_->Make([&] {
            return std::make_unique<AuditWorkbook>(*workbookPath_, AuditWorkbook::Stores::None, workbookHeading_);
        });
}

// A workbook or a step that could not write its file turns a complete run's status into
// AuditExportFailed; a failed load or check keeps its own.
int AuditReport::exitStatus(int status)
{
    if (const std::optional<ReadMoment> moment = LastReadMoment(); moment && workbook_)
        workbook_->Step([&](AuditWorkbook& book) { book.SetReadMoment(ReadMomentText(*moment)); });
    const bool written = !workbook_ || workbook_->Save();
    const bool keeps = status == AuditLoadFailed || status == AuditCheckFailed;
    return (!written || stepFailed_) && !keeps ? AuditExportFailed : status;
}

} // namespace nuvexo
