#include "audit/AuditReport.h"

#include "audit/AuditOutput.h"
#include "export/AuditWorkbook.h"
#include "platform/system/Error.h"

#include <functional>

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

} // namespace

// The audit workbook of --report, made once and fed sale by sale. A workbook that cannot be written
// says so once, on standard error, and the run goes on: its exit status tells it at the end.
class AuditReport::Workbook {
public:
    Workbook(QString path, std::function<void(const QString&)> say) : path_(std::move(path)), say_(std::move(say)) {}

    void Open()
    {
        if (opened_)
            return;
        opened_ = true;
        attempt([&] { book_ = std::make_unique<AuditWorkbook>(path_, AuditWorkbook::Stores::None, heading); });
    }

    AuditWorkbookHeading heading;

    void Add(const SaleAudit& sale)
    {
        Open();
        if (book_)
            attempt([&] { book_->Add(AuditedSaleOf(sale)); });
    }

    // Saves what was added, if the workbook was made; false when any step of it failed.
    bool Save()
    {
        if (book_)
            attempt([&] { book_->Save(); });
        return !failed_;
    }

private:
    void attempt(const std::function<void()>& step)
    {
        try {
            step();
        } catch (const std::exception& error) {
            failed_ = true;
            book_.reset(); // an unsaved workbook leaves nothing behind
            say_(OperatorMessage(error));
        }
    }

    QString path_;
    std::function<void(const QString&)> say_;
    std::unique_ptr<AuditWorkbook> book_;
    bool opened_ = false;
    bool failed_ = false;
};

AuditReport::AuditReport(AuditFormat format, bool severalSales, std::optional<QString> workbookPath, QTextStream& out,
                         QTextStream& err, const TextReportOptions& text)
    : out_(out), err_(err), severalSales_(severalSales), output_(MakeAuditOutput(format, severalSales, out, text))
{
    if (workbookPath)
        workbook_ = std::make_unique<Workbook>(*workbookPath, [this](const QString& message) { say(message); });
}

AuditReport::~AuditReport() = default;

void AuditReport::SetWorkbookHeading(const AuditWorkbookHeading& heading)
{
    if (workbook_)
        workbook_->heading = heading;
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
    if (sale.status == AuditStatus::CheckFailed)
        status_ = AuditStatus::CheckFailed;
    else if (sale.status == AuditStatus::Inconsistent && status_ == AuditStatus::Clean)
        status_ = AuditStatus::Inconsistent;
    output_->Sale(sale);
    if (!severalSales_) {
        output_->Finish(sale.status, sale.error);
        outputFinished_ = true;
        out_.flush();
    }
    if (workbook_)
        workbook_->Add(sale);
    if (!severalSales_ && sale.status == AuditStatus::CheckFailed)
        say(sale.error);
}

void AuditReport::StepFailed(const QString& message)
{
    say(message);
    stepFailed_ = true;
}

int AuditReport::Finish()
{
    if (!outputFinished_) {
        output_->Finish(status_, {});
        outputFinished_ = true;
        out_.flush();
    }
    return exitStatus(exitStatusOf(status_));
}

int AuditReport::Stop(AuditStatus status, const QString& message)
{
    // No sale still makes an empty workbook, which says so; a failed load keeps only what was begun.
    if (status == AuditStatus::NoSale)
        openWorkbook();
    output_->Finish(status, message);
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

void AuditReport::openWorkbook()
{
    if (workbook_)
        workbook_->Open();
}

// A workbook or a step that could not write its file turns a complete run's status into
// AuditExportFailed; a failed load or check keeps its own.
int AuditReport::exitStatus(int status)
{
    const bool written = !workbook_ || workbook_->Save();
    const bool keeps = status == AuditLoadFailed || status == AuditCheckFailed;
    return (!written || stepFailed_) && !keeps ? AuditExportFailed : status;
}

} // namespace nuvexo
