#pragma once

#include "audit/AuditOptions.h"
#include "audit/AuditRun.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>
#include <memory>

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

// text: one sale gives its messages, one a line, as they always were; several sales give each sale's
// block, a line naming the sale before its messages, and a last line with the counts. json: one
// document, schema 1. jsonl: one sale object a line.
std::unique_ptr<AuditOutput> MakeAuditOutput(AuditFormat format, bool severalSales, QTextStream& out);

// "clean", "inconsistent", "no_sale", "load_failed", "check_failed".
QString StatusName(AuditStatus status);

// An object as one line of JSON, and a single value (a text, quoted and escaped) as JSON writes it.
QString CompactJson(const QJsonObject& object);
QString JsonString(const QJsonValue& value);

// A sale as the JSON reports give it.
QJsonObject SaleJson(const SaleAudit& sale);

// "Venda 123, cupom 45, caixa 2, 21/12/2026": the line that names a sale.
QString SaleNameLine(const SaleIdentity& identity);

} // namespace nuvexo
