#pragma once

#include "checks/Finding.h"
#include "snapshot/SaleSelection.h"
#include "snapshot/uDmDados.h"

#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace nuvexo {

// How an audit went, for one sale and for the whole run; the run's is the worst of its sales'.
enum class AuditStatus { Clean, Inconsistent, NoSale, LoadFailed, CheckFailed };

// One value of the header record, the row numbers left out.
struct HeaderValue {
    QString name;
    std::optional<double> value; // none for a null
    bool integer = false;
};

// What the audit of one sale found.
struct SaleAudit {
    SaleIdentity identity;
    AuditStatus status = AuditStatus::Clean; // Clean, Inconsistent or CheckFailed
    QString error;                           // the check's error, with CheckFailed
    std::vector<HeaderValue> header;         // the first header record
    std::vector<Finding> findings;           // in the order the checks listed them
};

// Runs the checks over the sale loaded in dados, as the window's Execute runs them.
SaleAudit AuditLoadedSale(TdmDados& dados, const SaleIdentity& identity);

// Audits every sale with a header dated from `from` to `to`, each exactly as it is audited alone,
// and hands each result to `done` in NUMPEDECF order as soon as it and the sales before it are
// done. Each data module, connected on its own session, is one job: the jobs take the period's
// sales in turns of blocks and audit them in parallel; a job holds at most a few blocks ahead of
// the report. Returns the number of sales. A failed load stops every job and throws Error with
// its message, after the sales before it have been handed on.
// A job whose session the database ends (a lost connection) connects it again once through
// reconnect, when given, and goes on after the last sale it handed on; a second loss is a failed
// load. reconnect may be called from several jobs' threads at once.
using Reconnect = std::function<void(DbSession& session)>;
std::size_t AuditPeriod(const std::vector<TdmDados*>& jobs, const QDate& from, const QDate& to,
                        const std::function<void(SaleAudit&&)>& done, const Reconnect& reconnect = {});

// Closes the five record sets of a sale audited in a period (the window's release does more).
void CloseSaleRecordSets(TdmDados& dados);

} // namespace nuvexo
