#pragma once

#include "checks/Finding.h"
#include "snapshot/SaleSelection.h"
#include "snapshot/SaleSnapshot.h"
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

// The worse of two statuses, as a run takes its sales' and its stores': a failed load, then a failed
// check, then findings; no sale counts only when nothing else was found.
AuditStatus WorseStatus(AuditStatus a, AuditStatus b);

// One value of the header record, the row numbers left out.
struct HeaderValue {
    QString name;
    std::optional<double> value; // none for a null
    bool integer = false;
};

// What the audit of one sale found.
struct SaleAudit {
    SaleIdentity identity;
    AuditStatus status = AuditStatus::Clean; // Clean, Inconsistent, CheckFailed or LoadFailed
    QString error;                           // the check's or the load's error
    std::vector<HeaderValue> header;         // the first header record
    std::vector<Finding> findings;           // in the order the checks listed them
};

// Runs the checks over the sale loaded in dados, as the window's Execute runs them.
SaleAudit AuditLoadedSale(TdmDados& dados, const SaleIdentity& identity);

// A sale chosen for an audit loaded into the data module's record sets, and its identity where the
// choice named it.
struct ChosenSaleLoad {
    SnapshotLoad load;
    std::optional<SaleIdentity> identity; // known when the sale was chosen by its number
};

// Loads the sale whose NUMPEDECF is `sale`, else the latest sale of `day`, else the latest sale of
// today, as the audit command chooses them; NoSale when there is none.
ChosenSaleLoad LoadChosenSale(TdmDados& dados, const std::optional<qint64>& sale, const std::optional<QDate>& day);

// What an audit says when its choice finds no sale: the sale by its number, the latest sale of a day
// (from and to that day), every sale of a period, or the latest sale of today.
QString NoSaleMessage(const std::optional<qint64>& sale, const std::optional<QDate>& from,
                      const std::optional<QDate>& to);

// What an audit chose, as the audit workbook's pages name it: "Venda 123", "Última venda de
// 20/12/2026", "Vendas de 20/12/2026", "Vendas de 14/12/2026 a 21/12/2026" or "Última venda de hoje".
QString ChoiceTitle(const std::optional<qint64>& sale, const std::optional<QDate>& day,
                    const std::optional<std::pair<QDate, QDate>>& period);

// How many sales AuditPeriod audits from `from` to `to`. Throws Error with the database's message.
std::size_t CountPeriodSales(DbSession& session, const QDate& from, const QDate& to);

// Audits every sale with a header dated from `from` to `to`, each exactly as it is audited alone,
// and hands each result to `done` in NUMPEDECF order as soon as it and the sales before it are
// done. Each data module, connected on its own session, is one job: the jobs take the period's
// sales in turns of blocks and audit them in parallel; a job holds at most sixteen blocks ahead of
// the report. A sale that fails to load is handed on with LoadFailed and its message, and so is
// each header row that the period cannot place (UnplacedSales). Returns the number of results
// handed on. A failure that leaves the period unreadable (a session the database ended) stops
// every job and throws Error with its message, after the sales before it have been handed on.
// A job whose session the database ends (a lost connection, or a call that timed out) connects it
// again once through reconnect, when given, and goes on after the last sale it handed on; a second
// loss stops the period. reconnect may be called from several jobs' threads at once. On Oracle
// every session reads the database at one moment (PeriodMoment), recorded as LastReadMoment.
using Reconnect = std::function<void(DbSession& session)>;
std::size_t AuditPeriod(const std::vector<TdmDados*>& jobs, const QDate& from, const QDate& to,
                        const std::function<void(SaleAudit&&)>& done, const Reconnect& reconnect = {});

// Closes the five record sets of a sale audited in a period (the window's release does more).
void CloseSaleRecordSets(TdmDados& dados);

} // namespace nuvexo
