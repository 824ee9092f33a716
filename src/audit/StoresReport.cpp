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

QJsonValue textOrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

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

AuditedSaleStatus workbookStatusOf(const SaleAudit& sale)
{
    return sale.status == AuditStatus::CheckFailed    ? AuditedSaleStatus::CheckFailed
           : sale.status == AuditStatus::LoadFailed   ? AuditedSaleStatus::LoadFailed
           : sale.status == AuditStatus::Inconsistent ? AuditedSaleStatus::Inconsistent
                                                      : AuditedSaleStatus::Clean;
}

} // namespace

QJsonObject StoreEndLine(const StoreResult& store)
{
    return {
        {QStringLiteral("schema"), 2},
        {QStringLiteral("store"), store.name},
        {QStringLiteral("server"), store.server},
        {QStringLiteral("status"), StatusName(store.status)},
        {QStringLiteral("error"), textOrNull(store.error)},
        {QStringLiteral("sales"), store.sales},
    };
}

QJsonObject StoreSaleLine(const QString& store, const SaleAudit& sale)
{
    QJsonObject line = SaleJson(sale);
    line.insert(QStringLiteral("store"), store);
    return line;
}

// Standard output's part of the report.
class StoresReport::Output {
public:
    Output(AuditFormat format, QTextStream& out) : format_(format), out_(out)
    {
        if (format_ == AuditFormat::Json)
            out_ << "{\n  \"schema\": 2,\n  \"stores\": [";
    }

    void BeginStore(const QString& name)
    {
        switch (format_) {
        case AuditFormat::Text:
            out_ << QStringLiteral("Loja: ") << name << '\n';
            storeText_ = MakeAuditOutput(AuditFormat::Text, true, out_);
            break;
        case AuditFormat::Json:
            out_ << (firstStore_ ? "\n" : ",\n") << "    {\n      \"store\": " << JsonString(name)
                 << ",\n      \"sales\": [";
            firstStore_ = false;
            firstSale_ = true;
            break;
        case AuditFormat::Jsonl:
            store_ = name;
            break;
        }
    }

    void Add(const SaleAudit& sale)
    {
        switch (format_) {
        case AuditFormat::Text:
            storeText_->Sale(sale);
            break;
        case AuditFormat::Json:
            out_ << (firstSale_ ? "\n        " : ",\n        ") << CompactJson(SaleJson(sale));
            firstSale_ = false;
            break;
        case AuditFormat::Jsonl:
            out_ << CompactJson(StoreSaleLine(store_, sale)) << '\n';
            out_.flush();
            break;
        }
    }

    void EndStore(const StoreResult& store)
    {
        switch (format_) {
        case AuditFormat::Text:
            ++stores_;
            sales_ += store.sales;
            inconsistent_ += store.inconsistent;
            checkFailed_ += store.checkFailed;
            if (store.sales > 0) // the counts of the store's sales, as a period ends
                storeText_->Finish(store.status, {});
            if (store.status == AuditStatus::NoSale) {
                ++withoutSale_;
                out_ << QStringLiteral("Nenhuma venda: ") << store.error << '\n';
            } else if (store.status == AuditStatus::LoadFailed) {
                ++failed_;
                out_ << QStringLiteral("Falha na conexão ou na carga: ") << store.error << '\n';
            }
            storeText_.reset();
            out_.flush();
            break;
        case AuditFormat::Json:
            out_ << (firstSale_ ? "],\n" : "\n      ],\n") << "      \"server\": " << JsonString(store.server)
                 << ",\n      \"status\": \"" << StatusName(store.status) << "\",\n      \"error\": "
                 << (store.error.isEmpty() ? QStringLiteral("null") : JsonString(store.error)) << "\n    }";
            break;
        case AuditFormat::Jsonl:
            out_ << CompactJson(StoreEndLine(store)) << '\n';
            out_.flush();
            break;
        }
    }

    void Finish(AuditStatus status, const QString& error)
    {
        switch (format_) {
        case AuditFormat::Text:
            if (stores_ == 0)
                return;
            out_ << QStringLiteral("Lojas auditadas: %1; vendas auditadas: %2; com inconsistências: %3")
                        .arg(stores_)
                        .arg(sales_)
                        .arg(inconsistent_);
            if (checkFailed_)
                out_ << QStringLiteral("; com erro na verificação: %1").arg(checkFailed_);
            if (withoutSale_)
                out_ << QStringLiteral("; lojas sem venda: %1").arg(withoutSale_);
            if (failed_)
                out_ << QStringLiteral("; lojas com falha: %1").arg(failed_);
            out_ << ".\n";
            break;
        case AuditFormat::Json:
            out_ << (firstStore_ ? "],\n" : "\n  ],\n") << "  \"status\": \"" << StatusName(status) << '"';
            if (!error.isEmpty())
                out_ << ",\n  \"error\": " << JsonString(error);
            out_ << "\n}\n";
            break;
        case AuditFormat::Jsonl:
            if (!error.isEmpty())
                out_ << CompactJson({{QStringLiteral("schema"), 2},
                                     {QStringLiteral("status"), StatusName(status)},
                                     {QStringLiteral("error"), error}})
                     << '\n';
            break;
        }
        out_.flush();
    }

private:
    AuditFormat format_;
    QTextStream& out_;
    std::unique_ptr<AuditOutput> storeText_;
    QString store_;
    bool firstStore_ = true;
    bool firstSale_ = true;
    qint64 stores_ = 0, sales_ = 0, inconsistent_ = 0, checkFailed_ = 0, withoutSale_ = 0, failed_ = 0;
};

StoresReport::StoresReport(AuditFormat format, std::optional<QString> workbookPath, QTextStream& out, QTextStream& err)
    : err_(err), output_(std::make_unique<Output>(format, out))
{
    // A workbook that cannot be written says so once, on standard error, and the run goes on: its
    // exit status tells it at the end.
    if (workbookPath) {
        workbook_ = std::make_unique<ReportWorkbook>([&err](const QString& message) {
            err << ErrorLines(kAuditProgram, message);
            err.flush();
        });
        workbook_->Make([&] { return std::make_unique<AuditWorkbook>(*workbookPath, AuditWorkbook::Stores::Listed); });
    }
}

StoresReport::~StoresReport() = default;

void StoresReport::BeginStore(const QString& name)
{
    store_ = StoreResult{};
    store_.name = name;
    output_->BeginStore(name);
}

void StoresReport::Add(const SaleAudit& sale)
{
    ++store_.sales;
    if (sale.status == AuditStatus::CheckFailed)
        ++store_.checkFailed;
    else if (!sale.findings.empty())
        ++store_.inconsistent;
    output_->Add(sale);
    if (workbook_)
        workbook_->Step([&](AuditWorkbook& book) {
            book.Add(AuditedSale{sale.identity, workbookStatusOf(sale), sale.error, sale.findings, store_.name});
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
    if (status == AuditStatus::LoadFailed) {
        err_ << ErrorLines(kAuditProgram, store_.name + QStringLiteral(": ") + error);
        err_.flush();
    }
    status_ = WorseStatus(status_, status);
}

int StoresReport::Finish()
{
    output_->Finish(status_, {});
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
    output_->Finish(AuditStatus::LoadFailed, message);
    err_ << ErrorLines(kAuditProgram, message);
    err_.flush();
    return AuditLoadFailed;
}

} // namespace nuvexo
