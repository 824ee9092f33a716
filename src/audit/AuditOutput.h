#pragma once

#include "audit/AuditOptions.h"
#include "audit/AuditRun.h"
#include "export/AuditWorkbook.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>
#include <memory>
#include <vector>

namespace nuvexo {

// What nuvexo-audit writes on standard output, sale by sale as the sales are audited.
class AuditOutput {
public:
    virtual ~AuditOutput() = default;
    // Whether each sale must come with its identity (number, coupon, till, date) for this output.
    virtual bool NeedsSaleIdentity() const = 0;
    virtual void Sale(const SaleAudit& sale) = 0;
    // The run's end: its status and, for no sale or a failed load, the message.
    virtual void Finish(AuditStatus status, const QString& error) = 0;
    // The run ends before any sale is read; the message goes to standard error beside this. Only an
    // output that is one document writes anything: that document, with the failure.
    virtual void FailBeforeAuditing(const QString& error) = 0;
};

// What the text report shows beyond the messages.
struct TextReportOptions {
    bool onlyFindings = false; // several sales: the blocks of the sales without findings or errors left out
    bool figures = false;      // a line with the expected, found and difference values after each message
};

// text: one sale gives its messages, one a line, as they always were; several sales give each sale's
// block, a line naming the sale before its messages, and a last line with the counts. json: one
// document, schema 1. jsonl: one sale object a line.
std::unique_ptr<AuditOutput> MakeAuditOutput(AuditFormat format, bool severalSales, QTextStream& out,
                                             const TextReportOptions& text = {});

// "  esperado 18, encontrado 18.5, diferença 0.5": a finding's figures as --figures prints them, each
// with up to 15 significant digits and a point, "-" for a figure the check has not.
QString FiguresLine(const Finding& finding);

// "clean", "inconsistent", "no_sale", "load_failed", "check_failed".
QString StatusName(AuditStatus status);

// An object as one line of JSON, and a single value (a text, quoted and escaped) as JSON writes it.
QString CompactJson(const QJsonObject& object);
QString JsonString(const QJsonValue& value);

// A sale as the JSON reports give it, as an object to which a report may add members.
QJsonObject SaleJson(const SaleAudit& sale);

// The same sale written straight into a text: the bytes CompactJson(SaleJson(sale)) gives (keys in
// QJsonObject's sorted order, numbers in their shortest form, strings escaped as Qt escapes them),
// without building a document for every sale. One writer reuses its memory from sale to sale.
class SaleJsonWriter {
public:
    void Append(QString& out, const SaleAudit& sale);
    static void AppendString(QString& out, const QString& text);

private:
    std::vector<std::size_t> headerOrder_;
};

// A sale as the audit workbook lists it.
AuditedSale AuditedSaleOf(const SaleAudit& sale);

// "Venda 123, cupom 45, caixa 2, 21/12/2026": the line that names a sale.
QString SaleNameLine(const SaleIdentity& identity);

} // namespace nuvexo
