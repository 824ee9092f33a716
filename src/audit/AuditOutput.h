#pragma once

#include "audit/AuditRun.h"
#include "audit/OutputFormats.h"
#include "export/AuditWorkbook.h"

#include <QJsonObject>
#include <QString>
#include <QTextStream>
#include <memory>
#include <vector>

namespace nuvexo {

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

// What nuvexo-audit writes on standard output, sale by sale as the sales are audited: one format's
// output (OutputFormats.h), for a run of one sale, of a period, or of a chain's stores.
class AuditOutput {
public:
    virtual ~AuditOutput() = default;
    // Whether each sale must come with its identity (number, coupon, till, date) for this output.
    virtual bool NeedsSaleIdentity() const = 0;
    // A chain's run: each store's sales come between its BeginStore and its EndStore.
    virtual void BeginStore(const QString& name) = 0;
    virtual void Sale(const SaleAudit& sale) = 0;
    virtual void EndStore(const StoreResult& store) = 0;
    // The run's end: its status and, for no sale, a failed load or an unwritten workbook, the message.
    virtual void Finish(AuditStatus status, const QString& error) = 0;
    // The run stops before its sales are all audited, with NoSale or LoadFailed and why.
    virtual void Stop(AuditStatus status, const QString& reason) { Finish(status, reason); }
    // The run ends before any sale is read; the message goes to standard error beside this. Only an
    // output that is one document, or a chain's, writes anything: the failure.
    virtual void FailBeforeAuditing(const QString& error) = 0;
};

// "  esperado 18, encontrado 18.5, diferença 0.5": a finding's figures as --figures prints them (the
// fields of kFindingFields with a figures label), each with up to 15 significant digits and a point,
// the difference exact, "-" for a figure the check has not.
QString FiguresLine(const Finding& finding);

// A finding as the JSON reports wrote it (kFindingFields' members that are not worked out from
// others). Throws Error naming a member of the wrong kind.
Finding FindingFromJson(const QJsonObject& object);

// The checks as --list-checks prints them: one a line, in their run order, the name and what the
// check does (with its tolerance), tab-separated.
QString ChecksTable();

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
    // The sale, and where a store is given its "store" member, as StoreSaleLine gives it.
    void Append(QString& out, const SaleAudit& sale, const QString* store = nullptr);
    static void AppendString(QString& out, const QString& text);

private:
    std::vector<std::size_t> headerOrder_;
};

// A sale's line in a chain's JSON lines: the sale as schema 1 gives it, and its "store".
QJsonObject StoreSaleLine(const QString& store, const SaleAudit& sale);

// The line that ends a store in the JSON lines: {"schema": 2, "store", "server", "status", "error",
// "sales"}, error null when there is none.
QJsonObject StoreEndLine(const StoreResult& store);

// A sale as the audit workbook lists it.
AuditedSale AuditedSaleOf(const SaleAudit& sale);
// A sale's status as the audit workbook and the window name it (a sale has no "no sale").
AuditedSaleStatus AuditedSaleStatusOf(AuditStatus status);

// "Venda 123, cupom 45, caixa 2, 21/12/2026": the line that names a sale.
QString SaleNameLine(const SaleIdentity& identity);

} // namespace nuvexo
